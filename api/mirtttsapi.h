// The high-level exported family: API handles and their status getter. The
// exports themselves are declared in api/mirt.h; this header holds what the
// module adds for C++ callers.
#pragma once

#include "runtime/m2_defs.h"

namespace mirt::mirtttsapi {

// Registers the interface module "mirtttsapi" (it keeps no state of its own).
void Init(InstanceContext* ctx);

}  // namespace mirt::mirtttsapi
