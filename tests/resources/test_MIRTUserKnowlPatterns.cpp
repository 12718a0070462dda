// Pattern elements of rule files: the attribute lists of the token classes
// with their checks and messages, case folding, labels, lexicon categories,
// and quoted input strings cut into one element per simple token.
#include <gmock/gmock.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/resources/RuleFileFixture.h"
#include "tools/lingwrite/SymTabBuilder.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using testsupport::Bit;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Fixture on top of the rule file fixture: First loads a single production and hands back the
// index of its first element, Text resolves a text attribute of an element, and Message strips the
// error record down to the bare reason.
class Patterns : public testsupport::RuleFile {
protected:
    // The first element of the production Pa = body .
    int32_t First(const std::string& body) {
        // An EXPECT is used because the ASSERT macros need a void function; after a failed load
        // the method therefore runs on and must test k itself.
        EXPECT_EQ(LoadProductions("Pa = " + body + " ."), 0) << body << ": " << ErrorMessage();
        // Index 0 tells the caller that nothing was loaded, since no real element of a production
        // sits there.
        if (k == nullptr) return 0;
        // The start term carries no pattern of its own, so the first written element is one step
        // behind it.
        return Next(Production("Pa").startTerm);
    }
    // The slot of a text attribute holds an index rather than characters, so it goes through
    // Chars.
    std::string Text(int32_t term, int bit) { return Chars(Value(term, bit)); }
    std::string Message() {
        // A parse error has the form place, reason, source line, separated by a colon and a
        // newline. From "... at pos 4:\nnumber expected:\n  b " the first separator is found
        // before "number" and the last one after "expected", which leaves "number expected". With
        // one separator or none, as in a link error, the whole message comes back.
        const std::string m = ErrorMessage();
        const std::size_t a = m.find(":\n");
        const std::size_t b = m.rfind(":\n");
        return a == std::string::npos || a == b ? m : m.substr(a + 2, b - a - 2);
    }
};

TEST_F(Patterns, AttributeListsReportTheirMessages) {
    // Texts are compared in full, blanks and commas included. The lists of expected words depend
    // on the place: W<5> fails at the first entry and is offered an ident, while W<x, y> already
    // has its label x, so ident is gone from the list and '>' has joined it.
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"L<len, lenmin<2>>", "'<' expected"},
        {"W<len<x>>", "len value expected"},
        {"W<eol<x>>", "nr of eols expected"},
        {"D<val<x>>", "value expected"},
        {"S<id<>>", "value expected"},
        {"L<cost<'a'>>", "value expected"},
        {"L<lenmin<x>>", "minimum value expected"},
        {"D<valrange<x, 2>>", "minimum value expected"},
        {"L<lenrange<1 2>>", "',' expected"},
        {"L<lenmax<x>>", "maximum value expected"},
        {"L<lenrange<1, inf>>", "maximum value expected"},
        {"D<valmax<x>>", "maximum value expected"},
        {"D<valrange<1, x>>", "maximum value or 'inf' expected"},
        {"D<val<1 x>", "'>' expected"},
        {"L<lex<a b>>", "'>' expected"},
        {"L<head<5>>", "'>' expected"},
        {"C<\"..\">", "string length should be exactly 1"},
        {"C<\"\">", "string length should be exactly 1"},
        {"L<x y>", "',' or '>' expected"},
        {"W<5>", "ident, 'eol', 'len', 'lenrange', 'lenmin', 'lenmax' or 'cost' expected"},
        {"W<x, y>", "'eol', 'len', 'lenrange', 'lenmin', 'lenmax', 'cost' or '>' expected"},
        {"D<5>", "ident, 'val', 'valrange', 'valmin', 'valmax', 'nlz', 'len', 'head', 'mid', 'tail' or 'cost' expected"},
        {"D<x, roman>", "'val', 'valrange', 'valmin', 'valmax', 'nlz', 'len', 'head', 'mid', 'tail', 'cost' or '>' expected"},
        {"L<>", "ident, string, 'len', 'lenrange', 'lenmin', 'lenmax', 'roman', 'tail', 'mid', 'head', 'ci', 'cis', "
                "'alc', 'auc', 'suc' or 'cost' expected"},
        {"L<x, y>", "string, 'len', 'lenrange', 'lenmin', 'lenmax', 'roman', 'tail', 'mid', 'head', 'ci', 'cis', 'alc', "
                    "'auc', 'suc', 'cost' or '>' expected"},
        {"C<5>", "ident, string,  or 'cost' expected"},
        {"C<x, len<1>>", "string, 'cost' or '>' expected"},
        {"S<5>", "ident, string, 'len', 'lenrange', 'lenmin', 'lenmax', 'tail', 'mid', 'head', or 'cost' expected"},
        {"S<\"$\", ci>", "string, 'len', 'lenrange', 'lenmin', 'lenmax', 'tail', 'mid', 'head', 'cost' or '>' expected"},
        {"M<\"a\">", "ident, 'lex' or 'cost' expected"},
        {"M<cost<3>, x>", "ident, 'lex' or 'cost'  or '>' expected"},
        // The string check against the class's simple-token type.
        {"C<\"a\">", "string 'a' contains characters of the wrong stoken type"},
        {"W<\"x\">", "string 'x' contains characters of the wrong stoken type"},
        {"D<\"1a\">", "string '1a' contains characters of the wrong stoken type"},
        {"S<\"a\">", "string 'a' contains characters of the wrong stoken type"},
        {"L<\"a~\">", "character '~' unknown"},
        {"L<\"@\">", "character '@' has no stoken property"},
        {"B<x>", "unexpected symbol: "},
    };
    for (const auto& c : cases) {
        // A syntax error ends the load with -9999, unlike an unresolved reference, which ends it
        // with -302.
        EXPECT_EQ(LoadProductions(std::string("Pa = ") + c.body + " ."), -9999) << c.body;
        EXPECT_EQ(Message(), c.message) << c.body;
        EXPECT_EQ(k, nullptr);
    }
}

