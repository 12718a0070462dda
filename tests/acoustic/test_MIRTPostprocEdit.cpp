/*
 * Checks how audio edit commands turn into a plan of blocks and how that plan reshapes arriving
 * samples. Command adds to the plan in state, Arrive takes the blocks for the next n samples and
 * applies them, and Finish drains what is left after the last sample. The output collects in out
 * and is compared with stretches of the input signal, whose values follow from their position in
 * the utterance. A command given after samples have arrived starts a new plan, so tests give the
 * commands of one plan first.
 */
#include <cstring>
#include <limits>
#include <string>

#include "acoustic/MIRTPostprocEdit.h"
#include "runtime/MIRTMem.h"
#include "tests/acoustic/PostprocFixture.h"

namespace mirt {
namespace {

namespace PP = MIRTPostproc;
using MIRTData::AudioEditOp;

constexpr int32_t kRate = 16000;
constexpr int32_t kOpen = std::numeric_limits<int32_t>::max();

// An AUDIO-EDIT command: operation, start, length, unit rate, value.
struct Edit {
    AudioEditOp op;
    int32_t start, length;
    // Start and length count in units of this rate. With 1000 they are milliseconds: 10 becomes
    // 160 samples at 16000 Hz.
    int32_t unitRate = kRate;
    int32_t value = 0;
};

// A stretch of the expected output: input samples from, from+1, ... or, for from -1, zeros.
struct Seg {
    int32_t from, count;
};

// The fixture owns one edit state and counts the arrived samples, so that In gives each input
// sample a value tied to its position.
class EditPlan : public PostprocTest {
protected:
    void SetUp() override {
        PostprocTest::SetUp();
        // The first record sets the dynamic kind up, and the first table fades make their
        // tables there; later counts start from there.
        MIRTData::CommandRec* warm = MIRTMem::NewRecord<MIRTData::CommandRec>(ctx, MIRTMem::MemKind::dynamic);
        MIRTMem::FreeRecord(ctx, MIRTMem::MemKind::dynamic, warm);
        int16_t x = 1;
        MIRTMath::FadeInLog(ctx, &x, 0, 1, 0, 2, 0);
        MIRTMath::FadeInExp(ctx, &x, 0, 1, 0, 2, 0);
        MIRTMath::FadeOutLog(ctx, &x, 0, 1, 0, 2, 0);
        MIRTMath::FadeOutExp(ctx, &x, 0, 1, 0, 2, 0);
        // Measured before NewEditState, so that the state itself must also be given back by the
        // end of the test.
        dynamicBefore = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
        PP::NewEditState(ctx, kRate, state);
    }
    void TearDown() override {
        // The state goes first, then the byte count is compared: an edit block that a test took
        // and did not free shows up here. The check needs ctx, so the base class comes last.
        PP::DisposeEditState(ctx, state);
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), dynamicBefore);
        PostprocTest::TearDown();
    }

    void Command(const Edit& e) {
        MIRTData::CommandRec c{};
        c.kind = MIRTData::CommandKind::AUDIO_EDIT;
        c.val1 = static_cast<int32_t>(e.op);
        c.val2 = e.start;
        c.val3 = e.length;
        c.val4 = e.unitRate;
        c.val5 = e.value;
        PP::ApplyAudioEditCommand(ctx, state, &c);
    }

    // Input sample i of the utterance (never 0).
    static int16_t In(int64_t i) { return static_cast<int16_t>(1000 + i % 20000); }

