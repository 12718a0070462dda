/*
 * Checks how element ids, feature words and element records are packed and unpacked. Ids and
 * feature words are tested in both directions, with out-of-range values beside valid ones. Ele and
 * EleShort are then filled from two kinds of record: in-memory ones, whose start values and
 * neighbour data are worked out from the adjacent records, and big-endian file records, which
 * carry those values in their own bytes. An index outside the records yields an element with
 * number -1. The tests share only the Mem helper and two bit constants, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

#include "acoustic/MIRTFastLib.h"
#include "tools/lingwrite/CorpusWriter.h"

namespace mirt {
namespace {

namespace FL = MIRTFastLib;
namespace KD = MIRTKnowlDef;

// An id is corpus * 10000000 + number, so {3, 42} gives 30000042. Corpus must lie in 0 to 9 and
// number in 0 to 9999999. Any other pair listed here gives -1, and an id outside 0 to 99999999
// splits into corpus 0 and number -1.
TEST(FastLib, ElementIds) {
    EXPECT_EQ(FL::MakeEleId({3, 42}), 30000042);
    int32_t c = -7;
    int32_t n = -7;
    FL::SplitEleId(30000042, c, n);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(n, 42);
    // Pairs without an id never overflow into one.
    const struct {
        FL::ElePair pair;
        int32_t id;
    } make[] = {{{0, 0}, 0}, {{9, 9999999}, 99999999}, {{0, -1}, -1}, {{5, -3}, -1}, {{10, 0}, -1},
                {{2, 10000000}, -1}, {{-1, 5}, -1}, {{300, 5}, -1}, {{INT_MAX, INT_MAX}, -1}};
    // {300, 5} would need 3000000005, more than an int32_t holds, so the range has to be tested
    // before the product is formed.
    for (const auto& m : make) {
        EXPECT_EQ(FL::MakeEleId(m.pair), m.id) << m.pair.corpus << "/" << m.pair.number;
    }
    const struct {
        int32_t id;
        int32_t corpus;
        int32_t number;
    } split[] = {{100000000, 0, -1}, {-1, 0, -1}, {INT_MIN, 0, -1}, {INT_MAX, 0, -1}, {99999999, 9, 9999999},
                 {7, 0, 7}};
    for (const auto& s : split) {
        FL::SplitEleId(s.id, c, n);
        EXPECT_EQ(c, s.corpus) << s.id;
        EXPECT_EQ(n, s.number) << s.id;
    }
    FL::ElePair p{4, 4};
    FL::ClearElePair(p);
    EXPECT_EQ(p.corpus, 0);
    EXPECT_EQ(p.number, -1);
    FL::SetElePair(2, 17, p.corpus, p.number);
    EXPECT_EQ(FL::MakeEleId(p), 20000017);
}

TEST(FastLib, FeatureWordPacking) {
    FL::Features f;
    f.tone = 15;
    f.toneR = 1;
    f.nextBInd = -2;
    f.bBef = 3;
    FL::FeatWord w = 0;
    FL::PackFeatWord(f, w);
    // tone 15 << 27 is 0x78000000, toneR 1 << 19 is 0x80000 and bBef 3 << 14 is 0xC000. nextBInd
    // is stored with 2 added, so -2 contributes no bits.
    EXPECT_EQ(w, 0x7808C000u);
    FL::Features u;
    // A stale value, so that the later check for 0 shows that unpacking overwrites accCl.
    u.accCl = 9;
    FL::UnpackFeatWord(w, u);
    EXPECT_EQ(u.tone, 15);
    EXPECT_EQ(u.toneL, 0);
    EXPECT_EQ(u.toneR, 1);
    EXPECT_EQ(u.nextBInd, -2);
    EXPECT_EQ(u.bBef, 3);
    EXPECT_EQ(u.accCode, 0);
    EXPECT_EQ(u.accCl, 0);

    // Every field at its largest value fills bits 0 to 30; each round-trips on its own.
    FL::Features max{15, 15, 15, 5, 3, 3, 1, 7, 15, 3, 1, 1, 0};
    FL::PackFeatWord(max, w);
    EXPECT_EQ(w, 0x7FFFFFFFu);
    FL::UnpackFeatWord(w, u);
    EXPECT_EQ(u.tone + u.toneL + u.toneR, 45);
    EXPECT_EQ(u.nextBInd, 5);
    EXPECT_EQ(u.bBef + u.bAft + u.nextBnd, 9);
    EXPECT_EQ(u.preNuc + u.fstPhr + u.aftMain, 3);
    EXPECT_EQ(u.accCode, 7);
    EXPECT_EQ(u.phrType, 15);
    const std::pair<int32_t FL::Features::*, uint32_t> single[] = {
        {&FL::Features::toneL, 1u << 23},   {&FL::Features::bAft, 1u << 12},   {&FL::Features::preNuc, 1u << 11},
        {&FL::Features::accCode, 1u << 8},  {&FL::Features::phrType, 1u << 4}, {&FL::Features::nextBnd, 1u << 2},
        {&FL::Features::fstPhr, 1u << 1},   {&FL::Features::aftMain, 1u}};
    for (const auto& [field, bit] : single) {
        FL::Features one;
        // Stored as 0, which leaves the word holding just the bit of the field under test; an
        // index of 0 would add 2 << 16.
        one.nextBInd = -2;
        one.*field = 1;
        FL::PackFeatWord(one, w);
        EXPECT_EQ(w, bit);
        FL::Features back;
        FL::UnpackFeatWord(w, back);
        EXPECT_EQ(back.*field, 1);
    }
    // Values too large for their field are cut to it and never reach bit 31 or a neighbour.
    FL::Features wide;
    wide.tone = 31;
    wide.nextBInd = -3;
    FL::PackFeatWord(wide, w);
    // tone 31 is cut to 15 in bits 27 to 30. nextBInd -3 becomes -1 after adding 2 and is cut to 7
    // in bits 16 to 18.
    EXPECT_EQ(w, 0x78070000u);
}

// accCl has no bits of its own in the word: unpacking derives it from accCode. The setters clear
// their four bits before writing, so an old tone cannot mix with the new one.
TEST(FastLib, AccentClassesAndToneSetters) {
    const int32_t cls[8] = {0, 1, 1, 2, 2, 3, 3, 3};  // codes 6 and 7 count as the strongest class
    for (int32_t code = 0; code < 8; ++code) {
        FL::Features f;
        f.accCode = code;
        FL::FeatWord w = 0;
        FL::PackFeatWord(f, w);
        FL::Features u;
        FL::UnpackFeatWord(w, u);
        EXPECT_EQ(u.accCl, cls[code]) << code;
    }
    FL::FeatWord w = 0x7FFFFFFFu;
    FL::SetTone(w, 0);
    EXPECT_EQ(w, 0x07FFFFFFu);
    FL::SetToneL(w, 2);
    EXPECT_EQ(w, 0x007FFFFFu | (2u << 23));
    FL::SetToneR(w, 0x35);  // cut to 5
    EXPECT_EQ(FL::GetToneR(w), 5);
    EXPECT_EQ(FL::GetToneL(w), 2);
    EXPECT_EQ(FL::GetTone(w), 0);
    // The mask leaves out the three tone fields, bits 19 to 30. The 19 bits below them must still
    // be set and bit 31 still clear after the three setters.
    EXPECT_EQ(w & 0x8007FFFFu, 0x0007FFFFu);
    EXPECT_EQ(FL::GetBBef(0x7808C000u), 3);
    EXPECT_EQ(FL::GetBAft(0x2000u), 2);
    EXPECT_EQ(FL::GetPreNuc(0x800u), 1);
}

// Builds an in-memory record. It has no fields for the starting F0 and energy, so unpacking must
// obtain those from the predecessor's end or the element's own middle.
KD::Element Mem(int32_t number, uint32_t bits, int16_t length, uint8_t f0Mid, uint8_t f0End, uint8_t rmsMid,
                uint8_t rmsEnd) {
    KD::Element e{};
    e.d0 = number;
    e.d1 = bits;
    e.d2 = 0x1234u + static_cast<uint32_t>(number);
    e.d3 = static_cast<int16_t>(number % 50);
    e.d4 = 1;
    e.d5 = 2;
    e.d6 = length;
    e.d7 = f0Mid;
    e.d8 = f0End;
    e.d9 = rmsMid;
    e.d10 = rmsEnd;
    return e;
}

// The element's own flag within d1. GetPackedEleFlag reads it, and a consecutive neighbour reports
// it as leftFlag or rightFlag.
constexpr uint32_t kFlag = 1u << 26;
// Three bits that let f0Beg, f0Mid and f0End through to pf0Beg, pf0Mid and pf0End. Where a bit is
// clear the pf0 value is 0, as with record 13, which sets only the middle bit.
constexpr uint32_t kAllPf = 7u << 23;

TEST(FastLib, InMemoryRecordsAndNeighbours) {
    // 11 follows 10; 13 does not follow 11; 14 follows 13 and is the last.
    const std::vector<KD::Element> t = {
        Mem(10, kFlag | 17, 800, 50, 51, 20, 21),
        Mem(11, kAllPf | (1u << 20) | (3u << 21), static_cast<int16_t>(-25536), 60, 61, 30, 31),  // length 40000
        Mem(13, (1u << 24) | kFlag, 700, 70, 71, 40, 41),
        Mem(14, 0, 600, 80, 81, 50, 51),
    };
    const int32_t n = static_cast<int32_t>(t.size());
    FL::Ele e;
    FL::EleShort s;
    FL::UnpackMemEle(n, t.data(), 1, e, s);
    EXPECT_EQ(e.corpus, -1);
    EXPECT_EQ(e.number, 11);
    EXPECT_EQ(e.context, 0x1234u + 11);
    // The record stores the length as int16_t. The bits of -25536 read as unsigned give 65536 -
    // 25536 = 40000.
    EXPECT_EQ(e.length, 40000);
    EXPECT_EQ(e.glott, 1);
    // qual is stored with 2 added: the 3 in bits 21 and 22 reads as 1, and record 13, with those
    // bits clear, reads as -2.
    EXPECT_EQ(e.qual, 1);
    EXPECT_EQ(e.eleFlag, 0);
    EXPECT_EQ(e.leftConsec, 1);
    EXPECT_EQ(e.f0Beg, 51);  // the predecessor's end
    EXPECT_EQ(e.rmsBeg, 21);
    EXPECT_EQ(e.lLen, 800);
    EXPECT_EQ(e.leftFlag, 1);
    EXPECT_EQ(e.rightConsec, 0);
    EXPECT_EQ(e.rLen, 0);
    EXPECT_EQ(e.rightFlag, 0);
    EXPECT_EQ(e.pf0Beg, 51);
    EXPECT_EQ(e.pf0Mid, 60);
    EXPECT_EQ(e.pf0End, 61);
    EXPECT_EQ(s.voicedAtEnd, 1);
    EXPECT_EQ(s.length, 40000);
    EXPECT_EQ(s.f0Beg, 51);

    // A predecessor with a non-consecutive number: the start comes from the element's own middle.
    FL::UnpackMemEle(n, t.data(), 2, e, s);
    EXPECT_EQ(e.leftConsec, 0);
    EXPECT_EQ(e.f0Beg, 70);
    EXPECT_EQ(e.rmsBeg, 40);
    EXPECT_EQ(e.lLen, 0);
    EXPECT_EQ(e.leftFlag, 0);
    EXPECT_EQ(e.rightConsec, 1);
    EXPECT_EQ(e.rLen, 600);
    EXPECT_EQ(e.qual, -2);
    EXPECT_EQ(e.pf0Beg, 0);
    EXPECT_EQ(e.pf0Mid, 70);
    EXPECT_EQ(e.pf0End, 0);
    EXPECT_EQ(s.voicedAtEnd, 0);
    EXPECT_EQ(s.eleFlag, 1);

    // The last record has no right neighbour (a number 15 of another corpus is not looked at).
    FL::UnpackMemEle(n, t.data(), 3, e, s);
    EXPECT_EQ(e.rightConsec, 0);
    EXPECT_EQ(e.rLen, 0);
    EXPECT_EQ(e.leftFlag, 1);
    EXPECT_EQ(FL::GetPackedEleFlag(t[0]), 1);
    EXPECT_EQ(FL::GetPackedEleFlag(t[3]), 0);

    // n is the first index past the end. Both outputs are reset, so nothing from the previous call
    // survives in them.
    for (int32_t bad : {-1, n, 1000}) {
        FL::UnpackMemEle(n, t.data(), bad, e, s);
        EXPECT_EQ(e.number, -1) << bad;
        EXPECT_EQ(s.number, -1);
    }

    KD::CorpusDescr d{};
    d.elements.eleCount = n;
    // The descriptor holds a plain pointer, so t must outlive d.
    d.elements.eles = const_cast<KD::Element*>(t.data());
    FL::UnpackDefEle(d, 4, 0, e, s);
    EXPECT_EQ(e.corpus, 4);
    EXPECT_EQ(s.corpus, 4);
    EXPECT_EQ(e.number, 10);
    EXPECT_EQ(e.f0Beg, 50);  // no predecessor
    // Record 11 follows record 10, so its length appears here as rLen and must be read as unsigned
    // too, giving 40000.
    EXPECT_EQ(e.rLen, static_cast<uint16_t>(-25536));
}

TEST(FastLib, CorpusFileRecords) {
    // Big-endian fields, written out byte by byte.
    FL::FileEleRecord r = {0x00, 0x01, 0xE2, 0x40,  // element 123456
                           5, 6, 7, 8, 9, 10,        // F0 and energy
                           0x9C, 0x40,               // length 40000
                           0x01, 0x02, 0x03, 0x04,   // lLen 258, rLen 772
                           0b01100101,               // pf0Beg, pf0End, qual + 2 = 2, left consecutive
                           0b110,                    // both neighbours flagged, not the element
                           0x00, 0x11, 0xFF, 0xFE, 0x01, 0x00,  // phones 17, -2, 256
                           0x78, 0x08, 0xC0, 0x00};
    FL::Ele e;
    FL::EleShort s;
    FL::UnpackCorpusEle(3, std::span(&r, 1), 0, e, s);
    EXPECT_EQ(e.corpus, 3);
    EXPECT_EQ(e.number, 123456);
    EXPECT_EQ(e.f0Beg + e.f0Mid + e.f0End, 18);
    EXPECT_EQ(e.rmsBeg, 8);
    EXPECT_EQ(e.rmsEnd, 10);
    EXPECT_EQ(e.length, 40000);
    // Lengths and flags of the neighbours come from the record itself, so they are filled in
    // although the span holds a single record. rLen is kept even with rightConsec 0.
    EXPECT_EQ(e.lLen, 258);
    EXPECT_EQ(e.rLen, 772);
    EXPECT_EQ(e.pf0Beg, 5);
    // f0Mid is 6, but its bit in the flag byte is clear, so pf0Mid is 0.
    EXPECT_EQ(e.pf0Mid, 0);
    EXPECT_EQ(e.pf0End, 7);
    EXPECT_EQ(e.glott, 0);
    EXPECT_EQ(e.qual, 0);
    EXPECT_EQ(e.leftConsec, 1);
    EXPECT_EQ(e.rightConsec, 0);
    EXPECT_EQ(e.eleFlag, 0);
    EXPECT_EQ(e.leftFlag, 1);
    EXPECT_EQ(e.rightFlag, 1);
    EXPECT_EQ(e.phone, 17);
    EXPECT_EQ(e.phL, -2);
    EXPECT_EQ(e.phR, 256);
    EXPECT_EQ(e.context, 0x7808C000u);
    EXPECT_EQ(s.corpus, 3);
    EXPECT_EQ(s.voicedAtEnd, 1);
    // Writing the unpacked element back must reproduce the same bytes, which ties the reader to
    // the corpus writer's layout.
    EXPECT_EQ(lingwrite::FileElement(e), r);

    std::vector<FL::FileEleRecord> run;
    for (int32_t k = 0; k < 5; ++k) {
        FL::Ele x;
        x.number = 9000000 + k;
        run.push_back(lingwrite::FileElement(x));
    }
    std::array<FL::ElePair, 4> pairs;
    FL::UnpackEleIds(2, run, 3, 4, pairs);  // records 3, 4, then two outside the run
    EXPECT_EQ(FL::MakeEleId(pairs[0]), 29000003);
    EXPECT_EQ(FL::MakeEleId(pairs[1]), 29000004);
    EXPECT_EQ(pairs[2].number, -1);
    EXPECT_EQ(pairs[3].corpus, 0);
    FL::UnpackEleIds(2, run, -1, 100, pairs);  // never past the output
    EXPECT_EQ(pairs[0].number, -1);
    // Starting at -1, output 0 has no record and outputs 1 to 3 take records 0 to 2. The count of
    // 100 is limited by the four output pairs.
    EXPECT_EQ(pairs[3].number, 9000002);
    FL::UnpackCorpusEle(2, run, 5, e, s);
    EXPECT_EQ(e.number, -1);
}

}  // namespace
}  // namespace mirt
