/*
 * Turns tables, lexicons, networks, grammars and rules into calls on a PilWriter, which buffers
 * the values and counts the objects. A record is mostly a reference from New followed by its
 * fields in a fixed order, with nested records written in place by the helpers. Many lists have no
 * count and end with a mark instead, -1, 0 or Nil, so an element must not begin with the mark of
 * its list. Most records close with the check number of EndCheck. The functions keep no state
 * between calls, so records appear in the order in which the caller writes them.
 */
#include "tools/lingwrite/PilWriterTables.h"

#include <map>

#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTDynArr.h"

namespace mirt::lingwrite {
namespace {

namespace KD = MIRTKnowlDef;

// Writes the entries of a hash table: each chain's bucket index, its entries
// (in the order given) and end mark, then -1.
template <class E, class Chain, class Entry>
void WriteChains(PilWriter& w, const std::vector<E>& entries, Chain chainOf, Entry writeEntry, int32_t endMark) {
    // The map sorts the buckets and leaves empty ones out, while entries of one bucket keep their
    // given order: entries in buckets 5, 2, 5 come out as 2, second, end mark, 5, first, third,
    // end mark, -1. The pointers refer into entries, which must stay unchanged meanwhile.
    std::map<int32_t, std::vector<const E*>> chains;
    for (const E& e : entries) chains[chainOf(e)].push_back(&e);
    for (const auto& [b, chain] : chains) {
        w.Int(b);
        for (const E* e : chain) writeEntry(*e);
        w.Int(endMark);
    }
    w.Int(-1);
}

void WriteFeatValues(PilWriter& w, const std::vector<int16_t>& values) {
    w.Int(static_cast<int32_t>(values.size()));
    for (int16_t v : values) w.Int(v);
}

// The cursor at is passed by reference, so the call for the right tree resumes where the left one
// stopped. A lone node followed by two nullopt gives 0, the reference, its two values, -1, -1. A
// prefix that ends too early makes tree.at throw std::out_of_range.
void WriteTree(PilWriter& w, const TreePrefix& tree, std::size_t& at) {
    const auto& node = tree.at(at++);
    if (!node) {
        w.Int(-1);
        return;
    }
    w.Int(0);
    w.New(50);
    w.Int((*node)[0]);
    w.Int((*node)[1]);
    WriteTree(w, tree, at);
    WriteTree(w, tree, at);
}

void WriteCharTreeNode(PilWriter& w, const MIRTLex::CharTreeNode* node) {
    // Nodes go out in preorder, with 1 opening a node and 0 closing it after its children. The 1
    // of a child and the closing 0 stand in the same place, which is how the end of the children
    // is found.
    w.Int(1);
    w.New(29);
    // The text may fill its array without a terminator, hence the bounded length.
    w.String(std::string_view(node->text, strnlen(node->text, sizeof node->text)));
    for (const MIRTLex::LexEntry* e = node->entries; e != nullptr; e = e->next) {
        // An int2 of 1 is left out and signalled by a plain int1. Otherwise int1 is moved below
        // -1, which stays free as the end mark: int1 = 0 with int2 = 3 writes -2, the reference,
        // phonPos and 3.
        bool implicit = e->int2 == 1 && e->int1 >= 0;
        w.Int(implicit ? e->int1 : -2 - e->int1);
        w.New(28);
        w.Int(e->phonPos);
        if (!implicit) w.Int(e->int2);
    }
    w.Int(-1);
    for (const MIRTLex::CharTreeNode* c = node->child; c != nullptr; c = c->sibling) WriteCharTreeNode(w, c);
    w.Int(0);
}

void WriteValueTerm(PilWriter& w, const std::optional<PilValueTerm>& t) {
    if (!t) {
        w.Nil();
        return;
    }
    w.New(43);
    w.Bool(t->negated);
    w.Set(t->ops);
    w.Int(t->int1);
    w.Int(t->kind);
    // The kind decides what follows, so it is written first: a plain value for 1 and 3, a category
    // with features for 2, and nothing for other kinds.
    if (t->kind == 1 || t->kind == 3) w.Int(t->value);
    if (t->kind == 2) WriteCatFeat(w, PilCat{static_cast<int16_t>(t->value), t->feat});
}

void WriteAlternatives(PilWriter& w, const std::vector<PilAlternative>& alternatives) {
    for (const PilAlternative& a : alternatives) {
        w.New(44);
        w.Int(a.kind);
        for (const PilValueTerm& t : a.terms) WriteValueTerm(w, t);
        // This Nil ends the terms of one alternative; the one after the loop ends the list, so an
        // empty list is a single Nil.
        w.Nil();
    }
    w.Nil();
}

void WriteAccPhrRule(PilWriter& w, const PilAccPhrRule& r) {
    w.New(46);
    w.Int(r.cat);
    // The four terms have fixed places, so an absent one still writes a Nil.
    for (const auto& t : r.terms) WriteValueTerm(w, t);
    WriteAlternatives(w, r.alternatives);
    // Six of the seven parameters stand here; the last, params[6], comes at the very end of the
    // rule.
    for (int32_t i = 0; i < 6; ++i) w.Int(r.params[static_cast<std::size_t>(i)]);
    for (const PilProsProp& p : r.props) {
        w.New(45);
        w.Int(p.prop);
        // The four fields are written for properties 0 to 6 alone; any other goes straight on to
        // its term.
        if (p.prop >= 0 && p.prop <= 6) {
            w.Int(p.value);
            w.Int(p.syllable);
            w.Bool(p.rightSide);
            w.Int(p.syllableSel);
        }
        WriteValueTerm(w, p.term);
    }
    w.Nil();
    WriteAlternatives(w, r.alternatives2);
    w.Int(r.params[6]);
}

void WriteCatList(PilWriter& w, const std::vector<PilCat>& cats) {
    for (const PilCat& c : cats) {
        w.New(48);
        WriteCatFeat(w, c);
    }
    w.Nil();
}

void WriteNamedList(PilWriter& w, const std::vector<PilNamedList>& lists) {
    for (const PilNamedList& l : lists) {
        w.New(49);
        w.String(l.name);
        w.Int(l.value);
        for (const auto& [flag, a, b] : l.items) {
            w.New(47);
            w.Bool(flag);
            w.Int(a);
            w.Int(b);
        }
        // Closes the items of this list, while the Nil below closes the row of lists.
        w.Nil();
    }
    w.Nil();
}

}  // namespace

// --- language tables -----------------------------------------------------------------

void WriteSymTableContent(PilWriter& w, const std::vector<std::string>& texts) {
    std::string store;
    std::vector<std::pair<int32_t, int32_t>> syms;  // id, textPos
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Symbol ids start at 1 and textPos is the offset in the joined store: "ab" and "c" give
        // ids 1 and 2 at offsets 0 and 3, as a NUL follows each text. Equal texts are not merged.
        syms.emplace_back(static_cast<int32_t>(i) + 1, static_cast<int32_t>(store.size()));
        store += texts[i];
        store += '\0';
    }
    w.DynArrChars(store);
    // One more than the number of texts, because ids run from 1 and slot 0 is counted too.
    w.Int(static_cast<int32_t>(texts.size()) + 1);
    w.DynArrPointers(static_cast<int32_t>(texts.size()) + 1);
    WriteChains(
        w, syms, [&](const auto& s) { return MIRTSymTab::TextBucket(texts[static_cast<std::size_t>(s.first - 1)]); },
        [&](const auto& s) {
            w.Int(s.first);
            w.New(14);
            w.Int(s.second);
        },
        -1);
    w.EndCheck();
}

