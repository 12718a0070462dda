// Synthesis modifiers: the host's changes of speed, pitch, volume, signal
// speed and pitch, jitter, echo, resampling, voice, contexts and markup mode
// on a channel. Most become commands pushed into the channel's Input slot in a
// fixed order, so that they act at their place in the text; echo and
// resampling are channel settings that take effect after a flush. The
// channel's current values can be read back.
//
// Both run in the thread that drives the engine; the record stays the caller's.
#pragma once

#include <cstdint>

#include "engine/ChannelRecord.h"
#include "engine/MIRTSynthChannel.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

// Markup modes: tags are text, all tags interpreted, all but the signal tags.
inline constexpr int32_t kMarkupText = 0;
inline constexpr int32_t kMarkupAll = 1;
inline constexpr int32_t kMarkupNoSignal = 2;

// Sends the modifiers of the mask in the fixed order; values out of range
// are clamped with warning 905; an illegal markup mode ends the call with 905.
int32_t SetSynthModifiers(InstanceContext* ctx, ChannelRecord* channel, const SynthModifiers& modifiers);
// Fills the record (not its mask) from the channel; the defaults and the
// error when the engine is not started or the channel is not live.
int32_t GetSynthModifiers(InstanceContext* ctx, ChannelRecord* channel, SynthModifiers& modifiers);
// Fills every field but the mask with the values of a new channel.
void DefaultSynthModifiers(SynthModifiers& modifiers);

}  // namespace mirt::MIRTApplic
