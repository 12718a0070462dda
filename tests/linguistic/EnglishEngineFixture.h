// A started engine on English fixture voices with a channel, for tests of the
// engine's transcription and user-lexicon procedures: the test names the
// modules to initialise and fills the export builder before the start.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/MIRTApplic.h"
#include "engine/MIRTChannels.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/ErrorText.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tests/support/FakeAudioDevice.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/FixtureTreeStages.h"

namespace mirt {

class EnglishEngineTest : public ::testing::Test {
protected:
    // Initialises MIRTApplic and the modules of init, lets voices add the voices, starts
    // the engine and opens the channel.
    template <class Init, class Voices>
    void StartEngine(Init init, Voices&& voices) {
        ctx = m2_defs::NewInstance();
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init",
                                     [&](InstanceContext* c) {
                                         MIRTApplic::Init(c);
                                         init(c);
                                     }),
                  0);
        testsupport::ResetTreeStages();
        MIRTSysConf::SysConf sysConf{};
        MIRTSysConf::DefaultSysConf(ctx, sysConf);
        MIRTMem::StartupMemory(ctx, memoryToken);
        builder = std::make_unique<lingwrite::ExportBuilder>(ctx);
        voices();
        int32_t status = 0;
        m2_defs::RunExport(ctx, "Start",
                           [&](InstanceContext* c) { status = MIRTApplic::StartupEngine(c, builder->Export(), sysConf); });
        ASSERT_EQ(status, 0);
        ASSERT_EQ(Call([&] { MIRTApplic::NewChannel(ctx, channel); }), 0);
    }
    // A voice with the English knowledge whose transcription level is the trees leaving morpho-phonology.
    MIRTKnowlDef::VoiceKnowledge* AddVoice(const std::string& name) {
        lingwrite::BareVoiceSpec spec;
        spec.name = name;
        MIRTKnowlDef::VoiceKnowledge* v = lingwrite::AddEnglishVoice(ctx, *builder, spec).voice;
        v->transcrLevel = {6, -1};
        return v;
    }
    void StopEngine() {
        MIRTResources::ResourceExport* back = nullptr;
        m2_defs::RunExport(ctx, "Stop", [&](InstanceContext* c) { MIRTApplic::ShutdownEngine(c, back); });
    }
    void TearDown() override {
        if (ctx == nullptr) return;
        StopEngine();
        builder.reset();
        m2_defs::DisposeInstance(ctx);
    }

    // Runs body as one export call; returns its status.
    template <class F>
    int32_t Call(F&& body) {
        return m2_defs::RunExport(ctx, "Test", [&](InstanceContext*) { body(); });
    }
    std::string Message() { return testsupport::ErrorMessage(ctx); }
    MIRTApplic::EngineRecord& E() { return MIRTApplic::Engine(ctx); }

    InstanceContext* ctx = nullptr;
    int32_t memoryToken = 0;
    std::unique_ptr<lingwrite::ExportBuilder> builder;
    ChannelRecord* channel = nullptr;
    testing::FakeAudioBackend audio;
    platform::ConsoleCapture console;
};

}  // namespace mirt