void WriteSymTable(PilWriter& w, const std::vector<std::string>& texts) {
    w.New(15);
    WriteSymTableContent(w, texts);
}

void WriteImplIdsInFileOrder(PilWriter& w, const std::array<int16_t, KD::kImplIdSlots>& fileOrder) {
    w.New(72);
    for (int16_t v : fileOrder) w.Int(v);
}

void WriteImplIds(PilWriter& w, const std::array<int16_t, KD::kImplIdSlots>& slots) {
    std::array<int16_t, KD::kImplIdSlots> fileOrder = slots;
    // The swap is made on a copy, so the caller's slots keep their order.
    std::swap(fileOrder[100], fileOrder[101]);
    WriteImplIdsInFileOrder(w, fileOrder);
}

void WriteLingTables(PilWriter& w, const PilLingTables& t) {
    w.New(71);
    w.Bool(t.flag1);
    // Written ahead of the tables because it settles how many follow: all six, or just tables 0, 1
    // and 5.
    w.Bool(t.hasMoreTables);
    for (std::size_t i = 0; i < t.tables.size(); ++i) {
        if (t.hasMoreTables || i < 2 || i == 5) WriteSymTable(w, t.tables[i]);
    }
    w.DynArrInts(t.catSeq1);
    w.DynArrShorts(t.catSeq2);
    WriteImplIds(w, t.implIds);
}

