/*
 * Converts between 32-bit integers and byte arrays of 2 or 4 bytes per value in either byte order.
 * The eight exported conversions pick a width and order for the templates Unpack and Pack, which
 * first ask Fit how many values both arrays can hold. A count too large for either array is cut
 * without a report, and no state is kept between calls.
 */
#include "runtime/ModArrProc.h"

namespace mirt::ModArrProc {

namespace {

// Number of values that fit: count cut to what both arrays hold past their starts
// (capacities are in elements; width is the bytes per value on the byte side).
int32_t Fit(int32_t count, int32_t intCap, int32_t intStart, int32_t byteCap, int32_t byteStart, int32_t width) {
    // A negative start gives 0, so no element before either array is touched.
    if (count < 1 || intStart < 0 || byteStart < 0) return 0;
    const int64_t intRoom = static_cast<int64_t>(intCap) - intStart;
    // Whole values count: with byteCap 7, width 2 and byteStart 1 the room is 3 - 1 = 2 values,
    // and the odd last byte stays unused.
    const int64_t byteRoom = static_cast<int64_t>(byteCap) / width - byteStart;
    int64_t n = count;
    if (n > intRoom) n = intRoom;
    if (n > byteRoom) n = byteRoom;
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

template <int32_t Width, bool BigEndian>
void Unpack(const uint8_t* src, int32_t srcCap, int32_t srcStart, int32_t count, int32_t* dst, int32_t dstCap,
            int32_t dstStart) {
    const int32_t n = Fit(count, dstCap, dstStart, srcCap, srcStart, Width);
    const uint8_t* p = src + static_cast<int64_t>(srcStart) * Width;
    for (int32_t i = 0; i < n; ++i, p += Width) {
        uint32_t u = 0;
        for (int32_t b = 0; b < Width; ++b) {
            // Bytes are joined from the most significant down, so low-byte-first data is read
            // backwards: for the bytes 34 12 the loop takes 12, then 34, and u becomes 0x1234.
            const int32_t k = BigEndian ? b : Width - 1 - b;
            u = (u << 8) | p[k];
        }
        if constexpr (Width == 2) {
            // The detour through int16_t extends the sign: big-endian bytes FF FE give 0xFFFE and
            // so -2, where a direct conversion would give 65534.
            dst[dstStart + i] = static_cast<int16_t>(static_cast<uint16_t>(u));
        } else {
            dst[dstStart + i] = static_cast<int32_t>(u);
        }
    }
}

// Emits each value from its low byte up and lets k place the byte. With Width 2 the upper half of
// the integer is dropped without a check, so 65537 is stored as 1.
template <int32_t Width, bool BigEndian>
void Pack(const int32_t* src, int32_t srcCap, int32_t srcStart, int32_t count, uint8_t* dst, int32_t dstCap,
          int32_t dstStart) {
    const int32_t n = Fit(count, srcCap, srcStart, dstCap, dstStart, Width);
    uint8_t* p = dst + static_cast<int64_t>(dstStart) * Width;
    for (int32_t i = 0; i < n; ++i, p += Width) {
        uint32_t u = static_cast<uint32_t>(src[srcStart + i]);  // two's complement
        for (int32_t b = 0; b < Width; ++b) {
            const int32_t k = BigEndian ? Width - 1 - b : b;
            p[k] = static_cast<uint8_t>(u & 0xFFu);
            u >>= 8;
        }
    }
}

}  // namespace

// A false result from RegisterTyped skips the termination entry.
void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::ModArrProc)) return;
    m2_defs::PrepTermination(ctx, "ModArrProc", &m2_defs::EmptyTermination);
}

void UnpackInt16LE(InstanceContext*, const uint8_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                   int32_t* dst, int32_t dstCap, int32_t dstStart) {
    Unpack<2, false>(src, srcCap, srcStart, count, dst, dstCap, dstStart);
}

void UnpackInt16BE(InstanceContext*, const uint8_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                   int32_t* dst, int32_t dstCap, int32_t dstStart) {
    Unpack<2, true>(src, srcCap, srcStart, count, dst, dstCap, dstStart);
}

void PackInt16LE(InstanceContext*, const int32_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                 uint8_t* dst, int32_t dstCap, int32_t dstStart) {
    Pack<2, false>(src, srcCap, srcStart, count, dst, dstCap, dstStart);
}

void PackInt16BE(InstanceContext*, const int32_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                 uint8_t* dst, int32_t dstCap, int32_t dstStart) {
    Pack<2, true>(src, srcCap, srcStart, count, dst, dstCap, dstStart);
}

void UnpackInt32LE(InstanceContext*, const uint8_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                   int32_t* dst, int32_t dstCap, int32_t dstStart) {
    Unpack<4, false>(src, srcCap, srcStart, count, dst, dstCap, dstStart);
}

void UnpackInt32BE(InstanceContext*, const uint8_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                   int32_t* dst, int32_t dstCap, int32_t dstStart) {
    Unpack<4, true>(src, srcCap, srcStart, count, dst, dstCap, dstStart);
}

void PackInt32LE(InstanceContext*, const int32_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                 uint8_t* dst, int32_t dstCap, int32_t dstStart) {
    Pack<4, false>(src, srcCap, srcStart, count, dst, dstCap, dstStart);
}

void PackInt32BE(InstanceContext*, const int32_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                 uint8_t* dst, int32_t dstCap, int32_t dstStart) {
    Pack<4, true>(src, srcCap, srcStart, count, dst, dstCap, dstStart);
}

}  // namespace mirt::ModArrProc
