// The compiled text-preprocessing network: one flat record of seven arrays
// addressed by small indexes, with no pointers inside the arrays, so that the
// rule compiler and the lingware reader produce exactly the same layout and
// the preprocessing stage reads its fields directly. Entry 0 of every array is
// all zero and belongs to nobody, so index 0 means "none" and every count is
// at least 1. Nothing writes a record after it is made; it may be read from
// any number of threads.
#pragma once

#include <bit>
#include <cstdint>

#include "runtime/MIRTMem.h"

namespace mirt::MIRTKnowlDef {

// One element of a production.
struct PreprocTerm {
    uint32_t attrMask;   // attribute bits 0 to 14, each with one value in the attribute-value array
    uint32_t termFlags;  // token class, attribute flags, end mark and link bits
    uint16_t next;       // valid when termFlags has kTermNextValid
    uint16_t lower;      // valid when termFlags has kTermLowerValid
    uint16_t higher;     // valid when termFlags has kTermHigherValid
    uint16_t attrIndex;  // first attribute value; 0 when attrMask is empty
};
static_assert(sizeof(PreprocTerm) == 16);

// One node of an output list.
struct PreprocOutNode {
    uint16_t next;  // following node of the same list, 0 at the end
    int32_t kind;   // output kind 0 to 26
    int32_t value;  // text index, integer, or first child (low 16 bits), by kind
};
static_assert(sizeof(PreprocOutNode) == 12);

struct PreprocProduction {
    int32_t cost;
    int32_t nameIndex;
    uint16_t startTerm;
    uint16_t endTerm;
};
static_assert(sizeof(PreprocProduction) == 12);

// One ENABLE item of a context (all three are character-pool indexes).
struct PreprocContextEntry {
    int32_t contextName;
    int32_t networkName;
    int32_t productionName;
};
static_assert(sizeof(PreprocContextEntry) == 12);

// The seven arrays, in the order of their counts.
enum PreprocArray : int32_t {
    kPreprocChars = 0,
    kPreprocSymLists,
    kPreprocAttrValues,
    kPreprocTerms,
    kPreprocOutNodes,
    kPreprocProductions,
    kPreprocContexts,
    kPreprocArrays
};

// Bytes of one entry of each array.
inline constexpr int32_t kPreprocEntrySize[kPreprocArrays] = {
    1, 2, 4, sizeof(PreprocTerm), sizeof(PreprocOutNode), sizeof(PreprocProduction), sizeof(PreprocContextEntry)};

struct PreprocKnowledge {
    MIRTMem::MemKind memKind;  // kind the arrays were allocated in
    int32_t nameIndex;         // character-pool index of the network name
    int32_t counts[kPreprocArrays];  // entries of each array, entry 0 included
    uint8_t* chars;            // NUL-terminated UTF-8 strings
    uint16_t* symLists;        // 0-terminated lists of symbol numbers
    int32_t* attrValues;
    PreprocTerm* terms;
    PreprocOutNode* outNodes;
    PreprocProduction* productions;
    PreprocContextEntry* contexts;
};

// termFlags bits.
inline constexpr uint32_t kTermClassMask = 0x7Fu;  // bits 0 to 6: classes B, E, W, D, L, C, S
inline constexpr int32_t kTermEnd = 15;
inline constexpr int32_t kTermNextValid = 16;
inline constexpr int32_t kTermLowerValid = 17;
inline constexpr int32_t kTermHigherValid = 18;

// attrMask bits.
inline constexpr int32_t kAttrOutput = 0;
inline constexpr int32_t kAttrMinimum = 1;
inline constexpr int32_t kAttrMaximum = 2;
inline constexpr int32_t kAttrLen = 3;
inline constexpr int32_t kAttrEolVal = 4;
inline constexpr int32_t kAttrString = 5;
inline constexpr int32_t kAttrHead = 6;
inline constexpr int32_t kAttrMid = 7;
inline constexpr int32_t kAttrTail = 8;
inline constexpr int32_t kAttrProduction = 9;
inline constexpr int32_t kAttrExternal = 10;
inline constexpr int32_t kAttrLabel = 11;
inline constexpr int32_t kAttrLex = 12;
inline constexpr int32_t kAttrCost = 13;
inline constexpr int32_t kAttrId = 14;
inline constexpr int32_t kAttrBits = 15;

// Where the value of attribute bit of a term lies in the attribute-value array:
// attrIndex plus the number of set bits below it. The bits are counted in place:
// the preprocessing search asks this at every term test, and without a population
// count instruction in the target std::popcount becomes a library call.
constexpr int32_t AttrValueIndex(const PreprocTerm& term, int32_t bit) {
    uint32_t below = term.attrMask & ((1u << bit) - 1u);
    below = below - ((below >> 1) & 0x55555555u);
    below = (below & 0x33333333u) + ((below >> 2) & 0x33333333u);
    below = (below + (below >> 4)) & 0x0F0F0F0Fu;
    return term.attrIndex + static_cast<int32_t>((below * 0x01010101u) >> 24);
}
static_assert(AttrValueIndex(PreprocTerm{0xFFFFFFFFu, 0, 0, 0, 0, 7}, 31) == 7 + 31 &&
              AttrValueIndex(PreprocTerm{0x5u, 0, 0, 0, 0, 0}, 3) == 2);

}  // namespace mirt::MIRTKnowlDef
