#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "acoustic/MIRTSigSynthJoin.h"
#include "tests/acoustic/SigSynthFixture.h"

namespace mirt {
namespace {

namespace SS = MIRTSigSynth;
using MIRTData::CommandKind;
using Period = testsupport::FakePeriodCorpus::Period;
using SS::UnitRequest;

// The expected signal, built period by period from the corpus without slots.
class Expected {
public:
    explicit Expected(const testsupport::FakePeriodCorpus& c) : corpus_(c) {}
    // Appends period ref (reversed when asked), scaled by volume; returns its start.
    int32_t Period(int64_t ref, bool reversed = false, int32_t volume = 100) {
        Samples p = corpus_.Samples(ref);
        if (reversed) std::reverse(p.begin(), p.end());
        const auto at = static_cast<int32_t>(v.size());
        for (int16_t x : p) v.push_back(static_cast<int16_t>(x * volume / 100));
        return at;
    }
    void RampIn(int32_t at, int32_t n) {
        for (int32_t i = 0; i < n; ++i) Sample(at + i) = static_cast<int16_t>(Sample(at + i) * i / n);
    }
    void RampOut(int32_t at, int32_t n) {
        for (int32_t i = 0; i < n; ++i) Sample(at + i) = static_cast<int16_t>(Sample(at + i) * (n - i) / n);
    }
    // Cross-fades the n samples at `at` into period ref's samples.
    void CrossFadeInto(int32_t at, int32_t n, int64_t ref) {
        for (int32_t i = 0; i < n; ++i) {
            Sample(at + i) = static_cast<int16_t>((Sample(at + i) * (n - i) + FakeSample(ref, i) * i) / n);
        }
    }
    int16_t& Sample(int32_t i) { return v[static_cast<std::size_t>(i)]; }
    static int32_t FakeSample(int64_t ref, int32_t i) { return testsupport::FakePeriodCorpus::Sample(ref, i); }
    Samples v;

private:
    const testsupport::FakePeriodCorpus& corpus_;
};

class ElementJoins : public SigSynthTest {
protected:
    const Samples& Run(const std::vector<UnitRequest>& units) {
        for (const UnitRequest& r : units) SS::SynthesizeUnit(ctx, s, r);
        SS::FinishElements(ctx, s);
        return FlushAll();
    }
    static UnitRequest Natural(SS::UnitHandle u) {
        UnitRequest r;
        r.unit = u;
        return r;
    }
    std::vector<int16_t> OutIndices() const {
        return std::vector<int16_t>(s.outIndex.begin(), s.outIndex.begin() + s.outCount);
    }
};

struct NaturalCase {
    int32_t durationMs, f0a, f0b, volume;
};

// A unit at its own pitch and duration is its concatenated periods, the first faded in and
// the last faded out.
TEST_F(ElementJoins, NaturalUnitIsItsPeriods) {
    const SS::UnitHandle u = corpus.AddUnit({{80}, {95}, {120}, {101}, {77}, {97}});
    for (const NaturalCase& c : {NaturalCase{-1, 0, 0, 100}, NaturalCase{-1, 0, 0, 50},
                                 NaturalCase{57, -1000, -1000, 100}, NaturalCase{57, 0, 0, 100}}) {
        SCOPED_TRACE(c.durationMs * 1000 + c.f0a);
        channel.samples.clear();
        SS::ResetOlaBuffer(ctx, s.ola);
        s.ola.writePos = 0;
        s.prevOverlapLength = -1;
        UnitRequest r = Natural(u);
        r.durationMs = c.durationMs;
        r.f0Start = c.f0a;
        r.f0End = c.f0b;
        r.volume = c.volume;
        const Samples& out = Run({r});
        Expected e(corpus);
        for (int32_t i = 1; i <= 6; ++i) e.Period(corpus.Ref(u, i), false, c.volume);
        e.RampIn(0, 80);
        e.RampOut(570 - 97, 97);
        EXPECT_EQ(out, e.v);
    }
}

// Two units without overlap: the first one's last period is cross-faded over its whole length
// into the period before the second unit, which then starts without a fade-in.
TEST_F(ElementJoins, HardJoinAdaptsIntoTheSuccessorsEntryZero) {
    const SS::UnitHandle u1 = corpus.AddUnit({{100}, {110}, {90}});
    corpus.AddUnit({{90}});
    const SS::UnitHandle u2 = corpus.AddUnit({{100}, {105}});
    SetTraceLevel(3);  // the traces of every period run too
    s.pendingPhone = 5;
    s.pendingPhoneMs = 30;
    SS::SynthesizeUnit(ctx, s, Natural(u1));
    s.pendingPhone = 6;
    s.pendingPhoneMs = 12;
    const Samples& out = Run({Natural(u2)});

    Expected e(corpus);
    e.Period(corpus.Ref(u1, 1));
    e.Period(corpus.Ref(u1, 2));
    const int32_t last = e.Period(corpus.Ref(u1, 3));
    e.Period(corpus.Ref(u2, 1));
    e.Period(corpus.Ref(u2, 2));
    e.RampIn(0, 100);
    e.CrossFadeInto(last, 90, corpus.Ref(u2, 0));
    e.RampOut(400, 105);
    EXPECT_EQ(out, e.v);
    const std::vector<OutEvent> events = {Cmd(CommandKind::PHNSTARTPOS, 5, 300), Block(300),
                                          Cmd(CommandKind::PHNSTARTPOS, 6, 120), Block(205)};
    EXPECT_EQ(channel.events, events);
    const std::string log = console.Take();
    for (const char* m : {"hard element beginning; first period will be faded in\n",
                          "      large adaptation using peri 0\n",
                          "hard element ending; last period will be faded out\n"}) {
        EXPECT_NE(log.find(m), std::string::npos) << m;
    }
    EXPECT_EQ(log.find("small adaptation"), std::string::npos);
}

// Neighbouring units with overlaps share the overlap periods, faded out in one and in in the
// other: the sum is the corpus signal again (to the truncation of both ramps).
TEST_F(ElementJoins, OverlapsCrossFadeLinearly) {
    const SS::UnitHandle u1 = corpus.AddUniformUnit(4, 100);
    const SS::UnitHandle u2 = corpus.AddUniformUnit(4, 100);
    UnitRequest r1 = Natural(u1);
    r1.right = u2;
    r1.rightMs = 25;
    UnitRequest r2 = Natural(u2);
    r2.left = u1;
    r2.leftMs = 25;
    const Samples& out = Run({r1, r2});

    Expected e(corpus);
    for (int32_t i = 1; i <= 4; ++i) e.Period(corpus.Ref(u1, i));
    for (int32_t i = 1; i <= 4; ++i) e.Period(corpus.Ref(u2, i));
    e.RampIn(0, 100);
    e.RampOut(700, 100);
    ASSERT_EQ(out.size(), e.v.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool overlap = i >= 200 && i < 600;
        EXPECT_NEAR(out[i], e.v[i], overlap ? 1 : 0) << i;
    }
}

struct ModifyCase {
    const char* name;
    int32_t mode, durationMs;
    std::vector<bool> voiced;
    std::vector<int16_t> indices;
};

// Five periods of 100 samples (10 ms each): duration changes repeat and drop periods.
TEST_F(ElementJoins, ModificationModesPickPeriods) {
    const std::vector<ModifyCase> cases = {
        {"kept", 0, -1, {}, {1, 2, 3, 4, 5}},
        {"twice", 0, 100, {}, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
        {"half", 0, 25, {}, {1, 3, 5}},
        {"one and a half", 0, 75, {}, {1, 1, 2, 3, 3, 4, 5, 5}},
        {"from left", 1, 25, {}, {1, 2, 3}},
        {"from right", 2, 25, {}, {3, 4, 5}},
        {"from left runs out", 1, 100, {}, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
        {"from right runs out", 2, 75, {}, {1, 1, 2, 3, 3, 4, 5, 5}},
        {"fixed unvoiced", 3, 100, {true, false, true, true, true}, {1, 1, 2, 3, 3, 4, 4, 5, 5}},
        {"unvoiced stretched in mode 0", 0, 100, {true, false, true, true, true}, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
        {"unknown mode", 7, 50, {}, {}},
    };
    for (const ModifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Period> periods(5, Period{100, true});
        for (std::size_t i = 0; i < c.voiced.size(); ++i) periods[i].voiced = c.voiced[i];
        UnitRequest r = Natural(corpus.AddUnit(periods));
        SS::CollectElementPeriods(ctx, s, r);
        SS::ModifyElement(ctx, s, s.ownFirst, s.ownCount, c.durationMs, 0, 0, c.mode);
        EXPECT_EQ(OutIndices(), c.indices);
        EXPECT_EQ(s.outFirst, 0);
        EXPECT_EQ(s.outOwnCount, s.outCount);
    }
}

struct LengthCase {
    int32_t f0a, f0b, entry, T, t, pitchMult, pitchAdd, expect;
};

TEST_F(ElementJoins, PeriodLengthFollowsTheTarget) {
    SS::CollectElementPeriods(ctx, s, Natural(corpus.AddUnit({{100, true}, {100, false}})));
    const std::vector<LengthCase> cases = {
        {0, 200, 1, 0, 0, 100, 0, 100},                                         // a 0 keeps the own length
        {200, 200, 1, 0, 0, 100, 0, 50},                                        // Hz
        {100, 300, 1, 100, 50, 100, 0, 50},                                     // interpolated at the middle
        {-1000, -1000, 1, 0, 0, 100, 0, 100},                                   // per mille of the own F0
        {-2000, -2000, 1, 0, 0, 100, 0, 50},  {100, 100, 1, 0, 0, 150, 0, 67},  // pitch multiplier
        {100, 100, 1, 0, 0, 100, 25, 80},                                       // pitch offset
        {20000, 20000, 1, 0, 0, 100, 0, 1},                                     // shortest
        {1, 1, 1, 0, 0, 100, 0, 443},                                           // longest
        {100, 100, 1, 0, 0, 100, -200, 100},  // a target below 0 Hz keeps the own length
        {100, 100, 1, 0, 0, 0, 0, 100},       // so does 0 Hz
        {200, 200, 2, 0, 0, 100, 0, 100},     // unvoiced
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.f0a) + " " + std::to_string(c.pitchMult) + " " + std::to_string(c.pitchAdd));
        s.settings.pitchMult = c.pitchMult;
        s.settings.pitchAdd = c.pitchAdd;
        EXPECT_EQ(SS::PeriodLength(ctx, s, c.f0a, c.f0b, c.entry, c.T, c.t, -1), c.expect);
    }
}

TEST_F(ElementJoins, JitterIsRepeatableFromItsSeed) {
    SS::CollectElementPeriods(ctx, s, Natural(corpus.AddUniformUnit(3, 100)));
    s.settings.jitterOn = true;
    std::vector<int32_t> first, again;
    for (std::vector<int32_t>* v : {&first, &again}) {
        s.jitterSeed = 17;
        for (int32_t t = 0; t < 2000; t += 100) v->push_back(SS::PeriodLength(ctx, s, 100, 100, 1, 2000, t, 0));
    }
    EXPECT_EQ(first, again);
    EXPECT_NE(std::count(first.begin(), first.end(), 100), static_cast<std::ptrdiff_t>(first.size()));
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](int32_t x) { return x >= 90 && x <= 110; }));
    // No jitter for overlap periods (J < 0).
    EXPECT_EQ(SS::PeriodLength(ctx, s, 100, 100, 1, 2000, 0, -1), 100);
}

