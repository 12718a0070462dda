// Exports made from inside a host callback: abort, the abort state and the
// status getters work (the decoder exchange is shown with the decoders); every other export on the engine, its channels or its
// owners is refused and frees nothing; exports on other engines still run.
// Also the status that abort returns from another thread.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/api/ChannelApiFixture.h"

namespace mirt::channelapi {
namespace {

constexpr MIRT_Status kRefused = -9999;

// One export made from inside the callback, with the status it must return and
// the status message it must leave (unchecked where an earlier error of the
// running call holds the record).
struct InsideCase {
    const char* name;
    std::function<MIRT_Status()> call;
    MIRT_Status expected;
    std::function<std::string()> message;
};

struct Callback {
    std::vector<InsideCase> cases;
    std::vector<std::string> failures;
    int32_t calls = 0;
};

void RunCases(Callback& cb) {
    if (++cb.calls != 1) return;
    for (const InsideCase& c : cb.cases) {
        const MIRT_Status status = c.call();
        if (status != c.expected) {
            cb.failures.push_back(std::string(c.name) + " gave " + std::to_string(status));
        } else if (c.message && c.message() != std::string(c.name) + ": not allowed inside a callback") {
            cb.failures.push_back(std::string(c.name) + " recorded '" + c.message() + "'");
        }
    }
}

void LowSamples(MIRT_Engine, MIRT_Channel, const int16_t*, int32_t, void* u) { RunCases(*static_cast<Callback*>(u)); }
void TtsSamples(MIRT_TTS_Api, MIRT_Channel, const int16_t*, int32_t, void* u) { RunCases(*static_cast<Callback*>(u)); }

using CallbackRefusal = ChannelApiTest;

TEST_F(CallbackRefusal, LowLevelCallbacksMayAbortButNotCloseOrFeed) {
    MIRT_Channel ch = nullptr;
    MIRT_Channel other = nullptr;
    Callback cb;
    ASSERT_EQ(MIRT_NewChannel(engine, "", &ch, nullptr), MIRT_OK);
    ASSERT_EQ(MIRT_SetOutputCallbacks(engine, ch, &LowSamples, nullptr, nullptr, &cb), MIRT_OK);
    MIRT_Channel chCopy = ch;
    MIRT_Engine engineCopy = engine;
    MIRT_System systemCopy = system;
    int32_t state = -1;
    int32_t freeChannels = -1;
    char msg[MIRT_TEXT_SIZE];
    auto engineMsg = [this] { return EngineMessage(); };
    auto systemMsg = [this] { return SystemMessage(); };
    cb.cases = {
        {"MIRT_Abort", [&] { return MIRT_Abort(engine, ch); }, MIRT_OK, {}},
        {"MIRT_GetAbortionState", [&] { return MIRT_GetAbortionState(engine, ch, &state); }, MIRT_OK, {}},
        {"MIRT_CloseChannel", [&] { return MIRT_CloseChannel(engine, &chCopy); }, kRefused, engineMsg},
        {"MIRT_SynthStr", [&] { return MIRT_SynthStr(engine, ch, "x", 0); }, kRefused, {}},
        {"MIRT_SetAudioEncoding", [&] { return MIRT_SetAudioEncoding(engine, ch, 1); }, kRefused, {}},
        {"MIRT_PutSynthModifInt", [&] { return MIRT_PutSynthModifInt(engine, ch, MIRT_MODIF_SPEED, 150); }, kRefused,
         {}},
        {"MIRT_NewChannel", [&] { return MIRT_NewChannel(engine, "", &other, nullptr); }, kRefused, {}},
        {"MIRT_CloseEngine", [&] { return MIRT_CloseEngine(system, &engineCopy); }, kRefused, systemMsg},
        {"MIRT_Terminate", [&] { return MIRT_Terminate(&systemCopy); }, kRefused, systemMsg},
        {"MIRT_GetEngineStatusMessage", [&] { return MIRT_GetEngineStatusMessage(engine, msg); }, MIRT_OK, {}},
        {"MIRT_TTS_GetNrFreeChannels", [&] { return MIRT_TTS_GetNrFreeChannels(api, &freeChannels); }, MIRT_OK,
         {}},
        // Abort now returns the status of the refusals before it.
        {"MIRT_ResetAbort", [&] { return MIRT_ResetAbort(engine, ch); }, kRefused, {}},
    };
    // The running call carries the refusals it met.
    EXPECT_EQ(MIRT_SynthString(engine, ch, "abcdef", 0), kRefused);
    EXPECT_EQ(cb.failures, std::vector<std::string>{});
    // The refusals did not stop the text: the reset from inside let its rest through.
    const int32_t calls = cb.calls;
    EXPECT_GT(calls, 1);
    EXPECT_EQ(state, 1);
    EXPECT_GT(freeChannels, 0);
    // Nothing was closed or freed: every handle still works.
    EXPECT_EQ(chCopy, ch);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(engineCopy, engine);
    EXPECT_EQ(systemCopy, system);
    int32_t encoding = -1;
    EXPECT_EQ(MIRT_GetAudioEncoding(engine, ch, &encoding), MIRT_OK);
    EXPECT_EQ(encoding, 0);
    EXPECT_EQ(MIRT_ResetAbort(engine, ch), MIRT_OK);
    EXPECT_EQ(MIRT_SynthString(engine, ch, "ab", 0), MIRT_OK);
    EXPECT_EQ(cb.calls, calls + 2);
    EXPECT_EQ(MIRT_CloseChannel(engine, &ch), MIRT_OK);
    cap.Take();
}

TEST_F(CallbackRefusal, HighLevelCallbacksMayNotEndTheirApiInstance) {
    MIRT_Channel ch = nullptr;
    MIRT_Channel lowCh = nullptr;
    Callback cb;
    int32_t rate = 0;
    ASSERT_EQ(MIRT_TTS_NewGenChannel(api, "", &TtsSamples, nullptr, &cb, 0, &ch, &rate), MIRT_OK);
    ASSERT_EQ(MIRT_NewChannel(engine, "", &lowCh, nullptr), MIRT_OK);
    MIRT_Channel chCopy = ch;
    MIRT_TTS_Api apiCopy = api;
    char msg[MIRT_TEXT_SIZE];
    auto apiMsg = [this] { return TtsMessage(); };
    cb.cases = {
        {"MIRT_TTS_CloseChannel", [&] { return MIRT_TTS_CloseChannel(api, &chCopy); }, kRefused, apiMsg},
        {"MIRT_TTS_SynthStr", [&] { return MIRT_TTS_SynthStr(api, ch, "x", 1); }, kRefused, {}},
        {"MIRT_TTS_SetSpeed", [&] { return MIRT_TTS_SetSpeed(api, ch, 150); }, kRefused, {}},
        {"MIRT_TTS_ShutdownEngine", [&] { return MIRT_TTS_ShutdownEngine(api); }, kRefused, {}},
        {"MIRT_TTS_TerminateAPI", [&] { return MIRT_TTS_TerminateAPI(&apiCopy); }, kRefused, {}},
        {"MIRT_TTS_UnloadLingware", [&] { return MIRT_TTS_UnloadLingware(&apiCopy); }, kRefused, {}},
        {"MIRT_TTS_GetStatusMessage", [&] { return MIRT_TTS_GetStatusMessage(api, msg); }, MIRT_OK, {}},
        // Abort answers the status the refusals left.
        {"MIRT_TTS_Abort", [&] { return MIRT_TTS_Abort(api, ch); }, kRefused, {}},
        // Another engine is not the one whose call runs.
        {"MIRT_SetAudioEncoding", [&] { return MIRT_SetAudioEncoding(engine, lowCh, 1); }, MIRT_OK, {}},
    };
    EXPECT_EQ(MIRT_TTS_SynthString(api, ch, "ab", 1), kRefused);
    EXPECT_EQ(cb.failures, std::vector<std::string>{});
    EXPECT_EQ(cb.calls, 1);  // aborted from inside
    EXPECT_EQ(MIRT_TTS_ResetAbort(api, ch), kRefused);  // the status the last call left
    EXPECT_EQ(chCopy, ch);
    EXPECT_EQ(apiCopy, api);
    int32_t encoding = -1;
    EXPECT_EQ(MIRT_GetAudioEncoding(engine, lowCh, &encoding), MIRT_OK);
    EXPECT_EQ(encoding, 1);
    const int32_t calls = cb.calls;
    EXPECT_EQ(MIRT_TTS_SynthString(api, ch, "ab", 1), MIRT_OK);
    EXPECT_EQ(cb.calls, calls + 2);
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    EXPECT_EQ(MIRT_CloseChannel(engine, &lowCh), MIRT_OK);
    cap.Take();
}

TEST_F(CallbackRefusal, AbortFromAnotherThreadReturnsTheStatusOfTheLastExport) {
    MIRT_Channel ch = nullptr;
    ASSERT_EQ(MIRT_NewChannel(engine, "", &ch, nullptr), MIRT_OK);
    auto abortElsewhere = [&] {
        MIRT_Status status = 1;
        std::thread([&] { status = MIRT_Abort(engine, ch); }).join();
        return status;
    };
    // A failing export that feeds nothing still sets what abort returns.
    EXPECT_EQ(MIRT_SetAudioEncoding(engine, ch, 7), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(abortElsewhere(), MIRT_ERR_ARGUMENT);
    int32_t encoding = -1;
    EXPECT_EQ(MIRT_GetAudioEncoding(engine, ch, &encoding), MIRT_OK);
    EXPECT_EQ(abortElsewhere(), MIRT_OK);
    EXPECT_EQ(MIRT_CloseChannel(engine, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(abortElsewhere(), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(MIRT_CloseChannel(engine, &ch), MIRT_OK);
    cap.Take();
}

}  // namespace
}  // namespace mirt::channelapi
