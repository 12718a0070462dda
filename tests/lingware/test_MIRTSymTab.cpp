/*
 * Checks the symbol and property table queries against small tables made by the lingwrite
 * builders. A fixture gives each test its own instance and captures the instance's console,
 * because misuse shows up as console text and a neutral result, not as a crash. The property tests
 * extend that fixture with one table whose chains mix symbols, properties and conditional entries,
 * and walk it with the First and Next queries. Queries that take a context need one that has been
 * through NewInstance and then Init. The last test runs two instances on two threads.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lingware/MIRTSymTab.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/SymTabBuilder.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

namespace ST = MIRTSymTab;
using MIRTSymTabDef::FeatVec;
using MIRTSymTabDef::PropEntry;
using lingwrite::MakeFeatVec;
using lingwrite::PropSpec;

class SymTabTest : public ::testing::Test {
protected:
    // The console member is constructed before SetUp and destroyed after TearDown, so the capture
    // spans the whole life of the instance. Init works on the context and so has to follow
    // NewInstance.
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ST::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    // Flushes first so that text still held by the instance reaches the capture, then takes it.
    // Taking also empties the capture: each call returns only what was written since the previous
    // one, so an expectation left out would let its text spill into the next.
    std::string Console() {
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }
    // The buffer starts full of '#', so a position that SymString should have written but did not
    // shows up in the result. View ends at the first zero or at cap, which lets a text that fills
    // the buffer without a zero be read too.
    std::string Text(const MIRTSymTabDef::SymTable* t, int32_t sym, int32_t cap = 20) {
        std::string buf(static_cast<std::size_t>(cap), '#');
        ST::SymString(ctx, t, sym, buf.data(), cap);
        return std::string(View(buf.data(), cap));
    }

    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture console;
};

// The hash written out independently: unsigned bytes, factor 113, 1013 chains.
int32_t ExpectedBucket(const std::string& s) {
    // Taking the remainder at each step keeps the largest intermediate value at 1012 * 113 + 255 =
    // 114611, far from overflow. For "abc" h runs through 97, 929 and 737.
    int32_t h = 0;
    // With a signed char the byte 0xE9 would count as -23 instead of 233 and give a negative
    // index.
    for (unsigned char b : s) h = (h * 113 + b) % 1013;
    return h;
}

TEST_F(SymTabTest, TextsAreFoundByTheirWholeTextOnly) {
    const std::vector<std::string> texts = {"a", "abc", "\xE9", "x\xC4\x80y", "{L:de}"};
    auto* t = lingwrite::BuildSymTable(ctx, texts);
    // Symbol numbers follow the order of the list and start at 1, so "a" is 1 and "{L:de}" is 5.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(ST::KnownSymId(ctx, t, texts[i]), static_cast<int32_t>(i) + 1) << texts[i];
        // Bytes >= 0x80 hash as unsigned: the symbol sits in the chain the plain formula gives.
        ASSERT_EQ(ST::TextBucket(texts[i]), ExpectedBucket(texts[i]));
        // A lookup alone could not reveal a wrong hash, since building and searching might share
        // it. Walking the chain chosen by the independent formula does.
        bool inChain = false;
        for (const auto* e = t->buckets[ExpectedBucket(texts[i])]; e != nullptr; e = e->next) {
            inChain = inChain || e->id == static_cast<int32_t>(i) + 1;
        }
        EXPECT_TRUE(inChain) << texts[i];
    }
    EXPECT_EQ(ExpectedBucket("\xE9"), 0xE9);
    EXPECT_EQ(ST::KnownSymId(ctx, t, "ab"), -1);  // a prefix of a stored text
    EXPECT_EQ(ST::KnownSymId(ctx, t, "abcd"), -1);
    EXPECT_EQ(ST::KnownSymId(ctx, t, ""), -1);
    // The explicit length 6 keeps the zero and the "zz" inside the view; a view made from the bare
    // literal would already end after "abc".
    EXPECT_EQ(ST::KnownSymId(ctx, t, std::string_view("abc\0zz", 6)), 2);  // the text ends at its first zero
    // Five texts give 6 because the count includes number 0, which no text has. Legal numbers run
    // from 1 to NrSyms - 1.
    EXPECT_EQ(ST::NrSyms(ctx, t), 6);
    EXPECT_EQ(Console(), "");
}

TEST_F(SymTabTest, SymbolNumbersOutsideTheTableAreReported) {
    auto* t = lingwrite::BuildSymTable(ctx, {"p", "t", "kh"});
    EXPECT_EQ(Text(t, 3), "kh");  // nrSyms - 1 is the last legal number
    EXPECT_EQ(Text(t, 1), "p");
    EXPECT_EQ(Console(), "");
    // With three texts these are the number just below the first, the number just above the last,
    // and a negative one.
    for (int32_t sym : {0, 4, -7}) {
        EXPECT_EQ(Text(t, sym), "");
        EXPECT_EQ(Console(), "*** MIRTSymTab.SymString: illegal symbol number: " + std::to_string(sym) + "\n");
    }
    ST::WriteSym(ctx, t, 3);
    EXPECT_EQ(Console(), "kh");
    ST::WriteSym(ctx, t, 4);
    EXPECT_EQ(Console(), "*** MIRTSymTab.WriteSym: illegal symbol number: 4\n");
}

TEST_F(SymTabTest, NilSymbolTableGivesNeutralResults) {
    EXPECT_EQ(ST::KnownSymId(ctx, nullptr, "a"), -1);
    EXPECT_EQ(Console(), "*** MIRTSymTab.KnownSymId: inexistent symbol table\n");
    EXPECT_EQ(ST::NrSyms(ctx, nullptr), 0);
    EXPECT_EQ(Console(), "*** MIRTSymTab.NrSyms: inexistent symbol table\n");
    // For a missing table the placeholder goes into the caller's buffer and nothing is printed:
    // the console check at the end of this test sees only the output of WriteSym.
    EXPECT_EQ(Text(nullptr, 1), "???");
    EXPECT_EQ(Text(nullptr, 1, 2), "??");  // cut to the buffer
    ST::WriteSym(ctx, nullptr, 1);
    EXPECT_EQ(Console(), "???");
}

// A position counts only when both values are bound, that is negative as int16_t: -32767 is 0x8001
// and -32766 is 0x8002. So 5 against 9 does not matter, while 0x8001 against 0x8002 decides
// against a match. The two counts must be equal before any value matters.
TEST(FeatVecMatch, BoundValuesDecide) {
    struct Case {
        std::vector<int16_t> cond;
        std::vector<int16_t> given;
        bool match;
    };
    const int16_t b1 = -32767;  // bit 15 set: bound values
    const int16_t b2 = -32766;
    const Case cases[] = {
        {{b1, 5}, {b1, 9}, true},    // unbound second positions take no part
        {{b1, 5}, {b2, 5}, false},   // two bound values that differ
        {{b1, 5}, {3, 5}, true},     // bound against unbound
        {{b1}, {b1, 5}, false},      // counts differ
        {{}, {}, true},
    };
    for (const Case& c : cases) {
        const FeatVec cond = MakeFeatVec(c.cond);
        const FeatVec given = MakeFeatVec(c.given);
        EXPECT_EQ(ST::FeatVecMatches(&cond, &given), c.match) << c.cond.size() << " " << c.given.size();
    }
    const FeatVec any = MakeFeatVec({b1});
    // The first argument is the condition. Without a condition everything matches, but a condition
    // is not met by a missing vector.
    EXPECT_TRUE(ST::FeatVecMatches(nullptr, &any));
    EXPECT_FALSE(ST::FeatVecMatches(&any, nullptr));
    // A count above the record's capacity compares only the stored values.
    const FeatVec longA = MakeFeatVec({b1, b1, b1, b1, b1, b1, b1, b1, b1}, 12);
    const FeatVec longB = MakeFeatVec({b1, b1, b1, b1, b1, b1, b1, b1, b1}, 12);
    EXPECT_TRUE(ST::FeatVecMatches(&longA, &longB));
}

class PropTabTest : public SymTabTest {
protected:
    // Members are initialised in the order of their declaration, so bound has to stay above match,
    // which uses it. Both -32000 and -31000 are negative and therefore bound, and they differ; the
    // 1 behind them is unbound and never decides.
    const int16_t bound = -32000;
    const FeatVec match = MakeFeatVec({bound, 1});
    const FeatVec other = MakeFeatVec({-31000, 1});
    // sym 5 prop 1 holds 10 (plain), 20 (conditional), 30 (plain) in chain order,
    // with entries of sym 1005 and of another property between them.
    const MIRTSymTabDef::PropTable* Table() {
        // Each row gives symbol, property, value and, where present, the condition vector. Rows
        // for 5 and 1005 land in the same chain, and the order of the rows is the chain order that
        // the walks below expect.
        return lingwrite::BuildPropTable(ctx, {{1005, 1, 99},
                                                 {5, 1, 10},
                                                 {5, 2, 77},
                                                 {5, 1, 20, std::vector<int16_t>{bound, 4}},
                                                 {1005, 1, 98},
                                                 {5, 1, 30},
                                                 {2000, 3, -1},
                                                 {7, 3, 40, std::vector<int16_t>{bound, 4}}});
    }

    using First = std::function<void(const PropEntry*&, int32_t&)>;
    using Next = std::function<void(const PropEntry*&, int32_t&)>;
    // Runs a First query and then its Next query until the entry becomes null. Both set the entry
    // and the value through references, and the value must agree with the entry at each stop.
    // endValue receives what the final, unsuccessful call left in v, which is where the query
    // families differ: 0 for the ValEntry pair, -1 for the IntVal pairs.
    std::vector<int32_t> Walk(const First& first, const Next& next, int32_t& endValue) {
        std::vector<int32_t> values;
        const PropEntry* e = nullptr;
        int32_t v = 0;
        for (first(e, v); e != nullptr; next(e, v)) {
            EXPECT_EQ(v, e->value);
            values.push_back(v);
        }
        endValue = v;
        return values;
    }
};

TEST_F(PropTabTest, ConditionalEntriesNeedAMatchingVector) {
    auto* t = Table();
    // The only entry for symbol 7 is conditional. Queries without a vector pass over it, so the
    // symbol looks as if it had no value.
    EXPECT_EQ(ST::FirstVal(ctx, t, 7, 3), nullptr);
    EXPECT_EQ(ST::IntPropVal(ctx, t, 7, 3), -1);
    // The condition {-32000, 4} meets {-32000, 1}: the first values are bound and equal, and the 4
    // and 1 are unbound.
    const PropEntry* e = ST::FirstFeatMatchedVal(ctx, t, 7, 3, &match);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 40);
    EXPECT_EQ(ST::FirstFeatMatchedVal(ctx, t, 7, 3, &other), nullptr);
    // The bound value agrees here, but one value against two in the condition is already a
    // mismatch.
    const FeatVec shorter = MakeFeatVec({bound});
    EXPECT_EQ(ST::FirstFeatMatchedVal(ctx, t, 7, 3, &shorter), nullptr);
    EXPECT_TRUE(ST::HasIntPropValue(ctx, t, 7, 3, 40));  // conditions are ignored here
    EXPECT_FALSE(ST::HasIntPropValue(ctx, t, 7, 3, 41));
    EXPECT_EQ(ST::IntPropVal(ctx, t, 5, 1), 10);
    EXPECT_EQ(ST::IntPropVal(ctx, t, 2000, 3), -1);  // a stored -1 reads like no entry
    EXPECT_EQ(ST::IntPropVal(ctx, t, 5, 9), -1);
    EXPECT_EQ(Console(), "");
}

TEST_F(PropTabTest, SymbolsShareChainsByTheirLastThreeDigits) {
    auto* t = Table();
    EXPECT_TRUE(ST::HasProp(ctx, t, 2000));  // no upper bound
    // Symbol 1000 leads to the chain that holds 2000, so a query has to compare the symbol stored
    // in each entry and not just find the chain occupied. In the same way 1005 below must yield
    // its own 99 and not the 10 of symbol 5.
    EXPECT_FALSE(ST::HasProp(ctx, t, 1000));  // same chain, other symbol
    EXPECT_EQ(ST::SymBucket(1000), ST::SymBucket(2000));
    EXPECT_EQ(ST::IntPropVal(ctx, t, 1005, 1), 99);
    EXPECT_TRUE(ST::HasProp(ctx, t, 7));
    EXPECT_FALSE(ST::HasProp(ctx, t, 8));
    EXPECT_EQ(Console(), "");
}

TEST_F(PropTabTest, NextQueriesGoOnInChainOrder) {
    auto* t = Table();
    int32_t end = 0;
    // The walk has to step over the entries of symbol 1005 and of property 2, and over the
    // conditional 20.
    EXPECT_EQ(Walk([&](auto& e, auto& v) { ST::FirstValEntry(ctx, t, 5, 1, e, v); },
                   [&](auto& e, auto& v) { ST::NextValEntry(ctx, e, v); }, end),
              (std::vector<int32_t>{10, 30}));
    EXPECT_EQ(end, 0);
    EXPECT_EQ(Walk([&](auto& e, auto& v) { ST::FirstIntVal(ctx, t, 5, 1, e, v); },
                   [&](auto& e, auto& v) { ST::NextIntVal(ctx, e, v); }, end),
              (std::vector<int32_t>{10, 30}));
    EXPECT_EQ(end, -1);
    EXPECT_EQ(Walk([&](auto& e, auto& v) { ST::FirstFeatMatchedIntVal(ctx, t, 5, 1, &match, e, v); },
                   [&](auto& e, auto& v) { ST::NextFeatMatchedIntVal(ctx, &match, e, v); }, end),
              (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(end, -1);
    // A vector that fails the condition drops only the 20; entries without a condition stay in the
    // result.
    EXPECT_EQ(Walk([&](auto& e, auto& v) { ST::FirstFeatMatchedIntVal(ctx, t, 5, 1, &other, e, v); },
                   [&](auto& e, auto& v) { ST::NextFeatMatchedIntVal(ctx, &other, e, v); }, end),
              (std::vector<int32_t>{10, 30}));
    // The Next queries start from any entry they are given.
    const PropEntry* e = ST::FirstFeatMatchedVal(ctx, t, 5, 1, &match);
    e = ST::NextFeatMatchedVal(ctx, e, &match);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 20);
    int32_t v = 0;
    // No symbol or property is passed, so the search goes on for those of the entry itself.
    // Starting from the conditional 20 is allowed, and the next plain value is 30.
    ST::NextIntVal(ctx, e, v);
    EXPECT_EQ(v, 30);
    // v still holds 30 here, so reading 0 afterwards proves that the call writes v even when there
    // is no entry to start from.
    e = nullptr;
    ST::NextValEntry(ctx, e, v);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(ST::NextFeatMatchedVal(ctx, nullptr, &match), nullptr);
    EXPECT_EQ(Console(), "");
}

TEST_F(PropTabTest, MisuseIsReportedWithANeutralResult) {
    auto* t = Table();
    const PropEntry* e = nullptr;
    int32_t v = 0;
    struct Case {
        // The name expected in the message, which is that of the routine doing the check.
        // IntPropVal, FirstValEntry and FirstIntVal therefore report as FirstVal, and
        // FirstFeatMatchedIntVal as FirstFeatMatchedVal.
        std::string proc;
        std::function<bool(const MIRTSymTabDef::PropTable*, int32_t)> neutral;
    };
    const Case cases[] = {
        {"HasProp", [&](auto* tab, int32_t s) { return !ST::HasProp(ctx, tab, s); }},
        {"FirstVal", [&](auto* tab, int32_t s) { return ST::FirstVal(ctx, tab, s, 1) == nullptr; }},
        {"FirstVal", [&](auto* tab, int32_t s) { return ST::IntPropVal(ctx, tab, s, 1) == -1; }},
        {"FirstVal",
         [&](auto* tab, int32_t s) {
             ST::FirstValEntry(ctx, tab, s, 1, e, v);
             return e == nullptr && v == 0;
         }},
        {"FirstVal",
         [&](auto* tab, int32_t s) {
             ST::FirstIntVal(ctx, tab, s, 1, e, v);
             return e == nullptr && v == -1;
         }},
        {"FirstFeatMatchedVal", [&](auto* tab, int32_t s) { return ST::FirstFeatMatchedVal(ctx, tab, s, 1, &match) == nullptr; }},
        {"FirstFeatMatchedVal",
         [&](auto* tab, int32_t s) {
             ST::FirstFeatMatchedIntVal(ctx, tab, s, 1, &match, e, v);
             return e == nullptr && v == -1;
         }},
        {"HasIntPropValue", [&](auto* tab, int32_t s) { return !ST::HasIntPropValue(ctx, tab, s, 1, 10); }},
    };
    for (const Case& c : cases) {
        // The console is emptied after each call, so each message is tied to one call and a second
        // report from the same call would fail the comparison.
        EXPECT_TRUE(c.neutral(nullptr, 5)) << c.proc;
        EXPECT_EQ(Console(), "*** MIRTSymTab." + c.proc + ": inexistent property table\n");
        EXPECT_TRUE(c.neutral(t, 0)) << c.proc;
        EXPECT_EQ(Console(), "*** MIRTSymTab." + c.proc + ": illegal symbol number: 0\n");
    }
}

TEST(SymTabThreads, InstancesBuildAndQueryTheirOwnTables) {
    // Runs in its own thread with its own instance and reports through ok, leaving the
    // expectations to the main thread.
    auto run = [](int32_t seed, bool& ok) {
        InstanceContext* ctx = m2_defs::NewInstance();
        ST::Init(ctx);
        std::vector<std::string> texts;
        std::vector<PropSpec> props;
        // Symbols 1 to 3000 put exactly three entries in each property chain, for example 1, 1001
        // and 2001. Values start at 10000 for seed 1 and at 20000 for seed 2, so an entry taken
        // from the other instance would be noticed.
        for (int32_t i = 0; i < 3000; ++i) {
            texts.push_back(lingwrite::StrCat({"s", std::to_string(seed), "_", std::to_string(i)}));
            props.push_back({i + 1, 1, seed * 10000 + i});
        }
        auto* t = lingwrite::BuildSymTable(ctx, texts, MIRTMem::MemKind::permanent);
        auto* p = lingwrite::BuildPropTable(ctx, props);
        // Set only once both tables are built; from here on a single wrong lookup turns it false
        // for good.
        ok = true;
        for (int32_t i = 0; i < 3000; ++i) {
            const int32_t id = ST::KnownSymId(ctx, t, texts[static_cast<std::size_t>(i)]);
            ok = ok && id == i + 1 && ST::IntPropVal(ctx, p, id, 1) == seed * 10000 + i;
        }
        m2_defs::DisposeInstance(ctx);
    };
    bool ok1 = false;
    bool ok2 = false;
    // std::thread copies its arguments, so std::ref is needed for the result to reach ok1 and ok2.
    std::thread a(run, 1, std::ref(ok1));
    std::thread b(run, 2, std::ref(ok2));
    // Joining makes the writes of the threads visible here; the flags must not be read earlier.
    a.join();
    b.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

}  // namespace
}  // namespace mirt
