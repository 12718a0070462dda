// The run of decimal digits that every integer reader of the runtime scans.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace mirt {

struct DigitRun {
    int32_t count = 0;    // digits read
    uint64_t value = 0;   // their number modulo 2^64 (so its low 32 bits are the number modulo 2^32)
    bool overflow = false;  // the number does not fit 64 bits
};

// Reads the digits '0' to '9' of s from pos on; pos moves behind them.
inline DigitRun ReadDigits(std::string_view s, std::size_t& pos) {
    DigitRun run;
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++run.count) {
        const auto d = static_cast<uint64_t>(s[pos] - '0');
        if (run.value > (std::numeric_limits<uint64_t>::max() - d) / 10) run.overflow = true;
        run.value = run.value * 10 + d;
    }
    return run;
}

// The digit run's number, or limit when it is larger.
inline uint64_t SaturatedValue(const DigitRun& run, uint64_t limit) {
    return run.overflow || run.value > limit ? limit : run.value;
}

}  // namespace mirt
