// The engine core's item module. Here it offers its registration and its
// second block, the trace switches that every module reads.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::MIRTData {

// Number of peak working-memory counters, one per processing module.
inline constexpr int32_t kPeakCount = 16;
// The counter of the signal mathematics of MIRTMath.
inline constexpr int32_t kPeakMath = 10;

// The second block of the module, read directly by all modules.
struct TraceSwitches {
    int16_t traceLevel = 0;  // 0 no traces, above 0 traces, above 1 detailed traces
    uint8_t traceStop = 0;   // wait for a console line at each trace stop
    // Highest working memory in use seen at the releases of each module.
    int32_t peak[kPeakCount] = {};
};

// Registers "MIRTData" with its trace switches; on first registration runs its
// imports and sets trace level 0 and trace stop off.
void Init(InstanceContext* ctx);

}  // namespace mirt::MIRTData
