// Prosody transfer and the synthesis list of unit selection: after the path
// search, every half-phone of the pathList gets its synthesis F0 at start and
// end and its duration (targets where the phrase has them, the unit's own values
// elsewhere, optionally smoothed across the phrase), the F0 values become factors
// of the unit's own pitch where its signal is pitch-modified, and the phrase's
// signal-synthesis elements are appended to the stage's signal list with the
// channel's speed, pitch and volume applied.
//
// Part of the unit-selection stage: per instance, in the thread of the call that
// feeds the channel. The pathList stays the caller's; the elements appended are
// dynamic memory and leave with the stage's item.
#pragma once

#include "acoustic/MIRTUSel.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTUSel {

// Writes the synthesis targets (F0 at start and end in Hz, duration in samples) of every half.
void SetSynthF0(InstanceContext* ctx, PathEle* pathList);
// Applies the voice's pitch scale and offset and turns the F0 targets into per-mille factors of
// the unit's own F0 (negative) unless the part is voiced throughout and byte 36 keeps Hz.
void SetF0Factors(InstanceContext* ctx, PathEle* pathList);

}  // namespace mirt::MIRTUSel