TEST_F(Patterns, AttributesFillTheirSlotsAndFlags) {
    // Value slots and mask bits share their numbers, so a filled slot n shows as bit n. In
    // D<valmin<5>, valrange<1, 9>> the later range overwrites slot 1, giving 1 and not 5. With inf
    // as upper bound slot 2 is left unset and bit 2 is absent. An lex list without names still
    // sets bit 12, and M has that bit even without lex.
    const struct {
        const char* body;
        uint32_t mask;
        uint32_t flags;  // beyond the class bit
        // Pairs of slot and expected value. Text slots are left out, as in the C case with bit 5
        // in its mask, because their value is an index that depends on the rest of the file.
        std::vector<std::pair<int, int32_t>> numbers;
    } cases[] = {
        {"D<valrange<1, inf>>", Bit(1), 0, {{1, 1}}},
        {"D<valrange<1, 31>>", Bit(1) | Bit(2), 0, {{1, 1}, {2, 31}}},
        {"D<valmin<5>, valrange<1, 9>>", Bit(1) | Bit(2), 0, {{1, 1}, {2, 9}}},
        {"D<len<4>, nlz, nlz>", Bit(3), Bit(8), {{3, 4}}},
        {"D<val<7>, id<2>>", Bit(4) | Bit(14), 0, {{4, 7}, {14, 2}}},
        {"W<eol<2>, len<1>, cost<4>>", Bit(3) | Bit(4) | Bit(13), 0, {{3, 1}, {4, 2}, {13, 4}}},
        {"W<lenrange<2, 5>, lenmax<6>>", Bit(1) | Bit(2), 0, {{1, 2}, {2, 6}}},
        {"L<roman, auc, alc, suc, lenmin<3>>", Bit(1), Bit(9) | Bit(12) | Bit(13) | Bit(14), {{1, 3}}},
        {"S<x, len<2>, cost<0>>", Bit(3) | Bit(11) | Bit(13), 0, {{3, 2}, {11, 0}, {13, 0}}},
        {"C<\".\", cost<2>, id<1>>", Bit(5) | Bit(13) | Bit(14), 0, {{13, 2}, {14, 1}}},
        {"M<x, cost<3>>", Bit(11) | Bit(12) | Bit(13), 0, {{11, 0}, {13, 3}}},
        {"L<lex<>, lex<,>>", Bit(12), 0, {}},
    };
    for (const auto& c : cases) {
        const int32_t t = First(c.body);
        // First has already recorded the failed load, and without loaded knowledge there is no
        // term to inspect.
        if (t == 0) continue;
        EXPECT_EQ(T(t).attrMask, c.mask) << c.body;
        // The class bits and the flag for a valid next link are masked out, so only flags set by
        // attributes remain. Writing nlz twice sets bit 8 just as once does.
        EXPECT_EQ(T(t).termFlags & ~KD::kTermClassMask & ~Bit(KD::kTermNextValid), c.flags) << c.body;
        for (const auto& [bit, value] : c.numbers) EXPECT_EQ(Value(t, bit), value) << c.body << " bit " << bit;
    }
    // M has no class bit; its element differs from an empty term only through its attributes.
    EXPECT_EQ(T(First("M<x>")).termFlags & KD::kTermClassMask, 0u);
    EXPECT_EQ(T(First("S<\"$%\">")).termFlags & KD::kTermClassMask, Bit(6));
}