    // n arriving samples, the next of the utterance: their blocks are taken and applied.
    int64_t Arrive(int32_t n) {
        PP::SamplesArrived(ctx, state);
        Samples x(static_cast<std::size_t>(n));
        // Values go on from the samples that arrived earlier, so an expected stretch can name its
        // input by utterance position across arrivals.
        for (int32_t i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = In(arrived + i);
        arrived += n;
        PP::EditBlock* blocks = nullptr;
        int64_t outLength = 0;
        int32_t inLength = 0;
        PP::TakeEditBlocks(ctx, state, n, PP::kNoOutputLimit, blocks, outLength, inLength);
        // Without an output limit the whole arrival is consumed, even when a cut lets nothing out.
        EXPECT_EQ(inLength, n);
        const std::size_t before = out.size();
        PP::ApplyEditBlocks(ctx, blocks, x.data(), n, Sink());
        PP::FreeEditBlocks(ctx, blocks);
        // The length announced when the blocks were taken must be the number of samples the sink
        // received.
        EXPECT_EQ(static_cast<int64_t>(out.size() - before), outLength);
        return outLength;
    }

    // The end of the utterance: the silence left in the plan, 1024 samples at a time.
    void Finish() {
        for (;;) {
            PP::EditBlock* blocks = nullptr;
            int64_t outLength = 0;
            PP::TakeFinalBlocks(ctx, state, PP::kBlockSamples, blocks, outLength);
            // No input is left at the end, so the blocks are applied with a null signal and a
            // length of 0.
            PP::ApplyEditBlocks(ctx, blocks, nullptr, 0, Sink());
            PP::FreeEditBlocks(ctx, blocks);
            // Zero output means that the plan has no silence left. An open-ended silence would
            // take about two million rounds here, so tests with one don't call Finish.
            if (outLength == 0) break;
        }
        PP::DiscardPlan(ctx, state);
    }

    static Samples Expect(std::initializer_list<Seg> segs) {
        Samples s;
        for (const Seg& g : segs) {
            for (int32_t i = 0; i < g.count; ++i) s.push_back(g.from < 0 ? 0 : In(g.from + i));
        }
        return s;
    }

    PP::EditState* state = nullptr;
    int64_t arrived = 0;
    int64_t dynamicBefore = 0;
};

TEST_F(EditPlan, CutsAndSilencesReshapeTheSignal) {
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        std::vector<int32_t> arrivals;
        std::vector<Seg> want;
    };
    // Positions count along the plan as the earlier commands left it. In "cut inside a silence",
    // 100 zeros stand at 0, so cutting 50..149 removes 50 zeros and input 0..49. In "cut across
    // arrivals", 300..799 is cut: the arrivals give 300, 0 and 400 samples. A negative start
    // becomes 0 while the length stays, so -10/50 cuts 0..49; a negative length cuts nothing. The
    // open end at unit rate 1000 exceeds 32 bits once scaled to samples, and still must cut
    // everything from 160 on.
    const Case cases[] = {
        {"no plan", {}, {1000}, {{0, 1000}}},
        {"cut 0/500", {{AudioEditOp::cut, 0, 500}}, {1000}, {{500, 500}}},
        {"cut across arrivals", {{AudioEditOp::cut, 300, 500}}, {400, 400, 400}, {{0, 300}, {800, 400}}},
        {"silence 200/300", {{AudioEditOp::addsilence, 200, 300}}, {1000}, {{0, 200}, {-1, 300}, {200, 800}}},
        {"silence at the border of an arrival", {{AudioEditOp::addsilence, 500, 10}}, {500, 500},
         {{0, 500}, {-1, 10}, {500, 500}}},
        {"milliseconds", {{AudioEditOp::cut, 10, 20, 1000}}, {1000}, {{0, 160}, {480, 520}}},
        {"cut inside a silence", {{AudioEditOp::addsilence, 0, 100}, {AudioEditOp::cut, 50, 100}}, {1000},
         {{-1, 50}, {50, 950}}},
        {"silence inside a cut", {{AudioEditOp::cut, 0, 100}, {AudioEditOp::addsilence, 0, 30}}, {200},
         {{-1, 30}, {100, 100}}},
        {"negative start and length", {{AudioEditOp::cut, -10, -5}, {AudioEditOp::cut, -10, 50}}, {100},
         {{50, 50}}},
        {"zero unit rate ignored", {{AudioEditOp::cut, 0, 500, 0}}, {100}, {{0, 100}}},
        {"open end", {{AudioEditOp::cut, 10, kOpen, 1000}}, {1000, 1000}, {{0, 160}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        arrived = 0;
        // Each case begins with an empty plan and at input position 0, whatever the case before
        // left behind.
        PP::DiscardPlan(ctx, state);
        for (const Edit& e : c.edits) Command(e);
        for (int32_t n : c.arrivals) Arrive(n);
        Samples want;
        for (const Seg& g : c.want) {
            // Expect takes an initializer list and the case holds a vector, so the stretches are
            // built one at a time and joined.
            const Samples part = Expect({g});
            want.insert(want.end(), part.begin(), part.end());
        }
        EXPECT_EQ(out, want);
        console.Take();
    }
}

TEST_F(EditPlan, FadeAcrossTwoArrivalsIsContinuous) {
    Command({AudioEditOp::fadeout_lin, 0, 1000, kRate, 0});
    Arrive(600);
    Arrive(600);
    Samples want = Expect({{0, 1200}});
    // The reference is one fade over all 1000 samples. The plan meets it in two parts, 0..599 and
    // 600..999, and the second must go on at offset 600 instead of starting afresh.
    MIRTMath::FadeOutLin(ctx, want.data(), 0, 1000, 0, 1000, 0);
    EXPECT_EQ(out, want);
    EXPECT_EQ(out[0], In(0));
    EXPECT_EQ(out[1000], In(1000));  // the fade ends where its stretch ends
}

TEST_F(EditPlan, ModifiersSkipCutsAndKeepTheirOffsetsThroughSplits) {
    // Amplify 100..399 and fade in 0..599 from 20 percent, with 100..199 cut afterwards:
    // the cut stretch takes its place in the fade, so the fade goes on after it.
    Command({AudioEditOp::amplify, 100, 300, kRate, 200});
    Command({AudioEditOp::fadein_exp, 0, 600, kRate, 20});
    Command({AudioEditOp::cut, 100, 100});
    Arrive(250);
    Arrive(450);
    // The reference applies both modifiers to the uncut signal in command order, then drops
    // 100..199. The first arrival ends at 250, inside both the amplified and the faded stretch, so
    // their offsets must also survive that split.
    Samples full = Expect({{0, 700}});
    MIRTMath::ScaleShorts(ctx, full.data(), 100, 300, 200);
    MIRTMath::FadeInExp(ctx, full.data(), 0, 600, 0, 600, 20);
    Samples want(full.begin(), full.begin() + 100);
    want.insert(want.end(), full.begin() + 200, full.end());
    EXPECT_EQ(out, want);
}

TEST_F(EditPlan, CommandsAfterSamplesStartANewPlan) {
    Command({AudioEditOp::cut, 0, 2000});
    EXPECT_EQ(Arrive(1000), 0);
    // The first arrival used up 1000 of the 2000 samples to cut. This command replaces the rest,
    // and its position 0 is the first sample of the next arrival, input sample 1000.
    Command({AudioEditOp::amplify, 0, 10, kRate, 200});
    Arrive(1000);
    Samples want = Expect({{1000, 1000}});
    MIRTMath::ScaleShorts(ctx, want.data(), 0, 10, 200);
    EXPECT_EQ(out, want);  // the first plan's rest of the cut is gone
}

TEST_F(EditPlan, SilencePastTheLastSampleComesOutAtTheEnd) {
    Command({AudioEditOp::addsilence, 1000, 300});
    // The stretch before position 5000 waits for samples that never arrive. Finish leaves it out,
    // so the 300 and the 200 zeros follow each other directly.
    Command({AudioEditOp::addsilence, 5000, 200});
    Arrive(1000);
    Finish();
    EXPECT_EQ(out, Expect({{0, 1000}, {-1, 500}}));
    EXPECT_TRUE(PP::PlanIsEmpty(ctx, state));
}

TEST_F(EditPlan, OpenEndedSilenceIsTakenPieceByPiece) {
    Command({AudioEditOp::addsilence, 0, kOpen});
    PP::EditBlock* blocks = nullptr;
    int64_t outLength = 0;
    // Starts at -1 to show that the call writes the 0 expected below.
    int32_t inLength = -1;
    PP::TakeEditBlocks(ctx, state, 100, PP::kBlockSamples, blocks, outLength, inLength);
    EXPECT_EQ(outLength, PP::kBlockSamples);
    // The limit is reached within the silence, so none of the 100 offered samples is consumed.
    EXPECT_EQ(inLength, 0);
    PP::FreeEditBlocks(ctx, blocks);
    ASSERT_FALSE(PP::PlanIsEmpty(ctx, state));
    EXPECT_EQ(state->head->kind, PP::EditKind::silence);
    EXPECT_EQ(state->head->length, kOpen - PP::kBlockSamples);
    // The limit also stops within the samples: 100 arrive, 50 may leave.
    PP::DiscardPlan(ctx, state);
    PP::TakeEditBlocks(ctx, state, 100, 50, blocks, outLength, inLength);
    EXPECT_EQ(outLength, 50);
    // inLength tells how many of the offered samples were used; the other 50 are still to be
    // taken.
    EXPECT_EQ(inLength, 50);
    PP::FreeEditBlocks(ctx, blocks);
}

TEST_F(EditPlan, SplittingAtAnOutputCount) {
    Command({AudioEditOp::addsilence, 100, 50});
    PP::EditBlock* before = nullptr;
    // The plan holds 100 samples and then 50 of silence, so output count 120 falls 20 into the
    // silence. That block is split into 20 and 30, and the part before the split is returned.
    // Offset 0 has no block before it and gives null.
    PP::GetSplitBlocksAtOffset(ctx, state, 120, before);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->kind, PP::EditKind::silence);
    EXPECT_EQ(before->length, 20);
    PP::GetSplitBlocksAtOffset(ctx, state, 0, before);
    EXPECT_EQ(before, nullptr);
    EXPECT_EQ(console.Take(), "");

    SetTraceLevel(1);
    PP::GetSplitBlocksAtOffset(ctx, state, -5, before);
    EXPECT_EQ(before, nullptr);
    // A split must fall inside the block; position 100 of a block of length 100 is its end. This
    // call, the negative offset and operation 9 are reported and leave the plan as it was.
    PP::SplitEditBlock(ctx, state, state->head, 100);
    Command({static_cast<AudioEditOp>(9), 0, 10});
    EXPECT_EQ(console.Take(),
              "MIRTPostproc.GetSplitBlocksAtOffset: illegal offset value: -5\n"
              "trying to split edit block of length 100 at improper position 100\n"
              "----- illegal audio editing command encountered (type 9)\n");
    // The plan is what the first command made: 100 samples, 20 + 30 of silence.
    int32_t lengths[3] = {};
    int32_t k = 0;
    for (const PP::EditBlock* b = state->head; b != nullptr && k < 3; b = b->next) lengths[k++] = b->length;
    EXPECT_EQ(lengths[0], 100);
    EXPECT_EQ(lengths[1], 20);
    EXPECT_EQ(lengths[2], 30);
}

TEST_F(EditPlan, ModifiersBeyondTheBlockAreCut) {
    PP::EditModifier amp{nullptr, static_cast<int32_t>(AudioEditOp::amplify), 200, 10, 0};
    Samples x(10, 100);
    // Start 6 plus length 8 reaches 14 in a block of 10, so only samples 6..9 are scaled, from 100
    // to 200.
    PP::ApplyBlockModifiers(ctx, &amp, x.data(), 10, 6, 8, 0);
    EXPECT_EQ(console.Take(), "modifier application exceeds block length; startPos = 6, len = 8\n");
    EXPECT_EQ(x, (Samples{100, 100, 100, 100, 100, 100, 200, 200, 200, 200}));
    SetTraceLevel(1);
    PP::EditModifier bad{nullptr, 1, 0, 10, 0};
    PP::ApplyBlockModifiers(ctx, &bad, x.data(), 10, 0, 10, 0);
    EXPECT_EQ(console.Take(), "----- trying to apply illegal modifier 1\n");
}

}  // namespace
}  // namespace mirt
