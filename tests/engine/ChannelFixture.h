// A started engine for channel tests: two bare voices ("anna", the first, and
// "bert"), probe steps that record which stages saw an item, helpers that set
// stage procedures in the registry and push items into a channel's Input slot,
// and a fake audio device for channels that play.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/MIRTApplic.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTData.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "tests/support/EngineShutdown.h"
#include "tests/support/ErrorText.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tests/support/FakeAudioDevice.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt {

class ChannelTest : public ::testing::Test {
public:
    // Phone symbols of the first voice: 1 "_" (the pause), 4 "a:", 5 "xyz", 6 "t_S".
    static constexpr int32_t kPause = 1;
    static constexpr int32_t kOutputRate = 16000;
    static constexpr int32_t kSynthesisRate = 22050;

    void SetUp() override {
        current = this;
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTApplic::Init(c); }), 0);
        MIRTSysConf::SysConf sysConf{};
        MIRTSysConf::DefaultSysConf(ctx, sysConf);
        MIRTMem::StartupMemory(ctx, memoryToken);
        builder = std::make_unique<lingwrite::ExportBuilder>(ctx);
        for (const char* name : {"anna", "bert"}) {
            lingwrite::BareVoiceSpec spec;
            spec.name = name;
            spec.synthesisRate = kSynthesisRate;
            spec.outputRate = kOutputRate;
            MIRTKnowlDef::LingTables* tables = builder->AddVoice(spec).voice->tables;
            tables->implIds = &implIds;
            if (std::string(name) == "anna") {
                tables->symTab2 = lingwrite::BuildSymTable(
                    ctx, {"_", "{V:x-MIRT-x-sampa}", "{L:en-US}", "a:", "xyz", "t_S"});
            }
        }
        implIds.slots[20] = kPause;
        int32_t status = 0;
        m2_defs::RunExport(ctx, "Start",
                           [&](InstanceContext* c) { status = MIRTApplic::StartupEngine(c, builder->Export(), sysConf); });
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        testsupport::ShutdownIfStarted(ctx);
        builder.reset();
        m2_defs::DisposeInstance(ctx);
        current = nullptr;
    }

    MIRTApplic::EngineRecord& E() { return MIRTApplic::Engine(ctx); }
    MIRTData::VoiceInstance* FirstVoice() { return E().voices; }

    void SetStep(StageId s, MIRTData::StepProc step) {
        MIRTHooks::StageProcs p = MIRTHooks::GetStage(ctx, s);
        p.step = step;
        MIRTHooks::RegisterStage(ctx, s, p);
    }
    void SetCreate(StageId s, MIRTHooks::StageCreateProc create, MIRTHooks::StageDisposeProc dispose) {
        MIRTHooks::StageProcs p = MIRTHooks::GetStage(ctx, s);
        p.create = create;
        p.dispose = dispose;
        MIRTHooks::RegisterStage(ctx, s, p);
    }

    // Puts a probe step into every stage from `from` to `to`: it records its stage and passes the item on.
    void Probe(StageId from = kFirstStage, StageId to = kLastStage) {
        static constexpr MIRTData::StepProc kProbes[] = {
            nullptr,     nullptr,     &ProbeAt<2>,  &ProbeAt<3>,  &ProbeAt<4>,  &ProbeAt<5>,  &ProbeAt<6>, &ProbeAt<7>,
            &ProbeAt<8>, &ProbeAt<9>, &ProbeAt<10>, &ProbeAt<11>, &ProbeAt<12>, &ProbeAt<13>, &ProbeAt<14>,
        };
        for (StageId s = from; s <= to; ++s) SetStep(s, kProbes[s]);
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
    std::string ErrorMessage() { return testsupport::ErrorMessage(ctx); }
    // The console text the body writes.
    template <class F>
    std::string Console(F&& body) {
        ::testing::internal::CaptureStdout();
        body();
        ModPAL::FlushConsole(ctx);
        return ::testing::internal::GetCapturedStdout();
    }

    testing::FakeAudioBackend audio;  // plain channels play here
    static inline ChannelTest* current = nullptr;
    InstanceContext* ctx = nullptr;
    int32_t memoryToken = 0;
    std::unique_ptr<lingwrite::ExportBuilder> builder;
    MIRTKnowlDef::ImplIds implIds{};
    std::vector<StageId> seen;
};

}  // namespace mirt
