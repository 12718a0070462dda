/*
 * Checks how element records are found and delivered: runs of file records through a cache, single
 * records, and the lookups of pairs, element numbers and length buckets in memory. In the CorpEle
 * tests StartEleRange sets a run on the corpus and Drain then calls NextEleChunk with a cache
 * until the count is 0. The counters add up over a whole test and over all its caches, so later
 * expectations include the earlier reads. The last two tests need no open corpus and make an
 * instance of their own.
 */
#include <gtest/gtest.h>

#include <vector>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTFastLib.h"
#include "tests/acoustic/CorpusFixture.h"

namespace mirt {
namespace {

namespace MC = MIRTCorp;
namespace FL = MIRTFastLib;
namespace KD = MIRTKnowlDef;
using lingwrite::CorpusWriter;
using lingwrite::PairSpec;

// Run (8, 8) depends on this number: its 1990 + 11 = 2001 goes one past the end.
constexpr int32_t kRecords = 2000;

// Sample corpus of coding type 0 with kRecords file records numbered 100 + k, and runs:
// pair (7, 3): left 1500 records at 0, right 200 at 1600; pair (9, 4): left 300 at 1200;
// pair (0, 5): left 10 at 0, right 10 at 20 (a is 0); pair (8, 8): a run past the records.
class CorpEle : public testsupport::CorpusTest {
protected:
    CorpusWriter Writer() {
        lingwrite::SampleCorpus sample(0);
        CorpusWriter w = std::move(sample.writer);
        w.elementsInMemory = false;
        for (int32_t k = 0; k < kRecords; ++k) {
            FL::Ele e;
            e.number = 100 + k;
            e.phone = static_cast<int16_t>(k % 40);
            w.fileElements.push_back(lingwrite::FileElement(e));
        }
        // The fields are a, b, the first left and the first right record, then the left and the
        // right count. A count of 0, as on the right of (9, 4), means no run on that side.
        w.filePairs = {PairSpec{7, 3, 0, 1600, 1500, 200}, PairSpec{9, 4, 1200, -1, 300, 0},
                       PairSpec{0, 5, 0, 20, 10, 10}, PairSpec{8, 8, 1990, 0, 11, 0}};
        return w;
    }

    // Delivers the run's chunks: (first, count) of each, checking the records' numbers.
    std::vector<std::pair<int32_t, int32_t>> Drain(MC::EleCache* cache) {
        std::vector<std::pair<int32_t, int32_t>> chunks;
        // The longest run expected here takes two chunks; the bound keeps a run that does not end
        // from hanging the test.
        for (int32_t guard = 0; guard < 10; ++guard) {
            const FL::FileEleRecord* buffer = nullptr;
            int32_t offset = -1;
            int32_t count = -1;
            int32_t first = -1;
            MC::NextEleChunk(ctx, corpus, cache, buffer, offset, count, first);
            if (count == 0) {
                EXPECT_EQ(buffer, nullptr);
                break;
            }
            std::vector<FL::ElePair> pairs(static_cast<std::size_t>(count));
            FL::UnpackEleIds(0, std::span(buffer + offset, static_cast<std::size_t>(count)), 0, count, pairs);
            EXPECT_EQ(pairs.front().number, 100 + first);
            // For the chunk (1000, 500) the ends are 1100 and 1599. Since record k is numbered 100
            // + k, this shows that the right records came and not just the right count.
            EXPECT_EQ(pairs.back().number, 100 + first + count - 1);
            chunks.emplace_back(first, count);
        }
        return chunks;
    }

