// Private parts of the synthesis input, modifier and abort sources: the
// module variables, the error context guard, the prologue of the channel
// procedures and the pushing of items into the Input slot.
#pragma once

#include <string_view>

#include "engine/MIRTApplicVars.h"
#include "engine/MIRTSynthChannel.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTApplic::synth {

struct Vars {
    ChannelLayer layer;
    bool installed;
    std::mutex channelLock;
};

using Context = ErrorContext;

// The engine test (-102) and the channel test (-903 naming procName); TRUE when both pass.
bool CheckEngineAndChannel(InstanceContext* ctx, ChannelRecord* channel, std::string_view procName);
// Starts the channel and completes a pending abort reset; TRUE when the
// channel is then not aborted (an aborted channel also drops a waiting half
// of a surrogate pair).
bool ReadyForInput(InstanceContext* ctx, ChannelRecord* channel);
// Completes a pending abort reset, then pushes FINISH unless the channel is aborted.
void Flush(InstanceContext* ctx, ChannelRecord* channel);
// The instance's status, also stored where other threads read it.
int32_t Status(InstanceContext* ctx);
// Pushes the list into the channel's Input slot.
void Push(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* list);

}  // namespace mirt::MIRTApplic::synth
