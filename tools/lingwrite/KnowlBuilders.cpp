/*
 * Builds knowledge records directly in the instance's memory. Alloc zeroes what it hands out, and
 * the builders rely on that: null pointers mark missing nodes and chain ends, and zero counts mark
 * empty nodes. No record is freed here, not even when a later step fails.
 */
#include "tools/lingwrite/KnowlBuilders.h"

#include <algorithm>
#include <cstring>

namespace mirt::lingwrite {
namespace {

namespace DD = MIRTDynArrDef;
namespace KD = MIRTKnowlDef;

template <class T>
T* Alloc(InstanceContext* ctx, MIRTMem::MemKind memKind, std::size_t bytes) {
    void* p = nullptr;
    // Select sets the memory kind for the Allocate that follows, so the two must stay together.
    MIRTMem::Select(ctx, memKind);
    MIRTMem::Allocate(ctx, p, bytes);
    std::memset(p, 0, bytes);
    return static_cast<T*>(p);
}

DD::DynArrNode* Node(InstanceContext* ctx, MIRTMem::MemKind memKind, int32_t nodeKind) {
    auto* n = Alloc<DD::DynArrNode>(ctx, memKind, sizeof(DD::DynArrNode));
    n->nodeKind = nodeKind;
    return n;
}

// The three-level index over blocks of 512 elements, children appended as the positions need them.
template <class T>
DD::DynArr* BuildArr(InstanceContext* ctx, int32_t elemKind, const std::vector<T>& values, MIRTMem::MemKind memKind) {
    // An empty vector gives an array of length 0 whose root stays null.
    auto* arr = Alloc<DD::DynArr>(ctx, memKind, sizeof(DD::DynArr));
    arr->memKind = memKind;
    arr->elemKind = elemKind;
    arr->length = static_cast<int32_t>(values.size());
    for (int32_t pos = 0; pos < arr->length; ++pos) {
        if (arr->root == nullptr) arr->root = Node(ctx, memKind, DD::kInnerNode);
        // The block number is split into three child indices, i1, i0 and ib, like digits in base
        // kNodeChildren. Position 1300 lies in block 2, since 1300 / 512 = 2, at element 276.
        const int32_t block = pos / DD::kBlockElems;
        const int32_t i1 = block / DD::kNodeChildren / DD::kNodeChildren;
        const int32_t i0 = block / DD::kNodeChildren % DD::kNodeChildren;
        const int32_t ib = block % DD::kNodeChildren;
        DD::DynArrNode* root = arr->root;
        // Positions rise by one, so an index is at most one past the count and a single append is
        // enough at each level.
        if (root->count <= i1) root->children[root->count++] = Node(ctx, memKind, DD::kInnerNode);
        auto* level1 = static_cast<DD::DynArrNode*>(root->children[i1]);
        if (level1->count <= i0) level1->children[level1->count++] = Node(ctx, memKind, elemKind);
        auto* level0 = static_cast<DD::DynArrNode*>(level1->children[i0]);
        if (level0->count <= ib) {
            // A block is allocated whole; elements behind the last value stay zero.
            level0->children[level0->count++] =
                Alloc<void>(ctx, memKind, static_cast<std::size_t>(DD::BlockBytes(elemKind)));
        }
        static_cast<T*>(level0->children[ib])[pos % DD::kBlockElems] = values[static_cast<std::size_t>(pos)];
    }
    return arr;
}

}  // namespace

MIRTKnowl::CatSeq Seq(const std::vector<int16_t>& values) {
    MIRTKnowl::CatSeq s{};
    // Values beyond the capacity are dropped, and the limit is applied before the size is narrowed
    // to 16 bits.
    s.count = static_cast<int16_t>(std::min<std::size_t>(values.size(), MIRTKnowl::kCatSeqCap));
    std::copy_n(values.begin(), s.count, s.values);
    return s;
}

DD::DynArr* BuildShortArr(InstanceContext* ctx, const std::vector<int16_t>& values, MIRTMem::MemKind memKind) {
    return BuildArr(ctx, DD::kElemShort, values, memKind);
}

DD::DynArr* BuildIntArr(InstanceContext* ctx, const std::vector<int32_t>& values, MIRTMem::MemKind memKind) {
    return BuildArr(ctx, DD::kElemInt, values, memKind);
}

KD::NgramTable* BuildNgramTable(InstanceContext* ctx, const std::vector<NgramSpec>& grams,
                                MIRTMem::MemKind memKind) {
    auto* table = Alloc<KD::NgramTable>(ctx, memKind, sizeof(KD::NgramTable));
    for (const NgramSpec& g : grams) {
        auto* e = Alloc<KD::NgramEntry>(ctx, memKind, sizeof(KD::NgramEntry));
        // A gram that fills the field has no terminator.
        std::memcpy(e->gram, g.gram.data(), std::min<std::size_t>(g.gram.size(), KD::kNgramLen));
        e->score = g.score;
        // Walks the links themselves, so an empty chain needs no case of its own. Repeated grams
        // are not merged: each stays in the chain, the earlier one first.
        KD::NgramEntry** tail = &table->chains[KD::NgramChain(g.gram)];
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = e;
    }
    return table;
}

KD::NfaRecord* BuildNfa(InstanceContext* ctx, int16_t startState, int16_t finalState,
                        const std::vector<NfaSpec>& transitions, MIRTMem::MemKind memKind) {
    auto* nfa = Alloc<KD::NfaRecord>(ctx, memKind, sizeof(KD::NfaRecord));
    nfa->startState = startState;
    nfa->finalState = finalState;
    for (const NfaSpec& s : transitions) {
        auto* t = Alloc<KD::NfaTransition>(ctx, memKind, sizeof(KD::NfaTransition));
        *t = KD::NfaTransition{s.from, s.to, s.symbol, s.value, nullptr};
        // A transition enters one table only. From state 3 with symbol 0 it hangs in byState under
        // ChainOf(3); with symbol 7 it hangs in bySymbol under ChainOf(7), and the state is then
        // just a field to compare.
        KD::NfaTransition** tail = s.symbol != 0 ? &nfa->bySymbol[KD::ChainOf(s.symbol, KD::kGramChains)]
                                                 : &nfa->byState[KD::ChainOf(s.from, KD::kGramChains)];
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = t;
    }
    return nfa;
}

}  // namespace mirt::lingwrite
