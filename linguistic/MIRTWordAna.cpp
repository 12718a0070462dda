/*
 * Splits the tokens of a channel into words and turns each into reading items made of lexicon
 * entries. WordAnaStep builds a stack-held Analysis and passes a token through AnalyzeToken, which
 * marks where words may start and end and calls AnalyzeWordAt from left to right. Each start is
 * searched in user full-form lexica first, then in internal ones together with a morpheme chart,
 * where a transducer maps surface symbols to lexical characters and a word automaton restricts the
 * order of morphemes. Search data lives in working memory released at the end of the step, so
 * whatever goes into an item is dynamic. Items that are not tokens pass through.
 */
#include "linguistic/MIRTWordAna.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/MIRTChannels.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTHooks.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlQueries.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTToken.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTWordAna {

namespace KD = MIRTKnowlDef;
using MIRTData::CommandKind;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::LexCursor;
using MIRTData::ReadingEntry;
using MIRTData::ReadingNode;
using MIRTMem::MemKind;

namespace {

// Both slot constants index ImplIds::slots. The first slot yields a symbol, the second the number
// of the property that IsSeparator queries.
constexpr int32_t kSlotTermination = 0;
constexpr int32_t kSlotSeparator = 42;
constexpr int32_t kEdgeBuckets = 13;
constexpr int32_t kNameCap = 500;
constexpr int32_t kPhonCap = 1000;
// Each word search begins in this transducer state, and a word is accepted only if the termination
// pair leads back to it.
constexpr int32_t kFstStart = 1;
// Epsilon-closure runs at one position before the closure is cut.
constexpr int32_t kMaxClosureRuns = 100;
// Nested grammar epsilon moves from one edge before they are cut.
constexpr int32_t kMaxEpsilonDepth = 200;
// Depth of the descent over token and lexicon before it is cut.
constexpr int32_t kMaxSearchDepth = 4000;

// The channel being served; everything else of a step lives on its stack,
// since forwarding may come back into the step for another channel.
struct Vars {
    ChannelRecord* channel;
};

// One edge of the morpheme chart: a path from the word start to `end` in
// grammar state `state` and transducer state `fstState`.
struct Edge {
    Edge* next;        // in the list of edges ending at `end`
    Edge* nextBucket;  // in the bucket chain; in the free list once freed
    int32_t refs;      // later edges whose predecessor this is
    // InsertChartEdge narrows positions and states to 16 bits, while FindEdge compares them with
    // unnarrowed values, so both must fit this range for an edge to be found again.
    int16_t start;
    int16_t end;
    int16_t state;
    int16_t fstState;
    bool final;  // the state has an epsilon move to the end category
    bool freed;
    // Total from the word start: the predecessor's cost plus the grammar transition plus the
    // lexicon entry, clamped to 32 bits.
    int32_t cost;
    Edge* pred;
    LexCursor morpheme;  // none (lexicon nullptr) for epsilon moves and the root
    Edge* back;          // towards the final edge, while a path becomes a reading
};

// A place between two symbols of the token; n symbols give n + 1 of these.
struct Position {
    uint16_t symbol;  // the symbol after the position; 0 at the last
    // 0: no word may end here; 1: a word may end here; 2: a word may also start here; 3: an edge
    // of the token. Finding a reading raises a 1 to 2, and updates go through std::max so that a 3
    // is not lowered.
    int32_t cls;
    Edge* edges;
    Edge* buckets[kEdgeBuckets];
    ReadingNode* readings;
};

// A node of the prefix tree that lets the readings of a token share their morpheme prefixes.
struct PrefixNode {
    PrefixNode* child;
    PrefixNode* sibling;
    ReadingEntry* entry;
};

// The states of an epsilon chain of the transducer since its last consumption.
struct EpsilonFrame {
    int32_t state;
    const EpsilonFrame* up;
};

struct Analysis;
// Called for a lexicon word found from q (transducer state sq) to p (state sp).
using FoundProc = void (*)(Analysis& a, const LexCursor& entry, int32_t q, int32_t p, int32_t sp, int32_t sq);

// Everything one step needs. Knowledge pointers may stay null when the voice lacks them; the chart
// part is reset for each token, the readings part for each word start.
struct Analysis {
    InstanceContext* ctx;
    ChannelRecord* channel;
    const KD::VoiceKnowledge* v;
    const MIRTData::VoiceInstance* voice;
    const KD::FstRecord* fst;
    const KD::NfaRecord* nfa;
    const MIRTSymTabDef::SymTable* graphemes;
    const MIRTSymTabDef::SymTable* categories;
    const MIRTSymTabDef::PropTable* props;
    int32_t separatorProp;
    const KD::FstPair* termPair;
    int32_t outputMode;
    int32_t* mode;
    int16_t traceLevel;
    Item* head = nullptr;
    Item* tail = nullptr;
    // the chart of the current token
    Position* pos = nullptr;
    int32_t n = 0;
    // Greatest position at which a reading of this token has ended, over all word starts so far.
    // AnalyzeWordAt uses it to tell whether an earlier word already covers the current start.
    int32_t furthest = 0;
    Edge* freeEdges = nullptr;
    int32_t edgesAllocated = 0;
    // Duplicate-free, and it can grow while ParseMorphemeSequence loops over it, so it is walked
    // by index and not by iterator.
    std::vector<int32_t> fstStates;  // distinct transducer states of the position being parsed
    PrefixNode root{};
    int32_t readingCount = 0;
    // Set when an edge is added or made cheaper; the epsilon closure repeats while a run sets it.
    bool changed = false;
    // the search in progress
    bool allowEmpty = false;
    // allowEmpty and advance select the kind of search: advance lets the descent consume surface
    // symbols, and AddMorpheme reads both to decide whether empty or non-empty morphemes count.
    bool advance = false;
    // Lookups left for the whole token, shared by transducer steps and chart insertions from all
    // its word starts.
    int64_t budget = 0;
    bool budgetReported = false;
    bool transducerCycleReported = false;
    bool automatonCycleReported = false;
    bool depthReported = false;
};

// Costs are summed in 64 bits and clamped here, so a very expensive path stays very expensive
// instead of wrapping round to a negative, and therefore winning, cost.
int32_t Saturate(int64_t cost) {
    return static_cast<int32_t>(std::clamp<int64_t>(cost, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string SymName(const Analysis& a, const MIRTSymTabDef::SymTable* table, int32_t sym) {
    char text[kNameCap] = {};
    MIRTSymTab::SymString(a.ctx, table, sym, text, kNameCap);
    return std::string(text, strnlen(text, kNameCap));
}

// Prints only when the level is greater than above. The text is built before the call, so callers
// on hot paths test the level themselves first.
void Trace(const Analysis& a, int32_t above, const std::string& text) {
    if (a.traceLevel > above) MIRTOS::WriteStrLn(a.ctx, text);
}

// Without a property table or property number no symbol is a separator, so the token is not
// divided at separators.
bool IsSeparator(const Analysis& a, int32_t sym) {
    return a.props != nullptr && a.separatorProp > 0 && sym > 0 &&
           MIRTSymTab::IntPropVal(a.ctx, a.props, sym, a.separatorProp) > 0;
}

// Records taken here are not freed one by one; the mark in WordAnaStep releases them together.
template <class T>
T* Work(Analysis& a) {
    return MIRTMem::NewRecord<T>(a.ctx, MemKind::working);
}

// Compares the place in the lexicon, not the spelling, so that equal-looking entries with
// different cursors keep separate prefix nodes.
bool SameCursor(const LexCursor& x, const LexCursor& y) {
    return x.lexicon == y.lexicon && x.entry == y.entry && x.entryOffset == y.entryOffset && x.node == y.node &&
           x.nodeOffset == y.nodeOffset;
}

// Takes one lookup of the token's budget; FALSE (reported once) when it is spent.
bool Spend(Analysis& a) {
    // The decrement comes first: a budget of 3 grants three lookups and refuses the fourth.
    // Refusal makes callers return without recursing, so a search already under way unwinds and
    // keeps the readings found so far.
    if (--a.budget >= 0) return true;
    if (!a.budgetReported) {
        a.budgetReported = true;
        MIRTOS::TraceMsg(a.ctx, "*** word analysis: search limit reached; rest of the token's search cut\n");
    }
    return false;
}

// --- transducer and lexicon -----------------------------------------------------------

const KD::FstPair* FindTermPair(const KD::FstRecord* fst, int32_t t) {
    // Searches for the identity pair t/t in the chain of its input symbol. On nullptr
    // FindTerminationPair fails for every state, and no word is accepted.
    for (const KD::FstPair* p = fst->pairLists[KD::ChainOf(t, KD::kFstPairLists)]; p != nullptr; p = p->next) {
        if (p->input == t && p->output == t) return p;
    }
    return nullptr;
}

// TRUE when the transducer accepts the termination from state.
bool FindTerminationPair(Analysis& a, int32_t state) {
    if (a.termPair == nullptr) {
        MIRTOS::TraceMsg(a.ctx, "*** error: termination pair not found in FST alphabet\n");
        return false;
    }
    return MIRTKnowl::FstNextState(a.ctx, a.fst, state, a.termPair) == kFstStart;
}

// Steps the transducer over pair and the lexicon over the pair's lexical
// characters; on success reports an entry ending there to found (current position p).
bool LexFstLookup(Analysis& a, const KD::FstPair* pair, int32_t state, const MIRTLex::LexPos& from,
                  MIRTLex::LexPos& to, int32_t& newState, int32_t q, int32_t p, int32_t sq, FoundProc found) {
    // The step is paid for before the transition is tried, so dead ends use up budget too. The
    // outputs to and newState are meaningful only when the result is TRUE.
    if (!Spend(a)) return false;
    newState = MIRTKnowl::FstNextState(a.ctx, a.fst, state, pair);
    if (newState <= 0) return false;
    if (a.traceLevel > 2) {
        Trace(a, 2, "trying pair " + SymName(a, a.graphemes, pair->input) + "/" + SymName(a, a.graphemes, pair->output));
    }
    // Works on a copy, because the caller tries further pairs from the same lexicon position.
    to = from;
    bool hasEntry = false;
    LexCursor entry{};
    char name[kNameCap] = {};
    if (pair->output != 0) MIRTSymTab::SymString(a.ctx, a.graphemes, pair->output, name, kNameCap);
    const int32_t length = static_cast<int32_t>(strnlen(name, kNameCap));
    // An empty lexical side leaves the lexicon where it is and just asks whether an entry ends
    // there.
    if (length == 0) {
        if (a.traceLevel > 2) Trace(a, 2, "looking up emtpy lex char");
        MIRTLex::EntryAtLexPos(a.ctx, to, hasEntry, entry);
    } else {
        if (a.traceLevel > 2) Trace(a, 2, "looking up " + std::to_string(pair->output) + " " + std::string(name, length));
        // A symbol name can have several characters, each a step in the lexicon. For a name of
        // three characters found is considered only after the third, and a failure at any of them
        // abandons the pair.
        for (int32_t i = 0; i < length; ++i) {
            bool ok = false;
            MIRTLex::AdvanceLexPos(a.ctx, name[i], to, ok, hasEntry, entry);
            if (!ok) return false;
        }
    }
    // The state after the step is passed as the end state sp; sq is still the state in which the
    // whole search began.
    if (hasEntry && entry.lexicon != nullptr) found(a, entry, q, p, newState, sq);
    return true;
}

// The recursive descent over the token and one lexicon from word start q.
void ParseFullForm(Analysis& a, int32_t q, int32_t p, int32_t e, int32_t state, const MIRTLex::LexPos& lexPos,
                   int32_t sq, FoundProc found, const EpsilonFrame* chain, int32_t depth) {
    // Pairs that insert lexical characters consume no token symbol, so the length of the token
    // alone does not bound the recursion.
    if (depth > kMaxSearchDepth) {
        if (!a.depthReported) {
            a.depthReported = true;
            MIRTOS::TraceMsg(a.ctx, "*** word analysis: search depth limit reached at position %d\n", {}, {}, {}, p);
        }
        return;
    }
    // Each lookup overwrites next and ns. The recursion holds next by reference but has returned
    // before the following lookup, so one pair of locals is enough.
    MIRTLex::LexPos next{};
    int32_t ns = 0;
    // Epsilon pairs: list 0 contributes only pairs whose surface symbol is 0.
    for (const KD::FstPair* pair = a.fst->pairLists[0]; pair != nullptr; pair = pair->next) {
        if (pair->input != 0) continue;
        if (pair->output == 0) {
            // Nothing is consumed: a state already in the chain would only repeat the same search.
            const int32_t to = MIRTKnowl::FstNextState(a.ctx, a.fst, state, pair);
            // The chain holds the states left by 0/0 pairs, and the current state is compared
            // directly. With moves 1 to 4 and 4 to 1, the descent in state 4 finds 1 in the chain
            // and skips the move back.
            bool seen = to == state;
            for (const EpsilonFrame* f = chain; f != nullptr && !seen; f = f->up) seen = f->state == to;
            if (seen) {
                if (!a.transducerCycleReported) {
                    a.transducerCycleReported = true;
                    MIRTOS::TraceMsg(a.ctx, "*** word analysis: epsilon cycle of the transducer cut at position %d\n",
                                     {}, {}, {}, p);
                }
                continue;
            }
            if (!LexFstLookup(a, pair, state, lexPos, next, ns, q, p, sq, found)) continue;
            // Lives on this stack frame, which outlasts the recursion that points to it.
            const EpsilonFrame frame{state, chain};
            ParseFullForm(a, q, p, e, ns, next, sq, found, &frame, depth + 1);
        } else if (LexFstLookup(a, pair, state, lexPos, next, ns, q, p, sq, found)) {
            // A lexical character was consumed, so returning to an earlier state is no repetition
            // and the chain starts anew.
            ParseFullForm(a, q, p, e, ns, next, sq, found, nullptr, depth + 1);
        }
    }
    if (a.pos[p].cls >= 1 && a.termPair != nullptr) {
        // Tries the termination pair where a word may end, so that an entry whose lexical form
        // includes the termination symbol is also reported. There is no recursion, since p does
        // not move past the end.
        LexFstLookup(a, a.termPair, state, lexPos, next, ns, q, p, sq, found);
    }
    // With advance off the descent stays at its start position and follows only pairs that consume
    // no token symbol, which is what the epsilon closure needs.
    if (a.advance && p < e) {
        const int32_t sym = a.pos[p].symbol;
        for (const KD::FstPair* pair = a.fst->pairLists[KD::ChainOf(sym, KD::kFstPairLists)]; pair != nullptr;
             pair = pair->next) {
            if (pair->input != sym) continue;
            // The symbol is consumed, so an entry reached by this pair ends at p + 1.
            if (LexFstLookup(a, pair, state, lexPos, next, ns, q, p + 1, sq, found)) {
                ParseFullForm(a, q, p + 1, e, ns, next, sq, found, nullptr, depth + 1);
            }
        }
    }
}

// The start state is handed over twice: as the state that changes during the descent and as sq, by
// which AddMorpheme finds the edges the morpheme can follow.
void StartSearch(Analysis& a, const MIRTLex::Lexicon* lex, int32_t s, int32_t e, int32_t state, FoundProc found) {
    MIRTLex::LexPos root{};
    MIRTLex::InitLexPos(a.ctx, lex, root);
    ParseFullForm(a, s, s, e, state, root, state, found, nullptr, 0);
}

// --- readings --------------------------------------------------------------------------

void AddReading(Analysis& a, int32_t p, int32_t category, int32_t cost, ReadingEntry* entries) {
    // Prepends to the list, so the readings of a position are in reverse order of discovery. The
    // node is working memory and must be copied before it enters an item.
    ReadingNode* r = Work<ReadingNode>(a);
    *r = ReadingNode{a.pos[p].readings, category, cost, entries};
    a.pos[p].readings = r;
    ++a.readingCount;
    a.furthest = std::max(a.furthest, p);
}

// Accepts a lexicon word as a complete word if a word may end at p and the transducer can
// terminate there. Each entry in the chain becomes a reading of its own with a single element
// whose stretch is p - q.
void FullFormFound(Analysis& a, const LexCursor& entry, int32_t q, int32_t p, int32_t sp, int32_t) {
    if (a.pos[p].cls < 1 || !FindTerminationPair(a, sp)) return;
    for (LexCursor e = entry; e.lexicon != nullptr; MIRTLex::NextEntry(a.ctx, e)) {
        int32_t category = 0;
        int32_t cost = 0;
        MIRTLex::GetEntryInts(a.ctx, e, category, cost);
        ReadingEntry* re = Work<ReadingEntry>(a);
        *re = ReadingEntry{nullptr, e, static_cast<int16_t>(p - q), 0};
        AddReading(a, p, category, cost, re);
    }
    // Lets the left-to-right loop of AnalyzeToken start the next word here.
    a.pos[p].cls = std::max(a.pos[p].cls, 2);
}

// --- the morpheme chart ---------------------------------------------------------------

Edge* FindEdge(Analysis& a, int32_t at, int32_t state, int32_t fstState) {
    // The chain is chosen by the sum of both states, so (3, 4) and (4, 3) share one and both
    // fields must be compared.
    for (Edge* x = a.pos[at].buckets[KD::ChainOf(state + fstState, kEdgeBuckets)]; x != nullptr; x = x->nextBucket) {
        if (x->state == state && x->fstState == fstState) return x;
    }
    return nullptr;
}

// TRUE when e lies on the predecessor path of x (x itself included).
bool OnPath(const Edge* e, const Edge* x) {
    for (; x != nullptr; x = x->pred) {
        if (x == e) return true;
    }
    return false;
}

// Declared ahead because the two functions call each other: an inserted or cheaper edge triggers
// its epsilon moves, and each move inserts an edge.
void InsertChartEdge(Analysis& a, int32_t start, int32_t end, bool fromEpsilon, int32_t state, int32_t fstState,
                     int64_t cost, Edge* pred, const LexCursor& morpheme, int32_t depth);

void ApplyEpsilonMoves(Analysis& a, Edge* e, int32_t depth) {
    // AddMorpheme restarts the depth at 0, so the limit applies to one chain of epsilon moves and
    // not to the whole position.
    if (depth > kMaxEpsilonDepth) {
        MIRTOS::TraceMsg(a.ctx, "*** word analysis: epsilon moves of the word automaton cut at position %d\n", {}, {},
                         {}, e->end);
        return;
    }
    const KD::NfaTransition* cursor = nullptr;
    int32_t to = -1;
    int32_t g = -1;
    bool isFinal = false;
    for (MIRTKnowl::FirstGramEntry2(a.ctx, a.nfa, e->state, cursor, to, isFinal, g); cursor != nullptr;
         MIRTKnowl::NextGramEntry2(a.ctx, a.nfa, e->state, cursor, to, isFinal, g)) {
        if (isFinal) e->final = true;
        // The new edge is empty, carries no morpheme and keeps the transducer state; only the
        // grammar state and the cost change.
        InsertChartEdge(a, e->end, e->end, true, to, e->fstState, static_cast<int64_t>(e->cost) + g, e, LexCursor{},
                        depth + 1);
    }
}

// Keeps one edge, the cheapest found, for each end position, grammar state and transducer state. A
// new combination gets a new edge; a cheaper path to a known one redirects the existing edge.
// Either way the epsilon moves are applied again.
void InsertChartEdge(Analysis& a, int32_t start, int32_t end, bool fromEpsilon, int32_t state, int32_t fstState,
                     int64_t cost, Edge* pred, const LexCursor& morpheme, int32_t depth) {
    if (!Spend(a)) return;
    const int32_t c = Saturate(cost);
    Position& at = a.pos[end];
    Edge* x = FindEdge(a, end, state, fstState);
    if (x == nullptr) {
        // Recycled edges are linked through nextBucket; the assignment below resets every field,
        // including freed and refs.
        if (a.freeEdges != nullptr) {
            x = a.freeEdges;
            a.freeEdges = x->nextBucket;
        } else {
            x = Work<Edge>(a);
            ++a.edgesAllocated;
        }
        *x = Edge{at.edges, nullptr, 0, static_cast<int16_t>(start), static_cast<int16_t>(end),
                  static_cast<int16_t>(state), static_cast<int16_t>(fstState), false, false, c, pred, morpheme,
                  nullptr};
        Edge*& bucket = at.buckets[KD::ChainOf(state + fstState, kEdgeBuckets)];
        x->nextBucket = bucket;
        bucket = x;
        at.edges = x;
        // Keeps the predecessor from being recycled while this edge may still become part of a
        // reading.
        if (pred != nullptr) ++pred->refs;
        // An empty morpheme can lead to a transducer state not yet searched at this position.
        // Epsilon moves are left out because they inherit the state of their origin.
        if (start == end && !fromEpsilon &&
            std::find(a.fstStates.begin(), a.fstStates.end(), fstState) == a.fstStates.end()) {
            a.fstStates.push_back(fstState);
        }
        if (a.traceLevel > 1) {
            Trace(a, 1, "inserted edge " + std::to_string(start) + "-" + std::to_string(end) + " " +
                            SymName(a, a.categories, state) + " fst " + std::to_string(fstState) + " cost " +
                            std::to_string(c));
        }
        a.changed = true;
        ApplyEpsilonMoves(a, x, depth);
        return;
    }
    // An equal cost changes nothing, so the first path found wins and the closure can come to
    // rest.
    if (c >= x->cost) return;
    // If x cost 5 and a path through x came back to it at 4, linking it would make the predecessor
    // chain circular, and the walks along pred would not end.
    if (OnPath(x, pred)) {
        // A cheaper path through the edge itself: a negative-cost cycle of the automaton.
        if (!a.automatonCycleReported) {
            a.automatonCycleReported = true;
            MIRTOS::TraceMsg(a.ctx, "*** word analysis: negative-cost cycle of the word automaton cut at position %d\n",
                             {}, {}, {}, end);
        }
        return;
    }
    x->cost = c;
    // The reference moves from the old predecessor to the new one together with the pointer, so
    // the counts stay exact.
    if (x->pred != nullptr) --x->pred->refs;
    x->pred = pred;
    if (pred != nullptr) ++pred->refs;
    x->start = static_cast<int16_t>(start);
    x->morpheme = morpheme;
    // Passes the lower cost on to the epsilon successors at once. Successors by empty morphemes
    // follow in the next closure run, which the changed flag requests; longer ones are created
    // only after the closure.
    ApplyEpsilonMoves(a, x, depth);
    if (a.traceLevel > 1) {
        Trace(a, 1, "modified edge " + std::to_string(start) + "-" + std::to_string(end) + " " +
                        SymName(a, a.categories, state) + " fst " + std::to_string(fstState) + " cost " +
                        std::to_string(c));
    }
    a.changed = true;
}

// Extends the chart by a morpheme found from q to p, once for each of its entries and each grammar
// transition on the entry's category.
void AddMorpheme(Analysis& a, const LexCursor& entry, int32_t q, int32_t p, int32_t sp, int32_t sq) {
    // The consuming search passes through the empty matches again, and these were already handled
    // by the closure, so each pass takes only its own kind.
    if (!((a.allowEmpty && p == q) || (a.advance && p > q))) return;
    for (LexCursor e = entry; e.lexicon != nullptr; MIRTLex::NextEntry(a.ctx, e)) {
        int32_t category = 0;
        int32_t cost = 0;
        MIRTLex::GetEntryInts(a.ctx, e, category, cost);
        if (a.traceLevel > 1) {
            char word[kNameCap] = {};
            MIRTLex::GetEntryWord(a.ctx, e, word, kNameCap);
            Trace(a, 1, "found lex entry " + std::string(word, strnlen(word, kNameCap)) +
                            (cost != 1 ? " cost " + std::to_string(cost) : std::string()) + " " +
                            SymName(a, a.categories, category) + " " + std::to_string(q) + "-" + std::to_string(p) +
                            " fst " + std::to_string(sq) + "-" + std::to_string(sp));
        }
        const KD::NfaTransition* cursor = nullptr;
        int32_t from = -1;
        int32_t to = -1;
        int32_t g = -1;
        for (MIRTKnowl::FirstGramEntry(a.ctx, a.nfa, category, cursor, from, to, g); cursor != nullptr;
             MIRTKnowl::NextGramEntry(a.ctx, category, cursor, from, to, g)) {
            // The morpheme can follow only an edge that ends at q in the transition's source state
            // and in the transducer state where this search began.
            Edge* pred = FindEdge(a, q, from, sq);
            if (pred == nullptr) continue;
            // With a predecessor cost of 3, a transition cost of 2 and an entry cost of 1, the new
            // edge costs 6.
            InsertChartEdge(a, q, p, false, to, sp, static_cast<int64_t>(pred->cost) + g + cost, pred, e, 0);
        }
    }
}

// The entry list of the path ending with edge e, built in the prefix tree.
ReadingEntry* EdgePathToReading(Analysis& a, Edge* e) {
    // Turns the pred chain round through the back fields so the path can be walked from the word
    // start. Paths share edges, so back is valid only until the next call.
    e->back = nullptr;
    Edge* first = e;
    while (first->pred != nullptr) {
        first->pred->back = first;
        first = first->pred;
    }
    PrefixNode* node = &a.root;
    for (Edge* x = first; x != nullptr; x = x->back) {
        if (x->pred != nullptr && x->pred->end != x->start) {
            MIRTOS::TraceMsg(a.ctx, "***** inconsistent word analysis reading\n");
        }
        // The root and epsilon moves contribute no entry.
        if (x->morpheme.lexicon == nullptr) continue;
        PrefixNode* child = node->child;
        while (child != nullptr && !SameCursor(child->entry->cursor, x->morpheme)) child = child->sibling;
        if (child == nullptr) {
            ReadingEntry* re = Work<ReadingEntry>(a);
            *re = ReadingEntry{node->entry, x->morpheme, static_cast<int16_t>(x->end - x->start), 0};
            child = Work<PrefixNode>(a);
            *child = PrefixNode{nullptr, node->child, re};
            node->child = child;
        }
        node = child;
    }
    // Still the root's null entry if the path had no morphemes.
    return node->entry;
}

// Recycles an edge without successors, then goes up the path as long as this was the last
// reference to the predecessor. The freed flag stops a second release when the position's list
// later reaches an edge already recycled this way.
void FreeEdge(Analysis& a, Edge* e) {
    while (e != nullptr && !e->freed && e->refs == 0) {
        e->freed = true;
        e->nextBucket = a.freeEdges;
        a.freeEdges = e;
        Edge* pred = e->pred;
        if (pred != nullptr) --pred->refs;
        e = pred;
    }
}

// Builds the chart from s to e, position by position: close it under empty morphemes, extend it by
// longer ones, collect the readings ending there, then recycle its edges. Longer morphemes lead
// only to later positions, so the edges of a position are complete when its turn comes.
void ParseMorphemeSequence(Analysis& a, int32_t s, int32_t e, const std::vector<const MIRTLex::Lexicon*>& lexicons) {
    for (int32_t p = s; p <= e; ++p) {
        a.pos[p].edges = nullptr;
        std::fill(std::begin(a.pos[p].buckets), std::end(a.pos[p].buckets), nullptr);
    }
    // The root edge has no predecessor and no morpheme, and stands in the automaton's start
    // category at cost 0.
    InsertChartEdge(a, s, s, true, MIRTKnowl::GramStartCat(a.ctx, a.nfa), kFstStart, 0, nullptr, LexCursor{}, 0);
    for (int32_t p = s; p <= e; ++p) {
        if (a.traceLevel > 1) Trace(a, 1, "parsing at position " + std::to_string(p));
        // Collected anew, because edges arriving from earlier positions did not register their
        // transducer states.
        a.fstStates.clear();
        for (const Edge* x = a.pos[p].edges; x != nullptr; x = x->next) {
            if (std::find(a.fstStates.begin(), a.fstStates.end(), x->fstState) == a.fstStates.end()) {
                a.fstStates.push_back(x->fstState);
            }
        }
        a.allowEmpty = true;
        a.advance = false;
        int32_t run = 0;
        do {
            a.changed = false;
            ++run;
            if (a.traceLevel > 2) Trace(a, 2, "epsilon closure run number " + std::to_string(run));
            // The size is read again on each pass, so states added by empty morphemes are searched
            // in the same run.
            for (size_t i = 0; i < a.fstStates.size(); ++i) {
                for (const MIRTLex::Lexicon* lex : lexicons) StartSearch(a, lex, p, e, a.fstStates[i], &AddMorpheme);
            }
        } while (a.changed && run < kMaxClosureRuns);
        if (a.changed) {
            MIRTOS::TraceMsg(a.ctx, "*** word analysis: epsilon closure cut at position %d\n", {}, {}, {}, p);
        }
        a.allowEmpty = false;
        a.advance = true;
        if (a.traceLevel > 1) Trace(a, 1, "non-empty search run in position " + std::to_string(p));
        for (size_t i = 0; i < a.fstStates.size(); ++i) {
            for (const MIRTLex::Lexicon* lex : lexicons) StartSearch(a, lex, p, e, a.fstStates[i], &AddMorpheme);
        }
        // A reading needs a permitted word end, a grammar state with a move to the end category,
        // and a transducer that accepts the termination. Its category is the grammar state of the
        // edge.
        if (a.pos[p].cls >= 1) {
            bool found = false;
            for (Edge* x = a.pos[p].edges; x != nullptr; x = x->next) {
                if (!x->final || !FindTerminationPair(a, x->fstState)) continue;
                AddReading(a, p, x->state, x->cost, EdgePathToReading(a, x));
                found = true;
            }
            if (found) a.pos[p].cls = std::max(a.pos[p].cls, 2);
        }
        // Must come after the readings are built, since they follow pred. Reading x->next after
        // the release works because recycling links edges through nextBucket.
        for (Edge* x = a.pos[p].edges; x != nullptr; x = x->next) FreeEdge(a, x);
        a.pos[p].edges = nullptr;
        std::fill(std::begin(a.pos[p].buckets), std::end(a.pos[p].buckets), nullptr);
    }
}

// --- output -------------------------------------------------------------------------------

void AppendReadItem(Analysis& a, int32_t start, int32_t end, ReadingNode* readings) {
    // The item goes on to later stages after working memory is released, so the readings passed in
    // must be dynamic or null.
    Item* item = nullptr;
    MIRTData::NewItem(a.ctx, MemKind::dynamic, item);
    item->kind = ItemKind::READ;
    item->data.read = MIRTData::ReadingsData{start, end, readings};
    if (a.traceLevel > 0) {
        MIRTData::TraceKnowledge k;
        k.graphemes = a.graphemes;
        k.categories = a.categories;
        MIRTData::WriteReadings(a.ctx, k, 0, item->data.read);
    }
    MIRTData::AppendItem(a.ctx, a.head, a.tail, item);
}

void FreeEntries(InstanceContext* ctx, ReadingEntry* list) {
    while (list != nullptr) {
        ReadingEntry* next = list->next;
        MIRTMem::FreeRecord(ctx, MemKind::dynamic, list);
        list = next;
    }
}

// One reading item of its own for a part of a split reading; entries are dynamic copies.
void EmitPart(Analysis& a, int32_t start, int32_t end, int32_t category, int32_t cost, ReadingEntry* list) {
    // The function owns the list, so it has to free it when it rejects the part.
    if (start < 0) {
        MIRTOS::TraceMsg(a.ctx, "***** erroneous reading start position %d; reading ignored\n", {}, {}, {}, start);
        FreeEntries(a.ctx, list);
        return;
    }
    ReadingNode* node = MIRTMem::NewRecord<ReadingNode>(a.ctx, MemKind::dynamic);
    *node = ReadingNode{nullptr, category, cost, list};
    AppendReadItem(a, start, end, node);
}

// Splits each reading at its separator morphemes (empty phonetic string),
// emitting the parts from the reading's end backwards.
void OutputReadings(Analysis& a, int32_t p, const ReadingNode* readings) {
    // Entries run from the last morpheme to the first, so the parts are cut from the right. With
    // end 9 and stretches 4, 1 (separator), 4, the first part is 5-9, end becomes 9 - (4 + 1) = 4,
    // and the second part is 0-4.
    for (const ReadingNode* r = readings; r != nullptr; r = r->next) {
        int32_t end = p;
        int32_t category = r->category;
        int32_t cost = r->cost;
        int32_t length = 0;
        ReadingEntry* head = nullptr;
        ReadingEntry* tail = nullptr;
        // Emits the part gathered so far, or frees entries that cover no symbols. It leaves length
        // alone because the caller still needs it to move end.
        auto flush = [&] {
            if (length > 0) {
                EmitPart(a, end - length, end, category, cost, head);
            } else {
                FreeEntries(a.ctx, head);
            }
            head = tail = nullptr;
        };
        for (const ReadingEntry* e = r->entries; e != nullptr; e = e->next) {
            char phon[kPhonCap] = {};
            MIRTLex::GetEntryPhonString(a.ctx, e->cursor, a.voice->phoneStringFile, phon, kPhonCap);
            if (phon[0] != '\0') {
                // The originals are working memory and may be shared between readings, so each
                // part gets copies of its own.
                ReadingEntry* copy = MIRTMem::NewRecord<ReadingEntry>(a.ctx, MemKind::dynamic);
                *copy = ReadingEntry{nullptr, e->cursor, e->stretch, 0};
                MIRTData::AppendItem(a.ctx, head, tail, copy);
                length += e->stretch;
                continue;
            }
            flush();
            end -= length + e->stretch;
            int32_t unusedCost = 0;
            // The part to the left takes its category from the separator entry. Its cost is 0, so
            // the cost of the reading is counted once, on the rightmost part.
            MIRTLex::GetEntryInts(a.ctx, e->cursor, category, unusedCost);
            cost = 0;
            length = 0;
        }
        flush();
    }
}

// Only writes a message for the first reading of the list; AnalyzeWordAt outputs from s + 1 on, so
// readings of zero length produce no item.
void ReportEmptyReading(Analysis& a, const ReadingNode* r) {
    std::string text = "reverse lex cons list: ";
    for (const ReadingEntry* e = r->entries; e != nullptr; e = e->next) {
        int32_t category = 0;
        int32_t cost = 0;
        MIRTLex::GetEntryInts(a.ctx, e->cursor, category, cost);
        char phon[kPhonCap] = {};
        MIRTLex::GetEntryPhonString(a.ctx, e->cursor, a.voice->phoneStringFile, phon, kPhonCap);
        text += SymName(a, a.categories, category) + " " + std::string(phon, strnlen(phon, kPhonCap)) + "]   ";
    }
    MIRTOS::TraceMsg(a.ctx, "*** error: empty reading for word category %s detected; check word grammar\n   %s\n",
                     SymName(a, a.categories, r->category), text);
}

// Sends a separator on as a command item of its own, with the grapheme symbol in val1.
void AppendPunct(Analysis& a, int32_t symbol) {
    Item* item = nullptr;
    MIRTData::NewItem(a.ctx, MemKind::dynamic, item);
    item->kind = ItemKind::CMD;
    MIRTData::CommandRec* tail = nullptr;
    MIRTData::AppendNewCommandRec(a.ctx, MemKind::dynamic, item->data.commands, tail);
    tail->kind = CommandKind::PUNCT;
    tail->val1 = symbol;
    MIRTData::AppendItem(a.ctx, a.head, a.tail, item);
}

// Finds and outputs all words starting at s. Readings of earlier starts were already output, so
// the lists, the count and the prefix tree begin empty, while furthest is kept.
void AnalyzeWordAt(Analysis& a, int32_t s, int32_t e) {
    for (int32_t p = s; p <= e; ++p) a.pos[p].readings = nullptr;
    a.readingCount = 0;
    a.root = PrefixNode{};
    const MIRTData::VoiceInstance* voice = a.voice;
    const std::string at = std::to_string(s);
    a.allowEmpty = true;
    a.advance = true;
    for (const MIRTData::UserLexSlot& slot : voice->userFullForm) {
        if (!slot.active || slot.lexicon == nullptr) continue;
        Trace(a, 1, "analyzing as user full-form starting at position " + at);
        StartSearch(a, slot.lexicon, s, e, kFstStart, &FullFormFound);
    }
    // A single user full-form reading suppresses the built-in lexica and the morpheme analysis
    // altogether.
    if (a.readingCount == 0) {
        const int32_t count = std::clamp(a.v->fullformLexCount, 0, KD::kVoiceLexica);
        for (int32_t i = 0; i < count; ++i) {
            if (a.v->fullformLex[i] == nullptr) continue;
            Trace(a, 1, "analyzing as internal full-form starting at position " + at);
            a.allowEmpty = true;
            a.advance = true;
            StartSearch(a, a.v->fullformLex[i], s, e, kFstStart, &FullFormFound);
        }
        std::vector<const MIRTLex::Lexicon*> lexicons;
        const int32_t morphCount = std::clamp(a.v->morphemeLexCount, 0, KD::kVoiceLexica);
        for (int32_t i = 0; i < morphCount; ++i) {
            if (a.v->morphemeLex[i] != nullptr) lexicons.push_back(a.v->morphemeLex[i]);
        }
        for (const MIRTData::UserLexSlot& slot : voice->userMorpheme) {
            if (slot.active && slot.lexicon != nullptr) lexicons.push_back(slot.lexicon);
        }
        Trace(a, 1, "analyzing as morpheme sequence starting at position " + at);
        // Runs even if the internal full-form lexica had a match; both kinds of reading then
        // compete by cost.
        ParseMorphemeSequence(a, s, e, lexicons);
        if (a.readingCount == 0) {
            // The fallback stops at the first separator or at the token end, both places where a
            // word may end. If s itself is a separator, f equals s and the fallback is skipped.
            int32_t f = s;
            while (f < e && !IsSeparator(a, a.pos[f].symbol)) ++f;
            if (f > s) {
                if (a.v->submorphLex != nullptr) lexicons.push_back(a.v->submorphLex);
                Trace(a, 1, "analyzing as submorpheme sequence starting at position " + at);
                ParseMorphemeSequence(a, s, f, lexicons);
            }
        }
    }
    // Treats a separator as punctuation if no word reaches beyond it, or if the only reading at
    // the token start covers just that one symbol, in which case the reading is dropped. If a word
    // from 0 ended at 3, a separator at 1 is part of it and yields nothing here.
    if (IsSeparator(a, a.pos[s].symbol) && (a.furthest <= s || (s == 0 && a.furthest == 1))) {
        // In mode 1 the separator is dropped without a command.
        if (*a.mode != 1) AppendPunct(a, a.pos[s].symbol);
        return;
    }
    if (a.readingCount == 0) {
        // No message if an earlier word already extends past s, since the symbols here are then
        // covered.
        if (a.furthest <= s) {
            MIRTOS::TraceMsg(a.ctx, "*** no word analysis found starting at token position %d\n", {}, {}, {}, s);
        }
        return;
    }
    if (a.pos[s].readings != nullptr) ReportEmptyReading(a, a.pos[s].readings);
    for (int32_t p = s + 1; p <= e; ++p) {
        if (a.pos[p].readings == nullptr) continue;
        int32_t best = std::numeric_limits<int32_t>::max();
        for (const ReadingNode* r = a.pos[p].readings; r != nullptr; r = r->next) best = std::min(best, r->cost);
        // Computed in 64 bits, because the best cost may be close to the 32-bit maximum.
        const int64_t limit = static_cast<int64_t>(best) + kCostMargin;
        ReadingNode* kept = nullptr;
        for (ReadingNode* r = a.pos[p].readings; r != nullptr;) {
            ReadingNode* next = r->next;
            if (r->cost <= limit) {
                // Readings above the limit are left out. Prepending the others also reverses the
                // list, which restores their order of discovery.
                r->next = kept;
                kept = r;
            }
            r = next;
        }
        a.pos[p].readings = kept;
        // Below mode 2 all readings of a stretch travel in one item, copied out of working memory.
        // From 2 on OutputReadings splits each one and makes its own copies.
        if (a.outputMode < 2) {
            int32_t nrEntries = 0;
            int32_t nrReadings = 0;
            MIRTData::CopyReadings(a.ctx, MemKind::dynamic, kept, nrEntries, nrReadings);
            AppendReadItem(a, s, p, kept);
        } else {
            OutputReadings(a, p, kept);
        }
    }
}

// Sets up the chart of one token, analyses every possible word start and closes with an item whose
// range is -1 to -1 and which has no readings. An empty token yields just this closing item.
void AnalyzeToken(Analysis& a, const uint16_t* symbols) {
    int32_t n = 0;
    while (n < MIRTData::kTokenSymbols && symbols[n] != 0) ++n;
    if (n > kMaxChartSymbols) {
        MIRTOS::Warning(a.ctx, MIRTErr::kTruncated, "token too long; truncated");
        n = kMaxChartSymbols;
    }
    a.n = n;
    a.pos = nullptr;
    MIRTMem::Select(a.ctx, MemKind::working);
    MIRTMem::Allocate(a.ctx, a.pos, sizeof(Position) * static_cast<size_t>(n + 1));
    for (int32_t i = 0; i <= n; ++i) a.pos[i] = Position{};
    a.freeEdges = nullptr;
    a.edgesAllocated = 0;
    a.fstStates.clear();
    a.budget = kSearchBudget;
    a.pos[0].cls = 3;
    for (int32_t i = 0; i < n; ++i) {
        a.pos[i].symbol = symbols[i];
        // A word may end before a separator and start on either side of it. For five symbols with
        // a separator at index 2 and output mode 0, the classes become 3, 0, 2, 2, 0, 3.
        if (IsSeparator(a, symbols[i])) {
            a.pos[i].cls = std::max(a.pos[i].cls, 2);
            a.pos[i + 1].cls = 2;
        } else {
            // In output mode 1 words may end between any two symbols; otherwise only at separators
            // and at the token end.
            a.pos[i + 1].cls = a.outputMode == 1 ? 1 : 0;
        }
    }
    a.pos[n].cls = 3;
    a.furthest = 0;
    // The order matters: a reading found from one start can raise a later position to 2 and so
    // open it as a start.
    for (int32_t i = 0; i < n; ++i) {
        if (a.pos[i].cls >= 2) AnalyzeWordAt(a, i, n);
    }
    AppendReadItem(a, -1, -1, nullptr);
}

// Commands apply in list order, so the last start or end decides. The mode is kept in the channel
// record and holds for the tokens that follow.
void ApplyModeCommands(const MIRTData::CommandRec* cmd, int32_t* mode) {
    for (; cmd != nullptr; cmd = cmd->next) {
        if (cmd->kind == CommandKind::PHONEMESTART) *mode = cmd->val2;
        if (cmd->kind == CommandKind::PHONEMEEND) *mode = 0;
    }
}

}  // namespace

// If the registration of the variable block returns FALSE, nothing else is initialised and the
// stage is not registered.
void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTWordAna)) return;
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTLex::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTData::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTHooks::RegisterStage(
        ctx, kStage,
        {[](InstanceContext* c, ChannelRecord* ch, void*&) { NewWordAnaChannel(c, ch); },
         [](InstanceContext* c, ChannelRecord* ch, void*&) { DisposeWordAnaChannel(c, ch); }, &WordAnaStep});
    m2_defs::PrepTermination(ctx, "MIRTWordAna", &m2_defs::EmptyTermination);
}

void WordAnaStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    // Marks working memory on entry; all charts and readings of this step lie above the mark.
    MIRTData::WorkingMark mark(ctx);
    m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTWordAna).channel = channel;
    Analysis a{};
    a.ctx = ctx;
    a.channel = channel;
    a.voice = channel->voice;
    a.v = MIRTData::VoiceOf(channel->voice);
    auto* rec = static_cast<WordAnaChannel*>(channel->stageRecords[kStage]);
    // Stands in when the channel has no stage record; a mode set by commands is then lost at the
    // end of the step.
    int32_t noMode = 0;
    a.mode = rec != nullptr ? &rec->mode : &noMode;
    a.traceLevel = MIRTData::Switches(ctx).traceLevel;
    if (a.v != nullptr) {
        a.nfa = a.v->nfa;
        // Only the first graphemic transducer is used. Without one, or without the word automaton,
        // tokens are forwarded unanalysed.
        a.fst = a.v->graphemicFstCount > 0 ? a.v->graphemicFsts[0] : nullptr;
        a.graphemes = MIRTToken::GraphemeTable(a.v);
        a.props = a.v->graphProp;
        a.outputMode = a.v->numParam19;
        const KD::LingTables* t = a.v->tables;
        if (t != nullptr) {
            a.categories = t->symTab3;
            if (t->implIds != nullptr) {
                a.separatorProp = t->implIds->slots[kSlotSeparator];
                if (a.fst != nullptr) a.termPair = FindTermPair(a.fst, t->implIds->slots[kSlotTermination]);
            }
        }
    }
    if (a.nfa != nullptr && a.fst != nullptr && item->kind == ItemKind::TOK && item->data.tok != nullptr) {
        AnalyzeToken(a, item->data.tok->symbols);
        // Disposed of only after the analysis, which reads the symbols directly from the item; the
        // reading items take its place.
        MIRTData::DisposeItem(ctx, item);
    } else {
        if (item->kind == ItemKind::CMD) ApplyModeCommands(item->data.commands, a.mode);
        MIRTData::AppendItem(ctx, a.head, a.tail, item);
    }
    // Release comes before forwarding, because forwarding can re-enter this step. The items in
    // a.head are dynamic and are not affected.
    mark.Release(MIRTData::Switches(ctx).peak[kPeakWordAna]);
    MIRTApplic::ForwardAfter(ctx, channel, kStage, a.head);
}

void NewWordAnaChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* rec = MIRTMem::NewRecord<WordAnaChannel>(ctx, MemKind::dynamic);
    rec->mode = 0;
    channel->stageRecords[kStage] = rec;
}

// Does nothing without a record, and clears the slot so that a second call finds nothing to free.
void DisposeWordAnaChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* rec = static_cast<WordAnaChannel*>(channel->stageRecords[kStage]);
    if (rec == nullptr) return;
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, rec);
    channel->stageRecords[kStage] = nullptr;
}

}  // namespace mirt::MIRTWordAna
