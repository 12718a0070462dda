/*
 * Checks a filter with few taps at long delays, used for echoes and for voice-given coefficients.
 * Echo computes taps into the fixture's arrays, or a test fills them itself; MakeFilter turns them
 * into the record f, and Filter runs a signal through it and flushes. The result in out is
 * compared with Expected, which evaluates the difference equation over the whole signal. Illegal
 * parameters must be corrected with a message, and the filter must still work.
 */
#include <cmath>
#include <limits>
#include <string>

#include "tests/acoustic/PostprocFixture.h"

namespace mirt {
namespace {

namespace PP = MIRTPostproc;

// The fixture owns one filter record; MakeFilter disposes of the old one before it builds the
// next.
class Sparse : public PostprocTest {
protected:
    void TearDown() override {
        PP::DisposeSparseFilter(ctx, f);
        PostprocTest::TearDown();
    }

    void Echo(int32_t delayMs, int32_t decay, int32_t portion, int32_t rate) {
        PP::GetRecEchoFilter(ctx, delayMs, decay, portion, rate, nFF, nFB, ffCoef, fbCoef, ffDelay, fbDelay);
    }
    void MakeFilter() {
        PP::DisposeSparseFilter(ctx, f);
        PP::InitSparseFiltering(ctx, nFF, nFB, ffCoef, fbCoef, ffDelay, fbDelay, f);
    }
    void Filter(const Samples& x, std::size_t block = 1000) {
        for (std::size_t i = 0; i < x.size(); i += block) {
            const std::size_t k = std::min(block, x.size() - i);
            PP::SparseFilter(ctx, f, static_cast<int32_t>(k), x.data() + i, Sink());
        }
        // Output is held back until a piece of 1024 is full, so the flush is needed to get the
        // remainder.
        PP::FlushSparseFilter(ctx, f, Sink());
    }

    // The filter's difference equation over whole signals, for the record's taps.
    Samples Expected(const Samples& x) const {
        Samples y(x.size());
        // The signal before time 0 counts as silence, both for the input and for the fed-back
        // output.
        auto at = [](const Samples& s, int64_t t) -> int64_t { return t >= 0 ? s[static_cast<std::size_t>(t)] : 0; };
        for (int64_t t = 0; t < static_cast<int64_t>(x.size()); ++t) {
            int64_t acc = 0;
            // The taps come from the record, not from the arrays, so corrections made while
            // building the filter are included.
            for (int32_t k = 0; k < f->nFF; ++k) acc += int64_t{f->ffCoef[k]} * at(x, t - f->ffDelay[k]);
            // Feedback tap 0 is the divisor below, so the sum starts at tap 1. The fed-back values
            // are the saturated ones already stored in y.
            for (int32_t k = 1; k < f->nFB; ++k) acc -= int64_t{f->fbCoef[k]} * at(y, t - f->fbDelay[k]);
            y[static_cast<std::size_t>(t)] = PP::SaturateShort(acc / f->fbCoef[0]);
        }
        return y;
    }

