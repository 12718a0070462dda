// Signal routines on one second of 16 kHz speech: 100 periods of 160 samples.
// The in-place block routines (gain, mix, cross-fade, table fade) run against
// the plain floating-point loops a user would otherwise write (a per-sample
// logarithm for the fade), and the two inverse transforms of half-spectrum
// periods against a direct transform that calls sin and cos per term.
// Goal: every routine far below real time (one second of signal in well under
// a millisecond for the block routines, a few milliseconds for the
// transforms), and the table fade and the transforms faster than the direct
// versions. Periods stored as samples are resized in well under 0.1 ms a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/MIRTMath.h"
#include "runtime/m2_defs.h"

namespace {

using namespace mirt;

constexpr int32_t kRate = 16000;
constexpr int32_t kPeriod = 160;
constexpr int32_t kPeriods = kRate / kPeriod;

struct Instance {
    Instance() {
        ctx = m2_defs::NewInstance();
        m2_defs::RunExport(ctx, "Bench", [](InstanceContext* c) {
            MIRTMath::Init(c);
            MIRTMath::InitSinCosTables(c);
        });
    }
    ~Instance() { m2_defs::DisposeInstance(ctx); }
    InstanceContext* ctx;
};

std::vector<int16_t> Signal() {
    std::vector<int16_t> s(kRate);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> d(-20000, 20000);
    for (int16_t& x : s) x = static_cast<int16_t>(d(rng));
    return s;
}

// Half spectra of the periods: re and im of k = 0..80, one after the other.
std::vector<int16_t> Spectra() {
    std::vector<int16_t> s(static_cast<std::size_t>(kPeriods) * 2 * (kPeriod / 2 + 1));
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> d(-300, 300);
    for (int16_t& x : s) x = static_cast<int16_t>(d(rng));
    return s;
}

void BM_BlockRoutines(benchmark::State& state) {
    Instance in;
    const std::vector<int16_t> src = Signal();
    std::vector<int16_t> dst(kRate);
    for (auto _ : state) {
        MIRTMath::CopyShorts(in.ctx, src.data(), 0, kRate, dst.data(), 0);
        for (int32_t p = 0; p < kPeriods; ++p) {
            const int32_t at = p * kPeriod;
            MIRTMath::ScaleShorts(in.ctx, dst.data(), at, kPeriod, 90);
            MIRTMath::AddShorts(in.ctx, src.data(), at, kPeriod, dst.data(), at);
            MIRTMath::CrossFadeShorts(in.ctx, src.data(), at, kPeriod / 4, dst.data(), at);
            MIRTMath::FadeInLog(in.ctx, dst.data(), at, kPeriod, at, kRate, 20);
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_BlockRoutines)->Unit(benchmark::kMicrosecond);

int16_t Clip(float v) {
    const float r = std::round(v);
    return static_cast<int16_t>(r > 32767.0f ? 32767.0f : r < -32768.0f ? -32768.0f : r);
}

void BM_BlockRoutinesFloatLoops(benchmark::State& state) {
    const std::vector<int16_t> src = Signal();
    std::vector<int16_t> dst(kRate);
    for (auto _ : state) {
        dst = src;
        for (int32_t p = 0; p < kPeriods; ++p) {
            const int32_t at = p * kPeriod;
            for (int32_t i = at; i < at + kPeriod; ++i) dst[i] = Clip(dst[i] * 0.9f);
            for (int32_t i = at; i < at + kPeriod; ++i) dst[i] = Clip(static_cast<float>(dst[i]) + src[i]);
            const int32_t n = kPeriod / 4;
            for (int32_t i = 0; i < n; ++i) {
                const float w = static_cast<float>(i) / n;
                dst[at + i] = Clip(dst[at + i] * (1.0f - w) + src[at + i] * w);
            }
            for (int32_t i = at; i < at + kPeriod; ++i) {
                const float pos = static_cast<float>(i) / kRate;
                const float gain = 0.2f + 0.8f * std::log1p(pos * 1.718281828f);
                dst[i] = Clip(dst[i] * gain);
            }
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_BlockRoutinesFloatLoops)->Unit(benchmark::kMicrosecond);

constexpr int32_t kBins = kPeriod / 2 + 1;

// Calls f(re, im, out) for each period's half spectrum and its place in out.
template <class F>
void ForEachPeriod(const std::vector<int16_t>& spectra, std::vector<int16_t>& out, F f) {
    for (int32_t p = 0; p < kPeriods; ++p) {
        const int16_t* re = spectra.data() + static_cast<std::size_t>(p) * 2 * kBins;
        f(re, re + kBins, out.data() + p * kPeriod);
    }
}

template <bool kFixed>
void BM_InverseTransform(benchmark::State& state) {
    Instance in;
    const std::vector<int16_t> spectra = Spectra();
    std::vector<int16_t> out(kRate);
    for (auto _ : state) {
        ForEachPeriod(spectra, out, [&](const int16_t* re, const int16_t* im, int16_t* period) {
            if constexpr (kFixed) {
                MIRTMath::InverseDftFixed(in.ctx, re, im, kPeriod, 0, kPeriod, period);
            } else {
                MIRTMath::InverseDftReal(in.ctx, re, im, kPeriod, 0, kPeriod, period);
            }
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_InverseTransform<false>)->Name("BM_InverseDftReal")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InverseTransform<true>)->Name("BM_InverseDftFixed")->Unit(benchmark::kMicrosecond);

void BM_InverseTransformDirect(benchmark::State& state) {
    const std::vector<int16_t> spectra = Spectra();
    std::vector<int16_t> out(kRate);
    for (auto _ : state) {
        ForEachPeriod(spectra, out, [](const int16_t* re, const int16_t* im, int16_t* period) {
            for (int32_t n = 0; n < kPeriod; ++n) {
                double x = re[0];
                for (int32_t k = 1; k < kBins; ++k) {
                    const double a = 2.0 * M_PI * k * n / kPeriod;
                    x += re[k] * std::cos(a) + im[k] * std::sin(a);
                }
                period[n] = Clip(static_cast<float>(x));
            }
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_InverseTransformDirect)->Unit(benchmark::kMicrosecond);

// Decoding stored half-spectrum periods brought to a new length (pitch change).
void BM_DecodePeriodResized(benchmark::State& state) {
    Instance in;
    MIRTMath::SetFixedPointMode(in.ctx, state.range(0) != 0);
    const std::vector<int16_t> spectra = Spectra();
    std::vector<int16_t> out(MIRTMath::kMaxPeriod);
    const int32_t words = 2 * (kPeriod / 2) + 2;
    const int32_t newLen = 145;
    for (auto _ : state) {
        for (int32_t p = 0; p < kRate / newLen; ++p) {
            const int16_t* data = spectra.data() + static_cast<std::size_t>(p % kPeriods) * words;
            MIRTMath::DecodePeriodResized(in.ctx, true, 3, 0, kPeriod, data, newLen, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_DecodePeriodResized)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Periods stored as samples brought to a new length (arg: the new length; 160 keeps it),
// each then faded in and out over its halves as the elements' fades do.
void BM_DecodeSamplePeriodResized(benchmark::State& state) {
    Instance in;
    const std::vector<int16_t> signal = Signal();
    std::vector<int16_t> out(MIRTMath::kMaxPeriod);
    const auto newLen = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        for (int32_t p = 0; p < kRate / newLen; ++p) {
            const int16_t* data = signal.data() + static_cast<std::size_t>(p % kPeriods) * kPeriod;
            MIRTMath::DecodePeriodResized(in.ctx, false, 0, 0, kPeriod, data, newLen, out.data());
            MIRTMath::RampIn(in.ctx, out.data(), 0, newLen / 2, 0, newLen / 2);
            MIRTMath::RampOut(in.ctx, out.data(), newLen / 2, newLen - newLen / 2, 0, newLen - newLen / 2);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_DecodeSamplePeriodResized)->Arg(145)->Arg(160)->Arg(175)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
