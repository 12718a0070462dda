/*
 * Sends text through the channels of a started engine and aborts them, first from within the
 * sample path and then from a second thread. Text turns into items that pass the channel's stages;
 * a test stage at step 14 logs each item, feeds samples to the channel's sample procedure and
 * forwards the item. An abort holds until two things have happened in order: ResetAbort asks for
 * the reset, and the next input completes it. The last two tests need no exact outcome for a
 * single abort; they check that feeding, closing, starting and shutting down still succeed while
 * aborts arrive at random moments.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/MIRTAbort.h"
#include "engine/MIRTSynthInput.h"
#include "runtime/MIRTErr.h"
#include "tests/engine/ChannelFixture.h"
#include "tests/support/EngineShutdown.h"

namespace mirt {
namespace {

namespace A = MIRTApplic;
using namespace MIRTApplic;
using K = MIRTData::ItemKind;

// A started engine of its own instance with one voice ("carl").
struct SecondEngine {
    // The order counts: the instance must be initialised and have its memory before the builder
    // can work in it, and the voice must be in the builder before Start exports it.
    SecondEngine() {
        ctx = m2_defs::NewInstance();
        EXPECT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTApplic::Init(c); }), 0);
        MIRTMem::StartupMemory(ctx, token);
        builder = std::make_unique<lingwrite::ExportBuilder>(ctx);
        lingwrite::BareVoiceSpec spec;
        spec.name = "carl";
        spec.outputRate = ChannelTest::kOutputRate;
        spec.synthesisRate = ChannelTest::kSynthesisRate;
        builder->AddVoice(spec);
        EXPECT_TRUE(Start());
    }
    // Tears down in reverse: the engine stops while the builder whose export it was started from,
    // and the instance both belong to, still exist.
    ~SecondEngine() {
        Stop();
        builder.reset();
        m2_defs::DisposeInstance(ctx);
    }
    // Can be called again after Stop, since each call makes a new export from the builder and a
    // fresh default configuration. The shutdown test restarts the engine this way in every round.
    bool Start() {
        MIRTSysConf::SysConf sysConf{};
        MIRTSysConf::DefaultSysConf(ctx, sysConf);
        return MIRTApplic::StartupEngine(ctx, builder->Export(), sysConf) == 0;
    }
    void Stop() { testsupport::ShutdownIfStarted(ctx); }
    InstanceContext* ctx = nullptr;
    int32_t token = 0;
    std::unique_ptr<lingwrite::ExportBuilder> builder;
};

// The stage and the host procedure are plain functions without an object to hold state, so their
// records are static members. They outlive a single test, which is why SetUp clears them.
class SynthChannel : public ChannelTest {
protected:
    // Stage 14 of every test here: records what arrives and hands each
    // character to the channel's sample procedure as a block of 16 samples.
    static void SampleStage(InstanceContext* c, ChannelRecord* ch, MIRTData::Item* item) {
        kinds.push_back(item->kind);
        if (item->kind == K::CHAR) {
            bytes.push_back(item->data.ch);
            int16_t block[16];
            for (int16_t& s : block) s = static_cast<int16_t>(item->data.ch);
            // A host procedure that aborts does so inside this call, while the item is still in
            // stage 14 and before it is forwarded.
            ch->sampleProc(c, ch, 16, block, 16);
        }
        MIRTApplic::ForwardAfter(c, ch, 14, item);
    }
    void SetUp() override {
        ChannelTest::SetUp();
        kinds.clear();
        bytes.clear();
        hostCalls = 0;
        audio.SetAutoPlay(true);
        SetStep(14, &SampleStage);
    }
    // A started channel whose samples go to the host procedure, which aborts at its second call.
    ChannelRecord* GenericChannel() {
        ChannelRecord* ch = Open();
        ChannelProps p;
        p.mask = kPropGenericSamples;
        p.samples.proc = [](InstanceContext* c, ChannelRecord* channel, const int16_t*, int32_t, int32_t,
                            const ClosureWords&) {
            // The comparison with 2 makes the abort happen once per test: call 3 and later ones
            // return normally, so a channel can speak again after its reset.
            if (++hostCalls == 2) A::Abort(c, channel);
        };
        EXPECT_EQ(SetChannelProperties(ctx, ch, p), 0);
        return ch;
    }
    static inline std::vector<K> kinds;
    static inline std::vector<int> bytes;
    static inline int32_t hostCalls = 0;
};

TEST_F(SynthChannel, TextRunsThroughTheChannelsStagesToItsOutput) {
    ChannelRecord* ch = Open();
    EXPECT_EQ(A::SynthesizeString(ctx, ch, "\xE9", false), 0);
    // The test never starts the channel itself; the first text does it.
    EXPECT_TRUE(ch->started);
    // With false as last argument the byte 0xE9 is read as an 8-bit character, e acute, and
    // reaches the stage as its two UTF-8 bytes.
    EXPECT_EQ(bytes, (std::vector<int>{0xC3, 0xA9}));
    EXPECT_EQ(kinds, (std::vector<K>{K::CHAR, K::CHAR, K::FINISH}));
    kinds.clear();
    EXPECT_EQ(A::SynthesizeUTF16String(ctx, ch, u"\xD83D\xDE00"), 0);
    // The surrogate pair is one character of four UTF-8 bytes, hence four CHAR items before the
    // FINISH.
    EXPECT_EQ(kinds, (std::vector<K>{K::CHAR, K::CHAR, K::CHAR, K::CHAR, K::FINISH}));
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    EXPECT_FALSE(audio.Written().empty());  // a plain channel plays on the device
}

TEST_F(SynthChannel, AnAbortFromTheSampleProcedureStopsTheSamplesAndAResetRevivesTheChannel) {
    ChannelRecord* ch = GenericChannel();
    // An abort in the middle of the text is no error for the feeder, so the status stays 0. The
    // 'a' makes host call 1, the 'b' makes call 2, which aborts, and 'c' to 'h' do not reach the
    // stage.
    EXPECT_EQ(A::SynthesizeString(ctx, ch, "abcdefgh", true), 0);
    EXPECT_EQ(hostCalls, 2);
    EXPECT_EQ(bytes, (std::vector<int>{'a', 'b'}));
    bool aborted = false;
    EXPECT_EQ(A::GetAbortionState(ctx, ch, aborted), 0);
    EXPECT_TRUE(aborted);

    A::ResetAbort(ctx, ch);
    kinds.clear();
    bytes.clear();
    EXPECT_EQ(A::SynthesizeString(ctx, ch, "z", true), 0);
    // The records were cleared after ResetAbort, so the leading FINISH, RESETMARKUP and FINISH
    // were sent by this text call: it completes the requested reset before its own CHAR and
    // FINISH.
    EXPECT_EQ(kinds, (std::vector<K>{K::FINISH, K::RESETMARKUP, K::FINISH, K::CHAR, K::FINISH}));
    EXPECT_EQ(bytes, (std::vector<int>{'z'}));
    EXPECT_EQ(hostCalls, 3);
}

TEST_F(SynthChannel, AbortStopsThePlaybackDeviceAndTheResetReopensIt) {
    ChannelRecord* ch = Open();
    int32_t rate = 0;
    ASSERT_EQ(StartChannel(ctx, ch, rate), 0);
    ASSERT_NE(ch->output->stream, nullptr);
    A::Abort(ctx, ch);
    EXPECT_TRUE(ch->output->stream->stopped.load());
    // Text for an aborted channel is dropped with status 0, so a caller learns of the abort from
    // GetAbortionState and not from this result.
    EXPECT_EQ(A::SynthesizeString(ctx, ch, "lost", true), 0);
    EXPECT_TRUE(bytes.empty());
    A::ResetAbort(ctx, ch);
    EXPECT_EQ(A::SynthesizeString(ctx, ch, "ok", true), 0);
    EXPECT_EQ(bytes, (std::vector<int>{'o', 'k'}));
    // Read through ch->output again, because the stream seen before the reset need not be the one
    // in use now.
    EXPECT_FALSE(ch->output->stream->stopped.load());
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    EXPECT_EQ(A::Abort(ctx, ch), 0);  // a closed channel: nothing happens
}

TEST_F(SynthChannel, AbortsFromAnotherThreadRaceWithFeedingAndWithClosingChannels) {
    ChannelRecord* fed = Open();
    int32_t rate = 0;
    ASSERT_EQ(StartChannel(ctx, fed, rate), 0);

    // A second engine, driven by its own thread, closes and reopens its channels.
    SecondEngine two;
    InstanceContext* ctx2 = two.ctx;
    ChannelRecord* first = nullptr;
    ASSERT_EQ(MIRTApplic::NewChannel(ctx2, first), 0);
    // Atomic because the closer replaces the channel while the hammer reads it.
    std::atomic<ChannelRecord*> target{first};

    std::atomic<bool> stop{false};
    std::thread hammer([&] {
        while (!stop.load()) {
            A::Abort(ctx, fed);
            bool aborted = false;
            A::GetAbortionState(ctx, fed, aborted);
            A::ResetAbort(ctx, fed);
            ChannelRecord* t = target.load();
            A::Abort(ctx2, t);
            A::ResetAbort(ctx2, t);
        }
    });
    std::thread closer([&] {
        for (int32_t i = 0; i < 100; ++i) {
            ChannelRecord* old = target.load();
            ChannelRecord* next = nullptr;
            MIRTApplic::NewChannel(ctx2, next);
            // The new channel is published before the old one is closed, so later loads find an
            // open channel. The hammer may still hold the old pointer at that moment, and this
            // overlap is the race under test.
            target.store(next);
            MIRTApplic::CloseChannel(ctx2, old);
        }
    });
    const std::string text(100, 'x');
    int32_t worst = 0;
    // Keeps the lowest status of all 100 rounds, so a negative status from one round survives to
    // the check after the joins.
    for (int32_t i = 0; i < 100; ++i) worst = std::min(worst, A::SynthesizeString(ctx, fed, text, true));
    // The closer ends first, so the hammer keeps aborting through every close. Both threads must
    // be gone before the checks below, or a stray ResetAbort could lift the abort they rely on.
    closer.join();
    stop.store(true);
    hammer.join();
    EXPECT_EQ(worst, 0);

    // The last abort stands until a reset is requested and completed.
    A::Abort(ctx, fed);
    A::SynthesizeString(ctx, fed, "z", true);
    EXPECT_TRUE(IsAborted(fed));
    A::ResetAbort(ctx, fed);
    A::SynthesizeString(ctx, fed, "z", true);
    EXPECT_FALSE(IsAborted(fed));

    ChannelRecord* last = target.load();
    MIRTApplic::CloseChannel(ctx2, last);
}

TEST_F(SynthChannel, AbortsFromAnotherThreadRaceWithStartingAndShuttingDownTheEngine) {
    SecondEngine two;
    // Starts as null, so the hammer may pass a null channel until the first round stores one.
    std::atomic<ChannelRecord*> target{nullptr};
    std::atomic<bool> stop{false};
    std::thread hammer([&] {
        while (!stop.load()) {
            ChannelRecord* t = target.load();
            A::Abort(two.ctx, t);
            A::ResetAbort(two.ctx, t);
        }
    });
    // Each shutdown closes the channel the other thread aborts; each start-up opens a new one.
    int32_t failures = 0;
    // Errors are counted and checked after the join. A fatal assertion would return from the test
    // here and destroy a running std::thread, which ends the process.
    for (int32_t i = 0; i < 50; ++i) {
        ChannelRecord* ch = nullptr;
        if (MIRTApplic::NewChannel(two.ctx, ch) != 0) ++failures;
        // Stored before Stop so that the shutdown meets aborts on this channel. The pointer stays
        // in place through the restart too, until the next round replaces it.
        target.store(ch);
        two.Stop();
        if (!two.Start()) ++failures;
    }
    stop.store(true);
    hammer.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace mirt
