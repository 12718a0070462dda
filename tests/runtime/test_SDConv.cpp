/*
 * Checks the mu-law and A-law conversions of SDConv over the whole 16-bit input range, then at
 * chosen interval edges, with illegal codes and with array bounds. The fixture gives each test a
 * fresh runtime instance and a console capture through which error lines are compared. Its
 * single-value decoders call the array routines with a length of one, so the round trips exercise
 * those too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/SDConv.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

class SDConvTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        SDConv::Init(ctx);
        EXPECT_EQ(cap.Take(), "");  // the table self-test finds no bad code
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    int16_t Mu(int16_t x) { return SDConv::EncodeMuLaw(ctx, x); }
    int16_t A(int16_t x) { return SDConv::EncodeALaw(ctx, x); }
    // Decoding works in place: the by-value parameter is a one-element array that holds the code
    // going in and the sample coming out.
    int16_t DecodeMu(int16_t c) {
        SDConv::DecodeMuLawArray(ctx, &c, 1, 1);
        return c;
    }
    int16_t DecodeA(int16_t c) {
        SDConv::DecodeALawArray(ctx, &c, 1, 1);
        return c;
    }

    platform::ConsoleCapture cap;
    InstanceContext* ctx = nullptr;
};

// Reference G.711 mu-law (magnitude clipped at 32635, bias 132) with the top bit inverted.
int32_t G711MuLaw(int32_t x) {
    int32_t sign = x < 0 ? 0x80 : 0;
    int32_t mag = x < 0 ? -x : x;
    // The clip keeps the biased magnitude within 15 bits, as 32635 + 132 = 32767.
    if (mag > 32635) mag = 32635;
    mag += 132;
    int32_t exp = 7;
    // Finds the highest set bit, with bit 14 counting as segment 7. For x = 1000 the biased
    // magnitude is 1132, whose top bit is 10, so exp is 3, mant is (1132 >> 6) & 15 = 1 and the
    // code is 78.
    for (int32_t mask = 0x4000; (mag & mask) == 0 && exp > 0; mask >>= 1) --exp;
    const int32_t mant = (mag >> (exp + 3)) & 0x0F;
    return (~(sign | (exp << 4) | mant) & 0xFF) ^ 0x80;
}

TEST_F(SDConvTest, MuLawAgreesWithG711ForEveryInputAndRoundTripsStably) {
    for (int32_t x = -32768; x <= 32767; ++x) {
        const int16_t c = Mu(static_cast<int16_t>(x));
        ASSERT_EQ(c, G711MuLaw(x)) << "x=" << x;
        const int16_t y = DecodeMu(c);
        ASSERT_LE(y, x) << "decoding gives the lowest value of the interval";
        ASSERT_EQ(Mu(y), c) << "x=" << x;
    }
}

TEST_F(SDConvTest, ALawRoundTripIsStableAndFollowsG711ShiftedToTheIntervals) {
    for (int32_t x = -32768; x <= 32767; ++x) {
        const int16_t c = A(static_cast<int16_t>(x));
        ASSERT_GE(c, 0);
        ASSERT_LE(c, 255);
        ASSERT_EQ(A(DecodeA(c)), c) << "x=" << x;
        // The code's interval holds x: the decoded value lies within it, so a
        // neighbour of x on the far side of the decoded value has the same code.
        const int32_t d = DecodeA(c);
        // For x = 8 the code 0xD4 decodes to 15, so the midpoint 11 must encode to 0xD4 as well.
        const int32_t lo = x < d ? x : d;
        const int32_t hi = x < d ? d : x;
        ASSERT_EQ(A(static_cast<int16_t>((lo + hi) / 2)), c) << "x=" << x;
    }
}

TEST_F(SDConvTest, EdgeValues) {
    struct Case {
        int16_t x;
        int16_t mu;
    };
    for (const Case& k : {Case{0, 127}, Case{4, 126}, Case{3, 127}, Case{-1, 255}, Case{-3, 255},
                          Case{-32768, 128}, Case{-31612, 128}, Case{31612, 0}, Case{31611, 1},
                          Case{32767, 0}}) {
        EXPECT_EQ(Mu(k.x), k.mu) << k.x;
    }
    EXPECT_EQ(DecodeMu(127), 0);
    EXPECT_EQ(DecodeMu(126), 4);
    EXPECT_EQ(DecodeMu(128), -32768);
    EXPECT_EQ(DecodeMu(0), 31612);
    // Mu-law decodes to the lowest value, which for a negative code is the largest magnitude: code
    // 254 covers -11 to -4 and gives -11.
    EXPECT_EQ(DecodeMu(129), 1 - 31612);
    EXPECT_EQ(DecodeMu(254), -11);

    EXPECT_EQ(A(0), 0xD5);
    EXPECT_EQ(A(-8), 0xD5);
    EXPECT_EQ(A(7), 0xD5);
    EXPECT_EQ(A(-9), 0x55);
    EXPECT_EQ(A(-23), 0x55);
    EXPECT_EQ(A(8), 0xD4);
    EXPECT_EQ(A(23), 0xD4);
    EXPECT_EQ(A(32767), 0xAA);
    EXPECT_EQ(A(31736), 0xAA);
    EXPECT_EQ(A(31735), A(31000));
    EXPECT_EQ(A(-5639), 0x00);
    EXPECT_EQ(A(-5384), 0x00);
    // A-law decodes to the middle of the interval, truncated toward zero: 0xD4 covers 8 to 23 and
    // gives 31 / 2 = 15.
    EXPECT_EQ(DecodeA(0xD5), 0);
    EXPECT_EQ(DecodeA(0x55), -16);
    EXPECT_EQ(DecodeA(0xD4), 15);
    EXPECT_EQ(DecodeA(0x80), 5495);
    EXPECT_EQ(DecodeA(0x00), -5511);
    EXPECT_EQ(DecodeA(0xAA), (31736 + 32767) / 2);
    EXPECT_EQ(DecodeA(0x2A), (-32768 + -31752) / 2);
}

TEST_F(SDConvTest, IllegalCodesPrintALineAndDecodeAsCodeZero) {
    // Codes on both sides of 0 to 255 are tried; the legal 127 at the end shows that conversion
    // goes on after a bad one.
    int16_t mu[3] = {256, -1, 127};
    SDConv::DecodeMuLawArray(ctx, mu, 3, 3);
    EXPECT_EQ(mu[0], 31612);
    EXPECT_EQ(mu[1], 31612);
    EXPECT_EQ(mu[2], 0);
    EXPECT_EQ(cap.Take(),
              "*** illegal mu-law or A-law value encountered: 256\n"
              "*** illegal mu-law or A-law value encountered: -1\n");
    int16_t a[1] = {256};
    SDConv::DecodeALawArray(ctx, a, 1, 1);
    EXPECT_EQ(a[0], -5511);
    EXPECT_EQ(cap.Take(), "*** illegal mu-law or A-law value encountered: 256\n");
}

TEST_F(SDConvTest, ArraysConvertOnlyTheFirstNWithinCapacity) {
    int16_t s[4] = {0, 8, 0, 0};
    SDConv::EncodeALawArray(ctx, s, 4, 2);
    EXPECT_EQ(s[0], 0xD5);
    EXPECT_EQ(s[1], 0xD4);
    EXPECT_EQ(s[2], 0);
    // The array now holds 0xD5, 0xD4, 0, 0. Three elements are encoded, so s[2] turns from sample
    // 0 into code 127 while s[3] stays untouched.
    SDConv::EncodeMuLawArray(ctx, s, 3, 10);  // cut to the capacity
    EXPECT_EQ(s[2], 127);
    EXPECT_EQ(s[3], 0);
    SDConv::EncodeMuLawArray(ctx, s, 4, 0);
    EXPECT_EQ(s[3], 0);
}

}  // namespace
}  // namespace mirt
