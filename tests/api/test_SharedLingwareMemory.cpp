// Engines restarted again and again on one shared lingware instance: the
// instance's memory is bounded by the engines running at once, not by the
// number of starts.
#include "tests/api/ApiFixture.h"
#include "tests/support/MemoryInUse.h"
#include "tests/support/TempDir.h"
#include "tests/support/VoiceLingware.h"

namespace mirt {
namespace {

using SharedLingwareMemory = ApiTest;

TEST_F(SharedLingwareMemory, RestartsReuseTheRecordsOfEnginesThatEnded) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteVoiceLingware(dir.Entry()));
    MIRT_TTS_Api lw = nullptr;
    ASSERT_EQ(MIRT_TTS_LoadLingware(dir.Entry().c_str(), "", &lw), MIRT_OK);
    MIRT_TTS_Api other = nullptr;
    ASSERT_EQ(MIRT_TTS_InitAPI(&other), MIRT_OK);
    InstanceContext* lwCtx = InstanceOf(lw, MIRTHandles::HandleKind::ApiInstance);
    // A second engine runs throughout: its record stays held.
    ASSERT_EQ(MIRT_TTS_StartupEngineWithLingware(other, lw), MIRT_OK);
    int64_t settled = 0;
    int32_t failures = 0;
    for (int32_t round = 0; round < 300; ++round) {
        if (MIRT_TTS_StartupEngineWithLingware(api, lw) != MIRT_OK) ++failures;
        if (MIRT_TTS_ShutdownEngine(api) != MIRT_OK) ++failures;
        if (round == 2) settled = testsupport::MemoryInUse(lwCtx);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(settled, 0);
    EXPECT_EQ(testsupport::MemoryInUse(lwCtx), settled);
    EXPECT_EQ(MIRT_TTS_ShutdownEngine(other), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_TerminateAPI(&other), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_UnloadLingware(&lw), MIRT_OK);
    cap.Take();
}

}  // namespace
}  // namespace mirt
