// Post-processing filters on 60 s of a speech-like signal (harmonics of a
// varying-loudness voice with formant peaks, 16-bit):
// - resampling by 441/320 (16000 to 22050 Hz), 2/3 (24000 to 16000 Hz) and
//   97/100 (16000 Hz at 97 percent) beside libsamplerate and soxr, with the
//   quality of each: the SNR against the signal evaluated exactly at the
//   output times (long double), and the stopband attenuation (a tone in the
//   stopband: the level of what is left of it, or of its image);
// - the echo and a 100 + 100-tap sparse filter beside a plain float loop.
// Every output is taken as 16-bit samples, as the engine delivers them.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "acoustic/MIRTPostprocFilters.h"
#include "engine/MIRTData.h"
#include "runtime/MIRTMath.h"
#include "runtime/m2_defs.h"

namespace {

using namespace mirt;
namespace PP = MIRTPostproc;
using Samples = std::vector<int16_t>;

// Compared by value in Input to pick a cache slot, so it must differ from kQualitySeconds. The
// shorter length keeps the SNR run small, because its reference sums up to 45 long double sines
// for each output sample.
constexpr int32_t kSeconds = 60;
constexpr int32_t kQualitySeconds = 5;

// up/down must equal outRate/inRate: the resamplers take the fraction or the rates, while the
// quality measures place output samples by outRate alone. For example 22050/16000 = 441/320.
struct Ratio {
    const char* name;
    int32_t inRate, outRate, up, down;
};
// The benchmark argument is an index into this table, and Input finds its cache slot from an
// entry's address, so pass references to these entries and not copies.
constexpr Ratio kRatios[] = {{"441/320", 16000, 22050, 441, 320},
                             {"2/3", 24000, 16000, 2, 3},
                             {"97/100", 16000, 15520, 97, 100}};

constexpr long double kPi = 3.141592653589793238462643383279503L;
constexpr long double kF0 = 140.0L;

// Amplitude of harmonic k: falling with k, raised near three formants.
const std::vector<long double>& HarmonicAmplitudes() {
    static const std::vector<long double> a = [] {
        // Index 0 is a placeholder, so that v[k] belongs to harmonic k. The last k is 171, since
        // 171 * 140 = 23940 Hz is still below 24000.
        std::vector<long double> v(1, 0.0L);
        for (int k = 1; k * kF0 < 24000.0L; ++k) {
            const long double f = k * kF0;
            long double ak = 1.0L / k;
            for (long double formant : {500.0L, 1500.0L, 2500.0L}) {
                // A resonance curve with a half-width of 150 Hz, worth 2/k at its centre. Harmonic
                // 4 (560 Hz) is 60 Hz from the first formant and gains 2 / 1.16 / 4, about 0.43,
                // on top of its own 0.25.
                ak += 2.0L / (1.0L + ((f - formant) / 150.0L) * ((f - formant) / 150.0L)) / k;
            }
            v.push_back(ak);
        }
        return v;
    }();
    return a;
}

// The speech-like signal at time t (seconds), with harmonics below maxFreq.
long double Voice(long double t, double maxFreq) {
    const std::vector<long double>& a = HarmonicAmplitudes();
    // The loudness swings between 0.2 and 1.0 three times a second.
    const long double loud = 0.6L + 0.4L * std::sin(2.0L * kPi * 3.0L * t);
    long double sum = 0.0L;
    for (std::size_t k = 1; k < a.size() && k * kF0 < maxFreq; ++k) {
        // The phase offset of 0.7 radians per harmonic keeps the sines from all starting together
        // at t = 0.
        sum += a[k] * std::sin(2.0L * kPi * kF0 * static_cast<long double>(k) * t + 0.7L * static_cast<long double>(k));
    }
    return 3000.0L * loud * sum;
}

int16_t ToShort(long double v) {
    // Clamping comes before the cast, because converting an out-of-range floating-point value to
    // int16_t is undefined.
    return static_cast<int16_t>(std::clamp<long double>(std::round(v), -32768.0L, 32767.0L));
}

// Keeps the harmonics below 0.8 of the lower Nyquist frequency, so an ideal resampler passes all
// of them and Voice itself can serve as the reference at the output times. For 24000 to 16000 Hz
// the limit is 6400 Hz.
double MaxVoiceFreq(const Ratio& r) { return 0.4 * std::min(r.inRate, r.outRate); }

// Makes each signal on first use and keeps it. The returned reference stays valid because the
// cache vector never changes size.
const Samples& Input(const Ratio& r, int32_t seconds) {
    static std::vector<Samples> cache(2 * std::size(kRatios));
    // Two slots per ratio: odd for kSeconds, even for any other length. Entry 1 at 60 s gets slot
    // 3. Only one other length may be in use, since a second one would be handed the signal
    // already stored in the even slot.
    const std::size_t slot = static_cast<std::size_t>(&r - kRatios) * 2 + (seconds == kSeconds ? 1 : 0);
    Samples& s = cache[slot];
    if (s.empty()) {
        s.resize(static_cast<std::size_t>(r.inRate) * seconds);
        for (std::size_t i = 0; i < s.size(); ++i) {
            s[i] = ToShort(Voice(static_cast<long double>(i) / r.inRate, MaxVoiceFreq(r)));
        }
    }
    return s;
}

// --- the three resamplers on whole signals ---------------------------------------------------------

struct Mirt {
    InstanceContext* ctx = m2_defs::NewInstance();
    Mirt() {
        m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
            MIRTData::Init(c);
            MIRTMath::Init(c);
        });
    }
    ~Mirt() { m2_defs::DisposeInstance(ctx); }
};

