// Private parts of MIRTApplic shared by its source files.
#pragma once

#include <string_view>

#include "engine/MIRTApplic.h"
#include "engine/MIRTApplicUtil.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTApplic {

// TRUE when the engine runs; otherwise records -102.
inline bool CheckStarted(InstanceContext* ctx) {
    if (Engine(ctx).started) return true;
    MIRTOS::RaiseError(ctx, MIRTErr::kEngineState, "MIRT engine not started");
    return false;
}

}  // namespace mirt::MIRTApplic
