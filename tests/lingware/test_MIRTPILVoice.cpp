/*
 * Round-trip checks for the voice knowledge bases: phonetic alphabet input and output maps, the
 * phone similarity function, unit selection parameters, prosody templates and postprocessing
 * parameters. A test usually fills a spec, lets a lingwrite writer turn it into PIL data, reads
 * that back and compares the records. Streams written value by value fix the file order, build
 * extreme nesting or leave out promised objects. Two tests cover objects that are written once and
 * referred to again, where both users must end up with the same address. The last test gathers
 * damaged inputs, which must give -302, a fixed message and no list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "lingware/MIRTSymTab.h"
#include "tests/lingware/PilKbTest.h"
#include "tools/lingwrite/PilWriterTables.h"
#include "tools/lingwrite/PilWriterVoice.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using KD::KBType;
using lingwrite::PilWriter;
using lingwrite::Syms;

// Copies the counted symbols into a vector so that sequences can be compared by value. An absent
// sequence would look the same as an empty one here, so the tests for absence look at syms itself.
Syms SeqOf(const KD::SymSeq& s) { return Syms(s.syms, s.syms + s.count); }

// Supplies the suite name; context, reading helpers, message and the resulting list come from the
// base.
class PilVoice : public testsupport::PilKbTest {};

TEST_F(PilVoice, InputMapsReadTheirSymbolTries) {
    lingwrite::PAInpMapSpec m;
    m.alphabet = "x-sampa-de";
    // A symbol consists of its text, a flag for a sequence, the sequence, and its sub-symbols.
    // Chain 0 holds "a" and "b" as siblings, with "I" and "U" below "a". Chain 42 is filled to
    // show that the chains between stay empty.
    m.symbols[0] = {{"a", true, {601, 602}, {{"I", false, {}, {}}, {"U", true, {603}, {}}}}, {"b", false, {}, {}}};
    m.symbols[42] = {{"zz", true, {7}, {}}};
    m.hasSeparator = true;
    m.separator = " .";
    m.value1 = 31;
    m.value2 = -2;
    lingwrite::PAInpMapSpec plain;
    plain.alphabet = "mirtpa-de";
    const auto* t = First<KD::PAInpMapTable>(
        OneKb(KBType::KBTypePAInpMaps, [&](PilWriter& w) { lingwrite::WritePAInpMaps(w, {m, plain}); }));
    ASSERT_NE(t, nullptr);
    const KD::PAInpMapRec& r = *t->maps[0]->rec;
    EXPECT_STREQ(r.alphabet, "x-sampa-de");
    EXPECT_EQ(t->maps[0]->fst, nullptr);
    const KD::PASymEntry* a = r.symbols[0];
    // Compares one counted character, so the check needs no terminator after the text.
    EXPECT_EQ(std::string(a->text, 1), "a");
    EXPECT_EQ(SeqOf(a->seq), (Syms{601, 602}));
    // Going down uses sub and going sideways uses next: a->sub is "I", a->sub->next is "U", and
    // a->next is "b".
    ASSERT_NE(a->sub, nullptr);
    EXPECT_EQ(a->sub->seq.syms, nullptr);
    EXPECT_EQ(SeqOf(a->sub->next->seq), (Syms{603}));
    EXPECT_EQ(a->sub->next->next, nullptr);
    EXPECT_EQ(a->next->seq.syms, nullptr);  // marker 0: no sequence
    EXPECT_EQ(a->next->sub, nullptr);
    EXPECT_EQ(a->next->next, nullptr);
    EXPECT_EQ(SeqOf(r.symbols[42]->seq), (Syms{7}));
    for (int32_t c = 1; c < 42; ++c) EXPECT_EQ(r.symbols[c], nullptr);
    EXPECT_EQ(r.hasSeparator, 1);
    EXPECT_STREQ(r.separator, " .");
    EXPECT_EQ(r.value1, 31);
    EXPECT_EQ(r.value2, -2);
    // The second map sets just its alphabet, so nothing from the first map may leak into it. The
    // slot after it was not given and must be null.
    EXPECT_EQ(t->maps[1]->rec->hasSeparator, 0);
    EXPECT_EQ(t->maps[1]->rec->symbols[0], nullptr);
    EXPECT_EQ(t->maps[2], nullptr);
}

// A trie as deep as a file may make it does not exhaust the stack.
TEST_F(PilVoice, DeepSymbolTrieIsReadWithoutRecursion) {
    // Each level is the sub-list of the one before. A reader calling itself per level would need
    // 300000 nested calls, so it has to keep its place in some other way.
    constexpr int32_t kDepth = 300000;
    const auto* t = First<KD::PAInpMapTable>(OneKb(KBType::KBTypePAInpMaps, [&](PilWriter& w) {
        w.New(76);
        w.New(77);
        w.New(78);
        w.String("deep");
        for (int32_t c = 0; c < KD::kPASymChains; ++c) {
            // Each chain starts with a marker, 1 if a symbol follows and 0 if the chain is empty.
            // Chain 0 is the filled one.
            w.Int(c == 0 ? 1 : 0);
            if (c != 0) continue;
            for (int32_t d = 0; d < kDepth; ++d) {
                w.New(79);
                w.String("x");
                // No sequence at this node.
                w.Int(0);
                w.Int(d + 1 < kDepth ? 1 : 0);  // the sub-list
            }
            // The marker for a next sibling comes after the whole sub-list. No list can therefore
            // end before the innermost node is written, and the 300000 closing zeros pile up here,
            // innermost list first.
            for (int32_t d = 0; d < kDepth; ++d) w.Int(0);  // every list ends
        }
        // The rest of the record: no separator, two zero values, and NIL for the transducer. The
        // remaining map slots follow as NIL, starting at 1 because slot 0 is the map above.
        w.Bool(false);
        w.Int(0);
        w.Int(0);
        w.Nil();
        for (int32_t k = 1; k < KD::kPAInpMaps; ++k) w.Nil();
        w.EndCheck();
    }));
    ASSERT_NE(t, nullptr);
    int32_t depth = 0;
    // Walks down by a loop as well, so that the test does not need the deep stack either. A
    // sibling at any level would mean that the closing zeros were matched to the wrong lists.
    for (const KD::PASymEntry* e = t->maps[0]->rec->symbols[0]; e != nullptr; e = e->sub) {
        ASSERT_EQ(e->next, nullptr);
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
}

TEST_F(PilVoice, OutputMapsReadEntriesAndTheirItems) {
    lingwrite::PAOutMapSpec m;
    m.alphabet = "ipa-en";
    m.value1 = 9;
    // An entry holds a value, a sequence and two optional items, each with a flag in front. Item
    // values are kind, a, b and set. The set 0x80000001 uses the top bit, and b = -3 needs its
    // sign kept.
    m.entries = {
        {4, {100, 101}, true, {1, 2, -3, 0x80000001u}, false, {}},
        {5, {}, true, {2, 77, 0, 0}, true, {3, 0, 0, 0}},
    };
    const auto* t = First<KD::PAOutMapTable>(
        OneKb(KBType::KBTypePAOuteMaps, [&](PilWriter& w) { lingwrite::WritePAOutMaps(w, {m}); }));
    ASSERT_NE(t, nullptr);
    const KD::PAOutMapRec& r = *t->maps[0]->rec;
    EXPECT_STREQ(r.alphabet, "ipa-en");
    EXPECT_EQ(r.value1, 9);
    const KD::PAOutEntry* e = r.outEntries;
    EXPECT_EQ(e->value, 4);
    EXPECT_EQ(SeqOf(e->seq), (Syms{100, 101}));
    ASSERT_NE(e->item1, nullptr);
    EXPECT_EQ(e->item1->kind, 1);
    EXPECT_EQ(e->item1->a, 2);
    EXPECT_EQ(e->item1->b, -3);
    EXPECT_EQ(e->item1->set, 0x80000001u);
    EXPECT_EQ(e->item2, nullptr);
    e = e->next;
    // A sequence without symbols comes back as a null pointer.
    EXPECT_EQ(e->seq.syms, nullptr);
    EXPECT_EQ(e->item1->kind, 2);
    EXPECT_EQ(e->item1->a, 77);
    EXPECT_EQ(e->item2->kind, 3);
    EXPECT_EQ(e->next, nullptr);
    EXPECT_EQ(t->maps[1], nullptr);
}

// Maps carry their transducers; a shared one is read once and named by both.
TEST_F(PilVoice, MapsCarryTheirTransducers) {
    lingwrite::PAInpMapSpec in;
    in.alphabet = "a-de";
    in.fst = [](PilWriter& w) {
        // Registers the transducer under number 1, the number by which the second map refers to
        // it.
        w.NewShared(41, 1);
        w.Int(12);  // mode digits
        w.Int(3);   // list 3: one pair
        w.Int(203);
        w.Int(7);
        w.Int(1);
        w.New(40);
        w.Int(-1);
        w.Int(-1);
        w.Int(1);  // pair classes
        w.DynArrShorts({});
        w.EndCheck();
    };
    lingwrite::PAInpMapSpec again;
    again.alphabet = "b-de";
    // The reference carries no content of its own and works because the object with this number
    // was written earlier in the same file.
    again.fst = [](PilWriter& w) { w.BackRef(41, 1); };
    const auto* t = First<KD::PAInpMapTable>(
        OneKb(KBType::KBTypePAInpMaps, [&](PilWriter& w) { lingwrite::WritePAInpMaps(w, {in, again}); }));
    ASSERT_NE(t, nullptr);
    const KD::FstRecord* fst = t->maps[0]->fst;
    ASSERT_NE(fst, nullptr);
    EXPECT_EQ(fst->modeDigits, 12);
    ASSERT_NE(fst->pairLists[3], nullptr);
    EXPECT_EQ(fst->pairLists[3]->input, 203);
    EXPECT_EQ(fst->pairLists[3]->output, 7);
    // Comparing addresses, not contents, shows that no second transducer was built.
    EXPECT_EQ(t->maps[1]->fst, fst);
    EXPECT_STREQ(t->maps[1]->rec->alphabet, "b-de");
}

TEST_F(PilVoice, PhonSimFuncReadsTablesHintsAndExceptions) {
    lingwrite::PhonSimSpec spec;
    KD::PhonSimFunc& f = spec.tables;
    f.w0 = -5;
    // The table values include both ends of the 16-bit range, and -300 does not fit into one byte,
    // so a wrong width or a lost sign would show.
    f.tabA[2] = -32768;
    f.tabB[16] = 32767;
    f.tabF[4] = -300;
    f.tabH[0] = 12;
    f.threshold = 123456;
    spec.exceptions = {{{1, 2, 3}, 40}, {{9}, -1}};
    // The hint lists are filled in both rounds, so hasHints alone decides whether they reach the
    // file. The exceptions are checked each time because they come after the hints and would be
    // misread if the optional part were skipped wrongly.
    for (bool hints : {false, true}) {
        spec.hasHints = hints;
        // List 28 gets two entries: 50, 51 with the alternatives 52 and 53, 54, and then 60
        // without any alternative.
        spec.hints[28] = {{{50, 51}, {{52}, {53, 54}}}, {{60}, {}}};
        const auto* p = First<KD::PhonSimFunc>(
            OneKb(KBType::KBTypePhonSimFunc, [&](PilWriter& w) { lingwrite::WritePhonSimFunc(w, spec); }));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->w0, -5);
        EXPECT_EQ(p->tabA[2], -32768);
        EXPECT_EQ(p->tabB[16], 32767);
        EXPECT_EQ(p->tabF[4], -300);
        EXPECT_EQ(p->tabH[0], 12);
        EXPECT_EQ(p->threshold, 123456);
        ASSERT_EQ(p->hints != nullptr, hints);
        if (hints) {
            for (int32_t k = 0; k < 28; ++k) EXPECT_EQ(p->hints->lists[k], nullptr);
            const KD::HintEntry* h = p->hints->lists[28];
            EXPECT_EQ(SeqOf(h->seq), (Syms{50, 51}));
            EXPECT_EQ(SeqOf(h->alts->seq), (Syms{52}));
            EXPECT_EQ(SeqOf(h->alts->next->seq), (Syms{53, 54}));
            EXPECT_EQ(h->alts->next->next, nullptr);
            EXPECT_EQ(h->next->alts, nullptr);
            EXPECT_EQ(h->next->next, nullptr);
        }
        const KD::SimException* x = p->exceptions;
        EXPECT_EQ(SeqOf(x->seq), (Syms{1, 2, 3}));
        EXPECT_EQ(x->value, 40);
        EXPECT_EQ(x->next->value, -1);
        EXPECT_EQ(x->next->next, nullptr);
    }
}

// The fields written in file order land where the engine reads them.
TEST_F(PilVoice, USelParamsFieldsLandInTheirOrder) {
    const auto* p = First<KD::USelParams>(OneKb(KBType::KBTypeUSelParams, [](PilWriter& w) {
        w.New(69);
        // Each group gets recognisable values, so a swapped field can be told from its number. The
        // x values are written as x0, x2, x3, x1, which differs from their order in memory.
        for (int32_t k = 0; k < 7; ++k) w.Int(k);
        w.Bool(true);
        w.Bool(false);
        w.Int(7);
        for (bool b : {false, true, true, false}) w.Bool(b);
        for (int32_t x : {40, 42, 43, 41}) w.Int(x);
        // Weight 33 sets the size of the cost table that follows: w33 + 1 steps in two of its four
        // dimensions. With 0 that makes 2 * 1 * 2 * 1 = 4 values, the four written next.
        for (int32_t k = 0; k < KD::kUSelWeights; ++k) w.Int(k == 33 ? 0 : 100 + k);
        for (int32_t v : {-1, -2, -3, -4}) w.Int(v);
        w.EndCheck();
    }));
    ASSERT_NE(p, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(p);
    // Looks at the record as 58 words of 4 bytes. Words 0 to 6 are the integers, bytes 28 and 29
    // the first two flags, word 8 the next integer, bytes 36 to 39 four more flags, words 10 to 13
    // the x values, and the weights start at word 14.
    int32_t word[58];
    std::memcpy(word, p, sizeof word);
    for (int32_t k = 0; k < 7; ++k) EXPECT_EQ(word[k], k);
    EXPECT_EQ(bytes[28], 1);
    EXPECT_EQ(bytes[29], 0);
    EXPECT_EQ(word[8], 7);
    EXPECT_EQ((std::vector<uint8_t>(bytes + 36, bytes + 40)), (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(p->x0, 40);
    EXPECT_EQ(p->x1, 41);
    EXPECT_EQ(p->x2, 42);
    EXPECT_EQ(p->x3, 43);
    EXPECT_EQ(word[14], 100);
    // Word 14 + 33 = 47 is weight 33, and word 14 + 43 = 57 is weight 43 with the value 100 + 43.
    EXPECT_EQ(word[47], 0);
    EXPECT_EQ(word[57], 143);
    // w33 = 0: exactly the four cells [a][0][c][0].
    int16_t expected[2][16][2][16] = {};
    // The third index runs faster than the first: -1 and -2 fill a = 0, then -3 and -4 fill a = 1.
    // The other cells must remain zero.
    expected[0][0][0][0] = -1;
    expected[0][0][1][0] = -2;
    expected[1][0][0][0] = -3;
    expected[1][0][1][0] = -4;
    EXPECT_EQ(std::memcmp(p->costTable, expected, sizeof expected), 0);
}

TEST_F(PilVoice, USelParamsReadBackWholeAndRefuseLargeCostTables) {
    KD::USelParams p{};
    p.u3 = -9;
    p.b5 = 1;
    p.x1 = 11;
    // 15 is the largest value that fits, because 15 + 1 = 16 fills the 16 cells of the second and
    // fourth dimension.
    p.w[33] = 15;
    for (int32_t i = 0; i < 16; ++i) {
        // The values i * 100 - j differ for all pairs of i and j, so exchanged indices would be
        // noticed.
        for (int32_t j = 0; j < 16; ++j) p.costTable[1][i][0][j] = static_cast<int16_t>(i * 100 - j);
    }
    const auto* read = First<KD::USelParams>(
        OneKb(KBType::KBTypeUSelParams, [&](PilWriter& w) { lingwrite::WriteUSelParams(w, p); }));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::memcmp(read, &p, sizeof p), 0);

    // 17 steps would run past the 16 cells of a dimension, so the reader must refuse this before
    // it stores the table.
    p.w[33] = 16;
    EXPECT_EQ(Read(OneKb(KBType::KBTypeUSelParams, [&](PilWriter& w) {
                  lingwrite::WriteUSelParams(w, p);
              })),
              -302);
    EXPECT_EQ(message, "corrupted PIL file (cost table too large)");
}

TEST_F(PilVoice, ProsoTmplSetWithoutArraysReadsNoReferences) {
    lingwrite::ProsoTmplSpec spec;
    spec.scalars.i0 = 1;
    std::strcpy(spec.scalars.name, "news");
    spec.scalars.s0 = 12;
    spec.scalars.s1 = -13;
    spec.scalars.i1 = 110;
    spec.scalars.tab1[0] = -1;
    spec.scalars.tab3[1012] = 777;
    // The file holds tab4 as signed 16-bit numbers, while the record holds them shifted up by
    // 32768. Thus -32768 becomes 0, -1 becomes 32767, 0 becomes 32768 and 32767 becomes 65535.
    spec.tab4[0] = -32768;
    spec.tab4[1] = 0;
    spec.tab4[2] = 32767;
    spec.tab4[3] = -1;
    const auto* t = First<KD::ProsoTmplSet>(
        OneKb(KBType::KBTypeProsoTmpl, [&](PilWriter& w) { lingwrite::WriteProsoTmplSet(w, spec); }));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->i0, 1);
    EXPECT_STREQ(t->name, "news");
    EXPECT_EQ(t->s1, -13);
    EXPECT_EQ(t->i1, 110);
    EXPECT_EQ(t->props1, nullptr);
    EXPECT_EQ(t->props2, nullptr);
    // For each of the four arrays an absent one must give both a zero count and a null pointer, so
    // that code testing either of them sees the same state.
    for (auto [count, ptr] : {std::pair<int32_t, const void*>{t->count1, t->recs1}, {t->count2, t->recs2},
                              {t->count3, t->seq3}, {t->count4, t->pairs}}) {
        EXPECT_EQ(count, 0);
        EXPECT_EQ(ptr, nullptr);
    }
    EXPECT_EQ(t->tab1[0], -1);
    EXPECT_EQ(t->tab3[1012], 777);
    EXPECT_EQ(t->tab4[0], 0);
    EXPECT_EQ(t->tab4[1], 32768);
    EXPECT_EQ(t->tab4[2], 65535);
    EXPECT_EQ(t->tab4[3], 32767);
    // An entry the test did not set is a zero in the file and is therefore shifted as well.
    EXPECT_EQ(t->tab4[4], 32768);
}

TEST_F(PilVoice, ProsoTmplSetReadsItsPropertyTables) {
    lingwrite::ProsoTmplSpec spec;
    // Fills the second property table alone, which would show a reader that stored it in the first
    // one's place. The lookup of 5 and 90 below must then give the written value 1.
    spec.props2 = [](PilWriter& w) { lingwrite::WritePropTable(w, std::vector<lingwrite::PropSpec>{{5, 90, 1}}); };
    spec.scalars.tab1[3] = 44;
    const auto* t = First<KD::ProsoTmplSet>(
        OneKb(KBType::KBTypeProsoTmpl, [&](PilWriter& w) { lingwrite::WriteProsoTmplSet(w, spec); }));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->props1, nullptr);
    ASSERT_NE(t->props2, nullptr);
    EXPECT_EQ(MIRTSymTab::IntPropVal(ctx, t->props2, 5, 90), 1);
    // A value from behind the property tables, which shows that the reader consumed them
    // completely.
    EXPECT_EQ(t->tab1[3], 44);
}

TEST_F(PilVoice, ProsoTmplSetReadsItsTemplateArrays) {
    lingwrite::ProsoTmplSpec spec;
    KD::TmplRecA a{};
    a.accCl = 2;
    a.coda = 1;
    a.leftToneMask = 0xFFFFFFFFu;
    a.toneMask = 6;
    a.rndf = -4;
    // Rising values make a shifted or reversed point visible.
    for (int32_t k = 0; k < KD::kF0Points; ++k) a.f0Points[k] = static_cast<int16_t>(100 + k);
    KD::TmplRecA a2{};
    // The second record differs from zero in one field, so mixing up the two records or carrying
    // values over from the first would fail the comparison.
    a2.sentT = 3;
    spec.recs1 = {a, a2};
    KD::TmplRecB b{};
    b.s0 = 5;
    b.f1 = 1;
    b.s2 = 0x40000000u;
    b.h0 = -20;
    b.h1 = 90;
    spec.recs2 = {b};
    spec.seq3 = {-32768, 0, 32767};
    spec.pairs = {{-1, 4}, {0, 9}};
    const auto* t = First<KD::ProsoTmplSet>(
        OneKb(KBType::KBTypeProsoTmpl, [&](PilWriter& w) { lingwrite::WriteProsoTmplSet(w, spec); }));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count1, 2);
    EXPECT_EQ(std::memcmp(&t->recs1[0], &a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(&t->recs1[1], &a2, sizeof a2), 0);
    ASSERT_EQ(t->count2, 1);
    EXPECT_EQ(t->recs2[0].s0, 5u);
    EXPECT_EQ(t->recs2[0].f0, 0);
    EXPECT_EQ(t->recs2[0].f1, 1);
    EXPECT_EQ(t->recs2[0].s2, 0x40000000u);
    EXPECT_EQ(t->recs2[0].h0, -20);
    EXPECT_EQ(t->recs2[0].h1, 90);
    ASSERT_EQ(t->count3, 3);
    EXPECT_EQ(Syms(t->seq3, t->seq3 + 3), spec.seq3);
    ASSERT_EQ(t->count4, 2);
    EXPECT_EQ(t->pairs[0].next, -1);
    EXPECT_EQ(t->pairs[1].position, 9);
}

TEST_F(PilVoice, PostprocParamsReadTheirCoefficients) {
    KD::PostprocParams p{};
    p.p0 = 150;
    p.p4 = 30;
    p.p5 = 2;
    // The number of filter coefficients. 100 is the whole of coeffs2, and 101 is refused in the
    // last test.
    p.p6 = 100;
    p.coeffs1[0] = 0.5F;
    p.coeffs1[1] = -1.25F;
    // Eighths have an exact binary form, as do 0.5 and -1.25 above, so the byte comparison cannot
    // fail through rounding.
    for (int32_t k = 0; k < 100; ++k) p.coeffs2[k] = static_cast<float>(k) / 8;
    const auto* read = First<KD::PostprocParams>(
        OneKb(KBType::KBTypePostprocParams, [&](PilWriter& w) { lingwrite::WritePostprocParams(w, p); }));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::memcmp(read, &p, sizeof p), 0);
}

// Both unit-selection uses may name one record: the second reference reads
// neither content nor end check, and both nodes hold the same record.
TEST_F(PilVoice, SharedParameterSetIsReadOnce) {
    PilWriter w(ctx);
    w.KbArray(3);
    w.Entry(static_cast<int32_t>(KD::KBUse::KBUseUselParams), KBType::KBTypeUSelParams);
    w.NewShared(69, 1);
    w.Int(5);  // u0
    // A zero takes one byte here whatever its type, so a run of zero bytes can stand for the
    // remaining fields: 6 integers, 2 flags, 1 integer, 4 flags, 4 x values, the weights and,
    // because w33 is 0, 4 costs.
    w.Raw(std::string(6 + 2 + 1 + 4 + 4 + KD::kUSelWeights + 4, '\0'));  // the rest zero, w33 = 0
    w.EndCheck();
    w.Entry(static_cast<int32_t>(KD::KBUse::KBUseAcUselParams), KBType::KBTypeUSelParams);
    w.BackRef(69, 1);
    w.NilEntry();
    const auto* first = First<KD::USelParams>(w);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->u0, 5);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->use, KD::KBUse::KBUseAcUselParams);
    // Both nodes must hold the same address; equal contents would not be enough.
    EXPECT_EQ(reinterpret_cast<const KD::USelParams*>(list->next->words[0]), first);
}

// Each case damages one small file; every one must give -302 with its message.
TEST_F(PilVoice, OversizedAndMissingPartsAreCorruption) {
    // The text in what appears when a check fails and tells which case it was. The message is
    // compared in full, including its beginning, which is not the same for all cases.
    struct Case {
        const char* what;
        KBType type;
        std::function<void(PilWriter&)> content;
        const char* message;
    };
    KD::PostprocParams many{};
    // One more than the 100 coefficients for which the record has room.
    many.p6 = 101;
    lingwrite::PhonSimSpec longSeq;
    longSeq.exceptions = {{Syms(101, 5), 1}};
    // w0, the tables and the threshold, all zero bytes.
    auto simHead = [](PilWriter& w) {
        w.New(74);
        // That is 1 + 90 + 5 + 34 + 1 = 131 bytes, one per zero value. After it the stream stands
        // at the hint marker, where the cases using it begin their damage.
        w.Raw(std::string(1 + 2 * 45 + 5 + 2 * 17 + 1, '\0'));
    };
    const Case cases[] = {
        {"101 coefficients", KBType::KBTypePostprocParams,
         [&](PilWriter& w) { lingwrite::WritePostprocParams(w, many); },
         "corrupted PIL file (too many filter coefficients)"},
        {"sequence of 101 symbols", KBType::KBTypePhonSimFunc,
         [&](PilWriter& w) { lingwrite::WritePhonSimFunc(w, longSeq); },
         "corrupted PIL file (symbol sequence too long)"},
        {"sequence array of no elements", KBType::KBTypePhonSimFunc,
         [&](PilWriter& w) {
             simHead(w);
             w.Int(0);  // no hints
             w.Int(1);
             w.New(75);
             w.Int(-3);
             w.Int(-1);  // element count below 1
             w.Int(0);
         },
         "corrupted PIL file (no array object found)"},
        {"hint marker without its table", KBType::KBTypePhonSimFunc,
         [&](PilWriter& w) {
             simHead(w);
             // The marker promises a hint table, and the NIL behind it breaks that promise.
             // Without the check the loss would look like a file that has no hints.
             w.Int(1);
             w.Nil();
         },
         "corrupted PIL file (missing object)"},
        {"output item marker without its item", KBType::KBTypePAOuteMaps,
         [&](PilWriter& w) {
             w.New(81);
             w.New(80);
             w.New(82);
             w.String("a");
             w.Int(0);
             w.Int(1);
             w.New(83);
             w.Int(0);
             w.Nil();
             // The entry itself is well formed, with a NIL sequence being allowed; the item
             // announced by this marker is what is missing.
             w.Int(1);
             w.Nil();
         },
         "corrupted PIL file (missing object)"},
        {"alphabet longer than its field", KBType::KBTypePAInpMaps,
         [&](PilWriter& w) {
             w.New(76);
             w.New(77);
             w.New(78);
             w.String(std::string(51, 'a'));
         },
         "corrupted binary file (string too long)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(OneKb(c.type, c.content)), -302) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        // A failed read must not leave a partly built list behind. As the cases share one fixture,
        // this also shows that nothing remains from the case before.
        EXPECT_EQ(list, nullptr) << c.what;
    }
}

}  // namespace
}  // namespace mirt
