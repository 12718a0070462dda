// The rational polyphase resampler.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <new>

#include "acoustic/MIRTPostprocFilters.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/TraceSwitches.h"

namespace mirt::MIRTPostproc {

namespace {

constexpr float kPi = 3.14159265358979f;
// Room of the sliding history beyond its P entries, so that it moves only now and then.
constexpr int32_t kWindowSlack = 4096;

// 20 log10 of the magnitude of the response of coef at f cycles per sample, as text.
std::string AttenuationText(const std::vector<float>& coef, double f) {
    std::complex<double> sum = 0.0;
    for (std::size_t k = 0; k < coef.size(); ++k) {
        sum += static_cast<double>(coef[k]) * std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(k));
    }
    const double mag = std::abs(sum);
    // A magnitude of exactly 0 would give minus infinity, so it is shown as -10000.00 instead.
    const double db = mag > 0.0 ? 20.0 * std::log10(mag) : -10000.0;
    char text[32];
    const auto res = std::to_chars(text, text + sizeof text, db, std::chars_format::fixed, 2);
    // std::to_chars writes no terminating zero, so the string is built from the range up to
    // res.ptr.
    return std::string(text, res.ptr);
}

std::string PercentText(double v) {
    char text[32];
    const auto res = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
    return std::string(text, res.ptr);
}

void ReportDesign(InstanceContext* ctx, const ResamplerRecord& r, int32_t m, float fc) {
    MIRTOS::WriteMsg(ctx, "upsampling factor:                                %d\n", {}, {}, {}, r.up);
    MIRTOS::WriteMsg(ctx, "downsampling factor:                              %d\n", {}, {}, {}, r.down);
    MIRTOS::WriteMsg(ctx, "full filter length:                               %d\n", {}, {}, {}, r.fullLength);
    MIRTOS::WriteMsg(ctx, "partial filter length:                            %d\n", {}, {}, {}, r.taps);
    // Half the lower of the two sample rates, in cycles per sample at the upsampled rate. With m =
    // 2 it is 0.25; a shrink of 5 percent puts fc at 0.2375, and the bandwidth line then shows
    // 5.00.
    const double nominal = 0.5 / m;
    MIRTOS::WriteMsg(ctx, "initial attenuation (db):                         %s\n", AttenuationText(r.design, 0.0));
    MIRTOS::WriteMsg(ctx, "attenuation at nominal cutoff (db):               %s\n", AttenuationText(r.design, nominal));
    MIRTOS::WriteMsg(ctx, "attenuation at actual cutoff (db):                %s\n", AttenuationText(r.design, fc));
    MIRTOS::WriteMsg(ctx, "attenuation bandwidth (actual to nominal cutoff): %s %\n",
                     PercentText(100.0 - 100.0 * fc / nominal));
}

// The windowed ideal low-pass of the record's N taps with cutoff fc, in float in this order.
void DesignLowPass(ResamplerRecord& r, float fc) {
    const int32_t N = r.fullLength;
    // For an even N the left side is one tap longer than the right: N = 6 gives c = 3, and i = 3
    // writes only a[0]. The bounds tests in the loop cover this.
    const int32_t c = N / 2;
    std::vector<float>& a = r.design;
    a.assign(static_cast<std::size_t>(N), 0.0f);
    // The sinc formula below divides by i, so its limit at the centre, 2 fc, is set directly.
    a[static_cast<std::size_t>(c)] = 2.0f * fc;
    for (int32_t i = 1; c - i >= 0 || c + i < N; ++i) {
        const float fi = static_cast<float>(i);
        const float v = std::sin(2.0f * kPi * fc * fi) / (kPi * fi);
        if (c - i >= 0) a[static_cast<std::size_t>(c - i)] = v;
        if (c + i < N) a[static_cast<std::size_t>(c + i)] = v;
    }
    for (int32_t k = 0; k < N; ++k) {
        // Hamming window times Hann window, sampled at half-integer positions. For an odd N the
        // middle tap has 2k + 1 = N, so cx = -1 and both factors are 1; toward the ends the
        // product falls close to 0.
        const float x = kPi * static_cast<float>(2 * k + 1) / static_cast<float>(N);
        const float cx = std::cos(x);
        a[static_cast<std::size_t>(k)] *= (0.54f - 0.46f * cx) * (0.5f - 0.5f * cx);
    }
}

// The record was built by placement new in memory from MIRTMem, so the destructor must run first
// to release its vectors. The memory kind and size must match those used in InitResampling.
void FreeResampler(InstanceContext* ctx, ResamplerRecord*& r) {
    r->~ResamplerRecord();
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Deallocate(ctx, r, sizeof(ResamplerRecord));
}

// Takes in one sample and emits the outputs that fall due with it, which may be none. The first
// samples only fill the history; after that each call shifts the P-sample window by one.
void Step(InstanceContext* ctx, ResamplerRecord& r, int16_t x, const SampleSink& sink) {
    const int32_t P = r.taps;
    if (r.historyFill < P) {
        r.window[static_cast<std::size_t>(r.windowEnd++)] = x;
        ++r.historyFill;
        return;
    }
    // When the buffer is full, its last P - 1 samples move to the front, and the sample stored
    // next completes a window of P. This happens once per kWindowSlack + 1 samples, which keeps
    // the window contiguous without a copy at each step.
    if (r.windowEnd == static_cast<int32_t>(r.window.size())) {
        std::copy(r.window.end() - (P - 1), r.window.end(), r.window.begin());
        r.windowEnd = P - 1;
    }
    r.window[static_cast<std::size_t>(r.windowEnd++)] = x;
    const int16_t* h = r.window.data() + (r.windowEnd - P);
    // On entry phase is below up, so it is a valid row of phaseCoefs. Each output lowers it by
    // down and each input raises it by up. With up = 2, down = 3 and phase 1, three inputs see
    // phases 1, 0 and -1: the first two give one output each, the third gives none, and phase is 1
    // again.
    while (r.phase >= 0) {
        const int16_t* c = r.phaseCoefs.data() + r.phase * P;
        int64_t sum = 0;
        for (int32_t k = 0; k < P; ++k) sum += static_cast<int32_t>(h[k]) * static_cast<int32_t>(c[k]);
        // The coefficients are in Q15, so the sum is divided by 32768, which truncates toward
        // zero, and then limited to 16 bits.
        PutSample(ctx, r.out, r.outCount, SaturateShort(sum / 32768), sink);
        r.phase -= r.down;
    }
    r.phase += r.up;
}

}  // namespace

