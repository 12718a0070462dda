// A fresh instance with the engine module initialised and an export builder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/MIRTApplic.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/EngineShutdown.h"
#include "tests/support/ErrorText.h"
#include "tools/lingwrite/ExportBuilder.h"

namespace mirt {

class ApplicTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTApplic::Init(c); }), 0);
        MIRTSysConf::DefaultSysConf(ctx, sysConf);
        // A user of the memory manager besides the engine, as the resources are:
        // the engine's shutdown then frees only what the engine made.
        MIRTMem::StartupMemory(ctx, memoryToken);
        // The first allocation sets the dynamic kind up; later counts start from there.
        MIRTData::Item* warm = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, warm);
        MIRTData::DisposeItem(ctx, warm);
        builder = std::make_unique<lingwrite::ExportBuilder>(ctx);
    }
    void TearDown() override {
        testsupport::ShutdownIfStarted(ctx);
        builder.reset();
        m2_defs::DisposeInstance(ctx);
    }

    int32_t Start(MIRTResources::ResourceExport* x) {
        int32_t status = 0;
        m2_defs::RunExport(ctx, "Start", [&](InstanceContext* c) { status = MIRTApplic::StartupEngine(c, x, sysConf); });
        return status;
    }
    int32_t Shutdown(MIRTResources::ResourceExport*& back) {
        int32_t status = 0;
        m2_defs::RunExport(ctx, "Stop", [&](InstanceContext* c) { status = MIRTApplic::ShutdownEngine(c, back); });
        return status;
    }
    std::string Message() { return testsupport::ErrorMessage(ctx); }
    std::string Warning(int32_t i, int32_t& code) {
        char msg[1000];
        MIRTOS::GetWarning(ctx, i, code, msg, sizeof msg);
        return msg;
    }
    int64_t DynamicInUse() { return MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic); }
    lingwrite::BareVoiceSpec Voice(const std::string& name, const std::string& language = "en-US") {
        lingwrite::BareVoiceSpec s;
        s.name = name;
        s.language = language;
        return s;
    }

    InstanceContext* ctx = nullptr;
    int32_t memoryToken = 0;
    MIRTSysConf::SysConf sysConf{};
    std::unique_ptr<lingwrite::ExportBuilder> builder;
    platform::ConsoleCapture cap;
};

}  // namespace mirt
