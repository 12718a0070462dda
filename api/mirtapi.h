// The low-level exported family: system handles, engine handles and the
// status and warning getters. The exports themselves are declared in
// api/mirt.h; this header holds what the module adds for C++ callers.
#pragma once

#include "runtime/m2_defs.h"

namespace mirt::mirtapi {

// Registers the interface module "mirtapi" (it keeps no state of its own).
void Init(InstanceContext* ctx);
// Closes every engine the system still owns, as MIRT_CloseEngine does.
void CloseOwnedEngines(InstanceContext* system);
// Closes every text file the system still has open.
void CloseOwnedTextFiles(InstanceContext* system);

}  // namespace mirt::mirtapi
