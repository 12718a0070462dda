// Unit-selection parameter words and tone costs from a fuzzer's bytes: a count byte,
// then per word its index byte and a 32-bit value of any size; a count byte, then per
// tone cost its row and column bytes and a 16-bit value.
#pragma once

#include <cstdint>
#include <cstring>

#include "fuzz/ByteReader.h"
#include "lingware/MIRTKnowlDefVoice.h"

namespace mirt::fuzzing {

inline void ReadUSelWords(ByteReader& r, MIRTKnowlDef::USelParams& p, int32_t count) {
    for (int32_t i = count; i > 0; --i) {
        const int32_t k = r.Byte() % 58;
        const int32_t value = r.Int();
        std::memcpy(reinterpret_cast<uint8_t*>(&p) + 4 * k, &value, sizeof value);
    }
}

inline void ReadUSelParams(ByteReader& r, MIRTKnowlDef::USelParams& p) {
    ReadUSelWords(r, p, r.Byte() % 16);
    constexpr int32_t kSide = MIRTKnowlDef::kCostTableSide;
    for (int32_t i = r.Byte() % 16; i > 0; --i) {
        const int32_t row = r.Byte() % (2 * kSide);
        const int32_t col = r.Byte() % (2 * kSide);
        const auto value = static_cast<int16_t>(r.Byte() << 8 | r.Byte());
        p.costTable[row / kSide][row % kSide][col / kSide][col % kSide] = value;
    }
}

}  // namespace mirt::fuzzing
