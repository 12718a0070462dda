// Stage 10, phonology to phonetics: every phone list runs through the current
// voice's phonology-to-phonetics transducers, then through the extra
// transducers of its optional corpora that are not in use. A result without a
// phone is dropped and only its commands go on; all other items pass
// unchanged. The stage keeps no per-channel record.
//
// Runs in the thread of the call that feeds the channel. Results of
// ApplyPhoToPhoFsts live in working memory; the step copies what it forwards.
#pragma once

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPhoToPho {

inline constexpr StageId kStage = 10;
// The stage's peak working-memory counter.
inline constexpr int32_t kPeakSlot = 7;

// Registers "MIRTPhoToPho", initialises the modules it uses and registers the stage.
void Init(InstanceContext* ctx);
// The stage's step.
void PhoToPhoStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// result := the list run through the transducers of the voice and limit the step set (working memory).
void ApplyPhoToPhoFsts(InstanceContext* ctx, const MIRTData::PhoneEle* list, MIRTData::PhoneEle*& result);

}  // namespace mirt::MIRTPhoToPho
