// Error reporting of the base library: the error record calls of ModPAL under this name.
#pragma once

#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"

namespace mirt::ModErr {

// Registers "ModErr" and initialises ModPAL.
void Init(InstanceContext* ctx);
// The error record calls are ModPAL's own.
using ModPAL::BeginErrorContext;
using ModPAL::EndErrorContext;
using ModPAL::RaiseError;
using ModPAL::Halt;
using ModPAL::AddWarning;
using ModPAL::SetErrorInfo;
using ModPAL::GetErrorInfo;
using ModPAL::GetErrorCode;
using ModPAL::GetWarningCount;
using ModPAL::GetWarning;

}  // namespace mirt::ModErr
