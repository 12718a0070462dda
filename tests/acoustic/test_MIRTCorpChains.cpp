#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "acoustic/MIRTCorpChains.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;

// A table of n records whose links are given (next index + 1, 0 ends).
struct Chain {
    explicit Chain(const std::vector<uint32_t>& links) : eles(links.size()) {
        for (std::size_t i = 0; i < links.size(); ++i) eles[i].d1 = links[i] | (1u << 26);  // other bits stay
        units.eleCount = static_cast<int32_t>(eles.size());
        units.eles = eles.data();
    }
    std::vector<int32_t> Walk(int32_t head) const {
        std::vector<int32_t> seen;
        complete = MIRTCorp::WalkEleChain(units, head, [&](int32_t k) {
            seen.push_back(k);
            return true;
        });
        return seen;
    }
    std::vector<KD::Element> eles;
    KD::SymUnits units{};
    mutable bool complete = true;
};

TEST(MIRTCorpChains, ChainWalksFollowLinksAndEndOnDamage) {
    EXPECT_EQ(Chain({3, 0, 2}).Walk(0), (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(Chain({3, 0, 2}).Walk(3), std::vector<int32_t>{});
    // A link beyond the table ends the chain; a cycle ends after eleCount records.
    EXPECT_EQ(Chain({9, 0}).Walk(0), std::vector<int32_t>{0});
    const Chain cycle({2, 1});
    EXPECT_EQ(cycle.Walk(0), (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(cycle.complete);
    const Chain plain({2, 0});
    EXPECT_EQ(plain.Walk(0), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(plain.complete);
    EXPECT_EQ(MIRTCorp::NextChainIndex(Chain({0xFFFFF}).units, 0), -1);
}

TEST(MIRTCorpChains, LengthAndStaticUnitLookups) {
    KD::LengthTable table{};
    KD::LengthEntry a{}, b{};
    a.k0 = 7;
    a.k1 = 1;
    b.k0 = 7;
    b.k1 = 0;
    a.next = &b;
    table.heads[KD::LengthBucket(7, 0)] = &a;  // the first entry of the chain has the other flag
    EXPECT_EQ(MIRTCorp::FindLengthEntry(&table, 7, 0), &b);
    EXPECT_EQ(MIRTCorp::FindLengthEntry(&table, 7, 2), nullptr);
    EXPECT_EQ(MIRTCorp::FindLengthEntry(nullptr, 7, 0), nullptr);

    auto index = std::make_unique<KD::CorpusIndex>();
    KD::IndexEntry e1{}, e2{};
    e1.next = &e2;
    index->rows[5][1] = {&e1, &e2};
    EXPECT_EQ(MIRTCorp::FirstIndexEntry(index.get(), 5, 1), &e1);
    EXPECT_EQ(MIRTCorp::FirstIndexEntry(index.get(), KD::kIndexRows, 1), nullptr);
    EXPECT_EQ(MIRTCorp::FirstIndexEntry(index.get(), 5, 3), nullptr);
    int32_t steps = 0;
    EXPECT_EQ(MIRTCorp::NextIndexEntry(&e1, steps), &e2);
    e2.next = &e1;  // a cycle ends after the walk limit
    const KD::IndexEntry* e = &e1;
    steps = 0;
    int32_t walked = 0;
    while (e != nullptr) {
        e = MIRTCorp::NextIndexEntry(e, steps);
        ++walked;
    }
    EXPECT_EQ(walked, MIRTCorp::kMaxListWalk);
}

// Static units: keys, the pair list, and entries whose indices leave the corpus are passed over.
TEST(MIRTCorpChains, StaticUnitsAreCheckedEntryByEntry) {
    auto index = std::make_unique<KD::CorpusIndex>();
    KD::IndexEntry outside{nullptr, 4, -1, {2, 10, -1, -1}};   // index 10 of a corpus of 10
    KD::IndexEntry noFirst{nullptr, 4, -1, {-1, 3, -1, -1}};   // no first element
    KD::IndexEntry one{nullptr, 4, -1, {7, -1, 5, -1}};        // indices after a -1 are not read
    KD::IndexEntry other{nullptr, 6, -1, {1, 2, 3, 4}};
    KD::IndexEntry pair{nullptr, 4, 6, {8, 9, -1, -1}};
    outside.next = &noFirst;
    noFirst.next = &one;
    one.next = &other;
    index->rows[3][0] = {&outside, &other};
    index->rows[3][1] = {&pair, &pair};
    struct Case {
        int32_t phone, list, a, b;
        bool any, found;
        int32_t count, first;
    };
    const Case cases[] = {
        {3, 0, 4, -1, false, true, 1, 7},  {3, 0, 6, -1, false, true, 4, 1},  {3, 0, 5, -1, false, false, 0, 0},
        {3, 0, 0, 0, true, true, 1, 7},    {3, 1, 4, 6, false, true, 2, 8},   {3, 1, 4, 5, false, false, 0, 0},
        {3, 2, 4, 6, false, false, 0, 0},  {KD::kIndexRows, 0, 4, -1, true, false, 0, 0},
        {-1, 0, 4, -1, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        MIRTCorp::StaticUnit u{};
        EXPECT_EQ(MIRTCorp::FindStaticUnit(index.get(), 10, c.phone, c.list, c.a, c.b, c.any, u), c.found)
            << c.phone << " " << c.list << " " << c.a;
        EXPECT_EQ(u.count, c.count);
        if (c.found) {
            EXPECT_EQ(u.indices[0], c.first);
        }
    }
    MIRTCorp::StaticUnit u{};
    EXPECT_FALSE(MIRTCorp::FindStaticUnit(nullptr, 10, 3, 0, 4, -1, false, u));
    EXPECT_FALSE(MIRTCorp::FindStaticUnit(index.get(), 0, 3, 0, 4, -1, true, u));  // an empty corpus
}

}  // namespace
}  // namespace mirt