// Feeds the signal block by block, as a stream, and gathers the output through a sink. The
// instance is made on the first call and reused, while the resampler record is set up and disposed
// in every call and so is part of the measured time.
Samples ResampleMirt(const Ratio& r, const Samples& x) {
    static Mirt m;
    PP::ResamplerRecord* rs = nullptr;
    PP::InitResampling(m.ctx, r.up, r.down, 30, -1.0f, rs);
    Samples y;
    // Room for the expected output plus a margin, so that the sink's inserts normally do not
    // reallocate while being timed.
    y.reserve(x.size() * static_cast<std::size_t>(r.up) / static_cast<std::size_t>(r.down) + 2048);
    // The callback captures nothing; it reaches y through the pointer stored beside it, which
    // comes back as c.
    PP::SampleSink sink{[](InstanceContext*, void* c, const int16_t* s, int32_t n) {
                            static_cast<Samples*>(c)->insert(static_cast<Samples*>(c)->end(), s, s + n);
                        },
                        &y};
    for (std::size_t i = 0; i < x.size(); i += PP::kBlockSamples) {
        const std::size_t n = std::min<std::size_t>(PP::kBlockSamples, x.size() - i);
        PP::Resample(m.ctx, rs, static_cast<int32_t>(n), x.data() + i, sink);
    }
    // Flushing can still deliver samples to the sink, so it must come after the last block and
    // before the record is disposed.
    PP::FlushResampler(m.ctx, rs, sink);
    PP::DisposeResampler(m.ctx, rs);
    return y;
}

// libsamplerate works on floats, so both conversions from and to 16 bits are inside the measured
// time, to match the 16-bit interface of the others.
Samples ResampleLsr(const Ratio& r, const Samples& x, int converter) {
    std::vector<float> in(x.size());
    src_short_to_float_array(x.data(), in.data(), static_cast<int>(x.size()));
    std::vector<float> out(x.size() * static_cast<std::size_t>(r.up) / static_cast<std::size_t>(r.down) + 64);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    // libsamplerate expects output rate over input rate, for example 441/320 = 1.378125.
    d.src_ratio = static_cast<double>(r.up) / r.down;
    src_simple(&d, converter, 1);
    // The output buffer has 64 spare frames, so the length is taken from the number of frames
    // actually generated.
    Samples y(static_cast<std::size_t>(d.output_frames_gen));
    src_float_to_short_array(out.data(), y.data(), static_cast<int>(y.size()));
    return y;
}

