// The engine core's item module. Here it offers its registration and its
// second block, the trace switches that every module reads.
#pragma once

#include <cstdint>

#include "runtime/TraceSwitches.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTData {

// The second block of the module, read directly by all modules; the record
// belongs to the runtime so that the runtime's modules can read it too.
using mirt::TraceSwitches;
using mirt::kPeakCount;
using mirt::kPeakMath;

// Registers "MIRTData" with its trace switches; on first registration runs its
// imports and sets trace level 0 and trace stop off.
void Init(InstanceContext* ctx);

}  // namespace mirt::MIRTData
