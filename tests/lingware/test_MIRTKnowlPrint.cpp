/*
 * Checks the text that the knowledge printers produce for categories, transducer pairs, value
 * terms, rules, prosodic properties and lexicon entries, and the results of the 16-bit string
 * procedures. The fixture builds small symbol tables on a fresh instance, and its helpers make
 * linked terms and capture console output, so a test compares one print call with one literal
 * string. Printers that fill a buffer are called directly with a capacity instead. The string
 * tests at the end stand outside the fixture and pass a null context.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTLex.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/KnowlBuilders.h"
#include "tools/lingwrite/LexiconBuilder.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
namespace K = MIRTKnowl;

using lingwrite::Seq;

// gtest constructs a new fixture object for each test, so the instance, tables and term pools
// start fresh and no test sees another's terms.
class KnowlPrint : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        K::Init(ctx);
        // Symbol numbers count from 1 in list order, and the expected texts depend on that order.
        // symTab1 supplies transducer symbols, symTab3 category names such as 1 = NOUN, and
        // symTab4 feature constants and category values such as 5 = five.
        tables.symTab1 = lingwrite::BuildSymTable(ctx, {"a", "b"});
        tables.symTab3 = lingwrite::BuildSymTable(ctx, {"NOUN", "VERB"});
        tables.symTab4 = lingwrite::BuildSymTable(ctx, {"x", "y", "sg", "pl", "five"});
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    // What the printer wrote to the console.
    std::string Printed(const std::function<void()>& print) {
        // Output still buffered from earlier calls is flushed and discarded first, so that the
        // result holds only what print wrote. The second flush is needed because text may still
        // sit in the ModPAL buffer when print returns.
        ModPAL::FlushConsole(ctx);
        console.Take();
        print();
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }
    // Builds one term owned by the fixture. Without features, feat is not assigned, which is how a
    // test gets a bare name such as NOUN instead of NOUN(?0).
    KD::ValueTerm* Term(int32_t kind, int32_t value, uint32_t ops = 0, bool negated = false,
                        std::vector<int16_t> feat = {}) {
        KD::ValueTerm& t = terms.emplace_back();
        t.kind = kind;
        t.value = value;
        t.ops = ops;
        t.negated = negated ? 1 : 0;
        if (!feat.empty()) t.feat = &feats.emplace_back(lingwrite::MakeFeatVec(feat));
        return &t;
    }
    KD::ValueTerm* Terms(std::vector<KD::ValueTerm*> list) {
        // Chains the terms in list order and leaves the last one's next untouched. The list must
        // not be empty, because front() is called on it.
        for (std::size_t i = 0; i + 1 < list.size(); ++i) list[i]->next = list[i + 1];
        return list.front();
    }

    platform::ConsoleCapture console;
    InstanceContext* ctx = nullptr;
    KD::LingTables tables{};
    // A deque keeps references to its elements valid when emplace_back adds more, so the pointers
    // handed out by Term survive later calls. A vector could reallocate and leave them dangling.
    std::deque<KD::ValueTerm> terms;
    std::deque<MIRTSymTabDef::FeatVec> feats;
};

TEST_F(KnowlPrint, CategorySequencesShowVariablesAndConstants) {
    // Zero and positive values print as variables, ?0 and ?49, while a negative value is a
    // constant looked up under its absolute number: -5 gives symbol 5, five.
    const std::pair<std::vector<int16_t>, std::string> cases[] = {
        {{0, -5}, "(?0,five)"}, {{}, "()"}, {{49, -1, -3}, "(?49,x,sg)"}, {{-32768}, "()"},  // no such symbol
    };
    for (const auto& [values, text] : cases) {
        char buf[40];
        K::CatSeqToText(ctx, &tables, Seq(values), buf, sizeof buf);
        EXPECT_EQ(std::string(buf), text);
    }
    console.Take();  // the message about the unknown symbol
    EXPECT_EQ(Printed([&] { K::WriteCatSeq(ctx, &tables, Seq({0, -5})); }), "(?0,five)");
    char cut[6];
    std::memset(cut, '#', sizeof cut);
    // The capacity passed is 4 although the array holds 6. The text fills those four places with
    // no terminator and the two # marks stay intact, so the comparison needs an explicit length.
    K::CatSeqToText(ctx, &tables, Seq({0, -5}), cut, 4);
    EXPECT_EQ(std::string(cut, 6), "(?0,##");
    EXPECT_EQ(Printed([&] { K::WriteCat(ctx, &tables, 1, Seq({0, -5})); }), "NOUN(?0,five)");
    // With an empty sequence WriteCat leaves out the parentheses, unlike CatSeqToText, which gives
    // ().
    EXPECT_EQ(Printed([&] { K::WriteCat(ctx, &tables, 2, Seq({})); }), "VERB");
    EXPECT_EQ(Printed([&] { K::TablesWriteSym(ctx, &tables, 2); }), "VERB");
    char sym[10];
    K::TablesSymString(ctx, &tables, 1, sym, sizeof sym);
    EXPECT_EQ(std::string(sym), "NOUN");
    K::TablesSymString(ctx, nullptr, 1, sym, sizeof sym);
    EXPECT_EQ(std::string(sym), "???");
}

TEST_F(KnowlPrint, TransducerPairsQuoteSymbolsAndShowNoSymbolAsAt) {
    // The first number is the symbol for mode 0 and the second the one for mode 1; mode 2 joins
    // both with a slash, and mode 3 prints nothing. Here 0 prints as @ and 2 as "b".
    const KD::FstPair pair{nullptr, 0, 2, 1};
    const KD::FstPair both{nullptr, 1, 2, 1};
    struct Case {
        const KD::FstPair* pair;
        int32_t mode;
        const char* text;
    };
    const Case cases[] = {
        {&pair, 0, "@"}, {&pair, 1, "\"b\""}, {&pair, 2, "@/\"b\""}, {&both, 2, "\"a\"/\"b\""}, {&both, 3, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Printed([&] { K::WriteTablesFstPair(ctx, &tables, c.pair, c.mode); }), c.text) << c.mode;
    }
    // WriteFstPair takes its symbol table directly, so the same numbers 1 and 2 now read NOUN and
    // VERB.
    EXPECT_EQ(Printed([&] { K::WriteFstPair(ctx, tables.symTab3, &both, 2); }), "\"NOUN\"/\"VERB\"");
}

TEST_F(KnowlPrint, ValueTermsShowNegationKindAndOperatorMark) {
    struct Case {
        KD::ValueTerm* term;
        const char* text;
    };
    // A text is built as negation, body, then operator mark: kind category, value 2, ops 6,
    // negated gives ~, ^y and *. The marks seen here are $ for 1, + for 3, * for 6 and @ for 7. An
    // unknown kind such as 9 has no body but still prints its mark.
    const Case cases[] = {
        {Term(KD::kTermCategory, 2, 6, true), "~^y*"},
        {Term(KD::kTermAny, 0, 3), "?+"},
        {Term(KD::kTermVariable, 2, 1, false, {0, -1}), "VERB(?0,x)$"},
        {Term(KD::kTermVariable, 1, 0), "NOUN"},
        {Term(KD::kTermConstant, 1, 7), "'OBR'@"},
        {Term(KD::kTermConstant, 4, 2), "'QOS'"},  // a set without a mark
        {Term(KD::kTermConstant, 5, 0), "'(unknown property'"},
        {Term(9, 5, 6), "*"},
        {nullptr, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Printed([&] { K::WritePropValue(ctx, &tables, c.term); }), c.text);
}

TEST_F(KnowlPrint, RulesAndAlternativesInTheirNotation) {
    KD::AccPhrRule rule{};
    rule.cat = 5;
    rule.lhsTerm = Term(KD::kTermVariable, 1, 0, false, {0});
    rule.term1 = Term(KD::kTermAny, 0);
    rule.term2 = Term(KD::kTermCategory, 1, 3);
    rule.term3 = Term(KD::kTermConstant, 2);
    EXPECT_EQ(Printed([&] { K::WriteAccPhrRule(ctx, &tables, &rule); }), "^five --> NOUN(?0) [ ?, ^x+, 'BOS' ]");
    // A missing middle term keeps its comma, so the remaining terms stay in recognisable
    // positions.
    rule.term2 = nullptr;
    EXPECT_EQ(Printed([&] { K::WriteAccPhrRule(ctx, &tables, &rule); }), "^five --> NOUN(?0) [ ?, , 'BOS' ]");

    // The second alternative is declared first because the first one stores its address. The
    // leading number selects the suffix: 1 gives :OL, 2 gives :FC and 0 none. The || appears only
    // where another alternative follows, and the indent is repeated on each line.
    KD::Alternative second{2, Term(KD::kTermCategory, 2), nullptr};
    KD::Alternative first{1, Terms({Term(KD::kTermAny, 0), Term(KD::kTermCategory, 1)}), &second};
    KD::Alternative plain{0, Term(KD::kTermAny, 0, 0, true), nullptr};
    EXPECT_EQ(Printed([&] { K::WriteRuleAlternatives(ctx, &tables, "  ", &first); }),
              "  [ ?, ^x ] :OL||\n  [ ^y ] :FC\n");
    EXPECT_EQ(Printed([&] { K::WriteRuleAlternatives(ctx, &tables, "", &plain); }), "[ ~? ]\n");
    EXPECT_EQ(Printed([&] { K::WriteRuleAlternatives(ctx, &tables, "", nullptr); }), "");

    KD::ValueTerm* prom = Terms({Term(KD::kTermAny, 0), Term(KD::kTermCategory, 2)});
    // int1 is printed in brackets ahead of its own term, so the two terms get different values to
    // show that they are not mixed up.
    prom->int1 = 3;
    prom->next->int1 = 1;
    EXPECT_EQ(Printed([&] { K::WriteProminence(ctx, &tables, prom); }), "<prom = [3] ? [1] ^y >\n");
}

TEST_F(KnowlPrint, ProsodicPropertiesShowSideLevelNameTermAndGrade) {
    struct Case {
        KD::ProsProp prop;
        const char* text;
    };
    // After the term come property, grade, level, side and a number that refines level 3. In the
    // third row, 2 is emph, 6 is XS, level 3 with -1 is prsyll and side 0 is l_; with 0 or 7 in
    // the last number, level 3 reads ssyll or flsyll.
    const Case cases[] = {
        {{nullptr, 0, 0, 0, 0, 0, nullptr}, "l_bnd = (no value)"},
        {{Term(KD::kTermCategory, 1), 0, 4, 2, 1, 0, nullptr}, "r_syll_br(^x) = M"},
        {{nullptr, 2, 6, 3, 0, -1, nullptr}, "l_prsyll_emph = XS"},
        {{nullptr, 3, 2, 3, 1, 0, nullptr}, "r_ssyll_rate = XL"},
        {{nullptr, 4, 1, 3, 0, 7, nullptr}, "l_flsyll_pitch = default"},
        {{nullptr, 5, 5, 1, 0, 0, nullptr}, "l_volume = H"},
        {{nullptr, 6, 3, 0, 0, 0, nullptr}, "l_stress = L"},
        {{nullptr, 1, 9, 0, 0, 0, nullptr}, "l_??? = ???"},
    };
    for (const Case& c : cases) EXPECT_EQ(Printed([&] { K::WriteProsProp(ctx, &tables, &c.prop); }), c.text);
}

TEST_F(KnowlPrint, GradesAndMarksByValue) {
    const std::tuple<int32_t, int32_t, const char*> grades[] = {
        {0, 3, "(no value)"}, {1, 2, "default"}, {2, 2, "XW"}, {4, 2, "M"}, {6, 2, "XS"},
        {2, 3, "XL"},         {5, 0, "H"},       {6, 4, "XH"}, {7, 3, "???"}, {-1, 2, "???"},
    };
    for (const auto& [value, property, text] : grades) {
        char buf[16];
        K::WritePropTerm(ctx, value, property, buf, sizeof buf);
        EXPECT_EQ(std::string(buf), text) << value << "/" << property;
    }
    const std::vector<std::string> boundaries = {".", "-", "|", "/", "???"};
    const std::vector<std::string> phrases = {".", "P", "T", "S", "Y", "W", "AI", "AM", "AF", "E", "???"};
    // The range runs past both ends of the known types. phrases is indexed without an upper check,
    // so raising the limit above 10 needs more entries there.
    for (int32_t t = -1; t <= 10; ++t) {
        char buf[8];
        K::BoundaryTypeMark(ctx, t, buf, sizeof buf);
        EXPECT_EQ(std::string(buf), t >= 0 && t < 4 ? boundaries[t] : "???") << t;
        K::PhraseTypeName(ctx, t, buf, sizeof buf);
        EXPECT_EQ(std::string(buf), t >= 0 ? phrases[t] : "???") << t;
    }
}

TEST_F(KnowlPrint, LexiconEntriesShowTheirWordAndPhoneticString) {
    MIRTLex::Lexicon* lex = lingwrite::BuildLexicon(ctx, {{"haus", 1, 1, "h aU s"}});
    bool found = false;
    MIRTLex::LexEntryPos entry{};
    MIRTLex::LookupWord(ctx, lex, "haus", found, entry);
    // A failed lookup must stop the test here, since the printers below would otherwise get an
    // entry that was never filled in.
    ASSERT_TRUE(found);
    EXPECT_EQ(Printed([&] { K::WriteLexWord(ctx, entry); }), "haus");
    EXPECT_EQ(Printed([&] { K::WriteLexPhonString(ctx, entry, nullptr); }), "h aU s");
}

TEST(KnowlU16, StringsCompareCopyAndHashBySymbol) {
    InstanceContext* ctx = nullptr;  // the string procedures use no state
    const int16_t s12[] = {1, 2, 0};
    const int16_t s123[] = {1, 2, 3, 0};
    const int16_t neg[] = {-1, 0};
    const int16_t unterminated[] = {1, 2};
    EXPECT_EQ(K::CompareU16Str(ctx, s12, 3, s123, 4), -1);
    EXPECT_EQ(K::CompareU16Str(ctx, s123, 4, s12, 3), 1);
    EXPECT_EQ(K::CompareU16Str(ctx, s12, 3, s12, 3), 0);
    EXPECT_EQ(K::CompareU16Str(ctx, neg, 2, s12, 3), -1);  // signed
    // Reaching the capacity ends a string just as a zero does, so these two symbols equal the
    // terminated 1, 2.
    EXPECT_EQ(K::CompareU16Str(ctx, unterminated, 2, s12, 3), 0);

    const int16_t src[] = {5, 6, 7, 8};
    struct Case {
        int32_t from;
        int32_t to;
        int32_t dstCap;
        std::vector<int16_t> dst;
        bool complete;
    };
    // The range includes from and excludes to. A zero is added only if room remains: 1..3 gives 6,
    // 7, 0 in four places, but just 6, 7 in two, which still counts as complete. Bounds outside
    // the source are clipped and reported as incomplete.
    const Case cases[] = {
        {1, 3, 4, {6, 7, 0, -9}, true}, {1, 3, 2, {6, 7}, true},   {1, 3, 1, {6}, false},
        {2, 6, 4, {7, 8, 0, -9}, false}, {-1, 1, 4, {5, 0, -9, -9}, false}, {2, 2, 4, {0, -9, -9, -9}, true},
    };
    for (const Case& c : cases) {
        // The -9 filler reveals writes beyond the copied symbols and their terminator.
        std::vector<int16_t> dst(static_cast<std::size_t>(c.dstCap), -9);
        // Starts as the opposite of the expected result, so the check fails if the call leaves it
        // unset.
        bool complete = !c.complete;
        K::CopyU16Str(ctx, src, 4, c.from, c.to, dst.data(), c.dstCap, complete);
        EXPECT_EQ(dst, c.dst) << c.from << ".." << c.to << " in " << c.dstCap;
        EXPECT_EQ(complete, c.complete) << c.from << ".." << c.to << " in " << c.dstCap;
    }

    // The last argument is the modulus: 1 * 137 + 2 = 139, and 139 % 29 = 23.
    EXPECT_EQ(K::HashU16Str(ctx, s12, 3, 29), (1 * 137 + 2) % 29);
    EXPECT_EQ(K::HashU16Str(ctx, neg, 2, 29), 65535 % 29);  // symbols hash unsigned
    // A capacity of 2 stops before the 3, so the hash matches that of 1, 2.
    EXPECT_EQ(K::HashU16Str(ctx, s123, 2, 29), (1 * 137 + 2) % 29);
    // A modulus of zero yields 0 instead of a division by zero.
    EXPECT_EQ(K::HashU16Str(ctx, s12, 3, 0), 0);
}

}  // namespace
}  // namespace mirt
