// Stand-in for the engine core's initialiser, which the exports call until
// that module exists: the initialisation of the runtime modules the
// engine-layer utilities use. Replace the call by MIRTApplic when it lands.
// Runs in the thread of the export that uses the instance.
#pragma once

#include "runtime/m2_defs.h"

namespace mirt::ApplicSeam {

// Initialises the runtime modules the engine-layer utilities use.
void Init(InstanceContext* ctx);

}  // namespace mirt::ApplicSeam
