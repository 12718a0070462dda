/*
 * Feeds sample blocks, markers, silences, commands and edits through the postprocessing chain and
 * checks what comes out and in which order. The first item builds the chain from the current
 * settings: audio editing first, then optional resampling and filters. Finish flushes what is
 * still waiting and takes the chain down, so state in rec must be read before it and new settings
 * count after it. Shape() spells the released items as a string, with D and a sample count for
 * blocks, M for markers, S for silences, C and a number for commands and F for the finish.
 */
#include <string>
#include <vector>

#include "tests/acoustic/BareChain.h"
#include "tests/acoustic/PostprocStageFixture.h"

namespace mirt {
namespace {

namespace PP = MIRTPostproc;
using MIRTData::AudioEditOp;
using MIRTData::CommandKind;
using PP::StepType;

constexpr int32_t kRate = 16000;

using PostprocStage = PostprocStageTest;

TEST_F(PostprocStage, EqualRatesPassEverythingUnchangedInOrder) {
    const Samples s = Noise(2500);
    Block(s, 0, 1000);
    Marker();
    Silence();
    Block(s, 1000, 1024);
    Block(s, 2024, 476);
    // Checked before Finish, which sets the stage count back to 0.
    EXPECT_EQ(rec->stageCount, 1);
    Command(CommandKind::PUNCT, 3);
    Finish();
    EXPECT_EQ(Shape(), "D1000 M S D1024 D476 C17 F");
    EXPECT_EQ(AllSamples(), s);
    for (const Released& r : released) EXPECT_EQ(r.capacity, 0);
    EXPECT_FALSE(rec->built);
    // Two is the length of the emptied grid, so a larger value would mean that items stayed
    // behind.
    EXPECT_EQ(AxisLength(), 2);
}

TEST_F(PostprocStage, ItemsWaitForTheSamplesBeforeThem) {
    const Samples s = Noise(300);
    Block(s, 0, 300);
    Marker();
    // The marker leaves only once the samples after it have been produced or the utterance ends.
    EXPECT_EQ(Shape(), "D300");
    Finish();
    EXPECT_EQ(Shape(), "D300 M F");
}

TEST_F(PostprocStage, ResamplingAtThreeHalvesPlansBlocksAndKeepsTheMarker) {
    rec->settings.outputRate = 24000;
    SetTraceLevel(1);
    const Samples s = Noise(901);
    Block(s, 0, 800);
    Marker();
    Block(s, 800, 101);
    // An assertion rather than an expectation, because steps[1] and outLayers[1] are used next.
    ASSERT_EQ(rec->stageCount, 2);
    EXPECT_EQ(rec->steps[1].type, StepType::resampling);
    EXPECT_EQ(rec->steps[1].resampler->up, 3);
    EXPECT_EQ(rec->steps[1].resampler->down, 2);
    // Before the end the output waits in blocks planned for 1200 and 152 samples (the
    // resampler hands on its output 1024 samples at a time).
    std::vector<int32_t> planned;
    // Each object on this layer is cast to SampledData without a check. The marker sent above is
    // not among them, as the three expected capacities show.
    for (const MIRTGrid::GridObj* o = rec->outLayers[1]->firstObject; o != nullptr; o = o->next) {
        planned.push_back(static_cast<const MIRTData::SampledData*>(o->data)->capacity);
    }
    EXPECT_EQ(planned, (std::vector<int32_t>{1024, 176, 152}));
    Finish();
    // 1200 samples belong to the first block, MulDivRound(901, 3, 2) - 1200 = 152 to the second;
    // the resampler makes one sample less than the rounded plan, so the last block leaves short.
    EXPECT_EQ(Shape(), "D1024 D176 M D151 F");
    // The marker followed 800 input samples, and 800 * 3 / 2 = 1200, so it keeps its place in time
    // even though the block sizes changed.
    EXPECT_EQ(SamplesBeforeMarker(), 1200u);
    EXPECT_EQ(AllSamples(), BareResampled(ctx, 3, 2, 30, s));
}

TEST_F(PostprocStage, ResampledSamplesBeyondThePlanAreDroppedWithATrace) {
    // 24000 -> 16000: 800 samples are planned as 533, the resampler makes 534.
    rec->settings.voiceRate = 24000;
    SetTraceLevel(1);
    const Samples s = Noise(800);
    Block(s);
    Finish();
    EXPECT_EQ(Shape(), "D533 F");
    const Samples bare = BareResampled(ctx, 2, 3, 30, s);
    // Must hold before the comparison below, which takes an iterator 533 samples into bare.
    ASSERT_EQ(bare.size(), 534u);
    EXPECT_EQ(AllSamples(), Samples(bare.begin(), bare.begin() + 533));
    EXPECT_NE(console.Take().find("no object found to recieve samples; 1 samples ignored"), std::string::npos);
}

// Rounding the running total keeps errors from adding up. With blocks of 777 at 441/320 the totals
// are 1071, 2142 and 3212, so the blocks get 1071, 1071 and 1070 samples.
TEST_F(PostprocStage, ResampledLengthsFollowTheRoundedPlan) {
    // 16000 -> 22050: the blocks of each input block are the rounded cumulative difference.
    rec->settings.outputRate = 22050;
    const Samples s = Noise(10 * 777);
    Blocks(s, 777);
    Finish();
    int64_t planned = 0;
    const int64_t total = PP::ResampledCount(static_cast<int64_t>(s.size()), 441, 320);
    for (const Released& r : released) planned += static_cast<int64_t>(r.samples.size());
    // The sum counts released samples, and the resampler may deliver one fewer than the rounded
    // plan. More than the plan is never let through.
    EXPECT_LE(total - planned, 1);
    EXPECT_GE(total - planned, 0);
    const Samples bare = BareResampled(ctx, 441, 320, 30, s);
    const Samples got = AllSamples();
    // This form of std::equal reads as many samples from bare as got holds, so the length has to
    // be checked first.
    ASSERT_LE(got.size(), bare.size() + 0);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bare.begin()));
}

