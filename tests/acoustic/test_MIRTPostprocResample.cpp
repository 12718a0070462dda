/*
 * Checks the design and the running of a resampler that changes a rate by up/down with a
 * fixed-point filter split into phases. Design builds a record in r, Run feeds it blocks and
 * flushes it, and the outputs gather in out. Designs are compared with worked numbers and with a
 * long double calculation. Runs must equal, sample for sample, the direct convolution that
 * Expected computes from the record's own coefficients.
 */
#include <cmath>
#include <string>

#include "tests/acoustic/PostprocFixture.h"

namespace mirt {
namespace {

namespace PP = MIRTPostproc;

class Resampler : public PostprocTest {
protected:
    void TearDown() override {
        PP::DisposeResampler(ctx, r);
        PostprocTest::TearDown();
    }

    // Replaces the record of an earlier design, so a test can go through many; at the first call r
    // is still null. A negative shrink lets the design choose it from the length.
    void Design(int32_t up, int32_t down, int32_t length, float shrink = -1.0f) {
        PP::DisposeResampler(ctx, r);
        PP::InitResampling(ctx, up, down, length, shrink, r);
    }

    // What the resampler must give for x, from its fixed-point coefficients: output j
    // is the sum over t of x[t] coefficient[N/2 + t up - j down], truncated and saturated.
    Samples Expected(const Samples& x) const {
        const int64_t n = static_cast<int64_t>(x.size());
        const int64_t up = r->up, down = r->down, N = r->fullLength, c = N / 2;
        // Outputs go on as long as their position lies within half an input step after the last
        // sample. For 800 samples at 3/2 this is (799 * 3 + 1) / 2 + 1 = 1200.
        const int64_t count = ((n - 1) * up + up / 2) / down + 1;
        Samples y;
        for (int64_t j = 0; j < count; ++j) {
            int64_t sum = 0;
            for (int64_t t = 0; t < n; ++t) {
                const int64_t idx = c + t * up - j * down;
                // Input before the start and after the end counts as zero, so terms outside the
                // filter are left out.
                if (idx < 0 || idx >= N) continue;
                sum += x[static_cast<std::size_t>(t)] * PP::FixedCoefficient(*r, static_cast<int32_t>(idx));
            }
            // Division truncates towards zero, where a shift would round negative sums down: -1 /
            // 32768 is 0, not -1. The comparison is exact, so this matters.
            y.push_back(PP::SaturateShort(sum / 32768));
        }
        return y;
    }

    // Feeds x in blocks of the given size, then flushes.
    void Run(const Samples& x, std::size_t block) {
        for (std::size_t i = 0; i < x.size(); i += block) {
            const std::size_t k = std::min(block, x.size() - i);
            PP::Resample(ctx, r, static_cast<int32_t>(k), x.data() + i, Sink());
        }
        // The filter still holds input whose outputs need later samples; without the flush the end
        // of the signal would be missing.
        PP::FlushResampler(ctx, r, Sink());
    }

    PP::ResamplerRecord* r = nullptr;
};

TEST_F(Resampler, DesignReducesFactorsAndLimitsTheTapsPerPhase) {
    struct Case {
        int32_t up, down, length;
        int32_t redUp, redDown, h, P, N;
        const char* message;
    };
    // Factors are reduced first: 300/200 becomes 3/2. Length 30 gives h = 14 taps on each side, P
    // = 2h + 1 = 29 per phase and N = 29 * 3 = 87 in all. When down is the greater factor the
    // length grows by the ratio: 30 * 441 / 320 is 41, so h is 20. For 1/5 that makes 150, which
    // is cut to 99. Limiting to 20 taps per phase leaves 19, as P is odd.
    const Case cases[] = {
        {300, 200, 30, 3, 2, 14, 29, 87, ""},
        {3, 2, 30, 3, 2, 14, 29, 87, ""},
        {2, 1, 1000, 2, 1, 49, 99, 198, "***** maximum partial filter length exceeded; shortened to 99\n"},
        {320, 441, 30, 320, 441, 20, 41, 41 * 320, ""},
        {0, 5, 30, 1, 5, 49, 99, 99,
         "***** InitResampling: upsampling limited to 1\n***** maximum partial filter length exceeded; shortened to "
         "99\n"},
        {4, -3, 30, 4, 1, 14, 29, 116, "***** InitResampling: downsampling limited to 1\n"},
        {3, 2, 0, 3, 2, 0, 1, 3, "***** InitResampling: filter length limited to 1\n"},
        // 30 x 1000 taps in all are cut to 20000, 20 per phase.
        {1000, 999, 30, 1000, 999, 9, 19, 19000, "***** maximum full filter length exceeded; shortened to 20000\n"},
    };
    SetTraceLevel(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.up << "/" << c.down << " L " << c.length);
        Design(c.up, c.down, c.length);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->up, c.redUp);
        EXPECT_EQ(r->down, c.redDown);
        EXPECT_EQ(r->halfLength, c.h);
        EXPECT_EQ(r->taps, c.P);
        EXPECT_EQ(r->fullLength, c.N);
        // As N is (2h + 1) up, this is up / 2 rounded down: 43 - 42 = 1 for 3/2.
        EXPECT_EQ(r->phase, c.N / 2 - c.h * c.redUp);
        const std::string text = console.Take();
        // Only the warnings printed ahead of the design report are compared; the report has its
        // own test.
        EXPECT_EQ(text.substr(0, text.find("upsampling factor:")), c.message);
    }
}

