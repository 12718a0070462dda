/*
 * Writes grammar, automaton, transducer and accentuation entries with PilWriter, reads them back
 * through the knowledge file fixture and inspects the linked records that result. Each good case
 * goes through ReadGood with a writer callback, then fetches the record with Record and follows
 * its chains. The checks concern which chain an item lands in, whether file order is kept, and how
 * absent parts turn into null pointers. The final test feeds contents with values out of range and
 * expects each to be refused with its own message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lingware/MIRTKnowlDefGrammar.h"
#include "runtime/MIRTDynArr.h"
#include "tests/lingware/KbFileFixture.h"
#include "tools/lingwrite/PilWriterTables.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using namespace testsupport;
using namespace mirt::lingwrite;

using PilGrammars = KbFileTest;

// Leaves feat unset, which reads back as a null feature pointer. The overload below sets it.
PilCat Cat(int16_t cat) {
    PilCat c;
    c.cat = cat;
    return c;
}

PilCat Cat(int16_t cat, std::vector<int16_t> feat) {
    PilCat c = Cat(cat);
    c.feat = std::move(feat);
    return c;
}

PilRule Rule(PilCat lhs, std::optional<PilCat> rhs1, std::optional<PilCat> rhs2, int32_t value, bool flag = false) {
    PilRule r;
    r.lhs = std::move(lhs);
    r.rhs1 = std::move(rhs1);
    r.rhs2 = std::move(rhs2);
    r.value = value;
    r.flag = flag;
    return r;
}

// The values of a rule chain linked through link.
template <class T, class F>
std::vector<int32_t> Chain(const T* head, T* T::*link, F value) {
    // The link is a pointer to member because a rule can sit in two chains at once, one through
    // next and one through next2; the same loop follows either.
    std::vector<int32_t> v;
    for (const T* e = head; e != nullptr; e = e->*link) v.push_back(value(*e));
    return v;
}

TEST_F(PilGrammars, GrammarRulesAreChainedByTheirCategoriesInFileOrder) {
    // The values 1 to 7 number the rules in file order, so the expected lists below show both
    // membership and order.
    std::vector<PilRule> unary(2);
    unary[0] = Rule(Cat(10, {-1, 2}), std::nullopt, std::nullopt, 1, true);
    unary[1] = Rule(Cat(11), std::nullopt, std::nullopt, 2);
    std::vector<PilRule> binary(5);
    binary[0] = Rule(Cat(20), Cat(0), Cat(5), 3);              // no rhs1: a unary rule
    binary[1] = Rule(Cat(21), Cat(7), std::nullopt, 4);        // no rhs2: under rhs1 in both tables
    binary[2] = Rule(Cat(22), Cat(7), Cat(1020), 5);           // 1020 mod 1013 = 7
    binary[3] = Rule(Cat(23), Cat(2033, {3}), Cat(7), 6);      // 2033 mod 1013 = 7
    binary[4] = Rule(Cat(24), Cat(1020), Cat(7), 7, true);
    ReadGood(1, [&](PilWriter& w) {
        w.Entry(0, KBType::KBTypeGram);
        WriteGrammar(w, 99, unary, binary,
                     std::vector<PilCatSetEntry>{{3, 30, {{1, 4}, {1, 5}}}, {3, 31, {}}, {15, 2, {{0, 8}}}});
    });
    // Record fetches the entry just read, typed by the caller; the type has to suit the KBType
    // written above.
    const auto* g = Record<KD::WordGrammar>();
    auto value = [](const KD::GrammarRule& r) { return r.value; };
    EXPECT_EQ(g->startCat, 99);
    // Rule 3 was written among the binary rules, but its first category is 0, so it joins the end
    // of the unary chain. That is also why byRight[5] stays empty although its second category is
    // 5.
    EXPECT_EQ(Chain(g->unaryRules, &KD::GrammarRule::next, value), (std::vector<int32_t>{1, 2, 3}));
    // Rule 4 has no second category and is filed under its first, 7. Rules 5 to 7 get here by
    // their second category: 1020, 7 and 7 all leave remainder 7.
    EXPECT_EQ(Chain(g->byRight[7], &KD::GrammarRule::next, value), (std::vector<int32_t>{4, 5, 6, 7}));
    EXPECT_EQ(Chain(g->byLeft[7], &KD::GrammarRule::next2, value), (std::vector<int32_t>{4, 5, 6, 7}));
    EXPECT_EQ(g->byRight[5], nullptr);
    const KD::GrammarRule* first = g->unaryRules;
    EXPECT_EQ(first->flag, 1);
    EXPECT_EQ(first->lhs, 10);
    ASSERT_NE(first->lhsFeat, nullptr);
    EXPECT_EQ(first->lhsFeat->count, 2);
    EXPECT_EQ(first->lhsFeat->values[0], -1);
    EXPECT_EQ(first->rhs1, 0);
    // Two steps along next2 lead from rule 4 over rule 5 to rule 6. Its 2033 is kept in full; only
    // the chain index is reduced.
    const KD::GrammarRule* third = g->byLeft[7]->next2->next2;
    EXPECT_EQ(third->rhs1, 2033);
    EXPECT_EQ(third->rhs1Feat->values[0], 3);
    EXPECT_EQ(third->rhs2Feat, nullptr);
    // The symbol-to-set map: chain 3 holds 30 and 31 in order; 30's set holds 4 and 5 in chain 1.
    ASSERT_NE(g->catSets, nullptr);
    const KD::CatSetMapEntry* e = g->catSets->chains[3];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sym, 30);
    EXPECT_EQ(e->next->sym, 31);
    EXPECT_EQ(e->set->chains[1]->sym, 4);
    EXPECT_EQ(e->set->chains[1]->next->sym, 5);
    // An empty set still gets a set record, whose chains are then null.
    EXPECT_EQ(e->next->set->chains[1], nullptr);
    EXPECT_EQ(g->catSets->chains[15]->set->chains[0]->sym, 8);
}

TEST_F(PilGrammars, AutomatonTransitionsWithoutSymbolAreChainedByState) {
    ReadGood(1, [&](PilWriter& w) {
        w.Entry(0, KBType::KBTypeNFA);
        // Each row gives the two states, the symbol and the value that identifies the transition.
        // The symbol decides the chain: nonzero goes by symbol, 0 by the first state.
        WriteNfa(w, 1, 9, {{1, 2, 5, 10}, {2, 3, 0, 11}, {4, 5, 1018, 12}, {1015, 9, 0, 13}, {3, 4, -1, 14}});
    });
    const auto* n = Record<KD::NfaRecord>();
    auto value = [](const KD::NfaTransition& t) { return t.value; };
    EXPECT_EQ(n->startState, 1);
    EXPECT_EQ(n->finalState, 9);
    EXPECT_EQ(Chain(n->bySymbol[5], &KD::NfaTransition::next, value), (std::vector<int32_t>{10, 12}));
    // The symbol -1 counts as present and wraps round to -1 + 1013 = 1012. The plain % of C++
    // would give -1, an index outside the table.
    EXPECT_EQ(Chain(n->bySymbol[1012], &KD::NfaTransition::next, value), (std::vector<int32_t>{14}));
    // 1015 mod 1013 is 2, so the transitions from states 2 and 1015 share this chain.
    EXPECT_EQ(Chain(n->byState[2], &KD::NfaTransition::next, value), (std::vector<int32_t>{11, 13}));
    // The transition from state 2 without symbol is in no symbol chain.
    for (const auto* head : n->bySymbol) {
        for (const auto* t = head; t != nullptr; t = t->next) EXPECT_NE(t->symbol, 0);
    }
}

TEST_F(PilGrammars, TransducerPairListsAndTransitionTable) {
    const std::vector<int16_t> table = {2, 0, -1, 3, 1, 2};
    ReadGood(1, [&](PilWriter& w) {
        w.Entry(0, KBType::KBTypeFST);
        // In each pair the first number is the list, the second the input and the last the pair
        // class. The list number is stored in the file, and here it is the input modulo 200: 207
        // and 407 both go to list 7.
        WriteFst(w, 120, {{7, 7, 8, 1}, {7, 207, 9, 2}, {199, 199, 0, 3}, {7, 407, 1, 1}}, 3, table);
    });
    const auto* f = Record<KD::FstRecord>();
    EXPECT_EQ(f->modeDigits, 120);
    EXPECT_EQ(f->nrPairClasses, 3);
    std::vector<int32_t> inputs;
    for (const KD::FstPair* p = f->pairLists[7]; p != nullptr; p = p->next) inputs.push_back(p->input);
    EXPECT_EQ(inputs, (std::vector<int32_t>{7, 207, 407}));
    EXPECT_EQ(f->pairLists[199]->pairClass, 3);
    // Row state - 1, column pair class - 1.
    EXPECT_EQ(MIRTDynArr::GetShort(ctx, f->transitions, (2 - 1) * 3 + 3 - 1), 2);
    EXPECT_EQ(MIRTDynArr::GetShort(ctx, f->transitions, 2), -1);
}

TEST_F(PilGrammars, DisabledRulesAreTheFlagAndTheEndCheck) {
    // The second entry is there to prove that reading stops in the right place: if more or less
    // than the flag and the end check were consumed, its 3 would not come out.
    ReadGood(2, [&](PilWriter& w) {
        w.Entry(0, KBType::KBTypeAccPhr);
        w.New(42);
        w.Bool(true);
        w.EndCheck();
        w.Entry(22, KBType::KBTypeTTSLevel);
        w.TTSLevel(3, 4);
    });
    const auto* r = Record<KD::AccPhrRules>();
    EXPECT_EQ(r->disabled, 1);
    EXPECT_EQ(r->catList1, nullptr);
    EXPECT_EQ(KD::WordInt(list->next->words[0]), 3);
}

TEST_F(PilGrammars, AccentuationRulesReadEveryPart) {
    PilAccPhrRules spec;
    spec.int1 = 5;
    spec.int2 = -6;
    spec.catList1 = {{3, std::vector<int16_t>{-4}}, {9}};
    spec.namedList2 = {{"pause", 7, {{true, 1, 2}, {false, 3, 4}}}, {std::string(50, 'n'), 8, {}}};
    const PilValueTerm variable{true, 0x5u, 11, 2, 42, std::vector<int16_t>{-1, 0}};
    const PilValueTerm constant{false, 0, 0, 3, 2};
    PilAccPhrRule rule{};
    rule.cat = 57;
    // The four places become lhsTerm, term1, term2 and term3. An absent term reads back as null,
    // while a default PilValueTerm gives a real record of kind 0; the checks below keep the two
    // apart.
    rule.terms = {variable, std::nullopt, PilValueTerm{}, constant};
    rule.alternatives = {{1, {constant, variable}}, {2, {}}};
    rule.params = {1, 2, 3, 4, 5, 6, 7};
    // prop 7 reads only its term.
    rule.props = {{4, 9, 3, true, -1, constant}, {7, 0, 0, false, 0, variable}, {0, 1, 0, false, 0, std::nullopt}};
    rule.alternatives2 = {{2, {PilValueTerm{false, 0, 0, 1, 33}}}};
    PilAccPhrRule second{};
    second.cat = 7;
    // The rule with category 57 is filed in chain 7, its remainder modulo 50, together with
    // category 7. Chain 49 is written empty and has to stay null.
    spec.chains = {{7, {rule, second}}, {49, {}}};
    ReadGood(1, [&](PilWriter& w) {
        w.Entry(0, KBType::KBTypeAccPhr);
        WriteAccPhrRules(w, spec);
    });
    const auto* r = Record<KD::AccPhrRules>();
    EXPECT_EQ(r->disabled, 0);
    EXPECT_EQ(r->int2, -6);
    ASSERT_NE(r->catList1, nullptr);
    EXPECT_EQ(r->catList1->feat->values[0], -4);
    EXPECT_EQ(r->catList1->next->cat, 9);
    EXPECT_EQ(r->catList1->next->feat, nullptr);
    EXPECT_EQ(r->catList2, nullptr);
    EXPECT_EQ(r->namedList1, nullptr);
    EXPECT_STREQ(r->namedList2->name, "pause");
    EXPECT_EQ(r->namedList2->items->next->a, 3);
    // Fifty characters are still accepted and 51 are refused. The name is read with a length limit
    // here so that the check does not depend on a terminating zero.
    EXPECT_EQ(std::string(View(r->namedList2->next->name, KD::kNamedListNameLen)), std::string(50, 'n'));
    const KD::AccPhrRule* a = r->rules[7];
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->cat, 57);
    EXPECT_EQ(a->lhsTerm->negated, 1);
    EXPECT_EQ(a->lhsTerm->ops, 0x5u);
    EXPECT_EQ(a->lhsTerm->value, 42);
    EXPECT_EQ(a->lhsTerm->feat->count, 2);
    EXPECT_EQ(a->term1, nullptr);
    EXPECT_EQ(a->term2->kind, 0);
    EXPECT_EQ(a->term3->value, 2);
    EXPECT_EQ(a->alternatives->terms->kind, 3);
    EXPECT_EQ(a->alternatives->terms->next->kind, 2);
    EXPECT_EQ(a->alternatives->next->kind, 2);
    EXPECT_EQ(a->alternatives->next->terms, nullptr);
    EXPECT_EQ(a->param6, 6);
    EXPECT_EQ(a->param7, 7);
    const KD::ProsProp* p = a->props;
    EXPECT_EQ(p->rightSide, 1);
    EXPECT_EQ(p->syllableSel, -1);
    EXPECT_EQ(p->term->kind, 3);
    EXPECT_EQ(p->next->prop, 7);
    EXPECT_EQ(p->next->value, 0);
    EXPECT_EQ(p->next->term->value, 42);
    // The property after the short one must still read correctly, which shows that the reader
    // skipped nothing and took nothing extra for prop 7.
    EXPECT_EQ(p->next->next->term, nullptr);
    EXPECT_EQ(a->alternatives2->terms->value, 33);
    EXPECT_EQ(a->next->cat, 7);
    EXPECT_EQ(a->next->next, nullptr);
    EXPECT_EQ(r->rules[49], nullptr);
}

TEST_F(PilGrammars, CorruptContentsAreRefused) {
    // Each case gives a label, the entry type, a writer for the contents alone and the expected
    // message.
    ExpectCorrupt({
        {"feature vector of 10", KBType::KBTypeGram,
         [](PilWriter& w) {
             w.New(37);
             w.Int(1);
             WriteCatFeat(w, PilCat{1, std::vector<int16_t>(10, 1)});
         },
         "feature vector too long"},
        {"category beyond 16 bits", KBType::KBTypeGram,
         [](PilWriter& w) {
             w.New(37);
             w.Int(1);
             // Cut to 16 bits, 70000 would quietly become category 4464, so the reader has to
             // check the range before it narrows the value.
             w.Int(70000);
         },
         "short integer out of range"},
        {"state beyond 16 bits", KBType::KBTypeNFA,
         [](PilWriter& w) {
             w.New(39);
             w.Int(1);
             w.Int(2);
             // 40000 would fit an unsigned 16-bit field, but the limit is that of a signed one,
             // 32767.
             for (int32_t v : {40000, 1, 1, 1}) w.Int(v);
             w.New(38);
         },
         "short integer out of range"},
        {"pair list 200", KBType::KBTypeFST, [](PilWriter& w) { WriteFst(w, 0, {{200, 1, 1, 1}}, 1, {}); },
         "invalid bucket index"},
        {"set chain 16", KBType::KBTypeGram,
         [](PilWriter& w) { WriteGrammar(w, 1, {}, {}, std::vector<PilCatSetEntry>{{16, 1, {}}}); },
         "invalid bucket index"},
        {"name of 51", KBType::KBTypeAccPhr,
         [](PilWriter& w) {
             PilAccPhrRules r;
             r.namedList1 = {{std::string(51, 'x'), 0, {}}};
             WriteAccPhrRules(w, r);
         },
         "string too long"},
        {"rule chain 50", KBType::KBTypeAccPhr,
         [](PilWriter& w) {
             PilAccPhrRules r;
             // The chain holds no rules, so it is the index itself that must be refused, even with
             // nothing to store under it.
             r.chains = {{50, {}}};
             WriteAccPhrRules(w, r);
         },
         "invalid bucket index"},
    });
}

}  // namespace
}  // namespace mirt