// Halves round up: 901 * 3 / 2 = 1351.5 gives 1352, while 5 * 2 / 3 = 3.33 gives 3. The last case
// needs 61 bits, more than a double can hold exactly, so the arithmetic has to stay in integers.
TEST_F(PostprocStage, ResampledCountIsExactFor64BitCounts) {
    struct Case {
        int64_t n;
        int32_t up, down;
        int64_t want;
    };
    const std::vector<Case> cases = {
        {800, 3, 2, 1200}, {901, 3, 2, 1352}, {1, 3, 2, 2}, {0, 3, 2, 0}, {5, 2, 3, 3},
        {1'000'000'000'000LL, 441, 320, 1'378'125'000'000LL},
        {INT64_MAX / 4, 3, 4, (INT64_MAX / 4) / 4 * 3 + 2},
    };
    for (const Case& c : cases) EXPECT_EQ(PP::ResampledCount(c.n, c.up, c.down), c.want) << c.n;
}

// Each case names the steps expected from the channel settings and the optional params. Channel
// values win where they are complete; an echo with one of its values at 0 is ignored as a whole,
// and the echo in params is used if there is one. A percent becomes a reduced ratio, so 90 gives
// 9/10 and 110 gives 11/10.
TEST_F(PostprocStage, ChainFollowsSettingsAndParams) {
    MIRTKnowlDef::PostprocParams params{};
    struct Case {
        const char* name;
        PP::PostprocSettings s;
        MIRTKnowlDef::PostprocParams p;  // used when usesParams
        bool usesParams;
        std::vector<StepType> steps;
        int32_t up = 0, down = 0;  // of the resampler
    };
    MIRTKnowlDef::PostprocParams slower{};
    slower.p0 = 90;
    slower.p1 = 40;
    MIRTKnowlDef::PostprocParams echo{};
    // 100 percent means no change, so no resampling step joins the echo.
    echo.p0 = 100;
    echo.p2 = 50;
    echo.p3 = 30;
    echo.p4 = 20;
    MIRTKnowlDef::PostprocParams taps{};
    taps.p0 = 100;
    taps.p5 = 1;
    taps.coeffs1[0] = 1.0f;
    const std::vector<Case> cases = {
        {"plain", {}, params, false, {StepType::audioEditing}},
        {"output rate", {16000, 22050, 22050}, params, false, {StepType::audioEditing, StepType::resampling}, 441, 320},
        {"channel percent", {16000, 16000, 16000, 97, 10}, params, false,
         {StepType::audioEditing, StepType::resampling}, 97, 100},
        {"percent without length", {16000, 16000, 16000, 97, 0}, params, false, {StepType::audioEditing}},
        {"params percent", {}, slower, true, {StepType::audioEditing, StepType::resampling}, 9, 10},
        {"channel over params", {16000, 16000, 16000, 110, 10}, slower, true,
         {StepType::audioEditing, StepType::resampling}, 11, 10},
        {"channel echo", {16000, 16000, 16000, 100, 0, 100, 50, 50}, params, false,
         {StepType::audioEditing, StepType::filter}},
        {"partial channel echo takes params", {16000, 16000, 16000, 100, 0, 100, 0, 50}, echo, true,
         {StepType::audioEditing, StepType::filter}},
        {"partial channel echo, no params", {16000, 16000, 16000, 100, 0, 100, 0, 50}, params, false,
         {StepType::audioEditing}},
        {"param taps", {}, taps, true, {StepType::audioEditing, StepType::filter}},
        {"all four", {16000, 22050, 22050, 100, 0, 100, 50, 50}, taps, true,
         {StepType::audioEditing, StepType::resampling, StepType::filter, StepType::filter}, 441, 320},
    };
    for (const Case& c : cases) {
        PP::PostprocSettings s = c.s;
        MIRTKnowlDef::PostprocParams p = c.p;
        // Points to a local of this pass, so the calls that use the params must stay inside the
        // loop body.
        s.params = c.usesParams ? &p : nullptr;
        rec->settings = s;
        // Any first item builds the chain; a silence does so without needing samples.
        Silence();
        std::vector<StepType> got;
        for (int32_t i = 0; i < rec->stageCount; ++i) got.push_back(rec->steps[static_cast<std::size_t>(i)].type);
        EXPECT_EQ(got, c.steps) << c.name;
        // The size test keeps a failed step comparison from leading to a resampler that was never
        // made.
        if (c.up != 0 && got.size() > 1) {
            EXPECT_EQ(rec->steps[1].resampler->up, c.up) << c.name;
            EXPECT_EQ(rec->steps[1].resampler->down, c.down) << c.name;
        }
        Finish();
        EXPECT_FALSE(rec->built) << c.name;
    }
}

