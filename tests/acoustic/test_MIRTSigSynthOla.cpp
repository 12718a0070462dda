/*
 * Exercises the overlap-add ring that sums signal periods and sends them out as sample blocks and
 * events. Periods enter at an absolute sample position; the oldest samples leave when a new period
 * needs the room or when a flush asks for them. Phone marks wait in the buffer and come out
 * between the samples at their position, which cuts the current block short. The tests drive the
 * state in s.ola and compare it, and the output gathered in channel, with hand-worked values, so
 * the order of calls within a test matters.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "acoustic/MIRTSigSynthOla.h"
#include "tests/acoustic/SigSynthFixture.h"
#include "tests/support/ItemBuilders.h"

namespace mirt {
namespace {

namespace SS = MIRTSigSynth;
using MIRTData::CommandKind;

class OlaBuffer : public SigSynthTest {
protected:
    void Add(const Samples& p, int32_t pos) {
        SS::AddToOlaBuffer(ctx, s.ola, p.data(), static_cast<int32_t>(p.size()), static_cast<int32_t>(p.size()), pos);
    }
    // Repeatable pseudo-random samples over the full 16-bit range, loud enough that overlapping
    // sums hit the limits. The seed is passed by reference so that successive periods differ, and
    // its unsigned arithmetic wraps without undefined behaviour.
    static Samples Noise(int32_t n, uint32_t& seed) {
        Samples v(static_cast<std::size_t>(n));
        for (int16_t& x : v) {
            seed = seed * 1103515245u + 12345u;
            x = static_cast<int16_t>(seed >> 16);
        }
        return v;
    }
};

TEST_F(OlaBuffer, PeriodNearTheRingEndFlushesOnlyTheExcess) {
    const Samples p(200, 7);
    Add(p, 5000);
    // The period ends at 5200 and the ring holds 5087 samples, so 5200 - 5087 = 113 must leave.
    // They stay in the pending block, being fewer than the 1024 that fill one.
    EXPECT_EQ(s.ola.ringStartPos, 113);
    EXPECT_EQ(s.ola.outputBlock->count, 113);
    EXPECT_EQ(s.ola.writtenEnd, 5200);
    const Samples& out = FlushAll();
    ASSERT_EQ(out.size(), 5200u);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 5000, [](int16_t x) { return x == 0; }));
    EXPECT_TRUE(std::equal(p.begin(), p.end(), out.begin() + 5000));
}

// Overlapping periods of every length up to twice the ring, wrapping many times, against a
// plain saturating sum; every block but the last is full.
TEST_F(OlaBuffer, OverlapAddMatchesASaturatingSum) {
    std::vector<int16_t> expect;
    uint32_t seed = 99;
    int32_t pos = 0;
    for (int32_t n : {300, 1, 5087, 4000, 10174, 0, 700, 5088, 450, 2}) {
        const Samples p = Noise(n, seed);
        // Grow but do not shrink: the period of length 1 starts at 180 and ends at 181, well
        // inside the 300 samples already there.
        if (expect.size() < static_cast<std::size_t>(pos + n)) expect.resize(static_cast<std::size_t>(pos + n), 0);
        for (int32_t i = 0; i < n; ++i) {
            int16_t& e = expect[static_cast<std::size_t>(pos + i)];
            // The sum is formed in int, so it can't overflow before the clamp. Clamping after
            // every addition matters where three periods meet: 30000 + 10000 - 20000 gives 12767
            // this way, but 20000 if clamped once at the end.
            e = static_cast<int16_t>(std::clamp(e + p[static_cast<std::size_t>(i)], -32768, 32767));
        }
        Add(p, pos);
        pos += n - std::min(n, 120);  // the next period overlaps the last 120 samples
    }
    const Samples& out = FlushAll();
    EXPECT_EQ(out, expect);
    for (std::size_t i = 0; i + 1 < channel.events.size(); ++i) EXPECT_EQ(channel.events[i], Block(1024));
    // Cells must be zeroed as they are flushed, because the next lap of the ring adds to whatever
    // they hold.
    EXPECT_TRUE(std::all_of(s.ola.ring.begin(), s.ola.ring.end(), [](int16_t x) { return x == 0; }));
}

TEST_F(OlaBuffer, WritesBeforeTheRingStartAreDroppedWithATrace) {
    SetTraceLevel(1);
    // Flushing an empty buffer still moves the ring start to 1000; the distances in the trace are
    // measured from there, 1000 - 900 and 1000 - 990.
    SS::FlushSamples(ctx, s.ola, 1000);
    Add(Samples(50, 3), 900);
    SS::AddSilenceToOlaBuffer(ctx, s.ola, 990, 6000);
    EXPECT_EQ(console.Take(),
              "***** tried to modify output signal by 100 samples before buffer start\n"
              "***** tried to modify output signal by 10 samples before buffer start\n");
    // A rejected write is dropped whole: the silence would have reached 6990, yet neither the
    // written end nor the ring start moves.
    EXPECT_EQ(s.ola.writtenEnd, 0);
    EXPECT_EQ(s.ola.ringStartPos, 1000);
    EXPECT_TRUE(std::all_of(s.ola.ring.begin(), s.ola.ring.end(), [](int16_t x) { return x == 0; }));
}

TEST_F(OlaBuffer, SilenceMakesRoomWithoutWriting) {
    Add(Samples(10, 5), 0);
    SS::AddSilenceToOlaBuffer(ctx, s.ola, 6000, 100);
    // Silence advances the written end like a period does, so 6000 + 100 pushes out the oldest
    // 1013 samples, including the ten fives.
    EXPECT_EQ(s.ola.ringStartPos, 6100 - SS::kRingSize);
    EXPECT_EQ(s.ola.writtenEnd, 6100);
    const Samples& out = FlushAll();
    ASSERT_EQ(out.size(), 6100u);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{5}), 10);
}

TEST_F(OlaBuffer, PhoneStartSplitsTheBlocksAtItsSample) {
    s.ola.sampleRate = 16000;
    SS::SetPhoneStartMark(ctx, s.ola, 1500, 12, 50, testsupport::MakeCommands(ctx, {{CommandKind::MARKER, 4}}));
    uint32_t seed = 1;
    const Samples p = Noise(3000, seed);
    Add(p, 0);
    EXPECT_EQ(FlushAll(), p);
    // The mark at 1500 cuts the signal into 1024 + 476, and the remaining 1500 samples split the
    // same way. The length 50 is reported in samples: 50 * 16000 / 1000 = 800. The mark's own
    // commands follow its phone start.
    const std::vector<OutEvent> expect = {
        Block(1024), Block(476), Cmd(CommandKind::PHNSTARTPOS, 12, 800), Cmd(CommandKind::MARKER, 4),
        Block(1024), Block(476)};
    EXPECT_EQ(channel.events, expect);
}

TEST_F(OlaBuffer, MarksWithoutPhoneBeforeTheStartOrOutOfOrder) {
    Add(Samples(100, 1), 0);
    SS::FlushSamples(ctx, s.ola, 60);
    // Phone 0 with a marker gives only the marker; a mark before the ring start comes out first.
    SS::SetPhoneStartMark(ctx, s.ola, 20, 0, 10, testsupport::MakeCommands(ctx, {{CommandKind::MARKER, 1}}));
    SS::SetPhoneStartMark(ctx, s.ola, 0, 0, 10, nullptr);  // nothing at all
    SS::FlushSamples(ctx, s.ola, 10);
    // A later phone placed before an earlier one still comes out in position order.
    SS::SetPhoneStartMark(ctx, s.ola, 90, 7, 0, nullptr);
    SS::SetPhoneStartMark(ctx, s.ola, 80, 6, 0, nullptr);
    FlushAll();
    // The first 60 samples are already flushed when the mark for 20 arrives, so its marker follows
    // them directly. The remaining 40 split at 80 and 90 into 20, 10 and 10.
    const std::vector<OutEvent> expect = {
        Block(60), Cmd(CommandKind::MARKER, 1),         Block(20), Cmd(CommandKind::PHNSTARTPOS, 6, 0),
        Block(10), Cmd(CommandKind::PHNSTARTPOS, 7, 0), Block(10)};
    EXPECT_EQ(channel.events, expect);
}

TEST_F(OlaBuffer, AThirdMarkFlushesUntilTheFirst) {
    SetTraceLevel(1);
    Add(Samples(300, 1), 0);
    // Two marks can wait at once. Each further one first flushes up to the earliest waiting mark,
    // which frees a place.
    SS::SetPhoneStartMark(ctx, s.ola, 100, 1, 0, nullptr);
    SS::SetPhoneStartMark(ctx, s.ola, 200, 2, 0, nullptr);
    SS::SetPhoneStartMark(ctx, s.ola, 250, 3, 0, nullptr);  // emits phone 1 at 100
    EXPECT_EQ(s.ola.ringStartPos, 100);
    SS::SetPhoneStartMark(ctx, s.ola, 260, 4, 0, testsupport::MakeCommands(ctx, {{CommandKind::MARKER, 9}}));
    // Position 50 is long past. Making room flushes to 250 and emits phone 3, so phone 5 comes out
    // right there, ahead of phone 4 at 260.
    SS::SetPhoneStartMark(ctx, s.ola, 50, 5, 0, nullptr);
    EXPECT_EQ(console.Take(), "");
    FlushAll();
    const std::vector<OutEvent> expect = {Block(100),
                                          Cmd(CommandKind::PHNSTARTPOS, 1, 0),
                                          Block(100),
                                          Cmd(CommandKind::PHNSTARTPOS, 2, 0),
                                          Block(50),
                                          Cmd(CommandKind::PHNSTARTPOS, 3, 0),
                                          Cmd(CommandKind::PHNSTARTPOS, 5, 0),
                                          Block(10),
                                          Cmd(CommandKind::PHNSTARTPOS, 4, 0),
                                          Cmd(CommandKind::MARKER, 9),
                                          Block(40)};
    EXPECT_EQ(channel.events, expect);
}

TEST_F(OlaBuffer, MarksAtOnePositionAllComeOutInOrder) {
    SetTraceLevel(1);
    SS::SetPhoneStartMark(ctx, s.ola, 0, 1, 0, nullptr);
    SS::SetPhoneStartMark(ctx, s.ola, 0, 2, 0, nullptr);
    // Flushing to the first mark's position emits both, so the third one fits.
    SS::SetPhoneStartMark(ctx, s.ola, 0, 3, 0, testsupport::MakeCommands(ctx, {{CommandKind::MARKER, 2}}));
    FlushAll();
    // No blocks appear, as no samples were added: marks come out even from an empty ring, and
    // equal positions keep the order in which they were set.
    const std::vector<OutEvent> expect = {Cmd(CommandKind::PHNSTARTPOS, 1, 0), Cmd(CommandKind::PHNSTARTPOS, 2, 0),
                                          Cmd(CommandKind::PHNSTARTPOS, 3, 0), Cmd(CommandKind::MARKER, 2)};
    EXPECT_EQ(channel.events, expect);
}

TEST_F(OlaBuffer, PlannedLengthSaturates) {
    s.ola.sampleRate = 48000;
    // At 48 samples per millisecond the largest int32_t would overflow 32 bits, so the planned
    // length is held at 2147483647 instead of wrapping.
    SS::EmitPhoneStart(ctx, s.ola, 3, std::numeric_limits<int32_t>::max(), nullptr);
    SS::ForwardOutput(ctx, s.ola);
    EXPECT_EQ(channel.events, (std::vector<OutEvent>{Cmd(CommandKind::PHNSTARTPOS, 3, 2147483647)}));
}

TEST_F(OlaBuffer, DeemphasisOnTheWayOut) {
    Add(Samples(100, 0), 0);
    Add(Samples(600, 100), 100);
    // Setting the factor after both Add calls still affects everything, since the 700 samples fit
    // in the ring and the filter runs as they leave it.
    s.ola.deemphasis = 0.95f;
    const Samples out = FlushAll();
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 100, [](int16_t x) { return x == 0; }));
    // The numbers fit out = 1.95 * in + 0.95 * previous out: the first step gives 195, and a
    // constant 100 climbs towards 195 / 0.05 = 3900.
    EXPECT_EQ(out[100], 195);
    EXPECT_TRUE(std::is_sorted(out.begin() + 100, out.end()));
    EXPECT_EQ(out.back(), 3900);
    EXPECT_EQ(s.ola.filterState, 3900);

    // 0.0 lets the samples through and keeps the last one as the state.
    channel.samples.clear();
    // The reset returns the position to 0 and the factor to 0.0; otherwise the filter would alter
    // the four samples below.
    SS::ResetOlaBuffer(ctx, s.ola);
    const Samples p = {5, -3, 32767, 9};
    Add(p, 0);
    EXPECT_EQ(FlushAll(), p);
    EXPECT_EQ(s.ola.filterState, 9);
}

}  // namespace
}  // namespace mirt