Samples ResampleSoxr(const Ratio& r, const Samples& x, unsigned long quality) {
    Samples y(x.size() * static_cast<std::size_t>(r.up) / static_cast<std::size_t>(r.down) + 64);
    // With 16-bit output soxr adds dither by default, and that noise is part of its measured SNR.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
    std::size_t done = 0;
    soxr_oneshot(r.inRate, r.outRate, 1, x.data(), x.size(), nullptr, y.data(), y.size(), &done, &io, &q, nullptr);
    y.resize(done);
    return y;
}

using Resampler = std::function<Samples(const Ratio&, const Samples&)>;

// --- quality ---------------------------------------------------------------------------------------

// SNR in dB of y against the signal at the output times, inside the first kQualitySeconds.
double Snr(const Ratio& r, const Resampler& f) {
    const Samples y = f(r, Input(r, kQualitySeconds));
    long double sig = 0.0L, err = 0.0L;
    // Leaves out the first half second and the last second, where the filter runs over the ends of
    // the signal. At 22050 Hz the range is samples 11025 to 88199.
    const std::size_t from = static_cast<std::size_t>(r.outRate) / 2;
    const std::size_t to = std::min(y.size(), static_cast<std::size_t>(r.outRate) * (kQualitySeconds - 1));
    for (std::size_t j = from; j < to; ++j) {
        const long double ref = Voice(static_cast<long double>(j) / r.outRate, MaxVoiceFreq(r));
        sig += ref * ref;
        err += (y[j] - ref) * (y[j] - ref);
    }
    // The lower bound on err avoids a division by zero. A signal energy 10^8 times the error
    // energy gives 80 dB. The reference is not rounded, so 16-bit rounding counts as error.
    return static_cast<double>(10.0L * std::log10(sig / std::max(err, 1e-30L)));
}

// Level in dB of what is left of a stopband tone: for downsampling a tone halfway between the
// two Nyquist frequencies (everything in the output is leakage); for upsampling the image of a
// tone at 0.45 of the input rate.
double Stopband(const Ratio& r, const Resampler& f) {
    const double pi = 3.14159265358979323846;
    const bool upsampling = r.outRate > r.inRate;
    // 16000 to 22050 Hz uses a tone at 7200 Hz; 24000 to 16000 Hz uses 10000 Hz, between the
    // Nyquist frequencies 8000 and 12000.
    const double tone = upsampling ? 0.45 * r.inRate : 0.25 * (r.inRate + r.outRate);
    const double amp = 16000.0;
    Samples x(static_cast<std::size_t>(r.inRate) * 2);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = ToShort(amp * std::sin(2.0 * pi * tone * i / r.inRate));
    const Samples y = f(r, x);
    // The range spans 1.5 s away from both ends. At 22050 Hz that is 33075 samples, holding whole
    // cycles of both the 7200 Hz tone and its 8800 Hz image, so the wanted tone cancels out of the
    // correlation below.
    const std::size_t from = static_cast<std::size_t>(r.outRate) / 4;
    const std::size_t to = std::min(y.size(), static_cast<std::size_t>(r.outRate) * 7 / 4);
    double level = 0.0;
    if (upsampling) {
        const double image = r.inRate - tone;
        double c = 0.0, s = 0.0;
        for (std::size_t j = from; j < to; ++j) {
            c += y[j] * std::cos(2.0 * pi * image * j / r.outRate);
            s += y[j] * std::sin(2.0 * pi * image * j / r.outRate);
        }
        // Correlating with cosine and sine finds the image whatever its phase; 2/N turns the sum
        // into an amplitude.
        level = 2.0 * std::hypot(c, s) / static_cast<double>(to - from);
    } else {
        double e = 0.0;
        for (std::size_t j = from; j < to; ++j) e += static_cast<double>(y[j]) * y[j];
        // Twice the mean square, under the root, is the peak amplitude of a sine with that energy,
        // which makes it comparable with amp.
        level = std::sqrt(2.0 * e / static_cast<double>(to - from));
    }
    // More negative is better: a remaining amplitude of 16 gives -60 dB. The floor of 1e-9 keeps
    // an all-zero output from taking the logarithm of zero.
    return 20.0 * std::log10(std::max(level, 1e-9) / amp);
}