TEST_F(PostprocStage, EchoChangeTakesEffectAfterTheNextFinish) {
    const Samples s = Noise(3000);
    Blocks(s, 1000);  // the chain is built without echo at the first block
    rec->settings.echoDelay = 100;
    rec->settings.echoDecay = 50;
    rec->settings.echoPortion = 50;
    Blocks(s, 1000);
    Finish();
    Samples twice = s;
    twice.insert(twice.end(), s.begin(), s.end());
    // The second 3000 samples are also free of echo, because the chain keeps the settings it was
    // built with until Finish.
    EXPECT_EQ(AllSamples(), twice);
    released.clear();
    Blocks(s, 1000);
    Marker();
    Finish();
    EXPECT_EQ(rec->stageCount, 0);
    // The new chain has the echo from its first sample on. The block sizes stay the same and no
    // tail follows the last block.
    EXPECT_EQ(AllSamples(), BareEcho(ctx, 100, 50, 50, kRate, s));
    EXPECT_EQ(Shape(), "D1000 D1000 D1000 M F");
}

// The position of an added silence counts samples after the cut: output 1200 is input sample 1700
// here, since 500 were removed before it.
TEST_F(PostprocStage, EditsCutAndAddSilenceAroundMarkers) {
    const Samples s = Noise(2000);
    Edit(AudioEditOp::cut, 0, 500);
    Edit(AudioEditOp::addsilence, 1200, 300);
    BlocksWithMarkers(s, 1000);
    Finish();
    // 500 cut, 500 kept, marker, then 700 kept (output 1200), 300 zeros and the rest.
    Samples want(s.begin() + 500, s.begin() + 1700);
    want.insert(want.end(), 300, 0);
    want.insert(want.end(), s.begin() + 1700, s.end());
    EXPECT_EQ(AllSamples(), want);
    EXPECT_EQ(SamplesBeforeMarker(), 500u);
    // The edit commands themselves pass through first. After the marker 700 + 300 + 300 = 1300
    // samples remain, which leave as 1024 and 276.
    EXPECT_EQ(Shape(), "C32 C32 D500 M D1024 D276 F");
}

