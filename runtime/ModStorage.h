// Process-heap blocks of the base library; forwards to ModPAL.
#pragma once

#include <cstddef>

#include "runtime/m2_defs.h"

namespace mirt::ModStorage {

// Registers "ModStorage" and initialises ModPAL.
void Init(InstanceContext* ctx);
// p := a process-heap block, or nullptr when the heap is exhausted.
void ALLOCATE(InstanceContext* ctx, void*& p, std::size_t size);
// Same as ALLOCATE; never halts.
void AllocateNoHalt(InstanceContext* ctx, void*& p, std::size_t size);
// Returns the block to the process heap; p := nullptr.
void DEALLOCATE(InstanceContext* ctx, void*& p, std::size_t size);

}  // namespace mirt::ModStorage
