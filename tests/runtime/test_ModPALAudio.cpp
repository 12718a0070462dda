/*
 * Checks sound playback and recording against a fake device whose progress the tests control.
 * Samples are cut into blocks and queued, a player thread hands them to the device, and the fake
 * holds each block until it is released or automatic play is switched on. This lets the tests stop
 * at exact moments, for example with a full queue or with one block still in the device. Failures
 * are observed twice, through the ok result and through the captured console line. One last test
 * uses the real audio device and accepts either outcome.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "runtime/ModPALAudio.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FakeAudioDevice.h"

namespace mirt {
namespace {

using namespace std::chrono_literals;

// The fake and the console capture are members, so they are still alive when TearDown disposes the
// instance and any open player is closed.
class ModPALAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ModPALAudio::Init(ctx);
    }
    void TearDown() override {
        fake.SetAutoPlay(true);  // nothing may hang the termination
        m2_defs::DisposeInstance(ctx);
    }

    void Open() {
        bool ok = false;
        ModPALAudio::OpenPlayback(ctx, 16000, ok);
        ASSERT_TRUE(ok);
    }

    // Each sample equals its index, which lets a test tell from a value where in the stream it
    // came from. Indexes above 32767 wrap in the 16-bit type.
    static std::vector<int16_t> Ramp(int32_t n) {
        std::vector<int16_t> v(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(i);
        return v;
    }

    testing::FakeAudioBackend fake;
    platform::ConsoleCapture cap;
    InstanceContext* ctx = nullptr;
};

TEST_F(ModPALAudioTest, QueuesInBlocksOf1024AndCloseWaitsForTheLastBlock) {
    EXPECT_TRUE(ModPALAudio::PlaybackDone(ctx));
    Open();
    EXPECT_TRUE(m2_defs::IsAudioActive(ctx));
    // An open player with nothing queued counts as done.
    EXPECT_TRUE(ModPALAudio::PlaybackDone(ctx));
    bool ok = false;
    // A null pointer is acceptable together with a count of zero.
    ModPALAudio::PlaySamples(ctx, nullptr, 0, ok);
    EXPECT_TRUE(ok);

    const std::vector<int16_t> s = Ramp(2500);
    // 2500 samples split into 1024 + 1024 + 452; the short last block is sent as it is, without
    // filling it up.
    ModPALAudio::PlaySamples(ctx, s.data(), 2500, ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(ModPALAudio::PlaybackDone(ctx));
    ASSERT_TRUE(fake.WaitForWritten(1));

    std::atomic<bool> closed{false};
    // The close blocks until the device has finished, so it runs in its own thread while this one
    // releases the blocks.
    std::thread closer([&] {
        bool closeOk = false;
        ModPALAudio::ClosePlayback(ctx, closeOk);
        EXPECT_TRUE(closeOk);
        closed = true;
    });
    fake.Release(2);
    ASSERT_TRUE(fake.WaitForWritten(3));
    // Gives a close that returns too early the time to show itself before the check.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(closed.load()) << "the last block has not played yet";
    fake.Release(1);
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_FALSE(m2_defs::IsAudioActive(ctx));

    const auto blocks = fake.Written();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].size(), 1024u);
    EXPECT_EQ(blocks[1].size(), 1024u);
    EXPECT_EQ(blocks[2].size(), 452u);
    EXPECT_EQ(blocks[1][0], 1024);
    // 2 * 1024 + 451 = 2499, the last sample of the ramp.
    EXPECT_EQ(blocks[2][451], 2499);
    EXPECT_EQ(fake.Drains(), 1);
    EXPECT_EQ(cap.Take(), "");
}

TEST_F(ModPALAudioTest, AFullQueueBlocksUntilOneBlockHasPlayed) {
    Open();
    const std::vector<int16_t> block = Ramp(1024);
    bool ok = false;
    // Fills every buffer without blocking; the next call, made by the writer thread, is the one
    // that must wait.
    for (int32_t i = 0; i < ModPALAudio::kPlayBuffers; ++i) ModPALAudio::PlaySamples(ctx, block.data(), 1024, ok);
    std::atomic<bool> returned{false};
    std::thread writer([&] {
        bool writerOk = false;
        ModPALAudio::PlaySamples(ctx, block.data(), 1024, writerOk);
        returned = writerOk;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load());
    fake.Release(1);
    writer.join();
    EXPECT_TRUE(returned.load());
    // One block was released above, so this number covers all that remain and the close can
    // finish.
    fake.Release(ModPALAudio::kPlayBuffers);
    ModPALAudio::ClosePlayback(ctx, ok);
    EXPECT_TRUE(ok);
    // The filled queue of 100 blocks plus the one from the writer thread.
    EXPECT_EQ(fake.Written().size(), 101u);
}

TEST_F(ModPALAudioTest, AStopFromAnotherThreadWakesTheWriterWhichQueuesNothingMore) {
    Open();
    // 3000 samples more than the queue can hold, so the writer is sure to be waiting when the stop
    // arrives.
    const std::vector<int16_t> s = Ramp(ModPALAudio::kPlayBuffers * 1024 + 3000);
    std::atomic<bool> returned{false};
    std::thread writer([&] {
        bool writerOk = false;
        ModPALAudio::PlaySamples(ctx, s.data(), static_cast<int32_t>(s.size()), writerOk);
        returned = true;
    });
    ASSERT_TRUE(fake.WaitForWritten(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load());
    ModPALAudio::StopPlayback(ctx);
    writer.join();
    // A stop empties the queue but does not count the block already handed to the device as
    // finished; that happens on its release.
    EXPECT_FALSE(ModPALAudio::PlaybackDone(ctx)) << "the block in the device is still out";
    fake.Release(1);
    // The player thread notices the release a little later, so this polls for up to 200 * 5 ms,
    // one second.
    for (int32_t i = 0; i < 200 && !ModPALAudio::PlaybackDone(ctx); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(ModPALAudio::PlaybackDone(ctx));
    EXPECT_EQ(fake.Written().size(), 1u) << "nothing queued before or after the stop was played";
    EXPECT_GE(fake.Drops(), 1);

    // The player stays usable after a stop.
    bool ok = false;
    fake.SetAutoPlay(true);
    ModPALAudio::PlaySamples(ctx, s.data(), 10, ok);
    EXPECT_TRUE(ok);
    ModPALAudio::ClosePlayback(ctx, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(fake.Written().size(), 2u);
}

// The owner opens, plays and closes the player over and over while another
// thread keeps stopping it: no stop may reach a player that is being deleted
// (run under ThreadSanitizer and AddressSanitizer in CI).
TEST_F(ModPALAudioTest, StopsFromAnotherThreadRaceNoClose) {
    // Blocks must finish on their own here, or each close would wait for a release that nobody
    // gives.
    fake.SetAutoPlay(true);
    const std::vector<int16_t> s = Ramp(3000);
    std::atomic<bool> done{false};
    std::atomic<int32_t> stops{0};
    std::thread stopper([&] {
        while (!done.load()) {
            ModPALAudio::StopPlayback(ctx);
            stops.fetch_add(1);
        }
    });
    for (int32_t i = 0; i < 300; ++i) {
        bool ok = false;
        ModPALAudio::OpenPlayback(ctx, 16000, ok);
        ASSERT_TRUE(ok) << i;
        // The result stays true even when a stop discards the samples, because a stop is not an
        // error.
        ModPALAudio::PlaySamples(ctx, s.data(), static_cast<int32_t>(s.size()), ok);
        EXPECT_TRUE(ok) << i;
        ModPALAudio::ClosePlayback(ctx, ok);
        ASSERT_TRUE(ok) << i;
    }
    done = true;
    // The stopper uses the instance, so it must have ended before TearDown disposes it.
    stopper.join();
    EXPECT_GT(stops.load(), 0);
    EXPECT_FALSE(m2_defs::IsAudioActive(ctx));
    EXPECT_EQ(cap.Take(), "");
}

TEST_F(ModPALAudioTest, DeviceFailuresArePrintedWithTheirPrefix) {
    fake.FailOpen(true, "no sound card");
    bool ok = true;
    ModPALAudio::OpenPlayback(ctx, 16000, ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(m2_defs::IsAudioActive(ctx));
    EXPECT_EQ(cap.Take(), "SAPlayOpen: no sound card\n");
    // An empty device message is replaced by a fixed text, so the printed line still says
    // something after the prefix.
    fake.FailOpen(true, "");
    ModPALAudio::OpenPlayback(ctx, 16000, ok);
    EXPECT_EQ(cap.Take(), "SAPlayOpen: error: no error message available\n");

    fake.FailOpen(false);
    fake.SetAutoPlay(true);
    Open();
    // The refusal leaves the first player open, and the steps below go on using it.
    ModPALAudio::OpenPlayback(ctx, 8000, ok);
    EXPECT_FALSE(ok) << "a second player is refused";
    EXPECT_EQ(cap.Take(), "SAPlayOpen: the player is already open\n");
    fake.FailNextWrite("device gone");
    const std::vector<int16_t> s = Ramp(10);
    // The write fails later in the player thread, after the samples were queued, so ok is not
    // checked at this point.
    ModPALAudio::PlaySamples(ctx, s.data(), 10, ok);
    for (int32_t i = 0; i < 200 && !ModPALAudio::PlaybackDone(ctx); ++i) std::this_thread::sleep_for(5ms);
    ModPALAudio::PlaySamples(ctx, s.data(), 10, ok);
    EXPECT_FALSE(ok) << "the failed write is reported by the next call";
    EXPECT_EQ(cap.Take(), "SAPlayShort: waveOutWrite: device gone\n");
    // The reported failure does not keep the player from closing.
    ModPALAudio::ClosePlayback(ctx, ok);
    EXPECT_TRUE(ok);
}

TEST_F(ModPALAudioTest, AFailedCloseLeavesThePlayerOpenAndPlaying) {
    fake.SetAutoPlay(true);
    Open();
    fake.FailNextClose("close refused");
    bool ok = true;
    ModPALAudio::ClosePlayback(ctx, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cap.Take(), "SAPlayClose: close refused\n");
    EXPECT_TRUE(m2_defs::IsAudioActive(ctx)) << "the player did not close";

    const std::vector<int16_t> s = Ramp(10);
    // A refused close must leave the player thread running, which is shown by playing another
    // block and closing again.
    ModPALAudio::PlaySamples(ctx, s.data(), 10, ok);
    EXPECT_TRUE(ok);
    ModPALAudio::ClosePlayback(ctx, ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(m2_defs::IsAudioActive(ctx));
    EXPECT_EQ(fake.Written().size(), 1u) << "the block queued after the failed close was played";
}

TEST_F(ModPALAudioTest, DisposingTheInstanceClosesAnOpenPlayer) {
    fake.SetAutoPlay(true);
    Open();
    const std::vector<int16_t> s = Ramp(3000);
    bool ok = false;
    ModPALAudio::PlaySamples(ctx, s.data(), 3000, ok);
    m2_defs::DisposeInstance(ctx);
    // TearDown disposes whatever ctx points to, so it needs a new instance in place of the one
    // already ended.
    ctx = m2_defs::NewInstance();
    ModPALAudio::Init(ctx);
    // A drain shows that the disposal let the sound play to its end.
    EXPECT_GE(fake.Drains(), 1);
}

TEST_F(ModPALAudioTest, RecorderReadsInPortionsAndBelongsToTheProcess) {
    bool ok = true;
    ModPALAudio::Recorder* r = nullptr;
    EXPECT_FALSE(ModPALAudio::SARecOpen(ctx, r, 16000, 8));
    EXPECT_EQ(cap.Take(), "SARecOpen: sample size not supported yet\n");

    ModPALAudio::OpenRecording(ctx, 16000, ok);
    ASSERT_TRUE(ok);
    ModPALAudio::ContinueRecording(ctx, ok);
    ASSERT_TRUE(ok);

    // A second instance in the same process is refused while the first one records, since there is
    // a single recorder for all of them.
    InstanceContext* other = m2_defs::NewInstance();
    ModPALAudio::Init(other);
    ModPALAudio::OpenRecording(other, 16000, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cap.Take(), "SARecOpen: a recording is already running\n");
    ModPALAudio::StopRecording(other, ok);
    EXPECT_FALSE(ok) << "the other instance holds no recorder";

    std::vector<int16_t> in(1000);
    // Negative samples reveal a lost sign when the 16-bit input is widened to 32 bits.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(-static_cast<int32_t>(i));
    fake.SupplyInput(in);
    std::vector<int32_t> ints(1000);
    ModPALAudio::ReadRecording(ctx, ints.data(), 1000, 1000, ok);
    EXPECT_TRUE(ok);
    // Reads are made in portions of at most 512 samples: 1000 = 512 + 488. The checks below look
    // at both sides of that seam.
    EXPECT_EQ(fake.ReadRequests(), (std::vector<int32_t>{512, 488}));
    EXPECT_EQ(ints[999], -999);
    EXPECT_EQ(ints[512], -512);

    // The supplied input is used up, so this read runs into the time limit.
    ModPALAudio::ReadRecording(ctx, ints.data(), 1000, 10, ok);
    EXPECT_FALSE(ok) << "no samples within the time limit";
    EXPECT_EQ(cap.Take(), "SARecShort: no samples recorded within 2000 ms\n");

    ModPALAudio::StopRecording(ctx, ok);
    EXPECT_TRUE(ok);
    // Opening also pauses the device. When that step fails, the recorder has to be given back, or
    // the other instance could not open it afterwards.
    fake.FailNextPause("pause refused");
    ModPALAudio::OpenRecording(ctx, 16000, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cap.Take(), "SARecPause: pause refused\n");
    ModPALAudio::OpenRecording(other, 16000, ok);
    EXPECT_TRUE(ok) << "free again once stopped, and after an open that failed to pause";
    m2_defs::DisposeInstance(other);  // gives the recorder back
    ModPALAudio::OpenRecording(ctx, 16000, ok);
    EXPECT_TRUE(ok);
}

// No fake is installed here, so the result depends on the machine, and both branches must leave a
// consistent state.
TEST(ModPALAudioAlsa, OpeningTheRealDeviceWorksOrPrintsAlsasText) {
    platform::ConsoleCapture cap;
    InstanceContext* ctx = m2_defs::NewInstance();
    ModPALAudio::Init(ctx);
    bool ok = false;
    ModPALAudio::OpenPlayback(ctx, 16000, ok);
    const std::string out = cap.Take();
    if (ok) {
        EXPECT_EQ(out, "");
        ModPALAudio::ClosePlayback(ctx, ok);
        EXPECT_TRUE(ok);
    } else {
        // No sound card here: the open fails with the device's own text.
        ASSERT_GT(out.size(), std::string("SAPlayOpen: \n").size());
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(out.rfind("SAPlayOpen: ", 0), 0u) << out;
        EXPECT_EQ(out.back(), '\n');
        // The fixed replacement text would mean that the device's own message had been lost on the
        // way.
        EXPECT_EQ(out.find("no error message available"), std::string::npos);
        EXPECT_FALSE(m2_defs::IsAudioActive(ctx));
    }
    m2_defs::DisposeInstance(ctx);
}

}  // namespace
}  // namespace mirt
