// Shared fixture of the scanner and configuration tests: an instance with
// MIRTUserKnowl, a captured console and a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "resources/MIRTUserKnowl.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TempDir.h"

namespace mirt::testsupport {

class UserKnowlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTUserKnowl::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    // Writes bytes into the scratch directory and returns the full name.
    std::string WriteFile(const std::string& leaf, const std::string& bytes) {
        const std::string name = tmp.File(leaf);
        std::ofstream(name, std::ios::binary) << bytes;
        return name;
    }
    std::string ErrorMessage() { return testsupport::ErrorMessage(ctx); }
    int32_t ErrorCode() { return MIRTOS::GetErrorCode(ctx); }

    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture console;
    TempDir tmp;
};

}  // namespace mirt::testsupport
