// Channels start (and so choose their output) on the owner's thread while
// another thread aborts them (run under ThreadSanitizer too).
#include <atomic>
#include <thread>

#include "tests/api/ChannelApiFixture.h"

namespace mirt::channelapi {
namespace {

void OnNoSamples(MIRT_Engine, MIRT_Channel, const int16_t*, int32_t, void*) {}

using ChannelStartRace = ChannelApiTest;

TEST_F(ChannelStartRace, AbortsOfAStartingChannelSeeItsOutput) {
    std::atomic<MIRT_Channel> target{nullptr};
    std::atomic<bool> stop{false};
    std::thread aborter([&] {
        while (!stop.load()) MIRT_Abort(engine, target.load());
    });
    int32_t failures = 0;
    for (int32_t i = 0; i < 200; ++i) {
        MIRT_Channel ch = nullptr;
        if (MIRT_NewChannel(engine, "", &ch, nullptr) != MIRT_OK) ++failures;
        if (MIRT_SetOutputCallbacks(engine, ch, &OnNoSamples, nullptr, nullptr, nullptr) != MIRT_OK) ++failures;
        target.store(ch);
        // The first synthesis call starts the channel; an abort may come at any point of it.
        MIRT_SynthString(engine, ch, "a", 0);
        target.store(nullptr);
        if (MIRT_CloseChannel(engine, &ch) != MIRT_OK) ++failures;
    }
    stop.store(true);
    aborter.join();
    EXPECT_EQ(failures, 0) << EngineMessage();
    cap.Take();
}

}  // namespace
}  // namespace mirt::channelapi
