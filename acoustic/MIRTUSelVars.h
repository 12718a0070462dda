// The state of the unit-selection stage, shared by its sources (not for other modules).
#pragma once

#include <cstdint>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTUSel.h"
#include "acoustic/MIRTUSelSearch.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"

namespace mirt::MIRTUSel::detail {

struct Vars {
    // Filled by an installed extension procedure; made at its first use.
    MIRTKnowlDef::USelParams* hookParams;
    int32_t mismatch[4][4];  // [target boundary][unit boundary]
    // The item being treated: set per item, all borrowed from the channel and its voice.
    ChannelRecord* channel;
    MIRTData::VoiceInstance* voice;
    const MIRTKnowlDef::VoiceKnowledge* knowledge;
    const MIRTKnowlDef::LingTables* tables;
    const MIRTKnowlDef::ImplIds* implIds;
    MIRTCorp::CorpusRec* firstCorpus;
    int32_t selectionMode;
    int32_t sampleRate;  // the synthesis rate of the corpus
    const MIRTKnowlDef::USelParams* params;        // the record the costs read
    const MIRTKnowlDef::USelParams* secondParams;  // nullptr: the voice has none
    bool secondPass;
    MIRTData::SigSynthEle* sigHead;
    MIRTData::SigSynthEle* sigTail;
    MIRTData::Item* outHead;
    MIRTData::Item* outTail;
    int32_t phoneCount;  // phone elements read and records made for the item
    int32_t featCount;
    SearchState search;  // candidates, counters and element caches of the path search
};

Vars& ModVars(InstanceContext* ctx);
// Lets the extension procedure replace the record in use (only in the second pass when the voice
// has a second record) and hands the record in use to the feature list.
void ChooseParams(InstanceContext* ctx);

}  // namespace mirt::MIRTUSel::detail