void RunResampler(benchmark::State& state, const Resampler& f) {
    const Ratio& r = kRatios[state.range(0)];
    // Fetched before the loop, so generating the signal is not timed.
    const Samples& x = Input(r, kSeconds);
    for (auto _ : state) {
        Samples y = f(r, x);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetLabel(r.name);
    // The library multiplies the 60 s by the iterations and divides by the measured time: 20 ms
    // per pass shows as 3000 times real time.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
    // Both quality runs come after the timed loop and do not affect the speed figures.
    state.counters["snr_db"] = Snr(r, f);
    state.counters["stopband_db"] = Stopband(r, f);
}

void BM_Resample_Mirt(benchmark::State& state) { RunResampler(state, ResampleMirt); }
void BM_Resample_LsrFastest(benchmark::State& state) {
    RunResampler(state, [](const Ratio& r, const Samples& x) { return ResampleLsr(r, x, SRC_SINC_FASTEST); });
}
void BM_Resample_LsrMedium(benchmark::State& state) {
    RunResampler(state, [](const Ratio& r, const Samples& x) { return ResampleLsr(r, x, SRC_SINC_MEDIUM_QUALITY); });
}
void BM_Resample_SoxrMQ(benchmark::State& state) {
    RunResampler(state, [](const Ratio& r, const Samples& x) { return ResampleSoxr(r, x, SOXR_MQ); });
}
void BM_Resample_SoxrHQ(benchmark::State& state) {
    RunResampler(state, [](const Ratio& r, const Samples& x) { return ResampleSoxr(r, x, SOXR_HQ); });
}

// The range covers the indices of kRatios and has to grow with that table.
BENCHMARK(BM_Resample_Mirt)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample_LsrFastest)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample_LsrMedium)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample_SoxrMQ)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample_SoxrHQ)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// --- sparse filters ----------------------------------------------------------------------------------

struct Taps {
    // Coefficients are scaled so that 32768 means 1.0, and delays count samples. Tap 0 of the
    // feedback side is the divisor of the output, not a real feedback tap.
    int32_t nFF = 0, nFB = 0;
    PP::TapArray ffCoef{}, fbCoef{}, ffDelay{}, fbDelay{};
};

// Arg 0: the echo at 100 ms, decay 50, portion 50; arg 1: 100 forward and 100 feedback taps.
Taps MakeTaps(int64_t which) {
    static Mirt m;
    Taps t;
    if (which == 0) {
        PP::GetRecEchoFilter(m.ctx, 100, 50, 50, 16000, t.nFF, t.nFB, t.ffCoef, t.fbCoef, t.ffDelay, t.fbDelay);
        return t;
    }
    t.nFF = t.nFB = PP::kMaxTaps;
    for (int32_t k = 0; k < PP::kMaxTaps; ++k) {
        t.ffCoef[k] = k == 0 ? 32768 : 300 - 7 * (k % 50);
        t.ffDelay[k] = k * 37;
        // The feedback taps are small enough for stability: 99 taps of 60/32768 add up to about
        // 0.18 in magnitude, well below 1.
        t.fbCoef[k] = k == 0 ? 32768 : (k % 2 ? 60 : -60);
        t.fbDelay[k] = k * 39 + 1;
    }
    // The loop gave tap 0 a delay of 1; it stands for the current output and needs 0. The other
    // feedback delays are at least 40, so they refer only to finished outputs.
    t.fbDelay[0] = 0;
    return t;
}