// A repeated unvoiced period alternates forward and reversed (never the table's last entry).
TEST_F(ElementJoins, RepeatedUnvoicedPeriodsAlternateDirection) {
    const SS::UnitHandle u = corpus.AddUniformUnit(3, 100, false);
    UnitRequest r = Natural(u);
    r.durationMs = 90;
    const Samples& out = Run({r});
    ASSERT_EQ(out.size(), 900u);
    const std::vector<int32_t> entry = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    const std::vector<bool> reversed = {false, true, false, false, true, false, false, false, false};
    for (std::size_t k = 1; k + 1 < entry.size(); ++k) {
        SCOPED_TRACE(k);
        Samples p = corpus.Samples(corpus.Ref(u, entry[k]));
        if (reversed[k]) std::reverse(p.begin(), p.end());
        // The last quarter is adapted towards the next slot's period.
        EXPECT_TRUE(std::equal(p.begin(), p.begin() + 75, out.begin() + static_cast<std::ptrdiff_t>(100 * k)));
    }
}

TEST_F(ElementJoins, SilenceAfterAUnitFadesItsLastPeriod) {
    const SS::UnitHandle u = corpus.AddUnit({{80}, {120}});
    SS::SynthesizeUnit(ctx, s, Natural(u));
    SS::SynthesizeSilencePart(ctx, s, 50);  // ten pseudo-periods of 5 ms
    const Samples& out = Run({});
    Expected e(corpus);
    e.Period(corpus.Ref(u, 1));
    e.Period(corpus.Ref(u, 2));
    e.RampIn(0, 80);
    e.RampOut(80, 120);
    e.v.resize(700, 0);
    EXPECT_EQ(out, e.v);
    EXPECT_EQ(s.elapsedMs, 49);  // -1 for the unit's own duration, then 50

    // A rate without a 5-ms step cannot make silences.
    s.ola.sampleRate = 199;
    SS::SynthesizeSilencePart(ctx, s, 50);
    EXPECT_EQ(console.Take(), "*** sample rate 199 too low for silences; silence skipped\n");
}

