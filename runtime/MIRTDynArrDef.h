// Types of the engine's growable typed arrays. Elements live in blocks of 512
// under a fixed three-level index of nodes with 64 children each, so an array
// grows without moving its elements. The lingware reader builds arrays in this
// layout directly. The module has no procedures and no variables; it only
// registers.
#pragma once

#include <cstdint>

#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTDynArrDef {

// Element kinds.
inline constexpr int32_t kElemChar = 1;
inline constexpr int32_t kElemByte = 2;
inline constexpr int32_t kElemShort = 3;
inline constexpr int32_t kElemInt = 4;
inline constexpr int32_t kElemReal = 5;
inline constexpr int32_t kElemPointer = 6;
// Node kind of the inner nodes (levels 2 and 1); a level-0 node carries the element kind.
inline constexpr int32_t kInnerNode = 0;

inline constexpr int32_t kBlockElems = 512;
inline constexpr int32_t kNodeChildren = 64;
// Positions run from 0 to kMaxElems - 1.
inline constexpr int32_t kMaxElems = kBlockElems * kNodeChildren * kNodeChildren * kNodeChildren;

// One node of the index: children 0 .. count-1 exist.
struct DynArrNode {
    int16_t count;
    int32_t nodeKind;
    void* children[kNodeChildren];
};

// Header of an array; every node and block is in the array's memory kind.
struct DynArr {
    MIRTMem::MemKind memKind;
    int32_t elemKind;
    int32_t length;  // elements written (for a string store: bytes, terminators included)
    DynArrNode* root;  // the level-2 node, nullptr while the array is empty
};

// Bytes of one element of the kind (0 for an unknown kind).
constexpr int32_t ElemSize(int32_t elemKind) {
    switch (elemKind) {
        case kElemChar:
        case kElemByte:
            return 1;
        case kElemShort:
            return 2;
        case kElemInt:
        case kElemReal:
            return 4;
        case kElemPointer:
            return static_cast<int32_t>(sizeof(void*));
        default:
            return 0;
    }
}

// Bytes of one element block of the kind.
constexpr int32_t BlockBytes(int32_t elemKind) { return kBlockElems * ElemSize(elemKind); }

// Registers "MIRTDynArrDef".
void Init(InstanceContext* ctx);

}  // namespace mirt::MIRTDynArrDef
