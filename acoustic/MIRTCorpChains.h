// Walks over the linked structures of a corpus description: the context-pair
// chains of the in-memory element table, the chains of the phone length tables
// and the entry lists of the static unit table, and the static units found there. Every walk checks each link and
// is bounded, so a damaged table ends it instead of looping or reading outside.
//
// Only reads the description, which stays the voice's; any thread may call these.
#pragma once

#include <cstdint>

#include "lingware/MIRTKnowlDefCorpus.h"

namespace mirt::MIRTCorp {

// The chain link of an in-memory element record: bits 0-19 of d1, next index + 1, 0 ends.
inline constexpr uint32_t kChainLinkMask = 0xFFFFFu;
// Entries a length-table chain or a static-unit list may hold before a walk gives up.
inline constexpr int32_t kMaxListWalk = 1 << 20;

// The index of the record after index in its chain of the in-memory table, -1 at the end,
// for a link outside the table and for an index outside it.
int32_t NextChainIndex(const MIRTKnowlDef::SymUnits& elements, int32_t index);

// Calls f(index) for the records of the chain starting at head, in chain order; at most
// eleCount records, so a cycle ends. f returns FALSE to stop the walk. Returns FALSE only when
// the bound ended the walk (the chain's links are damaged).
template <class F>
bool WalkEleChain(const MIRTKnowlDef::SymUnits& elements, int32_t head, F&& f) {
    if (elements.eles == nullptr || head < 0 || head >= elements.eleCount) return true;
    int32_t k = head;
    for (int32_t steps = 0; k >= 0; ++steps) {
        if (steps >= elements.eleCount) return false;
        if (!f(k)) return true;
        k = NextChainIndex(elements, k);
    }
    return true;
}

// The first entry of table for (phone, accent flag) in its chain, nullptr when there is none
// (or the chain is longer than kMaxListWalk).
const MIRTKnowlDef::LengthEntry* FindLengthEntry(const MIRTKnowlDef::LengthTable* table, int32_t phone,
                                                 int32_t accent);

// The first entry of list (0 one-phone entries, 1 pair entries) of a phone's row of the
// static unit table; nullptr for a missing table, a row outside it or an empty list.
const MIRTKnowlDef::IndexEntry* FirstIndexEntry(const MIRTKnowlDef::CorpusIndex* index, int32_t phone,
                                                int32_t list);
// The entry after e in its list; nullptr at the end. steps counts the entries walked and ends
// the list once it reaches kMaxListWalk (start it at 0).
const MIRTKnowlDef::IndexEntry* NextIndexEntry(const MIRTKnowlDef::IndexEntry* e, int32_t& steps);

// A static unit: the element indices of one entry for up to four consecutive half-phones.
inline constexpr int32_t kStaticUnitEles = 4;
struct StaticUnit {
    int32_t count;  // 1 to 4
    int32_t indices[kStaticUnitEles];
};
// unit := the first usable entry of list (0 one-phone entries keyed a, 1 pair entries keyed
// (a, b)) in the phone's row; anyKey takes the list's first usable entry whatever its keys. An
// entry is usable when its first index is set and every index up to the first -1 lies in
// 0 .. eleCount - 1 (the corpus's element records); unit.count is the number of those indices.
// FALSE for a row outside the table, a missing table and when no entry is usable.
bool FindStaticUnit(const MIRTKnowlDef::CorpusIndex* index, int32_t eleCount, int32_t phone, int32_t list,
                    int32_t a, int32_t b, bool anyKey, StaticUnit& unit);

}  // namespace mirt::MIRTCorp
