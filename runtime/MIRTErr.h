// Status codes shared by every module. The module has no procedures and no
// variables; it only registers.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::MIRTErr {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kRuntimeFault = -99999;
inline constexpr int32_t kInternal = -9999;
inline constexpr int32_t kMemory = -109;
inline constexpr int32_t kFileNotFound = -301;
inline constexpr int32_t kCorrupted = -302;
inline constexpr int32_t kIncompatible = -303;
inline constexpr int32_t kTooManyWarnings = 9999;

// Registers "MIRTErr".
void Init(InstanceContext* ctx);

}  // namespace mirt::MIRTErr
