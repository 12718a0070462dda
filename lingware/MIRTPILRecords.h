// Small helpers of the voice and corpus readers of MIRTPIL: byte fields,
// unsigned integers, arrays of records and symbol sequences.
#pragma once

#include <cstdint>

#include "lingware/MIRTKnowlDefVoice.h"
#include "lingware/MIRTPILRead.h"

namespace mirt::MIRTPIL {

// An integer kept in a byte (its low 8 bits).
inline uint8_t ReadByteInt(InstanceContext* ctx) { return static_cast<uint8_t>(static_cast<uint32_t>(ReadInt(ctx))); }

// An unsigned integer: its 32-bit pattern, encoded as a set is.
inline uint32_t ReadCardinal(InstanceContext* ctx) { return ReadSet(ctx); }

// An array of type whose elements fill reads when new; count := its element count (0 for NIL).
template <class T>
T* ReadFilledArray(InstanceContext* ctx, int32_t& count, int32_t type, void (*fill)(InstanceContext*, T&)) {
    ObjRef ref = ReadArrayRef(ctx, type);
    count = ref.obj != nullptr ? ref.count : 0;
    if (ref.isNew) {
        for (int32_t i = 0; i < ref.count; ++i) fill(ctx, ref.As<T>()[i]);
    }
    return ref.As<T>();
}

// A symbol sequence: an array of up to kSymSeqCap 16-bit values, or NIL.
inline MIRTKnowlDef::SymSeq ReadSymSeq(InstanceContext* ctx) {
    ObjRef ref = ReadArrayRef(ctx, 3);
    if (ref.obj == nullptr) return {nullptr, 0};
    if (ref.count > MIRTKnowlDef::kSymSeqCap) Fail(ctx, "corrupted PIL file (symbol sequence too long)");
    if (ref.isNew) ReadOffsetInt16Array(ctx, ref.As<int16_t>(), ref.count);
    return {ref.As<int16_t>(), ref.count};
}

}  // namespace mirt::MIRTPIL
