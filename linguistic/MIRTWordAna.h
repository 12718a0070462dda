// Stage 5, the word analysis: two-level morphology over each token. The
// voice's word-analysis transducer relates the token's grapheme symbols to
// the lexical characters of its lexicons, and the word automaton says which
// morpheme sequences make a word at what cost. From every word start it tries
// the user full forms, the internal full forms, morpheme sequences and, for
// what is still unknown, submorpheme sequences; for every end position it
// emits the readings within a cost margin of the best. Separators that begin
// no word become PUNCT commands; every token ends with READ(-1, -1, NIL).
//
// Runs in the thread of the call that feeds the channel. The per-channel
// mode word belongs to the channel (create and dispose procedures); the chart
// lives in working memory during one step; emitted items and their readings
// are dynamic-memory records owned by the items.
#pragma once

#include <cstdint>

#include "engine/MIRTData.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTWordAna {

inline constexpr StageId kStage = 5;
// The peak working-memory counter of the stage.
inline constexpr int32_t kPeakWordAna = 5;
// Token symbols analysed at most.
inline constexpr int32_t kMaxChartSymbols = 1500;
// Readings costlier than the best of their end position by more than this are dropped.
inline constexpr int32_t kCostMargin = 20;
// Lexicon lookups one token may take before the rest of its search is cut.
inline constexpr int64_t kSearchBudget = 1000000;

// The per-channel record: 1 while phonetic input suppresses punctuation commands.
struct WordAnaChannel {
    int32_t mode;
};

// Registers "MIRTWordAna", initialises the modules it uses and registers the stage.
void Init(InstanceContext* ctx);
// The stage's step: owns the item.
void WordAnaStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Makes the channel's record (mode 0).
void NewWordAnaChannel(InstanceContext* ctx, ChannelRecord* channel);
// Frees it (nothing when the channel has none).
void DisposeWordAnaChannel(InstanceContext* ctx, ChannelRecord* channel);

}  // namespace mirt::MIRTWordAna
