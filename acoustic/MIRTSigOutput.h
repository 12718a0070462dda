// Stage 14, the signal output: sample blocks go to the channel's sample
// procedure, and the commands that concern the output (position markers, phone
// starts, the signal copy file) become calls of the channel's event procedure.
//
// Runs in the thread of the call that feeds the channel. The per-channel
// record belongs to the channel (made and freed through the create and
// dispose procedures).
#pragma once

#include "engine/MIRTHooks.h"
#include "engine/MIRTData.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTSigOutput {

inline constexpr StageId kStage = 14;

// The per-channel record; the stage does not read it.
struct SigOutputChannel {
    int32_t word1;
    int32_t word2;
    bool flag;
};

// Registers "MIRTSigOutput", initialises the modules it uses and registers the stage.
void Init(InstanceContext* ctx);
// The stage's step: hands samples and output events to the channel, forwards the rest.
void SigOutputStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Makes the channel's record.
void NewSigOutputChannel(InstanceContext* ctx, ChannelRecord* channel);
// Frees it (nothing when the channel has none).
void DisposeSigOutputChannel(InstanceContext* ctx, ChannelRecord* channel);

}  // namespace mirt::MIRTSigOutput
