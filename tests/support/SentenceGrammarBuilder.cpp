/*
 * Turns a plain list of rules and follow pairs into the engine's linked grammar records. Each rule
 * becomes one record, which is hooked into either the empty-rule list or both daughter tables; the
 * follow pairs then fill a two-level table of sorted chains.
 */
#include "tests/support/SentenceGrammarBuilder.h"

#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

namespace KD = MIRTKnowlDef;

namespace {

const KD::FeatVec* Feat(InstanceContext* ctx, const std::vector<int16_t>& values, MIRTMem::MemKind memKind) {
    if (values.empty()) return nullptr;
    auto* fv = MIRTMem::NewRecord<KD::FeatVec>(ctx, memKind);
    *fv = MakeFeatVec(values);
    return fv;
}

// Appends at the chain's end through the link field.
template <class T, class Link>
void Chain(T*& head, T* node, Link link) {
    // Walking the address of the link handles an empty chain like any other. The node's own link
    // is not set, so it has to be null already.
    T** at = &head;
    while (*at != nullptr) at = &((*at)->*link);
    *at = node;
}

// Inserts in sorted order of sym.
template <class T>
void Sorted(T*& head, T* node) {
    // Stops at the first entry that is not smaller, so an equal sym goes in front of the existing
    // one.
    T** at = &head;
    while (*at != nullptr && (*at)->sym < node->sym) at = &(*at)->next;
    node->next = *at;
    *at = node;
}

}  // namespace

KD::WordGrammar* BuildSentenceGrammar(InstanceContext* ctx, const SentenceGrammarSpec& spec,
                                      MIRTMem::MemKind memKind) {
    auto* g = MIRTMem::NewRecord<KD::WordGrammar>(ctx, memKind);
    g->startCat = spec.startCat;
    for (const GrammarRuleSpec& s : spec.rules) {
        auto* r = MIRTMem::NewRecord<KD::GrammarRule>(ctx, memKind);
        r->flag = s.transparent ? 1 : 0;
        r->lhs = s.lhs;
        r->rhs1 = s.rhs1;
        r->rhs2 = s.rhs2;
        r->lhsFeat = Feat(ctx, s.lhsFeat, memKind);
        r->rhs1Feat = Feat(ctx, s.rhs1Feat, memKind);
        r->rhs2Feat = Feat(ctx, s.rhs2Feat, memKind);
        r->value = s.cost;
        if (s.rhs1 == 0) {
            Chain(g->unaryRules, r, &KD::GrammarRule::next);
            continue;
        }
        // The record sits in two chains at once, hence the separate links next2 and next. A rule
        // with one daughter is keyed by rhs1 in both tables.
        Chain(g->byLeft[KD::ChainOf(s.rhs1, KD::kGramChains)], r, &KD::GrammarRule::next2);
        Chain(g->byRight[KD::ChainOf(s.rhs2 != 0 ? s.rhs2 : s.rhs1, KD::kGramChains)], r, &KD::GrammarRule::next);
    }
    if (!spec.withFollowPairs) return g;
    g->catSets = MIRTMem::NewRecord<KD::CatSetMap>(ctx, memKind);
    for (const auto& [a, b] : spec.followPairs) {
        KD::CatSetMapEntry*& chain = g->catSets->chains[KD::ChainOf(a, KD::kCatSetChains)];
        KD::CatSetMapEntry* m = chain;
        while (m != nullptr && m->sym != a) m = m->next;
        // Pairs (3, 5) and (3, 4) share one entry for 3, whose set then holds 4 and 5.
        if (m == nullptr) {
            m = MIRTMem::NewRecord<KD::CatSetMapEntry>(ctx, memKind);
            m->sym = a;
            m->set = MIRTMem::NewRecord<KD::CatSet>(ctx, memKind);
            Sorted(chain, m);
        }
        auto* e = MIRTMem::NewRecord<KD::CatSetEntry>(ctx, memKind);
        e->sym = b;
        Sorted(m->set->chains[KD::ChainOf(b, KD::kCatSetChains)], e);
    }
    return g;
}

}  // namespace mirt::testsupport
