// The variable block of MIRTMath and the helpers its sources share.
#pragma once

#include <cstdint>

#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/TraceSwitches.h"

namespace mirt::MIRTMath {

struct Vars {
    bool fixedPoint = false;
    int32_t* sinTable = nullptr;   // sin(2*pi/i) * 2^30, i = 0..886
    int32_t* cosTable = nullptr;   // cos(2*pi/i) * 2^30
    int32_t* sin2Table = nullptr;  // sin(2*pi/2^i) * 2^30, i = 0..20
    int32_t* cos2Table = nullptr;  // cos(2*pi/2^i) * 2^30
    int16_t* fadeA = nullptr;      // logarithmic rise
    int16_t* fadeB = nullptr;      // logarithmic fall
    int16_t* fadeC = nullptr;      // exponential rise
    int16_t* fadeD = nullptr;      // exponential fall
    uint32_t powersOfTwo[32] = {};
};

inline Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTMath); }

inline int16_t Sat16(int64_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

// A mark of working memory.
inline MIRTMem::MemState MarkWork(InstanceContext* ctx) {
    MIRTMem::MemState state;
    MIRTMem::GetMemState(ctx, MIRTMem::MemKind::working, state);
    return state;
}

// count elements of T from working memory.
template <class T>
T* TakeWork(InstanceContext* ctx, int32_t count) {
    T* p = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::working);
    MIRTMem::Allocate(ctx, p, sizeof(T) * static_cast<std::size_t>(count));
    return p;
}

// Releases working memory to the mark, raising the module's peak counter when
// the engine has registered its trace switches.
inline void ReleaseWork(InstanceContext* ctx, const MIRTMem::MemState& state) {
    TraceSwitches* sw = FindTraceSwitches(ctx);
    if (sw == nullptr) {
        MIRTMem::ResetMemStateNoPeak(ctx, MIRTMem::MemKind::working, state);
    } else {
        MIRTMem::ResetMemState(ctx, MIRTMem::MemKind::working, state, sw->peak[kPeakMath]);
    }
}

}  // namespace mirt::MIRTMath
