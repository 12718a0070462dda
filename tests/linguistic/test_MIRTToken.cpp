#include <string>
#include <vector>

#include "tests/linguistic/WordStageFixture.h"

namespace mirt {
namespace {

using MIRTData::CommandKind;
using MIRTData::SimpleTokenType;
using Lines = std::vector<std::string>;

class TokenTest : public WordStageTest {
protected:
    void Start() { WordStageTest::Start(0, MIRTToken::kStage); }
};

TEST_F(TokenTest, TokensLeaveWhenTheNextItemArrives) {
    Start();
    PushToken({Stok("Hi")});
    EXPECT_TRUE(tap.lines.empty()) << "the token waits for the next item";
    PushToken({Stok(" ", SimpleTokenType::STSPACE)});
    EXPECT_EQ(tap.lines, Lines{"TOK hi"});
    PushToken({Stok("you"), Finish()});
    EXPECT_EQ(tap.lines, (Lines{"TOK hi", "TOK you", "FINISH"}));
    // Two non-space simple tokens in a row stay two tokens; commands keep their place.
    tap.lines.clear();
    PushToken({Stok("a"), Command(CommandKind::MARKER, 7), Stok("b"), Stok("c"), Finish()});
    EXPECT_EQ(tap.lines, (Lines{"TOK a", "CMD MARKER 7", "TOK b", "TOK c", "FINISH"}));
}

TEST_F(TokenTest, CharactersExpandByBothPropertiesInOrder) {
    // Table of a grapheme's expansion values: first property, second property.
    struct Case {
        const char* grapheme;
        std::vector<std::string> first, second;
        const char* token;
    };
    const std::vector<Case> cases = {
        {"\xc3\xa6", {"a", "b"}, {"c"}, "TOK abc"},        // both properties, the first one's values first
        {"\xc3\xb8", {}, {"c"}, "TOK \xc3\xb8"},           // no first value: the symbol itself
        {"\xc3\x9f", {"s", "s"}, {}, "TOK ss"},            // first property only
    };
    for (const Case& c : cases) {
        words.AddGrapheme(c.grapheme);
        for (const std::string& g : c.first) words.AddProp(c.grapheme, words.kPropExpansion1, words.Sym(g));
        for (const std::string& g : c.second) words.AddProp(c.grapheme, words.kPropExpansion2, words.Sym(g));
    }
    Start();
    for (const Case& c : cases) {
        tap.lines.clear();
        PushToken({Stok(c.grapheme), Finish()});
        EXPECT_EQ(tap.lines, (Lines{c.token, "FINISH"})) << c.grapheme;
    }
}

TEST_F(TokenTest, UnknownCharactersAreSkipped) {
    words.AddGrapheme("\xe2\x82\xac", false);  // in the table, without property entries
    Start();
    // A snowman the table lacks, the euro sign, a stray continuation byte and a cut-off sequence at the end.
    PushToken({Stok("a\xe2\x98\x83" "b"), Stok("c\xe2\x82\xac" "d\x80" "e"), Stok("\xe2\x98\x83"),
               Stok("f\xe2\x98"), Finish()});
    EXPECT_EQ(tap.lines, (Lines{"TOK ab", "TOK cde", "TOK f", "FINISH"}));
}

TEST_F(TokenTest, LongTokensAreCutAt499Symbols) {
    words.AddGrapheme("&");
    words.AddProp("&", words.kPropExpansion1, words.Sym("a"));
    words.AddProp("&", words.kPropExpansion1, words.Sym("e"));
    Start();
    // 500 characters fill the text; each expands to two symbols.
    const std::string printed = PushToken({Stok(std::string(500, '&')), Finish()});
    std::vector<size_t> lengths;
    for (const std::string& line : tap.lines) lengths.push_back(line.rfind("TOK ", 0) == 0 ? line.size() - 4 : 0);
    EXPECT_EQ(lengths, (std::vector<size_t>{499, 499, 2, 0}));
    EXPECT_EQ(tap.lines.back(), "FINISH");
    size_t count = 0;
    for (size_t at = printed.find("*** token too long; forced treatment\n"); at != std::string::npos;
         at = printed.find("*** token too long; forced treatment\n", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u) << printed;
}

TEST_F(TokenTest, VoiceWithoutGraphemeTableConsumesSimpleTokens) {
    Start();
    tables.symTab1 = nullptr;
    PushToken({Stok("hi"), Command(CommandKind::MARKER, 1), Stok("you"), Finish()});
    EXPECT_EQ(tap.lines, (Lines{"CMD MARKER 1", "FINISH"}));
}

TEST_F(TokenTest, TraceNamesTheSymbols) {
    Start();
    MIRTData::Switches(ctx).traceLevel = 1;
    const std::string printed = PushToken({Stok("Cat"), Finish()});
    EXPECT_NE(printed.find("token: cat\n"), std::string::npos) << printed;
}

}  // namespace
}  // namespace mirt
