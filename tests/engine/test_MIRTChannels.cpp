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
    engine.maxChannels = 3;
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
    EXPECT_EQ(NewChannel(ctx, d), -103);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(ErrorMessage(), "maximum of 3 channels exceeded");

    EXPECT_EQ(CloseChannel(ctx, a), 0);
    d = Open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id, 4);
    EXPECT_EQ(engine.first, b);
    EXPECT_EQ(engine.last, d);
}

TEST_F(ChannelTest, RefusesWithoutEngineOrVoices) {
    ChannelRecord* ch = Open();
    engine.started = false;
    ChannelRecord* other = nullptr;
    EXPECT_EQ(NewChannel(ctx, other), -102);
    EXPECT_EQ(ErrorMessage(), "MIRT engine not started");
    EXPECT_EQ(CloseChannel(ctx, ch), -102);
    int32_t free = 5;
    EXPECT_EQ(GetNrFreeChannels(ctx, free), -102);
    EXPECT_EQ(free, 0);
    engine.started = true;
    engine.voices = nullptr;
    EXPECT_EQ(NewChannel(ctx, other), -104);
    EXPECT_EQ(ErrorMessage(), "channel not created (no voices available)");
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(engine.channelCount, 1);
}

TEST_F(ChannelTest, NewChannelSetsTheDefaults) {
    ChannelRecord* ch = Open();
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->tag, kChannelMagic);
    EXPECT_TRUE(MIRTHandles::IsLiveOwned(ch, MIRTHandles::HandleKind::Channel, &engine));
    EXPECT_EQ(ch->voice, &voiceTag);
    EXPECT_EQ(ch->defaultVoice, &voiceTag);
    EXPECT_EQ(voiceNames, std::vector<std::string>{""});
    EXPECT_EQ(ch->sampleRate, kOutputRate);
    EXPECT_EQ(ch->lastPhone, kPause);
    EXPECT_FALSE(ch->started);
    EXPECT_EQ(ch->output->inputStage, 2);
    EXPECT_EQ(ch->output->outputStage, 14);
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
    EXPECT_FALSE(ch->itemOutput->follows);
    EXPECT_TRUE(ch->itemOutputUSel->follows);
    EXPECT_NE(ch->itemInput, nullptr);
    EXPECT_EQ(ch->output->markerProc.proc, &TraceMarkerProc);
}

TEST_F(ChannelTest, ItemsRunThroughTheChainInStageOrder) {
    Probe();
    ChannelRecord* ch = Open();
    PushChar(ch, 'a');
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
        engine = {};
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
        TearDown();
    }
    SetUp();
}

TEST_F(ChannelTest, InputStageStepIsThatStagesStep) {
    engine.stages[11].step = [](InstanceContext* c, ChannelRecord* ch, MIRTData::Item* item) {
        current->seen.push_back(11);
        ForwardAfter(c, ch, 11, item);
    };
    ChannelRecord* ch = Open();
    SetInputStage(ctx, ch, 11);
    EXPECT_EQ(ch->stageTable[SlotIndex(StageSlot::Input)], engine.stages[11].step);
    EXPECT_EQ(ch->items->entryStep, engine.stages[11].step);
    PushChar(ch, 'x');
    EXPECT_EQ(seen, std::vector<StageId>{11});
}

TEST_F(ChannelTest, CreateAndDisposeRunInStageOrder) {
    static std::vector<std::string> calls;
    calls.clear();
    auto create = [](InstanceContext*, ChannelRecord* ch) {
        calls.push_back("new3");
        ch->stageRecords[3] = &calls;
    };
    engine.stages[3].create = create;
    engine.stages[3].dispose = [](InstanceContext*, ChannelRecord* ch) {
        calls.push_back(ch->stageRecords[3] == &calls ? "dispose-own" : "dispose-other");
    };
    engine.stages[12].create = [](InstanceContext*, ChannelRecord*) { calls.push_back("new12"); };
    engine.stages[12].dispose = [](InstanceContext*, ChannelRecord*) { calls.push_back("dispose12"); };
    ChannelRecord* ch = Open();
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"new3", "new12", "dispose-own", "dispose12"}));
}

