// Preselection and the path search of unit selection over one phrase: every
// half-phone of the featList gets a short list of candidate elements from the
// voice's corpora (the context relaxed run by run until enough are found, the
// corpus neighbours of the other candidates added), the lists are connected by
// the Viterbi step of MIRTUSelCost.h, and the cheapest path gives each
// half-phone of the pathList its unit.
//
// Corpora whose element records stay in the corpus file are read through the
// element caches of the item. In such a file the records begin with the corpus's
// elements in number order from element 0 (record n holds element n), which is
// how a corpus neighbour is found; the context-pair runs follow.
//
// Part of the unit-selection stage: per instance, in the thread of the call that
// feeds the channel. Candidates live in working memory between the search's
// mark and reset; the pathList is dynamic memory and belongs to the caller.
#pragma once

#include <cstdint>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTUSelCost.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTUSel {

// One explicitly given half-phone unit: an element id (-1: to be selected; kUnknownUnit: given,
// but not in the corpus) and, for one to be selected, the elements it must not take (a list of
// nodes whose ids are used).
inline constexpr int32_t kToSelect = -1;
inline constexpr int32_t kUnknownUnit = -2;
struct UnitNode {
    UnitNode* next;
    UnitNode* prev;
    int32_t elementId;
    UnitNode* excluded;
};

// The search's part of the stage's variables (cleared per item).
struct SearchState {
    CandEle* freeList;  // recycled candidate nodes
    int32_t freeCount;
    int32_t candCount;  // candidate nodes allocated
    int32_t nodeCount;  // path nodes allocated
    int32_t pathCount;  // pathList elements made
    // Read caches of the corpora whose records stay in their files (nullptr: none), and the
    // working buffer of element pairs for reading corpus neighbours.
    MIRTCorp::EleCache* caches[MIRTCorp::kMaxCorpora];
    MIRTFastLib::ElePair* pairBuffer;
};
inline constexpr int32_t kPairBuffer = 1000;

// Clears the counters and the free list and makes the element caches of the item's voice
// (working memory of the item).
void StartSearchItem(InstanceContext* ctx);

// The index of element eleNr in the in-memory table of corpus corpusNr, -1 when absent; a
// corpus whose elements stay in its file is traced and gives -1.
int32_t EleNrToIndex(InstanceContext* ctx, int32_t corpusNr, int32_t eleNr);

// list := the candidates of one half of the record (ascending target cost), not elements of
// excluded (nullptr: none).
void Preselect(InstanceContext* ctx, Half half, const MIRTUSelAux::FeatEle& feat, const UnitNode* excluded,
               CandEle*& list);
// One relaxation run over all corpora with near context near (run 3: every context); the
// candidates offered join (head, count) as far as the list's limit allows.
void CollectElements(InstanceContext* ctx, CandEle*& head, int32_t& count, Half half, int32_t run, int32_t near,
                     const MIRTUSelAux::FeatEle& feat, const ContextRec& rec, const UnitNode* excluded);

// The number of element records of corpus slot corpus that element indices address: its in-memory
// table (as the search reads it), else the records of its file; 0 without the corpus.
int32_t IndexedEleCount(InstanceContext* ctx, int32_t corpus);
// e, es := the element at index of corpus slot corpus (in-memory table index, else file record);
// FALSE when it cannot be read.
bool ReadIndexedEle(InstanceContext* ctx, int32_t corpus, int32_t index, MIRTFastLib::Ele& e,
                    MIRTFastLib::EleShort& es);
// The unit of a half-phone := the element u.
void SetPathUnit(PathEle& p, const MIRTFastLib::EleShort& u);

// The path of a phrase with explicit units given as nodes (two per record; nullptr: none).
void SearchPath(InstanceContext* ctx, MIRTUSelAux::FeatEle* featList, const UnitNode* units, PathEle*& pathList);

}  // namespace mirt::MIRTUSel