// --- property tables ------------------------------------------------------------------

void WritePropTable(PilWriter& w, const std::vector<PilProp>& entries, bool flag) {
    w.New(18);
    w.Bool(flag);
    WriteChains(
        w, entries, [](const PilProp& e) { return MIRTSymTab::SymBucket(e.spec.sym); },
        [&](const PilProp& e) {
            w.Int(e.spec.sym);
            w.New(16);
            // A condition of three values writes 3, a reference and the values; without a
            // condition there is a 0 and no reference.
            w.Int(e.spec.cond ? static_cast<int32_t>(e.spec.cond->size()) : 0);
            if (e.spec.cond) {
                w.New(17);
                for (int16_t v : *e.spec.cond) w.Int(v);
            }
            w.Int(e.spec.prop);
            // This flag chooses between the two forms below; with a tree, spec.value does not
            // reach the file.
            w.Bool(e.tree.has_value());
            if (e.tree) {
                std::size_t at = 0;
                WriteTree(w, *e.tree, at);
            } else {
                w.Int(e.spec.value);
            }
        },
        -1);
    w.EndCheck();
}

void WritePropTable(PilWriter& w, const std::vector<PropSpec>& entries, bool flag) {
    std::vector<PilProp> props;
    // The tree stays nullopt, so these entries are written with their plain value.
    for (const PropSpec& s : entries) props.push_back(PilProp{s});
    WritePropTable(w, props, flag);
}

// --- lexicons -------------------------------------------------------------------------

void WriteLexiconContent(InstanceContext* ctx, PilWriter& w, const MIRTLex::Lexicon* lexicon) {
    w.Bool(false);
    w.Int(lexicon->nodeCount);
    WriteCharTreeNode(w, lexicon->root);
    std::string store;
    const int32_t length = MIRTDynArr::Length(ctx, lexicon->store);
    // Copies the store string by string, using the size gathered so far as the next position to
    // read. The NUL is added even for an empty string, so each pass moves forward.
    while (static_cast<int32_t>(store.size()) < length) {
        char text[MIRTLex::kMaxExtString + 1];
        MIRTDynArr::RecallString(ctx, lexicon->store, static_cast<int32_t>(store.size()), text, sizeof text);
        store += std::string_view(text, strnlen(text, sizeof text));
        store += '\0';
    }
    w.DynArrChars(store);
    w.EndCheck();
}

void WriteLexicon(InstanceContext* ctx, PilWriter& w, const MIRTLex::Lexicon* lexicon) {
    // This flag stands before the reference and WriteLexiconContent writes another after it; both
    // are false here and both true for a compressed lexicon.
    w.Bool(false);
    w.New(30);
    WriteLexiconContent(ctx, w, lexicon);
}

