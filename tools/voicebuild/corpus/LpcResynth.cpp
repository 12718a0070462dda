#include "tools/voicebuild/corpus/LpcResynth.h"

#include <algorithm>
#include <cmath>

namespace mirt::voicebuild {

std::vector<int32_t> MarkSamples(const Diphone& d, int32_t rate) {
    std::vector<int32_t> marks;
    marks.reserve(d.frames.size());
    for (const LpcFrame& f : d.frames) {
        marks.push_back(static_cast<int32_t>(std::round(static_cast<double>(f.time) * rate)));
    }
    return marks;
}

std::vector<int16_t> Resynthesise(const Diphone& d, int32_t rate) {
    const std::vector<int32_t> marks = MarkSamples(d, rate);
    const int32_t n = static_cast<int32_t>(d.residual.size());
    std::vector<int16_t> out(static_cast<std::size_t>(n));
    double history[kLpcOrder] = {};  // history[k] = y[t-1-k]
    std::size_t frame = 0;
    for (int32_t t = 0; t < n; ++t) {
        // Move on to the next frame at the midpoint between its mark and the current one.
        while (frame + 1 < d.frames.size() && t >= (marks[frame] + marks[frame + 1]) / 2) ++frame;
        double y = d.residual[static_cast<std::size_t>(t)];
        const auto& c = d.frames.empty() ? std::array<float, kLpcOrder>{} : d.frames[frame].coeffs;
        for (int32_t k = 0; k < kLpcOrder; ++k) y += static_cast<double>(c[static_cast<std::size_t>(k)]) * history[k];
        if (!std::isfinite(y)) y = 0.0;  // an unstable filter starts again rather than carry infinities
        std::copy_backward(history, history + kLpcOrder - 1, history + kLpcOrder);
        history[0] = y;
        out[static_cast<std::size_t>(t)] = static_cast<int16_t>(std::clamp(std::round(y), -32768.0, 32767.0));
    }
    return out;
}

}  // namespace mirt::voicebuild
