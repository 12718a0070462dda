// Access to the speech corpus. For now only its registration and the value
// that stands for no open file.
#pragma once

#include <cstddef>

#include "runtime/m2_defs.h"

namespace mirt::MIRTCorp {

// The value that stands for no open file, no handle and no record.
constexpr std::nullptr_t NilFile() { return nullptr; }

// Registers "MIRTCorp", initialises the modules it uses and clears its variables; opens no file.
void Init(InstanceContext* ctx);

}  // namespace mirt::MIRTCorp