TEST_F(Patterns, LetterListsFoldTheirTexts) {
    // Here ci follows the string and in the next case it precedes all texts, yet both fold, so the
    // result must not depend on the order of the list.
    int32_t t = First("L<\"Dr\", ci>");
    EXPECT_EQ(Text(t, KD::kAttrString), "dr");
    // The two bytes C3 84 are a capital A with umlaut and become C3 A4, so folding has to work on
    // whole UTF-8 characters and not on ASCII alone.
    t = First("L<ci, head<\"AB\">, mid<\"CD\">, tail<\"EF\">, \"X\xC3\x84\">");
    EXPECT_EQ(Text(t, KD::kAttrString), "x\xC3\xA4");
    EXPECT_EQ(Text(t, KD::kAttrHead), "ab");
    EXPECT_EQ(Text(t, KD::kAttrMid), "cd");
    EXPECT_EQ(Text(t, KD::kAttrTail), "ef");
    // With cis just the first letter is lowered, and just in the string and in head: McDonald
    // gives mcDonald and Mc gives mc, while Do in mid and Ld in tail keep their capitals.
    t = First("L<\"McDonald\", cis, head<\"Mc\">, mid<\"Do\">, tail<\"Ld\">>");
    EXPECT_EQ(Text(t, KD::kAttrString), "mcDonald");
    EXPECT_EQ(Text(t, KD::kAttrHead), "mc");
    EXPECT_EQ(Text(t, KD::kAttrMid), "Do");
    EXPECT_EQ(Text(t, KD::kAttrTail), "Ld");
    // Other classes keep their case; a later string replaces an earlier one.
    t = First("S<\"$\", head<\"AB\">> L<\"Ab\", \"Cd\">");
    EXPECT_EQ(Text(t, KD::kAttrHead), "AB");
    // The second element is L<"Ab", "Cd">, where the later string took over the slot; no folding
    // attribute is given, so its capital stays.
    EXPECT_EQ(Text(Next(t), KD::kAttrString), "Cd");
    // An empty text place gives the empty text.
    EXPECT_EQ(Text(First("L<head<>>"), KD::kAttrHead), "");
}

TEST_F(Patterns, LabelsAreNumberedPerProduction) {
    // Pb has to come before Pa because Pa refers to it and recursion is not enabled.
    ASSERT_EQ(Load("NETWORK net PRODUCTIONS Pb = L<z> . Pa = L<x> D<y> W<x> Pb<y> .\n"
                   "CONTEXTS CONTEXT DEFAULT = ENABLE net Pb ENABLE net Pa ."),
              0);
    // Labels get numbers in order of first appearance: x is 0, y is 1, and the x on W and the y on
    // the reference to Pb reuse them. Equal names thus meet across token classes and references.
    int32_t t = Next(Production("Pa").startTerm);
    std::vector<int32_t> labels;
    for (int i = 0; i < 4; ++i, t = Next(t)) labels.push_back(Value(t, KD::kAttrLabel));
    EXPECT_THAT(labels, ElementsAre(0, 1, 0, 1));
    // z is 0 although x and y were also numbered in this file, so the numbering starts afresh in
    // each production.
    EXPECT_EQ(Value(Next(Production("Pb").startTerm), KD::kAttrLabel), 0);
}