    int32_t nFF = 0, nFB = 0;
    PP::TapArray ffCoef{}, fbCoef{}, ffDelay{}, fbDelay{};
    PP::SparseFilterRecord* f = nullptr;
};

TEST_F(Sparse, EchoDesignCorrectsItsParameters) {
    struct Case {
        int32_t delayMs, decay, portion, rate;
        int32_t D, ff1, fb1;
        const char* message;
    };
    // The delay is in samples: 30 ms at 22050 Hz is 661.5, rounded to 662. The forward tap is
    // minus the decay percentage of 32768, so 50 gives -16384. The feedback tap is the share of it
    // that the portion leaves: portion 100 gives 0, and 50 gives half. A delay of 1000 ms is held
    // to 3999 samples, which the message shows as 249 whole milliseconds.
    const Case cases[] = {
        {100, 50, 100, 16000, 1600, -16384, 0, ""},
        {100, 50, 0, 16000, 1600, -16384, -16384, ""},
        {30, 100, 50, 22050, 662, -32768, -16384, ""},
        {100, 50, 150, 16000, 1600, -16384, -8192,
         "***** GetRecEchoFilter: illegal echo portion value; changed to 50\n"},
        {100, 101, 100, 16000, 1600, -16384, 0, "***** GetRecEchoFilter: illegal echo decay value; changed to 50\n"},
        {-5, 50, 100, 16000, 16, -16384, 0, "***** GetRecEchoFilter: illegal delay value; changed to 1\n"},
        {1000, 50, 100, 16000, 3999, -16384, 0, "***** GetRecEchoFilter: echo delay too large; changed to 249\n"},
        {0, 50, 100, 16000, 1, -16384, 0,
         "***** GetRecEchoFilter: echo delay below one sample; changed to 1 sample\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delayMs << " ms, decay " << c.decay << ", portion " << c.portion);
        Echo(c.delayMs, c.decay, c.portion, c.rate);
        EXPECT_EQ(nFF, 2);
        EXPECT_EQ(nFB, 2);
        EXPECT_EQ(ffCoef[0], 32768);
        EXPECT_EQ(fbCoef[0], 32768);
        EXPECT_EQ(ffDelay[0], 0);
        EXPECT_EQ(fbDelay[0], 0);
        EXPECT_EQ(ffDelay[1], c.D);
        EXPECT_EQ(fbDelay[1], c.D);
        EXPECT_EQ(ffCoef[1], c.ff1);
        EXPECT_EQ(fbCoef[1], c.fb1);
        EXPECT_EQ(console.Take(), c.message);
    }
}

TEST_F(Sparse, EchoImpulseResponse) {
    Echo(100, 50, 100, 16000);
    MakeFilter();
    Samples x(4000, 0);
    x[0] = 16384;
    Filter(x);
    Samples want(4000, 0);
    want[0] = 16384;
    // The echo is inverted: 16384 * -16384 / 32768 = -8192, 100 ms or 1600 samples later. Without
    // feedback nothing follows it.
    want[1600] = -8192;
    EXPECT_EQ(out, want);

    // With feedback the echo itself is fed back at the same delay.
    Echo(100, 50, 0, 16000);
    MakeFilter();
    out.clear();
    Filter(x);
    EXPECT_EQ(out[0], 16384);
    EXPECT_EQ(out[1600], 0);  // x - d x[t-D] + d y[t-D] = 0 - 8192 + 8192
    EXPECT_EQ(out, Expected(x));
}

TEST_F(Sparse, FullScaleEchoSaturates) {
    Echo(10, 100, 100, 16000);  // y = x - x[t-160]
    MakeFilter();
    Samples x(320, 32767);
    // From sample 160 on the exact result is -32768 - 32767 = -65535, far below the 16-bit range,
    // so it must stay at -32768 and not wrap to 1.
    std::fill(x.begin() + 160, x.end(), -32768);
    Filter(x);
    for (std::size_t t = 160; t < 320; ++t) ASSERT_EQ(out[t], -32768) << t;

    Echo(10, 100, 0, 16000);  // y = x - x[t-160] + y[t-160]
    MakeFilter();
    out.clear();
    const Samples noise = Noise(20000);
    Filter(noise, 1024);
    // With feedback a saturated output returns 160 samples later, so clipping at a different point
    // in the calculation would change later samples too.
    EXPECT_EQ(out, Expected(noise));
}

TEST_F(Sparse, RunMatchesTheDifferenceEquationInPiecesOf1024) {
    nFF = 3;
    nFB = 3;
    // The divisor 40000 differs from 32768, which shows that the filter divides by the feedback
    // tap 0 it was given. Delay 3999 is the longest one accepted.
    ffCoef = {20000, -7000, 12000};
    ffDelay = {0, 1, 3999};
    fbCoef = {40000, 9000, -3000};
    fbDelay = {0, 2, 17};
    MakeFilter();
    const Samples x = Noise(5000, 7);
    Filter(x, 333);
    EXPECT_EQ(out, Expected(x));
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0], 1024);
    // Blocks of 333 go in, yet pieces of 1024 come out; the last holds the remaining 904.
    EXPECT_EQ(pieces[4], 5000 - 4 * 1024);
}

TEST_F(Sparse, IllegalTapsAreSkippedOrReplaced) {
    struct Case {
        const char* name;
        int32_t nFF, nFB;
        PP::TapArray ffCoef, ffDelay, fbCoef, fbDelay;
        int32_t wantFF, wantFB, wantFB0;
        const char* message;
    };
    // If no forward tap is left, one is put in its place, so the count is still 1. A zero divisor
    // is replaced by 32768. With 101 taps the surplus is dropped before the arrays are read past
    // their 100 entries.
    const Case cases[] = {
        {"forward delay 4000", 2, 1, {32768, 5000}, {0, 4000}, {32768}, {0}, 1, 1, 32768,
         "***** InitSparseFiltering: illegal coefficient index 4000; coefficient ignored\n"},
        {"every forward tap skipped", 1, 1, {16384}, {-1}, {32768}, {0}, 1, 1, 32768,
         "***** InitSparseFiltering: illegal coefficient index -1; coefficient ignored\n"},
        {"no taps at all", 0, 0, {}, {}, {}, {}, 1, 1, 32768, ""},
        {"feedback divisor zero", 1, 1, {32768}, {0}, {0}, {0}, 1, 1, 32768,
         "***** InitSparseFiltering: feedback coefficient 0 is zero; changed to 32768\n"},
        {"too many taps", 101, 1, {32768}, {0}, {32768}, {0}, 100, 1, 32768,
         "***** InitSparseFiltering: 101 coefficients given; limited to 100\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nFF = c.nFF;
        nFB = c.nFB;
        ffCoef = c.ffCoef;
        ffDelay = c.ffDelay;
        fbCoef = c.fbCoef;
        fbDelay = c.fbDelay;
        MakeFilter();
        EXPECT_EQ(console.Take(), c.message);
        EXPECT_EQ(f->nFF, c.wantFF);
        EXPECT_EQ(f->nFB, c.wantFB);
        EXPECT_EQ(f->fbCoef[0], c.wantFB0);
    }
    // What is left of the first case's and the second case's forward taps passes the signal.
    const Samples x = Noise(500);
    for (int i = 0; i < 2; ++i) {
        nFF = cases[i].nFF;
        ffCoef = cases[i].ffCoef;
        ffDelay = cases[i].ffDelay;
        nFB = 1;
        fbCoef = {32768};
        fbDelay = {0};
        MakeFilter();
        out.clear();
        Filter(x);
        // In the second case the only tap, 16384 at delay -1, was dropped. The output equals the
        // input, so the replacement has unit gain and not the half gain of the lost tap.
        EXPECT_EQ(out, x);
    }
    console.Take();
}

TEST_F(Sparse, ParamFilterTakesTapKAtDelayK) {
    PP::RealTapArray ff{}, fb{};
    ff[0] = 0.5f;
    ff[1] = 0.25f;
    ff[2] = std::numeric_limits<float>::quiet_NaN();
    ff[3] = 1e6f;
    ff[4] = -0.125f;
    fb[0] = 1.0f;
    fb[1] = -0.5f;
    // The index of a coefficient is its delay in samples, and values are scaled by 32768: 0.5
    // becomes 16384. The NaN and the value out of range are left out.
    PP::InitParamFilter(ctx, 5, 2, ff, fb, f);
    EXPECT_EQ(console.Take(),
              "***** InitParamFilter: illegal value of coefficient 2; coefficient ignored\n"
              "***** InitParamFilter: illegal value of coefficient 3; coefficient ignored\n");
    ASSERT_EQ(f->nFF, 3);
    EXPECT_EQ(f->ffCoef[0], 16384);
    EXPECT_EQ(f->ffCoef[1], 8192);
    EXPECT_EQ(f->ffCoef[2], -4096);
    // The taps that remain move together in the record but keep their delay: coefficient 4 is now
    // tap 2, still at delay 4.
    EXPECT_EQ(f->ffDelay[2], 4);
    ASSERT_EQ(f->nFB, 2);
    EXPECT_EQ(f->fbCoef[0], 32768);
    EXPECT_EQ(f->fbCoef[1], -16384);
    EXPECT_EQ(f->fbDelay[1], 1);
    const Samples x = Noise(3000, 99);
    Filter(x);
    EXPECT_EQ(out, Expected(x));
}

}  // namespace
}  // namespace mirt
