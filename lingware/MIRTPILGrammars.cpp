// MIRTPIL: readers of word grammars, word-analysis automata, transducers and
// accentuation-phrasing rules. Chains are rebuilt in file order.
#include <vector>

#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTPILRead.h"
#include "runtime/MIRTDynArrDef.h"

namespace mirt::MIRTPIL {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTSymTabDef::FeatVec;

// Tails of a table of chains linked through Link, so that each new element goes to its chain's end.
template <class T, T* T::*Link>
class ChainTails {
public:
    // Each tail starts as the address of the chain's head pointer, so the first Append writes the
    // head itself and an empty chain needs no special case. The head table must hold at least
    // chains entries and outlive this object.
    ChainTails(T** heads, int32_t chains) : tails_(static_cast<std::size_t>(chains)) {
        for (int32_t i = 0; i < chains; ++i) tails_[static_cast<std::size_t>(i)] = &heads[i];
    }
    // The chain index is not checked here, so callers pass a value already bounded by the table.
    // The element's own link is not cleared either: the chain ends properly because a new record
    // arrives with that link null.
    void Append(int32_t chain, T* e) {
        T**& tail = tails_[static_cast<std::size_t>(chain)];
        *tail = e;
        tail = &(e->*Link);
    }

private:
    std::vector<T**> tails_;  // the working table of the reader
};

// A category with its features; absent when the file gives a negative category.
struct CatFeat {
    // Tells a missing category from a category whose number is 0; both leave cat at 0.
    bool present = false;
    int16_t cat = 0;
    const FeatVec* feat = nullptr;
};

// A negative category is the whole entry: no feature reference follows it in the stream, so the
// early return must come before ReadObj.
CatFeat ReadCatFeat(InstanceContext* ctx) {
    int32_t v = ReadInt(ctx);
    if (v < 0) return {};
    CatFeat c{true, ShortOf(ctx, v), nullptr};
    ObjRef ref = ReadObj(ctx, 31);
    // Feature vectors can be shared. The first reference carries the values, and a later one
    // yields the vector already filled, so reading values for it again would take bytes that
    // belong to the next item.
    if (ref.isNew) ReadFeatValues(ctx, *ref.As<FeatVec>(), ReadShort(ctx));
    c.feat = ref.As<FeatVec>();
    return c;
}

// A grammar rule with its value and flag, which follow the categories.
KD::GrammarRule* ReadRule(InstanceContext* ctx, const CatFeat& lhs, const CatFeat& rhs1, const CatFeat& rhs2) {
    // The reads keep the order of the file. The categories have been consumed by the caller, so
    // value and flag come next, ahead of the request for the record.
    int32_t value = ReadInt(ctx);
    bool flag = ReadBool(ctx);
    auto* r = NewRequired<KD::GrammarRule>(ctx, 32);
    r->flag = flag ? 1 : 0;
    r->lhs = lhs.cat;
    r->lhsFeat = lhs.feat;
    r->rhs1 = rhs1.cat;
    r->rhs1Feat = rhs1.feat;
    r->rhs2 = rhs2.cat;
    r->rhs2Feat = rhs2.feat;
    r->value = value;
    return r;
}

// The entries of a table of 16 chains, each made by make(symbol) and appended to its chain.
template <class E, class Make>
void ReadSymChains(InstanceContext* ctx, E** chains, Make make) {
    ChainTails<E, &E::next> tails(chains, KD::kCatSetChains);
    // A bucket number is followed by its symbols up to a negative one, and a negative bucket ends
    // the table. For entries without further data, the numbers 3, 10, 12, -1, -1 put symbols 10
    // and 12, in that order, into chain 3.
    for (int32_t b = ReadBucket(ctx, KD::kCatSetChains); b >= 0; b = ReadBucket(ctx, KD::kCatSetChains)) {
        // The make callback runs before the next symbol is read, so it has to consume exactly the
        // data that follows its symbol in the file.
        for (int32_t s = ReadInt(ctx); s >= 0; s = ReadInt(ctx)) tails.Append(b, make(ShortOf(ctx, s)));
    }
}

KD::CatSet* ReadCatSet(InstanceContext* ctx) {
    ObjRef ref = ReadObj(ctx, 34);
    auto* set = ref.As<KD::CatSet>();
    // This covers NIL, where set is null, as well as a set read earlier, whose chains are complete
    // and must not be appended to again.
    if (!ref.isNew) return set;
    ReadSymChains(ctx, set->chains, [ctx](int16_t sym) {
        auto* e = NewRequired<KD::CatSetEntry>(ctx, 33);
        e->sym = sym;
        return e;
    });
    return set;
}

KD::CatSetMap* ReadCatSetMap(InstanceContext* ctx) {
    // A zero stands for a grammar without a map, and nothing more of the map is in the stream
    // then.
    if (ReadInt(ctx) == 0) return nullptr;
    auto* map = NewRequired<KD::CatSetMap>(ctx, 36);
    ReadSymChains(ctx, map->chains, [ctx](int16_t sym) {
        auto* e = NewRequired<KD::CatSetMapEntry>(ctx, 35);
        e->sym = sym;
        // The set is nested between two symbols of the map. Several entries may refer to one set,
        // so a set must not be changed on behalf of a single entry.
        e->set = ReadCatSet(ctx);
        return e;
    });
    return map;
}

void FillGrammar(InstanceContext* ctx, KD::WordGrammar& g) {
    // A rule with a right side sits in two tables at once, and therefore needs two links: next for
    // byRight and next2 for byLeft.
    ChainTails<KD::GrammarRule, &KD::GrammarRule::next> byRight(g.byRight, KD::kGramChains);
    ChainTails<KD::GrammarRule, &KD::GrammarRule::next2> byLeft(g.byLeft, KD::kGramChains);
    // Unary rules reuse next. That works because a rule in this list is kept out of byRight, which
    // threads the same link.
    KD::GrammarRule** unaryTail = &g.unaryRules;
    auto appendUnary = [&unaryTail](KD::GrammarRule* r) {
        *unaryTail = r;
        unaryTail = &r->next;
    };
    g.startCat = ReadShort(ctx);
    // The first list gives one category per rule and leaves both right-hand categories at 0. A
    // negative category ends it.
    for (CatFeat c0 = ReadCatFeat(ctx); c0.present; c0 = ReadCatFeat(ctx)) appendUnary(ReadRule(ctx, c0, {}, {}));
    for (CatFeat c0 = ReadCatFeat(ctx); c0.present; c0 = ReadCatFeat(ctx)) {
        // A negative number here does not end the list; it leaves that right-hand category at 0.
        // The end is recognised by the first category alone.
        CatFeat c1 = ReadCatFeat(ctx);
        CatFeat c2 = ReadCatFeat(ctx);
        KD::GrammarRule* r = ReadRule(ctx, c0, c1, c2);
        // Such a rule goes behind those of the first list and has to skip the two tables, since
        // entering byRight would overwrite the next link that holds the unary list together.
        if (r->rhs1 == 0) {
            appendUnary(r);
            continue;
        }
        byLeft.Append(KD::ChainOf(r->rhs1, KD::kGramChains), r);
        // Without a second category the rule is filed under its first one. With rhs1 = 5 and rhs2
        // = 0, both tables use the chain that ChainOf gives for 5; with rhs2 = 8, byRight uses the
        // chain for 8.
        byRight.Append(KD::ChainOf(r->rhs2 != 0 ? r->rhs2 : r->rhs1, KD::kGramChains), r);
    }
    g.catSets = ReadCatSetMap(ctx);
    ReadEndCheck(ctx);
}

void FillNfa(InstanceContext* ctx, KD::NfaRecord& n) {
    n.startState = ReadShort(ctx);
    n.finalState = ReadShort(ctx);
    ChainTails<KD::NfaTransition, &KD::NfaTransition::next> bySymbol(n.bySymbol, KD::kGramChains);
    ChainTails<KD::NfaTransition, &KD::NfaTransition::next> byState(n.byState, KD::kGramChains);
    // A negative from-state ends the transitions, so the other three numbers are read after that
    // test.
    for (int32_t s = ReadInt(ctx); s >= 0; s = ReadInt(ctx)) {
        int32_t x = ReadInt(ctx);
        int32_t y = ReadInt(ctx);
        int32_t z = ReadInt(ctx);
        auto* t = NewRequired<KD::NfaTransition>(ctx, 38);
        t->fromState = ShortOf(ctx, s);
        t->toState = ShortOf(ctx, x);
        t->symbol = ShortOf(ctx, y);
        t->value = z;
        // Each transition enters exactly one of the two tables, which is why a single link is
        // enough. The numbers 2, 3, 7, v go to the chain for symbol 7, while 2, 3, 0, v go to the
        // chain for state 2.
        if (t->symbol != 0) {
            bySymbol.Append(KD::ChainOf(t->symbol, KD::kGramChains), t);
        } else {
            byState.Append(KD::ChainOf(t->fromState, KD::kGramChains), t);
        }
    }
    ReadEndCheck(ctx);
}

void FillFst(InstanceContext* ctx, KD::FstRecord& f) {
    f.modeDigits = ReadInt(ctx);
    ChainTails<KD::FstPair, &KD::FstPair::next> lists(f.pairLists, KD::kFstPairLists);
    for (int32_t b = ReadBucket(ctx, KD::kFstPairLists); b >= 0; b = ReadBucket(ctx, KD::kFstPairLists)) {
        for (int32_t i = ReadInt(ctx); i >= 0; i = ReadInt(ctx)) {
            // The output and class numbers belong to the input just read and must be consumed
            // before the loop reads the next input.
            int32_t o = ReadInt(ctx);
            int32_t c = ReadInt(ctx);
            auto* p = NewRequired<KD::FstPair>(ctx, 40);
            p->input = ShortOf(ctx, i);
            p->output = ShortOf(ctx, o);
            p->pairClass = ShortOf(ctx, c);
            lists.Append(b, p);
        }
    }
    f.nrPairClasses = ReadInt(ctx);
    if (f.nrPairClasses < 0) Fail(ctx, "corrupted PIL file (invalid pair class count)");
    f.transitions = ReadDynArr(ctx);
    // A missing array is accepted, so users of transitions have to allow for null. An array that
    // is present must hold 16-bit elements.
    if (f.transitions != nullptr && f.transitions->elemKind != MIRTDynArrDef::kElemShort) {
        Fail(ctx, "corrupted PIL file (invalid dynamic array)");
    }
    ReadEndCheck(ctx);
}

// --- accentuation and phrasing rules ----------------------------------------------------

// A chain of references of type, each record filled by fill and linked through Link; NIL ends it.
template <class T, T* T::*Link, class Fill>
T* ReadChain(InstanceContext* ctx, int32_t type, Fill fill) {
    T* head = nullptr;
    T** tail = &head;
    // ReadSingleNew refuses a reference to an earlier object, so a chain cannot run into itself or
    // into another chain.
    for (ObjRef ref = ReadSingleNew(ctx, type); ref.obj != nullptr; ref = ReadSingleNew(ctx, type)) {
        T* e = ref.As<T>();
        // The contents of a record follow its reference directly, so fill must finish before the
        // loop reads the next reference.
        fill(*e);
        *tail = e;
        tail = &(e->*Link);
    }
    return head;
}

KD::ValueTerm* ReadValueTerm(InstanceContext* ctx) {
    auto* t = ReadSingleNew(ctx, 43).As<KD::ValueTerm>();
    if (t == nullptr) return nullptr;
    t->negated = ReadBool(ctx) ? 1 : 0;
    t->ops = ReadSet(ctx);
    t->int1 = ReadInt(ctx);
    t->kind = ReadInt(ctx);
    // The kind decides whether more data follows. For other kinds nothing is read, and value and
    // feat keep the zeros of the new record.
    if (t->kind == KD::kTermCategory || t->kind == KD::kTermConstant) {
        t->value = ReadInt(ctx);
    } else if (t->kind == KD::kTermVariable) {
        CatFeat c = ReadCatFeat(ctx);
        t->value = c.cat;
        t->feat = c.feat;
    }
    return t;
}

// A value term, then terms into each term's next until NIL.
KD::ValueTerm* ReadValueTerms(InstanceContext* ctx) {
    KD::ValueTerm* head = ReadValueTerm(ctx);
    // The body sets t->next before the loop steps to it, so the NIL that ends the list also ends
    // the loop.
    for (KD::ValueTerm* t = head; t != nullptr; t = t->next) t->next = ReadValueTerm(ctx);
    return head;
}

KD::Alternative* ReadAlternatives(InstanceContext* ctx) {
    return ReadChain<KD::Alternative, &KD::Alternative::next>(ctx, 44, [ctx](KD::Alternative& a) {
        a.kind = ReadInt(ctx);
        // The lists nest: one NIL ends the terms of this alternative, and a further NIL ends the
        // alternatives.
        a.terms = ReadValueTerms(ctx);
    });
}

KD::ProsProp* ReadProsProp(InstanceContext* ctx) {
    auto* p = ReadSingleNew(ctx, 45).As<KD::ProsProp>();
    if (p == nullptr) return nullptr;
    p->prop = ReadInt(ctx);
    // Properties 0 to 6 carry four more fields. For other numbers the stream goes straight to the
    // term.
    if (p->prop >= 0 && p->prop <= 6) {
        p->value = ReadInt(ctx);
        p->syllable = ReadInt(ctx);
        p->rightSide = ReadBool(ctx) ? 1 : 0;
        p->syllableSel = ReadInt(ctx);
    }
    // One term, not a list: there is no closing NIL after it.
    p->term = ReadValueTerm(ctx);
    return p;
}

KD::AccPhrRule* ReadAccPhrRule(InstanceContext* ctx) {
    auto* r = ReadSingleNew(ctx, 46).As<KD::AccPhrRule>();
    if (r == nullptr) return nullptr;
    r->cat = ReadInt(ctx);
    r->lhsTerm = ReadValueTerm(ctx);
    r->term1 = ReadValueTerm(ctx);
    r->term2 = ReadValueTerm(ctx);
    r->term3 = ReadValueTerm(ctx);
    r->alternatives = ReadAlternatives(ctx);
    // The order of this list is the order in the file. param7 is not part of it because it comes
    // after the properties and the second alternatives.
    for (int32_t* param : {&r->param1, &r->param2, &r->param3, &r->param4, &r->param5, &r->param6}) {
        *param = ReadInt(ctx);
    }
    r->props = ReadProsProp(ctx);
    for (KD::ProsProp* p = r->props; p != nullptr; p = p->next) p->next = ReadProsProp(ctx);
    r->alternatives2 = ReadAlternatives(ctx);
    r->param7 = ReadInt(ctx);
    return r;
}

KD::CatFeatItem* ReadCatFeatList(InstanceContext* ctx) {
    return ReadChain<KD::CatFeatItem, &KD::CatFeatItem::next>(ctx, 48, [ctx](KD::CatFeatItem& item) {
        // A negative category gives an item with category 0 and no features; the list itself ends
        // at a NIL reference.
        CatFeat c = ReadCatFeat(ctx);
        item.cat = c.cat;
        item.feat = c.feat;
    });
}

KD::NamedList* ReadNamedList(InstanceContext* ctx) {
    return ReadChain<KD::NamedList, &KD::NamedList::next>(ctx, 49, [ctx](KD::NamedList& list) {
        ReadString(ctx, list.name, KD::kNamedListNameLen);
        list.value = ReadInt(ctx);
        list.items = ReadChain<KD::NamedListItem, &KD::NamedListItem::next>(ctx, 47, [ctx](KD::NamedListItem& item) {
            item.flag = ReadBool(ctx) ? 1 : 0;
            item.a = ReadInt(ctx);
            item.b = ReadInt(ctx);
        });
    });
}

void FillAccPhrRules(InstanceContext* ctx, KD::AccPhrRules& rules) {
    rules.disabled = ReadBool(ctx) ? 1 : 0;
    // A disabled set has nothing between its flag and the check value, so its lists and chains
    // stay empty.
    if (rules.disabled == 0) {
        rules.int1 = ReadInt(ctx);
        rules.int2 = ReadInt(ctx);
        rules.catList1 = ReadCatFeatList(ctx);
        rules.catList2 = ReadCatFeatList(ctx);
        rules.namedList1 = ReadNamedList(ctx);
        rules.namedList2 = ReadNamedList(ctx);
        for (int32_t b = ReadBucket(ctx, KD::kAccPhrChains); b >= 0; b = ReadBucket(ctx, KD::kAccPhrChains)) {
            rules.rules[b] = ReadAccPhrRule(ctx);
            for (KD::AccPhrRule* r = rules.rules[b]; r != nullptr; r = r->next) r->next = ReadAccPhrRule(ctx);
        }
    }
    ReadEndCheck(ctx);
}

}  // namespace

// The number must be the object type whose size in the object type table is that of the record,
// here 37 for WordGrammar. A different number would give fill memory of another size. The same
// holds for the three readers below.
bool ReadGrammarKb(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::WordGrammar, 37, FillGrammar>(ctx, entry);
}

bool ReadNfaKb(InstanceContext* ctx, KbEntry& entry) { return ReadKbRecord<KD::NfaRecord, 39, FillNfa>(ctx, entry); }

bool ReadFstKb(InstanceContext* ctx, KbEntry& entry) { return ReadKbRecord<KD::FstRecord, 41, FillFst>(ctx, entry); }

bool ReadAccPhrRulesKb(InstanceContext* ctx, KbEntry& entry) {
    return ReadKbRecord<KD::AccPhrRules, 42, FillAccPhrRules>(ctx, entry);
}

KD::FstRecord* ReadFst(InstanceContext* ctx) {
    ObjRef ref = ReadObj(ctx, 41);
    // The embedded form has the same contents as the KB, end check included. NIL gives null, and a
    // repeated reference gives the transducer already read.
    if (ref.isNew) FillFst(ctx, *ref.As<KD::FstRecord>());
    return ref.As<KD::FstRecord>();
}

}  // namespace mirt::MIRTPIL
