// Handles of both families made through the exports, with the console
// captured, for the interface tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/mirt.h"
#include "engine/MIRTHandles.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace mirt {

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(MIRT_Initialize("", &system), MIRT_OK);
        ASSERT_EQ(MIRT_TTS_InitAPI(&api), MIRT_OK);
        cap.Take();
    }
    void TearDown() override {
        MIRT_Terminate(&system);
        MIRT_TTS_TerminateAPI(&api);
    }

    InstanceContext* SystemCtx() { return InstanceOf(system, MIRTHandles::HandleKind::System); }
    InstanceContext* ApiCtx() { return InstanceOf(api, MIRTHandles::HandleKind::ApiInstance); }
    // The instance behind a live handle of this kind (nullptr when it is not live).
    static InstanceContext* InstanceOf(const void* handle, MIRTHandles::HandleKind kind) {
        return static_cast<InstanceContext*>(const_cast<void*>(MIRTHandles::Find(handle, kind)));
    }

    std::string SystemMessage() {
        char msg[MIRT_TEXT_SIZE];
        EXPECT_EQ(MIRT_GetSystemStatusMessage(system, msg), MIRT_OK);
        return msg;
    }

    MIRT_System system = nullptr;
    MIRT_TTS_Api api = nullptr;
    platform::ConsoleCapture cap;
};

}  // namespace mirt