// The first ratio's input is at 16000 Hz, the rate given to the echo design in MakeTaps.
const Samples& SparseInput() { return Input(kRatios[0], kSeconds); }

void BM_Sparse_Mirt(benchmark::State& state) {
    static Mirt m;
    const Taps t = MakeTaps(state.range(0));
    const Samples& x = SparseInput();
    Samples y;
    y.reserve(x.size());
    PP::SampleSink sink{[](InstanceContext*, void* c, const int16_t* s, int32_t n) {
                            static_cast<Samples*>(c)->insert(static_cast<Samples*>(c)->end(), s, s + n);
                        },
                        &y};
    for (auto _ : state) {
        // Clearing keeps the capacity, so later passes reuse the memory. The filter record is new
        // in each pass, so no history carries over from the previous one.
        y.clear();
        PP::SparseFilterRecord* f = nullptr;
        PP::InitSparseFiltering(m.ctx, t.nFF, t.nFB, t.ffCoef, t.fbCoef, t.ffDelay, t.fbDelay, f);
        for (std::size_t i = 0; i < x.size(); i += PP::kBlockSamples) {
            const std::size_t n = std::min<std::size_t>(PP::kBlockSamples, x.size() - i);
            PP::SparseFilter(m.ctx, f, static_cast<int32_t>(n), x.data() + i, sink);
        }
        PP::FlushSparseFilter(m.ctx, f, sink);
        PP::DisposeSparseFilter(m.ctx, f);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetLabel(state.range(0) == 0 ? "echo" : "100+100 taps");
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
}

// The same difference equation as a plain float loop over circular histories.
void BM_Sparse_FloatLoop(benchmark::State& state) {
    const Taps t = MakeTaps(state.range(0));
    const Samples& x = SparseInput();
    std::vector<float> ff(t.ffCoef.begin(), t.ffCoef.begin() + t.nFF), fb(t.fbCoef.begin(), t.fbCoef.begin() + t.nFB);
    for (float& c : ff) c /= 32768.0f;
    for (float& c : fb) c /= 32768.0f;
    Samples y(x.size());
    for (auto _ : state) {
        // Fresh zeroed histories make every pass start from silence.
        std::vector<float> in(PP::kHistory, 0.0f), out(PP::kHistory, 0.0f);
        int32_t idx = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            in[static_cast<std::size_t>(idx)] = x[i];
            float acc = 0.0f;
            for (int32_t k = 0; k < t.nFF; ++k) {
                int32_t j = idx - t.ffDelay[k];
                // One addition is enough only while every delay is below kHistory. At idx 10 a
                // delay of 37 gives -27, which wraps to kHistory - 27.
                if (j < 0) j += PP::kHistory;
                acc += ff[k] * in[static_cast<std::size_t>(j)];
            }
            // Starts at 1 because tap 0 is applied as the division after the loop; fb[0] must not
            // be zero.
            for (int32_t k = 1; k < t.nFB; ++k) {
                int32_t j = idx - t.fbDelay[k];
                if (j < 0) j += PP::kHistory;
                acc -= fb[k] * out[static_cast<std::size_t>(j)];
            }
            acc /= fb[0];
            // The history keeps the unclamped value, so clipping affects the delivered sample but
            // not the later feedback.
            out[static_cast<std::size_t>(idx)] = acc;
            y[i] = static_cast<int16_t>(std::clamp(acc, -32768.0f, 32767.0f));
            idx = idx + 1 == PP::kHistory ? 0 : idx + 1;
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.SetLabel(state.range(0) == 0 ? "echo" : "100+100 taps");
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Sparse_Mirt)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sparse_FloatLoop)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
