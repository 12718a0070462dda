/*
 * Checks how single tokens are matched against the terms of preprocessing rules, together with the
 * text helpers this rests on: case forms, Roman numerals, lexicon lookups and literal comparison.
 * Most tests compile a small network, start the channel with it, add tokens through `rig` and look
 * at the result of a flushed run. Two tests go below the search and drive a path by hand, so they
 * must first move its element onto the term to be matched. Where output is compared, the console
 * is emptied beforehand, because it collects everything printed since the last `Take`.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/MIRTOS.h"
#include "tests/linguistic/PreprocFixture.h"

namespace mirt {
namespace {

using MIRTPreproc::kSearchFound;
using MIRTPreproc::kSearchNoReading;

// One simple token against a one-term production.
struct ClassCase {
    // The right-hand side of the one production; the loop adds the name and the closing full stop.
    const char* body;
    MIRTData::SimpleTokenType type;
    const char* text;
    // Handed over separately from the text, since range tests go by this number and not by the
    // digits.
    int32_t value;
    bool reads;
};

TEST_F(PreprocTest, ClassTestsOfOneToken) {
    using T = MIRTData::SimpleTokenType;
    // Pairs that differ in one point show where a test draws its line. "07" has the value 7 and
    // lies in 1 to 31, but nlz refuses its leading zero. eol<2> wants exactly two line ends, with
    // one or three failing. A tail longer than the text does not match: "1994" against "994".
    // Lengths count characters, so the four bytes of r\xC3\xA9p satisfy len<3>. Roman numerals may
    // be upper or lower case but not mixed.
    const ClassCase cases[] = {
        {"W<len<1>>", T::STSPACE, " ", 0, true},
        {"W<len<1>>", T::STSPACE, "  ", 0, false},
        {"W<eol<2>>", T::STSPACE, "\n\n", 0, true},
        {"W<eol<2>>", T::STSPACE, " \n", 0, false},
        {"W<eol<2>>", T::STSPACE, "\n \n\n", 0, false},
        {"D<valrange<1, 31>>", T::STDIGIT, "07", 7, true},
        {"D<valrange<1, 31>, nlz>", T::STDIGIT, "07", 7, false},
        {"D<valrange<1, 31>, nlz>", T::STDIGIT, "7", 7, true},
        {"D<valrange<1, 31>>", T::STDIGIT, "32", 32, false},
        {"D<len<4>, head<\"19\">>", T::STDIGIT, "1994", 1994, true},
        {"D<tail<\"1994\">>", T::STDIGIT, "994", 994, false},
        {"L<suc>", T::STLETTER, "Paris", 0, true},
        {"L<suc>", T::STLETTER, "PARIS", 0, false},
        {"L<suc>", T::STLETTER, "paris", 0, false},
        {"L<auc>", T::STLETTER, "PARIS", 0, true},
        {"L<auc>", T::STLETTER, "Paris", 0, false},
        {"L<alc>", T::STLETTER, "paris", 0, true},
        {"L<roman>", T::STLETTER, "MCMXCIV", 0, true},
        {"L<roman>", T::STLETTER, "xiv", 0, true},
        {"L<roman>", T::STLETTER, "XiV", 0, false},
        {"L<roman>", T::STLETTER, "IIII", 0, false},
        {"L<roman>", T::STLETTER, "IC", 0, false},
        {"L<\"dr\", ci>", T::STLETTER, "DR", 0, true},
        {"L<\"Dr\">", T::STLETTER, "dr", 0, false},
        {"L<\"McDonald\", cis>", T::STLETTER, "mcDonald", 0, true},
        {"L<\"McDonald\", cis>", T::STLETTER, "Mcdonald", 0, false},
        {"L<lenrange<2, 3>, tail<\"ab\">>", T::STLETTER, "cab", 0, true},
        {"L<tail<\"abcd\">>", T::STLETTER, "bcd", 0, false},
        {"L<mid<\"\xC3\xA9\">, len<3>>", T::STLETTER, "r\xC3\xA9p", 0, true},
        {"L<id<1>>", T::STLETTER, "a", 0, false},
        {"S<len<2>>", T::STSEQ, "$%", 0, true},
        {"S<\"$%\">", T::STSEQ, "%$", 0, false},
        {"C<\".\">", T::STCHAR, ".", 0, true},
        {"C<\".\">", T::STCHAR, ",", 0, false},
        {"L", T::STDIGIT, "1", 1, false},
        {"B L", T::STBEGIN, "", 0, false},  // a reading needs its L as well
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(std::string(c.body) + " on '" + c.text + "'");
        // Each case needs its own network, so the rig is set up afresh; otherwise tokens and rules
        // of the case before would still take part.
        Restart();
        StartWith(Network(std::string("Pa = ") + c.body + " ."));
        rig->Token(c.type, c.text, 0, c.value);
        // The run is flushed, so the search has to decide with the one token it has instead of
        // waiting for another.
        EXPECT_EQ(rig->Run(true), c.reads ? kSearchFound : kSearchNoReading);
    }
}

TEST_F(PreprocTest, StartInsensitiveWordListLowersOnlyItsFirstLetter) {
    // The freedom covers the first letter of the whole entry, not of each word: "new York" reads,
    // while "new york" fails at its second word and "NEW York" within its first.
    const std::vector<std::pair<std::string, bool>> texts = {
        {"New York", true}, {"new York", true}, {"NEW York", false}, {"new york", false}};
    for (const auto& [text, reads] : texts) {
        SCOPED_TRACE(text);
        Restart();
        StartWith("WORDCIS \"New York\" \"x\"");
        rig->Text(text);
        // The entry spans three tokens (word, blank, word). The count is looked at only when a
        // reading was found, and it rules out a shorter one.
        EXPECT_EQ(rig->Run(true) == kSearchFound && rig->BestTokens() == 3, reads);
    }
}

TEST_F(PreprocTest, BeginAndEndTokensAndSubTypes) {
    StartWith(Network("Pa = B L<id<1>> E ."));
    rig->Token(Type::STBEGIN, "");
    // The 1 is the sub-type that id<1> asks for; the letter "a" with sub-type 0 failed the same
    // test above.
    rig->Token(Type::STLETTER, "\xCE\xB1", 1);
    rig->Token(Type::STEND, "");
    EXPECT_EQ(rig->Run(true), kSearchFound);
    // Begin and end tokens have no text but count as tokens read like the letter between them.
    EXPECT_EQ(rig->BestTokens(), 3);
}

TEST_F(PreprocTest, RomanNumeralValues) {
    // MCMXCIV is 1000 + 900 + 90 + 4 = 1994. The empty text is accepted and has the value 0, so a
    // caller that needs a real numeral must check for emptiness itself.
    const std::vector<std::pair<std::string, int32_t>> numerals = {
        {"MCMXCIV", 1994}, {"xiv", 14}, {"MMMM", 4000}, {"XL", 40}, {"cd", 400}, {"", 0}};
    for (const auto& [text, want] : numerals) {
        // Starts at a value no numeral here has, so that the 0 for the empty text must have been
        // written by the call.
        int32_t value = -1;
        EXPECT_TRUE(MIRTPreproc::IsRomanNumeral(ctx, text, value)) << text;
        EXPECT_EQ(value, want) << text;
    }
    // Refused are mixed case, four ones in a row, a subtraction that is not allowed (IC), a
    // repeated five, digits, and a letter outside ASCII.
    for (const char* text : {"XiV", "IIII", "IC", "VV", "12", "\xC3\x89"}) {
        int32_t value = 0;
        EXPECT_FALSE(MIRTPreproc::IsRomanNumeral(ctx, text, value)) << text;
    }
}

TEST_F(PreprocTest, CaseFormsOfATokenEntry) {
    // The empty text counts as capitalised, so a true result does not promise a first letter.
    EXPECT_TRUE(MIRTPreproc::IsCapitalised(ctx, ""));
    EXPECT_TRUE(MIRTPreproc::IsCapitalised(ctx, "\xC3\x89t\xC3\xA9"));  // Été
    EXPECT_FALSE(MIRTPreproc::IsCapitalised(ctx, "\xC3\x89T"));
    char form[8];
    // Only the first character is lowered and the rest keeps its case, also when that character
    // takes two bytes.
    MIRTPreproc::LexiconForm(ctx, "\xC3\x89TE", form, sizeof form);
    EXPECT_STREQ(form, "\xC3\xA9TE");
    // Lowered text that does not fit is cut before the character that would not fit whole.
    char lower[5];
    // Three lowered letters need six bytes plus the terminator. The five bytes here leave room for
    // four, which is two whole letters; a third would have been split.
    MIRTPreproc::LowerText(ctx, "\xC3\x89\xC3\x89\xC3\x89", lower, sizeof lower);
    EXPECT_STREQ(lower, "\xC3\xA9\xC3\xA9");
}

// A token entry holds the forms the general UTF-8 routines give for its text,
// ASCII or not.
TEST_F(PreprocTest, TokenEntryFormsOfASCIIAndOtherTexts) {
    MIRTPreproc::PreprocChannel& pc = StartWith(Network("Pa = L ."));
    const char* texts[] = {"Paris", "PARIS", "paris", "McDonald", "mcDonald", "A", "z", "a1-B", "9", "\xC3\x89t\xC3\xA9",
                           "\xC3\x89T"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        rig->Token(Type::STLETTER, text);
        // Entries are counted from 1, so `tokenCount` is the index of the token just added. The
        // reference is fetched anew in each round because the tokens pile up in the channel.
        const MIRTPreproc::TokenEntry& e = pc.tokens[pc.tokenCount];
        char lower[MIRTPreproc::kTextLen];
        char form[MIRTPreproc::kTextLen];
        MIRTPreproc::LowerText(ctx, text, lower, sizeof lower);
        MIRTPreproc::LexiconForm(ctx, text, form, sizeof form);
        EXPECT_EQ(e.lowerText, lower);
        EXPECT_EQ(e.lexFormText, form);
        // The flag names run crosswise: having no upper-case letter is what the lower-case test
        // reports, and the other way round.
        EXPECT_EQ(e.noUpper, MIRTOS::IsLowerUTF8(ctx, text));
        EXPECT_EQ(e.noLower, MIRTOS::IsUpperUTF8(ctx, text));
        EXPECT_EQ(e.capitalised, MIRTPreproc::IsCapitalised(ctx, text));
        EXPECT_EQ(e.chars, MIRTOS::UTF8Length(ctx, text));
    }
}

TEST_F(PreprocTest, LetterTokenInTheLexicon) {
    rig->AddUserLexicon({{"paris", 5}, {"rome", 6}});
    StartWith(Network("Pa = L<lex<city>> ."));
    // "Paris" is found through its form with the first letter lowered. "rome" is in the lexicon
    // but with 6, where paris has the 5 that city accepts here, and "pari" is merely the start of
    // an entry.
    const std::vector<std::pair<std::string, bool>> words = {{"Paris", true}, {"rome", false}, {"pari", false}};
    for (const auto& [word, reads] : words) {
        rig->Token(Type::STLETTER, word);
        EXPECT_EQ(rig->Run(true), reads ? kSearchFound : kSearchNoReading) << word;
        // Removes the tokens but keeps network and lexicon, so the next word is read alone under
        // the same rule.
        rig->Clear();
    }
}

TEST_F(PreprocTest, LexiconMatchOverSeveralTokens) {
    // "new" is also an entry of its own, but with 7, so it cannot complete a city; it counts only
    // as the beginning of new_york.
    rig->AddOwnLexicon({{"new_york", 5}, {"paris", 5}, {"new", 7}});
    MIRTPreproc::PreprocChannel& pc = StartWith(Network("Pa = M<lex<city>> ."));
    for (const char* text : {"new", " ", "york", "paris", "x"}) {
        rig->Token(text[0] == ' ' ? Type::STSPACE : Type::STLETTER, text);
    }
    ASSERT_TRUE(MIRTPreproc::StartNextEntry(ctx, pc, true));
    MIRTPreproc::Path& path = *pc.current;
    // The test calls the matcher without the search around it, so it has to take the step from the
    // production's first node to the next term itself.
    path.elements[1].node = pc.current->elements[1].network->terms[path.elements[1].node].next;  // the M term
    // One matching step: advance to the next token, then compare it. The comparison starts at -1,
    // so the 0 expected here must have been set by the matcher.
    auto match = [&] {
        EXPECT_TRUE(MIRTPreproc::NextTokenIndex(ctx, pc));
        int32_t comparison = -1;
        const int32_t r = MIRTPreproc::MatchSimpleToken(ctx, pc, comparison);
        EXPECT_EQ(comparison, 0);
        return r;
    };
    EXPECT_EQ(match(), MIRTPreproc::kLexPrefix);  // new
    // After a prefix the path gets a further element that carries the lexicon match on to the next
    // token; the blank then stands for the underscore in new_york.
    ASSERT_TRUE(MIRTPreproc::PushContinuation(ctx, pc));
    EXPECT_EQ(match(), MIRTPreproc::kLexPrefix);  // ' ' as '_'
    ASSERT_TRUE(MIRTPreproc::PushContinuation(ctx, pc));
    EXPECT_EQ(match(), MIRTPreproc::kLexComplete);  // york
    // A complete one-word entry is only a prefix here, and a token that continues nothing ends it.
    path.length = 1;
    // Rewinds the path to its first element and clears what was kept of the finished match, so
    // that "paris" begins a new one instead of being looked up as a continuation of new_york.
    path.elements[1].token = 2;
    path.elements[1].lexSet = 0;
    ASSERT_TRUE(MIRTPreproc::PushContinuation(ctx, pc));
    path.elements[2].continuation = 0;
    EXPECT_EQ(match(), MIRTPreproc::kLexPrefix);  // paris
    ASSERT_TRUE(MIRTPreproc::PushContinuation(ctx, pc));
    EXPECT_EQ(match(), MIRTPreproc::kNoMatch);  // x
}

// The literal comparison that picks a term's lower or higher alternative:
// the lowered token text against the lowered literal, byte by byte.
TEST_F(PreprocTest, LiteralComparisonOfTheLoweredTexts) {
    struct Case {
        const char* literal;
        const char* text;
        int32_t comparison;
    };
    // 0 means equal, 1 that the literal sorts after the text, and 2 that the text sorts after the
    // literal. A text that is a proper beginning of the literal gives 1 ("ab" against "a"), and
    // one that goes on beyond it gives 2 ("ab" against "abc"). "b" against "A" gives 1 because the
    // text is lowered first.
    const Case cases[] = {
        {"ab", "ab", 0},
        {"AB", "Ab", 0},
        {"ab", "a", 1},
        {"ab", "abc", 2},
        {"b", "A", 1},
        {"a", "b", 2},
        {"dz", "d\xC3\xA9", 2},  // a non-ASCII text byte sorts after every ASCII one
        {"dz", "d", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.literal) + " against '" + c.text + "'");
        Restart();
        MIRTPreproc::PreprocChannel& pc = StartWith(Network(std::string("Pa = L<\"") + c.literal + "\"> ."));
        rig->Token(Type::STLETTER, c.text);
        ASSERT_TRUE(MIRTPreproc::StartNextEntry(ctx, pc, true));
        MIRTPreproc::PathElement& e = pc.current->elements[1];
        e.node = e.network->terms[e.node].next;  // the L term
        ASSERT_TRUE(MIRTPreproc::NextTokenIndex(ctx, pc));
        int32_t comparison = -1;
        // The result of the match is left aside here; only the comparison value matters, and it is
        // set whether or not the token matches.
        MIRTPreproc::MatchSimpleToken(ctx, pc, comparison);
        EXPECT_EQ(comparison, c.comparison);
    }
}

// A malformed text counts as one character, reported at each length test.
TEST_F(PreprocTest, MalformedTokenTextCountsAsOneCharacter) {
    StartWith(Network("Pa = S<len<1>> ."));
    rig->Token(Type::STSEQ, "\xFF\xFE");
    // Drops messages printed while the token was added, so the one checked below must come from
    // the length test during the run.
    console.Take();
    // The text has two bytes, yet len<1> accepts it, because malformed text is given the length 1.
    EXPECT_EQ(rig->Run(true), kSearchFound);
    EXPECT_NE(console.Take().find("*** UTF8Length: malformed UTF8 string"), std::string::npos);
}

TEST_F(PreprocTest, UnknownTokenTypesNeverMatch) {
    StartWith(Network("Pa = L ."));
    rig->Token(Type::STLETTERV, "y");
    console.Take();
    EXPECT_EQ(rig->Run(true), kSearchNoReading);
    // The comparison is exact: the token is reported once, and nothing else is printed while the
    // search gives up on it.
    EXPECT_EQ(console.Take(), "*** warning : unknown simple token type  \n");
}

TEST_F(PreprocTest, FatalProblemHalts) {
    // A fatal problem does not return to its caller. It leaves the callback and surfaces as the
    // status of `RunExport`, which is why the probe has to run inside one.
    const int32_t status = m2_defs::RunExport(
        ctx, "Probe", [](InstanceContext* c) { MIRTPreproc::ReportProblem(c, true, "bad", "rule", "here"); });
    EXPECT_EQ(status, -9999);
    // The text stays with the context after the halt and joins the three parts with blanks.
    char msg[200];
    MIRTOS::GetErrorMessage(ctx, msg, sizeof msg);
    EXPECT_STREQ(msg, "bad rule here");
}

}  // namespace
}  // namespace mirt
