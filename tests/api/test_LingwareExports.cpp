// Loading and unloading lingware and configurations through both families.
#include <string>

#include "api/mirt.h"
#include "api/mirtttsapi.h"
#include "tests/api/ApiFixture.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

// These tests load and end lingware, configurations and lingware instances, and check which
// handles are accepted afterwards. The fixture writes a minimal lingware to a temporary directory
// and restarts the system with that directory as its data path, so files are found without naming
// a directory. Loads of one file share a handle and are counted, and a successful unload empties
// the caller's variable. Copies kept from before an unload show that an ended handle is refused.
class LingwareExports : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ASSERT_TRUE(lingwrite::WriteMinimalLingware(SystemCtx(), tmp.Entry()));
        // The files are written with the context of the first system, so it can end only after
        // that. The new system takes the temporary directory as its data path, which is what lets
        // later loads pass "" as the directory.
        MIRT_Terminate(&system);
        ASSERT_EQ(MIRT_Initialize(tmp.Entry().c_str(), &system), MIRT_OK) << SystemMessage();
        cap.Take();
    }

    testsupport::TempDir tmp;
};

TEST_F(LingwareExports, AnEmptyNameLoadsMirtAndUnloadingEndsTheHandle) {
    MIRT_Lingware lw = nullptr;
    ASSERT_EQ(MIRT_LoadLingware(system, tmp.Entry().c_str(), nullptr, &lw), MIRT_OK) << SystemMessage();
    ASSERT_NE(lw, nullptr);
    // The unload can empty only the variable it is given. This copy keeps the old value and must
    // be recognised as ended.
    MIRT_Lingware stale = lw;
    EXPECT_EQ(MIRT_UnloadLingware(system, &lw), MIRT_OK) << SystemMessage();
    EXPECT_EQ(lw, nullptr);
    EXPECT_EQ(MIRT_UnloadLingware(system, &stale), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(SystemMessage(), "invalid lingware handle");
}

TEST_F(LingwareExports, AFileLoadedTwiceStaysUntilItsSecondUnload) {
    MIRT_Lingware first = nullptr, second = nullptr;
    ASSERT_EQ(MIRT_LoadLingware(system, "", "mirt.pil", &first), MIRT_OK) << SystemMessage();
    ASSERT_EQ(MIRT_LoadLingware(system, "", "mirt.pil", &second), MIRT_OK);
    // The second load returns the handle of the first and adds one use. The first unload takes
    // that use away, the second ends the handle, and the third, through the copy, is refused.
    EXPECT_EQ(first, second);
    MIRT_Lingware copy = first;
    EXPECT_EQ(MIRT_UnloadLingware(system, &first), MIRT_OK);
    EXPECT_EQ(MIRT_UnloadLingware(system, &second), MIRT_OK) << SystemMessage();
    EXPECT_EQ(MIRT_UnloadLingware(system, &copy), MIRT_ERR_ARGUMENT);
}

TEST_F(LingwareExports, MissingFilesAndBadHandlesAreReported) {
    // Starts as a non-null value that is no handle, so the null expected after the failed load has
    // to be written by the export.
    MIRT_Lingware lw = reinterpret_cast<MIRT_Lingware>(&lw);
    EXPECT_EQ(MIRT_LoadLingware(system, "", "none.pil", &lw), MIRT_ERR_NOT_FOUND);
    EXPECT_EQ(lw, nullptr);
    EXPECT_EQ(MIRT_LoadLingware(system, "", "", nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(SystemMessage(), "invalid return argument 'outLingware' (forgotten '&' ?)");
    EXPECT_EQ(MIRT_LoadLingware(nullptr, "", "", &lw), MIRT_ERR_SYSTEM_HANDLE);
    EXPECT_EQ(MIRT_UnloadLingware(system, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(MIRT_UnloadLingware(system, &lw), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(SystemMessage(), "invalid lingware handle");

    // A handle of another system is not this one's.
    ASSERT_EQ(MIRT_LoadLingware(system, "", "", &lw), MIRT_OK);
    MIRT_System other = nullptr;
    ASSERT_EQ(MIRT_Initialize(tmp.Entry().c_str(), &other), MIRT_OK);
    // The file was loaded from the same directory, but handles are looked up in the system they
    // are passed with. The refusal leaves lw set, still valid for its own system.
    EXPECT_EQ(MIRT_UnloadLingware(other, &lw), MIRT_ERR_ARGUMENT);
    EXPECT_NE(lw, nullptr);
    MIRT_Terminate(&other);
    cap.Take();
    // Terminating with the file still loaded frees it (LeakSanitizer watches).
}

TEST_F(LingwareExports, ConfigurationsLoadFromTheConfigurationFile) {
    MIRT_Lingware config = nullptr;
    // Configurations use the same handle type as lingware, so the compiler cannot tell them apart
    // and the exports check the kind. A live handle of the wrong kind gives the internal code; one
    // that is not live gives the argument code.
    ASSERT_EQ(MIRT_LoadConfiguration(system, lingwrite::kMinimalConfig, &config), MIRT_OK) << SystemMessage();
    ASSERT_NE(config, nullptr);
    // A configuration handle is no lingware handle; it stays as it was.
    EXPECT_EQ(MIRT_UnloadLingware(system, &config), MIRT_ERR_INTERNAL);
    EXPECT_EQ(SystemMessage(), "illegal lingware handle used in function call");
    EXPECT_NE(config, nullptr);
    MIRT_Lingware none = nullptr;
    EXPECT_EQ(MIRT_LoadConfiguration(system, "none", &none), MIRT_ERR_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(MIRT_UnloadConfiguration(system, &none), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(SystemMessage(), "invalid lingware handle");
    MIRT_Lingware lw = nullptr;
    ASSERT_EQ(MIRT_LoadLingware(system, "", "", &lw), MIRT_OK);
    // The same check the other way round: a lingware handle is not ended as a configuration.
    EXPECT_EQ(MIRT_UnloadConfiguration(system, &lw), MIRT_ERR_INTERNAL);
    EXPECT_NE(lw, nullptr);
    MIRT_Lingware copy = config;
    EXPECT_EQ(MIRT_UnloadConfiguration(system, &config), MIRT_OK) << SystemMessage();
    EXPECT_EQ(config, nullptr);
    EXPECT_EQ(MIRT_UnloadConfiguration(system, &copy), MIRT_ERR_ARGUMENT);
    cap.Take();
}

TEST_F(LingwareExports, LingwareInstancesAreMadeEvenWhenLoadingFailsAndEndOnce) {
    MIRT_TTS_Api lw = nullptr;
    // The load fails, yet an instance is made and has to be unloaded by the caller like any other.
    EXPECT_EQ(MIRT_TTS_LoadLingware(tmp.Entry().c_str(), "wrong", &lw), MIRT_ERR_NOT_FOUND);
    ASSERT_NE(lw, nullptr);
    EXPECT_EQ(MIRT_TTS_UnloadLingware(&lw), MIRT_OK);
    EXPECT_EQ(lw, nullptr);
    EXPECT_EQ(MIRT_TTS_UnloadLingware(&lw), MIRT_ERR_SYSTEM_HANDLE);
    EXPECT_EQ(MIRT_TTS_UnloadLingware(nullptr), MIRT_ERR_SYSTEM_HANDLE);
    // Without a place for the handle the call still reports success, unlike MIRT_LoadLingware,
    // which refuses a null out-argument.
    EXPECT_EQ(MIRT_TTS_LoadLingware("", "", nullptr), MIRT_OK);

    ASSERT_EQ(MIRT_TTS_LoadLingware(tmp.Entry().c_str(), "", &lw), MIRT_OK);
    cap.Take();
    // While an engine runs on it, the instance is not ended by either export.
    mirtttsapi::AddLingwareUse(ApiCtx(), InstanceOf(lw, MIRTHandles::HandleKind::ApiInstance), nullptr);
    EXPECT_EQ(MIRT_TTS_UnloadLingware(&lw), MIRT_ERR_ENGINE_STATE);
    // The refused unload keeps the instance alive and the variable set, so the reason can be read
    // from the instance itself.
    ASSERT_NE(lw, nullptr);
    char msg[MIRT_TEXT_SIZE];
    EXPECT_EQ(MIRT_TTS_GetStatusMessage(lw, msg), MIRT_OK);
    EXPECT_STREQ(msg, "lingware instance still used by a running engine");
    EXPECT_EQ(MIRT_TTS_TerminateAPI(&lw), MIRT_ERR_ENGINE_STATE);
    // Takes back the use entered above. Only then can the instance be unloaded.
    mirtttsapi::DropLingwareUse(ApiCtx());
    EXPECT_EQ(MIRT_TTS_UnloadLingware(&lw), MIRT_OK);
    cap.Take();
}

}  // namespace
}  // namespace mirt
