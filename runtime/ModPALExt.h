// Second platform module: it has no procedures of its own and only registers
// itself, so that the platform layer's module list is complete.
#pragma once

#include "runtime/m2_defs.h"

namespace mirt::ModPALExt {

// Registers "ModPALExt".
void Init(InstanceContext* ctx);

}  // namespace mirt::ModPALExt