TEST_F(Resampler, DesignIsReportedAtTraceLevelAboveZero) {
    Design(3, 2, 30);
    EXPECT_EQ(console.Take(), "");
    SetTraceLevel(1);
    Design(3, 2, 30);
    const std::string text = console.Take();
    EXPECT_NE(text.find("upsampling factor:                                3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("downsampling factor:                              2\n"), std::string::npos);
    EXPECT_NE(text.find("full filter length:                               87\n"), std::string::npos);
    EXPECT_NE(text.find("partial filter length:                            29\n"), std::string::npos);
    // Unit gain at 0; half the amplitude at the actual cutoff.
    EXPECT_NE(text.find("initial attenuation (db):                         0.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("attenuation at nominal cutoff (db):               -12.38\n"), std::string::npos);
    EXPECT_NE(text.find("attenuation at actual cutoff (db):                -6.02\n"), std::string::npos);
    // Shrink 5 percent: the actual cutoff lies 5 percent below the nominal one.
    EXPECT_NE(text.find("attenuation bandwidth (actual to nominal cutoff): 5.00 %\n"), std::string::npos);
}

TEST_F(Resampler, CoefficientsMatchALongDoubleDesign) {
    struct Case {
        int32_t up, down, length;
        float shrink;
    };
    // The last is a rate of 97 percent from 16000 to 22050 Hz: 42777 phases.
    const Case cases[] = {{3, 2, 30, -1.0f}, {441, 320, 30, -1.0f}, {2, 3, 16, 2.5f}, {2, 1, 1000, 0.5f},
                          {97 * 22050, 16000 * 100, 30, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.up << "/" << c.down);
        Design(c.up, c.down, c.length, c.shrink);
        ASSERT_NE(r, nullptr);
        const long double pi = 3.141592653589793238462643383279503L;
        // The reduced factors from the record are used, not those of the case. The greater one
        // sets the cutoff, which keeps the passband below half of the lower rate.
        const int32_t N = r->fullLength, cidx = N / 2, m = std::max(r->up, r->down);
        // A negative shrink means 1000 / length percent, at most 5. Length 30 would give 33.3, so
        // 5 is used, and for 3/2 the cutoff fc becomes 0.95 * 0.5 / 3 = 0.158.
        long double s = c.shrink < 0 ? 1000.0L / c.length : c.shrink;
        s = std::min(s, 5.0L);
        const long double fc = (1.0L - s / 100.0L) * 0.5L / m;
        int32_t worst = 0;
        for (int32_t k = 0; k < N; ++k) {
            const int32_t i = std::abs(k - cidx);
            // At the centre the sine quotient would be 0 / 0; its limit is 2 fc.
            long double a = i == 0 ? 2.0L * fc : std::sin(2.0L * pi * fc * i) / (pi * i);
            const long double w = std::cos(pi * (2.0L * k + 1.0L) / N);
            // The window is the product of a Hamming and a Hann window.
            a *= (0.54L - 0.46L * w) * (0.5L - 0.5L * w);
            // Each output uses one phase, about 1 / up of the coefficients, so the factor up
            // restores unit gain; 32768 is the fixed-point one.
            const long double ref = std::round(a * r->up * 32768.0L);
            worst = std::max(worst, static_cast<int32_t>(std::fabs(PP::FixedCoefficient(*r, k) - ref)));
        }
        // One unit of difference is allowed for rounding in the design's own arithmetic.
        EXPECT_LE(worst, 1);
    }
}

TEST_F(Resampler, RunAndFlushEqualTheIntegerConvolution) {
    struct Case {
        int32_t up, down, length;
        std::size_t block;
    };
    // The block sizes must not show in the result. With 7 samples a block is shorter than the
    // filter, so each output draws on several earlier blocks.
    const Case cases[] = {{3, 2, 30, 800}, {441, 320, 30, 1024}, {2, 3, 30, 7}, {2, 1, 1000, 333}, {1, 5, 1, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.up << "/" << c.down);
        Design(c.up, c.down, c.length);
        out.clear();
        pieces.clear();
        // Full-scale noise: the filter's overshoot must saturate, never wrap.
        const Samples x = Noise(3000);
        Run(x, c.block);
        const Samples want = Expected(x);
        ASSERT_EQ(out.size(), want.size());
        EXPECT_EQ(out, want);
        // Output leaves in full blocks; only the last piece, from the flush, may be shorter.
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], PP::kBlockSamples);
    }
}

TEST_F(Resampler, OutputCountFollowsTheRatio) {
    Design(3, 2, 30);
    Run(Samples(800, 1000), 800);
    EXPECT_EQ(out.size(), 1200u);
    // A constant signal comes out at its level once the filter has filled.
    for (std::size_t i = 30; i < 1170; ++i) ASSERT_NEAR(out[i], 1000, 3) << i;
}

TEST_F(Resampler, TablesBeyondTheLimitAreRefused) {
    Design(3000017, 1, 30);  // one tap per phase, yet 3 million phases
    // A refused design leaves r null. Resample and FlushResampler must accept that and put out
    // nothing.
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(console.Take().find("too large; no resampling"), std::string::npos);
    const Samples x = Noise(10);
    PP::Resample(ctx, r, 10, x.data(), Sink());
    PP::FlushResampler(ctx, r, Sink());
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace mirt
