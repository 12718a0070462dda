// Terminal output of the base library, over ModPAL's console.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::ModInOut {

// Registers "ModInOut" and initialises ModPAL.
void Init(InstanceContext* ctx);
// Writes text to the console.
void WriteString(InstanceContext* ctx, std::string_view s);
// Writes a line end to the console.
void WriteLn(InstanceContext* ctx);

}  // namespace mirt::ModInOut
