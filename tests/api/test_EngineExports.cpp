// Making and closing low-level engines on a system's lingware.
#include <string>

#include "api/mirt.h"
#include "tests/api/ApiFixture.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

// Checks the life of a low-level engine: made on a system with loaded lingware, asked for its
// status, and closed through that same system. SetUp only writes the lingware to disk; a test
// loads it itself, so one test can run without any. Failures to make or close an engine are read
// from the system's message, while an engine's own message needs a live engine.
class EngineExports : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ASSERT_TRUE(lingwrite::WriteMinimalLingware(SystemCtx(), tmp.Entry()));
    }
    // Takes the system as an argument because one test loads the same files into a second system.
    // The lingware handle is dropped, so a test that unloads must load for itself.
    void Load(MIRT_System s) {
        MIRT_Lingware lw = nullptr;
        ASSERT_EQ(MIRT_LoadLingware(s, tmp.Entry().c_str(), "", &lw), MIRT_OK);
    }
    std::string EngineMessage(MIRT_Engine e) {
        char msg[MIRT_TEXT_SIZE];
        EXPECT_EQ(MIRT_GetEngineStatusMessage(e, msg), MIRT_OK);
        return msg;
    }

    testsupport::TempDir tmp;
};

TEST_F(EngineExports, WithoutLingwareNoEngineStartsAndTheSystemSaysWhy) {
    // Starts as a non-null value, its own address, so that the null expected below proves the
    // failing call cleared it.
    MIRT_Engine engine = reinterpret_cast<MIRT_Engine>(&engine);
    EXPECT_EQ(MIRT_NewEngine(system, nullptr, &engine), MIRT_ERR_NO_VOICES);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(SystemMessage(), "no lingware available; engine not started");
    EXPECT_EQ(MIRT_NewEngine(system, "", nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(SystemMessage(), "invalid return argument 'outEngine' (forgotten '&' ?)");
    EXPECT_EQ(MIRT_NewEngine(nullptr, "", &engine), MIRT_ERR_SYSTEM_HANDLE);
    cap.Take();
}

TEST_F(EngineExports, AnEngineRunsOnTheLoadedLingwareUntilItIsClosed) {
    Load(system);
    MIRT_Engine engine = nullptr;
    ASSERT_EQ(MIRT_NewEngine(system, "", &engine), MIRT_OK) << SystemMessage();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(EngineMessage(engine), "OK");
    MIRT_Engine second = nullptr;
    ASSERT_EQ(MIRT_NewEngine(system, "", &second), MIRT_OK);
    EXPECT_NE(second, engine);

    // Closing sets the caller's variable to null, so a copy is kept to try the old handle
    // afterwards. The status getter refuses it as an engine handle, but MIRT_CloseEngine reports a
    // bad argument, because there the system is the handle and the engine a mere parameter.
    MIRT_Engine stale = engine;
    EXPECT_EQ(MIRT_CloseEngine(system, &engine), MIRT_OK) << SystemMessage();
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(SystemMessage(), "OK");
    char msg[MIRT_TEXT_SIZE];
    EXPECT_EQ(MIRT_GetEngineStatusMessage(stale, msg), MIRT_ERR_ENGINE_HANDLE);
    EXPECT_EQ(MIRT_CloseEngine(system, &stale), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(MIRT_CloseEngine(system, &second), MIRT_OK);
}

TEST_F(EngineExports, NullAndForeignEnginesAreInvalidEngineHandles) {
    MIRT_Engine none = nullptr;
    // A null pointer and a pointer to a null handle get the same answer.
    for (MIRT_Engine* arg : {static_cast<MIRT_Engine*>(nullptr), &none}) {
        EXPECT_EQ(MIRT_CloseEngine(system, arg), MIRT_ERR_ARGUMENT);
        EXPECT_EQ(SystemMessage(), "invalid engine handle");
    }
    MIRT_System other = nullptr;
    ASSERT_EQ(MIRT_Initialize("", &other), MIRT_OK);
    Load(other);
    MIRT_Engine engine = nullptr;
    ASSERT_EQ(MIRT_NewEngine(other, "", &engine), MIRT_OK);
    // The engine is live but belongs to the other system, so this one refuses to close it. The
    // refusal leaves both the caller's variable and the engine as they were.
    EXPECT_EQ(MIRT_CloseEngine(system, &engine), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(SystemMessage(), "invalid engine handle");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(EngineMessage(engine), "OK");
    // Terminating the other system closes its engine first.
    EXPECT_EQ(MIRT_Terminate(&other), MIRT_OK);
    char msg[MIRT_TEXT_SIZE];
    EXPECT_EQ(MIRT_GetEngineStatusMessage(engine, msg), MIRT_ERR_ENGINE_HANDLE);
    cap.Take();
}

TEST_F(EngineExports, LingwareUnloadedUnderARunningEngineStaysUntilTheEngineCloses) {
    MIRT_Lingware lw = nullptr;
    ASSERT_EQ(MIRT_LoadLingware(system, tmp.Entry().c_str(), "", &lw), MIRT_OK);
    MIRT_Engine engine = nullptr;
    ASSERT_EQ(MIRT_NewEngine(system, "", &engine), MIRT_OK);
    ASSERT_EQ(MIRT_UnloadLingware(system, &lw), MIRT_OK);
    int16_t samples[2] = {0, 100};
    // Uses the engine after its lingware was unloaded: the unload succeeded, yet the engine must
    // go on working until it is closed.
    EXPECT_EQ(MIRT_LinToULaw(engine, samples, 2), MIRT_OK);
    EXPECT_EQ(MIRT_CloseEngine(system, &engine), MIRT_OK) << SystemMessage();
    // With nothing loaded any more, a new engine finds no lingware.
    EXPECT_EQ(MIRT_NewEngine(system, "", &engine), MIRT_ERR_NO_VOICES);
    cap.Take();
}

}  // namespace
}  // namespace mirt
