// Room in the dynamic memory kind for tests and fuzz targets that check that a run gives back
// every record: each block the kind adds counts its two sentinels as in use
// for good, so a run that needed a new block would look like a leak. One
// large cell, taken and freed at once, leaves a block that holds every later record.
#pragma once

#include <cstddef>

#include "runtime/MIRTMem.h"

namespace mirt::testsupport {

inline constexpr std::size_t kDynamicReserve = 8 << 20;

// Makes the dynamic kind hold a free cell of kDynamicReserve bytes.
inline void ReserveDynamic(InstanceContext* ctx) {
    void* p = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Allocate(ctx, p, kDynamicReserve);
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Deallocate(ctx, p, kDynamicReserve);
}

}  // namespace mirt::testsupport
