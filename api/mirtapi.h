// The low-level exported family: system handles, engine handles and the
// status and warning getters. The exports themselves are declared in
// api/mirt.h; this header holds what the module adds for C++ callers.
#pragma once

#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::mirtapi {

// Registers the interface module "mirtapi" (it keeps no state of its own).
void Init(InstanceContext* ctx);
// Closes every engine the system still owns, as MIRT_CloseEngine does; while
// another thread's call runs on one of them, closes none, records -9999 "%s:
// engine in use by another thread" (exportName) and returns FALSE.
bool CloseOwnedEngines(InstanceContext* system, std::string_view exportName);
// Closes every text file the system still has open.
void CloseOwnedTextFiles(InstanceContext* system);

}  // namespace mirt::mirtapi
