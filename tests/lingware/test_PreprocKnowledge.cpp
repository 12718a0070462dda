/*
 * Checks the layout that the network builder produces: entry 0 of each array is reserved, the name
 * lies in the character pool, and attribute values are packed term by term. Each test builds in a
 * fresh instance, which is disposed of afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "lingware/MIRTKnowlDefPreproc.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "tests/support/PreprocNetBuilder.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;

class PreprocNet : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTMem::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }
    InstanceContext* ctx = nullptr;
};

TEST_F(PreprocNet, EmptyNetworkHasOnlyEntryZeroAndItsName) {
    KD::PreprocKnowledge* k = testsupport::PreprocNetBuilder("").Build(ctx, MIRTMem::MemKind::permanent);
    // Character 0 is reserved and the empty name still needs its terminator at index 1.
    EXPECT_GE(k->counts[KD::kPreprocChars], 2);
    for (int32_t a = 1; a < KD::kPreprocArrays; ++a) EXPECT_EQ(k->counts[a], 1) << a;
    EXPECT_EQ(k->chars[0], 0);
    EXPECT_EQ(k->nameIndex, 1);
    const KD::PreprocTerm zero{};
    EXPECT_EQ(std::memcmp(&k->terms[0], &zero, sizeof zero), 0);
    EXPECT_EQ(k->memKind, MIRTMem::MemKind::permanent);
}

TEST_F(PreprocNet, AttributeValuesFollowTheirBitsInOrder) {
    testsupport::PreprocNetBuilder b("net");
    KD::PreprocTerm plain{};
    KD::PreprocTerm t{};
    // Three bits take three values. The plain term before it stores none and keeps attrIndex 0, so
    // this block starts at 1, right behind the reserved entry. AttrValueIndex then finds 2, 5 and
    // -7 in bit order.
    t.attrMask = 1u << KD::kAttrMinimum | 1u << KD::kAttrLen | 1u << KD::kAttrCost;
    int32_t first = b.AddTerm(plain, {});
    int32_t second = b.AddTerm(t, {2, 5, -7});
    KD::PreprocKnowledge* k = b.Build(ctx, MIRTMem::MemKind::permanent);
    const KD::PreprocTerm& withValues = k->terms[second];
    EXPECT_EQ(k->terms[first].attrIndex, 0);
    EXPECT_EQ(withValues.attrIndex, 1);
    EXPECT_EQ(k->attrValues[KD::AttrValueIndex(withValues, KD::kAttrMinimum)], 2);
    EXPECT_EQ(k->attrValues[KD::AttrValueIndex(withValues, KD::kAttrLen)], 5);
    EXPECT_EQ(k->attrValues[KD::AttrValueIndex(withValues, KD::kAttrCost)], -7);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(k->chars + k->nameIndex)), "net");
}

}  // namespace
}  // namespace mirt