struct PartCase {
    int32_t part, boundary, ownFirstRef, ownCount;
    const char* message;
};

TEST_F(ElementJoins, PartsOfAUnit) {
    SetTraceLevel(1);
    const std::vector<PartCase> cases = {
        {0, 3, 1, 6, ""}, {1, 3, 1, 2, ""},
        {2, 3, 3, 4, ""}, {1, 0, 1, 3, ""},
        {2, 1, 4, 3, ""}, {1, 9, 1, 6, ""},  // a boundary past the unit takes the unit only
        {2, 9, 7, 0, ""}, {5, 3, 1, 6, "*** wrong element part specified\n"},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.part) + " " + std::to_string(c.boundary));
        const SS::UnitHandle u = corpus.AddUnit(std::vector<Period>(6, Period{100}), c.boundary);
        UnitRequest r = Natural(u);
        r.part = c.part;
        SS::CollectElementPeriods(ctx, s, r);
        EXPECT_EQ(s.ownCount, c.ownCount);
        if (c.ownCount > 0) {
            EXPECT_EQ(s.b.periods[static_cast<std::size_t>(s.ownFirst)].dataPos, corpus.Ref(u, c.ownFirstRef));
        }
        EXPECT_EQ(s.b.periods[0].dataPos, corpus.Ref(u, c.ownFirstRef - 1));
        EXPECT_EQ(console.Take(), c.message);
    }
}

