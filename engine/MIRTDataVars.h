// Private parts of MIRTData shared by its source files: the module variables
// and the allocation of records in instance memory.
#pragma once

#include <cstring>
#include <new>

#include "engine/MIRTData.h"
#include "runtime/MIRTMem.h"

namespace mirt::MIRTData {

inline constexpr int32_t kTraceBufferLen = 1000;

struct Vars {
    char traceBuffer[kTraceBufferLen];  // text of one trace line part being built
};

inline Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTData); }

// A new record of type T in memKind, every byte cleared.
template <class T>
T* NewRec(InstanceContext* ctx, MemKind memKind) {
    void* p = nullptr;
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Allocate(ctx, p, sizeof(T));
    std::memset(p, 0, sizeof(T));
    return new (p) T;
}

// A new record of type T in memKind holding a copy of src.
template <class T>
T* CopyRec(InstanceContext* ctx, MemKind memKind, const T& src) {
    void* p = nullptr;
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Allocate(ctx, p, sizeof(T));
    return new (p) T(src);
}

// Frees a record as dynamic memory; p := nullptr. nullptr does nothing.
template <class T>
void FreeRec(InstanceContext* ctx, T*& p) {
    if (p == nullptr) return;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Deallocate(ctx, p, sizeof(T));
    p = nullptr;
}

}  // namespace mirt::MIRTData
