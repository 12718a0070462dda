// An engine for channel tests: a started ChannelEngine with one bare voice,
// probe steps that record which stages saw an item, and helpers that push
// items into a channel's Input slot.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTData.h"
#include "engine/MIRTStageSlots.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"

namespace mirt {

class ChannelTest : public ::testing::Test {
public:
    static constexpr int32_t kPause = 3;
    static constexpr int32_t kOutputRate = 16000;
    static constexpr int32_t kSynthesisRate = 22050;

    void SetUp() override {
        current = this;
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTApplic::InitChannels(c); }), 0);
        engine.started = true;
        engine.voices = &voiceTag;
        engine.handleOwner = &engine;
        engine.voice.setVoice = [](InstanceContext*, ChannelRecord* ch, std::string_view name, bool initial) {
            current->voiceNames.emplace_back(name);
            ch->voice = &current->voiceTag;
            if (initial) ch->defaultVoice = ch->voice;
            return true;
        };
        engine.voice.outputRate = [](const void*) { return kOutputRate; };
        engine.voice.synthesisRate = [](const void*) { return kSynthesisRate; };
        engine.voice.pausePhone = [](const void*) { return kPause; };
        MIRTApplic::SetChannelEngine(ctx, &engine);
    }
    void TearDown() override {
        MIRTApplic::CloseAllChannels(ctx);
        MIRTApplic::SetChannelEngine(ctx, nullptr);
        m2_defs::DisposeInstance(ctx);
        current = nullptr;
    }

    // Puts a probe step into every stage from `from` to `to`: it records its stage and passes the item on.
    void Probe(StageId from = kFirstStage, StageId to = kLastStage) {
        static constexpr MIRTData::StepProc kProbes[] = {
            nullptr,       nullptr,       &ProbeAt<2>,  &ProbeAt<3>,  &ProbeAt<4>,  &ProbeAt<5>,  &ProbeAt<6>, &ProbeAt<7>,
            &ProbeAt<8>,   &ProbeAt<9>,   &ProbeAt<10>, &ProbeAt<11>, &ProbeAt<12>, &ProbeAt<13>, &ProbeAt<14>,
        };
        for (StageId s = from; s <= to; ++s) engine.stages[s].step = kProbes[s];
    }
    template <StageId S>
    static void ProbeAt(InstanceContext* c, ChannelRecord* ch, MIRTData::Item* item) {
        current->seen.push_back(S);
        MIRTApplic::ForwardAfter(c, ch, S, item);
    }

    ChannelRecord* Open() {
        ChannelRecord* ch = nullptr;
        EXPECT_EQ(MIRTApplic::NewChannel(ctx, ch), 0);
        return ch;
    }
    // Pushes one CHAR item into the channel's Input slot.
    void PushChar(ChannelRecord* ch, uint8_t byte) {
        MIRTData::Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
        item->data.ch = byte;
        const int32_t in = MIRTApplic::SlotIndex(MIRTApplic::StageSlot::Input);
        MIRTData::ForwardItems(ctx, ch, item, ch->stageTable[in], ch->stageIds[in]);
    }
    std::string ErrorMessage() {
        char msg[400] = {};
        MIRTOS::GetErrorMessage(ctx, msg, sizeof msg);
        return msg;
    }
    // The console text the body writes.
    template <class F>
    std::string Console(F&& body) {
        ::testing::internal::CaptureStdout();
        body();
        ModPAL::FlushConsole(ctx);
        return ::testing::internal::GetCapturedStdout();
    }

    static inline ChannelTest* current = nullptr;
    InstanceContext* ctx = nullptr;
    MIRTApplic::ChannelEngine engine;
    int voiceTag = 0;
    std::vector<std::string> voiceNames;
    std::vector<StageId> seen;
};

}  // namespace mirt
