// A corpus record over a test corpus written to a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "acoustic/MIRTCorp.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/ArchiveWriter.h"
#include "tools/lingwrite/CorpusWriter.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TempDir.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

class CorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTCorp::Init(ctx);
    }
    void TearDown() override {
        MIRTCorp::DisposeCorpus(ctx, corpus);
        m2_defs::DisposeInstance(ctx);
    }

    // Runs f as one call; returns its status, with the message in message.
    int32_t Call(const std::function<void()>& f) {
        const int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext*) { f(); });
        message = testsupport::ErrorMessage(ctx);
        return status;
    }

    // Opens a record over w's description and signal (written to the directory unless in memory).
    int32_t Open(CorpusWriter& w, bool signalInMemory = false, const MIRTSymTab::SymTable* phones = nullptr) {
        const auto& d = w.Description(ctx, signalInMemory);
        const std::string path = dir.File("corpus.sig");
        if (!signalInMemory) {
            EXPECT_TRUE(w.WriteSignalFile(ctx, path));
        }
        MIRTCorp::DisposeCorpus(ctx, corpus);
        MIRTCorp::NewCorpus(ctx, 0, &d, path, ModFiles::NameOrigin::Engine, {0, 0, 0}, paths, phones, corpus);
        bool ok = false;
        const int32_t status = Call([&] { MIRTCorp::OpenCorpus(ctx, corpus, false, ok); });
        EXPECT_TRUE(ok) << message;
        return status;
    }

    InstanceContext* ctx = nullptr;
    TempDir dir;
    const std::string paths = dir.Entry();
    platform::ConsoleCapture console;
    MIRTCorp::CorpusRec* corpus = nullptr;
    std::string message;
};

}  // namespace mirt::testsupport
