// Stage 3, text preprocessing: buffers the simple tokens and commands of the
// simple tokeniser, lets the preprocessing search read the buffered tokens
// with the networks of the channel's current context and replaces what a
// reading consumed by its output; a token no rule reads passes unchanged.
// Applies in-band PREPROCCONTEXT commands, ignored stretches, the spell mode
// and drops signal commands inside phonetic input. A voice without networks
// makes the stage transparent.
//
// Runs in the thread of the call that feeds the channel. The stage record
// belongs to the channel; emitted items belong to the stage that receives them.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTDataRecords.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPreproc {

// The peak working-memory counter of the stage.
inline constexpr int32_t kPeakPreproc = 1;

// The stage's step; owns the item.
void PreprocStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// One pass over the input list of the record the step serves; flush: no further token will come.
void ProcessInput(InstanceContext* ctx, bool flush);
// Writes one line for the item (one per command of a command item) after prefix.
void TraceItem(InstanceContext* ctx, std::string_view prefix, const MIRTData::Item* item);
// Writes one line per command: prefix, itemPrefix, then the command.
void TraceCommands(InstanceContext* ctx, std::string_view prefix, std::string_view itemPrefix,
                   const MIRTData::CommandRec* list);

}  // namespace mirt::MIRTPreproc