bool TracingLimits(InstanceContext* ctx) {
    const TraceSwitches* sw = FindTraceSwitches(ctx);
    return sw != nullptr && sw->traceLevel > 0;
}

// Keeps count below kBlockSamples between calls by handing over the block as soon as it is full;
// the index in the first line relies on that.
void PutSample(InstanceContext* ctx, std::array<int16_t, kBlockSamples>& buf, int32_t& count, int16_t y,
               const SampleSink& sink) {
    buf[static_cast<std::size_t>(count++)] = y;
    if (count == kBlockSamples) FlushPieces(ctx, buf, count, sink);
}

// Hands over what has gathered, if anything. Without a put procedure the samples are dropped, but
// count still returns to 0 so that the buffer can fill again.
void FlushPieces(InstanceContext* ctx, std::array<int16_t, kBlockSamples>& buf, int32_t& count,
                 const SampleSink& sink) {
    if (count > 0 && sink.put != nullptr) sink.put(ctx, sink.closure, buf.data(), count);
    count = 0;
}

// Builds the polyphase filter for the ratio up / down. Factors and length below 1 are raised to 1
// with a message. A filter over the table limit leaves resampler null, which the other procedures
// accept and treat as no work.
void InitResampling(InstanceContext* ctx, int32_t up, int32_t down, int32_t length, float shrink,
                    ResamplerRecord*& resampler) {
    resampler = nullptr;
    if (up < 1) {
        MIRTOS::WriteMsg(ctx, "***** InitResampling: upsampling limited to %d\n", {}, {}, {}, 1);
        up = 1;
    }
    if (down < 1) {
        MIRTOS::WriteMsg(ctx, "***** InitResampling: downsampling limited to %d\n", {}, {}, {}, 1);
        down = 1;
    }
    if (length < 1) {
        MIRTOS::WriteMsg(ctx, "***** InitResampling: filter length limited to %d\n", {}, {}, {}, 1);
        length = 1;
    }
    // Both factors are at least 1 here, so the divisor is not 0. Reducing them keeps the filter
    // short: 160 / 320 becomes 1 / 2.
    const int32_t g = MIRTMath::Gcd(ctx, up, down);
    up /= g;
    down /= g;
    const int32_t m = std::max(up, down);

    // Taps per phase: the full length L x m, at most kMaxFullLength, spread over the up phases.
    int64_t full = static_cast<int64_t>(length) * m;
    if (full > kMaxFullLength) {
        full = kMaxFullLength;
        if (TracingLimits(ctx)) {
            MIRTOS::WriteMsg(ctx, "***** maximum full filter length exceeded; shortened to %d\n", {}, {}, {},
                             kMaxFullLength);
        }
    }
    // After the cap above, full can be smaller than up; one tap per phase is the least that works.
    const int64_t q = std::max<int64_t>(full / up, 1);
    // Makes the taps per phase odd, so that every phase has a middle tap. Length 10 with factors 3
    // / 2 gives full = 30 and q = 10, hence h = 4, P = 9 and N = 27, if no limit applies.
    int64_t h = (q - 1) / 2;
    if (2 * h + 1 > 100) {
        h = (kMaxPhaseTaps - 1) / 2;
        if (TracingLimits(ctx)) {
            MIRTOS::WriteMsg(ctx, "***** maximum partial filter length exceeded; shortened to %d\n", {}, {}, {},
                             kMaxPhaseTaps);
        }
    }
    const int64_t P = 2 * h + 1;
    const int64_t N = P * up;
    // Counts both tables, the float design and the 16-bit phase coefficients. N can still be large
    // after the caps, because each of the up phases has at least one tap.
    const int64_t bytes = N * static_cast<int64_t>(sizeof(float) + sizeof(int16_t));
    if (bytes > kMaxTableBytes) {
        MIRTOS::WriteMsg(ctx, "***** InitResampling: filter of %d taps for factors %d / %d too large; no resampling\n",
                         {}, {}, {}, static_cast<int32_t>(std::min<int64_t>(N, INT32_MAX)), up, down);
        return;
    }

    ResamplerRecord* r = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Allocate(ctx, r, sizeof(ResamplerRecord));
    r = new (r) ResamplerRecord();
    r->up = up;
    r->down = down;
    r->halfLength = static_cast<int32_t>(h);
    r->taps = static_cast<int32_t>(P);
    r->fullLength = static_cast<int32_t>(N);
    try {
        // Written this way so that NaN counts as not given, just like a negative value. The
        // default depends on the length: 400 gives 2.5 percent, while 100 would give 10 and is
        // limited to 5.
        if (!(shrink >= 0.0f)) shrink = 1000.0f / static_cast<float>(length);
        shrink = std::min(shrink, 5.0f);
        const float fc = (1.0f - shrink / 100.0f) * 0.5f / static_cast<float>(m);
        DesignLowPass(*r, fc);
        if (TracingLimits(ctx)) ReportDesign(ctx, *r, m, fc);

        r->phaseCoefs.resize(static_cast<std::size_t>(N));
        const float scale = static_cast<float>(up);
        for (int64_t j = 0; j < N; ++j) {
            const float a = r->design[static_cast<std::size_t>(j)];
            const int16_t v = static_cast<int16_t>(MIRTMath::RoundToShort(ctx, a * scale * 32768.0f));
            // Stores the taps phase by phase, so that Step reads one contiguous row of P per
            // output. The factor up makes good the gain lost because each output uses only one of
            // every up taps.
            r->phaseCoefs[static_cast<std::size_t>((j % up) * P + j / up)] = v;
        }
        r->window.assign(static_cast<std::size_t>(P + kWindowSlack), 0);
    } catch (...) {
        // The vectors can throw while they grow; the record is not yet known to the caller, so it
        // is freed here.
        FreeResampler(ctx, r);
        throw;
    }
    // The window starts with h + 1 zeros that count as history. The next h samples complete the
    // fill, and the one after them gives the first output window, whose middle entry is the very
    // first sample.
    r->windowEnd = r->historyFill = static_cast<int32_t>(h + 1);
    // N is (2h + 1) * up, so this equals up / 2, rounded down, which is a valid starting row.
    r->phase = N / 2 - h * up;
    r->outCount = 0;
    resampler = r;
}