void WriteCompressedLexicon(PilWriter& w, const std::vector<uint8_t>& bytes, bool hasParents, int32_t extBase) {
    w.Bool(true);
    w.New(30);
    w.Bool(true);
    w.Bool(hasParents);
    w.NewArray(1, static_cast<int32_t>(bytes.size()));
    // Raw adds no length, since NewArray has already recorded the number of bytes.
    w.Raw(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    w.Int(extBase);
    w.EndCheck();
}

// --- preprocessing networks and language detection --------------------------------------

void WritePreprocNet(PilWriter& w, const KD::PreprocKnowledge& k) {
    w.New(27);
    w.Int(static_cast<int32_t>(k.memKind));
    w.Int(k.nameIndex);
    auto array = [&](int32_t a, int32_t type, auto writeElement) {
        // The count appears twice, as a field and again in the array reference. An array without
        // elements still writes its reference, which MemSize counts as one element.
        const int32_t n = k.counts[a];
        w.Int(n);
        w.NewArray(type, n);
        for (int32_t i = 0; i < n; ++i) writeElement(i);
    };
    // The characters bypass the helper because they go out as raw bytes, not as encoded integers.
    w.Int(k.counts[KD::kPreprocChars]);
    w.NewArray(1, k.counts[KD::kPreprocChars]);
    w.Raw(std::string_view(reinterpret_cast<const char*>(k.chars), static_cast<std::size_t>(k.counts[KD::kPreprocChars])));
    array(KD::kPreprocSymLists, 21, [&](int32_t i) { w.Int(k.symLists[i]); });
    array(KD::kPreprocAttrValues, 22, [&](int32_t i) { w.Int(k.attrValues[i]); });
    array(KD::kPreprocTerms, 23, [&](int32_t i) {
        const KD::PreprocTerm& t = k.terms[i];
        w.Set(t.attrMask);
        w.Set(t.termFlags);
        for (uint16_t v : {t.next, t.lower, t.higher, t.attrIndex}) w.Int(v);
    });
    array(KD::kPreprocOutNodes, 26, [&](int32_t i) {
        const KD::PreprocOutNode& n = k.outNodes[i];
        w.Int(n.kind);
        // Kinds outside 0 to 26 have no value, so next follows the kind directly.
        if (n.kind >= 0 && n.kind <= 26) w.Int(n.value);
        w.Int(n.next);
    });
    array(KD::kPreprocProductions, 24, [&](int32_t i) {
        const KD::PreprocProduction& p = k.productions[i];
        w.Int(p.cost);
        w.Int(p.nameIndex);
        w.Int(p.startTerm);
        w.Int(p.endTerm);
    });
    array(KD::kPreprocContexts, 25, [&](int32_t i) {
        const KD::PreprocContextEntry& e = k.contexts[i];
        w.Int(e.contextName);
        w.Int(e.networkName);
        w.Int(e.productionName);
    });
    w.EndCheck();
}

void WriteLangDetMap(PilWriter& w, const std::string& langName, float value0, const std::vector<PilNgram>& grams) {
    w.New(96);
    w.String(langName);
    w.New(19);
    w.Real(value0);
    WriteChains(
        w, grams, [](const PilNgram& g) { return KD::NgramChain(g.gram); },
        [&](const PilNgram& g) {
            // A 1 announces another n-gram in the chain, matching the 0 that serves as end mark.
            w.Int(1);
            w.New(20);
            w.String(g.gram);
            w.Real(g.score);
        },
        0);
    // The check number is written twice because two records are open, 19 inside 96.
    w.EndCheck();
    w.EndCheck();
}

// --- grammars, automata, transducers ----------------------------------------------------

void WriteCatFeat(PilWriter& w, const std::optional<PilCat>& c) {
    if (!c) {
        w.Int(-1);
        return;
    }
    w.Int(c->cat);
    // No features and an empty vector differ: the first gives a Nil, the second an object with the
    // count 0.
    if (!c->feat) {
        w.Nil();
        return;
    }
    w.New(31);
    WriteFeatValues(w, *c->feat);
}

void WriteGrammar(PilWriter& w, int16_t startCat, const std::vector<PilRule>& unary,
                  const std::vector<PilRule>& binary, const std::optional<std::vector<PilCatSetEntry>>& catSets) {
    auto valueAndFlag = [&](const PilRule& r) {
        w.Int(r.value);
        w.Bool(r.flag);
        // The reference comes after the fields here, so the rule's first category is what tells a
        // rule from the end of the list.
        w.New(32);
    };
    w.New(37);
    w.Int(startCat);
    for (const PilRule& r : unary) {
        WriteCatFeat(w, r.lhs);
        valueAndFlag(r);
    }
    // An absent category, -1, ends the unary rules and another ends the binary ones, so no rule
    // may have -1 as its left side. In a binary rule an absent right side is also written as -1,
    // but there it is not in first place.
    WriteCatFeat(w, std::nullopt);
    for (const PilRule& r : binary) {
        WriteCatFeat(w, r.lhs);
        WriteCatFeat(w, r.rhs1);
        WriteCatFeat(w, r.rhs2);
        valueAndFlag(r);
    }
    WriteCatFeat(w, std::nullopt);
    if (!catSets) {
        w.Int(0);
    } else {
        w.Int(1);
        w.New(36);
        for (const PilCatSetEntry& e : *catSets) {
            w.Int(e.chain);
            w.Int(e.sym);
            w.New(35);
            w.New(34);
            for (const auto& [chain, sym] : e.set) {
                w.Int(chain);
                w.Int(sym);
                w.New(33);
                // Each member of the set is written as a chain of its own, closed here. The two -1
                // after the loop end the set and the chain of the outer symbol, so chain 2, symbol
                // 5 with the set {(1, 7)} gives 2, 5, two references, 1, 7, a reference, -1, -1,
                // -1.
                w.Int(-1);
            }
            w.Int(-1);
            w.Int(-1);
        }
        w.Int(-1);
    }
    w.EndCheck();
}

void WriteNfa(PilWriter& w, int16_t startState, int16_t finalState, const std::vector<PilTransition>& transitions) {
    w.New(39);
    w.Int(startState);
    w.Int(finalState);
    for (const PilTransition& t : transitions) {
        w.Int(t.from);
        w.Int(t.to);
        w.Int(t.symbol);
        w.Int(t.value);
        w.New(38);
    }
    // Takes the place of a from state, which therefore cannot be -1.
    w.Int(-1);
    w.EndCheck();
}

void WriteFst(PilWriter& w, int32_t modeDigits, const std::vector<PilFstPair>& pairs, int32_t nrPairClasses,
              const std::vector<int16_t>& transitions) {
    w.New(41);
    w.Int(modeDigits);
    // The inner loop advances i over neighbouring pairs of one list: lists 3, 3, 5 give 3, two
    // pairs, -1, 5, one pair, -1, and a last -1. Pairs of a list that are not adjacent would make
    // separate runs, so the caller has to group them.
    for (std::size_t i = 0; i < pairs.size();) {
        const int32_t list = pairs[i].list;
        w.Int(list);
        for (; i < pairs.size() && pairs[i].list == list; ++i) {
            w.Int(pairs[i].input);
            w.Int(pairs[i].output);
            w.Int(pairs[i].pairClass);
            w.New(40);
        }
        w.Int(-1);
    }
    w.Int(-1);
    w.Int(nrPairClasses);
    w.DynArrShorts(transitions);
    w.EndCheck();
}

// --- accentuation and phrasing rules ------------------------------------------------------

void WriteAccPhrRules(PilWriter& w, const PilAccPhrRules& rules) {
    w.New(42);
    w.Bool(rules.disabled);
    // A disabled set consists of the flag and the check number, whatever else the struct holds.
    if (!rules.disabled) {
        w.Int(rules.int1);
        w.Int(rules.int2);
        WriteCatList(w, rules.catList1);
        WriteCatList(w, rules.catList2);
        WriteNamedList(w, rules.namedList1);
        WriteNamedList(w, rules.namedList2);
        // Chains go out in the order given, without sorting or merging; Nil ends the rules of one
        // and -1 ends them all.
        for (const auto& [chain, chainRules] : rules.chains) {
            w.Int(chain);
            for (const PilAccPhrRule& r : chainRules) WriteAccPhrRule(w, r);
            w.Nil();
        }
        w.Int(-1);
    }
    w.EndCheck();
}

}  // namespace mirt::lingwrite
