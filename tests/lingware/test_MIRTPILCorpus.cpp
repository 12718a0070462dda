/*
 * Round-trip checks for the corpus knowledge bases: the lingwrite writers produce PIL data from a
 * filled spec, the reader turns it into records, and each test inspects those records. The
 * description, its static unit table, the element and pair tables, the acoustic units and the
 * decompression and length tables are covered. Where a test is about the order of fields in the
 * file or about damaged input, it feeds the writer value by value instead. Rejected input shows as
 * status -302 together with a text in the fixture's message, which must be checked before the next
 * read replaces it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "tests/lingware/PilKbTest.h"
#include "tools/lingwrite/PilWriterVoice.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using KD::KBType;
using lingwrite::PilWriter;

// Adds nothing to the fixture and just names the suite. The tests rely on the inherited helpers:
// OneKb wraps the output of one callback as a knowledge base of the given type, Read returns the
// status, and First hands back the first record read, cast to the requested type.
class PilCorpus : public testsupport::PilKbTest {};

TEST_F(PilCorpus, DescriptionWithoutIndexEndsAfterItsMarker) {
    lingwrite::CorpusSpec spec;
    spec.sampleFileCount = 2;
    spec.names1[0] = "part0.raw";
    // A name of 512 characters is compared further down by explicit length, because a C string
    // comparison would depend on a terminator that the check does not presuppose.
    spec.names1[9] = std::string(512, 'n');
    spec.names2[3] = "other";
    spec.text1 = "anna.sig";
    spec.text2 = "unused";
    spec.selectionMode = 2;
    const auto* c = First<KD::CorpusDescr>(
        OneKb(KBType::KBTypeCorpus, [&](PilWriter& w) { lingwrite::WriteCorpusDescr(w, spec); }));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->zero, 0);
    EXPECT_EQ(c->sampleFileCount, 2);
    EXPECT_STREQ(c->sampleFileNames->names[0], "part0.raw");
    EXPECT_EQ(std::string(c->sampleFileNames->names[9], 512), spec.names1[9]);
    EXPECT_STREQ(c->unusedNames->names[3], "other");
    EXPECT_STREQ(c->signalFileName, "anna.sig");
    EXPECT_STREQ(c->unusedText, "unused");
    EXPECT_EQ(c->selectionMode, 2);
    // Without an index the static unit table stays null. The element and unit parts are null as
    // well: this file holds nothing but the description.
    EXPECT_EQ(c->staticUnits, nullptr);
    EXPECT_EQ(c->elements.eles, nullptr);
    EXPECT_EQ(c->units.signal, nullptr);
}

TEST_F(PilCorpus, StaticUnitTableKeepsFileOrderPerList) {
    lingwrite::CorpusSpec spec;
    spec.hasIndex = true;
    // Each item names a row, a list within that row, and the entry to append. The first two share
    // row 5, list 1, so they must form a chain of two. The others sit alone in rows 0 and 2047.
    // The null pointers are the link fields, which get their values when the table is read.
    spec.index = {{5, 1, {nullptr, 5, 7, {10, -1, 12, -1}}},
                  {5, 1, {nullptr, 5, -1, {20, 21, 22, 23}}},
                  {0, 0, {nullptr, 0, -1, {1, -1, -1, -1}}},
                  {2047, 2, {nullptr, 32767, -1, {-1, -1, -1, 999999}}}};
    const auto* c = First<KD::CorpusDescr>(
        OneKb(KBType::KBTypeCorpus, [&](PilWriter& w) { lingwrite::WriteCorpusDescr(w, spec); }));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->staticUnits, nullptr);
    const KD::IndexList& pairs = c->staticUnits->rows[5][1];
    // The entry written first (e1 = 7) must be the head and the second one (e2[3] = 23) the tail.
    // A reader that pushed new entries to the front would swap them.
    ASSERT_NE(pairs.head, nullptr);
    EXPECT_EQ(pairs.head->e1, 7);
    EXPECT_EQ(pairs.head->e2[2], 12);
    EXPECT_EQ(pairs.head->next, pairs.tail);
    EXPECT_EQ(pairs.tail->e2[3], 23);
    EXPECT_EQ(pairs.tail->next, nullptr);
    // List 0 of the same row received no entry, so the pair above must not spill into its
    // neighbour.
    EXPECT_EQ(c->staticUnits->rows[5][0].head, nullptr);
    EXPECT_EQ(c->staticUnits->rows[0][0].head->e2[0], 1);
    EXPECT_EQ(c->staticUnits->rows[2047][2].head->e0, 32767);
    EXPECT_EQ(c->staticUnits->rows[2047][2].head->e2[3], 999999);
}

TEST_F(PilCorpus, ElementsReadBackFieldForField) {
    lingwrite::SymUnitsSpec spec;
    spec.scalars.checkValue1 = -77;
    spec.scalars.elementsInMemory = 1;
    spec.scalars.runLimit[3] = 40;
    KD::Element e{};
    // The values sit at the edges of their ranges: all 32 bits set in d2, the lowest 16-bit number
    // in d6, negative numbers in d4. A field read with the wrong width or sign would change. The
    // second element stays all zero.
    e.d0 = 9999999;
    e.d1 = 0x07F00001u;
    e.d2 = 0xFFFFFFFFu;
    e.d3 = 3;
    e.d4 = -4;
    e.d5 = 5;
    e.d6 = -32768;
    e.d7 = 255;
    e.d10 = 1;
    spec.eles = {e, KD::Element{}};
    // Heads hold indices into the pair array, with -1 for an empty bucket. Here one bucket, that
    // of the key (-3, 7), points to pair 0, whose c1 and c2 carry this same key.
    spec.filePairHeads.assign(KD::kPairBuckets, -1);
    spec.filePairHeads[KD::PairBucket(-3, 7)] = 0;
    spec.filePairs = {{-1, -3, 7, 100000, -1, 2, 300}};
    const auto* s = First<KD::SymUnits>(
        OneKb(KBType::KBTypeSymUnits, [&](PilWriter& w) { lingwrite::WriteSymUnits(w, spec); }));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->checkValue1, -77);
    EXPECT_EQ(s->elementsInMemory, 1);
    EXPECT_EQ(s->runLimit[3], 40);
    ASSERT_EQ(s->eleCount, 2);
    // Comparing the raw bytes also covers d8 and d9, which were left at zero.
    EXPECT_EQ(std::memcmp(&s->eles[0], &e, sizeof e), 0);
    EXPECT_EQ(s->memPairHeads, nullptr);  // NIL table: no values, straight on to its pairs
    EXPECT_EQ(s->memPairCount, 0);
    EXPECT_EQ(s->memPairs, nullptr);
    ASSERT_NE(s->filePairHeads, nullptr);
    EXPECT_EQ(s->filePairHeads->heads[KD::PairBucket(-3, 7)], 0);
    // Holds because the key (-3, 7) does not fall into bucket 0; otherwise this head would be 0 as
    // well.
    EXPECT_EQ(s->filePairHeads->heads[0], -1);
    ASSERT_EQ(s->filePairCount, 1);
    const KD::PairEntry& p = s->filePairs[0];
    EXPECT_EQ((std::vector<int32_t>{p.c0, p.c1, p.c2, p.c3, p.c4, p.c5, p.c6}),
              (std::vector<int32_t>{-1, -3, 7, 100000, -1, 2, 300}));
}

// The context word follows the three phones in the file.
TEST_F(PilCorpus, ContextWordIsReadAfterThePhones) {
    // Written by hand so that the test fixes the file order independently of WriteSymUnits. A
    // block of zero scalars comes first, then an array of one element, then four NILs for the two
    // head tables and their two pair arrays.
    const auto* s = First<KD::SymUnits>(OneKb(KBType::KBTypeSymUnits, [](PilWriter& w) {
        w.New(63);
        w.Int(0);
        w.Bool(false);
        for (int32_t k = 0; k < 4; ++k) w.Int(0);
        w.NewArray(53, 1);
        w.Int(1);
        w.Set(11);
        w.Int(3);
        // The file gives d0, d1, d3, d4, d5, d2, d6 and so on. With 11, 3, 4, 5, 22 in the stream,
        // a reader that followed the struct order would put 3 into d2 and shift the fields after
        // it.
        w.Int(4);
        w.Int(5);
        w.Set(22);
        w.Int(6);
        for (int32_t v : {7, 8, 9, 10}) w.Int(v);
        for (int32_t k = 0; k < 4; ++k) w.Nil();
    }));
    ASSERT_NE(s, nullptr);
    const KD::Element& e = s->eles[0];
    EXPECT_EQ(e.d1, 11u);
    EXPECT_EQ(e.d2, 22u);
    EXPECT_EQ((std::vector<int32_t>{e.d3, e.d4, e.d5, e.d6}), (std::vector<int32_t>{3, 4, 5, 6}));
    EXPECT_EQ((std::vector<int32_t>{e.d7, e.d8, e.d9, e.d10}), (std::vector<int32_t>{7, 8, 9, 10}));
}

// In the KB array the unit records hold distances from the array; each list
// node gets its own copy with addresses again.
TEST_F(PilCorpus, UnitRecordsAreMovableWithTheKbArray) {
    lingwrite::SymUnitsSpec sym;
    sym.eles = {KD::Element{}};
    // All heads name pair 0, so whichever bucket is looked at later must give 0.
    sym.memPairHeads.assign(KD::kPairBuckets, 0);
    sym.memPairs = {{-1, 1, 2, 0, 0, 1, 1}};
    lingwrite::AcUnitsSpec ac;
    ac.scalars.unitCount = 1;
    ac.unitNumbers = {4};
    ac.hasHalfLengths = true;
    ac.halfLengths = {9};
    PilWriter w(ctx);
    // Two entries and the closing NIL entry make up the three slots.
    w.KbArray(3);
    w.Entry(0, KBType::KBTypeSymUnits);
    lingwrite::WriteSymUnits(w, sym);
    w.Entry(0, KBType::KBTypeAcUnits);
    lingwrite::WriteAcUnits(w, ac);
    w.NilEntry();
    // The pointers below are followed without further checks, so a failed read has to stop the
    // test here.
    ASSERT_EQ(Read(w), 0) << message;
    const auto base = reinterpret_cast<uintptr_t>(kbArray);
    // In the stored record, words[0] and the pointer-typed fields are distances from base. The
    // stored fields may be compared after adding base, but must not be dereferenced.
    const auto* storedSym = reinterpret_cast<const KD::SymUnits*>(base + kbArray[0].words[0]);
    const auto* nodeSym = reinterpret_cast<const KD::SymUnits*>(list->words[0]);
    EXPECT_NE(nodeSym, storedSym);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(nodeSym->eles), base + reinterpret_cast<uintptr_t>(storedSym->eles));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(nodeSym->memPairs),
              base + reinterpret_cast<uintptr_t>(storedSym->memPairs));
    // An absent table stays null in the node's copy; adding the base to it would yield a pointer
    // that looks valid.
    EXPECT_EQ(nodeSym->filePairHeads, nullptr);
    EXPECT_EQ(nodeSym->memPairHeads->heads[3470], 0);
    EXPECT_EQ(nodeSym->memPairs[0].c2, 2);
    const auto* storedAc = reinterpret_cast<const KD::AcUnits*>(base + kbArray[1].words[0]);
    const auto* nodeAc = reinterpret_cast<const KD::AcUnits*>(list->next->words[0]);
    EXPECT_NE(nodeAc, storedAc);
    EXPECT_EQ(nodeAc->unitNumbers[0], 4);
    EXPECT_EQ(nodeAc->unitPositions, nullptr);
    EXPECT_EQ(nodeAc->halfLengths[0], 9);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(nodeAc->halfLengths),
              base + reinterpret_cast<uintptr_t>(storedAc->halfLengths));
}

// A consistent spec with three units, on which each array has three values. The next two tests
// share it: one reads it back, the other damages a fresh copy per case.
lingwrite::AcUnitsSpec Units() {
    lingwrite::AcUnitsSpec spec;
    spec.scalars.checkValue2 = 5;
    spec.scalars.unitCount = 3;
    spec.scalars.sampleRate = 22050;
    spec.scalars.signalInMemory = 1;
    spec.scalars.codingType = 11;
    spec.scalars.codingParams[0] = 0x00010002;
    spec.scalars.codingParams[4] = -4;
    spec.scalars.signature[1] = 38;
    spec.scalars.unused2 = 15;
    spec.unitNumbers = {4, 8, 15};
    spec.hasHalfLengths = true;
    // The first value needs more than 16 bits, so reading it as a short would lose its upper half.
    spec.halfLengths = {0x00100020, 1, 2};
    // The length 10 is passed explicitly because the data starts with a zero byte, at which a
    // plain C string would end: 3 bytes plus the 7 characters of " signal".
    spec.signal = std::string("\x00\xff\x80 signal", 10);
    return spec;
}

TEST_F(PilCorpus, AcousticUnitsKeepTheirArrayLengths) {
    const lingwrite::AcUnitsSpec spec = Units();
    const auto* a = First<KD::AcUnits>(
        OneKb(KBType::KBTypeAcUnits, [&](PilWriter& w) { lingwrite::WriteAcUnits(w, spec); }));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->checkValue2, 5);
    EXPECT_EQ(a->unitCount, 3);
    ASSERT_EQ(a->unitNumberCount, 3);
    EXPECT_EQ(std::vector<int32_t>(a->unitNumbers, a->unitNumbers + 3), spec.unitNumbers);
    EXPECT_EQ(a->unitPositions, nullptr);
    EXPECT_EQ(a->unitPositionCount, 0);
    ASSERT_EQ(a->halfLengthCount, 3);
    EXPECT_EQ(a->halfLengths[0], 0x00100020);
    EXPECT_EQ(a->sampleRate, 22050);
    EXPECT_EQ(a->signalInMemory, 1);
    EXPECT_EQ(a->codingType, 11);
    EXPECT_EQ(std::memcmp(a->codingParams, spec.scalars.codingParams, sizeof a->codingParams), 0);
    EXPECT_EQ(std::memcmp(a->signature, spec.scalars.signature, sizeof a->signature), 0);
    EXPECT_EQ(a->unused2, 15);
    ASSERT_EQ(a->signalBytes, 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->signal), 10), spec.signal);
}

TEST_F(PilCorpus, UnitArraysOfAnotherLengthAreCorruption) {
    // Each damage breaks the agreement between unitCount and one or more arrays: 2 numbers for 3
    // units, a count of 4 over arrays of 3, 2 positions for 3 units, and 4 half lengths for 3
    // units.
    const std::function<void(lingwrite::AcUnitsSpec&)> damages[] = {
        [](lingwrite::AcUnitsSpec& s) { s.unitNumbers.pop_back(); },
        [](lingwrite::AcUnitsSpec& s) { s.scalars.unitCount = 4; },
        [](lingwrite::AcUnitsSpec& s) {
            s.hasPositions = true;
            s.unitPositions = {1, 2};
        },
        [](lingwrite::AcUnitsSpec& s) { s.halfLengths.push_back(3); },
    };
    for (const auto& damage : damages) {
        lingwrite::AcUnitsSpec spec = Units();
        damage(spec);
        EXPECT_EQ(Read(OneKb(KBType::KBTypeAcUnits, [&](PilWriter& w) { lingwrite::WriteAcUnits(w, spec); })),
                  -302);
        EXPECT_EQ(message, "corrupted PIL file (unit table length differs from the unit count)");
    }
}

TEST_F(PilCorpus, DecompressionParametersAndLengthTables) {
    const auto* d = First<KD::CorpDecompr>(
        OneKb(KBType::KBTypeCorpDecompr, [](PilWriter& w) { lingwrite::WriteCorpDecompr(w, {1, {-2, 3}}); }));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->enhancement, 1);
    EXPECT_EQ(d->unused[0], -2);
    EXPECT_EQ(d->unused[1], 3);

    // With the last argument set, the table is written as absent, and the read gives a null record
    // rather than an empty table.
    EXPECT_EQ(First<KD::LengthTable>(
                  OneKb(KBType::KBTypeLenDecTab, [](PilWriter& w) { lingwrite::WriteLenDecTab(w, {}, true); })),
              nullptr);

    // Phones 0 and 125 with the same accent flag share bucket 0 (125 * 4 = 500).
    KD::LengthEntry a{nullptr, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    KD::LengthEntry b{nullptr, 125, 0, {-1}};
    // A negative second key must still give a valid bucket: 3 * 4 - 13 = -1, which wraps round to
    // 499.
    KD::LengthEntry c{nullptr, 3, -13, {}};
    const auto* t = First<KD::LengthTable>(
        OneKb(KBType::KBTypeLenDecTab, [&](PilWriter& w) { lingwrite::WriteLenDecTab(w, {a, b, c}); }));
    ASSERT_NE(t, nullptr);
    const KD::LengthEntry* e = t->heads[0];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->v[10], 11);
    // Entries of one bucket keep their file order, so the one with k0 = 125 follows the one with
    // k0 = 0.
    EXPECT_EQ(e->next->k0, 125);
    EXPECT_EQ(e->next->v[0], -1);
    EXPECT_EQ(e->next->next, nullptr);
    EXPECT_EQ(KD::LengthBucket(3, -13), 499);
    EXPECT_EQ(t->heads[499]->k1, -13);
    EXPECT_EQ(t->heads[1], nullptr);

    EXPECT_EQ(Read(OneKb(KBType::KBTypeLenDecTab,
                         [](PilWriter& w) {
                             w.Int(1);
                             w.New(59);
                             // Valid buckets run from 0 to 499, so 500 is the first index past the
                             // table. Nothing follows it in the data, since the reader must stop
                             // at the index itself.
                             w.Int(500);
                         })),
              -302);
    EXPECT_EQ(message, "corrupted PIL file (invalid bucket index)");

    // A bucket given twice would drop the chain read first.
    EXPECT_EQ(Read(OneKb(KBType::KBTypeLenDecTab,
                         [](PilWriter& w) {
                             w.Int(1);
                             w.New(59);
                             for (int32_t repeat = 0; repeat < 2; ++repeat) {
                                 // Bucket 7 is in range, and both rounds write the same content,
                                 // so the repetition is what the reader refuses.
                                 w.Int(7);
                                 w.Int(1);
                                 w.New(58);
                                 w.Int(3);
                                 for (int32_t v = 0; v < 11; ++v) w.Int(v);
                                 w.Int(-1);
                             }
                             w.Int(-1);
                         })),
              -302);
    EXPECT_EQ(message, "corrupted PIL file (invalid bucket index)");
}

}  // namespace
}  // namespace mirt
