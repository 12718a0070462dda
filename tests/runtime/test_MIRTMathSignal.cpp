#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/SDConv.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

using namespace MIRTMath;

class MathSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { Init(c); }), 0);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    int64_t WorkingInUse() { return MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working); }

    InstanceContext* ctx = nullptr;
};

// --- sine tables ---------------------------------------------------------------

TEST_F(MathSignalTest, DeltaSinCosGoldenValues) {
    struct Case {
        int32_t N, sin, cos;
    };
    // Angles are taken from the 32-bit value of 2*pi, hence sin(2*pi/1) = 188.
    const Case cases[] = {{0, 0, 0},
                          {1, 188, 1073741824},
                          {2, -94, -1073741824},
                          {3, 929887680, -536870976},
                          {4, 1073741824, -47},
                          {-4, -1073741824, -47},
                          {7, 839485184, 669467072},
                          {886, 7614518, 1073714816},
                          {1024, 6588356, 1073721600},
                          {-1024, -6588356, 1073721600},
                          {1 << 20, 6434, 1073741824}};
    platform::ConsoleCapture cap;
    for (const Case& c : cases) {
        int32_t s = -1;
        int32_t co = -1;
        DeltaSinCos(ctx, c.N, s, co);
        EXPECT_EQ(s, c.sin) << c.N;
        EXPECT_EQ(co, c.cos) << c.N;
    }
    EXPECT_EQ(cap.Take(), "");

    int32_t s = 0;
    int32_t co = 0;
    DeltaSinCos(ctx, 1000, s, co);
    EXPECT_EQ(s, 6746475);
    EXPECT_EQ(co, 1073720640);
    EXPECT_EQ(cap.Take(), "***** length 1000 not in range of delta sine table\n");
    DeltaSinCos(ctx, -(1 << 21), s, co);
    EXPECT_LT(s, 0);
    EXPECT_EQ(cap.Take(), "***** length -2097152 not in range of delta sine table\n");

    DeltaSinCos15(ctx, 4, s, co);
    EXPECT_EQ(s, 32768);
    EXPECT_EQ(co, 0);
    DeltaSinCos15(ctx, 12, s, co);
    EXPECT_EQ(s, 16384);
    EXPECT_EQ(co, 28378);
}

TEST_F(MathSignalTest, TablesAreBuiltOnceAndForgottenAtReset) {
    InitSinCosTables(ctx);
    const int64_t before = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
    InitSinCosTables(ctx);
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), before);
    ResetGlobals(ctx);
    int32_t s = 0;
    int32_t c = 0;
    DeltaSinCos(ctx, 4, s, c);  // builds them again
    EXPECT_EQ(s, 1073741824);
    EXPECT_GT(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), before);
}

// --- twiddles -------------------------------------------------------------------

TEST_F(MathSignalTest, FixedTwiddlesRotateBothFromTheOldPair) {
    // Golden values of the simultaneous rotation (new sine and cosine both
    // from the old pair); a rotation that used the new sine for the cosine
    // would give cos[1] = 20186 for N = 12.
    std::vector<int32_t> c(12), s(12);
    MakeTwiddlesFixed(ctx, 12, 0, 12, c.data(), s.data());
    EXPECT_EQ(c, (std::vector<int32_t>{32768, 28378, 16384, 0, -16384, -28378, -32768, -28378, -16384, 0, 16384,
                                       28378}));
    EXPECT_EQ(s, (std::vector<int32_t>{0, 16384, 28378, 32768, 28378, 16384, 0, -16384, -28378, -32768, -28378,
                                       -16384}));
    // For even N the mirror write at N/2 comes last: the generated sine -2 is stored negated.
    c.assign(10, 0);
    s.assign(10, 0);
    MakeTwiddlesFixed(ctx, 10, 0, 10, c.data(), s.data());
    EXPECT_EQ(c, (std::vector<int32_t>{32768, 26510, 10125, -10127, -26511, -32768, -26511, -10127, 10125, 26510}));
    EXPECT_EQ(s, (std::vector<int32_t>{0, 19261, 31165, 31164, 19259, 2, -19259, -31164, -31165, -19261}));
    // Without the mirror (count below N) and with a start angle.
    c.assign(5, 0);
    s.assign(5, 0);
    MakeTwiddlesFixed(ctx, 16, 0, 5, c.data(), s.data());
    EXPECT_EQ(c, (std::vector<int32_t>{32768, 30274, 23170, 12539, 0}));
    EXPECT_EQ(s, (std::vector<int32_t>{0, 12540, 23171, 30274, 32768}));
    c.assign(4, 0);
    s.assign(4, 0);
    MakeTwiddlesFixed(ctx, 10, 40, 4, c.data(), s.data());
    EXPECT_EQ(c, (std::vector<int32_t>{32365, 23170, 5125, -14877}));
    EXPECT_EQ(s, (std::vector<int32_t>{5126, 23171, 32365, 29196}));
}

