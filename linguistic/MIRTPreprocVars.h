// The preprocessing module's variables, shared by its parts (token tests,
// search, output, stage): the channel the current step serves, its stage
// record, the indentation of the path traces and the output's bookkeeping.
// Set at the start of every step; one instance, one thread.
#pragma once

#include <cstdint>

#include "engine/ChannelRecord.h"
#include "linguistic/MIRTPreprocChannel.h"
#include "linguistic/MIRTPreprocOutput.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPreproc::detail {

inline constexpr int32_t kIndentLen = 500;
inline constexpr int32_t kEvalBudget = 20000;  // expression nodes and result items of one output

struct Vars {
    ChannelRecord* channel;
    PreprocChannel* rec;
    char indent[kIndentLen];  // blanks
    int32_t budget;           // expression nodes and result items an output may still make
    bool taken[kMaxTokens];   // the best path's tokens already taken off the input list
    ItemList levelOne;        // the output of the best path's first production level
};

Vars& ModVars(InstanceContext* ctx);

}  // namespace mirt::MIRTPreproc::detail