TEST_F(Patterns, LexiconCategoriesOfUserAndSystemFiles) {
    // The lingware holds a plain pointer to this object, so the object has to stay alive for every
    // load that looks up categories.
    auto voice = std::make_unique<KD::VoiceKnowledge>();
    voice->userLexCatCount = 3;
    const char* names[] = {"title", "noun", "hidden"};
    const int16_t values[] = {4, 7, 9};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(voice->userLexCatName[i], sizeof voice->userLexCatName[i], "%s", names[i]);
        voice->userLexCatValue[i] = values[i];
    }
    // A category with this flag set is treated as if it did not exist: 'hidden' has the value 9
    // but ends in a warning below.
    voice->userLexCatFlag[2] = 1;
    lingware.voice = voice.get();
    // Four elements in one production show how lists add up. Further lex entries on M extend the
    // list, on L they replace it.
    int32_t t = First("M<lex<title>, lex<noun>> L<lex<title>, lex<noun>> L<lex<title, title, noun>> "
                      "M<x, lex<hidden, nosuch>>");
    ASSERT_NE(t, 0);
    // Each new category goes to the front, so title (4) followed by noun (7) reads as 7, 4.
    EXPECT_THAT(Categories(t), ElementsAre(7, 4));
    t = Next(t);
    EXPECT_THAT(Categories(t), ElementsAre(7));
    t = Next(t);
    // Within one lex list on L all names count and duplicates stay: title, title, noun gives 7, 4,
    // 4.
    EXPECT_THAT(Categories(t), ElementsAre(7, 4, 4));
    t = Next(t);
    // Both names are refused, which leaves the list empty but keeps the label x.
    EXPECT_TRUE(Categories(t).empty());
    EXPECT_EQ(Value(t, KD::kAttrLabel), 0);
    // An unknown category is a warning and not an error, so the load above still succeeds; the
    // warnings come in the order of the names.
    ASSERT_EQ(MIRTOS::GetWarningCount(ctx), 2);
    int32_t code = 0;
    char msg[200];
    MIRTOS::GetWarning(ctx, 0, code, msg, sizeof msg);
    EXPECT_EQ(code, 99);
    EXPECT_STREQ(msg, "preprocessing lexicon category 'hidden' not found");
    MIRTOS::GetWarning(ctx, 1, code, msg, sizeof msg);
    EXPECT_STREQ(msg, "preprocessing lexicon category 'nosuch' not found");

    // A system file looks its categories up in the category table.
    KD::LingTables tables{};
    // Symbols are numbered from 1, which makes acc 2 and title 3. In the user list title has the
    // value 4, so the result tells the two sources apart.
    tables.symTab3 = lingwrite::BuildSymTable(ctx, {"nom", "acc", "title"});
    lingware.tables = &tables;
    // The user list is still attached; this switch alone sends the lookup to the table.
    system = true;
    EXPECT_THAT(Categories(First("L<lex<acc, title>>")), ElementsAre(3, 2));
}

