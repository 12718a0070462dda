// The engine's trace switches and peak-memory counters. The runtime owns the
// record so that its modules can read it; the engine's item module (MIRTData)
// registers it as its second block. Before that module has registered in an
// instance there are no trace switches and the runtime's modules count nothing.
// Per instance; owned by the instance's module registry.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt {

// Number of peak working-memory counters, one per processing module.
inline constexpr int32_t kPeakCount = 16;
// The counter of the signal mathematics of MIRTMath.
inline constexpr int32_t kPeakMath = 10;

struct TraceSwitches {
    int16_t traceLevel = 0;  // 0 no traces, above 0 traces, above 1 detailed traces
    uint8_t traceStop = 0;   // wait for a console line at each trace stop
    // Highest working memory in use seen at the releases of each module.
    int32_t peak[kPeakCount] = {};
};

// The trace switches of the instance, or nullptr while MIRTData is not registered.
inline TraceSwitches* FindTraceSwitches(InstanceContext* ctx) {
    if (!m2_defs::IsRegistered(ctx, ModuleId::MIRTData)) return nullptr;
    return &m2_defs::SharedBlock<TraceSwitches>(ctx, ModuleId::MIRTData);
}

}  // namespace mirt
