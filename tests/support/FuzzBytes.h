// Fuzz input read as a stream of little-endian values; past the end every value is 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirt::testsupport {

class FuzzBytes {
public:
    FuzzBytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool More() const { return i_ < n_; }
    uint8_t U8() { return i_ < n_ ? d_[i_++] : 0; }
    int32_t I16() { return static_cast<int16_t>(U8() | (U8() << 8)); }
    int32_t I32() {
        return static_cast<int32_t>(static_cast<uint32_t>(I16() & 0xFFFF) | (static_cast<uint32_t>(I16()) << 16));
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t i_ = 0;
};

}  // namespace mirt::testsupport
