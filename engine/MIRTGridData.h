// The disposal procedure of grid object data: items, commands and sample
// blocks, freed as dynamic memory. Runs in the thread that owns the grid.
#pragma once

#include "engine/MIRTGrid.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTGridData {

// Registers "MIRTGridData"; on first registration initialises MIRTMem, MIRTOS, MIRTGrid and MIRTData.
void Init(InstanceContext* ctx);

// Frees data by its type (an item, a command list, a sample block); data := nullptr.
void DisposeData(InstanceContext* ctx, MIRTGrid::GridDataType type, void*& data);

}  // namespace mirt::MIRTGridData