// The middle block disappears without leaving an empty block, and the markers on both sides of it
// remain in order.
TEST_F(PostprocStage, ABlockCutWholeLeavesTheMarkerInPlace) {
    const Samples s = Noise(3000);
    Edit(AudioEditOp::cut, 1000, 1000);
    BlocksWithMarkers(s, 1000);
    Finish();
    EXPECT_EQ(Shape(), "C32 D1000 M M D1000 F");
}

TEST_F(PostprocStage, ASecondEditCommandDiscardsTheRestOfTheFirstPlan) {
    const Samples s = Noise(2000);
    Edit(AudioEditOp::cut, 0, 1500);
    Block(s, 0, 1000);  // 1000 of the cut are used, 500 are left
    Edit(AudioEditOp::addsilence, 0, 100);
    Block(s, 1000, 1000);
    Finish();
    // Had the 500 samples left of the first cut still applied, the second block would begin at
    // s[1500] instead of s[1000].
    Samples want(100, 0);
    want.insert(want.end(), s.begin() + 1000, s.end());
    EXPECT_EQ(AllSamples(), want);
}

// The silence is asked for at sample 5000, but only 1000 arrive. It is then appended directly
// after the last sample, with no padding up to 5000, and still comes before the FINISH item.
TEST_F(PostprocStage, SilencePastTheEndComesOutAtFinish) {
    struct Case {
        int32_t length;
        bool resample;
    };
    for (const Case& c : {Case{300, false}, Case{40000, false}, Case{300, true}}) {
        released.clear();
        // Takes effect in each pass because the Finish of the previous one took the old chain
        // down.
        rec->settings.outputRate = c.resample ? 24000 : kRate;
        const Samples s = Noise(1000);
        Edit(AudioEditOp::addsilence, 5000, c.length);
        Block(s);
        Marker();
        Finish();
        EXPECT_EQ(released.back().kind, MIRTData::ItemKind::FINISH);
        const Samples got = AllSamples();
        if (!c.resample) {
            Samples want = s;
            want.insert(want.end(), static_cast<std::size_t>(c.length), 0);
            EXPECT_EQ(got, want) << c.length;
        } else {
            // 1000 + 300 samples at 3/2 make 1950, so silence added at the end passes through the
            // resampler like any other samples.
            EXPECT_EQ(got.size(), static_cast<std::size_t>(PP::ResampledCount(1000 + c.length, 3, 2)));
        }
        // Even 40000 zeros leave in pieces of at most 1024 samples.
        for (const Released& r : released) EXPECT_LE(r.samples.size(), 1024u);
        EXPECT_EQ(AxisLength(), 2) << c.length;
    }
}

TEST_F(PostprocStage, ALongSilenceInTheMiddleIsMadeInPieces) {
    const Samples s = Noise(2000);
    Edit(AudioEditOp::addsilence, 500, 100000);
    BlocksWithMarkers(s, 1000);
    Finish();
    Samples want(s.begin(), s.begin() + 500);
    want.insert(want.end(), 100000, 0);
    want.insert(want.end(), s.begin() + 500, s.end());
    EXPECT_EQ(AllSamples(), want);
    // The silence starts 500 samples into the first block, so the 100000 zeros and both halves of
    // that block come before the marker.
    EXPECT_EQ(SamplesBeforeMarker(), 100500u + 500u);
}

TEST_F(PostprocStage, TenHoursOfPassThroughKeepTheGridSmall) {
    // Released samples are only counted here, not stored: the run passes 576 million of them.
    keep = false;
    const Samples s = Noise(1024);
    // 36000 seconds at 16000 samples make 576000000, which is exactly 562500 blocks of 1024.
    constexpr int64_t kBlocks = int64_t{10} * 3600 * kRate / 1024;
    int32_t longest = 0;
    for (int64_t b = 0; b < kBlocks; ++b) {
        Block(s);
        if (b % 4096 == 0) {
            Marker();
            longest = std::max(longest, AxisLength());
        }
    }
    Finish();
    EXPECT_EQ(releasedSamples, kBlocks * 1024);
    // The length must stay bounded however long the utterance runs, so passed items have to be
    // removed along the way and not just at Finish.
    EXPECT_LE(longest, 8);
    EXPECT_EQ(AxisLength(), 2);
}

}  // namespace
}  // namespace mirt
