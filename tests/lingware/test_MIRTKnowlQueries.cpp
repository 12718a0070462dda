/*
 * Runs the linguistic query functions on small hand-built tables and compares what they return,
 * write to the console and leave behind in the instance. It covers n-gram language scores, walks
 * over automaton transitions, transducer steps, terminal categories, feature unification, rule
 * lookup by left side, and phone properties. The fixture tests work on an instance made in SetUp,
 * whose trace level and captured console let them look inside a computation as well as at its
 * result. Unification keeps its variable bindings in that instance, so tests that unify also check
 * that the bindings are back in their rest state afterwards. Lookups follow a first/next pattern
 * in which a cursor carries the position from one call to the next.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "runtime/ModPAL.h"
#include "runtime/ModUnicode.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/KnowlBuilders.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
namespace K = MIRTKnowl;
using lingwrite::NfaSpec;

using lingwrite::Seq;

// Copies only the first count values, so that a sequence can be compared with a plain vector and
// whatever lies behind the count plays no part.
std::vector<int16_t> Values(const K::CatSeq& s) { return {s.values, s.values + s.count}; }

// Gives each test its own instance. The console capture is a member, so it exists before SetUp
// creates the instance and is still there when TearDown disposes of it.
class KnowlQueries : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        K::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    // The level lives in the module's shared block of this instance, so a change lasts until the
    // next call or the end of the test.
    void SetTraceLevel(int16_t level) { m2_defs::SharedBlock<K::Shared>(ctx, ModuleId::MIRTKnowl).traceLevel = level; }
    // Output is buffered by the instance, so it has to be flushed before the capture is read.
    // Taking it also empties the capture: a second call returns only what was written since the
    // first.
    std::string Console() {
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }
    // Every variable bound to itself and the trail empty.
    bool BindingsClear() {
        const K::Vars& v = m2_defs::VarBlock<K::Vars>(ctx, ModuleId::MIRTKnowl);
        // An unbound variable is stored as its own index, so variable 3 is free when bindings[3]
        // is 3. A zeroed array would therefore not count as clear.
        for (int32_t i = 0; i < K::kBindings; ++i) {
            if (v.bindings[i] != i) return false;
        }
        return v.trailCount == 0;
    }
    std::string ErrorMessage() { return m2_defs::Runtime(ctx).error.message; }

    platform::ConsoleCapture console;
    InstanceContext* ctx = nullptr;
};

// --- language detection -------------------------------------------------------------------

class LangDet : public KnowlQueries {
protected:
    // The base SetUp has to run first, since the n-gram table is built in the instance it creates.
    void SetUp() override {
        KnowlQueries::SetUp();
        // The entries cover one to three characters. "bc" is left out on purpose of the window
        // sums, and "q" has a positive value, which the scorer must not use.
        table = lingwrite::BuildNgramTable(ctx, {{"a", -1.0F}, {"b", -2.0F}, {"ab", -0.5F}, {"c", -3.0F},
                                                   {"abc", -0.1F}, {"q", 0.5F}});
    }
    // The default count of 1000 is larger than the short texts used here, so it means the whole
    // text. Longer texts must pass their own length or they are cut.
    float Score(std::string_view text, int32_t start = 0, int32_t count = 1000) {
        return K::LangDetScore(ctx, table, text, start, count);
    }
    const KD::NgramTable* table = nullptr;
};

TEST_F(LangDet, ScoresSumTheMixedLogProbabilitiesOfEachWindow) {
    struct Case {
        std::string text;
        float score;
    };
    // Each position adds ln(0.1 e^p1 + 0.2 e^p2 + 0.7 e^p3); a missing or positive n-gram counts -20.
    const Case cases[] = {
        {"", -20.0F},
        {"x", -40.0F},  // -20 + ln(1.0 * e^-20)
        {"q", -40.0F},  // a positive score counts as missing
        {"ab", -25.306255340576172F},
        {"abc", -25.75510025024414F},
        {"ABC", -25.75510025024414F},  // lowered first
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Score(c.text), c.score) << c.text;
    // Without a table every n-gram is missing, so "x" scores just as it does with a table that
    // lacks it, and the check below shows that no message is written.
    EXPECT_FLOAT_EQ(K::LangDetScore(ctx, nullptr, "x", 0, 1), -40.0F);
    EXPECT_EQ(Console(), "");
}

TEST_F(LangDet, MarkupAndTheRangeChangeNothingButWhatIsScored) {
    const float abc = Score("abc");
    // The tags stand inside and around the text to show that a window reaches across them: in
    // "ab<q q>c<>" the c still completes "abc". The last text needs its explicit length of 6,
    // because the constructor would otherwise stop at the NUL and the ignored "zz" would never be
    // passed in.
    const std::string same[] = {"a<b>bc", "<xyz>abc", "ab<q q>c<>", std::string("abc\0zz", 6)};
    for (const std::string& t : same) EXPECT_EQ(Score(t), abc) << t;
    EXPECT_EQ(Score("abc<zz"), abc);               // an open tag runs to the end
    // The leading "zz" must not enter the first windows either: scoring begins as if the text
    // started at offset 2.
    EXPECT_EQ(Score("zzabcz", 2, 3), abc);         // start and count select the characters
    EXPECT_EQ(Score("abc", 0, 2), Score("ab"));
    // A start below 0 or at or behind the end, here 3 for a text of three characters, leaves
    // nothing to score and gives the -20 of an empty text.
    for (int32_t start : {-1, 3, 100}) EXPECT_EQ(Score("abc", start, 5), -20.0F) << start;
    EXPECT_EQ(Score("abc", 0, 0), -20.0F);
}

TEST_F(LangDet, LongTextsScoreAsTheTracedWindowByWindowSum) {
    // Many distinct windows, so that the kept results of long texts are replaced often.
    std::string text;
    uint32_t seed = 7;
    for (int32_t i = 0; i < 20000; ++i) {
        // A fixed generator makes the same text on each run. The unsigned arithmetic wraps by
        // definition, and the upper bits pick one of the 13 characters, which include capitals and
        // tag brackets.
        seed = seed * 1103515245u + 12345u;
        text += "abcqxyzABC <>"[(seed >> 16) % 13];
    }
    // The length is passed because the default count would score only the first 1000 of the 20000
    // characters.
    const float fast = Score(text, 0, static_cast<int32_t>(text.size()));
    SetTraceLevel(2);
    const float traced = Score(text, 0, static_cast<int32_t>(text.size()));
    const std::string trace = Console();
    // The comparison is exact, not approximate: a kept result has to be the very value that
    // computing the window again would give, and the terms have to be added in the same order.
    EXPECT_EQ(fast, traced);
    EXPECT_NE(trace.find("   prob 3 "), std::string::npos);
    EXPECT_NE(trace.find("logprob of '"), std::string::npos);
}

// Drops the lines that begin with "*** " and keeps the rest with their newlines, so that traces
// can be compared without the messages mixed into them.
std::string WithoutMessages(const std::string& text) {
    std::string kept;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The end is one past the newline, or the text's size if the last line has none: for "ab"
        // find gives npos, the minimum is 1 and the end is 2. So pos grows in each round and the
        // loop ends.
        const std::size_t end = std::min(text.find('\n', pos), text.size() - 1) + 1;
        if (text.compare(pos, 4, "*** ") != 0) kept += text.substr(pos, end - pos);
        pos = end;
    }
    return kept;
}

TEST_F(LangDet, TextIsLoweredAsTheUnicodeModuleLowersIt) {
    // Capitals of several lengths, lowered characters longer than their capitals
    // (filling the copy exactly), malformed and cut sequences.
    const std::string texts[] = {"\xC3\x84" "B\xC3\x96x", "A\xC8\xBA" "b", "\xE0" "ab\x80" "C",
                                 "Q\xF0\x9F\x98\x80" "A\xC3", "\xC8\xBA"};
    // The literals above are split after some escapes because a following letter such as B or C
    // would be read as another hex digit. U+023A takes two bytes and its small letter three, so
    // "\xC8\xBA" lowers to exactly the size plus one that the buffer holds.
    for (const std::string& t : texts) {
        std::vector<char> lowered(t.size() + 1);
        bool ok = false;
        const int32_t n = ModUnicode::ToLowerUTF8(ctx, t.data(), static_cast<int32_t>(t.size()), lowered.data(),
                                                  static_cast<int32_t>(lowered.size()), ok);
        const std::string expected(lowered.data(), static_cast<std::size_t>(n));
        // Throws away what the direct lowering wrote, so that the next trace holds only the output
        // of the scoring.
        Console();
        SetTraceLevel(2);
        const float score = Score(t);
        // The first trace has to be taken before the second call to Score, or the two outputs
        // would run together. Only this one is filtered, so the comparison also requires that the
        // already lowered text is scored without a message.
        const std::string trace = WithoutMessages(Console());  // lowering tells about malformed bytes
        const float lowScore = Score(expected);
        EXPECT_EQ(trace, Console()) << t;
        SetTraceLevel(0);
        EXPECT_EQ(score, lowScore) << t;
    }
}

TEST_F(LangDet, TraceShowsTheWindowAndEachScore) {
    SetTraceLevel(2);
    Score("ab");
    const std::string trace = Console();
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test: the trace must open with the one-character window "a".
    EXPECT_EQ(trace.rfind("a\n   prob 1 ", 0), 0u) << trace;
    EXPECT_NE(trace.find("\nab\n   prob 1 "), std::string::npos) << trace;
    EXPECT_NE(trace.find("logprob of 'ab': "), std::string::npos) << trace;
    // The window trace begins at level 2, so level 1 must stay silent.
    SetTraceLevel(1);
    Score("ab");
    EXPECT_EQ(Console(), "");
}

// --- automaton and transducer ---------------------------------------------------------------

class Automaton : public KnowlQueries {
protected:
    void SetUp() override {
        KnowlQueries::SetUp();
        // The numbers are the start state 1, the final state 9 and then rows of from, to, symbol
        // and value, where symbol 0 means a transition without symbol. Two rows differ from others
        // by exactly kGramChains, which puts them in the same chain, so a lookup that trusted the
        // chain without comparing the key would return them too.
        nfa = lingwrite::BuildNfa(ctx, 1, 9,
                                    {{1, 2, 5, 10},
                                     {1, 5, 5 + KD::kGramChains, 12},  // same chain as symbol 5
                                     {3, 4, 5, 11},
                                     {6, 7, -3, 13},
                                     {2, 9, 0, 20},
                                     {2 + KD::kGramChains, 7, 0, 22},  // same chain as state 2
                                     {2, 3, 0, 21}});
    }
    const KD::NfaRecord* nfa = nullptr;
};

TEST_F(Automaton, SymbolLookupsWalkTheTransitionsOfThatSymbol) {
    EXPECT_EQ(K::GramStartCat(ctx, nfa), 1);
    struct Case {
        int32_t symbol;
        std::vector<std::array<int32_t, 3>> found;  // from, to, value in order
    };
    // The symbol is cut to 16 bits before the search, so 5 + 65536 finds what 5 finds. Symbol 5 +
    // kGramChains fits in 16 bits and must find only its own transition, although it shares the
    // chain.
    const Case cases[] = {
        {5, {{1, 2, 10}, {3, 4, 11}}},
        {5 + 65536, {{1, 2, 10}, {3, 4, 11}}},  // compared as 16 bits
        {5 + KD::kGramChains, {{1, 5, 12}}},
        {-3, {{6, 7, 13}}},
        {0, {}},  // transitions without symbol are found by state only
        {99, {}},
    };
    for (const Case& c : cases) {
        const KD::NfaTransition* cursor = nullptr;
        int32_t from = 0;
        int32_t to = 0;
        int32_t value = 0;
        // The first call already delivers a result, or -1 in all three outputs when there is none.
        // That is why the loop checks before it advances, and why the check behind it also covers
        // symbols with no transition.
        K::FirstGramEntry(ctx, nfa, c.symbol, cursor, from, to, value);
        for (const auto& f : c.found) {
            EXPECT_EQ((std::array<int32_t, 3>{from, to, value}), f) << c.symbol;
            K::NextGramEntry(ctx, c.symbol, cursor, from, to, value);
        }
        EXPECT_EQ((std::array<int32_t, 3>{from, to, value}), (std::array<int32_t, 3>{-1, -1, -1})) << c.symbol;
        EXPECT_EQ(cursor, nullptr);
        // The null cursor marks the end, and advancing it once more must give -1 again, not start
        // over or follow a null pointer.
        K::NextGramEntry(ctx, c.symbol, cursor, from, to, value);  // past the end stays there
        EXPECT_EQ(to, -1);
    }
}

TEST_F(Automaton, StateLookupsWalkTheTransitionsWithoutSymbol) {
    struct Step {
        int32_t to;
        bool isFinal;
        int32_t value;
        bool operator==(const Step&) const = default;
    };
    // State 2 must skip the row of 2 + kGramChains, which lies between its own two in the table.
    // Only the target 9 is reported as final, because it is the final state the automaton was
    // built with.
    const std::pair<int32_t, std::vector<Step>> cases[] = {
        {2, {{9, true, 20}, {3, false, 21}}},
        {2 + KD::kGramChains, {{7, false, 22}}},
        {1, {}},  // its transitions all carry a symbol
        {-2, {}},
    };
    for (const auto& [state, steps] : cases) {
        const KD::NfaTransition* cursor = nullptr;
        Step s{};
        K::FirstGramEntry2(ctx, nfa, state, cursor, s.to, s.isFinal, s.value);
        for (const Step& expected : steps) {
            EXPECT_EQ(s, expected) << state;
            K::NextGramEntry2(ctx, nfa, state, cursor, s.to, s.isFinal, s.value);
        }
        EXPECT_EQ(s, (Step{-1, false, -1})) << state;
    }
    const KD::NfaTransition* cursor = nullptr;
    Step s{};
    // A missing automaton counts as one without transitions: the outputs are the same -1, false
    // and -1 as at the end of a walk.
    K::FirstGramEntry2(ctx, nullptr, 2, cursor, s.to, s.isFinal, s.value);
    EXPECT_EQ(s, (Step{-1, false, -1}));
}

TEST_F(KnowlQueries, TransducerNextStateIsTheSignExtendedTableEntry) {
    KD::FstRecord fst{};
    fst.nrPairClasses = 3;
    fst.transitions = lingwrite::BuildShortArr(ctx, {2, 0, 3, -2, 7, -32768});
    struct Case {
        int32_t state;
        int16_t pairClass;
        int32_t next;
    };
    // States and pair classes count from 1, and a row holds one entry per pair class, so the entry
    // is at (state - 1) * 3 + (class - 1). State 2 with class 3 gives 3 + 2 = 5, the -32768, which
    // must come back negative and not as 32768.
    const Case cases[] = {{1, 1, 2}, {1, 2, 0}, {1, 3, 3}, {2, 1, -2}, {2, 2, 7}, {2, 3, -32768}};
    for (const Case& c : cases) {
        const KD::FstPair pair{nullptr, 1, 1, c.pairClass};
        EXPECT_EQ(K::FstNextState(ctx, &fst, c.state, &pair), c.next) << c.state << "/" << c.pairClass;
    }
    EXPECT_EQ(Console(), "");
    // A state or pair class outside its range never reads a neighbouring row.
    for (const Case& c : {Case{3, 1, 0}, Case{0, 3, 0}, Case{1, 0, 0}, Case{INT32_MIN, 1, 0}, Case{1, 4, 0},
                          Case{2, 0, 0}, Case{2, -1, 0}}) {
        // By the plain formula state 1 with class 4 would give index 3, the -2 that belongs to
        // state 2, and state 2 with class 0 would give the last entry of state 1. Both numbers
        // must therefore be checked one by one, not just the final index. For INT32_MIN the check
        // has to precede the subtraction, which would overflow.
        const KD::FstPair pair{nullptr, 1, 1, c.pairClass};
        EXPECT_EQ(K::FstNextState(ctx, &fst, c.state, &pair), 0) << c.state << "/" << c.pairClass;
        // A next state of 0 also occurs inside the table, for state 1 with class 2, so the message
        // is what tells a range error from a real 0.
        EXPECT_EQ(Console().rfind("*** FstNextState: state ", 0), 0u);
    }
}

// --- terminal categories ----------------------------------------------------------------------

TEST_F(KnowlQueries, TerminalCategoriesComeFromTheIndexOrFallBackToTheSymbol) {
    KD::LingTables tables{};
    tables.catSeq1 = lingwrite::BuildIntArr(ctx, {0, 1, 0, 6, -4});
    // Index 1: category 7 with (-5, 3); index 6: category 9 whose count 12 runs past the data.
    tables.catSeq2 = lingwrite::BuildShortArr(ctx, {0, 7, 2, -5, 3, 0, 9, 12, -1});
    struct Case {
        const KD::LingTables* tables;
        int32_t sym;
        int32_t first;
        std::vector<int16_t> seq;
    };
    // Symbols 0 and 2 have index 0 and symbol 4 a negative one, while 5 and -1 lie outside the
    // index array. These, like missing tables, give the symbol itself with no features. For symbol
    // 3 the count of 12 is cut to the single value that is left in the data.
    const Case cases[] = {
        {&tables, 1, 7, {-5, 3}}, {&tables, 3, 9, {-1}}, {&tables, 0, 0, {}},  {&tables, 2, 2, {}},
        {&tables, 4, 4, {}},      {&tables, 5, 5, {}},   {&tables, -1, -1, {}}, {nullptr, 1, 1, {}},
    };
    for (const Case& c : cases) {
        // Both outputs start with values that no case expects, so a path that forgets to set one
        // of them, such as the empty sequence of a fallback, is noticed.
        int32_t first = 99;
        K::CatSeq seq = Seq({1, 2, 3});
        K::GetTerminalCats(ctx, c.tables, c.sym, first, seq);
        EXPECT_EQ(first, c.first) << c.sym;
        EXPECT_EQ(Values(seq), c.seq) << c.sym;
    }
}

// --- unification -----------------------------------------------------------------------------

TEST_F(KnowlQueries, UnifyCatBindsAcrossSidesAndResolvesTheResult) {
    // Values of 0 and above are variables and negative ones constants. The two sequences are
    // unified position by position, and retIn, whose variables belong to side A, is then rewritten
    // with the bindings. In the case "constant binds the other side", A's 0 becomes -4 and B's 1
    // becomes -5, while A's own 1 stays free, so (0, 1) comes back as (-4, 1).
    struct Case {
        const char* name;
        std::vector<int16_t> a;
        std::vector<int16_t> b;
        std::vector<int16_t> retIn;
        bool ok;
        std::vector<int16_t> retOut;
    };
    const Case cases[] = {
        {"variable takes constant", {3}, {-7}, {3}, true, {-7}},
        {"constants differ", {-7}, {-8}, {3}, false, {}},
        {"counts differ", {3}, {3, -1}, {3}, false, {}},
        {"empty sequences", {}, {}, {4, -2}, true, {4, -2}},
        {"first binding holds on", {0, 0}, {-5, -6}, {0}, false, {}},
        {"constant binds the other side", {0, -5}, {-4, 1}, {0, 1}, true, {-4, 1}},
        // B's variable 0 is variable 50, bound to A's 0 and then to a constant.
        {"sides own their variables", {0, 0}, {0, -3}, {0}, true, {-3}},
        {"unbound variables stay", {2}, {-1}, {0, 2}, true, {0, -1}},
    };
    for (const Case& c : cases) {
        K::CatSeq out = Seq({9, 9, 9});
        // Starts as the opposite of the expected answer, so the call has to set it.
        bool ok = !c.ok;
        K::UnifyCat(ctx, nullptr, Seq(c.a), Seq(c.b), Seq(c.retIn), out, ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        // A failed unification leaves retOut alone.
        EXPECT_EQ(Values(out), c.ok ? c.retOut : (std::vector<int16_t>{9, 9, 9})) << c.name;
        // The bindings must be undone after a failure as well as after a success, or the next
        // unification would start with values left over from this one.
        EXPECT_TRUE(BindingsClear()) << c.name;
    }
}

TEST_F(KnowlQueries, UnifyCat2NeedsBothPairsWithTheSecondBSideApart) {
    struct Case {
        std::vector<int16_t> sc2A;
        std::vector<int16_t> sc2B;
        bool ok;
        std::vector<int16_t> retOut;
    };
    // First pair: A's 0 := -7 and B's 5 := -3.
    const Case cases[] = {
        {{0}, {-8}, false, {}},
        {{0}, {1}, true, {-7}},
        {{-4}, {5}, true, {-7}},  // the second B's 5 is not the first B's 5
        {{0, 0}, {-7}, false, {}},
    };
    // Side A is shared by both pairs: its 0 is -7 from the first pair, so matching it with -8 in
    // the second fails. The B sides are separate, so in the third case variable 5 is free to take
    // -4. If it were the first pair's 5, it would already be -3 and the case would fail.
    for (const Case& c : cases) {
        K::CatSeq out{};
        bool ok = !c.ok;
        K::UnifyCat2(ctx, nullptr, Seq({0, -3}), Seq({-7, 5}), Seq(c.sc2A), Seq(c.sc2B), Seq({0}), out, ok);
        EXPECT_EQ(ok, c.ok) << testing::PrintToString(c.sc2A) << testing::PrintToString(c.sc2B);
        // Only the result of a success is compared here, since out has no recognisable starting
        // value.
        if (c.ok) {
            EXPECT_EQ(Values(out), c.retOut);
        }
        EXPECT_TRUE(BindingsClear());
    }
}

TEST_F(KnowlQueries, CatMatchesTestsIdsAndFeaturesOnly) {
    struct Case {
        int32_t id1;
        std::vector<int16_t> seq1;
        int32_t id2;
        std::vector<int16_t> seq2;
        bool match;
    };
    // An empty first sequence matches any features, as in the first case, but this does not hold
    // the other way round: (0) against an empty sequence fails. The variable 0 cannot be -1 and -2
    // at once, so (0, 0) fails too.
    const Case cases[] = {
        {4, {}, 4, {-1, -2}, true}, {4, {-5}, 4, {-5}, true},  {4, {-5}, 4, {-6}, false},
        {4, {0}, 4, {-6}, true},    {4, {0, 0}, 4, {-1, -2}, false}, {4, {-5}, 5, {-5}, false},
        {4, {0}, 4, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(K::CatMatches(ctx, c.id1, Seq(c.seq1), c.id2, Seq(c.seq2)), c.match)
            << testing::PrintToString(c.seq1) << testing::PrintToString(c.seq2);
        EXPECT_TRUE(BindingsClear());
    }
}

TEST_F(KnowlQueries, VariablesOutOfScopeHaltAndLeaveNoBindings) {
    struct Case {
        const char* name;
        std::vector<int16_t> a;
        std::vector<int16_t> b;
        std::vector<int16_t> retIn;
    };
    // Variables of side B are stored from 50 upwards, so a 50 written on side A would be taken for
    // B's variable 0. A result bound to B's 3 fails for a related reason: that variable has no
    // meaning for the caller on side A. Several cases start with a pair that unifies, so the halt
    // comes in the middle of the work.
    const Case cases[] = {
        {"result bound to the other side", {0}, {3}, {0}},
        {"variable 50 on side A", {-1, 50}, {-1, -2}, {}},
        {"variable 50 on side B", {-1, 0}, {-1, 50}, {}},
        {"variable 50 in the result", {-1}, {-1}, {50}},
        {"largest variable", {-1, 32767}, {-1, 0}, {}},
    };
    for (const Case& c : cases) {
        // RunExport turns the halt into a status code, so the test goes on, and the same instance
        // serves the next case. This makes the check for clear bindings below matter.
        const int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext* x) {
            K::CatSeq out{};
            bool ok = false;
            K::UnifyCat(x, nullptr, Seq(c.a), Seq(c.b), Seq(c.retIn), out, ok);
        });
        EXPECT_EQ(status, -9999) << c.name;
        EXPECT_EQ(ErrorMessage(), "internal error: returned variable exceeds scope") << c.name;
        EXPECT_TRUE(BindingsClear()) << c.name;
    }
    console.Take();
}

TEST_F(KnowlQueries, UnificationTraceShowsBothSidesAndTheResult) {
    KD::LingTables tables{};
    // Constants are shown by name: -1 is the first entry, "sg", and -2 the second, "pl". Variables
    // appear with a question mark.
    tables.symTab4 = lingwrite::BuildSymTable(ctx, {"sg", "pl"});
    SetTraceLevel(3);
    K::CatSeq out{};
    bool ok = false;
    K::UnifyCat(ctx, &tables, Seq({3}), Seq({-2}), Seq({3, 1}), out, ok);
    // In the returned sequence ?3 has become pl through its binding, while ?1 was never bound and
    // is printed unchanged.
    EXPECT_EQ(Console(), "      unifying sc1A(?3)/sc1B(pl)\n      returning (?3,?1) as (pl,?1)\n");
    K::UnifyCat2(ctx, &tables, Seq({-1}), Seq({-2}), Seq({}), Seq({}), Seq({}), out, ok);
    EXPECT_EQ(Console(), "      unifying sc1A(sg)/sc1B(pl) and sc2A()/sc2B()\n      failed\n");
    // Unification is traced from level 3 on, one above the level that is enough for the language
    // scores.
    SetTraceLevel(2);
    K::UnifyCat(ctx, &tables, Seq({3}), Seq({-2}), Seq({3}), out, ok);
    EXPECT_EQ(Console(), "");
}

// --- accentuation and phrasing rules ------------------------------------------------------------

class AccPhr : public KnowlQueries {
protected:
    // A rule named name whose left side is category cat with the features (none for nullopt).
    KD::AccPhrRule* Rule(int32_t name, int32_t cat, std::optional<std::vector<int16_t>> feat,
                         int32_t kind = KD::kTermVariable) {
        // The rule's name goes into r.cat, which the tests read back to see which rule was found,
        // while the category that is searched for sits in the term on the left side.
        KD::ValueTerm& t = terms.emplace_back();
        t.kind = kind;
        t.value = cat;
        // Without a list the term has no feature vector at all. An empty list gives it a vector of
        // length 0, and the lookup has to accept both.
        if (feat) t.feat = &feats.emplace_back(lingwrite::MakeFeatVec(*feat));
        KD::AccPhrRule& r = rules.emplace_back();
        r.cat = name;
        r.lhsTerm = &t;
        return &r;
    }
    // Links the rules in the given order and hangs the first into the chain. The list must not be
    // empty, and the chain number must be the one the lookup computes for the category, as it is
    // not checked here.
    void Chain(int32_t chain, std::vector<KD::AccPhrRule*> chainRules) {
        set.rules[chain] = chainRules.front();
        for (std::size_t i = 0; i + 1 < chainRules.size(); ++i) chainRules[i]->next = chainRules[i + 1];
    }
    // Runs a whole lookup and collects the names in the order they are found. The node may be read
    // only while found is true.
    std::vector<int32_t> Found(const KD::AccPhrRules& s, int32_t catId, const K::CatSeq& seq) {
        std::vector<int32_t> names;
        bool found = false;
        K::AccPhrCursor cursor{};
        K::FirstAccPhrRule(ctx, &s, catId, seq, found, cursor);
        while (found) {
            names.push_back(cursor.node->cat);
            K::NextAccPhrRule(ctx, found, cursor);
        }
        EXPECT_TRUE(BindingsClear());
        return names;
    }
    // Deques, because rules point at terms, terms at feature vectors and rules at one another.
    // Appending to a deque leaves its elements where they are, whereas a growing vector would move
    // them and leave those pointers dangling.
    std::deque<KD::ValueTerm> terms;
    std::deque<MIRTSymTabDef::FeatVec> feats;
    std::deque<KD::AccPhrRule> rules;
    KD::AccPhrRules set{};
};

TEST_F(AccPhr, RulesOfTheCategoryWhoseLeftSideUnifiesAreFoundInChainOrder) {
    Chain(3, {Rule(1, 3, std::nullopt), Rule(2, 53, std::nullopt), Rule(3, 3, std::vector<int16_t>{-5}),
              Rule(4, 3, std::nullopt, KD::kTermAny), Rule(5, 3, std::vector<int16_t>{0}),
              Rule(6, 3, std::vector<int16_t>{})});
    Chain(47, {Rule(7, -3, std::nullopt)});
    struct Case {
        int32_t catId;
        std::vector<int16_t> seq;
        std::vector<int32_t> names;
    };
    // The chain is the category's non-negative remainder by 50, so 53 shares chain 3 and -3 falls
    // into chain 47. For category 3 with -6, rule 2 drops out by its category, rule 3 by its
    // constant -5 and rule 4 by its kind, which leaves 1, 5 and 6. With no features, rules 3 and 5
    // drop out because they ask for a value.
    const Case cases[] = {
        {3, {-6}, {1, 5, 6}},
        {3, {-5}, {1, 3, 5, 6}},
        {3, {}, {1, 6}},
        {53, {}, {2}},
        {3 + 65536, {}, {}},  // another chain
        {-3, {}, {7}},
        {4, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Found(set, c.catId, Seq(c.seq)), c.names) << c.catId;
    // The flag switches off the whole set, even though chain 3 still holds rules that would match.
    set.disabled = 1;
    EXPECT_EQ(Found(set, 3, Seq({})), std::vector<int32_t>{});
}

TEST_F(AccPhr, TheCursorKeepsItsOwnCopyOfTheFeaturesAndEndsWithTheLookup) {
    Chain(3, {Rule(1, 3, std::vector<int16_t>{-5}), Rule(2, 3, std::vector<int16_t>{-5})});
    K::CatSeq seq = Seq({-5});
    bool found = false;
    K::AccPhrCursor cursor{};
    K::FirstAccPhrRule(ctx, &set, 3, seq, found, cursor);
    ASSERT_TRUE(found);
    // Changes the caller's sequence between the two calls. Rule 2 asks for -5, so it is found only
    // if the cursor kept its own copy from the first call.
    seq.values[0] = -6;
    K::NextAccPhrRule(ctx, found, cursor);
    ASSERT_TRUE(found);
    EXPECT_EQ(cursor.node->cat, 2);
    K::NextAccPhrRule(ctx, found, cursor);
    EXPECT_FALSE(found);
    K::NextAccPhrRule(ctx, found, cursor);
    EXPECT_FALSE(found);
    // A lookup that finds nothing leaves nothing to continue from.
    K::FirstAccPhrRule(ctx, &set, 3, Seq({-5}), found, cursor);
    // The lookup before this one left the cursor on rule 1 with rule 2 still to come. A failed
    // lookup must clear that position, or the next call would return a rule of the old category.
    K::FirstAccPhrRule(ctx, &set, 4, Seq({-5}), found, cursor);
    EXPECT_FALSE(found);
    K::NextAccPhrRule(ctx, found, cursor);
    EXPECT_FALSE(found);
}

// --- phones -----------------------------------------------------------------------------------

TEST_F(KnowlQueries, PhonePropertiesAreReadThroughTheirSlots) {
    // The slots translate fixed positions into the property numbers used by the table, so slot 43
    // makes property 10 the one that is read. The table rows below hold a phone, a property number
    // and a value.
    KD::ImplIds ids{};
    ids.slots[43] = 10;
    ids.slots[44] = 11;
    ids.slots[59] = 20;
    ids.slots[78] = 21;
    ids.slots[79] = 22;
    ids.slots[80] = 23;
    ids.slots[82] = 24;
    const auto* props = lingwrite::BuildPropTable(
        ctx, {{1, 10, 4}, {1, 11, 2}, {2, 10, 0}, {2, 11, 3}, {3, 10, 5}, {5, 10, 6}, {5, 11, 0},
              {1, 20, 1}, {1, 21, 2}, {1, 22, 1}, {2, 21, 1}, {2, 23, 1}, {3, 24, 1}, {3, 24, 7}});
    // A phone is mapped only if both properties are present and the first is not zero. Phone 2 has
    // a 0 there and phone 3 lacks the second property, so both stay themselves with 0, even though
    // phone 2 has a 3 in the second. Phone 5 shows that a second value of 0 is accepted.
    const std::array<int32_t, 3> mapped[] = {{1, 4, 2}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 6, 0}};
    for (const auto& [phone, m, v] : mapped) {
        int32_t outM = -9;
        int32_t outV = -9;
        K::GetMappedPhone(ctx, &ids, props, phone, outM, outV);
        EXPECT_EQ(outM, m) << phone;
        EXPECT_EQ(outV, v) << phone;
    }
    using Test = bool (*)(InstanceContext*, const MIRTSymTabDef::PropTable*, const KD::ImplIds*, int32_t);
    struct Case {
        const char* name;
        Test test;
        std::vector<int32_t> phones;  // those of 1 to 4 that pass
    };
    // A phone passes if the property's value is 1, not merely if it is present: phone 1 has a 2
    // for slot 78 and fails that test, but passes the combined one through slot 79.
    const Case cases[] = {
        {"59", &K::TestPhoneProp59, {1}},        {"78", &K::TestPhoneProp78, {2}},
        {"78or79", &K::TestPhoneProp78or79, {1, 2}}, {"80", &K::TestPhoneProp80, {2}},
        {"82", &K::TestPhoneProp82, {3}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> passed;
        for (int32_t phone = 1; phone <= 4; ++phone) {
            if (c.test(ctx, props, &ids, phone)) passed.push_back(phone);
        }
        EXPECT_EQ(passed, c.phones) << c.name;
    }
}

// Inside 1 to 4 the result is 5 - n, and outside that range it is 0. The function takes no
// instance, so the test needs no fixture.
TEST(KnowlRank, InvertRank4ReversesOneToFour) {
    const std::pair<int32_t, int32_t> cases[] = {{1, 4}, {2, 3}, {3, 2}, {4, 1}, {0, 0}, {5, 0}, {-1, 0}};
    for (const auto& [n, r] : cases) EXPECT_EQ(K::InvertRank4(n), r) << n;
}

}  // namespace
}  // namespace mirt