TEST_F(MathSignalTest, RealTwiddlesAreFloatRotations) {
    std::vector<float> c(10), s(10);
    MakeTwiddlesReal(ctx, 10, 0, 10, c.data(), s.data());
    const std::vector<float> cos10 = {0x1p+0f,         0x1.9e377ap-1f,  0x1.3c6ef6p-2f,  -0x1.3c6ef2p-2f,
                                      -0x1.9e377cp-1f, -0x1.000002p+0f, -0x1.9e377cp-1f, -0x1.3c6ef2p-2f,
                                      0x1.3c6ef6p-2f,  0x1.9e377ap-1f};
    const std::vector<float> sin10 = {0.0f,           0x1.2cf23p-1f,   0x1.e6f0e2p-1f,  0x1.e6f0e4p-1f,
                                      0x1.2cf234p-1f, -0x1p-24f,       -0x1.2cf234p-1f, -0x1.e6f0e4p-1f,
                                      -0x1.e6f0e2p-1f, -0x1.2cf23p-1f};
    EXPECT_EQ(c, cos10);
    EXPECT_EQ(s, sin10);  // sin[5]: the generated 2^-24, mirrored last
}

// --- inverse transforms -----------------------------------------------------------

using Transform = void (*)(InstanceContext*, const int16_t*, const int16_t*, int32_t, int32_t, int32_t, int16_t*);

TEST_F(MathSignalTest, InverseTransformsOfSimpleSpectra) {
    for (Transform t : {&InverseDftReal, &InverseDftFixed}) {
        int16_t re[5] = {1000, 0, 0, 0, 0};
        int16_t im[5] = {};
        std::vector<int16_t> out(8, 0);
        t(ctx, re, im, 8, 0, 8, out.data());
        EXPECT_EQ(out, std::vector<int16_t>(8, 1000));
    }
    int16_t re[5] = {0, 1000, 0, 0, 0};
    int16_t im[5] = {};
    std::vector<int16_t> out(8, 0);
    InverseDftReal(ctx, re, im, 8, 0, 8, out.data());
    EXPECT_EQ(out, (std::vector<int16_t>{1000, 707, 0, -707, -1000, -707, 0, 707}));
    InverseDftFixed(ctx, re, im, 8, 0, 8, out.data());
    for (int32_t n = 0; n < 8; ++n) EXPECT_NEAR(out[n], 1000 * std::cos(M_PI * n / 4), 2) << n;

    // For even N, index N/2 is written as A + B and then as its own mirror
    // A - B; the second write stands. With N = 10 the fixed sine at 5 is 2, so
    // im[1] = 32767 gives B = 1 there.
    int16_t odd[6] = {};
    int16_t imOdd[6] = {0, 32767, 0, 0, 0, 0};
    std::vector<int16_t> ten(10, 0);
    InverseDftFixed(ctx, odd, imOdd, 10, 0, 10, ten.data());
    EXPECT_EQ(ten[5], -1);

    // Saturation.
    int16_t big[5] = {32767, 32767, 0, 0, 0};
    InverseDftFixed(ctx, big, im, 8, 0, 8, out.data());
    EXPECT_EQ(out[0], 32767);
    InverseDftReal(ctx, big, im, 8, 0, 8, out.data());
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(WorkingInUse(), 0);
}

