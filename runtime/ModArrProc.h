// Packing of 32-bit integer arrays into little- and big-endian byte arrays
// (16 or 32 bits per value) and back. Every operation takes the source with
// its capacity and start, the count, and the destination with its capacity
// and start; starts count elements, so a byte array's start is in units of 2
// or 4 bytes. Only values that fit both arrays are converted.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::ModArrProc {

// Registers "ModArrProc".
void Init(InstanceContext* ctx);
// Bytes to integers, 2 bytes each, low byte first, sign-extended.
void UnpackInt16LE(InstanceContext* ctx, const uint8_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                   int32_t* dst, int32_t dstCap, int32_t dstStart);
// Bytes to integers, 2 bytes each, high byte first, sign-extended.
void UnpackInt16BE(InstanceContext* ctx, const uint8_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                   int32_t* dst, int32_t dstCap, int32_t dstStart);
// Integers (-32768..32767) to bytes, 2 each, low byte first.
void PackInt16LE(InstanceContext* ctx, const int32_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                 uint8_t* dst, int32_t dstCap, int32_t dstStart);
// Integers (-32768..32767) to bytes, 2 each, high byte first.
void PackInt16BE(InstanceContext* ctx, const int32_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                 uint8_t* dst, int32_t dstCap, int32_t dstStart);
// Bytes to integers, 4 bytes each, least significant first.
void UnpackInt32LE(InstanceContext* ctx, const uint8_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                   int32_t* dst, int32_t dstCap, int32_t dstStart);
// Bytes to integers, 4 bytes each, most significant first.
void UnpackInt32BE(InstanceContext* ctx, const uint8_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                   int32_t* dst, int32_t dstCap, int32_t dstStart);
// Integers to bytes, 4 each, least significant first.
void PackInt32LE(InstanceContext* ctx, const int32_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                 uint8_t* dst, int32_t dstCap, int32_t dstStart);
// Integers to bytes, 4 each, most significant first.
void PackInt32BE(InstanceContext* ctx, const int32_t* src, int32_t srcCap, int32_t srcStart, int32_t count,
                 uint8_t* dst, int32_t dstCap, int32_t dstStart);

}  // namespace mirt::ModArrProc