    MC::EleCounters Counters() { return MC::GetEleCounters(ctx); }
};

using Chunks = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(CorpEle, RunsArriveInChunksOfAThousand) {
    CorpusWriter w = Writer();
    ASSERT_EQ(Open(w), 0) << message;
    EXPECT_EQ(MC::FileEleCount(corpus), kRecords);
    MC::EleCache* cache = MC::NewEleCache(ctx, true);
    EXPECT_EQ(cache->bufferCount, 4);
    // The argument after the side cuts the run: 0 and -1 take all of it, 20 its first 20 records.
    // The one after it moves on to another cache slot for the next chunk, so both chunks of this
    // run stay held.
    MC::StartEleRange(ctx, corpus, 7, 3, MC::Side::left, 0, true, false);
    EXPECT_EQ(Drain(cache), (Chunks{{0, 1000}, {1000, 500}}));
    EXPECT_EQ(Counters().chunksRead, 2);
    EXPECT_EQ(Counters().recordsRead, 1500);
    EXPECT_EQ(Counters().recordsServed, 0);

    // The same run again comes from the two buffers; a cut run too.
    MC::StartEleRange(ctx, corpus, 7, 3, MC::Side::left, 0, true, false);
    EXPECT_EQ(Drain(cache), (Chunks{{0, 1000}, {1000, 500}}));
    MC::StartEleRange(ctx, corpus, 7, 3, MC::Side::left, 20, true, false);
    EXPECT_EQ(Drain(cache), (Chunks{{0, 20}}));
    EXPECT_EQ(Counters().recordsRead, 1500);
    // 1500 of the repeated run and 20 of the cut one, all from the buffers, while recordsRead has
    // not moved.
    EXPECT_EQ(Counters().recordsServed, 1520);

    // The right side, then a pair without a run, and an absent pair.
    MC::StartEleRange(ctx, corpus, 7, 3, MC::Side::right, -1, true, false);
    EXPECT_EQ(Drain(cache), (Chunks{{1600, 200}}));
    MC::StartEleRange(ctx, corpus, 9, 4, MC::Side::right, 0, true, false);
    EXPECT_EQ(Drain(cache), Chunks{});
    // The pair (7, 3) turned round: the order of the two numbers counts.
    MC::StartEleRange(ctx, corpus, 3, 7, MC::Side::left, 0, true, false);
    EXPECT_EQ(Drain(cache), Chunks{});
    EXPECT_EQ(Counters().chunksRead, 3);
}

TEST_F(CorpEle, CacheSlotsAndTheOtherRun) {
    CorpusWriter w = Writer();
    ASSERT_EQ(Open(w), 0) << message;
    // Without advancing, one slot is refilled: the first run is gone after the second.
    MC::EleCache* cache = MC::NewEleCache(ctx, true);
    MC::StartEleRange(ctx, corpus, 9, 4, MC::Side::left, 0, false, false);
    EXPECT_EQ(Drain(cache), (Chunks{{1200, 300}}));
    MC::StartEleRange(ctx, corpus, 7, 3, MC::Side::right, 0, false, false);
    EXPECT_EQ(Drain(cache), (Chunks{{1600, 200}}));
    MC::StartEleRange(ctx, corpus, 9, 4, MC::Side::left, 0, false, false);
    EXPECT_EQ(Drain(cache), (Chunks{{1200, 300}}));
    EXPECT_EQ(Counters().chunksRead, 3);
    EXPECT_EQ(Counters().recordsServed, 0);

    // With the other run, its records are loaded into the next slot along with the first
    // chunk, and the later run of that side is served without a read.
    MC::EleCache* fresh = MC::NewEleCache(ctx, true);
    MC::StartEleRange(ctx, corpus, 7, 3, MC::Side::left, 100, false, true);
    EXPECT_EQ(Drain(fresh), (Chunks{{0, 100}}));
    EXPECT_EQ(Counters().chunksRead, 5);
    // 300, 200 and 300 came through the first cache, then 100 for the cut run and 200 for the
    // other side, 1100 in all. The cut applies only to the side asked for.
    EXPECT_EQ(Counters().recordsRead, 300 + 200 + 300 + 100 + 200);
    MC::StartEleRange(ctx, corpus, 7, 3, MC::Side::right, 0, false, false);
    EXPECT_EQ(Drain(fresh), (Chunks{{1600, 200}}));
    EXPECT_EQ(Counters().chunksRead, 5);
    EXPECT_EQ(Counters().recordsServed, 200);

    // The other run is not taken when a is 0, nor into a cache of one buffer.
    MC::EleCache* single = MC::NewEleCache(ctx, false);
    EXPECT_EQ(single->bufferCount, 1);
    MC::StartEleRange(ctx, corpus, 0, 5, MC::Side::left, 0, false, true);
    EXPECT_EQ(Drain(single), (Chunks{{0, 10}}));
    MC::StartEleRange(ctx, corpus, 7, 3, MC::Side::left, 50, false, true);
    EXPECT_EQ(Drain(single), (Chunks{{0, 50}}));
    // One read for each of these two runs, 5 + 2 = 7; an other run taken along would have added to
    // it.
    EXPECT_EQ(Counters().chunksRead, 7);
}

TEST_F(CorpEle, DamagedRunsAndRecords) {
    CorpusWriter w = Writer();
    // The left run starts below 0 and is refused, while the right run of the same pair, two
    // records from 0, can be read.
    w.filePairs.push_back(PairSpec{6, 6, -5, 0, 3, 2});
    ASSERT_EQ(Open(w), 0) << message;
    MC::EleCache* cache = MC::NewEleCache(ctx, true);
    // 8 reaches past the last record and 6 starts before the first. Nothing of a damaged run is
    // delivered, not even the ten records of (8, 8) that exist.
    for (int16_t a : {8, 6}) {
        Chunks got;
        EXPECT_EQ(Call([&] {
                      MC::StartEleRange(ctx, corpus, a, a, MC::Side::left, 0, true, false);
                      got = Drain(cache);
                  }),
                  -305);
        EXPECT_EQ(message, "wrong or corrupted corpus signal file 'corpus.sig' (wrong parameters/signatures)");
        EXPECT_EQ(got, Chunks{});
    }
    EXPECT_EQ(Counters().chunksRead, 0);
    // A damaged other side matters only when that run is asked for.
    EXPECT_EQ(Call([&] {
                  MC::StartEleRange(ctx, corpus, 6, 6, MC::Side::right, 0, true, false);
                  EXPECT_EQ(Drain(cache), (Chunks{{0, 2}}));
              }),
              0);

    FL::Ele e;
    FL::EleShort s;
    FL::ReadCorpusEle(ctx, corpus, 2, kRecords - 1, e, s);
    EXPECT_EQ(e.number, 100 + kRecords - 1);
    EXPECT_EQ(e.corpus, 2);
    EXPECT_EQ(s.number, e.number);
    // One below and one past the records: the element number becomes -1 and the corpus stays open.
    for (int32_t n : {-1, kRecords}) {
        FL::ReadCorpusEle(ctx, corpus, 2, n, e, s);
        EXPECT_EQ(e.number, -1) << n;
    }
    EXPECT_TRUE(MC::IsCorpusOpen(corpus));

    // A signal held in memory has no file records.
    CorpusWriter m = Writer();
    ASSERT_EQ(Open(m, true), 0) << message;
    EXPECT_EQ(MC::FileEleCount(corpus), 0);
    FL::FileEleRecord r;
    // The single read just returns false, while a run asked for from such a corpus is an error
    // with -305.
    EXPECT_FALSE(MC::ReadEleRecord(ctx, corpus, 0, r));
    EXPECT_EQ(Call([&] {
                  MC::StartEleRange(ctx, corpus, 7, 3, MC::Side::left, 0, true, false);
                  EXPECT_EQ(Drain(cache), Chunks{});
              }),
              -305);
}

TEST(CorpPairs, LookupFollowsBoundedChains) {
    // (1, 0) and (1, 3471) share a bucket, as do (-1, 5) and (-1, 5 + 3471).
    std::vector<PairSpec> specs = {{1, 0, 0, 0, 0, 0}, {1, 3471, 0, 0, 0, 0}, {-1, 5, 0, 0, 0, 0},
                                   {-1, 3476, 0, 0, 0, 0}};
    CorpusWriter w(0, 16000);
    w.memPairs = specs;
    InstanceContext* ctx = m2_defs::NewInstance();
    const KD::CorpusDescr& d = w.Description(ctx);
    const KD::SymUnits& e = d.elements;
    int32_t index = 0;
    for (int32_t k = 0; k < 4; ++k) {
        MC::LookupContextPair(e.memPairHeads, e.memPairs, e.memPairCount, specs[k].a, specs[k].b, index);
        EXPECT_EQ(index, k);
    }
    // 6942 is 2 * 3471, so the pair falls into the bucket of (1, 0) and (1, 3471) and is given up
    // only after that chain has been walked.
    MC::LookupContextPair(e.memPairHeads, e.memPairs, e.memPairCount, 1, 6942, index);
    EXPECT_EQ(index, -1);
    MC::LookupContextPair(nullptr, e.memPairs, e.memPairCount, 1, 0, index);
    EXPECT_EQ(index, -1);

    // A cycle and a link out of the table end the walk.
    std::vector<KD::PairEntry> cyc(e.memPairs, e.memPairs + 4);
    // Links are indices into the table. The chain of this bucket runs from entry 0 to 1; linking 1
    // back to 0 makes it endless, and an absent pair is asked for so that no match ends the walk.
    cyc[1].c0 = 0;
    MC::LookupContextPair(e.memPairHeads, cyc.data(), 4, 1, 6942, index);
    EXPECT_EQ(index, -1);
    // The table has entries 0 to 3, so 4 leads out of it and entry 1, which holds (1, 3471), is no
    // longer reached.
    cyc[0].c0 = 4;
    MC::LookupContextPair(e.memPairHeads, cyc.data(), 4, 1, 3471, index);
    EXPECT_EQ(index, -1);
    m2_defs::DisposeInstance(ctx);
}

TEST(CorpTables, ElementNumbersLengthBucketsAndWordBounds) {
    InstanceContext* ctx = m2_defs::NewInstance();
    std::vector<KD::Element> t(5);
    const int32_t numbers[5] = {-4, 3, 8, 9, 9999999};
    for (int32_t k = 0; k < 5; ++k) t[k].d0 = numbers[k];
    for (int32_t k = 0; k < 5; ++k) {
        int32_t index = -1;
        MC::SearchEleNr(ctx, 5, t.data(), numbers[k], index);
        EXPECT_EQ(index, k);
    }
    // Below the first number, in the gaps and above the last. index starts at 0, which would count
    // as a hit if the search left it alone.
    for (int32_t absent : {-5, 0, 4, 10, 10000000}) {
        int32_t index = 0;
        MC::SearchEleNr(ctx, 5, t.data(), absent, index);
        EXPECT_EQ(index, -1) << absent;
    }
    KD::CorpusDescr d{};
    d.elements.eles = t.data();
    d.elements.eleCount = 5;
    int32_t nr = 0;
    MC::GetEleNr(ctx, &d, 2, nr);
    EXPECT_EQ(nr, 8);
    for (int32_t bad : {-1, 5}) {
        MC::GetEleNr(ctx, &d, bad, nr);
        EXPECT_EQ(nr, -1);
    }
    MC::GetEleNr(ctx, nullptr, 0, nr);
    EXPECT_EQ(nr, -1);

    // The results agree with 4 * first + second brought into 0 to 499: 4 * 3 + 2 = 14, 801 becomes
    // 301, and the negative -4 and -1 become 496 and 499.
    EXPECT_EQ(MC::LenTableIndex(3, 2), 14);
    EXPECT_EQ(MC::LenTableIndex(200, 1), 301);
    EXPECT_EQ(MC::LenTableIndex(-1, 0), 496);
    EXPECT_EQ(MC::LenTableIndex(0, -1), 499);

    // Either value being 2 or more is enough for a word bound; 0 or 1 in both is not.
    const struct {
        int32_t bBef, nextBnd;
        bool bound;
    } bounds[] = {{0, 0, false}, {1, 1, false}, {2, 0, true}, {3, 1, true}, {0, 2, true}, {1, 3, true}};
    for (const auto& b : bounds) {
        FL::Features f;
        f.bBef = b.bBef;
        f.nextBnd = b.nextBnd;
        EXPECT_EQ(MC::IsWordBoundEle(f), b.bound) << b.bBef << " " << b.nextBnd;
    }
    m2_defs::DisposeInstance(ctx);
}

}  // namespace
}  // namespace mirt