// Every request (start, count) gives the samples of the whole period at those
// indices; the floating-point transform writes nothing else.
TEST_F(MathSignalTest, PartialRequestsMatchTheWholePeriod) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(-3000, 3000);
    for (int32_t N : {1, 2, 7, 8}) {
        int16_t re[5] = {};
        int16_t im[5] = {};
        for (int32_t k = 0; k <= N / 2; ++k) {
            re[k] = static_cast<int16_t>(d(rng));
            im[k] = static_cast<int16_t>(d(rng));
        }
        for (Transform t : {&InverseDftReal, &InverseDftFixed}) {
            std::vector<int16_t> whole(N, 0);
            t(ctx, re, im, N, 0, N, whole.data());
            for (int32_t start = 0; start < N; ++start) {
                for (int32_t count = 1; start + count <= N; ++count) {
                    std::vector<int16_t> out(N, -12345);
                    t(ctx, re, im, N, start, count, out.data());
                    for (int32_t i = 0; i < N; ++i) {
                        const bool asked = i >= start && i < start + count;
                        if (asked) {
                            EXPECT_EQ(out[i], whole[i]) << "N " << N << " start " << start << " count " << count;
                        } else if (t == &InverseDftReal) {
                            EXPECT_EQ(out[i], -12345) << "N " << N << " start " << start << " index " << i;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(MathSignalTest, FixedTransformFollowsADoubleReference) {
    // Every product is truncated before it is added, so for a random spectrum
    // of moderate level the samples stay within N/2 of the exact transform.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> d(-1000, 1000);
    for (int32_t N : {16, 50, 101, 160, 255, 320, 443, 445}) {
        for (int32_t trial = 0; trial < 10; ++trial) {
            std::vector<int16_t> re(kMaxPeriod), im(kMaxPeriod), out(kMaxPeriod);
            for (int32_t k = 0; k <= N / 2; ++k) {
                re[k] = static_cast<int16_t>(d(rng));
                im[k] = static_cast<int16_t>(d(rng));
            }
            InverseDftFixed(ctx, re.data(), im.data(), N, 0, N, out.data());
            for (int32_t n = 0; n < N; ++n) {
                double x = re[0];
                for (int32_t k = 1; k <= N / 2; ++k) {
                    const double a = 2.0 * M_PI * k * n / N;
                    x += re[k] * std::cos(a) + im[k] * std::sin(a);
                }
                x = std::clamp(x, -32768.0, 32767.0);
                ASSERT_LE(std::fabs(x - out[n]), N / 2.0) << "N " << N << " n " << n;
            }
        }
    }
}

// --- stored periods ------------------------------------------------------------

TEST_F(MathSignalTest, StoredPeriodLengths) {
    struct Case {
        int32_t type;
        int32_t plain;
        int32_t spectral;
    };
    const Case cases[] = {{-1, 101, 101}, {0, 101, 101}, {1, 101, 102}, {2, 51, 51}, {3, 102, 102},
                          {6, 52, 52},    {4, -1, -1},   {10, -1, -1},  {11, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(StoredPeriodLength(ctx, false, c.type, 0, 101), c.plain) << c.type;
        EXPECT_EQ(StoredPeriodLength(ctx, true, c.type, 0, 101), c.spectral) << c.type;
    }
}

struct DecodeOut {
    std::vector<int16_t> samples = std::vector<int16_t>(kMaxPeriod, 0);
    std::vector<int16_t> re = std::vector<int16_t>(kMaxPeriod, 0);
    std::vector<int16_t> im = std::vector<int16_t>(kMaxPeriod, 0);
    bool isSpectral = false;
};

DecodeOut Decode(InstanceContext* ctx, const std::vector<int16_t>& data, int32_t n, bool spectral, int32_t type) {
    DecodeOut o;
    DecodeStoredPeriod(ctx, data.data(), n, spectral, type, o.samples.data(), o.re.data(), o.im.data(),
                       o.isSpectral);
    return o;
}

std::vector<int16_t> Linear(InstanceContext* ctx, std::vector<int16_t> codes, bool aLaw) {
    const int32_t n = static_cast<int32_t>(codes.size());
    if (aLaw) {
        SDConv::DecodeALawArray(ctx, codes.data(), n, n);
    } else {
        SDConv::DecodeMuLawArray(ctx, codes.data(), n, n);
    }
    return codes;
}

TEST_F(MathSignalTest, DecodesPackedCodes) {
    // Word w holds the codes (w + 32768) div 256 and (w + 32768) mod 256.
    const DecodeOut mu = Decode(ctx, {0, -32768, 32767}, 6, false, 2);
    EXPECT_FALSE(mu.isSpectral);
    EXPECT_EQ(std::vector<int16_t>(mu.samples.begin(), mu.samples.begin() + 6),
              Linear(ctx, {128, 0, 0, 0, 255, 255}, false));

    // A-law with scale 100 or 0 as decoded; 50 doubles, saturating.
    const std::vector<int16_t> codes = {0x12, 0xD5, 0xAA, 0x2A};
    const std::vector<int16_t> lin = Linear(ctx, codes, true);
    const int16_t w0 = static_cast<int16_t>(0x12 * 256 + 0xD5 - 32768);
    const int16_t w1 = static_cast<int16_t>(0xAA * 256 + 0x2A - 32768);
    for (int16_t scale : {0, 100}) {
        const DecodeOut a = Decode(ctx, {w0, w1, scale}, 4, false, 6);
        EXPECT_EQ(std::vector<int16_t>(a.samples.begin(), a.samples.begin() + 4), lin) << scale;
    }
    const DecodeOut half = Decode(ctx, {w0, w1, 50}, 4, false, 6);
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t doubled = 2 * lin[i];
        EXPECT_EQ(half.samples[i], doubled > 32767 ? 32767 : doubled < -32768 ? -32768 : doubled) << i;
    }
    EXPECT_TRUE(std::abs(2 * lin[2]) > 32767 || std::abs(2 * lin[3]) > 32767);  // the fixture saturates
    EXPECT_EQ(WorkingInUse(), 0);
}

TEST_F(MathSignalTest, DecodesHalfSpectraAndPlainPeriods) {
    // Type 1 with the flag set: the values are the pairs re[0], im[0], ...
    const DecodeOut one = Decode(ctx, {1, 2, 3, 4, 5, 6}, 4, true, 1);
    EXPECT_TRUE(one.isSpectral);
    EXPECT_EQ(std::vector<int16_t>(one.re.begin(), one.re.begin() + 3), (std::vector<int16_t>{1, 3, 5}));
    EXPECT_EQ(std::vector<int16_t>(one.im.begin(), one.im.begin() + 3), (std::vector<int16_t>{2, 4, 6}));
    // Type 3 is a half spectrum whatever the flag says.
    const DecodeOut three = Decode(ctx, {7, 8, 9, 10}, 3, false, 3);
    EXPECT_TRUE(three.isSpectral);
    EXPECT_EQ(three.re[1], 9);
    EXPECT_EQ(three.im[1], 10);
    for (int32_t type : {-1, 0, 10, 11}) {
        const DecodeOut p = Decode(ctx, {5, -6, 7}, 3, true, type);
        EXPECT_FALSE(p.isSpectral);
        EXPECT_EQ(std::vector<int16_t>(p.samples.begin(), p.samples.begin() + 3), (std::vector<int16_t>{5, -6, 7}));
    }
    // A type without a definition gives silence.
    DecodeOut undefinedType;
    undefinedType.samples.assign(kMaxPeriod, 99);
    DecodeStoredPeriod(ctx, nullptr, 3, false, 4, undefinedType.samples.data(), undefinedType.re.data(),
                       undefinedType.im.data(), undefinedType.isSpectral);
    EXPECT_FALSE(undefinedType.isSpectral);
    EXPECT_EQ(undefinedType.samples[2], 0);
}

TEST_F(MathSignalTest, DecodePeriodPicksTheTransformBySwitch) {
    const std::vector<int16_t> data = {0, 0, 1000, 0, 0, 0, 0, 0, 0, 0};  // re[1] = 1000, n = 8
    std::vector<int16_t> out(8, 0);
    DecodePeriod(ctx, true, 3, 0, 8, data.data(), 2, 3, out.data());
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 3), (std::vector<int16_t>{0, -707, -1000}));

    const int16_t re[5] = {0, 1000, 0, 0, 0};
    const int16_t im[5] = {};
    std::vector<int16_t> fixed(8, 0);
    InverseDftFixed(ctx, re, im, 8, 0, 8, fixed.data());
    SetFixedPointMode(ctx, true);
    DecodePeriod(ctx, true, 3, 0, 8, data.data(), 5, 3, out.data());
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 3),
              std::vector<int16_t>(fixed.begin() + 5, fixed.end()));

    const std::vector<int16_t> plain = {1, 2, 3, 4};
    DecodePeriod(ctx, false, 0, 0, 4, plain.data(), 1, 2, out.data());
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(WorkingInUse(), 0);
}

TEST_F(MathSignalTest, ResizingAtTheOwnLengthDecodesThePeriod) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> d(-20000, 20000);
    std::vector<int16_t> data(102);
    for (int16_t& w : data) w = static_cast<int16_t>(d(rng));
    for (bool spectral : {false, true}) {
        std::vector<int16_t> a(kMaxPeriod, 0), b(kMaxPeriod, 0);
        DecodePeriod(ctx, spectral, 1, 0, 100, data.data(), 0, 100, a.data());
        DecodePeriodResized(ctx, spectral, 1, 0, 100, data.data(), 100, b.data());
        EXPECT_EQ(a, b) << spectral;
    }
}

TEST_F(MathSignalTest, PeriodsStoredAsSamplesResizeAsCodedOnes) {
    // Stored samples (types 0, 10, 11) are resized straight from the stored words; 16-bit
    // words (type 1) go through the working arrays. Both must give the same samples, also
    // where the two fades overlap and saturate.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<int16_t> data(kMaxPeriod);
    for (int16_t& w : data) w = static_cast<int16_t>(d(rng));
    for (int32_t type : {0, 10, 11}) {
        for (int32_t n : {0, 1, 2, 3, 7, 100, 443, 445}) {
            for (int32_t newLen : {0, 1, 2, 5, 50, 99, 100, 101, 150, 199, 200, 201, 443, 445}) {
                std::vector<int16_t> a(kMaxPeriod, 7), b(kMaxPeriod, 7);
                DecodePeriodResized(ctx, false, 1, 0, n, data.data(), newLen, a.data());
                DecodePeriodResized(ctx, false, type, 0, n, data.data(), newLen, b.data());
                EXPECT_EQ(a, b) << type << " " << n << " -> " << newLen;
            }
        }
    }
    EXPECT_EQ(WorkingInUse(), 0);
}

TEST_F(MathSignalTest, TimeDomainPeriodsChangeLengthByCrossFading) {
    // Lengthening one sample to three: both fades of length 1 halve.
    const std::vector<int16_t> single = {-1001};
    std::vector<int16_t> out(3, 7);
    DecodePeriodResized(ctx, false, 0, 0, 1, single.data(), 3, out.data());
    EXPECT_EQ(out, (std::vector<int16_t>{-500, 0, -500}));

    // Shortening keeps the first sample (fade-out gain 1, fade-in gain 0) and,
    // the two raised cosines adding up to one, a constant period stays constant.
    const std::vector<int16_t> ramp = [] {
        std::vector<int16_t> r(100);
        for (int32_t i = 0; i < 100; ++i) r[i] = static_cast<int16_t>(300 * i - 15000);
        return r;
    }();
    out.assign(80, 0);
    DecodePeriodResized(ctx, false, 0, 0, 100, ramp.data(), 80, out.data());
    EXPECT_EQ(out[0], ramp[0]);
    const std::vector<int16_t> flat(100, 1000);
    DecodePeriodResized(ctx, false, 0, 0, 100, flat.data(), 80, out.data());
    for (int32_t i = 0; i < 80; ++i) {
        EXPECT_GE(out[i], 998) << i;
        EXPECT_LE(out[i], 1000) << i;
    }
    EXPECT_EQ(WorkingInUse(), 0);
}

TEST_F(MathSignalTest, CosineFadesOfEveryLengthFollowTheTwiddles) {
    // The gains of each length are kept once computed; they must stay those of the twiddles,
    // for every length a period can have and at the extremes of the samples.
    InstanceContext* other = m2_defs::NewInstance();
    ASSERT_EQ(m2_defs::RunExport(other, "Init", [](InstanceContext* c) { Init(c); }), 0);
    for (int32_t L = 2; L <= kMaxPeriod; ++L) {
        std::vector<int32_t> c(kMaxPeriod), sn(kMaxPeriod);
        MakeTwiddlesFixed(ctx, 2 * L, 0, L, c.data(), sn.data());
        for (int16_t v : {int16_t{-32768}, int16_t{32767}, int16_t{-12345}}) {
            for (bool in : {false, true}) {
                std::vector<int16_t> got(static_cast<std::size_t>(L) + 1, v);
                (in ? CosFadeIn : CosFadeOut)(L % 2 != 0 ? other : ctx, got.data(), 1, L);
                ASSERT_EQ(got[0], v);
                for (int32_t k = 0; k < L; ++k) {
                    const int64_t down = (static_cast<int64_t>(c[static_cast<std::size_t>(k)]) + 32768) / 2;
                    const int64_t g = in ? 32768 - down : down;
                    ASSERT_EQ(got[static_cast<std::size_t>(k) + 1], static_cast<int16_t>(v * g / 32768))
                        << L << " " << k << " " << in;
                }
            }
        }
    }
    m2_defs::DisposeInstance(other);
}

TEST_F(MathSignalTest, CosineFades) {
    int16_t s[] = {-3, 1000, 1000, 1000, 1000};
    CosFadeOut(ctx, s, 0, 1);
    EXPECT_EQ(s[0], -1);
    CosFadeIn(ctx, s, 1, 4);
    EXPECT_EQ(s[1], 0);
    int16_t t[] = {1000, 1000, 1000, 1000};
    CosFadeOut(ctx, t, 0, 4);
    EXPECT_EQ(t[0], 1000);
    EXPECT_GT(t[1], t[2]);
    EXPECT_GT(t[2], t[3]);
    EXPECT_EQ(t[2], 500);  // cos(pi/2) = 0 gives half gain
    EXPECT_GT(s[3], s[2]);
    EXPECT_NEAR(s[2] + t[1], 1000, 1);  // the two fades are complementary up to truncation
}

TEST_F(MathSignalTest, ResampleSpectrumSpreadsBinsAndSaturates) {
    // Shortening a constant period keeps its level.
    int16_t re[kMaxPeriod] = {1000};
    int16_t im[kMaxPeriod] = {};
    ResampleSpectrum(ctx, re, im, 8, 4);
    EXPECT_EQ(re[0], 1000);
    EXPECT_EQ(re[1], 0);
    EXPECT_EQ(re[2], 0);
    // Lengthening spreads the first source bin over two destination bins.
    int16_t re2[kMaxPeriod] = {1000};
    int16_t im2[kMaxPeriod] = {};
    ResampleSpectrum(ctx, re2, im2, 8, 12);
    EXPECT_EQ(std::vector<int16_t>(re2, re2 + 7), (std::vector<int16_t>{666, 333, 0, 0, 0, 0, 0}));
    // Destination bin 1 of 8 -> 4 collects two full source bins: 2 * 32767 saturates.
    int16_t re3[kMaxPeriod] = {0, 32767, 32767, 32767, 0};
    int16_t im3[kMaxPeriod] = {5, -32767, -32767, -32767, 0};
    ResampleSpectrum(ctx, re3, im3, 8, 4);
    EXPECT_EQ(std::vector<int16_t>(re3, re3 + 3), (std::vector<int16_t>{16383, 32767, 16383}));
    EXPECT_EQ(std::vector<int16_t>(im3, im3 + 3), (std::vector<int16_t>{0, -32768, 0}));
    EXPECT_EQ(WorkingInUse(), 0);

    // Through the period decoding: the half spectrum is resampled and transformed at the new length.
    const std::vector<int16_t> dc = {1000, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<int16_t> out(4, 0);
    DecodePeriodResized(ctx, true, 3, 0, 8, dc.data(), 4, out.data());
    EXPECT_EQ(out, std::vector<int16_t>(4, 1000));
}

TEST_F(MathSignalTest, FirstOrderFilter) {
    EXPECT_EQ(DeemphFactor(ctx, 6), 0.95f);
    EXPECT_EQ(DeemphFactor(ctx, 2), 0.0f);
    int16_t state = 5;
    int16_t s[] = {1000, 0, 0};
    FirstOrderFilter(ctx, state, s, 0, 0, 0.0f);
    EXPECT_EQ(state, 5);
    FirstOrderFilter(ctx, state, s, 0, 3, 0.0f);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(s[0], 1000);
    state = 0;
    FirstOrderFilter(ctx, state, s, 0, 3, 0.95f);
    EXPECT_EQ(std::vector<int16_t>(s, s + 3), (std::vector<int16_t>{1950, 1853, 1760}));
    EXPECT_EQ(state, 1760);
    // Outputs saturate while the filter keeps its unsaturated value.
    int16_t loud[] = {30000, 0};
    state = 0;
    FirstOrderFilter(ctx, state, loud, 0, 2, 0.95f);
    EXPECT_EQ(loud[0], 32767);
    EXPECT_EQ(loud[1], 32767);  // 58500 * 0.95
    EXPECT_EQ(state, 32767);
}

// --- least-squares smoothing ---------------------------------------------------

TEST_F(MathSignalTest, SmoothLeastSquares) {
    struct Case {
        std::vector<int32_t> values, deltas, expected;
    };
    const Case cases[] = {
        {{42}, {}, {42}},
        {{0, 300}, {0}, {120, 180}},
        {{0, 300}, {300}, {0, 300}},
        {{0, 90, 0}, {0, 0}, {25, 38, 25}},  // 25.71, 38.57, 25.71 truncated
        // Equal values with zero steps: the float32 solution lies just below
        // 100 at the end and truncates to 99.
        {{100, 100, 100, 100}, {0, 0, 0}, {100, 100, 99, 99}},
    };
    for (const Case& c : cases) {
        const int32_t n = static_cast<int32_t>(c.values.size());
        std::vector<int32_t> out(n, -1);
        SmoothLeastSquares(ctx, c.values.data(), c.deltas.data(), 2, n, out.data());
        EXPECT_EQ(out, c.expected);
    }
    EXPECT_EQ(WorkingInUse(), 0);
}

TEST_F(MathSignalTest, SmoothLeastSquaresLongSequences) {
    // Equal values with zero steps over the longest sequence come back within
    // the truncation of the float32 solution.
    const int32_t n = kMaxSmooth;
    std::vector<int32_t> values(n, 200), deltas(n - 1, 0), out(n, 0);
    SmoothLeastSquares(ctx, values.data(), deltas.data(), 2, n, out.data());
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_GE(out[i], 199) << i;
        EXPECT_LE(out[i], 200) << i;
    }
    // A line whose steps agree with its values is kept (within truncation).
    for (int32_t i = 0; i < n; ++i) values[i] = 100 + i;
    deltas.assign(n - 1, 1);
    SmoothLeastSquares(ctx, values.data(), deltas.data(), 2, n, out.data());
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(out[i], values[i], 1) << i;
    // Beyond the capacity nothing is written.
    std::vector<int32_t> big(n + 1, 1), bigOut(n + 1, -1);
    SmoothLeastSquares(ctx, big.data(), big.data(), 2, n + 1, bigOut.data());
    EXPECT_EQ(bigOut[0], -1);
}

TEST_F(MathSignalTest, BackSolveStopsWithoutAPivot) {
    auto M = std::make_unique<SparseMatrix>();
    M->rows = 2;
    M->row[0] = {1, {0, 0, 0}, {2.0f, 0, 0}};
    M->row[1] = {1, {0, 0, 0}, {1.0f, 0, 0}};  // no diagonal entry
    float b[2] = {4.0f, 1.0f};
    int32_t out[2] = {-7, -7};
    platform::ConsoleCapture cap;
    backSolve(ctx, b, *M, out);
    EXPECT_EQ(cap.Take(), "backSolve: R must have non-zero pivots\n");
    EXPECT_EQ(out[0], -7);
    EXPECT_EQ(out[1], -7);
}

}  // namespace
}  // namespace mirt
