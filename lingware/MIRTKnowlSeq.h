// Private helpers of MIRTKnowl for 16-bit symbol sequences that lingware
// stores with a count and that callers pass zero-terminated: a sequence ends
// at its count or its first 0, whichever comes first. Pure functions.
#pragma once

#include <algorithm>
#include <cstdint>

namespace mirt::MIRTKnowl::detail {

// The symbols of syms before its first 0, at most count (0 for NIL).
inline int32_t SeqLen(const int16_t* syms, int32_t count) {
    if (syms == nullptr) return 0;
    int32_t n = 0;
    while (n < count && syms[n] != 0) ++n;
    return n;
}

// TRUE when both sequences hold the same symbols.
inline bool SeqEqual(const int16_t* a, int32_t aCount, const int16_t* b, int32_t bCount) {
    const int32_t n = SeqLen(a, aCount);
    return n == SeqLen(b, bCount) && (n == 0 || std::equal(a, a + n, b));
}

}  // namespace mirt::MIRTKnowl::detail
