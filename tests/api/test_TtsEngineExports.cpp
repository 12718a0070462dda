// Starting and shutting down the engine of an API handle.
#include <string>

#include "api/mirt.h"
#include "engine/MIRTHooks.h"
#include "tests/api/ApiFixture.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

class TtsEngine : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ASSERT_TRUE(lingwrite::WriteMinimalLingware(ApiCtx(), tmp.Entry()));
        path = tmp.Entry();
    }
    std::string Message(MIRT_TTS_Api a) {
        char msg[MIRT_TEXT_SIZE];
        EXPECT_EQ(MIRT_TTS_GetStatusMessage(a, msg), MIRT_OK);
        return msg;
    }

    testsupport::TempDir tmp;
    std::string path;
};

TEST_F(TtsEngine, ASecondStartIsRefusedAndTheEngineKeepsRunning) {
    ASSERT_EQ(MIRT_TTS_StartupEngine(api, path.c_str(), ""), MIRT_OK) << Message(api);
    cap.Take();
    EXPECT_EQ(MIRT_TTS_StartupEngine(api, path.c_str(), ""), MIRT_ERR_ENGINE_STATE);
    EXPECT_EQ(Message(api), "attempt to start up more than one engine");
    EXPECT_EQ(cap.Take(),
              "***** ERROR -102 in function MIRT_TTS_StartupEngine: attempt to start up more than one engine\n");
    // The running engine was untouched: it shuts down cleanly.
    EXPECT_EQ(MIRT_TTS_ShutdownEngine(api), MIRT_OK) << Message(api);
    // Shut down, the handle starts again.
    EXPECT_EQ(MIRT_TTS_StartupEngine(api, path.c_str(), nullptr), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_ShutdownEngine(api), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_ShutdownEngine(api), MIRT_ERR_ENGINE_STATE);
    EXPECT_EQ(Message(api), "MIRT engine not started");
    cap.Take();
}

TEST_F(TtsEngine, AMissingLingwareLeavesTheHandleFreeForACorrectStart) {
    EXPECT_EQ(MIRT_TTS_StartupEngine(api, path.c_str(), "wrong"), MIRT_ERR_NOT_FOUND);
    // The path list shows on one line, its entries separated by "; ".
    const std::string two = path + "\nnowhere/";
    EXPECT_EQ(MIRT_TTS_StartupEngine(api, two.c_str(), "wrong"), MIRT_ERR_NOT_FOUND);
    EXPECT_EQ(Message(api), "lingware file 'wrong' (last tried file name) using path '" + path + "; nowhere/' not found");
    EXPECT_EQ(MIRT_TTS_StartupEngine(api, path.c_str(), "mirt.pil"), MIRT_OK) << Message(api);
    EXPECT_EQ(MIRT_TTS_StartupEngine(nullptr, path.c_str(), ""), MIRT_ERR_SYSTEM_HANDLE);
    EXPECT_EQ(MIRT_TTS_ShutdownEngine(nullptr), MIRT_ERR_SYSTEM_HANDLE);
    // Terminating with a running engine frees it (LeakSanitizer watches).
    cap.Take();
}

TEST_F(TtsEngine, TwoHandlesRunEnginesOnOneLingwareInstance) {
    MIRT_TTS_Api lw = nullptr;
    ASSERT_EQ(MIRT_TTS_LoadLingware(path.c_str(), "", &lw), MIRT_OK);
    MIRT_TTS_Api second = nullptr;
    ASSERT_EQ(MIRT_TTS_InitAPI(&second), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_StartupEngineWithLingware(api, lw), MIRT_OK) << Message(api);
    ASSERT_EQ(MIRT_TTS_StartupEngineWithLingware(second, lw), MIRT_OK) << Message(second);
    EXPECT_EQ(MIRT_TTS_StartupEngineWithLingware(api, lw), MIRT_ERR_ENGINE_STATE);

    EXPECT_EQ(MIRT_TTS_ShutdownEngine(api), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_UnloadLingware(&lw), MIRT_ERR_ENGINE_STATE);  // the second engine still runs
    EXPECT_EQ(MIRT_TTS_ShutdownEngine(second), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_UnloadLingware(&lw), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_TerminateAPI(&second), MIRT_OK);
    cap.Take();
}

TEST_F(TtsEngine, ALingwareInstanceWithoutLingwareStartsNoEngine) {
    MIRT_TTS_Api empty = nullptr;
    EXPECT_EQ(MIRT_TTS_LoadLingware(path.c_str(), "wrong", &empty), MIRT_ERR_NOT_FOUND);
    EXPECT_EQ(MIRT_TTS_StartupEngineWithLingware(api, empty), MIRT_ERR_NO_VOICES);
    EXPECT_EQ(Message(api), "no lingware available; engine not started");
    // What the failed start left answers -102 until the handle is cleared.
    EXPECT_EQ(MIRT_TTS_StartupEngine(api, path.c_str(), ""), MIRT_ERR_ENGINE_STATE);
    MIRT_TTS_ShutdownEngine(api);
    EXPECT_EQ(MIRT_TTS_StartupEngine(api, path.c_str(), ""), MIRT_OK) << Message(api);
    EXPECT_EQ(MIRT_TTS_UnloadLingware(&empty), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_StartupEngineWithLingware(api, nullptr), MIRT_ERR_SYSTEM_HANDLE);
    cap.Take();
}

TEST_F(TtsEngine, AnApiInstanceRunsTheBackEndStages) {
    // The synthesis, post-processing and output stages register themselves; stages with no
    // module built here pass their items on.
    EXPECT_NE(MIRTHooks::GetStage(ApiCtx(), 12).step, nullptr);
    EXPECT_NE(MIRTHooks::GetStage(ApiCtx(), 13).step, nullptr);
    EXPECT_NE(MIRTHooks::GetStage(ApiCtx(), 14).step, nullptr);
    EXPECT_NE(MIRTHooks::GetCorpusCalls(ApiCtx()).newCorpus, nullptr);
}

}  // namespace
}  // namespace mirt
