// Shutting down a test's engine at the end of a test.
#pragma once

#include "engine/MIRTApplic.h"
#include "runtime/m2_defs.h"

namespace mirt::testsupport {

// Shuts down the engine of ctx when it is started; what it hands back is dropped.
inline void ShutdownIfStarted(InstanceContext* ctx) {
    MIRTResources::ResourceExport* back = nullptr;
    if (MIRTApplic::Engine(ctx).started) MIRTApplic::ShutdownEngine(ctx, back);
}

}  // namespace mirt::testsupport
