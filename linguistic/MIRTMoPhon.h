// Stage 7, the morpho-phonology: every syntax tree of the sentence analysis is
// reduced for the accentuation stage. Each word's phone list runs through the
// voice's morphophonetic transducers, the boundary phones of the constituents
// join the first and last words they span, morpheme nodes are dropped and
// words without phones disappear (their commands move to the next word).
// Between PHONEMESTART and PHONEMEEND the words take, one by one, the phonetic
// words of the user's string; left-over phonetic words become dummy words.
// A reduced tree waits until the next item, so that dummy words can join it.
//
// Runs in the thread of the call that feeds the channel. The channel's record
// (create and dispose procedures) owns the user's phonetic words and the
// pending tree item; tree work lives in working memory during one step;
// emitted items are dynamic-memory records owned by the items.
#pragma once

#include <cstdint>

#include "engine/MIRTData.h"
#include "engine/MIRTDataPhoneStr.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTMoPhon {

inline constexpr StageId kStage = 7;
// The peak working-memory counter of the stage.
inline constexpr int32_t kPeakMoPhon = 9;
// The language tables' slot of the category of a dummy word that follows no word.
inline constexpr int32_t kSlotDummyCategory = 29;

// The per-channel record.
struct MoPhonChannel {
    int32_t phonemeMode;  // 1 between PHONEMESTART and the next PHONEMEEND
    MIRTData::PhoneListNode* words;  // the user's phonetic words not yet taken
    MIRTData::PhoneListNode* wordsTail;
    MIRTData::Item* pending;         // the reduced tree waiting for the next item
    MIRTData::TreeNode* pendingLast;  // its last word node
};

// Registers "MIRTMoPhon", initialises the modules it uses and registers the stage.
void Init(InstanceContext* ctx);
// The stage's step: owns the item.
void MoPhonStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Makes the channel's zeroed record.
void NewMoPhonChannel(InstanceContext* ctx, ChannelRecord* channel);
// Frees the phonetic words, the pending item and the record.
void DisposeMoPhonChannel(InstanceContext* ctx, ChannelRecord* channel);

}  // namespace mirt::MIRTMoPhon
