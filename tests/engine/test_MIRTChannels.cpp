/*
 * Follows channels from creation to closing: their ids and place in the engine's list, their
 * defaults, the chain of stages an item runs through, and the refusal of handles that are not open
 * channels. Probe and the test steps note each stage in the fixture's list as an item passes, and
 * a step has to forward the item itself or the chain ends there. Test steps and create or dispose
 * procedures are installed before the channel that uses them is opened. The last test needs no
 * channel and checks the mapping from item levels to stages.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/MIRTGrid.h"
#include "engine/MIRTHandles.h"
#include "tests/engine/ChannelFixture.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

using namespace MIRTApplic;

TEST_F(ChannelTest, IdsCountUpAndAreNeverReused) {
    // Small enough to be reached with three calls.
    E().maxChannels = 3;
    ChannelRecord* a = Open();
    ChannelRecord* b = Open();
    ChannelRecord* c = Open();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    EXPECT_EQ(c->id, 3);
    int32_t free = -1;
    EXPECT_EQ(GetNrFreeChannels(ctx, free), 0);
    EXPECT_EQ(free, 0);

    ChannelRecord* d = nullptr;
    // The refusal must use up neither a place nor an id: the next channel opened below gets 4.
    EXPECT_EQ(NewChannel(ctx, d), -103);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(ErrorMessage(), "maximum of 3 channels exceeded");

    // Closing frees a place but not the number 1. As a was the head of the list, b takes over, and
    // the new channel goes to the tail.
    EXPECT_EQ(CloseChannel(ctx, a), 0);
    d = Open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id, 4);
    EXPECT_EQ(E().firstChannel, b);
    EXPECT_EQ(E().lastChannel, d);
}

TEST_F(ChannelTest, RefusesWithoutEngineOrVoices) {
    ChannelRecord* ch = Open();
    // Switched off with a channel still open, so even a valid handle is refused.
    E().started = false;
    ChannelRecord* other = nullptr;
    EXPECT_EQ(NewChannel(ctx, other), -102);
    EXPECT_EQ(ErrorMessage(), "MIRT engine not started");
    EXPECT_EQ(CloseChannel(ctx, ch), -102);
    int32_t free = 5;
    EXPECT_EQ(GetNrFreeChannels(ctx, free), -102);
    // The result is set to 0 on failure, so the caller does not go on with the old 5.
    EXPECT_EQ(free, 0);
    E().started = true;
    MIRTData::VoiceInstance* voices = E().voices;
    // Hides the voices without freeing them; they are put back at the end so the engine is whole
    // for its teardown.
    E().voices = nullptr;
    EXPECT_EQ(NewChannel(ctx, other), -104);
    EXPECT_EQ(ErrorMessage(), "channel not created (no voices available)");
    EXPECT_EQ(other, nullptr);
    // Still the one channel from the start of the test: the failed one was not counted.
    EXPECT_EQ(E().channelCount, 1);
    E().voices = voices;
}

TEST_F(ChannelTest, NewChannelSetsTheDefaults) {
    ChannelRecord* ch = Open();
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->tag, kChannelMagic);
    EXPECT_TRUE(MIRTHandles::IsLiveOwned(ch, MIRTHandles::HandleKind::Channel, ctx));
    EXPECT_EQ(ch->voice, FirstVoice());
    EXPECT_EQ(ch->defaultVoice, FirstVoice());
    EXPECT_EQ(ch->markupMode, 1);
    EXPECT_EQ(ch->items->voice, FirstVoice());
    EXPECT_EQ(ch->sampleRate, kOutputRate);
    EXPECT_EQ(ch->lastPhone, kPause);
    EXPECT_FALSE(ch->started);
    EXPECT_EQ(ch->output->inputStage, 2);
    EXPECT_EQ(ch->output->outputStage, 14);
    // Indexed by slot, which is not quite stage order: stages 10 and 11 sit in slots 7 and 8,
    // before stage 9 in slot 9, and the last slot holds 1. Items still run 8, 9, 10, as
    // ItemsRunThroughTheChainInStageOrder shows, so slot numbers must not be used as stage
    // numbers.
    constexpr StageId kIds[kStageSlots] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 9, 12, 13, 14, 1};
    for (int32_t i = 0; i < kStageSlots; ++i) EXPECT_EQ(ch->stageIds[i], kIds[i]) << i;
    EXPECT_EQ(ch->stageTable[SlotIndex(StageSlot::AfterSigOutput)], &FinalSink);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ch->fstLimit[i], -1);
    EXPECT_EQ(ch->speed, 100);
    EXPECT_FLOAT_EQ(ch->jitVar, 0.03f);
    ASSERT_NE(ch->grid, nullptr);
    int32_t layers = 0;
    for (MIRTGrid::GridLayer* l = ch->grid->firstLayer; l != nullptr; l = l->next) ++layers;
    EXPECT_EQ(layers, 3);
    ASSERT_NE(ch->itemOutput, nullptr);
    ASSERT_NE(ch->itemOutputUSel, nullptr);
    // The two item outputs differ in this flag from the beginning.
    EXPECT_FALSE(ch->itemOutput->follows);
    EXPECT_TRUE(ch->itemOutputUSel->follows);
    EXPECT_NE(ch->itemInput, nullptr);
    EXPECT_EQ(ch->output->markerProc.proc, &TraceMarkerProc);
}

TEST_F(ChannelTest, ItemsRunThroughTheChainInStageOrder) {
    Probe();
    ChannelRecord* ch = Open();
    PushChar(ch, 'a');
    // Each stage from 2 to 14 sees the item once, in order of stage number rather than of slot.
    EXPECT_EQ(seen, (std::vector<StageId>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST_F(ChannelTest, StageSettersCutTheChain) {
    struct Case {
        StageId input;
        StageId output;
        std::vector<StageId> stages;
    };
    const Case cases[] = {
        {2, 5, {2, 3, 4, 5}},
        {11, 14, {11, 12, 13, 14}},
        {2, 1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},  // not a stage: only recorded
    };
    for (const Case& c : cases) {
        // The framework has already run SetUp, so that engine goes first. The list of seen stages
        // is cleared by hand because the same fixture object serves all rounds.
        TearDown();
        seen.clear();
        SetUp();
        Probe();
        ChannelRecord* ch = Open();
        SetInputStage(ctx, ch, c.input);
        SetOutputStage(ctx, ch, c.output, 0);
        EXPECT_EQ(ch->output->inputStage, c.input);
        EXPECT_EQ(ch->output->outputStage, c.output);
        PushChar(ch, 'a');
        EXPECT_EQ(seen, c.stages) << c.input << " " << c.output;
    }
}

TEST_F(ChannelTest, InputStageStepIsThatStagesStep) {
    // Kept as a named constant so the same pointer can be compared with the table entries below.
    // It cannot capture, so it reaches the fixture through current.
    constexpr MIRTData::StepProc kStep = [](InstanceContext* c, ChannelRecord* ch, MIRTData::Item* item) {
        current->seen.push_back(11);
        ForwardAfter(c, ch, 11, item);
    };
    SetStep(11, kStep);
    ChannelRecord* ch = Open();
    SetInputStage(ctx, ch, 11);
    // The input slot holds the step of stage 11 itself, not a forwarder to it, and the item list
    // enters through the same pointer. PushChar therefore begins at stage 11.
    EXPECT_EQ(ch->stageTable[SlotIndex(StageSlot::Input)], kStep);
    EXPECT_EQ(ch->items->entryStep, kStep);
    PushChar(ch, 'x');
    EXPECT_EQ(seen, std::vector<StageId>{11});
}

TEST_F(ChannelTest, CreateAndDisposeRunInStageOrder) {
    static std::vector<std::string> calls;
    calls.clear();
    SetCreate(
        3,
        [](InstanceContext*, ChannelRecord*, void*& state) {
            calls.push_back("new3");
            // State refers to the channel's own record slot for this stage; the dispose below
            // checks that it gets back what was stored here.
            state = &calls;
        },
        [](InstanceContext*, ChannelRecord* ch, void*& state) {
            calls.push_back(state == &calls && ch->stageRecords[3] == &calls ? "dispose-own" : "dispose-other");
            state = nullptr;
        });
    SetCreate(
        12, [](InstanceContext*, ChannelRecord*, void*&) { calls.push_back("new12"); },
        [](InstanceContext*, ChannelRecord*, void*&) { calls.push_back("dispose12"); });
    ChannelRecord* ch = Open();
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    // Disposal goes up through the stages like creation, not in reverse, so a dispose must not
    // count on records of lower stages.
    EXPECT_EQ(calls, (std::vector<std::string>{"new3", "new12", "dispose-own", "dispose12"}));
}

TEST_F(ChannelTest, FailedCreateLeavesNoChannel) {
    static int disposed = 0;
    disposed = 0;
    // Stage 9's create never ran: its dispose must cope with the empty slot.
    SetCreate(9, nullptr, [](InstanceContext*, ChannelRecord*, void*& state) {
        if (state == nullptr) ++disposed;
    });
    ChannelRecord* ch = Open();
    CloseChannel(ctx, ch);  // the first allocations set dynamic memory up
    // The error raised here ends the creation at stage 5, before stage 9 has its turn.
    SetCreate(5, [](InstanceContext* c, ChannelRecord*, void*&) { MIRTOS::RaiseError(c, -109, "out of memory"); },
              nullptr);
    // Closing the first channel already ran the stage 9 dispose with an empty slot, so the count
    // starts again.
    disposed = 0;
    const int64_t before = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
    EXPECT_EQ(NewChannel(ctx, ch), -109);
    EXPECT_EQ(ch, nullptr);
    EXPECT_EQ(disposed, 1);
    EXPECT_EQ(E().channelCount, 0);
    EXPECT_EQ(E().firstChannel, nullptr);
    // Everything allocated before the failure is given back.
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), before);
    SetCreate(5, nullptr, nullptr);
    ch = Open();
    ASSERT_NE(ch, nullptr);
    // The first channel had id 1; the failed attempt used no number.
    EXPECT_EQ(ch->id, 2);
}

TEST_F(ChannelTest, ClosedHandleIsRefused) {
    ChannelRecord* ch = Open();
    ChannelRecord* kept = ch;
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    EXPECT_EQ(ch, kept);  // the variable is left as it was
    // The pointer is not null but its channel is closed, and it gets the same code as the null
    // handle below.
    EXPECT_EQ(CloseChannel(ctx, ch), -903);
    EXPECT_EQ(ErrorMessage(), "invalid channel handle in procedure 'MIRTApplic.CloseChannel'");
    ChannelRecord* none = nullptr;
    EXPECT_EQ(CloseChannel(ctx, none), -903);
    int32_t rate = 1;
    EXPECT_EQ(StartChannel(ctx, ch, rate), -903);
    // The rate is cleared even when the handle is refused.
    EXPECT_EQ(rate, 0);
}

TEST_F(ChannelTest, ChannelOfAnotherEngineIsRefused) {
    ChannelRecord* ch = Open();
    // Passes the engine record as if it were a channel: an existing object of the wrong kind is
    // refused. The message carries the procedure name given by the caller.
    EXPECT_FALSE(CheckChannel(ctx, reinterpret_cast<ChannelRecord*>(&E()), "probe"));
    EXPECT_EQ(ErrorMessage(), "invalid channel handle in procedure 'probe'");
    EXPECT_TRUE(CheckChannel(ctx, ch, "probe"));
}

TEST_F(ChannelTest, ClosingPushesFinishAndReportsTheLastPhone) {
    static std::vector<MIRTData::ItemKind> kinds;
    kinds.clear();
    // Records the kind of each item that gets as far as stage 14 and passes it on, so the chain
    // still reaches its end.
    SetStep(14, [](InstanceContext* c, ChannelRecord* ch, MIRTData::Item* item) {
        kinds.push_back(item->kind);
        ForwardAfter(c, ch, 14, item);
    });
    static std::vector<std::vector<int32_t>> phones;
    phones.clear();
    ChannelRecord* ch = Open();
    ChannelProps p;
    // Generic samples with an empty procedure keep the start away from the audio device.
    p.mask = kPropPhoneBoundary | kPropGenericSamples;
    p.phoneBoundary.proc = [](InstanceContext*, ChannelRecord*, int32_t prev, int32_t prevLen, int32_t next,
                              int32_t nextLen, int32_t rate, const ClosureWords&) {
        phones.push_back({prev, prevLen, next, nextLen, rate});
    };
    p.samples.proc = [](InstanceContext*, ChannelRecord*, const int16_t*, int32_t, int32_t, const ClosureWords&) {};
    ASSERT_EQ(SetChannelProperties(ctx, ch, p), 0);
    int32_t rate = 0;
    ASSERT_EQ(StartChannel(ctx, ch, rate), 0);
    const int16_t block[10] = {};
    // No phone event is sent, so these 10 samples belong to the initial kPause.
    InternalSampOut(ctx, ch, 10, block, 10);
    ch->abortState.store(kAbortedBit);  // a pending abort is completed by the close
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    // The reset flushes the aborted chain, resets the markup state, then the close's own FINISH follows.
    using K = MIRTData::ItemKind;
    EXPECT_EQ(kinds, (std::vector<K>{K::FINISH, K::RESETMARKUP, K::FINISH, K::FINISH}));
    // The close reports the open phone with its 10 samples and kPause of length 0 as the next.
    // There is one report although FINISH passes three times.
    EXPECT_EQ(phones, (std::vector<std::vector<int32_t>>{{kPause, 10, kPause, 0, kOutputRate}}));
}

// Unlike CloseChannel this sends no FINISH through the stages, so the probed steps stay silent.
// The list and the count still have to end up empty.
TEST_F(ChannelTest, CloseAllChannelsPushesNothing) {
    Probe();
    Open();
    Open();
    CloseAllChannels(ctx);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(E().channelCount, 0);
    EXPECT_EQ(E().firstChannel, nullptr);
    EXPECT_EQ(E().lastChannel, nullptr);
}

TEST_F(ChannelTest, UnusedSoundFileChannelLeavesAnEmptyWav) {
    testsupport::TempDir dir;
    const std::string name = dir.File("empty.wav");
    ChannelRecord* ch = Open();
    ChannelProps p;
    p.mask = kPropSoundFile;
    std::snprintf(p.soundFile, sizeof p.soundFile, "%s", name.c_str());
    ASSERT_EQ(SetChannelProperties(ctx, ch, p), 0);
    // The channel was never started, yet its close creates the file: a 44 byte header with no
    // samples behind it.
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    std::ifstream in(name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    // The data length is zero. The string is built by count because a literal of zero bytes would
    // end at its first one.
    EXPECT_EQ(bytes.substr(40, 4), std::string(4, '\0'));
}

TEST_F(ChannelTest, ClosingAnUnstartedChannelNeverOpensTheDevice) {
    // An attempt to open the device would now fail, and the close has to succeed without one.
    audio.FailOpen(true);
    ChannelRecord* ch = Open();
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    EXPECT_EQ(audio.LastRate(), 0);
}

}  // namespace
}  // namespace mirt

namespace mirt {
namespace {

TEST(StageOfItemLevel, LevelsMapToTheLastStageToRun) {
    // Indexed by level. Levels 0 and 1 both give stage 2, levels 4 and 5 both give 6, and no level
    // gives stage 5; from level 5 on the stage is level + 1.
    const StageId expected[] = {2, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13};
    // Runs one step past both ends, so -1 and 13 test the refusal.
    for (int32_t level = -1; level <= 13; ++level) {
        // Starts at a value no level gives, so the 0 expected for an unknown level must really
        // have been written.
        StageId stage = 99;
        bool ok = false;
        MIRTData::StageOfItemLevel(nullptr, level, stage, ok);
        const bool known = level >= 0 && level <= 12;
        EXPECT_EQ(ok, known) << level;
        // The condition also keeps the table from being read at -1 or 13.
        EXPECT_EQ(stage, known ? expected[level] : 0) << level;
    }
}

}  // namespace
}  // namespace mirt
