#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/MIRTAbort.h"
#include "runtime/MIRTErr.h"
#include "runtime/SDInOut.h"
#include "tests/engine/SynthFixture.h"
#include "tests/support/FakeAudioDevice.h"

namespace mirt::synthtest {
namespace {

namespace A = MIRTApplic;

class Abort : public SynthTest {
protected:
    uint32_t Flags(FakeChannel* ch) { return ch->rec.abortState.load() & A::kAbortFlags; }
};

TEST_F(Abort, AfterAbortAndResetTheChainIsFlushedAndTakesNewText) {
    FakeChannel* ch = NewChannel();
    Run([&](InstanceContext* x) { A::SynthesizeStr(x, Rec(ch), "old", true); });
    Run([&](InstanceContext* x) { A::SynthesizeUTF16Char(x, Rec(ch), 0xD83D); });
    EXPECT_EQ(A::Abort(ctx, Rec(ch)), 0);
    EXPECT_EQ(ch->stops, 1);

    // Input without a reset request: nothing, no error.
    EXPECT_EQ(Run([&](InstanceContext* x) { A::SynthesizeString(x, Rec(ch), "lost", true); }), 0);
    EXPECT_EQ(A::ResetAbort(ctx, Rec(ch)), 0);
    EXPECT_EQ(Flags(ch), A::kAbortFlags);

    engine.seen.clear();
    Run([&](InstanceContext* x) { A::SynthesizeString(x, Rec(ch), "new", true); });
    EXPECT_EQ(Kinds(), "FRFCCCF");
    EXPECT_EQ(Got(), (std::vector<int>{'n', 'e', 'w'}));
    EXPECT_EQ(Flags(ch), 0u);
    EXPECT_EQ(ch->restarts, 1);
    EXPECT_FALSE(ch->ignoreSignal);
    EXPECT_EQ(ch->pending, 0);
}

TEST_F(Abort, ResetRequestsFollowTheStateMachine) {
    FakeChannel* ch = NewChannel();
    A::ResetAbort(ctx, Rec(ch));  // running: nothing
    EXPECT_EQ(ch->rec.abortState.load(), 0u);

    A::Abort(ctx, Rec(ch));
    const uint32_t epoch = A::AbortEpoch(Rec(ch));
    A::ResetAbort(ctx, Rec(ch));
    A::Abort(ctx, Rec(ch));  // cancels the request
    EXPECT_EQ(Flags(ch), kAbortedBit);
    EXPECT_EQ(A::AbortEpoch(Rec(ch)), epoch + 1);
    Run([&](InstanceContext* x) { A::SynthesizeChar(x, Rec(ch), 'a', true); });
    EXPECT_EQ(Kinds(), "");

    bool aborted = false;
    EXPECT_EQ(A::GetAbortionState(ctx, Rec(ch), aborted), 0);
    EXPECT_TRUE(aborted);

    // Dead channels and a stopped engine change nothing and report nothing but the state query.
    FakeChannel stranger;
    EXPECT_EQ(A::Abort(ctx, &stranger.rec), 0);
    EXPECT_EQ(A::ResetAbort(ctx, nullptr), 0);
    EXPECT_EQ(stranger.rec.abortState.load(), 0u);
    aborted = true;
    EXPECT_EQ(Run([&](InstanceContext* x) { A::GetAbortionState(x, &stranger.rec, aborted); }),
              MIRTErr::kChannelHandle);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(LastMessage(), "invalid channel handle in procedure 'MIRTApplic.GetAbortionState'");
    FakeChannel* other = NewChannel();
    engine.started = false;
    A::Abort(ctx, Rec(other));
    EXPECT_EQ(other->rec.abortState.load(), 0u);
}

// A stage step that stands for the host's sample procedure: it counts the
// characters reaching it and aborts the channel at the third.
struct AbortingHost {
    static inline int32_t chars = 0;
    static inline bool alsoReset = false;
    static void Step(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
        if (item->kind == ItemKind::CHAR && ++chars == 3) {
            A::Abort(ctx, channel);
            if (alsoReset) A::ResetAbort(ctx, channel);
        }
        Probe(ctx, channel, item);
    }
};

TEST_F(Abort, AnAbortFromAHostProcedureStopsTheString) {
    engine.steps[2] = &AbortingHost::Step;
    for (const bool reset : {false, true}) {
        FakeChannel* ch = NewChannel();
        engine.seen.clear();
        AbortingHost::chars = 0;
        AbortingHost::alsoReset = reset;
        EXPECT_EQ(Run([&](InstanceContext* x) { A::SynthesizeString(x, Rec(ch), "abcdefgh", true); }), 0);
        // Even with the reset requested at once, the rest of the aborted text is not spoken.
        EXPECT_EQ(Kinds(), "CCC") << reset;
        EXPECT_TRUE(IsAborted(Rec(ch)));
    }
}

// The flush FINISH of a reset meets an abort from elsewhere: the reset must not clear it.
struct AbortDuringReset {
    static inline bool armed = false;
    static void Step(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
        if (armed && item->kind == ItemKind::FINISH && IsAborted(channel)) {
            armed = false;
            A::Abort(ctx, channel);
        }
        Probe(ctx, channel, item);
    }
};

TEST_F(Abort, AnAbortArrivingDuringTheResetIsKept) {
    engine.steps[2] = &AbortDuringReset::Step;
    FakeChannel* ch = NewChannel();
    A::Abort(ctx, Rec(ch));
    A::ResetAbort(ctx, Rec(ch));
    AbortDuringReset::armed = true;
    Run([&](InstanceContext* x) { A::SynthesizeString(x, Rec(ch), "tail", true); });
    EXPECT_EQ(Kinds(), "F");  // only the flush; no reset of the markup, no text
    EXPECT_EQ(Flags(ch), kAbortedBit);
    EXPECT_EQ(ch->stops, 3);
}

// --- threads ----------------------------------------------------------------------------

// Stage 14 of the feeding engine: every character becomes a block of samples
// on the channel's playback stream.
void SampleStage(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    if (item->kind == ItemKind::CHAR) {
        int16_t block[64];
        for (int16_t& s : block) s = static_cast<int16_t>(item->data.ch);
        bool ok = false;
        SDInOut::PutSamples(ctx, Fake(channel)->stream, 64, block, ok);
    }
    MIRTData::DisposeItem(ctx, item);
}

TEST_F(Abort, AbortsFromOtherThreadsRaceWithFeedingAndClosing) {
    testing::FakeAudioBackend device;
    device.SetAutoPlay(true);
    engine.steps[2] = nullptr;
    engine.steps[14] = &SampleStage;
    Run([&](InstanceContext* x) { SDInOut::Init(x); });
    FakeChannel* fed = NewChannel();
    bool ok = false;
    Run([&](InstanceContext* x) { SDInOut::OpenOutput(x, "", 16000, SDInOut::SampleEncoding::Lin, fed->stream, ok); });
    ASSERT_TRUE(ok);

    // A second engine whose channels a third thread closes and reopens.
    FakeEngine engine2;
    InstanceContext* ctx2 = NewEngineInstance(engine2, true);
    std::atomic<ChannelRecord*> target{&Open(engine2)->rec};

    std::atomic<bool> stop{false};
    std::atomic<int32_t> aborts{0};
    std::thread hammer([&] {
        while (!stop.load()) {
            A::Abort(ctx, Rec(fed));
            aborts.fetch_add(1);
            bool aborted = false;
            A::GetAbortionState(ctx, Rec(fed), aborted);
            A::ResetAbort(ctx, Rec(fed));
            ChannelRecord* t = target.load();
            A::Abort(ctx2, t);
            A::ResetAbort(ctx2, t);
        }
    });
    std::thread closer([&] {
        for (int32_t i = 0; i < 300; ++i) {
            ChannelRecord* old = target.load();
            target.store(&Open(engine2)->rec);
            Close(engine2, Fake(old));
        }
    });
    const std::string text(200, 'x');
    int32_t worst = 0;
    for (int32_t i = 0; i < 300; ++i) {
        worst = std::min(worst, Run([&](InstanceContext* x) { A::SynthesizeString(x, Rec(fed), text, true); }));
    }
    closer.join();
    stop.store(true);
    hammer.join();
    EXPECT_EQ(worst, 0);
    EXPECT_GT(aborts.load(), 0);

    // No abort is lost: the last one stands until a reset is requested and completed.
    A::Abort(ctx, Rec(fed));
    Run([&](InstanceContext* x) { A::SynthesizeString(x, Rec(fed), "z", true); });
    EXPECT_TRUE(IsAborted(Rec(fed)));
    A::ResetAbort(ctx, Rec(fed));
    Run([&](InstanceContext* x) { A::SynthesizeString(x, Rec(fed), "z", true); });
    EXPECT_FALSE(IsAborted(Rec(fed)));

    Run([&](InstanceContext* x) { SDInOut::CloseOutput(x, fed->stream); });
    Close(engine2, Fake(target.load()));
    DisposeEngineInstance(ctx2);
}

}  // namespace
}  // namespace mirt::synthtest
