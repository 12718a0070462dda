// A channel whose signal-synthesis stage reads item text and hands what it
// makes to a test's step.
#pragma once

#include "acoustic/MIRTSigSynth.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTStageSlots.h"

namespace mirt::testsupport {

// Wires channel to voice at rate, sends the stage's output to step, opens items as
// the channel's item-text input (data files along paths) and creates the stage's state.
inline void WireSigSynthChannel(InstanceContext* ctx, ChannelRecord& channel, MIRTData::VoiceInstance& voice,
                                int32_t rate, MIRTData::StepProc step, MIRTItemIO::ItemChannel& items,
                                const char* paths) {
    channel.voice = &voice;
    channel.sampleRate = rate;
    const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(MIRTSigSynth::kStage));
    channel.stageTable[slot] = step;
    channel.stageIds[slot] = 13;  // the stage after signal synthesis
    items.channel = &channel;
    items.voice = &voice;
    items.dataPaths = paths;
    channel.items = &items;
    MIRTItemIO::InitItemTextInput(ctx, &items);
    MIRTSigSynth::NewSigSynthChannel(ctx, &channel);
}

}  // namespace mirt::testsupport
