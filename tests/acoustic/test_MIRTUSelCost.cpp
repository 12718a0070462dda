/*
 * Checks the cost arithmetic of unit selection with hand-computed sums: target costs of a
 * half-phone, join costs between candidates, the length range of a phone, and the step that links
 * candidates into a cheapest path. A test sets numbered weights with SetW, builds targets and
 * candidates whose differences are known, and compares the returned integer with the sum of the
 * weighted terms. Weights and phone properties stay in force until the test changes them, so later
 * expectations in a test build on earlier settings. Some tests also compare the captured console
 * text, which Take returns and empties.
 */
#include <limits>

#include "tests/acoustic/USelSearchFixture.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTFastLib::Features;
using MIRTUSel::CandEle;
using MIRTUSel::Half;
using V = testsupport::USelVoice;

class USelCost : public testsupport::USelSearchTest {
protected:
    // The context record is derived from the target on each call, so a test may change the target
    // between calls without keeping a record in step.
    int32_t Cost(Half half, const MIRTUSelAux::FeatEle& t, const CandEle& c) {
        const MIRTUSel::ContextRec rec = Context(t);
        int32_t cost = 0;
        Call([&] { cost = MIRTUSel::TargetCost(ctx, half, t, rec, c); });
        return cost;
    }
    // The traced cost, which must equal the plain one.
    int32_t Traced(Half half, const MIRTUSelAux::FeatEle& t, const CandEle& c) {
        const MIRTUSel::ContextRec rec = Context(t);
        int32_t cost = 0;
        Call([&] { cost = MIRTUSel::TraceTargetCost(ctx, half, t, rec, c); });
        EXPECT_EQ(cost, Cost(half, t, c));
        return cost;
    }
    // The joint record has to be made before ConcatCost, which reads it. With inside set, both
    // candidates are halves of one phone, and the tests pass the same target as cur and prev.
    int32_t Concat(bool inside, const CandEle& a, const CandEle& b, const MIRTUSelAux::FeatEle* cur,
                   const MIRTUSelAux::FeatEle* prev) {
        int32_t cost = 0;
        Call([&] {
            MIRTUSel::JointRec joint;
            MIRTUSel::MakeJointRec(ctx, inside, true, cur, prev, joint);
            cost = MIRTUSel::ConcatCost(ctx, inside, a, b, joint);
        });
        return cost;
    }
};