// Overlap periods are counted while their sum plus half the next one stays below the limit.
TEST_F(ElementJoins, OverlapPeriodsFromTheNeighbours) {
    const SS::UnitHandle left = corpus.AddUnit({{60}, {100}, {120}});
    const SS::UnitHandle u = corpus.AddUniformUnit(2, 100);
    const SS::UnitHandle right = corpus.AddUnit({{100}, {100}, {100}});
    UnitRequest r = Natural(u);
    r.left = left;
    r.leftMs = 23;  // 230 samples: 120 (60 + 60 < 230), 100 (120 + 50 < 230), not 60 (220 + 30)
    r.right = right;
    r.rightMs = 25;  // 250 samples: two periods
    SS::CollectElementPeriods(ctx, s, r);
    EXPECT_EQ(s.ownFirst, 3);
    EXPECT_EQ(s.ownCount, 2);
    EXPECT_EQ(s.b.count, 7);
    EXPECT_EQ(s.b.periods[0].dataPos, corpus.Ref(left, 1));
    EXPECT_EQ(s.b.periods[1].dataPos, corpus.Ref(left, 2));
    EXPECT_EQ(s.b.periods[5].dataPos, corpus.Ref(right, 1));
    EXPECT_EQ(s.b.periods[6].dataPos, corpus.Ref(right, 2));
}

