// Package linking: so far the printed names of package kinds and the fresh
// package descriptor. Only the resource manager uses this module. The names
// are constant text; descriptors belong to the caller.
#pragma once

#include <cstdint>

#include "lingware/MIRTKnowlDef.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTKnowlLink {

// Capacity of the buffer a package-kind name passes through.
inline constexpr int32_t kLwTypeNameLen = 30;

// Registers "MIRTKnowlLink" and initialises the modules it uses.
void Init(InstanceContext* ctx);

// Copies the printed name of a package kind into name, cut to nameCap (no terminator when cut).
void LwTypeName(InstanceContext* ctx, MIRTKnowlDef::LwType lwType, char* name, int32_t nameCap);
// A descriptor not yet linked: names "UNDEF", no KB list, owns nothing, LwUnknown; the type area stays.
void InitLwPackageDescr(InstanceContext* ctx, MIRTKnowlDef::LwPackageDescr& descr);

}  // namespace mirt::MIRTKnowlLink
