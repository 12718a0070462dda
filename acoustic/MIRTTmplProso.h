// Template prosody: gives the records of a phrase's featList their target
// durations and F0 values from the prosody templates of the channel's
// template-prosody context. Unit selection calls it once per phrase.
//
// Runs in the thread of the call that feeds the channel; the featList stays
// the caller's.
#pragma once

#include "acoustic/MIRTUSelAux.h"
#include "engine/ChannelRecord.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTTmplProso {

// Registers "MIRTTmplProso" and initialises the modules it uses.
void Init(InstanceContext* ctx);
// Writes the targets of the featList of one phrase of the channel.
void ApplyTmplProso(InstanceContext* ctx, ChannelRecord* channel, MIRTUSelAux::FeatEle* featList);

}  // namespace mirt::MIRTTmplProso
