// The channel settings that the initial settings item of an item file reports,
// taken from a channel's current state. Called on the thread that drives the
// channel; nothing is kept.
#pragma once

#include "engine/ChannelRecord.h"
#include "engine/MIRTItemIO.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

// s := the channel's current voice name, preprocessing context, prosody contexts, signal
// speed, pitch factor and offset, and jitter values.
void FillItemSettings(InstanceContext* ctx, const ChannelRecord* channel, MIRTItemIO::ChannelSettings& s);

}  // namespace mirt::MIRTApplic
