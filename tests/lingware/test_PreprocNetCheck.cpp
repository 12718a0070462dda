/*
 * Checks the validation of preprocessing networks. One small network that passes is the starting
 * point; tests then change single fields in place and ask PreprocNetworkValid again. Bad indexes
 * must be refused, while numbers that are not indexes must not matter.
 */
#include <gtest/gtest.h>

#include <functional>

#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTPILNetCheck.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "tests/support/PreprocNetBuilder.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;

constexpr uint32_t Bit(int32_t b) { return 1u << b; }

class PreprocNetCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTMem::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    // A small sound network: a letter term with a string, head, lex list, call
    // and output, a production, an output list with children and a context.
    KD::PreprocKnowledge* Sound() {
        testsupport::PreprocNetBuilder b("net");
        const int32_t text = b.AddText("abc");
        const int32_t list = b.AddSymList({4});
        b.AddOutNode({0, 0, text});  // 1: a string
        b.AddOutNode({0, 26, 1});    // 2: concat of node 1
        KD::PreprocTerm t{};
        t.attrMask = Bit(KD::kAttrOutput) | Bit(KD::kAttrString) | Bit(KD::kAttrHead) | Bit(KD::kAttrProduction) |
                     Bit(KD::kAttrLex) | Bit(KD::kAttrCost);
        t.termFlags = Bit(4) | Bit(KD::kTermEnd);
        // One value per mask bit, in bit order: output node 2, the string, the head, production 1,
        // the category list and the cost. They fill attrValues 1 to 6, behind the reserved entry
        // 0.
        b.AddTerm(t, {2, text, text, 1, list, -5});
        b.AddProduction({0, text, 1, 1});
        b.AddContext({text, 1, text});
        return b.Build(ctx, MIRTMem::MemKind::permanent);
    }
    // The value of attribute bit of term 1.
    int32_t& Value(KD::PreprocKnowledge* k, int32_t bit) { return k->attrValues[KD::AttrValueIndex(k->terms[1], bit)]; }

    InstanceContext* ctx = nullptr;
};

TEST_F(PreprocNetCheck, EveryIndexTheRunTimeFollowsIsChecked) {
    // Without this, a refusal below might come from the base network and prove nothing.
    ASSERT_TRUE(MIRTPIL::PreprocNetworkValid(*Sound()));
    struct Case {
        const char* name;
        std::function<void(KD::PreprocKnowledge*)> corrupt;
    };
    // Most cases use the first index past the end: nodes are 0 to 2, so 3 fails, and terms are 0
    // and 1, so 2 fails. Moving attrIndex from 1 to 2 makes the six values end at 7, one past the
    // last.
    const Case cases[] = {
        {"string offset past the pool", [&](KD::PreprocKnowledge* k) { Value(k, KD::kAttrString) = k->counts[0]; }},
        {"negative head offset", [&](KD::PreprocKnowledge* k) { Value(k, KD::kAttrHead) = -1; }},
        {"output past the nodes", [&](KD::PreprocKnowledge* k) { Value(k, KD::kAttrOutput) = 3; }},
        {"call past the productions", [&](KD::PreprocKnowledge* k) { Value(k, KD::kAttrProduction) = 2; }},
        {"category list past the store", [&](KD::PreprocKnowledge* k) { Value(k, KD::kAttrLex) = 3; }},
        {"attribute block past the values", [](KD::PreprocKnowledge* k) { k->terms[1].attrIndex = 2; }},
        {"successor past the terms", [](KD::PreprocKnowledge* k) { k->terms[1].next = 2; }},
        {"string node past the pool", [](KD::PreprocKnowledge* k) { k->outNodes[1].value = 1000; }},
        {"child past the nodes", [](KD::PreprocKnowledge* k) { k->outNodes[2].value = 3; }},
        {"next node past the nodes", [](KD::PreprocKnowledge* k) { k->outNodes[1].next = 3; }},
        {"production name past the pool", [](KD::PreprocKnowledge* k) { k->productions[1].nameIndex = -4; }},
        {"production start past the terms", [](KD::PreprocKnowledge* k) { k->productions[1].startTerm = 9; }},
        {"context name past the pool", [](KD::PreprocKnowledge* k) { k->contexts[1].networkName = 99; }},
        {"pool without its last terminator", [](KD::PreprocKnowledge* k) { k->chars[k->counts[0] - 1] = 'x'; }},
        {"empty array", [](KD::PreprocKnowledge* k) { k->counts[KD::kPreprocSymLists] = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The change is made in place, so each case starts from a new network.
        KD::PreprocKnowledge* k = Sound();
        c.corrupt(k);
        EXPECT_FALSE(MIRTPIL::PreprocNetworkValid(*k));
    }
}

TEST_F(PreprocNetCheck, ValuesThatAreNoIndexesPassAsTheyAre) {
    KD::PreprocKnowledge* k = Sound();
    Value(k, KD::kAttrCost) = -2000000000;
    // The same -7 would be refused as the offset of a string node; the kind decides whether the
    // value is an index.
    k->outNodes[1] = {0, 5, -7};       // a number
    k->outNodes[2] = {0, 27, 99999};   // a kind the run time does not know carries no value
    // If bit 20 counted as a value, the block of term 1 would grow to seven and run past the end
    // of attrValues.
    k->terms[1].attrMask |= Bit(20);   // bits above 14 carry no value
    EXPECT_TRUE(MIRTPIL::PreprocNetworkValid(*k));
}

}  // namespace
}  // namespace mirt