TEST_F(ChannelTest, FailedCreateLeavesNoChannel) {
    static int disposed = 0;
    disposed = 0;
    engine.stages[5].create = [](InstanceContext* c, ChannelRecord*) {
        MIRTOS::RaiseError(c, -109, "out of memory");
    };
    // Stage 9's create never ran: its dispose must cope with the empty slot.
    engine.stages[9].dispose = [](InstanceContext*, ChannelRecord* ch) {
        if (ch->stageRecords[9] == nullptr) ++disposed;
    };
    ChannelRecord* ch = nullptr;
    engine.stages[5].create = nullptr;
    ch = Open();
    CloseChannel(ctx, ch);  // the first allocations set dynamic memory up
    engine.stages[5].create = [](InstanceContext* c, ChannelRecord*) {
        MIRTOS::RaiseError(c, -109, "out of memory");
    };
    disposed = 0;
    const int64_t before = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
    EXPECT_EQ(NewChannel(ctx, ch), -109);
    EXPECT_EQ(ch, nullptr);
    EXPECT_EQ(disposed, 1);
    EXPECT_EQ(engine.channelCount, 0);
    EXPECT_EQ(engine.first, nullptr);
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), before);
    engine.stages[5].create = nullptr;
    ch = Open();
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->id, 2);
}

TEST_F(ChannelTest, ClosedHandleIsRefused) {
    ChannelRecord* ch = Open();
    ChannelRecord* kept = ch;
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    EXPECT_EQ(ch, kept);  // the variable is left as it was
    EXPECT_EQ(CloseChannel(ctx, ch), -903);
    EXPECT_EQ(ErrorMessage(), "invalid channel handle in procedure 'MIRTApplic.CloseChannel'");
    ChannelRecord* none = nullptr;
    EXPECT_EQ(CloseChannel(ctx, none), -903);
    int32_t rate = 1;
    EXPECT_EQ(StartChannel(ctx, ch, rate), -903);
    EXPECT_EQ(rate, 0);
}

TEST_F(ChannelTest, ChannelOfAnotherEngineIsRefused) {
    ChannelRecord* ch = Open();
    EXPECT_FALSE(CheckChannel(ctx, reinterpret_cast<ChannelRecord*>(&engine), "probe"));
    EXPECT_EQ(ErrorMessage(), "invalid channel handle in procedure 'probe'");
    EXPECT_TRUE(CheckChannel(ctx, ch, "probe"));
}

TEST_F(ChannelTest, ClosingPushesFinishAndReportsTheLastPhone) {
    static std::vector<MIRTData::ItemKind> kinds;
    kinds.clear();
    engine.stages[14].step = [](InstanceContext* c, ChannelRecord* ch, MIRTData::Item* item) {
        kinds.push_back(item->kind);
        ForwardAfter(c, ch, 14, item);
    };
    static std::vector<std::vector<int32_t>> phones;
    phones.clear();
    ChannelRecord* ch = Open();
    ChannelProps p;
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
    InternalSampOut(ctx, ch, 10, block, 10);
    ch->abortState.store(kAbortedBit);  // a pending abort is completed by the close
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    EXPECT_EQ(kinds, std::vector<MIRTData::ItemKind>{MIRTData::ItemKind::FINISH});
    EXPECT_EQ(phones, (std::vector<std::vector<int32_t>>{{kPause, 10, kPause, 0, kOutputRate}}));
}

TEST_F(ChannelTest, CloseAllChannelsPushesNothing) {
    Probe();
    Open();
    Open();
    CloseAllChannels(ctx);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(engine.channelCount, 0);
    EXPECT_EQ(engine.first, nullptr);
    EXPECT_EQ(engine.last, nullptr);
}

TEST_F(ChannelTest, UnusedSoundFileChannelLeavesAnEmptyWav) {
    testsupport::TempDir dir;
    const std::string name = dir.File("empty.wav");
    ChannelRecord* ch = Open();
    ChannelProps p;
    p.mask = kPropSoundFile;
    std::snprintf(p.soundFile, sizeof p.soundFile, "%s", name.c_str());
    ASSERT_EQ(SetChannelProperties(ctx, ch, p), 0);
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    std::ifstream in(name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(bytes.substr(40, 4), std::string(4, '\0'));
}

TEST_F(ChannelTest, ClosingAnUnstartedChannelNeverOpensTheDevice) {
    testing::FakeAudioBackend device;
    device.FailOpen(true);
    ChannelRecord* ch = Open();
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    EXPECT_EQ(device.LastRate(), 0);
}

}  // namespace
}  // namespace mirt
