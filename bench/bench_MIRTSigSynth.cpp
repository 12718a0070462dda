// Signal synthesis of 60 s of speech at 16000 Hz from a fake corpus of
// time-domain periods (units of 12 periods of 80 to 160 samples, joined with
// 20-ms overlaps), reported as times real time:
// - element joins at natural pitch and duration, stretched to 150 % and raised
//   by 1.5 in F0, through the overlap-add ring into 1024-sample blocks;
// - beside a plain saturating overlap-add loop placing the same periods into
//   one vector (the least work any period-based synthesis does).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "acoustic/MIRTSigSynthJoin.h"
#include "engine/MIRTData.h"
#include "runtime/MIRTMath.h"
#include "runtime/m2_defs.h"
#include "tests/support/FakePeriodCorpus.h"

namespace {

using namespace mirt;
namespace SS = MIRTSigSynth;
using testsupport::FakePeriodCorpus;

constexpr int32_t kRate = 16000;
constexpr int64_t kSeconds = 60;
constexpr int32_t kUnits = 40;
constexpr int32_t kPeriods = 12;

// Count casts its channel pointer to this type without a check, so it may only be routed from a
// CountingChannel.
struct CountingChannel : ChannelRecord {
    int64_t samples = 0;
};

void Count(InstanceContext* ctx, ChannelRecord* ch, MIRTData::Item* item) {
    if (item->kind == MIRTData::ItemKind::DATA) static_cast<CountingChannel*>(ch)->samples += item->data.samples->count;
    MIRTData::DisposeItem(ctx, item);
}

// The fixed seed makes the same corpus for both benchmarks. Lengths are 80 plus a remainder of 0
// to 80; the first period gets 80 + 6 = 86 samples.
FakePeriodCorpus MakeCorpus(std::vector<SS::UnitHandle>& units) {
    FakePeriodCorpus c;
    uint32_t seed = 7;
    for (int32_t u = 0; u < kUnits; ++u) {
        std::vector<FakePeriodCorpus::Period> p;
        for (int32_t i = 0; i < kPeriods; ++i) {
            seed = seed * 1103515245u + 12345u;
            p.push_back({static_cast<int16_t>(80 + (seed >> 16) % 81), (seed >> 8) % 5 != 0});
        }
        units.push_back(c.AddUnit(p, kPeriods / 2));
    }
    return c;
}

struct Variant {
    int32_t durationPercent;  // 0: own duration
    int32_t f0PerMille;       // 0: own pitch
};

void BM_ElementJoins(benchmark::State& state, Variant v) {
    std::vector<SS::UnitHandle> units;
    FakePeriodCorpus corpus = MakeCorpus(units);
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTData::Init(ctx);
    MIRTMath::Init(ctx);
    CountingChannel channel;
    auto* s = new SS::JoinState;
    SS::NewOlaBuffer(ctx, s->ola);
    s->ola.sampleRate = kRate;
    s->ola.out = {&channel, &Count, 13, nullptr, nullptr};
    s->source = corpus.Source();
    for (auto _ : state) {
        // Count raises this tally during synthesis and the loop below ends on it, so it must
        // restart at 0 or later iterations would do no work.
        channel.samples = 0;
        SS::ResetOlaBuffer(ctx, s->ola);
        s->ola.writePos = 0;
        // Runs until 960000 samples have reached Count, going round the 40 units as often as
        // needed. Samples still held in the ring are not in the tally yet.
        for (int32_t i = 0; channel.samples < kSeconds * kRate; i = (i + 1) % kUnits) {
            SS::UnitRequest r;
            r.unit = units[static_cast<std::size_t>(i)];
            // Neighbours must agree with the order of requests. The first unit has no left and the
            // last no right neighbour, so the corpus does not join onto itself when i wraps.
            r.left = i > 0 ? units[static_cast<std::size_t>(i - 1)] : SS::UnitHandle{};
            r.right = i + 1 < kUnits ? units[static_cast<std::size_t>(i + 1)] : SS::UnitHandle{};
            r.leftMs = 20;
            r.rightMs = 20;
            if (v.durationPercent > 0) {
                int64_t own = 0;
                for (int32_t e = 1; e <= kPeriods; ++e) own += corpus.Length(corpus.Ref(r.unit, e));
                // Divides in whole milliseconds first: 1450 samples give 90 ms, and 150 % of that
                // is 135 ms.
                r.durationMs = static_cast<int32_t>(own * 1000 / kRate * v.durationPercent / 100);
            }
            r.f0Start = v.f0PerMille;
            r.f0End = v.f0PerMille;
            SS::SynthesizeUnit(ctx, *s, r);
        }
        // The order follows the data: pending elements go into the ring, the ring is flushed, and
        // the output is forwarded to Count. All three are timed.
        SS::FinishElements(ctx, *s);
        SS::FlushAll(ctx, s->ola);
        SS::ForwardOutput(ctx, s->ola);
        benchmark::DoNotOptimize(channel.samples);
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The slots and the ring belong to the state and need ctx, so they go before both.
    SS::ClearSlots(ctx, *s);
    SS::DisposeOlaBuffer(ctx, s->ola);
    delete s;
    m2_defs::DisposeInstance(ctx);
}

// The same periods, each added with saturation right behind its predecessor.
void BM_PlainOverlapAdd(benchmark::State& state) {
    std::vector<SS::UnitHandle> units;
    FakePeriodCorpus corpus = MakeCorpus(units);
    std::vector<std::vector<int16_t>> periods;
    for (SS::UnitHandle u : units) {
        for (int32_t e = 1; e <= kPeriods; ++e) periods.push_back(corpus.Samples(corpus.Ref(u, e)));
    }
    // The last period starts below 960000 and has at most 160 samples, so the 200 spare samples
    // keep the inner loop within bounds.
    std::vector<int16_t> out(static_cast<std::size_t>(kSeconds * kRate + 200));
    for (auto _ : state) {
        // Periods are added to what is there, so the sums of the previous iteration must be
        // cleared.
        std::fill(out.begin(), out.end(), int16_t{0});
        std::size_t pos = 0;
        for (std::size_t i = 0; pos < static_cast<std::size_t>(kSeconds * kRate); i = (i + 1) % periods.size()) {
            const std::vector<int16_t>& p = periods[i];
            for (std::size_t j = 0; j < p.size(); ++j) {
                // The sum is formed as int and cannot wrap: 30000 + 10000 is stored as 32767.
                out[pos + j] = static_cast<int16_t>(std::clamp(out[pos + j] + p[j], -32768, 32767));
            }
            pos += p.size();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_ElementJoins, natural, Variant{0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ElementJoins, stretched_150, Variant{150, 0})->Unit(benchmark::kMillisecond);
// The negative value asks for a factor on the unit's own pitch, here 1.5, given in thousandths.
BENCHMARK_CAPTURE(BM_ElementJoins, raised_pitch_x1_5, Variant{0, -1500})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOverlapAdd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