TEST_F(Patterns, InputStringsBecomeOneElementPerSimpleToken) {
    // Reduces the flags to the class, where 0 means an element without class.
    auto cls = [&](int32_t t) { return T(t).termFlags & KD::kTermClassMask; };
    // Dr. : L Dr, then C ., leading to the element after the string.
    int32_t t = First("'Dr.' W");
    EXPECT_EQ(cls(t), Bit(4));
    EXPECT_EQ(Text(t, KD::kAttrString), "Dr");
    t = Next(t);
    EXPECT_EQ(cls(t), Bit(5));
    EXPECT_EQ(Text(t, KD::kAttrString), ".");
    EXPECT_EQ(cls(Next(t)), Bit(2));
    // 1 000: D 1, W, D 0; digits keep no text.
    t = First("'1 000'");
    // A digit token becomes a value test in slot 4 and bit 4 is its whole mask. The text 000
    // therefore ends up as the plain value 0.
    EXPECT_EQ(cls(t), Bit(3));
    EXPECT_EQ(T(t).attrMask, Bit(4));
    EXPECT_EQ(Value(t, 4), 1);
    t = Next(t);
    EXPECT_EQ(cls(t), Bit(2));
    EXPECT_EQ(Text(t, KD::kAttrString), " ");
    t = Next(t);
    EXPECT_EQ(T(t).attrMask, Bit(4));
    EXPECT_EQ(Value(t, 4), 0);
    // Every STCHAR character stands alone; sequences, type-1 letters and sub-types.
    const struct {
        const char* text;
        std::vector<std::string> tokens;
    } cuts[] = {
        {"...", {".", ".", "."}},
        {"$%a", {"$%", "a"}},
        {"bye", {"bye"}},
        {"a\xCE\xB1\xCE\xB2x", {"a", "\xCE\xB1\xCE\xB2", "x"}},
    };
    for (const auto& c : cuts) {
        t = First(std::string("'") + c.text + "'");
        std::vector<std::string> tokens;
        // The chain of a string ends at the first term without class, the empty term that closes
        // the body. Texts with digits do not fit this loop, since a digit token has no text to
        // read.
        for (; cls(t) != 0; t = Next(t)) tokens.push_back(Text(t, KD::kAttrString));
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
    // An empty string in a body is one element without class.
    t = First("'' W");
    EXPECT_EQ(cls(t), 0u);
    EXPECT_EQ(T(t).attrMask, 0u);
    EXPECT_EQ(cls(Next(t)), Bit(2));
    // The longest token that fits.
    t = First(lingwrite::StrCat({"'", std::string(499, 'a'), "'"}));
    EXPECT_EQ(Text(t, KD::kAttrString), std::string(499, 'a'));
}

TEST_F(Patterns, InputStringErrors) {
    // The strings are word entries here, where an empty key is refused, although the same empty
    // string is accepted in a production body. The last key has 500 bytes. Its message would be
    // 545 characters long without the closing quote and is cut to 500, so that quote never
    // appears.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"WORD '' 'x'", "input string '' is not allowed to be empty"},
        {"WORD 'a~' 'x'", "character '~' unknown"},
        {"WORD '@' 'x'", "character '@' has no stoken property"},
        {"WORD 5 'x'", "string expected"},
        {"WORD 'b" + std::string(499, 'a') + "' 'x'",
         ("token longer than 499 bytes in input string 'b" + std::string(499, 'a')).substr(0, 500)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(c.text), -9999) << c.text;
        EXPECT_EQ(Message(), c.message) << c.text;
    }
}

TEST_F(Patterns, WordEntriesMarkAndFoldTheirLetters) {
    // The entry is cut into New, a blank and York. WORDCIS affects only the first of them, which
    // is marked with bit 11 and folded.
    ASSERT_EQ(Load("WORDCIS 'New York' 'x'"), 0);
    // A word list has no leading term of its own: startTerm is already the first token of the
    // entry, so no Next is taken as in First.
    int32_t t = Production("words").startTerm;
    EXPECT_EQ(Value(t, KD::kAttrCost), -20);
    EXPECT_EQ(T(t).termFlags & (Bit(10) | Bit(11)), Bit(11));
    EXPECT_EQ(Text(t, KD::kAttrString), "new");
    t = Next(t);
    EXPECT_EQ(Text(t, KD::kAttrString), " ");
    t = Next(t);
    // York has neither flag and keeps its capital, because the case of a later token still counts
    // under WORDCIS.
    EXPECT_EQ(T(t).termFlags & (Bit(10) | Bit(11)), 0u);
    EXPECT_EQ(Text(t, KD::kAttrString), "York");

    // Loading again replaces the knowledge, so every index from the load before is void and t is
    // fetched anew.
    ASSERT_EQ(Load("WORDCI 'New York' 'x'"), 0);
    t = Production("words").startTerm;
    EXPECT_EQ(T(t).termFlags & (Bit(10) | Bit(11)), Bit(10));
    EXPECT_EQ(Text(t, KD::kAttrString), "new");
    t = Next(t);
    // The blank between the words has no case and stays unmarked, while both letter tokens get bit
    // 10.
    EXPECT_EQ(T(t).termFlags & (Bit(10) | Bit(11)), 0u);
    t = Next(t);
    EXPECT_EQ(T(t).termFlags & (Bit(10) | Bit(11)), Bit(10));
    EXPECT_EQ(Text(t, KD::kAttrString), "york");

    // WORD keeps the text as written.
    ASSERT_EQ(Load("WORD 'New' 'x'"), 0);
    t = Production("words").startTerm;
    EXPECT_EQ(Text(t, KD::kAttrString), "New");
    EXPECT_EQ(T(t).termFlags & (Bit(10) | Bit(11)), 0u);
    // The cost of -20 belongs to word entries as such and does not depend on how they treat case.
    EXPECT_EQ(Value(t, KD::kAttrCost), -20);
}

}  // namespace
}  // namespace mirt
