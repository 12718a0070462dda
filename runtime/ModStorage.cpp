/*
 * Gives other modules heap blocks by passing each request unchanged to ModPAL, and keeps no record
 * of blocks itself. Init brings up ModPAL as well, so it comes before the first allocation.
 */
#include "runtime/ModStorage.h"

#include "runtime/ModPAL.h"

namespace mirt::ModStorage {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::ModStorage)) return;
    ModPAL::Init(ctx);
    m2_defs::PrepTermination(ctx, "ModStorage", &m2_defs::EmptyTermination);
}

void ALLOCATE(InstanceContext* ctx, void*& p, std::size_t size) { ModPAL::ALLOCATE(ctx, p, size); }

void AllocateNoHalt(InstanceContext* ctx, void*& p, std::size_t size) { ModPAL::AllocateNoHalt(ctx, p, size); }

void DEALLOCATE(InstanceContext* ctx, void*& p, std::size_t size) { ModPAL::DEALLOCATE(ctx, p, size); }

}  // namespace mirt::ModStorage
