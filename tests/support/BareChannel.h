// A channel whose current voice has the given knowledge, with no engine around
// it: stage tests, fuzz targets and benchmarks wire its stage slots by hand.
// It points into itself, so it is neither copied nor moved; the knowledge
// stays the caller's. One thread.
#pragma once

#include "engine/ChannelRecord.h"
#include "engine/MIRTStageSlots.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "resources/MIRTResources.h"

namespace mirt::testsupport {

struct BareChannel {
    BareChannel() {
        voice.knowledge = &lw;
        channel.voice = &voice;
    }
    BareChannel(const BareChannel&) = delete;
    BareChannel& operator=(const BareChannel&) = delete;

    // Makes knowledge the knowledge of the channel's voice.
    void Attach(MIRTKnowlDef::VoiceKnowledge& knowledge) { lw.voice = &knowledge; }
    // What stage emits goes to step, as the stage receiver.
    void Route(StageId stage, MIRTData::StepProc step, StageId receiver) {
        const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(stage));
        channel.stageTable[slot] = step;
        channel.stageIds[slot] = receiver;
    }

    MIRTResources::LwKnowledge lw{};
    MIRTData::VoiceInstance voice{};
    ChannelRecord channel;
};

}  // namespace mirt::testsupport
