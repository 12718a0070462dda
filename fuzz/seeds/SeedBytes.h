// Builds seed inputs for targets that read their bytes as a stream of values
// (fuzz/ByteReader.h reads 32-bit values most significant first,
// tests/support/FuzzBytes.h and the section target least significant first).
#pragma once

#include <cstdint>
#include <string>

namespace mirt::fuzzseeds {

class SeedBytes {
public:
    SeedBytes& U8(uint32_t v) {
        bytes_ += static_cast<char>(v & 0xFF);
        return *this;
    }
    SeedBytes& Be32(int32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) U8(static_cast<uint32_t>(v) >> shift);
        return *this;
    }
    SeedBytes& Le16(int32_t v) { return U8(static_cast<uint32_t>(v)).U8(static_cast<uint32_t>(v) >> 8); }
    SeedBytes& Le32(int32_t v) { return Le16(v).Le16(static_cast<int32_t>(static_cast<uint32_t>(v) >> 16)); }
    SeedBytes& Raw(const std::string& s) {
        bytes_ += s;
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace mirt::fuzzseeds
