// Stage 6, the sentence analysis: the readings of stage 5 and the commands
// between them are collected per channel in a sentence chart until a sentence
// ends (a sentence-end punctuation command, FINISH or a chart limit); the
// sentence is parsed bottom-up with the voice's sentence grammar (one- and
// two-daughter rules, empty constituents, feature unification, an optional
// follow-pair beam and an edge limit) and leaves as one syntax tree, or as an
// artificial tree over the cheapest constituent sequence, followed by the
// commands after its last word. Every word node receives its phone list from
// the phonetic strings of its morphemes or from its PHON commands.
//
// Runs in the thread of the call that feeds the channel. The sentence chart is
// the channel's (create and dispose procedures) and owns copies of the
// readings and commands it holds; the parse chart lives in working memory for
// one parse; emitted items are dynamic-memory records owned by the items.
#pragma once

#include <cstdint>

#include "engine/MIRTData.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTSentAna {

inline constexpr StageId kStage = 6;
// The peak working-memory counter of the stage.
inline constexpr int32_t kPeakSentAna = 8;
// Positions of the sentence chart: 0 to kChartPositions - 1.
inline constexpr int32_t kChartPositions = 1501;
// Reading elements and phones of one sentence before it is forced to end.
inline constexpr int32_t kMaxElements = 2000;
inline constexpr int32_t kMaxPhones = 1000;
// Commands the chart holds before the sentence is forced to end where they
// stand: they then leave as command items, and the memory they hold is bounded.
inline constexpr int32_t kMaxCommands = 1000;
// Cost of every constituent of a best path, so that fewer, larger constituents win.
inline constexpr int32_t kConstituentCost = 1000;
// Edges one position's agenda treats before the rest of it is dropped.
inline constexpr int32_t kMaxAgendaSteps = 200000;

struct SentenceChart;

// Registers "MIRTSentAna", initialises the modules it uses and registers the stage.
void Init(InstanceContext* ctx);
// The stage's step: owns the item.
void SentAnaStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Makes the channel's empty sentence chart.
void NewSentAnaChannel(InstanceContext* ctx, ChannelRecord* channel);
// Frees the chart with everything it holds (nothing when the channel has none).
void DisposeSentAnaChannel(InstanceContext* ctx, ChannelRecord* channel);

}  // namespace mirt::MIRTSentAna