TEST_F(USelCost, BoundaryStrengthAndRelaxationLevelsOfANonSonorant) {
    SetW(17, 10);
    SetW(36, 100);
    SetW(37, 50);
    Features tf;
    tf.nextBInd = 3;
    Features uf;
    uf.nextBInd = 1;
    CandEle c = Cand(7, uf);
    c.cloLev = 2;
    c.oppLev = 1;
    const auto t = Target(V::kT, V::kA, V::kE, tf);
    // 270 is the sum of three terms: boundary strengths 3 and 1 differ by 2, times 10 is 20;
    // closest level 2 times 100 is 200; opposite level 1 times 50 is 50. The trace shows the
    // running totals 20, 220 and 270.
    EXPECT_EQ(Traced(Half::left, t, c), 270);
    const std::string trace = console.Take();
    EXPECT_NE(trace.find("target features:"), std::string::npos);
    EXPECT_NE(trace.find("cost after nextBIndCost: 20\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("cost after closestLevelCost: 220\n"), std::string::npos);
    EXPECT_NE(trace.find("cost after oppositeLevelCost: 270\n"), std::string::npos);
    // A sonorant triples the opposite-level weight.
    SetUSelProps({{V::kT, kSonProp, 1}});
    EXPECT_EQ(Cost(Half::left, t, c), 20 + 200 + 150);
}

TEST_F(USelCost, AccentCodeDifferenceCountsOnlyForSonorants) {
    SetW(14, 10);
    struct Case {
        int32_t target, unit, son, cost;
    } cases[] = {{4, 1, 1, 40}, {4, 3, 1, 0}, {4, 1, 0, 0}, {0, 7, 1, 240}};
    for (const Case& k : cases) {
        SetUSelProps({{V::kA, kSonProp, k.son}});
        Features tf;
        tf.accCode = k.target;
        Features uf;
        uf.accCode = k.unit;
        // accCl follows accCode; its weight is 0 here.
        EXPECT_EQ(Cost(Half::right, Target(V::kA, V::kT, V::kT, tf), Cand(1, uf)), k.cost)
            << k.target << " " << k.unit << " " << k.son;
    }
}

TEST_F(USelCost, TermsOfEachHalf) {
    SetUSelProps({{V::kA, kSonProp, 1}});
    SetW(23, 1);
    SetW(24, 10);
    SetW(28, 1000);
    SetW(34, 3);
    SetW(30, 7);
    SetW(8, 20);  // 320 samples of overlap
    Features tf;
    tf.bBef = 3;
    tf.bAft = 0;
    Features uf;
    uf.bBef = 1;
    uf.bAft = 0;
    const auto t = Target(V::kA, V::kT, V::kT, tf);
    // Left: the boundary before mismatches (immediate), the one after matches.
    EXPECT_EQ(Cost(Half::left, t, Cand(1, uf)), 1);
    // The same mismatch is now on the far side of the half, so weight 24 prices it instead of
    // weight 23: 10 rather than 1.
    EXPECT_EQ(Cost(Half::right, t, Cand(1, uf)), 10);
    // The candidate takes the target's own features, which removes the boundary terms and leaves
    // quality alone. Quality -2 costs 3 times 1000, the product of weights 34 and 28, while -1
    // costs the plain 3.
    CandEle low = Cand(1, tf);
    low.ele.qual = -2;
    EXPECT_EQ(Cost(Half::left, t, low), 3000);
    low.ele.qual = -1;
    EXPECT_EQ(Cost(Half::left, t, low), 3);
    // An element shorter than twice the overlap costs its opposite level.
    CandEle shortEle = Cand(1, tf);
    // Twice the overlap of 320 samples is 640, and the limit itself is long enough: 639 costs
    // opposite level 2 times 1000, 640 costs nothing.
    shortEle.ele.length = 639;
    shortEle.oppLev = 2;
    EXPECT_EQ(Cost(Half::left, t, shortEle), 2000 + 0);
    shortEle.ele.length = 640;
    EXPECT_EQ(Cost(Half::left, t, shortEle), 0);
    // The target duration counts only in the second pass: 100 against a length of 99 is a ratio of 100.
    auto timed = t;
    timed.duration = 100;
    CandEle ele99 = Cand(1, tf);
    ele99.ele.length = 99;
    MIRTUSel::detail::ModVars(ctx).secondPass = true;
    // Lengths 99 and 49 are both below 640, so the short-element weight is cleared to let the
    // duration term stand alone.
    SetW(28, 0);
    EXPECT_EQ(Cost(Half::left, timed, ele99), 0);
    ele99.ele.length = 49;
    EXPECT_EQ(Cost(Half::left, timed, ele99), 7 * 100);
    MIRTUSel::detail::ModVars(ctx).secondPass = false;
    EXPECT_EQ(Cost(Half::left, timed, ele99), 0);
}

TEST_F(USelCost, ToneTermsOnlyWithWord47) {
    // With one value in every cell, the result 5 does not depend on which cell is read, and it
    // shows that a single lookup is counted. A different value in one cell then reveals the cell
    // used.
    for (auto& a : params.costTable) {
        for (auto& b : a) {
            for (auto& c : b) {
                for (int16_t& x : c) x = 5;
            }
        }
    }
    SetW(48, 1);
    Features tf;
    tf.tone = 3;
    const auto t = Target(V::kA, V::kT, V::kT, tf);
    EXPECT_EQ(Cost(Half::left, t, Cand(1)), 0);
    SetW(47, 1);
    EXPECT_EQ(Cost(Half::left, t, Cand(1)), 5);
    // The left half of a nucleus compares its current tone in table A.
    params.costTable[0][3][0][0] = 9;
    EXPECT_EQ(Cost(Half::left, t, Cand(1)), 9);
}

TEST_F(USelCost, HugeWeightsSaturate) {
    // Each level term is 3 times the largest int32_t, so a product overflows even before the terms
    // are added. The cost must stop at the maximum and not wrap to a negative, which would make
    // the worst candidate look cheapest.
    SetW(36, std::numeric_limits<int32_t>::max());
    SetW(37, std::numeric_limits<int32_t>::max());
    CandEle c = Cand(1);
    c.cloLev = 3;
    c.oppLev = 3;
    EXPECT_EQ(Cost(Half::left, Target(V::kT, V::kA, V::kA), c), std::numeric_limits<int32_t>::max());
}

TEST_F(USelCost, LengthRangeFromTheLengthTables) {
    KD::LengthTable table{};
    KD::LengthEntry acc1{};
    KD::LengthEntry acc0{};
    acc1.k0 = acc0.k0 = V::kA;
    acc1.k1 = 1;
    // The values rise in steps of 10, so a returned length tells its position: 110 is v[1], 130 is
    // v[3] and 190 is v[9].
    for (int32_t k = 0; k < KD::kLengthValues; ++k) acc1.v[k] = acc0.v[k] = 100 + 10 * k;
    // Both entries share a chain in front of another phone's entry.
    KD::LengthEntry other{};
    other.k0 = V::kE;
    table.heads[KD::LengthBucket(V::kA, 1)] = &acc1;
    table.heads[KD::LengthBucket(V::kA, 0)] = &acc0;
    acc0.next = &other;
    // The slot points to objects on this test's stack, so the lookups are valid only within this
    // body.
    voice->knowledge.corpLenDecTabs[3] = &table;  // an earlier slot without a table is passed over
    SetW(5, 3);
    int32_t minLen = 0;
    int32_t maxLen = 0;
    Features f;
    f.nextBInd = 1;  // no accent: flag 0
    Call([&] { MIRTUSel::GetMinMaxLen(ctx, V::kA, f, minLen, maxLen); });
    EXPECT_EQ(minLen, 110);
    EXPECT_EQ(maxLen, 190);
    f.accCl = 2;  // flag 1
    Call([&] { MIRTUSel::GetMinMaxLen(ctx, V::kA, f, minLen, maxLen); });
    EXPECT_EQ(minLen, 130);
    EXPECT_EQ(maxLen, MIRTUSel::kNoMaxLen);
    // A phone without an entry gets the open range, from 0 to kNoMaxLen, so no length is excluded.
    Call([&] { MIRTUSel::GetMinMaxLen(ctx, V::kT, f, minLen, maxLen); });
    EXPECT_EQ(minLen, 0);
    EXPECT_EQ(maxLen, MIRTUSel::kNoMaxLen);
    // At 1, weight 5 opens the range even for the phone and flag that gave 110 to 190 above.
    SetW(5, 1);
    f.accCl = 0;
    Call([&] { MIRTUSel::GetMinMaxLen(ctx, V::kA, f, minLen, maxLen); });
    EXPECT_EQ(minLen, 0);
    EXPECT_EQ(maxLen, MIRTUSel::kNoMaxLen);
}

TEST_F(USelCost, ConcatenationBetweenPhones) {
    SetW(38, 100);
    SetW(42, 50);
    SetW(43, 1000);
    SetW(44, 500);
    SetW(45, 10);
    SetW(46, 20);
    SetW(8, 10);  // 160 samples at 16 kHz
    CandEle a = Cand(10);
    CandEle b = Cand(20);
    a.ele.pf0End = a.ele.f0End = 100;
    b.ele.pf0Beg = b.ele.f0Beg = 120;
    a.ele.rmsEnd = 50;
    b.ele.rmsBeg = 40;
    a.ele.length = b.ele.length = 400;
    a.ele.rLen = b.ele.lLen = 300;
    const auto cur = Target(V::kA, V::kT, V::kT);
    const auto prev = Target(V::kT, V::kNoPhone, V::kA);
    // 309 consists of the base 100 + 50, a length penalty of 20, and 139 for the differing pitch
    // and level at the join. The checks below isolate the first two parts.
    EXPECT_EQ(Concat(false, a, b, &cur, &prev), 309);
    // Consecutive elements of one corpus join for free, however different.
    CandEle next = a;
    next.ele.number = 11;
    // A pitch of 250 after 100 would be a costly jump if the pair were not consecutive, 10 and 11.
    next.ele.pf0Beg = 250;
    EXPECT_EQ(Concat(false, a, next, &cur, &prev), 0);
    EXPECT_EQ(Concat(true, a, a, &cur, &cur), 0);
    // Long neighbours drop the length penalty.
    a.ele.rLen = b.ele.lLen = 320;
    EXPECT_EQ(Concat(false, a, b, &cur, &prev), 289);
    // An element of unknown number costs the base alone and is reported.
    console.Take();
    CandEle unknown = Cand(-1);
    unknown.index = 33;
    EXPECT_EQ(Concat(false, unknown, b, &cur, &prev), 150);
    EXPECT_EQ(console.Take(), "ConcatCost: unknown left element index 33\n");
}

TEST_F(USelCost, UnvoicedJoinOfSonorantsCostsTheFullPitchWeight) {
    // The slot-82 property belongs to a alone, so it shows in the join within a and not in the one
    // from a to e.
    SetUSelProps({{V::kA, kSonProp, 1}, {V::kE, kSonProp, 1}, {V::kA, kSlot82Prop, 1}});
    SetW(38, 2);
    SetW(39, 3);
    SetW(40, 5);
    SetW(43, 1000);
    CandEle a = Cand(10);
    CandEle b = Cand(20);
    a.ele.pf0Mid = 90;  // voiced in the middle, not at the join
    const auto cur = Target(V::kE, V::kA, V::kT);
    const auto prev = Target(V::kA, V::kT, V::kE);
    EXPECT_EQ(Concat(false, a, b, &cur, &prev), 2 + 3 + 5 + 1000);
    // Inside a phone the slot-82 property adds a hundredfold base.
    EXPECT_EQ(Concat(true, a, b, &prev, &prev), 2 + 200 + 3 + 5 + 1000);
    // A boundary before the phone keeps the join's pitch free.
    Features wordStart;
    wordStart.bBef = 2;
    const auto bounded = Target(V::kE, V::kA, V::kT, wordStart);
    EXPECT_EQ(Concat(false, a, b, &bounded, &prev), 2 + 3 + 5);
}

TEST_F(USelCost, ConnectPrunesPredecessorsAndWeighsTargets) {
    SetW(6, 50);
    SetW(38, 40);  // every join between phones costs 40
    CandEle q1 = Cand(1);
    CandEle q2 = Cand(2);
    q1.acc = 100;
    q2.acc = 130;
    q1.next = &q2;
    CandEle c = Cand(5);
    c.target = 30;
    MIRTUSel::PathNode n1{}, n2{}, nc{};
    q1.node = &n1;
    q2.node = &n2;
    c.node = &nc;
    const auto cur = Target(V::kA, V::kT, V::kT);
    Call([&] { MIRTUSel::ConnectCandidates(ctx, false, &q1, &c, &cur, &cur); });
    // Weight 6 is a percentage shared between the two costs: the join counts 50 per cent, 20 of
    // 40, and the target the remaining 50 per cent, 15 of 30. Through q1 this gives 100 + 20 + 15
    // = 135. q2 starts at 130, already above q1's 120 before the target is added, so it cannot
    // win.
    EXPECT_EQ(c.acc, 135);
    EXPECT_EQ(c.back, &q1);
    // The join cost is stored unweighted, although acc contains only half of it.
    EXPECT_EQ(c.concat, 40);
    EXPECT_EQ(nc.back, &n1);
    EXPECT_EQ(q1.useCount, 1);
    EXPECT_EQ(q2.useCount, 0);
    // Without predecessors only the weighted target counts.
    Call([&] { MIRTUSel::ConnectCandidates(ctx, false, nullptr, &c, &cur, nullptr); });
    EXPECT_EQ(c.acc, 15);
    EXPECT_EQ(c.back, nullptr);
    EXPECT_EQ(nc.back, nullptr);
    // With W6 = 100 target costs do not count at all.
    SetW(6, 100);
    c.target = 1000000;
    Call([&] { MIRTUSel::ConnectCandidates(ctx, false, &q1, &c, &cur, &cur); });
    // The join now counts in full, 100 + 40, and the huge target cost vanishes.
    EXPECT_EQ(c.acc, 140);
}

TEST_F(USelCost, BestPathEndTakesTheFirstCheapest) {
    CandEle a = Cand(1);
    CandEle b = Cand(2);
    CandEle c = Cand(3);
    MIRTUSel::PathNode na{}, nb{}, nc{};
    a.node = &na;
    b.node = &nb;
    c.node = &nc;
    a.acc = 50;
    b.acc = 40;
    c.acc = 40;
    a.next = &b;
    b.next = &c;
    // Trace level 1 makes the search report its outcome, including the case of an empty list.
    MIRTData::Switches(ctx).traceLevel = 1;
    console.Take();
    MIRTUSel::PathNode* best = nullptr;
    Call([&] { best = MIRTUSel::BestPathEnd(ctx, &a); });
    // b and c tie at 40 and the earlier one in the list wins, which keeps the choice repeatable.
    // The result is the candidate's path node, not the candidate.
    EXPECT_EQ(best, &nb);
    Call([&] { best = MIRTUSel::BestPathEnd(ctx, nullptr); });
    EXPECT_EQ(best, nullptr);
    EXPECT_EQ(console.Take(), "optimal path cost: 40\nno optimal path found\n");
}

}  // namespace
}  // namespace mirt
