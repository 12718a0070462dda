// Engines of both families on a built voice over pass-through stages, with a signal step in
// stage 14 that turns every CHAR item into 10 samples and a phone start, and
// a '#' into the marker "42", and records the bytes it saw.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/mirt.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTData.h"
#include "engine/MIRTHooks.h"
#include "tests/api/ApiFixture.h"
#include "api/MIRTApiCommon.h"
#include "api/mirtapi.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTHandles.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/SDInOut.h"
#include "tests/support/EngineShutdown.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tools/lingwrite/SymTabBuilder.h"
#include "tests/support/TempDir.h"

namespace mirt::channelapi {

inline std::vector<uint8_t>& SeenBytes() {
    static std::vector<uint8_t> seen;
    return seen;
}

inline void SignalStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item) {
    while (item != nullptr) {
        MIRTData::Item* rest = item->next;
        if (item->kind == MIRTData::ItemKind::CHAR) {
            SeenBytes().push_back(item->data.ch);
            if (item->data.ch == '#') {
                MIRTApplic::SignalAction(ctx, channel, MIRTApplic::kEventMarker, 0, 0, 0, "42", 3);
            } else {
                const int16_t block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
                MIRTApplic::SignalAction(ctx, channel, MIRTApplic::kEventPhoneStart, 4, 10, 0, "", 0);
                MIRTApplic::InternalSampOut(ctx, channel, 10, block, 10);
            }
        }
        MIRTData::DisposeItem(ctx, item);
        item = rest;
    }
}

// The tests feed characters straight to a fake last stage: the tokeniser passes them on unchanged.
inline void PassCharacters(InstanceContext* ctx) { MIRTHooks::RegisterStage(ctx, kFirstStage, {}); }

inline void InstallSignalStep(InstanceContext* ctx) {
    PassCharacters(ctx);
    MIRTHooks::StageProcs procs;
    procs.step = &SignalStep;
    MIRTHooks::RegisterStage(ctx, kLastStage, procs);
}

// Starts the engine of ctx on export with the default configuration; its status,
// or the unwinding status when it halted.
inline int32_t StartupOnExport(InstanceContext* ctx, MIRTResources::ResourceExport* exportRec) {
    MIRTSysConf::SysConf conf{};
    MIRTSysConf::DefaultSysConf(ctx, conf);
    int32_t status = -1;
    const int32_t unwound = m2_defs::RunExport(
        ctx, "Start", [&](InstanceContext* x) { status = MIRTApplic::StartupEngine(x, exportRec, conf); });
    return unwound != 0 ? unwound : status;
}

// Shuts down the engine of ctx when it is started.
inline void ShutdownStartedEngine(InstanceContext* ctx) {
    m2_defs::RunExport(ctx, "Stop", &testsupport::ShutdownIfStarted);
}

// A started engine on a built export with one bare voice ("anna", rates
// kOutputRate and kSynthesisRate, phones "_" and "a:"), run in ctx.
struct BuiltEngine {
    void Start(InstanceContext* c) {
        ctx = c;
        builder = std::make_unique<lingwrite::ExportBuilder>(ctx);
        lingwrite::BareVoiceSpec spec;
        spec.name = "anna";
        spec.synthesisRate = 22050;
        spec.outputRate = kOutputRate;
        MIRTKnowlDef::LingTables* tables = builder->AddVoice(spec).voice->tables;
        tables->implIds = &implIds;
        tables->symTab2 = lingwrite::BuildSymTable(ctx, {"_", "{V:x-MIRT-x-sampa}", "{L:en-US}", "a:"});
        implIds.slots[20] = 1;
        ASSERT_EQ(StartupOnExport(ctx, builder->Export()), 0);
        InstallSignalStep(ctx);
    }
    void Stop() {
        if (ctx == nullptr) return;
        ShutdownStartedEngine(ctx);
        builder.reset();
        ctx = nullptr;
    }
    static constexpr int32_t kOutputRate = 16000;
    InstanceContext* ctx = nullptr;
    std::unique_ptr<lingwrite::ExportBuilder> builder;
    MIRTKnowlDef::ImplIds implIds{};
};

inline void InitLowLevelEngine(InstanceContext* ctx) {
    mirtapi::Init(ctx);
    MIRTApplic::Init(ctx);
    SDInOut::Init(ctx);
}

// An engine handle's instance owned by the system, its modules initialised by init.
inline InstanceContext* NewEngineInstance(InstanceContext* system, void (*init)(InstanceContext*)) {
    InstanceContext* e = nullptr;
    EXPECT_EQ(MIRTApiCommon::NewHandleInstance(MIRTHandles::HandleKind::Engine, init, e, system), 0);
    return e;
}
// Forgets the engine handle and disposes of its instance.
inline void EndEngineInstance(InstanceContext* e) {
    MIRTHandles::UnregisterOwnedBy(e);
    MIRTHandles::Unregister(e);
    m2_defs::DisposeInstance(e);
}

// Both families on engines of type Engine (with Start(ctx) and Stop() and a
// member ctx): tts in the API's instance, low in an engine handle's instance.
template <class Engine>
class EnginePairTest : public ApiTest {
protected:
    // Starts both engines; init initialises the modules of the engine handle's instance.
    void StartEngines(void (*init)(InstanceContext*)) {
        tts.Start(ApiCtx());
        InstanceContext* e = NewEngineInstance(SystemCtx(), init);
        ASSERT_NE(e, nullptr);
        engine = static_cast<MIRT_Engine>(const_cast<void*>(MIRTHandles::HandleOf(e)));
        low.Start(e);
    }
    void StopEngines() {
        tts.Stop();
        InstanceContext* e = low.ctx;
        low.Stop();
        EndEngineInstance(e);
    }
    std::string TtsMessage() {
        char msg[MIRT_TEXT_SIZE];
        MIRT_TTS_GetStatusMessage(api, msg);
        return msg;
    }
    std::string EngineMessage() {
        char msg[MIRT_TEXT_SIZE];
        MIRT_GetEngineStatusMessage(engine, msg);
        return msg;
    }

    Engine tts;
    Engine low;
    MIRT_Engine engine = nullptr;
};

class ChannelApiTest : public EnginePairTest<BuiltEngine> {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngines(&InitLowLevelEngine));
        SeenBytes().clear();
        cap.Take();
    }
    void TearDown() override {
        StopEngines();
        ApiTest::TearDown();
    }
    std::string File(const char* name) { return tmp.Entry() + name; }

    testsupport::TempDir tmp;
};

}  // namespace mirt::channelapi
