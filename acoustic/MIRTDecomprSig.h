// Decompression of corpus signals. For now only its registration.
#pragma once

#include "runtime/m2_defs.h"

namespace mirt::MIRTDecomprSig {

// Registers "MIRTDecomprSig", initialises the modules it uses and clears its state; opens no file.
void Init(InstanceContext* ctx);

}  // namespace mirt::MIRTDecomprSig
