// Stage 9, sentence phonology: every phone list runs through the current
// voice's sentence-phonology transducers (processes across word boundaries);
// all other items pass unchanged. The stage keeps no per-channel record.
//
// Runs in the thread of the call that feeds the channel. Results of
// ApplySentPhono live in working memory; the step copies what it forwards.
#pragma once

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTSentPhono {

inline constexpr StageId kStage = 9;
// The stage's peak working-memory counter.
inline constexpr int32_t kPeakSlot = 6;

// Registers "MIRTSentPhono", initialises the modules it uses and registers the stage.
void Init(InstanceContext* ctx);
// The stage's step.
void SentPhonoStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// result := the list run through the transducers of the voice and limit the step set (working memory).
void ApplySentPhono(InstanceContext* ctx, const MIRTData::PhoneEle* list, MIRTData::PhoneEle*& result);

}  // namespace mirt::MIRTSentPhono
