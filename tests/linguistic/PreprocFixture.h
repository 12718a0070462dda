// Shared fixture of the preprocessing tests: an instance with a captured
// console and a preprocessing rig, and the network file around one production.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "linguistic/MIRTPreproc.h"
#include "linguistic/MIRTPreprocSearch.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/PreprocRig.h"

namespace mirt {

class PreprocTest : public ::testing::Test {
protected:
    using Type = MIRTData::SimpleTokenType;

    void SetUp() override {
        ctx = m2_defs::NewInstance();
        rig = std::make_unique<testsupport::PreprocRig>(ctx);
        rig->AddCategory("city", 5);
    }
    void TearDown() override {
        rig.reset();
        m2_defs::DisposeInstance(ctx);
    }
    // A fresh instance and rig, for tables of cases that each need their own voice.
    void Restart() {
        TearDown();
        SetUp();
    }

    // A network file "net" with these productions and a DEFAULT context enabling Pa.
    static std::string Network(const std::string& productions, const std::string& name = "net",
                               const std::string& options = "") {
        return "NETWORK " + name + " " + options + "\nPRODUCTIONS\n" + productions + "\nCONTEXTS CONTEXT DEFAULT = ENABLE " +
               name + " Pa .\n";
    }
    // Starts a voice whose only network is the user file text.
    MIRTPreproc::PreprocChannel& StartWith(const std::string& text) {
        const MIRTKnowlDef::PreprocKnowledge* k = rig->Compile(text);
        EXPECT_NE(k, nullptr) << text;
        rig->AddUserNetwork(k);
        return rig->Start();
    }

    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture console;
    std::unique_ptr<testsupport::PreprocRig> rig;
};

}  // namespace mirt
