/*
 * Plays units of a freshly written corpus through the period joins and the overlap-add buffer, and
 * compares the output sample for sample with a signal rebuilt from the stored data. The fixture
 * opens the corpus, wraps it as the period source of the join state and directs the buffer's
 * output to a sink that collects samples. Units go in one by one; then the elements must be
 * finished, the buffer flushed and the output forwarded, in that order, before the sink is
 * complete. The expected ramps use integer arithmetic that truncates, so they match only if the
 * synthesis rounds the same way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "acoustic/MIRTSigSynthCorp.h"
#include "engine/MIRTData.h"
#include "runtime/MIRTMath.h"
#include "tests/acoustic/CorpusFixture.h"

namespace mirt {
namespace {

namespace SS = MIRTSigSynth;
namespace MC = MIRTCorp;

// Derives from the channel record so that it can be passed as the channel of the output and
// recovered by a cast in Keep.
struct SampleSink : ChannelRecord {
    std::vector<int16_t> samples;
};

// Output procedure of the buffer. The cast holds only because the fixture registers it together
// with a SampleSink. It disposes of each item it receives, including those without samples, so
// nothing may use an item afterwards.
void Keep(InstanceContext* ctx, ChannelRecord* ch, MIRTData::Item* item) {
    if (item->kind == MIRTData::ItemKind::DATA) {
        auto* sink = static_cast<SampleSink*>(ch);
        sink->samples.insert(sink->samples.end(), item->data.samples->samples,
                             item->data.samples->samples + item->data.samples->count);
    }
    MIRTData::DisposeItem(ctx, item);
}

class SigSynthCorpus : public testsupport::CorpusTest {
protected:
    void SetUp() override {
        CorpusTest::SetUp();
        MIRTData::Init(ctx);
        MIRTMath::Init(ctx);
        lingwrite::SampleCorpus sample(0);
        writer = std::move(sample.writer);
        Open(writer);
        // The source state keeps the address of corpus, so a test can dispose of the corpus and
        // open another without making a new source.
        state.firstCorpus = &corpus;
        s.source = SS::MakeCorpusPeriodSource(state);
        SS::NewOlaBuffer(ctx, s.ola);
        s.ola.sampleRate = 16000;
        s.ola.out = {&sink, &Keep, 13, nullptr, nullptr};
    }
    void TearDown() override {
        // Slots and buffer are released while the context still exists, before the base class
        // tears down.
        SS::ClearSlots(ctx, s);
        SS::DisposeOlaBuffer(ctx, s.ola);
        CorpusTest::TearDown();
    }

    // The unit at its own pitch and duration, flushed to the sink.
    void Synthesize(const MC::UnitRef& unit) {
        SS::UnitRequest r;
        r.unit = unit;
        SS::SynthesizeUnit(ctx, s, r);
        // The end of a unit depends on its successor, so the last one stays pending until this
        // call settles that none follows and its last period is faded out.
        SS::FinishElements(ctx, s);
        SS::FlushAll(ctx, s.ola);
        SS::ForwardOutput(ctx, s.ola);
    }

    lingwrite::CorpusWriter writer{0, 16000};
    SS::CorpusSource state;
    SS::JoinState s;
    SampleSink sink;
};

// Unit 900 at its own pitch and duration: its periods as the corpus stores them, decoded on
// their own, the first faded in and the last faded out.
TEST_F(SigSynthCorpus, UnitsComeFromTheCorpus) {
    MC::UnitRef unit;
    MC::GetAcUnitRef(ctx, corpus, 900, unit);
    ASSERT_TRUE(MC::IsUnitRefValid(unit));
    EXPECT_EQ(s.source.getPartBoundary(ctx, s.source.closure, unit), 3);

    std::array<SS::PeriodInfo, SS::kMaxElePeriods> got{};
    int32_t count = 0;
    s.source.getUnitPeriods(ctx, s.source.closure, unit, got.data(), SS::kMaxElePeriods, count);
    // Seven entries are the period before the unit, at index 0, and the six periods of the unit
    // itself; the loop below therefore starts at 1.
    ASSERT_EQ(count, 7);
    std::vector<int16_t> expect;
    std::vector<int32_t> lengths;
    for (int32_t e = 1; e < count; ++e) {
        const SS::PeriodInfo& p = got[static_cast<std::size_t>(e)];
        // The stored value holds both facts: its magnitude is the length in samples and a negative
        // sign marks an unvoiced period, so -80 would be 80 unvoiced samples.
        EXPECT_EQ(p.length, std::abs(int32_t{p.ref.value}));
        EXPECT_EQ(p.voiced, p.ref.value >= 0 ? 1 : 0);
        std::array<int16_t, 445> words{};
        bool forward = false, ok = false;
        int32_t type = 0, param = 0, length = 0;
        MC::GetUnitSignal(ctx, p.ref, forward, type, param, length, words.data(), 445, ok);
        ASSERT_TRUE(ok);
        std::array<int16_t, 445> samples{};
        MIRTMath::DecodePeriod(ctx, forward, type, param, length, words.data(), 0, length, samples.data());
        expect.insert(expect.end(), samples.begin(), samples.begin() + length);
        lengths.push_back(length);
    }
    // An all-zero signal would stay zero under any ramp and make the final comparison meaningless.
    ASSERT_TRUE(std::any_of(expect.begin(), expect.end(), [](int16_t x) { return x != 0; }));
    // The fade-in starts at exactly 0 and never quite reaches full level: in a period of 80
    // samples, sample 40 is halved and sample 79 is scaled by 79/80.
    for (int32_t i = 0; i < lengths.front(); ++i) {
        expect[static_cast<std::size_t>(i)] =
            static_cast<int16_t>(expect[static_cast<std::size_t>(i)] * i / lengths.front());
    }
    const int32_t n = lengths.back();
    const std::size_t at = expect.size() - static_cast<std::size_t>(n);
    // The fade-out mirrors this: the first sample of the last period keeps its full value and the
    // last one is scaled by 1/n.
    for (int32_t i = 0; i < n; ++i) {
        expect[at + static_cast<std::size_t>(i)] =
            static_cast<int16_t>(expect[at + static_cast<std::size_t>(i)] * (n - i) / n);
    }

    Synthesize(unit);
    EXPECT_EQ(sink.samples, expect);
}

// A signal of 200 periods cut into units of 10 in one section, played unit after unit at the
// units' own pitch and duration without overlap: each hard join adapts the last period of a unit
// towards the corpus period before the next, which is that same period, so the output is the
// stored signal itself, only faded in at its start and out at its end.
TEST_F(SigSynthCorpus, ConsecutiveUnitsGiveTheStoredSignal) {
    constexpr int32_t kUnits = 20;
    constexpr int32_t kPeriods = 10;
    std::vector<int16_t> periods;
    // Lengths run from 70 to 92 samples (70, 77, 84, 91, 75 and so on), so neighbouring periods
    // differ and a period taken from the wrong place shows up.
    for (int32_t i = 0; i < kUnits * kPeriods; ++i) periods.push_back(static_cast<int16_t>(70 + (i * 7) % 23));
    const int32_t total = std::accumulate(periods.begin(), periods.end(), 0);
    const std::vector<int16_t> signal = lingwrite::SyntheticSignal(total, 16000, 7);
    for (int32_t type : {10, 11}) {
        SCOPED_TRACE(::testing::Message() << "coding type " << type);
        MC::DisposeCorpus(ctx, corpus);
        lingwrite::CorpusWriter w(type, 16000);
        std::vector<int16_t> stored = signal;
        if (type == 10) {
            w.signature = {80, 0, 0, 0};
            w.sections = {lingwrite::RawSection(signal, 80)};
        } else {
            const lingwrite::CodecSection codec = lingwrite::EncodeCodecSection(signal, 1, true);
            w.params = {1, 0, 0, 0, 0};
            w.signature = {codec.frameSamples, codec.frameBytes, codec.delay, 0};
            w.sections = {codec.bytes};
            // The coded signal need not equal the input, so the reference is the section decoded
            // directly, without units or joins.
            stored = lingwrite::DecodeDirectly(codec, false);
            // Brings the decoded signal to the input's length, so that the fade-out below falls on
            // the last period.
            stored.resize(signal.size());
        }
        int32_t first = 0;
        for (int32_t k = 0; k < kUnits; ++k) {
            lingwrite::UnitSpec u;
            u.number = 100 + k;
            u.left = kPeriods;
            u.periods.assign(periods.begin() + k * kPeriods, periods.begin() + (k + 1) * kPeriods);
            // Each unit starts where the previous one ends: the first ten periods add up to 808
            // samples, so unit 101 starts at sample 808.
            u.firstSample = first;
            first += std::accumulate(u.periods.begin(), u.periods.end(), 0);
            w.units.push_back(u);
        }
        writer = std::move(w);
        ASSERT_EQ(Open(writer), 0) << message;
        // The sink still holds the output of the previous coding type.
        sink.samples.clear();
        for (int32_t k = 0; k < kUnits; ++k) {
            SS::UnitRequest r;
            MC::GetAcUnitRef(ctx, corpus, 100 + k, r.unit);
            ASSERT_TRUE(MC::IsUnitRefValid(r.unit));
            SS::SynthesizeUnit(ctx, s, r);
        }
        SS::FinishElements(ctx, s);
        SS::FlushAll(ctx, s.ola);
        SS::ForwardOutput(ctx, s.ola);
        std::vector<int16_t> expect = stored;
        const int32_t head = periods.front();
        const int32_t tail = periods.back();
        // Only the outer ends are ramped; a fade left at any of the 19 inner joins would show as
        // differing samples.
        for (int32_t i = 0; i < head; ++i) expect[i] = static_cast<int16_t>(expect[i] * i / head);
        for (int32_t i = 0; i < tail; ++i) {
            int16_t& x = expect[static_cast<std::size_t>(total - tail + i)];
            x = static_cast<int16_t>(x * (tail - i) / tail);
        }
        // The loop below indexes both vectors with one counter, so a length mismatch has to stop
        // the test here.
        ASSERT_EQ(sink.samples.size(), expect.size());
        int32_t differ = 0;
        // Differences are counted, so a broken join gives one failure with a total instead of one
        // per sample.
        for (std::size_t i = 0; i < expect.size(); ++i) differ += sink.samples[i] != expect[i] ? 1 : 0;
        EXPECT_EQ(differ, 0);
        SS::ClearSlots(ctx, s);
    }
}

TEST_F(SigSynthCorpus, NothingFromAClosedCorpus) {
    MC::UnitRef unit;
    // The reference is taken while the corpus is still open, so it is the closing that must keep
    // the unit from being played.
    MC::GetAcUnitRef(ctx, corpus, 900, unit);
    MC::CloseCorpus(ctx, corpus);
    EXPECT_FALSE(s.source.isOpen(ctx, s.source.closure));
    Synthesize(unit);
    EXPECT_TRUE(sink.samples.empty());
}

}  // namespace
}  // namespace mirt
