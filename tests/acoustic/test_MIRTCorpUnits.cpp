/*
 * Checks how units are found in a corpus and how their periods and signal are read back. Writer
 * builds a small sample corpus of one coding type and keeps its signal, Open turns it into the
 * open corpus, and Ref and Get look units up there. Samples from GetUnitSignal are compared with
 * those Expected derives from the same unit specification. Calls that may raise an error run
 * inside Call, which returns the status, and the error text is then read from message.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "runtime/MIRTMath.h"
#include "tests/acoustic/CorpusFixture.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt {
namespace {

namespace MC = MIRTCorp;
using lingwrite::CorpusWriter;
using lingwrite::UnitSpec;
using Values = std::vector<int16_t>;

constexpr int32_t kRate = 16000;

// Outputs of one GetUnitPeriods call. The three arrays run in parallel, and entries from count on
// mean nothing. A unit of 255 periods needs 256 entries, because entry 0 holds the period before
// the part.
struct Periods {
    int32_t count = 0;
    std::array<MC::PeriodRec, MC::kMaxPeriodEntries> recs{};
    std::array<int16_t, MC::kMaxPeriodEntries> lengths{};
    std::array<int16_t, MC::kMaxPeriodEntries> voicing{};
    // The magnitude is the length in samples and a negative sign marks a voiceless period, so
    // comparing signed values checks length and voicing at once.
    Values ValuesOf() const {
        Values v;
        for (int32_t e = 0; e < count; ++e) v.push_back(recs[e].value);
        return v;
    }
};

class CorpUnits : public testsupport::CorpusTest {
protected:
    // Replaces signal on every call, so Expected fits just the corpus written last. Tests may
    // still change the units of the returned writer before they pass it to Open.
    CorpusWriter Writer(int32_t type) {
        lingwrite::SampleCorpus sample(type);
        signal = sample.signal;
        // The second file holds the signal backwards, so a period taken from the wrong file does
        // not match.
        if (type == MC::kSeparateFiles) {
            reversed.assign(signal.rbegin(), signal.rend());
            EXPECT_TRUE(lingwrite::WriteSampleFile(ctx, dir.File("a.wav"), signal, kRate));
            EXPECT_TRUE(lingwrite::WriteSampleFile(ctx, dir.File("b.wav"), reversed, kRate));
        }
        // The writer is a member of a local object, which a plain return would copy.
        return std::move(sample.writer);
    }
    MC::UnitRef Ref(int32_t unitNr) {
        MC::UnitRef ref;
        MC::GetAcUnitRef(ctx, corpus, unitNr, ref);
        return ref;
    }
    // Part 0 is the whole unit, 1 its left part and 2 its right part. Part 3 and a closed corpus
    // leave count at 0.
    Periods Get(int32_t unitNr, int32_t part) {
        Periods p;
        MC::GetUnitPeriods(ctx, corpus, Ref(unitNr), part, p.count, p.recs, p.lengths, p.voicing);
        return p;
    }
    // What GetUnitSignal must deliver for period rec of unit u.
    Values Expected(const CorpusWriter& w, const UnitSpec& u, const MC::PeriodRec& rec) {
        const int32_t len = std::abs(int32_t{rec.value});
        if (w.codingType == MC::kSeparateFiles) {
            const Values& file = u.fileIndex == 1 ? reversed : signal;
            return Values(file.begin() + u.startSample + rec.offset, file.begin() + u.startSample + rec.offset + len);
        }
        // Coded units are addressed in decoded samples, firstSample plus the period's offset. A
        // unit outside section 0 is expected to read as a constant 9.
        if (w.codingType >= 10) {
            if (u.section != 0) return Values(static_cast<std::size_t>(len), 9);
            return Values(signal.begin() + u.firstSample + rec.offset,
                          signal.begin() + u.firstSample + rec.offset + len);
        }
        // For stored types the offset counts stored words and the result has storedLen of them,
        // which may differ from the period's length. The caller therefore compares as many samples
        // as this returns.
        const Values stored = w.StoredWords(ctx, u);
        return Values(stored.begin() + rec.offset, stored.begin() + rec.offset + rec.storedLen);
    }

    Values signal;
    Values reversed;
};

// The period lists of every part, and the signal of every period, for each kind of signal.
TEST_F(CorpUnits, PeriodListsAndTheirSignal) {
    // unit -> part -> entry values: entry 0 is the period before the part (or its first again).
    const struct {
        int32_t unit;
        int32_t part;
        // The period where the two parts meet belongs to both. Unit 900 has the periods 60, -60,
        // 70, 75, 66, 67: its left part is 60, -60, 70 and its right part 70, 75, 66, 67, each
        // list with one more entry in front. Unit 5 has one period, counted as left, so its part 2
        // is empty.
        Values values;
    } lists[] = {
        {900, 0, {60, 60, -60, 70, 75, 66, 67}}, {900, 1, {60, 60, -60, 70}}, {900, 2, {-60, 70, 75, 66, 67}},
        {42, 0, {80, 80, 90, -70}},              {42, 1, {80, 80, 90}},       {42, 2, {80, 90, -70}},
        {5, 0, {100, 100}},                      {5, 1, {100, 100}},          {5, 2, {}},
        {900, 3, {}},
    };
    for (int32_t type : {-1, 0, 2, 6, 10}) {
        for (bool inMemory : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "coding type " << type << (inMemory ? " in memory" : " in a file"));
            CorpusWriter w = Writer(type);
            ASSERT_EQ(Open(w, inMemory), 0) << message;
            const int32_t status = Call([&] {
                for (const auto& l : lists) {
                    SCOPED_TRACE(::testing::Message() << "unit " << l.unit << " part " << l.part);
                    const Periods p = Get(l.unit, l.part);
                    ASSERT_EQ(p.ValuesOf(), l.values);
                    const UnitSpec* u = nullptr;
                    for (const UnitSpec& s : w.SortedUnits()) u = s.number == l.unit ? &s : u;
                    // Entry 0 stays out of this sum because it is no period of the unit's own
                    // sequence. With type 10, where stored and sample lengths are equal, the
                    // periods of unit 900 get the offsets 0, 60, 120, 190, 265 and 331.
                    int32_t expectedOffset = 0;
                    for (int32_t e = 0; e < p.count; ++e) {
                        const MC::PeriodRec& r = p.recs[e];
                        EXPECT_EQ(p.lengths[e], std::abs(int32_t{r.value}));
                        EXPECT_EQ(p.voicing[e], r.value >= 0 ? 1 : 0);
                        // Types 0 to 9 may store a different number of words than the period has
                        // samples; the others count plain samples.
                        const int32_t stored =
                            type >= 0 && type < 10
                                ? MIRTMath::StoredPeriodLength(ctx, r.value >= 0, type, w.params[0], p.lengths[e])
                                : p.lengths[e];
                        EXPECT_EQ(r.storedLen, stored);
                        if (e >= 1 && l.part == 0) {
                            EXPECT_EQ(r.offset, expectedOffset);  // offsets run from the unit's first period
                            expectedOffset += stored;
                        }
                        // 445 samples is the longest period a unit may have, so the array holds
                        // any of them.
                        std::array<int16_t, 445> samples{};
                        bool forward = false;
                        bool ok = false;
                        int32_t codingType = 99;
                        int32_t param = 99;
                        int32_t length = 0;
                        // Loading a period's signal ahead changes nothing; neither do periods
                        // outside the data, of no corpus or far past it.
                        MC::PrefetchSignal(r);
                        MC::PrefetchSignal(MC::PeriodRec{});
                        MC::PeriodRec outside = r;
                        outside.dataPos = INT32_MAX - 2;
                        MC::PrefetchSignal(outside);
                        outside.dataPos = -8;
                        MC::PrefetchSignal(outside);
                        MC::GetUnitSignal(ctx, r, forward, codingType, param, length, samples.data(), 445, ok);
                        EXPECT_TRUE(ok);
                        EXPECT_EQ(forward, r.value >= 0);
                        EXPECT_EQ(length, p.lengths[e]);
                        EXPECT_EQ(codingType, type);
                        EXPECT_EQ(param, w.params[0]);
                        const Values want = Expected(w, *u, r);
                        EXPECT_EQ(Values(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(want.size())),
                                  want)
                            << "entry " << e;
                    }
                }
            });
            EXPECT_EQ(status, 0) << message;
            // The right part of 900 starts at period 2, after the left part's first two.
            const Periods right = Get(900, 2);
            // Both lists have the extra entry 0, so the 70 that starts the right part is entry 1
            // there and entry 3 in the full list. The entry before it is the same -60 in both.
            const Periods full = Get(900, 0);
            EXPECT_EQ(right.recs[1].offset, full.recs[3].offset);
            EXPECT_EQ(right.recs[0].offset, full.recs[2].offset);
        }
    }
}

// Entry 0 of a list that starts at the unit's first period is the corpus period before it.
TEST_F(CorpUnits, TheFirstEntryIsTheLeftNeighboursLastPeriod) {
    CorpusWriter w = Writer(0);
    const struct {
        int32_t number;
        uint8_t flags;
        Values periods;
    } units[] = {{10, 0, {50, 55}}, {11, 0, {70, -75}}, {12, 2, {90}}, {14, 0, {95}}};
    for (const auto& u : units) {
        UnitSpec spec;
        spec.number = u.number;
        spec.flags = u.flags;
        // All periods count as left, so parts 0 and 1 of these units give the same list.
        spec.left = static_cast<int16_t>(u.periods.size());
        spec.periods = u.periods;
        w.units.push_back(spec);
    }
    ASSERT_EQ(Open(w), 0) << message;
    const struct {
        // The neighbour is the unit numbered one lower, not the one stored before. Unit 12
        // precedes 14 in this corpus, yet 14 repeats its own 95 because there is no 13.
        int32_t unit, part;
        Values values;
    } lists[] = {
        {10, 0, {50, 50, 55}},  // the corpus start: its own first period
        {11, 0, {55, 70, -75}}, {11, 1, {55, 70, -75}},
        {12, 0, {90, 90}},  // the left flag: no neighbour
        {14, 0, {95, 95}},  // element 13 has no unit
    };
    EXPECT_EQ(Call([&] {
                  for (const auto& l : lists) EXPECT_EQ(Get(l.unit, l.part).ValuesOf(), l.values) << l.unit;
              }),
              0)
        << message;
    // The neighbour's entry reads the neighbour's own signal.
    const Periods p = Get(11, 0);
    const Periods left = Get(10, 0);
    EXPECT_EQ(p.recs[0].dataPos, left.recs[2].dataPos);
    EXPECT_EQ(p.recs[0].offset, left.recs[2].offset);
}

TEST_F(CorpUnits, ReferencesPartInfoAndPhones) {
    CorpusWriter w = Writer(0);
    ASSERT_EQ(Open(w), 0) << message;
    MIRTOS::SetTraceSwitch(ctx, true);
    const struct {
        int32_t unit, phone, left, right;
        bool leftFlag, rightFlag;  // bits 1 and 0 of the header word
    } units[] = {{900, 12, 3, 4, true, true}, {42, 7, 2, 2, true, false}, {5, 3, 1, 0, false, true}};
    for (const auto& u : units) {
        const MC::UnitRef ref = Ref(u.unit);
        ASSERT_TRUE(MC::IsUnitRefValid(ref)) << u.unit;
        EXPECT_EQ(ref.corpus, corpus);
        EXPECT_EQ(ref.part, 0);
        int32_t phone = 0;
        MC::GetElePhoneId(ctx, ref, phone);
        EXPECT_EQ(phone, u.phone);
        int32_t left = 0;
        int32_t right = 0;
        bool lf = false;
        bool rf = false;
        MC::GetElePartInfo(ctx, ref, left, right, lf, rf);
        EXPECT_EQ(left, u.left);
        EXPECT_EQ(right, u.right);
        EXPECT_EQ(lf, u.leftFlag);
        EXPECT_EQ(rf, u.rightFlag);
    }
    const MC::UnitRef first = Ref(5);
    EXPECT_EQ(first.start, w.UnitDataBase() + w.UnitPositions()[0]);
    EXPECT_EQ(console.Take(), "");

    // A failed lookup still names the corpus, but start and part are -1.
    const MC::UnitRef none = Ref(6);
    EXPECT_FALSE(MC::IsUnitRefValid(none));
    EXPECT_EQ(none.corpus, corpus);
    EXPECT_EQ(none.start, -1);
    EXPECT_EQ(none.part, -1);
    MC::UnitRef part = Ref(900);
    part.part = 1;
    // Phone and part info need a reference to a whole unit, so part 1 of the valid unit 900 is
    // refused like the missing unit 6.
    for (const MC::UnitRef& bad : {none, part}) {
        int32_t phone = 0;
        MC::GetElePhoneId(ctx, bad, phone);
        EXPECT_EQ(phone, -1);
        int32_t left = 9;
        int32_t right = 9;
        bool lf = true;
        bool rf = true;
        MC::GetElePartInfo(ctx, bad, left, right, lf, rf);
        EXPECT_EQ(left + right, 0);
        EXPECT_FALSE(lf || rf);
        EXPECT_EQ(console.Take(),
                  "*** attempt to get element phone id from illegal or non-full element\n"
                  "*** attempt to get element part info from illegal or non-full element\n");
    }

    // The phone symbol with the part's mark; part references name the unit's phone too.
    MIRTSymTab::SymTable* phones = nullptr;
    std::vector<std::string> names;
    // Symbols are numbered from 1, so the twelfth name belongs to phone 12, the phone of unit 900.
    for (int32_t k = 1; k <= 12; ++k) names.push_back("p" + std::to_string(k));
    phones = lingwrite::BuildSymTable(ctx, names);
    CorpusWriter w2 = Writer(0);
    ASSERT_EQ(Open(w2, false, phones), 0) << message;
    MC::UnitRef r = Ref(900);
    for (int16_t p : {0, 1, 2}) {
        r.part = p;
        MC::WriteElePhone(ctx, r);
        MIRTOS::WriteStr(ctx, " ");
    }
    MC::WriteElePhone(ctx, MC::UnitRef{});
    r.part = -1;
    MC::WriteElePhone(ctx, r);
    MIRTOS::WriteLn(ctx);
    EXPECT_EQ(console.Take(), "p12 p12.a p12.b ??.???.?\n");
}

// Unit numbers with gaps of every size: runs, a cluster far from where an even spread puts
// it and a lone number at the end. Each number present finds its own unit, none other finds one.
TEST_F(CorpUnits, EveryUnitNumberFindsItsUnit) {
    CorpusWriter w(0, kRate);
    std::vector<int32_t> numbers;
    for (int32_t n = 1; n <= 30; ++n) numbers.push_back(n);
    for (int32_t n : {32, 35, 1000, 1001, 1003, 60000}) numbers.push_back(n);
    for (int32_t n : numbers) {
        UnitSpec u;
        u.number = n;
        u.phone = static_cast<int16_t>(n % 100);
        u.left = 1;
        u.periods = {static_cast<int16_t>(50 + n % 7)};
        w.units.push_back(u);
    }
    ASSERT_EQ(Open(w), 0) << message;
    std::size_t next = 0;
    // Runs from below the first number to past the last. The numbers must be ascending, because
    // next moves on with each hit and also serves as the index into the position table.
    for (int32_t n = -1; n <= 60001; ++n) {
        const MC::UnitRef ref = Ref(n);
        const bool present = next < numbers.size() && numbers[next] == n;
        // Fatal, since a broken lookup could otherwise report tens of thousands of failures.
        ASSERT_EQ(MC::IsUnitRefValid(ref), present) << n;
        if (!present) continue;
        EXPECT_EQ(ref.number, n);
        EXPECT_EQ(ref.start, w.UnitDataBase() + w.UnitPositions()[next]) << n;
        ++next;
    }
    EXPECT_EQ(next, numbers.size());
}

// Opening the corpus does not notice the damage; looking the unit up does. The error ends with
// that lookup: the corpus stays open and unit 900 can still be read.
TEST_F(CorpUnits, DamagedUnitsAreRefused) {
    const std::string wrongParams =
        "wrong or corrupted corpus signal file 'corpus.sig' (wrong parameters/signatures)";
    const std::string corrupted = "corrupted acoustic unit or illegal start position\n";
    const struct {
        const char* what;
        // 113 is the tag of an accepted unit header. The values on either side of it are refused
        // with a different status from that of bad counts or lengths.
        int16_t tag;
        int16_t left, right;
        // The period shared by both parts counts twice in left + right. So 200 and 57 describe 256
        // periods, one too many, while 200 and 56 describe the permitted 255.
        int32_t periods;
        int16_t value;
        int32_t status;
        const std::string* message;
    } cases[] = {
        {"header 112", 112, 1, 1, 1, 50, -9999, &corrupted},
        {"header 114", 114, 1, 1, 1, 50, -9999, &corrupted},
        {"256 values", 113, 200, 57, 256, 50, -305, &wrongParams},
        {"negative count", 113, -1, 2, 1, 50, -305, &wrongParams},
        {"length 446", 113, 1, 0, 1, 446, -305, &wrongParams},
        {"length 0", 113, 0, 1, 1, 0, -305, &wrongParams},
        {"length -446", 113, 0, 1, 1, -446, -305, &wrongParams},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CorpusWriter w = Writer(10);
        UnitSpec bad;
        bad.number = 77;
        bad.headerTag = c.tag;
        bad.left = c.left;
        bad.right = c.right;
        bad.periods.assign(static_cast<std::size_t>(c.periods), c.value);
        w.units.push_back(bad);
        ASSERT_EQ(Open(w), 0) << message;
        MC::UnitRef ref;
        EXPECT_EQ(Call([&] { ref = Ref(77); }), c.status);
        EXPECT_EQ(message, *c.message);
        EXPECT_FALSE(MC::IsUnitRefValid(ref));
        EXPECT_TRUE(MC::IsCorpusOpen(corpus));
        EXPECT_EQ(Call([&] { EXPECT_EQ(Get(900, 1).ValuesOf(), (Values{60, 60, -60, 70})); }), 0);
    }

    // 255 values of 445 samples are the largest unit read.
    CorpusWriter w = Writer(10);
    UnitSpec big;
    big.number = 77;
    big.left = 200;
    big.right = 56;
    big.periods.assign(255, -445);
    w.units.push_back(big);
    ASSERT_EQ(Open(w), 0) << message;
    EXPECT_EQ(Call([&] { EXPECT_EQ(Get(77, 0).count, 256); }), 0) << message;
    Periods cut;
    // The right part has 56 periods and so 57 entries. Just the record span is short here, and the
    // shortest output sets the limit.
    MC::GetUnitPeriods(ctx, corpus, Ref(77), 2, cut.count, std::span(cut.recs).first(10), cut.lengths,
                       cut.voicing);
    EXPECT_EQ(cut.count, 10);  // cut to the outputs

    // A position outside the data, from the table in memory or in the file.
    for (bool inMemory : {true, false}) {
        CorpusWriter p = Writer(0);
        p.unitPositionsInMemory = inMemory;
        ASSERT_EQ(Open(p), 0) << message;
        if (inMemory) {
            // Index 2 is unit 900, the third in number order. The change comes after Open, so the
            // lookup itself has to catch the bad position.
            const_cast<int32_t*>(corpus->descr->units.unitPositions)[2] = 1 << 30;
        } else {
            // The table now seems to start 12 bytes before the end of the data, so the lookup
            // takes other bytes for positions.
            corpus->unitTableStart = static_cast<int32_t>(corpus->dataSize) - 12;
        }
        MC::UnitRef ref;
        EXPECT_EQ(Call([&] { ref = Ref(900); }), inMemory ? -9999 : -305);
        EXPECT_FALSE(MC::IsUnitRefValid(ref));
    }
}

// A coded unit whose section lies outside the file, or whose first sample is negative or
// overflows with the period's offset, gives zeros and the decompressor's error.
TEST_F(CorpUnits, CodedPeriodsOutsideTheirSectionAreErrors) {
    const std::string badSection = "corrupted signal file or illegal section start position";
    const std::string badSample = "MIRTDecomprSig.DecompressData: startSample < 0\n";
    const struct {
        const char* what;
        bool inMemory;
        int32_t firstSample;
        bool moveBase;  // the unit data base beyond the data
        const std::string* message;
    } cases[] = {
        {"section after the file", false, 0, true, &badSection},
        {"section after the data", true, 0, true, &badSection},
        {"negative first sample", false, -100, false, &badSample},
        {"first sample overflows", true, INT32_MAX, false, &badSample},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CorpusWriter w = Writer(10);
        // Entry 2, read below, has offset 60. A first sample of -100 therefore leads to sample
        // -40, and INT32_MAX + 60 does not fit an int32_t.
        w.units[2].firstSample = c.firstSample;  // unit 900
        ASSERT_EQ(Open(w, c.inMemory), 0) << message;
        const Periods p = Get(900, 0);
        ASSERT_EQ(p.count, 7);
        // Moved after Get, which needs the true base to read the unit. GetUnitSignal then looks
        // for the section at or after the end of the data.
        if (c.moveBase) corpus->unitDataBase = static_cast<int32_t>(corpus->dataSize);
        std::array<int16_t, 445> samples;
        samples.fill(5);
        bool forward = false;
        bool ok = false;
        int32_t type = 0, param = 0, length = 0;
        // Entry 2 is the voiceless period of 60 samples. A section that cannot be found gives
        // -302, an impossible first sample -9999.
        EXPECT_EQ(Call([&] { MC::GetUnitSignal(ctx, p.recs[2], forward, type, param, length, samples.data(), 445, ok); }),
                  c.message == &badSection ? -302 : -9999);
        EXPECT_EQ(message, *c.message);
        EXPECT_EQ(length, 60);
        EXPECT_EQ(samples[0], 0);
        EXPECT_EQ(samples[59], 0);
    }
}

TEST_F(CorpUnits, HalfLengthsAndVoicing) {
    CorpusWriter w = Writer(0);
    ASSERT_EQ(Open(w), 0) << message;
    // Without a table: the part's periods after its first, in ms at 16 kHz.
    const struct {
        // Here 3 measures the whole unit as 0 does, whereas GetUnitPeriods gives nothing for part
        // 3. 338 samples are 21.1 ms and give 21. Unit 5 has nothing after its single period and
        // unit 6 does not exist, so both give 0.
        int32_t unit, which, ms;
    } computed[] = {{900, 1, 8},  // 60 + 70 samples
                    {900, 2, 13},  // 70 + 66 + 67
                    {900, 0, 21},  // 60 + 70 + 75 + 66 + 67
                    {42, 3, 10},   // 90 + 70 = 160 samples
                    {5, 1, 0},     {5, 2, 0},    {6, 0, 0}};
    for (const auto& c : computed) {
        int32_t ms = -1;
        MC::GetUnitHalfLen(ctx, corpus, c.unit, c.which, ms);
        EXPECT_EQ(ms, c.ms) << c.unit << " " << c.which;
    }
    const struct {
        // A part is voiced when it has periods and none of them is negative. The right part of 900
        // passes although entry 0 of its list is -60, which lies before the part; the empty right
        // part of unit 5 does not.
        int32_t unit, which;
        bool voiced;
    } voiced[] = {{900, 1, false}, {900, 2, true}, {42, 0, false}, {42, 1, true},
                  {42, 2, false},  {5, 1, true},   {5, 2, false},  {6, 0, false}};
    for (const auto& v : voiced) {
        EXPECT_EQ(MC::IsUnitPartVoiced(ctx, corpus, v.unit, v.which), v.voiced) << v.unit << " " << v.which;
    }
    MC::CloseCorpus(ctx, corpus);
    int32_t ms = 0;
    // With the corpus closed the answer is a fixed 100 ms.
    MC::GetUnitHalfLen(ctx, corpus, 900, 1, ms);
    EXPECT_EQ(ms, 100);

    // With the packed table (units in number order 5, 42, 900).
    CorpusWriter t = Writer(0);
    // Each word holds the left length in its high 16 bits and the right length in its low 16 bits,
    // both in ms. 0x00010002 gives unit 5 the lengths 1 and 2. The halves are unsigned, so 0xFFFF
    // reads as 65535 and not as -1.
    t.halfLengths = {0x00010002, 0x7FFF0003, static_cast<int32_t>(0xFFFF0001u)};
    ASSERT_EQ(Open(t), 0) << message;
    const struct {
        // The whole unit is the sum of both halves, 32767 + 3 = 32770 for unit 42.
        int32_t unit, which, ms;
    } packed[] = {{5, 1, 1}, {5, 2, 2}, {42, 0, 0x7FFF + 3}, {900, 1, 0xFFFF}, {900, 2, 1}, {6, 1, 0}};
    for (const auto& p : packed) {
        MC::GetUnitHalfLen(ctx, corpus, p.unit, p.which, ms);
        EXPECT_EQ(ms, p.ms) << p.unit << " " << p.which;
    }
}

TEST_F(CorpUnits, SignalOfAClosedOrFailedCorpus) {
    CorpusWriter w = Writer(0);
    ASSERT_EQ(Open(w), 0) << message;
    MIRTOS::SetTraceSwitch(ctx, true);
    const Periods p = Get(900, 0);
    ASSERT_EQ(p.count, 7);
    std::array<int16_t, 445> samples;
    bool forward = true;
    bool ok = true;
    int32_t type = 0;
    int32_t param = 0;
    int32_t length = 0;
    // An error earlier in the call silences the rest of its signal but leaves the corpus open.
    EXPECT_EQ(Call([&] {
                  // The error is already pending when GetUnitSignal runs, so it delivers zeros and
                  // clears ok. It still sets the length and writes no further than those 60
                  // samples.
                  MIRTOS::RaiseError(ctx, -302, "earlier");
                  samples.fill(5);
                  MC::GetUnitSignal(ctx, p.recs[2], forward, type, param, length, samples.data(), 445, ok);
              }),
              -302);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(forward);
    EXPECT_EQ(length, 60);
    EXPECT_EQ(samples[59], 0);
    EXPECT_EQ(samples[60], 5);
    EXPECT_TRUE(MC::IsCorpusOpen(corpus));
    EXPECT_EQ(console.Take(), "***** ERROR -302 in function Test: earlier\n");
    // The same record reads normally now, because the error ended with the call that raised it.
    EXPECT_EQ(Call([&] { MC::GetUnitSignal(ctx, p.recs[2], forward, type, param, length, samples.data(), 445, ok); }),
              0);
    EXPECT_TRUE(ok);
    MC::CloseCorpus(ctx, corpus);
    // Copied from a record read before the close. Without a corpus pointer GetUnitSignal prints
    // its message and clears ok.
    MC::PeriodRec orphan = p.recs[3];
    orphan.corpus = nullptr;
    MC::GetUnitSignal(ctx, orphan, forward, type, param, length, samples.data(), 445, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(console.Take(), "***** attempt to get data from nonexisting corpus\n");
    // A closed corpus gives no units.
    EXPECT_FALSE(MC::IsUnitRefValid(Ref(900)));
    EXPECT_EQ(Get(900, 0).count, 0);
}

}  // namespace
}  // namespace mirt
