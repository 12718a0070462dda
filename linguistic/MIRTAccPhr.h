// Stage 8, accentuation and phrasing: every reduced sentence tree of the
// morpho-phonology becomes one phone list with word, syllable and phrase
// boundaries, phrase types and syllable accents. The commands that follow a
// tree wait with it; those up to the sentence-final punctuation end on the
// list's final phrase boundary, the rest leave as command items, cut after
// each sentence end and followed there by a 500 ms silence. PROSDOMAIN
// commands choose the prosody domains of the voice's rule set.
//
// Runs in the thread of the call that feeds the channel. The channel's record
// (create and dispose procedures) owns the pending tree and its commands;
// sentence work lives in working memory during one step; emitted items are
// dynamic-memory records owned by the items.
#pragma once

#include <cstdint>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTAccPhr {

inline constexpr StageId kStage = 8;
// The peak working-memory counter of the stage.
inline constexpr int32_t kPeakAccPhr = 12;
// The silence after a sentence end among emitted commands, in milliseconds.
inline constexpr int32_t kSentenceEndSilence = 500;
// Commands held after a pending sentence before it is finished: those that
// follow then leave as command items, and the memory they hold is bounded.
inline constexpr int32_t kMaxPendingCommands = 1000;

// A prosody domain of a rule set: an entry of its second named list (the
// name, the identifier as value, per item a scenario (a) and its cost (b)).
using Domain = MIRTKnowlDef::NamedList;

// The per-channel record.
struct AccPhrChannel {
    MIRTData::TreeNode* pending;      // the sentence in progress (dynamic copy), nullptr when none
    MIRTData::CommandRec* cmdHead;    // the commands that arrived after it
    MIRTData::CommandRec* cmdTail;
    int32_t nrCommands;               // commands in that list
    const Domain* defaultDomain;      // nullptr until chosen, and for a voice without rule set
    const Domain* paragraphDomain;
    const Domain* sentenceDomain;
};

// Registers "MIRTAccPhr", initialises the modules it uses and registers the stage.
void Init(InstanceContext* ctx);
// The stage's step: owns the item.
void AccPhrStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Makes the channel's record, every field nullptr.
void NewAccPhrChannel(InstanceContext* ctx, ChannelRecord* channel);
// Frees the pending tree, its commands and the record.
void DisposeAccPhrChannel(InstanceContext* ctx, ChannelRecord* channel);

// TRUE when the voice has a rule set that is not disabled.
bool HasRuleSet(const MIRTKnowlDef::VoiceKnowledge* voice);
// The domain in force for the sentence being finished (nullptr without rule set).
const Domain* SentenceDomain(InstanceContext* ctx);

// The phone list of a reduced tree by accent patterns, in working memory; the
// sentence's commands are copied onto its final phrase boundary.
void AccPhrByPatterns(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const MIRTData::TreeNode* tree,
                      const MIRTData::CommandRec* commands, MIRTData::PhoneEle*& head, MIRTData::PhoneEle*& tail);

}  // namespace mirt::MIRTAccPhr