// Elements pass from b to a and are cleared touching their used periods only: a long one
// followed by shorter ones leaves no stale entries in either, and a cleared one is a new one.
TEST_F(ElementJoins, PassedOnElementsKeepNoStaleEntries) {
    const auto isDefault = [](const SS::SynthElement& e, int32_t from) {
        for (int32_t i = from; i < SS::kMaxElePeriods; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const MIRTCorp::PeriodRec& p = e.periods[k];
            if (p.corpus != nullptr || p.dataPos != 0 || p.value != 0 || p.storedLen != 0 || p.offset != 0 ||
                e.lengths[k] != 0 || e.voiced[k] != 0) {
                return false;
            }
        }
        return true;
    };
    for (int32_t n : {9, 3, 6, 1}) {
        SCOPED_TRACE(n);
        SS::SynthesizeUnit(ctx, s, Natural(corpus.AddUniformUnit(n, 100)));
        EXPECT_EQ(s.a.count, n + 1);
        EXPECT_TRUE(isDefault(s.a, s.a.count));
        EXPECT_EQ(s.a.periods[static_cast<std::size_t>(n)].value, 100);
        EXPECT_EQ(s.b.count, 0);
        EXPECT_EQ(s.b.phone, -1);
        EXPECT_TRUE(isDefault(s.b, 0));
    }
    SS::FinishElements(ctx, s);
    EXPECT_TRUE(isDefault(s.a, 0));
    EXPECT_EQ(s.a.count, 0);
    EXPECT_EQ(s.a.lP, -1);
}

TEST_F(ElementJoins, SelectorSilencesOtherElements) {
    const SS::UnitHandle u = corpus.AddUniformUnit(3, 100);
    s.selector = 2;
    UnitRequest r = Natural(u);
    r.selector = 1;
    const Samples& out = Run({r});
    ASSERT_EQ(out.size(), 300u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t x) { return x == 0; }));
    channel.samples.clear();
    r.selector = 2;
    const Samples& kept = Run({r});
    EXPECT_EQ(kept[150], corpus.Samples(corpus.Ref(u, 2))[50]);
}

// Units longer than the period table, periods longer than the buffer, targets of 0 Hz and below
// and more output periods than can be kept are cut, not overrun.
TEST_F(ElementJoins, OversizedInputIsCut) {
    SetTraceLevel(1);
    const SS::UnitHandle left = corpus.AddUniformUnit(300, 600);
    const SS::UnitHandle u = corpus.AddUniformUnit(300, 600);
    const SS::UnitHandle right = corpus.AddUniformUnit(300, 30);
    UnitRequest r = Natural(u);
    r.left = left;
    r.right = right;
    r.leftMs = 500;
    r.rightMs = 500;
    r.durationMs = 60000;
    r.f0Start = -1;
    r.f0End = -5000;
    SS::SynthesizeUnit(ctx, s, r);
    EXPECT_EQ(s.a.count, SS::kMaxElePeriods);
    EXPECT_EQ(s.outCount, SS::kMaxOutPeriods);
    s.settings.pitchAdd = -1000;
    r.f0Start = 100;
    r.f0End = 100;
    SS::SynthesizeUnit(ctx, s, r);
    SS::SynthesizeSilencePart(ctx, s, 1000);
    SS::SynthesizeUnit(ctx, s, r);
    const Samples& out = Run({});
    EXPECT_GT(out.size(), 3u * 200u * 100u);
    const std::string log = console.Take();
    for (const char* m :
         {"***** period longer than 443 samples; cut\n", "***** limited overlap or onset/offset duration\n",
          "***** modified element too long; truncated\n", "***** too many periods in element; cut\n"}) {
        EXPECT_NE(log.find(m), std::string::npos) << m;
    }
}

TEST_F(ElementJoins, NothingWhileTheCorpusIsClosedOrTheChannelAborted) {
    const SS::UnitHandle u = corpus.AddUniformUnit(3, 100);
    corpus.open = false;
    SS::SynthesizeUnit(ctx, s, Natural(u));
    corpus.open = true;
    channel.abortState.store(kAbortedBit);
    SS::SynthesizeUnit(ctx, s, Natural(u));
    SS::SynthesizeSilencePart(ctx, s, 100);
    channel.abortState.store(0);
    EXPECT_TRUE(Run({}).empty());
    EXPECT_EQ(s.elapsedMs, 0);
}

}  // namespace
}  // namespace mirt
