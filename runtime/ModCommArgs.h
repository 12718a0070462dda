// Command-line argument module of the base library: it only registers
// itself and the modules it builds on; it offers no procedures.
#pragma once

#include "runtime/m2_defs.h"

namespace mirt::ModCommArgs {

// Registers "ModCommArgs" and initialises ModStorage, ModPAL, ModInOut and ModStrings.
void Init(InstanceContext* ctx);

}  // namespace mirt::ModCommArgs
