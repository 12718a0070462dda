/*
 * Feeds hand-built item lists to the signal synthesis stage and checks the samples, the forwarded
 * events and the state left in the channel and in Record(). A list is usually a group opened by
 * Start and closed by Fin, with units, silences, phones and commands between them; Run passes it
 * to the stage and the result lands in out. Since out and the record are shared by the runs of a
 * test, out is cleared before a run whose result is compared. Expected signals come from other
 * runs, not from stored sample values, so the tests check relations such as equal, longer or cut
 * at the same place.
 */
#include <gtest/gtest.h>

#include <limits>

#include "runtime/MIRTErr.h"
#include "tests/acoustic/SigSynthStageFixture.h"

namespace mirt {
namespace {

namespace SS = MIRTSigSynth;
using MIRTData::CommandKind;
using testsupport::SigSynthStageTest;

constexpr int32_t kUnit = 900;  // a unit of the sample corpus
constexpr int32_t kOther = 42;

// Events name a command by the number of its kind, so expected strings are built from the enum and
// follow its values.
std::string Kind(CommandKind k) { return std::to_string(static_cast<int32_t>(k)); }

TEST_F(SigSynthStageTest, FactorsOfSpeedPitchAndVolume) {
    int32_t start = 0;
    int32_t end = 0;
    MIRTData::EncodeLevelValue(ctx, 5, false, start);
    MIRTData::EncodeLevelValue(ctx, 5, true, end);
    struct Case {
        int32_t kind, value, before, after;
        bool ok;
    };
    // A negative value is per mille of the factor so far: -500 turns 120 into 60. A speed of -1
    // would give 100 * 1 / 1000 = 0, so it is refused and the factor stays 100, while a volume of
    // 0 is accepted. The end of level 5 takes 120 to 99, not back to exactly 100. The last case
    // must stop at the largest int32_t instead of overflowing.
    const Case cases[] = {
        {0, -500, 120, 60, true},     {0, -1500, 100, 150, true},
        {0, 70, 100, 70, true},       {2, 0, 100, 0, true},
        {0, 0, 100, 100, false},      {0, -1, 100, 100, false},  // a speed of 0 is refused
        {0, start, 100, 120, true},   {0, end, 120, 99, true},  // level 5 and its end
        {2, start, 100, 165, true},   {2, -2000000000, std::numeric_limits<int32_t>::max() / 2,
                                       std::numeric_limits<int32_t>::max(), true},
    };
    for (const Case& c : cases) {
        int32_t f = c.before;
        EXPECT_EQ(SS::detail::ApplyFactor(ctx, c.kind, c.value, f), c.ok) << c.kind << " " << c.value;
        EXPECT_EQ(f, c.after) << c.kind << " " << c.value;
    }
}

TEST_F(SigSynthStageTest, SpeedScalesUnitsOnlyInsidePlayedFiles) {
    auto timed = [&](int32_t ms) {
        MIRTData::Item* item = NewSigItem();
        Start(item);
        Unit(item, kUnit, ms);
        Fin(item);
        out = {};
        Run(item);
        return out.samples;
    };
    const auto natural = timed(40);
    const auto half = timed(20);
    // If both durations gave the same length, the comparisons below could not tell a scaled unit
    // from an unscaled one.
    ASSERT_NE(natural.size(), half.size());
    // At 200 percent a requested 40 ms becomes 40 * 100 / 200 = 20 ms, hence the comparison with
    // half.
    Run(CommandItem(CommandKind::SPEED, 200));
    EXPECT_EQ(timed(40), natural);  // outside a played file: its own values
    // The depth is set by hand, so no file has to be played to reach the scaled case.
    Record().playDepth = 1;
    EXPECT_EQ(timed(40), half);
    EXPECT_EQ(timed(-1), Group({kUnit}).samples);  // the own length is never scaled
    Record().speedPercent = 100;
    EXPECT_EQ(timed(40), natural);
    Record().playDepth = 0;
}

TEST_F(SigSynthStageTest, LongSilencesAreCutIntoSecondsWithTheSameSignal) {
    auto silence = [&](std::initializer_list<int32_t> parts) {
        MIRTData::Item* item = NewSigItem();
        Start(item);
        Unit(item, kUnit);
        for (int32_t ms : parts) Sil(item, ms);
        Unit(item, kOther);
        Fin(item);
        out = {};
        Run(item);
        return out.samples;
    };
    const auto whole = silence({2500});
    EXPECT_EQ(whole, silence({1000, 1000, 500}));
    // The two units around the silence add their own samples, so the total must exceed the silence
    // alone.
    EXPECT_GT(whole.size(), static_cast<size_t>(2500 * kRate / 1000));
    // A negative duration counts as no silence at all.
    EXPECT_EQ(silence({-20}), silence({0}));
}

TEST_F(SigSynthStageTest, CommandsPassOnOrAreConsumed) {
    // One item carries all three commands: only the marker comes out as an event, while the signal
    // speed ends up in the channel.
    MIRTData::CommandRec* list = Command(CommandKind::PLAY, 3, "x.wav");
    list->next = Command(CommandKind::MARKER, 0, "m");
    list->next->next = Command(CommandKind::SIGSPEED, 150);
    MIRTData::Item* item = nullptr;
    MIRTData::NewItem(ctx, MIRTData::MemKind::dynamic, item);
    item->kind = MIRTData::ItemKind::CMD;
    item->data.commands = list;
    EXPECT_EQ(Run(item), 0);
    EXPECT_EQ(out.events, std::vector<std::string>{Kind(CommandKind::MARKER) + ":0:m"});
    EXPECT_EQ(channel.sigSpeed, 150);
    out = {};
    MIRTData::Item* finish = nullptr;
    MIRTData::NewItem(ctx, MIRTData::MemKind::dynamic, finish);
    finish->kind = MIRTData::ItemKind::FINISH;
    Run(finish);
    EXPECT_EQ(out.events, std::vector<std::string>{"I13"});
}

TEST_F(SigSynthStageTest, AMarkerInAGroupLeavesAfterTheNextPhoneStart) {
    MIRTData::Item* item = NewSigItem();
    Start(item);
    Unit(item, kUnit);
    Cmd(item, CommandKind::MARKER, 0, "m");
    Phone(item, 7, 80);
    Unit(item, kOther);
    Fin(item);
    Run(item);
    const std::string phone = Kind(CommandKind::PHNSTARTPOS) + ":7:";
    const std::string mark = Kind(CommandKind::MARKER) + ":0:m";
    std::vector<std::string> commands;
    size_t before = 0;
    bool seenPhone = false;
    for (const std::string& e : out.events) {
        // An event starting with D carries a number of samples; those ahead of the phone start are
        // summed to locate it in the signal.
        if (e[0] == 'D') {
            if (!seenPhone) before += static_cast<size_t>(std::stoi(e.substr(1)));
            continue;
        }
        if (e.rfind(phone, 0) == 0) seenPhone = true;
        // The phone event is cut to its prefix because the text after the phone number is not
        // under test here.
        commands.push_back(e.rfind(phone, 0) == 0 ? phone : e);
    }
    EXPECT_EQ(commands, (std::vector<std::string>{phone, mark}));
    // The phone must start strictly inside the signal, after samples of the first unit and before
    // the end of the second.
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, out.samples.size());
}

TEST_F(SigSynthStageTest, TheSameListGivesTheSameSignal) {
    channel.jitterOn = true;
    channel.jitVar = 0.3f;
    const auto first = Group({kUnit, kOther, kUnit}, 100);
    ASSERT_FALSE(first.samples.empty());
    EXPECT_EQ(Group({kUnit, kOther, kUnit}, 100).samples, first.samples);
    channel.jitterOn = false;
    // Without jitter the signal must differ, otherwise the equality above would prove nothing
    // about repeating the jitter.
    EXPECT_NE(Group({kUnit, kOther, kUnit}, 100).samples, first.samples);
}

TEST_F(SigSynthStageTest, AListEndingInsideAGroupStillFlushes) {
    const auto expected = Group({kUnit}).samples;
    out = {};
    MIRTData::Item* item = NewSigItem();
    Start(item);
    Unit(item, kUnit);
    Cmd(item, CommandKind::MARKER, 0, "m");
    Run(item);
    EXPECT_EQ(out.samples, expected);
    ASSERT_FALSE(out.events.empty());
    // The marker follows the last unit, so it may leave only after the flushed samples.
    EXPECT_EQ(out.events.back(), Kind(CommandKind::MARKER) + ":0:m");
    EXPECT_FALSE(Record().inGroup);

    // Units without any group are flushed at the end of their list too.
    out = {};
    MIRTData::Item* bare = NewSigItem();
    Unit(bare, kUnit);
    Run(bare);
    EXPECT_EQ(out.samples, expected);
    EXPECT_EQ(Record().join.ola.outputBlock->count, 0);
}

TEST_F(SigSynthStageTest, ASilenceCommandInsideAGroupClosesItFirst) {
    const size_t unitLength = Group({kUnit}).samples.size();
    MIRTData::Item* item = NewSigItem();
    Start(item);
    Unit(item, kUnit);
    MIRTData::CommandRec* sil = Command(CommandKind::SIL, 100);
    Commands(item, sil);
    MIRTData::DisposeCommandList(ctx, sil);
    Unit(item, kUnit);
    Fin(item);
    out = {};
    Run(item);
    // Closing the group first plays each unit out in full, as if alone, so the lengths simply add
    // up with 100 ms of silence between them.
    EXPECT_EQ(out.samples.size(), 2 * unitLength + 100 * kRate / 1000);
}

TEST_F(SigSynthStageTest, ABadSampleRateOrAClosedCorpusGivesNothing) {
    MIRTData::Item* item = NewSigItem();
    // With a rate of 0 both the unit and the silence are dropped, yet the run still reports
    // success.
    Start(item, 0);
    Unit(item, kUnit);
    Sil(item, 100);
    Fin(item);
    out = {};
    EXPECT_EQ(Run(item), 0);
    EXPECT_TRUE(out.samples.empty());

    MIRTCorp::CloseCorpus(ctx, corpus);
    out = {};
    EXPECT_EQ(Group({kUnit}).samples.size(), 0u);
}

}  // namespace
}  // namespace mirt
