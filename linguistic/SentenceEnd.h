// Sentence ends in the command stream: a PUNCT command whose symbol (a
// grapheme) has the value 2 for the separator property (ImplIds slot 42) of
// the voice's grapheme property table. Reads knowledge only.
#pragma once

#include <cstdint>

#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTSymTab.h"

namespace mirt::SentenceEnd {

inline constexpr int32_t kSlotSeparator = 42;
inline constexpr int32_t kSentenceEnd = 2;

// TRUE when cmd is a PUNCT command with a symbol above 0 that ends a sentence.
inline bool IsSentenceEnd(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice,
                          const MIRTData::CommandRec& cmd) {
    if (cmd.kind != MIRTData::CommandKind::PUNCT || cmd.val1 <= 0 || voice == nullptr || voice->graphProp == nullptr ||
        voice->tables == nullptr || voice->tables->implIds == nullptr) {
        return false;
    }
    return MIRTSymTab::IntPropVal(ctx, voice->graphProp, cmd.val1, voice->tables->implIds->slots[kSlotSeparator]) ==
           kSentenceEnd;
}

}  // namespace mirt::SentenceEnd
