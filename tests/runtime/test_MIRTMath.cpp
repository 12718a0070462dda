/*
 * Checks number conversion and 16-bit sample arithmetic against worked values and reference
 * formulas. Floats are split into mantissa and exponent and joined again, integers are divided and
 * interpolated, and sample blocks are copied, scaled, mixed and faded. Block routines take a start
 * index and a count; ramps and fades add the position of the first sample within the whole fade
 * and its length, so a long fade can be done in pieces. Many inputs are chosen where 32-bit
 * products overflow or results leave the 16-bit range.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runtime/MIRTMath.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

using namespace MIRTMath;

class MathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        // Init runs inside an export, so a fatal error gives a status to test instead of ending
        // the process.
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { Init(c); }), 0);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }
    InstanceContext* ctx = nullptr;
};

// --- reals ------------------------------------------------------------------

TEST_F(MathTest, RealToMantExpKnownPairs) {
    struct Case {
        float x;
        int32_t mant;
        int32_t exp;
    };
    // The value is mant / 2^30 * 2^exp with a mantissa part from 0.5 up to 1: 1.0 gives 2^29 and
    // exponent 1, 0.75 gives 0.75 * 2^30 and exponent 0. Both zeros, infinity and NaN give the
    // pair 0, 0.
    const Case cases[] = {{1.0f, 536870912, 1}, {0.75f, 805306368, 0}, {-0.75f, -805306368, 0},
                          {0.0f, 0, 0},         {-0.0f, 0, 0},         {std::numeric_limits<float>::infinity(), 0, 0},
                          {std::nanf(""), 0, 0}};
    for (const Case& c : cases) {
        int32_t mant = -1;
        int32_t exp = -1;
        RealToMantExp(ctx, c.x, mant, exp);
        EXPECT_EQ(mant, c.mant) << c.x;
        EXPECT_EQ(exp, c.exp) << c.x;
    }
}

void ExpectRoundTrip(InstanceContext* ctx, float x) {
    int32_t mant = 0;
    int32_t exp = 0;
    RealToMantExp(ctx, x, mant, exp);
    float back = 1.0f;
    MantExpToReal(ctx, mant, exp, back);
    // Compares bits, so a difference in the last place fails. Minus zero is the exception: its
    // pair 0, 0 has no sign, so it comes back as plain zero.
    ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(x == 0.0f ? 0.0f : x))
        << x << " -> (" << mant << ", " << exp << ")";
}

TEST_F(MathTest, MantExpRoundTripIsExact) {
    for (int32_t e = -149; e <= 127; ++e) ExpectRoundTrip(ctx, std::ldexp(1.0f, e));
    std::mt19937 rng(7);
    for (int32_t i = 0; i < 3000000; ++i) {
        // Random bit patterns spread over the exponents and both signs, subnormals included; the
        // fixed seed repeats the same values in each run.
        const float x = std::bit_cast<float>(static_cast<uint32_t>(rng()));
        if (std::isfinite(x)) ExpectRoundTrip(ctx, x);
    }
}

TEST_F(MathTest, MantExpToRealExtremeExponents) {
    float x = 0.0f;
    MantExpToReal(ctx, 1 << 29, std::numeric_limits<int32_t>::max(), x);
    EXPECT_TRUE(std::isinf(x));
    MantExpToReal(ctx, 1 << 29, std::numeric_limits<int32_t>::min(), x);
    EXPECT_EQ(x, 0.0f);
    MantExpToReal(ctx, 3, 30, x);  // not normalised: 3 * 2^0
    EXPECT_EQ(x, 3.0f);
}

TEST_F(MathTest, RoundingHalvesAwayAndSaturates) {
    struct Case {
        float x;
        int32_t round;
        int32_t toShort;
    };
    // 40000 fits 32 bits but not 16, and 1e10 fits neither, so each result stops at the limit of
    // its own type. NaN gives 0.
    const Case cases[] = {{2.5f, 3, 3},
                          {-2.5f, -3, -3},
                          {2.49f, 2, 2},
                          {40000.0f, 40000, 32767},
                          {-40000.0f, -40000, -32768},
                          {1e10f, std::numeric_limits<int32_t>::max(), 32767},
                          {-1e10f, std::numeric_limits<int32_t>::min(), -32768},
                          {std::nanf(""), 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Round(ctx, c.x), c.round) << c.x;
        EXPECT_EQ(RoundToShort(ctx, c.x), c.toShort) << c.x;
    }
}

// --- integers ---------------------------------------------------------------

TEST_F(MathTest, GcdAndMulDivRound) {
    EXPECT_EQ(Gcd(ctx, 12, 18), 6);
    EXPECT_EQ(Gcd(ctx, 7, 0), 7);
    EXPECT_EQ(Gcd(ctx, 441, 160), 1);
    struct Case {
        int32_t a, b, c, expected;
    };
    // The first case is 3000000000 / 7 = 428571428.57, rounded up. Halves such as 21 / 2 = 10.5
    // move away from zero with the sign of the whole quotient, and the last case saturates.
    const Case cases[] = {
        {1000000, 3000, 7, 428571429},  // a * b exceeds 32 bits
        {7, 3, 2, 11},
        {-7, 3, 2, -11},  // halves away from zero for negative operands too
        {7, -3, 2, -11},
        {7, 3, -2, -11},
        {-7, -3, 2, 11},
        {10, 1, 4, 3},
        {-10, 1, 4, -3},
        {std::numeric_limits<int32_t>::max(), 4, 1, std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(MulDivRound(ctx, c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST_F(MathTest, InterpolValIFollowsTheCursor) {
    const int32_t times[] = {0, 10, 20};
    const int32_t values[] = {100, 200, 400};
    // The cursor is passed by reference and moves forward with the time, so it is reset to 0
    // before going back to an earlier time.
    int32_t index = 0;
    EXPECT_EQ(InterpolValI(ctx, times, values, 3, index, 5), 150);
    // Between 10 and 20: 200 + (400 - 200) * 5 / 10 = 300. Times before the first or after the
    // last point give the end values.
    EXPECT_EQ(InterpolValI(ctx, times, values, 3, index, 15), 300);
    EXPECT_EQ(InterpolValI(ctx, times, values, 3, index, 25), 400);
    index = 0;
    EXPECT_EQ(InterpolValI(ctx, times, values, 3, index, -1), 100);
    index = 0;
    EXPECT_EQ(InterpolValI(ctx, times, values, 3, index, 20), 400);

    const int32_t dup[] = {0, 10, 10, 20};
    const int32_t dupValues[] = {0, 100, 300, 0};
    // The cursor names the right-hand point. Points 1 and 2 share time 10, so there is no time
    // difference to divide by, and the result is the mean of 100 and 300.
    index = 2;
    EXPECT_EQ(InterpolValI(ctx, dup, dupValues, 4, index, 5), 200);

    // No points: 0 without reading the arrays.
    index = 0;
    EXPECT_EQ(InterpolValI(ctx, nullptr, nullptr, 0, index, 5), 0);

    // A product beyond 32 bits.
    const int32_t wide[] = {0, 2000000};
    const int32_t wideValues[] = {0, 2000000};
    index = 0;
    EXPECT_EQ(InterpolValI(ctx, wide, wideValues, 2, index, 1000000), 1000000);

    platform::ConsoleCapture cap;
    const int32_t down[] = {0, 10, 5};
    const int32_t downValues[] = {0, 100, 300};
    // Points 1 and 2 run backwards, from 10 to 5: the message is printed and their mean is
    // returned again.
    index = 2;
    EXPECT_EQ(InterpolValI(ctx, down, downValues, 3, index, 5), 200);
    EXPECT_EQ(cap.Take(), "*** MIRTMath.InterpolValI: time difference < 0\n");
}

TEST_F(MathTest, SmoothIntsAndIntArrays) {
    int32_t values[] = {0, 3, 6, 9};
    int32_t work[4] = {};
    SmoothInts(ctx, values, 4, work);
    // The ends have one neighbour and match a truncated mean of two: (0 + 3) / 2 = 1 and (6 + 9) /
    // 2 = 7.
    const int32_t expected[] = {1, 3, 6, 7};
    EXPECT_TRUE(EqualInts(ctx, values, 4, expected, 4));
    EXPECT_FALSE(EqualInts(ctx, values, 4, expected, 3));
    EXPECT_TRUE(EqualInts(ctx, nullptr, 0, nullptr, 0));
    int32_t one[] = {5};
    SmoothInts(ctx, one, 1, work);
    EXPECT_EQ(one[0], 5);
    ClearInts(ctx, values, 4);
    EXPECT_EQ(values[3], 0);
}

// --- sample blocks ------------------------------------------------------------

TEST_F(MathTest, BlockRoutinesTouchOnlyTheirRange) {
    // The 9 at each end is a guard: it changes if a routine steps outside its range.
    std::vector<int16_t> s = {9, 1, 2, 3, 9};
    ReverseShorts(ctx, s.data(), 1, 3);
    EXPECT_EQ(s, (std::vector<int16_t>{9, 3, 2, 1, 9}));
    ClearShorts(ctx, s.data(), 1, 2);
    EXPECT_EQ(s, (std::vector<int16_t>{9, 0, 0, 1, 9}));
    const int16_t src[] = {7, 8};
    CopyShorts(ctx, src, 0, 2, s.data(), 3);
    EXPECT_EQ(s, (std::vector<int16_t>{9, 0, 0, 7, 8}));
    CopyShorts(ctx, s.data(), 3, 0, s.data(), 0);
    EXPECT_EQ(s[0], 9);
    // Overlapping copy runs upward, index by index.
    CopyShorts(ctx, s.data(), 0, 4, s.data(), 1);
    // Each step reads what the step before wrote, so the first 9 spreads. A copy that kept the
    // source intact would give 9, 9, 0, 0, 7.
    EXPECT_EQ(s, (std::vector<int16_t>{9, 9, 9, 9, 9}));
    const uint8_t bytes[] = {1, 2, 3};
    uint8_t out[3] = {};
    CopyBytes(ctx, bytes, 1, 2, out, 0);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 0);
}

TEST_F(MathTest, GainsAndMixingSaturate) {
    int16_t s[] = {20000, -3, 30000, -30000};
    ScaleShorts(ctx, s, 0, 1, 200);
    EXPECT_EQ(s[0], 32767);
    // Gains are percent and the result is cut toward zero: -3 * 50 / 100 = -1.5 becomes -1.
    ScaleShorts(ctx, s, 1, 1, 50);
    EXPECT_EQ(s[1], -1);
    ScaleShorts(ctx, s, 2, 2, 1000000);  // product beyond 32 bits
    EXPECT_EQ(s[2], 32767);
    EXPECT_EQ(s[3], -32768);

    int16_t d[] = {30000, -30000, 5};
    const int16_t a[] = {10000, -10000, -6};
    AddShorts(ctx, a, 0, 3, d, 0);
    EXPECT_EQ(d[0], 32767);
    EXPECT_EQ(d[1], -32768);
    EXPECT_EQ(d[2], -1);

    int16_t one[] = {3};
    const int16_t four[] = {4};
    // With one sample the weight i / n of the source is 0, so the old value stays.
    CrossFadeShorts(ctx, four, 0, 1, one, 0);
    EXPECT_EQ(one[0], 3);
    int16_t x[] = {400, 400, 400, 400};
    const int16_t zeros[4] = {};
    CrossFadeShorts(ctx, zeros, 0, 4, x, 0);
    EXPECT_EQ(std::vector<int16_t>(x, x + 4), (std::vector<int16_t>{400, 300, 200, 100}));
    // A long cross-fade: products beyond 32 bits.
    std::vector<int16_t> longDst(100000, 32767);
    const std::vector<int16_t> longSrc(100000, 32767);
    CrossFadeShorts(ctx, longSrc.data(), 0, 100000, longDst.data(), 0);
    EXPECT_EQ(longDst[99999], 32767);
    EXPECT_EQ(longDst[50000], 32767);
}

TEST_F(MathTest, CrossFadesMatchTheirFormula) {
    // dst[i] := (dst[i] * (n - i) + src[i] * i) div n, truncated toward zero, for fade lengths
    // up to beyond 32768 and samples at both ends of the range.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(-32768, 32767);
    for (int32_t n : {2, 3, 7, 64, 443, 4097, 32768, 32769}) {
        std::vector<int16_t> src(static_cast<std::size_t>(n)), dst(src.size());
        for (std::size_t i = 0; i < src.size(); ++i) {
            // Puts the extremes in at fixed steps; at i = 0, 35, 70 the lowest source meets the
            // highest destination.
            src[i] = i % 5 == 0 ? int16_t{-32768} : static_cast<int16_t>(d(rng));
            dst[i] = i % 7 == 0 ? int16_t{32767} : static_cast<int16_t>(d(rng));
        }
        // Must be computed before the call, which overwrites dst. A weighted mean of two 16-bit
        // samples fits 16 bits, so the cast loses nothing.
        std::vector<int16_t> expected(src.size());
        for (int32_t i = 0; i < n; ++i) {
            const int64_t mix = int64_t{dst[static_cast<std::size_t>(i)]} * (n - i) +
                                int64_t{src[static_cast<std::size_t>(i)]} * i;
            expected[static_cast<std::size_t>(i)] = static_cast<int16_t>(mix / n);
        }
        CrossFadeShorts(ctx, src.data(), 0, n, dst.data(), 0);
        EXPECT_EQ(dst, expected) << n;
    }
}

TEST_F(MathTest, Ramps) {
    int16_t s[] = {1000, 1000, 1000, 1000};
    RampIn(ctx, s, 0, 4, 0, 4);
    EXPECT_EQ(std::vector<int16_t>(s, s + 4), (std::vector<int16_t>{0, 250, 500, 750}));
    int16_t t[] = {1000, 1000, 1000, 1000};
    // At equal positions the weights of RampIn and RampOut add up to the whole: 250 + 750 = 1000.
    // The last sample here is 250, not 0, because the ramp would end at position 4.
    RampOut(ctx, t, 0, 4, 0, 4);
    EXPECT_EQ(std::vector<int16_t>(t, t + 4), (std::vector<int16_t>{1000, 750, 500, 250}));
    int16_t w[] = {30000};
    RampIn(ctx, w, 0, 1, 100000, 200000);  // 30000 * 100000 exceeds 32 bits
    EXPECT_EQ(w[0], 15000);
    RampOut(ctx, w, 0, 1, 100000, 200000);
    EXPECT_EQ(w[0], 7500);
}

TEST_F(MathTest, RampsTruncateExactlyForEveryLengthAndSample) {
    // Ramps over one period and over long overlaps: each sample is s * w / total truncated
    // toward zero, negative samples and the extremes included.
    for (int32_t total : {1, 2, 3, 7, 100, 443, 444, 1000, 9999, 65535, 65536, 65537, 88600}) {
        for (int16_t v : {int16_t{-32768}, int16_t{-30001}, int16_t{-7}, int16_t{1}, int16_t{29999}, int16_t{32767}}) {
            std::vector<int16_t> in(static_cast<std::size_t>(total), v);
            std::vector<int16_t> out(in);
            RampIn(ctx, in.data(), 0, total, 0, total);
            RampOut(ctx, out.data(), 0, total, 0, total);
            for (int32_t i = 0; i < total; ++i) {
                // Integer division cuts toward zero, so -7 at position 1 of 2 gives -3, not -4.
                // The 64-bit product keeps the reference itself from overflowing.
                ASSERT_EQ(in[static_cast<std::size_t>(i)], static_cast<int16_t>(int64_t{v} * i / total)) << total;
                ASSERT_EQ(out[static_cast<std::size_t>(i)], static_cast<int16_t>(int64_t{v} * (total - i) / total))
                    << total;
            }
        }
    }
}

TEST_F(MathTest, LinearFades) {
    // Fade-in over 100 samples with floor 0: zero at 0, unchanged from 100 on,
    // also past the end of the fade.
    int16_t s[] = {10000, 10000, 10000, 10000};
    // The last three arguments are position, fade length and floor in percent. Three calls
    // continue one fade piece by piece: the sample at position 50 of 100 gets half.
    FadeInLin(ctx, s, 0, 1, 0, 100, 0);
    FadeInLin(ctx, s, 1, 1, 50, 100, 0);
    FadeInLin(ctx, s, 2, 2, 100, 100, 0);
    EXPECT_EQ(std::vector<int16_t>(s, s + 4), (std::vector<int16_t>{0, 5000, 10000, 10000}));
    int16_t past[] = {32767};
    FadeInLin(ctx, past, 0, 1, 150, 100, 0);
    EXPECT_EQ(past[0], 32767);
    int16_t f[] = {10000, 10000};
    // A floor of 50 limits the fade to the upper half: the fade-in starts at 50 percent, and the
    // fade-out ends there.
    FadeInLin(ctx, f, 0, 1, 0, 100, 50);
    FadeOutLin(ctx, f, 1, 1, 100, 100, 50);
    EXPECT_EQ(f[0], 5000);
    EXPECT_EQ(f[1], 5000);
    int16_t o[] = {10000, 10000, 10000};
    FadeOutLin(ctx, o, 0, 3, 0, 2, 0);
    EXPECT_EQ(std::vector<int16_t>(o, o + 3), (std::vector<int16_t>{10000, 5000, 0}));
    // A fade of several million samples does not overflow.
    int16_t late[] = {10000};
    FadeInLin(ctx, late, 0, 1, 3000000, 6000000, 0);
    EXPECT_EQ(late[0], 5000);
}

// Gain of a table fade at position p of total: a full-scale sample with floor 0.
int16_t TableGainAt(InstanceContext* ctx, void (*fade)(InstanceContext*, int16_t*, int32_t, int32_t, int32_t,
                                                      int32_t, int32_t),
                    int32_t p, int32_t total) {
    int16_t s[] = {32767};
    fade(ctx, s, 0, 1, p, total, 0);
    return s[0];
}

TEST_F(MathTest, TableFadeGains) {
    struct Case {
        void (*fade)(InstanceContext*, int16_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
        int32_t p;
        int16_t gain;
    };
    // Cases pair up: a fade-out at p has the gain of the fade-in at 100 - p, as with 29704 for
    // FadeInExp at 99 and FadeOutExp at 1.
    const Case cases[] = {
        {&FadeInLog, 0, 1},    {&FadeInLog, 1, 1004},   {&FadeInLog, 50, 23490}, {&FadeInLog, 99, 32626},
        {&FadeInExp, 0, 2},    {&FadeInExp, 50, 221},   {&FadeInExp, 99, 29704}, {&FadeOutLog, 100, 1},
        {&FadeOutLog, 50, 23490}, {&FadeOutExp, 100, 2}, {&FadeOutExp, 1, 29704},
        // The top of the logarithmic tables interpolates to 32768: saturated.
        {&FadeInLog, 100, 32767}, {&FadeOutLog, 0, 32767},
        // Positions beyond the fade are held at its end.
        {&FadeInLog, 250, 32767}, {&FadeInExp, -5, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(TableGainAt(ctx, c.fade, c.p, 100), c.gain) << c.p;

    int16_t neg[] = {-32768};
    FadeInLog(ctx, neg, 0, 1, 100, 100, 0);
    EXPECT_EQ(neg[0], -32768);

    int16_t s[] = {10000, 10000};
    FadeInLog(ctx, s, 0, 1, 0, 100, 50);
    FadeInLog(ctx, s, 1, 1, 50, 100, 50);
    EXPECT_EQ(s[0], 5000);
    // The floor takes half and the curve scales the rest: 5000 + 5000 * 23490 / 32767 = 8584.
    EXPECT_EQ(s[1], 8584);

    // Far positions need 64-bit products (3000 * p exceeds 32 bits).
    EXPECT_EQ(TableGainAt(ctx, &FadeInLog, 1500000, 3000000), 23490);

    // Forgotten at engine shutdown, built again by the next fade.
    ResetGlobals(ctx);
    // The same gain as in the cases above shows that the rebuilt table matches the first.
    EXPECT_EQ(TableGainAt(ctx, &FadeInLog, 1, 100), 1004);
}

}  // namespace
}  // namespace mirt
