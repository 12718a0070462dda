// Residual-excited LPC resynthesis of one diphone: the decoded residual runs
// through the all-pole filter y[n] = e[n] + sum_k c_k y[n-k] at gain 1. Frame
// i's coefficients hold from halfway between marks i-1 and i to halfway
// between marks i and i+1 (the first from sample 0, the last to the end); the
// filter memory runs on across frames. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/voicebuild/corpus/KalGroup.h"

namespace mirt::voicebuild {

// Sample positions of the frames' marks: round(time x rate).
std::vector<int32_t> MarkSamples(const Diphone& d, int32_t rate = kKalSampleRate);
// The diphone's speech, one sample per residual sample, rounded and saturated to 16 bits.
std::vector<int16_t> Resynthesise(const Diphone& d, int32_t rate = kKalSampleRate);

}  // namespace mirt::voicebuild
