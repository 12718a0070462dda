// Records of the sentence analysis shared by its source files: the channel's
// sentence chart, the parse chart and its edges, and the parser of one call
// of ParseSentence. Used by one thread (the channel's caller) at a time.
#pragma once

#include <cstdint>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTKnowlQueries.h"
#include "lingware/MIRTLex.h"
#include "linguistic/MIRTSentAna.h"

namespace mirt::MIRTSentAna {

// A private copy of a lexicon entry of an insertable lexicon: readings in the
// chart point here, so deleting the user-lexicon entry cannot leave them dangling.
struct EntryCopy {
    EntryCopy* next;
    MIRTLex::LexEntry entry;
};

// The readings of one item, from the position that holds the cell to end.
struct ReadingCell {
    ReadingCell* next;
    int32_t end;
    MIRTData::ReadingNode* readings;
    EntryCopy* copies;
};

struct ChartPosition {
    ReadingCell* cells;
    MIRTData::CommandRec* commands;
    MIRTData::CommandRec* commandsTail;
    int32_t nrCommands;  // commands in the list
    int32_t phones;    // running count of phones up to here
    int32_t elements;  // running count of reading elements up to here
};

// The channel's sentence chart (dynamic memory).
struct SentenceChart {
    ChartPosition* pos[kChartPositions];
    int32_t base;     // where the current token's positions start
    int32_t highest;  // the furthest end of any reading entered
    int32_t nrCommands;  // commands held at all positions
    // Entry copies of emitted sentences: their trees may still be on their way
    // through the later stages, so they are freed at the next step.
    EntryCopy* retired;
};

inline constexpr int32_t kEdgeBuckets = 37;

struct Edge {
    Edge* next;        // in its bucket; in the free list once deleted
    Edge* nextAgenda;  // on the agenda
    int16_t start;     // -1 for an empty constituent
    int16_t end;
    int16_t cat;
    MIRTKnowl::CatSeq feat;
    uint8_t transparent;
    uint8_t onAgenda;
    uint8_t used;
    uint8_t terminal;
    Edge* left;
    Edge* right;
    const MIRTData::ReadingNode* reading;  // terminal edges
    int32_t cost;
};

struct ParseChartPosition {
    Edge* buckets[kEdgeBuckets];
    const MIRTData::CommandRec* commands;
};

// One call of ParseSentence (its records live in working memory).
struct Parser {
    InstanceContext* ctx;
    SentenceChart* chart;
    const MIRTKnowlDef::VoiceKnowledge* voice;
    const MIRTKnowlDef::LingTables* tables;
    const MIRTKnowlDef::WordGrammar* grammar;
    int16_t traceLevel;
    int32_t limit;      // edges at most
    int32_t threshold;  // a tenth of the limit: the margin of the memory cut
    ParseChartPosition** pos;  // index position + 1: the first for the empty constituents
    Edge** best;          // the best edge ending at each position
    int64_t* bestCost;
    int32_t origin;   // where the sentence being parsed starts: 0, or the last cut
    int32_t furthest; // the furthest position that holds a record
    Edge* freeEdges;
    Edge* agendaHead;
    Edge* agendaTail;
    int32_t terminalEdges;
    int32_t nonTerminalEdges;
    int32_t reparsings;
    int32_t pruned;
    int32_t tries;
    MIRTData::Item** outHead;
    MIRTData::Item** outTail;
};

// Parses the chart's sentence 0..n and appends its items to the output.
void ParseSentence(InstanceContext* ctx, SentenceChart* chart, const MIRTKnowlDef::VoiceKnowledge* voice, int32_t n,
                   MIRTData::Item*& head, MIRTData::Item*& tail);
// Appends the tree of the sentence origin..n (and the commands after its last word) to the output.
void EmitSentence(Parser& p, int32_t n);
// The parse-chart record of a position (-1 to 1500), nullptr when none.
inline ParseChartPosition* PosAt(const Parser& p, int32_t position) { return p.pos[position + 1]; }
// Gives every word node of the tree its phone list (the entries' phonetic strings or its PHON commands).
void BuildWordPhoneLists(InstanceContext* ctx, const MIRTData::VoiceInstance* voice, MIRTData::TreeNode* tree);

}  // namespace mirt::MIRTSentAna
