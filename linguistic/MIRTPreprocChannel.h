// The preprocessing stage's per-channel record: the buffered items, the
// search over the voice's preprocessing networks (its explicit stack of path
// elements, the best path, the lexicon cursors of multi-token lexicon
// matches) and the derived forms of each buffered simple token.
//
// One channel, one thread: a record belongs to the channel that made it and
// lives in dynamic memory until DisposePreprocChannel. The networks, context
// and voice it points to belong to the engine.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTDataRecords.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTLex.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPreproc {

inline constexpr StageId kStage = 3;

inline constexpr int32_t kMaxPathLen = 130;  // elements of a path
inline constexpr int32_t kMaxTokens = 130;   // buffered simple tokens with entries
inline constexpr int32_t kTextLen = MIRTData::kTokenTextLen;
inline constexpr int32_t kLexSets = 3;
inline constexpr int32_t kLexCursors = 22;
inline constexpr int32_t kUserLexCursors = MIRTData::kUserLexSlots;  // cursors 0 to 10; the voice's own follow
inline constexpr int32_t kEmptyPathCost = 100000;

// Search states.
inline constexpr int32_t kSearchIdle = 1;      // start a new search at the next call
inline constexpr int32_t kSearchRunning = 2;
inline constexpr int32_t kSearchWaiting = 3;   // needs a further simple token
inline constexpr int32_t kSearchNoReading = 4; // finished without a complete path
inline constexpr int32_t kSearchFound = 5;     // finished with a best path

// Local states of a path element.
inline constexpr int32_t kExamine = 1;
inline constexpr int32_t kNeedToken = 2;
inline constexpr int32_t kWaitToken = 3;
inline constexpr int32_t kTest = 4;
inline constexpr int32_t kPop = 5;
inline constexpr int32_t kCall = 6;
inline constexpr int32_t kReturn = 8;
inline constexpr int32_t kAdvance = 10;
inline constexpr int32_t kAlternative = 11;

struct PathElement {
    const MIRTKnowlDef::PreprocKnowledge* network;
    int16_t token;          // buffered token (from 0) consumed or about to be tested; -1 none
    int16_t comparison;     // last literal comparison: 0 equal, 1 text before, 2 after; -1 none
    int16_t depth;          // 1 for the production the path starts with, +1 per call
    int16_t lexSet;         // +k: lexicon set k in use here; 0 or -k (k used last) outside a match
    uint16_t node;          // term index
    uint16_t continuation;  // 1: the next token of a lexicon match begun below
    int32_t productionName; // pool offset of the production called or started here; 0 none
    int32_t productionCost;
    int32_t localState;
};

// Element 1 is the bottom of the path; element 0 is not used.
struct Path {
    int32_t cost;
    int32_t length;
    PathElement elements[kMaxPathLen + 1];
};

// One cursor per lexicon: -1 dead, 0 alive, 1 a matching entry seen.
struct LexCursor {
    int32_t state;
    MIRTLex::LexPos pos;
};

struct LexSet {
    int32_t counter;  // tokens fed to the set since its match began
    LexCursor cursors[kLexCursors];
};

// The derived forms of one buffered simple token, and the facts of it that
// the search asks for again at every term it tests.
struct TokenEntry {
    MIRTData::Item* item;  // the STOK item in the input list
    char* lower;           // kTextLen bytes: the text lower-cased
    char* lexForm;         // kTextLen bytes: the text with its first character lower-cased
    bool noUpper;          // no upper-case letter
    bool noLower;          // no lower-case letter
    bool capitalised;
    MIRTData::SimpleTokenType type;
    const MIRTData::SimpleTokenRec* stok;  // item's token record
    std::string_view text;                 // the token's text, lower and lexForm up to their ends
    std::string_view lowerText;
    std::string_view lexFormText;
    int32_t chars;      // UTF-8 characters of text; -1: malformed (counted, with its message, at each use)
    int32_t lineFeeds;  // '\n' bytes in text
};

struct PreprocChannel {
    MIRTData::Item* inHead;   // buffered items not yet handled
    MIRTData::Item* inTail;
    MIRTData::Item* outHead;  // items to forward at the end of the step
    MIRTData::Item* outTail;
    int32_t searchState;
    const MIRTData::ContextNode* context;    // the context the search uses
    const MIRTData::VoiceInstance* voice;    // the voice that context, its networks and lexicons belong to
    const MIRTData::ContextEntry* cursor;    // the enable entry being searched
    Path* current;
    Path* best;
    LexSet* lexSets;   // kLexSets sets
    int32_t tokenCount;
    TokenEntry tokens[kMaxTokens + 1];  // entry 0 stays empty; entry k is the k-th buffered token
    int32_t ignoreDepth;
    int32_t spellMode;
    bool phonemeFlag;
    int64_t steps;  // search steps since the search started
    // Buffered tokens, from the first on, whose steps an earlier search used up
    // (it reached its step limit): they grant later searches no further steps.
    int32_t spentTokens;
};

// Makes the channel's record (search idle, the channel's current context and voice,
// whose context-changed flag it clears) and stores it in the channel's stage slot.
void NewPreprocChannel(InstanceContext* ctx, ChannelRecord* channel);
// Frees the record with the items it still holds; the slot := nullptr.
void DisposePreprocChannel(InstanceContext* ctx, ChannelRecord* channel);
// The channel's record; nullptr when it has none.
PreprocChannel* GetPreprocChannel(const ChannelRecord* channel);

// Both paths empty with cost 100000.
void ResetPaths(PreprocChannel& pc);
// Restarts the search with the channel's current context and voice (clearing its
// context-changed flag): idle, no cursor, no token entries.
void ResetSearch(InstanceContext* ctx, PreprocChannel& pc, ChannelRecord* channel);
// Adds the entry of an STOK item (lower-cased text, lexicon form, case flags);
// FALSE, adding nothing, for another item or when 130 entries are in use.
bool AddTokenEntry(InstanceContext* ctx, PreprocChannel& pc, MIRTData::Item* item);

}  // namespace mirt::MIRTPreproc
