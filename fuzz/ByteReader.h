// Reads a fuzzer's bytes as small values; past the end every read gives 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirt::fuzzing {

struct ByteReader {
    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool More() const { return pos < size; }
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    // Four bytes, most significant first.
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return static_cast<int32_t>(v);
    }
};

}  // namespace mirt::fuzzing
