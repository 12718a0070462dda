// An instance that another thread's call runs on refuses the exports of other
// threads at once (-9999), without touching the instance, and is never ended
// under the running call.
#include <thread>

#include "tests/api/ChannelApiFixture.h"

namespace mirt::channelapi {
namespace {

using CallClaims = ChannelApiTest;

// The export of another thread: its status and whether it ended the handle.
template <class F>
int32_t OnOtherThread(F&& call) {
    int32_t status = 0;
    std::thread([&] { status = call(); }).join();
    return status;
}

TEST_F(CallClaims, EndingAnInstanceInUseByAnotherThreadIsRefused) {
    {
        // This thread's call runs on the API instance and on the engine.
        const m2_defs::CallClaim apiCall(ApiCtx());
        const m2_defs::CallClaim engineCall(low.ctx);
        ASSERT_TRUE(apiCall.held() && engineCall.held());
        EXPECT_EQ(OnOtherThread([&] { return MIRT_TTS_ShutdownEngine(api); }), MIRT_ERR_INTERNAL);
        MIRT_TTS_Api a = api;
        EXPECT_EQ(OnOtherThread([&] { return MIRT_TTS_TerminateAPI(&a); }), MIRT_ERR_INTERNAL);
        EXPECT_EQ(a, api);
        int32_t count = 0;
        EXPECT_EQ(OnOtherThread([&] { return MIRT_TTS_GetNrFreeChannels(api, &count); }), MIRT_ERR_INTERNAL);
        MIRT_Channel ch = nullptr;
        EXPECT_EQ(OnOtherThread([&] { return MIRT_NewChannel(engine, "", &ch, nullptr); }), MIRT_ERR_INTERNAL);
        EXPECT_EQ(ch, nullptr);
        // The same thread's nested frames run.
        EXPECT_EQ(MIRT_TTS_GetNrFreeChannels(api, &count), MIRT_OK);
    }
    // Nothing was recorded or ended: the engine runs on.
    EXPECT_EQ(TtsMessage(), "OK");
    EXPECT_EQ(EngineMessage(), "OK");
    MIRT_Channel ch = nullptr;
    int32_t rate = 0;
    ASSERT_EQ(MIRT_TTS_NewGenChannel(api, "", nullptr, nullptr, nullptr, 0, &ch, &rate), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    cap.Take();
}

}  // namespace
}  // namespace mirt::channelapi
