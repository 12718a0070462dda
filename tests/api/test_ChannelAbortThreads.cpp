// Abort from another thread and from inside a host callback while a feeding
// export of the same engine runs (run under ThreadSanitizer too).
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/api/ChannelApiFixture.h"
#include "tools/lingwrite/MinimalLingware.h"

namespace mirt::channelapi {
namespace {

struct Race {
    MIRT_Engine engine = nullptr;
    MIRT_Channel channel = nullptr;
    bool abortInside = false;
    std::atomic<int32_t> blocks{0};
    std::atomic<bool> firstBlock{false};
    std::atomic<bool> aborted{false};
};

void OnSamples(MIRT_Engine, MIRT_Channel, const int16_t*, int32_t, void* u) {
    Race* r = static_cast<Race*>(u);
    r->blocks.fetch_add(1);
    if (r->firstBlock.exchange(true)) return;
    if (r->abortInside) {
        EXPECT_EQ(MIRT_Abort(r->engine, r->channel), MIRT_OK);
        r->aborted = true;
        return;
    }
    // Wait for the other thread's abort before the text goes on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!r->aborted.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

using ChannelAbortThreads = ChannelApiTest;

TEST_F(ChannelAbortThreads, AnAbortMidTextDropsTheRestOfIt) {
    const std::string text(200, 'a');
    for (const bool inside : {false, true}) {
        Race r;
        r.engine = engine;
        r.abortInside = inside;
        ASSERT_EQ(MIRT_NewChannel(engine, "", &r.channel, nullptr), MIRT_OK);
        ASSERT_EQ(MIRT_SetOutputCallbacks(engine, r.channel, &OnSamples, nullptr, nullptr, &r), MIRT_OK);
        std::thread other;
        if (!inside) {
            other = std::thread([&r] {
                while (!r.firstBlock.load()) std::this_thread::yield();
                EXPECT_EQ(MIRT_Abort(r.engine, r.channel), MIRT_OK);
                int32_t state = 0;
                EXPECT_EQ(MIRT_GetAbortionState(r.engine, r.channel, &state), MIRT_OK);
                EXPECT_EQ(state, 1);
                r.aborted = true;
            });
        }
        EXPECT_EQ(MIRT_SynthString(engine, r.channel, text.c_str(), 0), MIRT_OK);
        if (other.joinable()) other.join();
        EXPECT_TRUE(r.aborted.load());
        EXPECT_EQ(r.blocks.load(), 1) << inside;  // nothing after the abort reached the host
        // After the reset the channel speaks again.
        EXPECT_EQ(MIRT_ResetAbort(engine, r.channel), MIRT_OK);
        EXPECT_EQ(MIRT_SynthString(engine, r.channel, "aa", 0), MIRT_OK);
        EXPECT_EQ(r.blocks.load(), 3);
        EXPECT_EQ(MIRT_CloseChannel(engine, &r.channel), MIRT_OK);
    }
    cap.Take();
}

// The abort state asked from another thread with a dead channel or no
// out-argument while a feeding call runs: the answers are -903 and -901, and
// the running call's error record is left alone, so the text goes on to its end.
TEST_F(ChannelAbortThreads, AFailingStateQueryFromAnotherThreadLeavesTheRunningCallAlone) {
    const std::string text(200, 'a');
    Race r;
    r.engine = engine;
    ASSERT_EQ(MIRT_NewChannel(engine, "", &r.channel, nullptr), MIRT_OK);
    ASSERT_EQ(MIRT_SetOutputCallbacks(engine, r.channel, &OnSamples, nullptr, nullptr, &r), MIRT_OK);
    std::thread other([&r] {
        while (!r.firstBlock.load()) std::this_thread::yield();
        int32_t state = 7;
        EXPECT_EQ(MIRT_GetAbortionState(r.engine, reinterpret_cast<MIRT_Channel>(&state), &state),
                  MIRT_ERR_CHANNEL_HANDLE);
        EXPECT_EQ(state, 0);
        EXPECT_EQ(MIRT_GetAbortionState(r.engine, r.channel, nullptr), MIRT_ERR_ARGUMENT);
        r.aborted = true;  // lets the text go on, nothing aborted
    });
    EXPECT_EQ(MIRT_SynthString(engine, r.channel, text.c_str(), 0), MIRT_OK);
    other.join();
    EXPECT_EQ(r.blocks.load(), 200);
    EXPECT_EQ(EngineMessage(), "OK");
    // Between calls no call owns the engine: the query answers and records nothing.
    EXPECT_EQ(MIRT_GetAbortionState(engine, r.channel, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "OK");
    EXPECT_EQ(MIRT_CloseChannel(engine, &r.channel), MIRT_OK);
    cap.Take();
}

// What the status getters show while a feeding call runs: on another thread
// the report of the last export that ended, inside the call's own callback the
// live record of the running call.
struct ReportProbe {
    MIRT_Engine engine = nullptr;
    std::atomic<bool> inCallback{false};
    std::atomic<bool> read{false};
    std::string inside;
};

void OnSamplesReading(MIRT_Engine engine, MIRT_Channel, const int16_t*, int32_t, void* u) {
    ReportProbe* p = static_cast<ReportProbe*>(u);
    if (p->inCallback.exchange(true)) return;
    char msg[MIRT_TEXT_SIZE];
    EXPECT_EQ(MIRT_GetEngineStatusMessage(engine, msg), MIRT_OK);
    p->inside = msg;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!p->read.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

TEST_F(ChannelAbortThreads, StatusGettersOfAnotherThreadSeeTheLastEndedExport) {
    ReportProbe p;
    p.engine = engine;
    MIRT_Channel ch = nullptr;
    ASSERT_EQ(MIRT_NewChannel(engine, "", &ch, nullptr), MIRT_OK);
    ASSERT_EQ(MIRT_SetOutputCallbacks(engine, ch, &OnSamplesReading, nullptr, nullptr, &p), MIRT_OK);
    ASSERT_EQ(MIRT_SetAudioEncoding(engine, ch, 3), MIRT_ERR_ARGUMENT);
    std::string seen;
    int32_t warnings = -1;
    std::thread other([&] {
        while (!p.inCallback.load()) std::this_thread::yield();
        char msg[MIRT_TEXT_SIZE];
        EXPECT_EQ(MIRT_GetEngineStatusMessage(engine, msg), MIRT_OK);
        seen = msg;
        EXPECT_EQ(MIRT_GetNrEngineWarnings(engine, &warnings), MIRT_OK);
        p.read = true;
    });
    EXPECT_EQ(MIRT_SynthString(engine, ch, "aaa", 0), MIRT_OK);
    other.join();
    EXPECT_EQ(seen, "invalid audio encoding 3 in function 'MIRT_SetAudioEncoding'");
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(p.inside, "OK");
    EXPECT_EQ(EngineMessage(), "OK");
    EXPECT_EQ(MIRT_CloseChannel(engine, &ch), MIRT_OK);
    cap.Take();
}

// Engines made and closed on one thread while another aborts on them (the
// lingware has no voice, so the channel is never live, but abort still reads
// the engine): closing waits for an abort that holds the engine, so none reads
// freed memory.
TEST_F(ChannelAbortThreads, AbortsRaceWithMakingAndClosingEngines) {
    testsupport::TempDir dir;
    ASSERT_TRUE(lingwrite::WriteMinimalLingware(SystemCtx(), dir.Entry()));
    MIRT_Lingware lw = nullptr;
    ASSERT_EQ(MIRT_LoadLingware(system, dir.Entry().c_str(), "", &lw), MIRT_OK);
    std::atomic<MIRT_Engine> target{nullptr};
    std::atomic<bool> stop{false};
    std::thread hammer([&] {
        const MIRT_Channel ch = reinterpret_cast<MIRT_Channel>(&stop);
        while (!stop.load()) {
            MIRT_Abort(target.load(), ch);
            MIRT_ResetAbort(target.load(), ch);
        }
    });
    int32_t failures = 0;
    for (int32_t i = 0; i < 100; ++i) {
        MIRT_Engine e = nullptr;
        if (MIRT_NewEngine(system, "", &e) != MIRT_OK) ++failures;
        target.store(e);
        if (MIRT_CloseEngine(system, &e) != MIRT_OK) ++failures;
    }
    stop.store(true);
    hammer.join();
    EXPECT_EQ(failures, 0) << SystemMessage();
    cap.Take();
}

}  // namespace
}  // namespace mirt::channelapi
