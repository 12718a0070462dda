// Stage 4, the grapheme tokeniser: every simple token that is not white space
// becomes a token of grapheme symbols of the current voice, each character
// looked up in the voice's grapheme table and expanded by its two expansion
// properties. A token leaves the stage when the next item arrives; every other
// item passes through unchanged and in order.
//
// Runs in the thread of the call that feeds the channel. The token buffer
// belongs to the channel (made and freed through the create and dispose
// procedures); emitted tokens are dynamic-memory copies owned by the items.
#pragma once

#include <cstdint>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTToken {

inline constexpr StageId kStage = 4;
// The peak working-memory counter of the stage.
inline constexpr int32_t kPeakToken = 4;
// Symbols a token holds at most, so that its terminating 0 always fits.
inline constexpr int32_t kMaxTokenSymbols = MIRTData::kTokenSymbols - 1;

// The per-channel token buffer: the token being built and its symbol count.
struct TokenBuffer {
    MIRTData::TokenRec token;
    int32_t count;
};

// The voice's grapheme symbol table (the first table of its language tables); nullptr when none.
const MIRTSymTabDef::SymTable* GraphemeTable(const MIRTKnowlDef::VoiceKnowledge* v);

// Registers "MIRTToken", initialises the modules it uses and registers the stage.
void Init(InstanceContext* ctx);
// The stage's step: owns the item.
void TokenStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Makes the channel's empty token buffer.
void NewTokenChannel(InstanceContext* ctx, ChannelRecord* channel);
// Frees it (nothing when the channel has none).
void DisposeTokenChannel(InstanceContext* ctx, ChannelRecord* channel);

}  // namespace mirt::MIRTToken