void Resample(InstanceContext* ctx, ResamplerRecord* resampler, int32_t n, const int16_t* samples,
              const SampleSink& sink) {
    if (resampler == nullptr) return;
    for (int32_t i = 0; i < n; ++i) Step(ctx, *resampler, samples[i], sink);
}

// Pushes in halfLength zeros so that the last real sample reaches the middle of the window, then
// delivers the partly filled block. This makes up for the samples that gave no output at the
// start.
void FlushResampler(InstanceContext* ctx, ResamplerRecord* resampler, const SampleSink& sink) {
    if (resampler == nullptr) return;
    for (int32_t i = 0; i < resampler->halfLength; ++i) Step(ctx, *resampler, 0, sink);
    FlushPieces(ctx, resampler->out, resampler->outCount, sink);
}

void DisposeResampler(InstanceContext* ctx, ResamplerRecord*& resampler) {
    if (resampler != nullptr) FreeResampler(ctx, resampler);
    resampler = nullptr;
}

// Reads tap j of the full filter back from the phase order. With up = 2 and taps = 15, tap 5 is in
// row 1 at place 2, which is entry 17. j must lie in 0 .. fullLength - 1.
int16_t FixedCoefficient(const ResamplerRecord& r, int32_t j) {
    return r.phaseCoefs[static_cast<std::size_t>(static_cast<int64_t>(j % r.up) * r.taps + j / r.up)];
}

}  // namespace mirt::MIRTPostproc
