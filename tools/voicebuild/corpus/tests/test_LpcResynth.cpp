#include <gtest/gtest.h>

#include "tools/voicebuild/corpus/LpcResynth.h"
#include "tools/voicebuild/corpus/tests/GroupFileWriter.h"

namespace mirt::voicebuild {
namespace {

// A diphone of three frames with marks at 160, 320 and 480 and the given predictors.
Diphone ThreeFrames(const std::array<std::array<float, kLpcOrder>, 3>& coeffs, int32_t samples) {
    Diphone d;
    d.name = "a-b";
    d.midFrame = 1;
    d.frames = test::Frames(3, 160, 160);
    for (std::size_t i = 0; i < 3; ++i) d.frames[i].coeffs = coeffs[i];
    d.residual.assign(static_cast<std::size_t>(samples), 0);
    return d;
}

std::array<float, kLpcOrder> Predictor(std::initializer_list<std::pair<int32_t, float>> taps) {
    std::array<float, kLpcOrder> c{};
    for (const auto& [k, v] : taps) c[static_cast<std::size_t>(k - 1)] = v;
    return c;
}

std::vector<int16_t> Slice(const std::vector<int16_t>& y, std::size_t from, std::size_t n) {
    return {y.begin() + static_cast<std::ptrdiff_t>(from), y.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

TEST(LpcResynth, MarksAreRoundedFrameTimes) {
    Diphone d = ThreeFrames({}, 600);
    d.frames[1].time = 320.6f / kKalSampleRate;
    EXPECT_EQ(MarkSamples(d), (std::vector<int32_t>{160, 321, 480}));
}

// A pulse decays through y[n] = e[n] + c_k y[n-k]: the predictor's sign, its delay and gain 1.
TEST(LpcResynth, PulseThroughAllPoleFilter) {
    const std::pair<std::array<float, kLpcOrder>, std::vector<int16_t>> cases[] = {
        {Predictor({{1, 0.5f}}), {1000, 500, 250, 125, 63, 31}},
        {Predictor({{2, 0.5f}}), {1000, 0, 500, 0, 250, 0}},
        {Predictor({{16, -0.5f}}), {1000, 0, 0, 0, 0, 0}},
        {Predictor({{1, 1.0f}, {2, -0.5f}}), {1000, 1000, 500, 0, -250, -250}},
    };
    for (const auto& [c, expected] : cases) {
        Diphone d = ThreeFrames({c, c, c}, 600);
        d.residual[10] = 1000;
        const std::vector<int16_t> y = Resynthesise(d);
        EXPECT_EQ(Slice(y, 10, 6), expected);
        EXPECT_EQ(Slice(y, 0, 10), std::vector<int16_t>(10, 0));
    }
    Diphone d = ThreeFrames({Predictor({{16, -0.5f}}), {}, {}}, 600);
    d.residual[10] = 1000;
    EXPECT_EQ(Resynthesise(d)[26], -500);
}

// Frame 1 holds from halfway between marks 0 and 1 (240) to halfway between marks 1 and 2
// (400); the filter's memory runs on across the switch.
TEST(LpcResynth, CoefficientsSwitchHalfwayBetweenMarks) {
    Diphone d = ThreeFrames({Predictor({{1, 0.5f}}), Predictor({{1, -0.5f}}), Predictor({{1, 0.25f}})}, 600);
    d.residual[237] = 1024;
    d.residual[398] = 1024;
    const std::vector<int16_t> y = Resynthesise(d);
    EXPECT_EQ(Slice(y, 237, 5), (std::vector<int16_t>{1024, 512, 256, -128, 64}));
    EXPECT_EQ(Slice(y, 398, 4), (std::vector<int16_t>{1024, -512, -128, -32}));
}

TEST(LpcResynth, PulseTrainSaturatesAtSixteenBits) {
    const auto c = Predictor({{1, 0.99f}});
    Diphone d = ThreeFrames({c, c, c}, 600);
    for (std::size_t t = 0; t < d.residual.size(); t += 10) d.residual[t] = 30000;
    const std::vector<int16_t> y = Resynthesise(d);
    EXPECT_EQ(y[0], 30000);
    EXPECT_EQ(y[1], 29700);
    EXPECT_EQ(*std::max_element(y.begin(), y.end()), 32767);
    EXPECT_EQ(y.size(), d.residual.size());
    const std::vector<int16_t> negated = [&] {
        for (int16_t& e : d.residual) e = static_cast<int16_t>(-e);
        return Resynthesise(d);
    }();
    EXPECT_EQ(*std::min_element(negated.begin(), negated.end()), -32768);
}

// Damaged predictors that make the filter overflow give saturated samples and then a filter that
// starts again, never values beyond 16 bits.
TEST(LpcResynth, OverflowingFilterStartsAgain) {
    const auto c = Predictor({{1, 3.0e38f}, {2, -3.0e38f}});
    Diphone d = ThreeFrames({c, c, c}, 600);
    d.residual[0] = 1000;
    d.residual[300] = 1000;
    const std::vector<int16_t> y = Resynthesise(d);
    EXPECT_EQ(y[0], 1000);
    EXPECT_EQ(y[1], 32767);
    EXPECT_EQ(y[300], 1000);
}

}  // namespace
}  // namespace mirt::voicebuild
