/*
 * Checks the indexes of a compiled preprocessing network against the sizes of the arrays they
 * point into, and reports the result as one bool without changing the network. The entry point
 * first makes sure that each array exists, has at least one element and, for characters and symbol
 * lists, ends with a zero. Terms, output nodes, productions and contexts are then checked one by
 * one. That order matters, because the element checks read the arrays and rely on the counts.
 */
#include "lingware/MIRTPILNetCheck.h"

#include <bit>
#include <cstdint>

namespace mirt::MIRTPIL {
namespace {

namespace KD = MIRTKnowlDef;

constexpr uint32_t Bit(int32_t b) { return 1u << b; }

// Attribute bits whose value is a character-pool offset.
constexpr uint32_t kStringAttrs =
    Bit(KD::kAttrString) | Bit(KD::kAttrHead) | Bit(KD::kAttrMid) | Bit(KD::kAttrTail) | Bit(KD::kAttrExternal);
// Attribute bits 0 to 14 carry values; higher bits carry none.
constexpr uint32_t kValuedAttrs = Bit(KD::kAttrBits) - 1u;

bool InRange(int32_t index, int32_t count) { return index >= 0 && index < count; }

bool TermValid(const KD::PreprocKnowledge& k, const KD::PreprocTerm& t) {
    const int32_t* c = k.counts;
    const int32_t terms = c[KD::kPreprocTerms];
    if (t.next >= terms || t.lower >= terms || t.higher >= terms) return false;
    // Bits without a value are removed first, as they take no slot in attrValues and must not be
    // counted below.
    const uint32_t mask = t.attrMask & kValuedAttrs;
    if (mask == 0) return true;
    // A term has one value slot per set bit. With attrIndex 10 and two bits set, the slots are 10
    // and 11, so the array needs at least 12 elements. The test must precede the reads in the
    // loop.
    if (t.attrIndex + std::popcount(mask) > c[KD::kPreprocAttrValues]) return false;
    for (int32_t bit = 0; bit < KD::kAttrBits; ++bit) {
        if ((mask & Bit(bit)) == 0) continue;
        const int32_t v = k.attrValues[KD::AttrValueIndex(t, bit)];
        if ((kStringAttrs & Bit(bit)) != 0 && !InRange(v, c[KD::kPreprocChars])) return false;
        if (bit == KD::kAttrOutput && !InRange(v, c[KD::kPreprocOutNodes])) return false;
        if (bit == KD::kAttrProduction && !InRange(v, c[KD::kPreprocProductions])) return false;
        if (bit == KD::kAttrLex && !InRange(v, c[KD::kPreprocSymLists])) return false;
    }
    return true;
}

bool OutNodeValid(const KD::PreprocKnowledge& k, const KD::PreprocOutNode& n) {
    const int32_t* c = k.counts;
    if (n.next >= c[KD::kPreprocOutNodes]) return false;
    switch (n.kind) {
        case 0:
            return InRange(n.value, c[KD::kPreprocChars]);
        case 1: case 5: case 9: case 22: case 23:
            return true;  // plain integers
        // For kinds with children the low 16 bits are the index: a value of 0x00030005 names node
        // 5.
        default:
            // Kinds with children name their first one; other kinds carry no value.
            return n.kind < 2 || n.kind > 26 || (n.value & 0xFFFF) < c[KD::kPreprocOutNodes];
    }
}

}  // namespace

bool PreprocNetworkValid(const KD::PreprocKnowledge& k) {
    const int32_t* c = k.counts;
    // A count of at least 1 is needed for the look at each last element below, where the index is
    // the count minus 1.
    for (int32_t a = 0; a < KD::kPreprocArrays; ++a) {
        if (c[a] < 1) return false;
    }
    if (k.chars == nullptr || k.symLists == nullptr || k.attrValues == nullptr || k.terms == nullptr ||
        k.outNodes == nullptr || k.productions == nullptr || k.contexts == nullptr) {
        return false;
    }
    // A pool and a list store that end with their terminator end every string and list inside them.
    if (k.chars[c[KD::kPreprocChars] - 1] != 0 || k.symLists[c[KD::kPreprocSymLists] - 1] != 0) return false;
    if (!InRange(k.nameIndex, c[KD::kPreprocChars])) return false;
    for (int32_t i = 0; i < c[KD::kPreprocTerms]; ++i) {
        if (!TermValid(k, k.terms[i])) return false;
    }
    for (int32_t i = 0; i < c[KD::kPreprocOutNodes]; ++i) {
        if (!OutNodeValid(k, k.outNodes[i])) return false;
    }
    for (int32_t i = 0; i < c[KD::kPreprocProductions]; ++i) {
        const KD::PreprocProduction& p = k.productions[i];
        if (p.startTerm >= c[KD::kPreprocTerms] || p.endTerm >= c[KD::kPreprocTerms] ||
            !InRange(p.nameIndex, c[KD::kPreprocChars])) {
            return false;
        }
    }
    for (int32_t i = 0; i < c[KD::kPreprocContexts]; ++i) {
        const KD::PreprocContextEntry& e = k.contexts[i];
        for (int32_t name : {e.contextName, e.networkName, e.productionName}) {
            if (!InRange(name, c[KD::kPreprocChars])) return false;
        }
    }
    return true;
}

}  // namespace mirt::MIRTPIL
