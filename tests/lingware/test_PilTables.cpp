/*
 * Writes knowledge-base records in their stored form, reads them back and checks the structures
 * that come out. A test hands ReadGood the number of records and a lambda that writes them;
 * Record<T> then fetches a result by its position in the list. Expected values are either spelled
 * out or come from a twin built in memory from the same input and asked the same questions. The
 * steps of a test share ctx and list from the fixture, so a list is disposed of before another
 * read replaces it. The last test feeds in broken records and names the error expected for each.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTDynArr.h"
#include "tests/lingware/KbFileFixture.h"
#include "tools/lingwrite/LexiconBuilder.h"
#include "tools/lingwrite/PilWriterTables.h"
#include "tests/support/PreprocNetBuilder.h"
#include "tools/lingwrite/SymTabBuilder.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
namespace SD = MIRTSymTabDef;
namespace LX = MIRTLex;
namespace ST = MIRTSymTab;
using namespace testsupport;
using namespace mirt::lingwrite;

class PilTables : public KbFileTest {
protected:
    // Goes through a 64-byte buffer, so the symbol texts used in these tests have to stay short.
    std::string Sym(const SD::SymTable* t, int32_t sym) {
        char text[64];
        ST::SymString(ctx, t, sym, text, sizeof text);
        return std::string(View(text, sizeof text));
    }
    // Symbol numbers start at 1 and NrSyms is one more than the number of texts: a table of "t0"
    // and "x" has NrSyms 3, and the loop visits 1 and 2. The result can thus be compared directly
    // with the list the table was written from.
    std::vector<std::string> Texts(const SD::SymTable* t) {
        std::vector<std::string> v;
        for (int32_t s = 1; s < ST::NrSyms(ctx, t); ++s) v.push_back(Sym(t, s));
        return v;
    }
};

// Runs the same record with and without hasMoreTables. The record after the tables shows whether
// the reader took exactly the right amount of data in both cases.
TEST_F(PilTables, LanguageTablesReadTheOptionalTablesOnlyWhenFlagged) {
    for (bool more : {false, true}) {
        SCOPED_TRACE(more);
        PilLingTables t;
        t.flag1 = true;
        t.hasMoreTables = more;
        // The first text differs per table, so a table that lands in the wrong pointer is noticed.
        for (std::size_t i = 0; i < t.tables.size(); ++i) t.tables[i] = {lingwrite::StrCat({"t", std::to_string(i)}), "x"};
        t.catSeq1 = {0, 1, -7};
        t.catSeq2 = {0, 12, 2, -3, 4};
        // Distinct values make a shifted or swapped slot visible: slot 100 holds 300 and slot 101
        // holds 303.
        for (int32_t i = 0; i < KD::kImplIdSlots; ++i) t.implIds[static_cast<std::size_t>(i)] = static_cast<int16_t>(i * 3);
        ReadGood(2, [&](PilWriter& w) {
            w.Entry(0, KBType::KBTypeTables);
            WriteLingTables(w, t);
            w.Entry(22, KBType::KBTypeNumParams);
            w.NumParams(5, 6, 0.5F, 1.0F);
        });
        const auto* r = Record<KD::LingTables>();
        EXPECT_EQ(r->flag1, 1);
        EXPECT_EQ(r->hasMoreTables, more ? 1 : 0);
        const SD::SymTable* tabs[] = {r->symTab1, r->symTab2, r->symTab3, r->symTab4, r->symTab5, r->symTab6};
        for (std::size_t i = 0; i < 6; ++i) {
            // Tables 2 to 4, counted from 0, are the optional ones. Without the flag their
            // pointers stay null, while symTab6 is still read.
            if (!more && i >= 2 && i <= 4) {
                EXPECT_EQ(tabs[i], nullptr) << i;
            } else {
                ASSERT_NE(tabs[i], nullptr) << i;
                EXPECT_EQ(Texts(tabs[i]), t.tables[i]) << i;
            }
        }
        // Elements count from 0. The first sequence is read as full integers and the second as
        // shorts, so each needs its own getter.
        EXPECT_EQ(MIRTDynArr::GetInt(ctx, r->catSeq1, 2), -7);
        EXPECT_EQ(MIRTDynArr::GetShort(ctx, r->catSeq2, 3), -3);
        // t.implIds is in memory order. The reader swaps slots 100 and 101, so this only holds if
        // WriteLingTables writes them the other way round.
        EXPECT_EQ(std::memcmp(r->implIds->slots, t.implIds.data(), sizeof r->implIds->slots), 0);
        // The KB after the tables is read where it starts.
        EXPECT_EQ(KD::WordInt(list->next->words[0]), 5);
        // The next pass of the loop reads into the same list member, so this list has to go first.
        MIRTPIL::DisposeKbList(ctx, list);
    }
}

// Writes the ids in raw file order, without the help of WriteLingTables, to pin down the swap on
// the reading side. Position i holds 1000 + i, so slot 100 must come out as 1101, slot 101 as 1100
// and slot 99 as 1099.
TEST_F(PilTables, ImplementationSlotsHundredAndHundredOneAreSwapped) {
    std::array<int16_t, KD::kImplIdSlots> fileOrder{};
    for (int32_t i = 0; i < KD::kImplIdSlots; ++i) fileOrder[static_cast<std::size_t>(i)] = static_cast<int16_t>(1000 + i);
    ReadGood(1, [&](PilWriter& w) {
        w.Entry(0, KBType::KBTypeTables);
        w.New(71);
        w.Bool(false);
        w.Bool(false);
        // Both flags above are false, so just the three mandatory symbol tables follow.
        for (int32_t i = 0; i < 3; ++i) WriteSymTable(w, {});
        // A -1 in place of a sequence means there is none; the pointer then stays null, as checked
        // for catSeq1 at the end.
        w.Int(-1);
        w.Int(-1);
        WriteImplIdsInFileOrder(w, fileOrder);
    });
    const KD::ImplIds& ids = *Record<KD::LingTables>()->implIds;
    for (int32_t slot = 0; slot < KD::kImplIdSlots; ++slot) {
        int32_t position = slot == 100 ? 101 : slot == 101 ? 100 : slot;  // 0-based position in the file
        EXPECT_EQ(ids.slots[slot], 1000 + position) << slot;
    }
    EXPECT_EQ(Record<KD::LingTables>()->catSeq1, nullptr);
}

// Sends the same texts and properties through the file and through the in-memory builders, then
// compares the answers of the lookup functions. The layout of the two may differ as long as the
// answers agree.
TEST_F(PilTables, SymbolAndPropertyTablesAnswerLikeTheBuiltOnes) {
    // Texts that share chains, and properties that share chains (5 and 1005) and carry conditions.
    const std::vector<std::string> texts = {"a", "abc", "\xE9", "ab", "{L:de}", "x\xC4\x80y", "b"};
    // Symbol 5 has a plain entry for property 1 ahead of a conditional one, and symbol 7 has them
    // the other way round, so the order within a chain matters for the match.
    const std::vector<PropSpec> props = {
        {5, 1, 10}, {1005, 1, 11}, {5, 1, 12, std::vector<int16_t>{-3, 4}}, {5, 2, 13},
        {7, 1, 14, std::vector<int16_t>{-2}}, {7, 1, 15}, {1005, 3, -9}};
    ReadGood(2, [&](PilWriter& w) {
        w.Entry(0, KBType::KBTypeTables);
        PilLingTables tables;
        tables.tables[0] = texts;
        WriteLingTables(w, tables);
        w.Entry(1, KBType::KBTypeProp);
        WritePropTable(w, props, true);
    });
    const SD::SymTable* read = Record<KD::LingTables>()->symTab1;
    const SD::SymTable* built = BuildSymTable(ctx, texts);
    EXPECT_EQ(ST::NrSyms(ctx, read), ST::NrSyms(ctx, built));
    // The last three strings are not in the table, so the answers for unknown texts are compared
    // as well: one extends a known text, one is empty and one differs only in case.
    for (const std::string& s : {texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6],
                                 std::string("abcd"), std::string(""), std::string("B")}) {
        EXPECT_EQ(ST::KnownSymId(ctx, read, s), ST::KnownSymId(ctx, built, s)) << s;
    }
    // Goes one step past both ends on purpose. Seven texts give NrSyms 8, so the numbers run from
    // -1 to 8 and take in 0, which has no text.
    for (int32_t sym = -1; sym <= ST::NrSyms(ctx, built); ++sym) EXPECT_EQ(Sym(read, sym), Sym(built, sym)) << sym;

    const SD::PropTable* readProps = Record<SD::PropTable>(1);
    const SD::PropTable* builtProps = BuildPropTable(ctx, props, true);
    EXPECT_TRUE(readProps->flag);
    // These are just the features that the entry with value 12 asks for.
    const SD::FeatVec given = MakeFeatVec({-3, 4});
    // Symbol 6 and property 0 have no entries, which covers the misses next to the hits.
    for (int32_t sym : {5, 7, 1005, 6}) {
        for (int32_t prop = 0; prop <= 3; ++prop) {
            SCOPED_TRACE(std::to_string(sym) + "/" + std::to_string(prop));
            EXPECT_EQ(ST::IntPropVal(ctx, readProps, sym, prop), ST::IntPropVal(ctx, builtProps, sym, prop));
            const SD::PropEntry* a = ST::FirstFeatMatchedVal(ctx, readProps, sym, prop, &given);
            const SD::PropEntry* b = ST::FirstFeatMatchedVal(ctx, builtProps, sym, prop, &given);
            // The tables own separate entries, so the pointers differ even when both find a match.
            // What must agree is whether there is a match, and only then is the value read.
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (a != nullptr) {
                EXPECT_EQ(a->value, b->value);
            }
        }
    }
}

// An entry holds either an integer or a value tree. The test writes one of each for symbol 3 and
// checks that the second is still read correctly after the tree.
TEST_F(PilTables, PropertyEntriesWithoutConditionOrWithValueTrees) {
    // Tree: (1,2) with left (3,4) and right (5,6 with a right leaf (7,8)).
    const TreePrefix tree = {std::array<int16_t, 2>{1, 2}, std::array<int16_t, 2>{3, 4}, std::nullopt, std::nullopt,
                             std::array<int16_t, 2>{5, 6}, std::nullopt, std::array<int16_t, 2>{7, 8}, std::nullopt,
                             std::nullopt};
    ReadGood(1, [&](PilWriter& w) {
        w.Entry(1, KBType::KBTypeProp);
        WritePropTable(w, std::vector<PilProp>{{PropSpec{3, 1, 0}, tree}, {PropSpec{3, 2, 77}}});
    });
    // Symbol 3 hangs in bucket 3, and its entries keep the order of the file, so property 2 is
    // found through next.
    const SD::PropEntry* e = Record<SD::PropTable>()->buckets[3];
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isTree);
    EXPECT_EQ(e->cond, nullptr);
    const SD::ValueTree* t = e->tree;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value1, 1);
    EXPECT_EQ(t->left->value2, 4);
    EXPECT_EQ(t->left->left, nullptr);
    EXPECT_EQ(t->right->right->value1, 7);
    EXPECT_EQ(t->right->left, nullptr);
    // The next entry follows the tree directly: no integer value was read for it.
    ASSERT_NE(e->next, nullptr);
    EXPECT_FALSE(e->next->isTree);
    EXPECT_EQ(e->next->value, 77);
    EXPECT_EQ(ST::IntPropVal(ctx, Record<SD::PropTable>(), 3, 2), 77);
}

// The marker before an entry carries its first integer and tells whether a second one follows.
// From 0 up, the marker is int1 itself and int2 becomes 1. Below -1, int1 is -2 - marker and int2
// is read after phonPos, so -6 gives 4 and -2 gives 0. A marker of -1 ends the entry list.
TEST_F(PilTables, LexiconEntryMarkersGiveTheirIntegers) {
    ReadGood(1, [&](PilWriter& w) {
        w.Entry(7, KBType::KBTypeLex);
        w.Bool(false);
        w.New(30);
        // False selects the character tree form; the packed lexicon in the next test has true
        // here.
        w.Bool(false);
        w.Int(2);
        w.Int(1);  // root
        w.New(29);
        w.String("");
        // The root has no entries, so its list ends at once.
        w.Int(-1);
        w.Int(1);  // its child "ab" with entries of markers -2, 0 and 4
        w.New(29);
        w.String("ab");
        for (auto [marker, phonPos, int2] : {std::tuple{-2, 5, 7}, std::tuple{0, 9, 0}, std::tuple{-6, 1, 3},
                                             std::tuple{4, 2, 0}}) {
            w.Int(marker);
            w.New(28);
            w.Int(phonPos);
            if (marker < -1) w.Int(int2);
        }
        w.Int(-1);
        w.Int(0);
        w.Int(0);
        w.DynArrChars(std::string("p\0", 2));
        w.EndCheck();
    });
    // Word 0 of the record holds the shared flag, so the lexicon is fetched with index 1.
    const auto* lex = Record<LX::Lexicon>(0, 1);
    EXPECT_EQ(list->words[0], 0u);
    const LX::CharTreeNode* node = lex->root->child;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parent, lex->root);
    struct Expected {
        int32_t int1, phonPos, int2;
    };
    std::vector<Expected> got;
    for (const LX::LexEntry* e = node->entries; e != nullptr; e = e->next) got.push_back({e->int1, e->phonPos, e->int2});
    ASSERT_EQ(got.size(), 4u);
    // One row per marker, in file order. The second and fourth rows get their int2 of 1 without
    // any value in the file.
    const Expected want[] = {{0, 5, 7}, {0, 9, 1}, {4, 1, 3}, {4, 2, 1}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].int1, want[i].int1) << i;
        EXPECT_EQ(got[i].phonPos, want[i].phonPos) << i;
        EXPECT_EQ(got[i].int2, want[i].int2) << i;
    }
}

// Stores one lexicon three times: as a tree, as shared packed bytes and as a reference back to
// those bytes. All three must answer lookups like the lexicon they were made from.
TEST_F(PilTables, LexiconsAnswerLookupsInBothFormsAndWhenShared) {
    // "house" appears twice, so a lookup must also step on to a second entry, and "ho" is a prefix
    // of the longer words.
    const std::vector<LexWord> words = {{"house", 1, 1, "haUs"}, {"ho", 6, 3, "ho:"}, {"hose", 2, 1, "ho:z@"},
                                        {"house", 4, 0, "hOIs"}, {"a", 1, 1, "a:"}};
    LX::Lexicon* built = BuildLexicon(ctx, words);
    PackedLexicon packed = EncodeLexicon(ctx, built, true, true);
    ReadGood(3, [&](PilWriter& w) {
        w.Entry(7, KBType::KBTypeLex);
        WriteLexicon(ctx, w, built);
        w.Entry(8, KBType::KBTypeLex);
        w.Bool(true);
        // The number 1 identifies this object, and the BackRef in the third record names it again
        // instead of repeating the bytes.
        w.NewShared(30, 1);
        w.Bool(true);
        w.Bool(true);
        w.NewArray(1, static_cast<int32_t>(packed.bytes.size()));
        w.Raw(std::string_view(reinterpret_cast<const char*>(packed.bytes.data()), packed.bytes.size()));
        w.Int(-1);
        w.EndCheck();
        w.Entry(9, KBType::KBTypeLex);
        w.Bool(true);
        w.BackRef(30, 1);
    });
    EXPECT_EQ(list->words[0], 0u);
    EXPECT_EQ(list->next->words[0], 1u);
    // Every list node has its own copy of the lexicon, with absolute inner pointers.
    EXPECT_NE(Record<LX::Lexicon>(1, 1), Record<LX::Lexicon>(2, 1));
    // Collects the entries of a word as text, so that results from different forms can be compared
    // with one check. The loop ends when the word is unknown or when NextEntry leaves no lexicon
    // in the position; an unknown word gives an empty list.
    auto entries = [&](const LX::Lexicon* lex, const std::string& word) {
        std::vector<std::string> v;
        bool has = false;
        LX::LexEntryPos e{};
        LX::LookupWord(ctx, lex, word, has, e);
        for (; has && e.lexicon != nullptr; LX::NextEntry(ctx, e)) {
            int32_t i1 = 0;
            int32_t i2 = 0;
            char phon[32];
            char back[32];
            LX::GetEntryInts(ctx, e, i1, i2);
            LX::GetEntryPhonString(ctx, e, nullptr, phon, sizeof phon);
            // Gets the spelling back from the entry position, which proves that the position leads
            // to the right word in either form.
            LX::GetEntryWord(ctx, e, back, sizeof back);
            v.push_back(std::to_string(i1) + "," + std::to_string(i2) + "," + std::string(View(phon, sizeof phon)) +
                        "," + std::string(View(back, sizeof back)));
        }
        return v;
    };
    // "hous" is only the beginning of a word and "x" starts none, so both check that a miss stays
    // a miss.
    for (std::string word : {"house", "ho", "hose", "a", "hous", "x"}) {
        SCOPED_TRACE(word);
        const auto want = entries(built, word);
        EXPECT_EQ(entries(Record<LX::Lexicon>(0, 1), word), want);
        EXPECT_EQ(entries(Record<LX::Lexicon>(1, 1), word), want);
        EXPECT_EQ(entries(Record<LX::Lexicon>(2, 1), word), want);
    }
    // A list built again gets correct copies too, and disposing of it frees them.
    MIRTPIL::DisposeKbList(ctx, list);
    // Measured while no list exists, so that building and disposing once more must come back to
    // exactly this number. The kbArray outlives the list and can be used to build it again.
    const int64_t before = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
    ASSERT_EQ(MIRTPIL::BuildKbList(ctx, kbArray, list), 0);
    EXPECT_EQ(entries(Record<LX::Lexicon>(2, 1), "house"), entries(built, "house"));
    EXPECT_EQ(entries(Record<LX::Lexicon>(0, 1), "ho"), entries(built, "ho"));
    MIRTPIL::DisposeKbList(ctx, list);
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), before);
}

// Fills the arrays of a network, writes it and compares what is read with the original, array by
// array.
TEST_F(PilTables, PreprocessingNetworkReadsAsBuilt) {
    PreprocNetBuilder b("net");
    int32_t text = b.AddText("hello");
    b.AddSymList({3, 65535});
    KD::PreprocTerm term{};
    // Two bits are set, so the term takes two attribute values, 4 and 9.
    term.attrMask = 1u << KD::kAttrMinimum | 1u << KD::kAttrLen;
    term.termFlags = 1u << KD::kTermNextValid;
    term.next = 2;
    int32_t t1 = b.AddTerm(term, {4, 9});
    // Entry 0 of the array is reserved, so this is term 2, the one that the next field above
    // refers to.
    b.AddTerm(KD::PreprocTerm{}, {});
    // Kinds with a full value, a 16-bit value and none (27 reads only its kind and next).
    b.AddOutNode({2, 5, -100000});
    b.AddOutNode({3, 2, 4});
    b.AddOutNode({0, 27, 0});
    b.AddOutNode({0, 1, 7});
    b.AddProduction({5, text, static_cast<uint16_t>(t1), 2});
    b.AddContext({text, 1, text});
    const KD::PreprocKnowledge* built = b.Build(ctx, MIRTMem::MemKind::permanent);
    ReadGood(1, [&](PilWriter& w) {
        w.Entry(0, KBType::KBTypePreprocNet);
        WritePreprocNet(w, *built);
    });
    const auto* k = Record<KD::PreprocKnowledge>();
    EXPECT_EQ(k->memKind, built->memKind);
    EXPECT_EQ(k->nameIndex, built->nameIndex);
    // Both lists follow the order of the count indexes, because a selects the array, its count and
    // its entry size together.
    const void* readArrays[] = {k->chars, k->symLists, k->attrValues, k->terms, k->outNodes, k->productions, k->contexts};
    const void* builtArrays[] = {built->chars,    built->symLists,    built->attrValues, built->terms,
                                 built->outNodes, built->productions, built->contexts};
    for (int32_t a = 0; a < KD::kPreprocArrays; ++a) {
        ASSERT_EQ(k->counts[a], built->counts[a]) << a;
        if (a == KD::kPreprocOutNodes) continue;  // has padding: compared by field below
        EXPECT_EQ(std::memcmp(readArrays[a], builtArrays[a],
                              static_cast<std::size_t>(k->counts[a] * KD::kPreprocEntrySize[a])), 0)
            << a;
    }
    for (int32_t i = 0; i < k->counts[KD::kPreprocOutNodes]; ++i) {
        const KD::PreprocOutNode& r = k->outNodes[i];
        // This b is the built node and hides the builder of the same name.
        const KD::PreprocOutNode& b = built->outNodes[i];
        EXPECT_EQ(std::tie(r.kind, r.value, r.next), std::tie(b.kind, b.value, b.next)) << i;
    }
}

// Checks grams by looking them up through their chain, then reads a handwritten table to pin down
// the markers between entries and buckets.
TEST_F(PilTables, NgramChainsEndAtTheirMarkerAndHoldPaddedGrams) {
    // The grams have one to three bytes, one of them above 127. The scores are exact in binary, so
    // they can be compared for equality.
    const std::vector<PilNgram> grams = {{"a", -1.5F}, {"ab", -2.25F}, {"abc", -3.0F}, {"\xE9t", -4.0F}};
    ReadGood(1, [&](PilWriter& w) {
        w.Entry(0, KBType::KBTypeLangDetMap);
        WriteLangDetMap(w, "deu", 0.125F, grams);
    });
    const auto* m = Record<KD::LangDetMap>();
    EXPECT_STREQ(m->langName, "deu");
    EXPECT_EQ(m->ngrams->value0, 0.125F);
    for (const PilNgram& g : grams) {
        SCOPED_TRACE(g.gram);
        const KD::NgramEntry* e = m->ngrams->chains[KD::NgramChain(g.gram)];
        while (e != nullptr && std::string(View(e->gram, KD::kNgramLen)) != g.gram) e = e->next;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->score, g.score);
        // A gram shorter than kNgramLen is filled up with zero bytes.
        for (std::size_t i = g.gram.size(); i < KD::kNgramLen; ++i) EXPECT_EQ(e->gram[i], 0);
    }
    // A marker other than 1 ends the chain; the table goes on with the next bucket index.
    ReadGood(1, [&](PilWriter& w) {
        // The lambda runs before the new record is read, so the list of the first read is released
        // here while list still points to it.
        MIRTPIL::DisposeKbList(ctx, list);
        w.Entry(0, KBType::KBTypeLangDetMap);
        w.New(96);
        w.String("x");
        w.New(19);
        w.Real(0.0F);
        // Bucket 4 comes first: 1 announces the entry "q", and 2 ends the chain. Bucket 9 follows
        // with 0, so it stays empty, and the bucket index -1 ends the table.
        w.Int(4);
        w.Int(1);
        w.New(20);
        w.String("q");
        w.Real(1.0F);
        w.Int(2);
        w.Int(9);
        w.Int(0);
        w.Int(-1);
        // The inner table closes first, then the map around it.
        w.EndCheck();
        w.EndCheck();
    });
    const KD::NgramTable* t = Record<KD::LangDetMap>()->ngrams;
    ASSERT_NE(t->chains[4], nullptr);
    EXPECT_EQ(t->chains[4]->next, nullptr);
    EXPECT_EQ(t->chains[9], nullptr);
}

// Each case has a name, a record type, a writer and the message expected. The data is well formed
// up to the broken spot, so that the message can be traced to that one value.
TEST_F(PilTables, CorruptContentsAreRefused) {
    // Returns a writer for a symbol table with a single symbol. The inner lambda copies id and
    // entries, because it is called after this one has returned. With two entries the valid
    // numbers are 0 and 1, so id 2 is the first beyond them.
    auto symTableWith = [](int32_t id, int32_t entries) {
        return [=](PilWriter& w) {
            w.New(71);
            w.Bool(false);
            w.Bool(false);
            w.New(15);
            w.DynArrChars(std::string("a\0", 2));
            w.Int(2);
            w.DynArrPointers(entries);
            w.Int(5);
            w.Int(id);
            w.New(14);
            w.Int(0);
            w.Int(-1);
            w.Int(-1);
            w.EndCheck();
        };
    };
    // Returns a writer for a property table with one entry, where a single argument at a time is
    // out of range: bucket 1000, a vector of 10 features, or symbol 40000, which is above the
    // 32767 of a signed short.
    auto propWith = [](int32_t bucket, int32_t sym, int32_t featCount) {
        return [=](PilWriter& w) {
            w.New(18);
            w.Bool(false);
            w.Int(bucket);
            w.Int(sym);
            w.New(16);
            w.Int(featCount);
            // A count of 0 is not followed by a vector object.
            if (featCount != 0) {
                w.New(17);
                for (int32_t i = 0; i < featCount; ++i) w.Int(i);
            }
            w.Int(1);
            w.Bool(false);
            w.Int(1);
            w.Int(-1);
            w.Int(-1);
            w.EndCheck();
        };
    };
    ExpectCorrupt({
        {"symbol beyond the entries", KBType::KBTypeTables, symTableWith(2, 2), "symbol number out of range"},
        {"symbol table as an array", KBType::KBTypeTables,
         [](PilWriter& w) {
             w.New(71);
             w.Bool(false);
             w.Bool(false);
             w.NewArray(15, 2);
         },
         "unexpected array object"},
        {"bucket beyond the table", KBType::KBTypeProp, propWith(1000, 1, 0), "invalid bucket index"},
        {"feature vector of 10", KBType::KBTypeProp, propWith(1, 1, 10), "feature vector too long"},
        {"symbol beyond 16 bits", KBType::KBTypeProp, propWith(1, 40000, 0), "short integer out of range"},
        {"missing property entry", KBType::KBTypeProp,
         [](PilWriter& w) {
             w.New(18);
             w.Bool(false);
             w.Int(1);
             w.Int(1);
             w.Nil();
         },
         "missing object"},
        {"node text of 5", KBType::KBTypeLex,
         [](PilWriter& w) {
             w.Bool(false);
             w.New(30);
             w.Bool(false);
             w.Int(1);
             w.Int(1);
             w.New(29);
             w.String("abcde");
         },
         "string too long"},
        {"net index beyond its array", KBType::KBTypePreprocNet,
         [&](PilWriter& w) {
             // The writer passes the index on unchecked: the net has terms 0 and 1 only, yet next
             // says 5, so it is the reader that must refuse it.
             PreprocNetBuilder b("n");
             KD::PreprocTerm t{};
             t.next = 5;
             b.AddTerm(t, {});
             WritePreprocNet(w, *b.Build(ctx, MIRTMem::MemKind::permanent));
         },
         "invalid preprocessing network"},
        {"map end check", KBType::KBTypeLangDetMap,
         [](PilWriter& w) {
             w.New(96);
             w.String("x");
             w.Nil();
             // Stands where the end check of the map belongs.
             w.Int(7);
         },
         "initial check val error"},
    });
}

}  // namespace
}  // namespace mirt
