// What rules produce: output elements, output and markup commands with
// their arguments and messages, constants, and the output strings of word
// entries cut into simple tokens.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/resources/RuleFileFixture.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using ::testing::ElementsAre;

// Fixture for rule texts: a test loads a text and then inspects the compiled output nodes. Because
// the nodes are read back from the knowledge, both the parser and the compiler take part in each
// check.
class Outputs : public testsupport::RuleFile {
protected:
    // The output list of Pa = L<x> Out<outputs> . (nodes in order).
    std::vector<int32_t> Out(const std::string& outputs, const std::string& consts = "") {
        const int32_t status = Load("NETWORK net " + consts + " PRODUCTIONS Pa = L<x> Out<" + outputs +
                                    "> . CONTEXTS CONTEXT DEFAULT = ENABLE net Pa .");
        EXPECT_EQ(status, 0) << outputs << ": " << ErrorMessage();
        if (status != 0) return {};
        return List(Value(Next(Next(Production("Pa").startTerm)), KD::kAttrOutput));
    }
    // Returns the part between the first and the last ":\n", so "a:\nb:\nc" gives "b". With fewer
    // than two such marks the text comes back whole, and a message of another shape shows up in
    // full in the failed comparison.
    std::string Message() {
        const std::string m = ErrorMessage();
        const std::size_t a = m.find(":\n");
        const std::size_t b = m.rfind(":\n");
        return a == std::string::npos || a == b ? m : m.substr(a + 2, b - a - 2);
    }
    // kind and value of node i as "kind:value" ("0:text" for strings).
    std::string Show(int32_t i) {
        const KD::PreprocOutNode& n = Node(i);
        return std::to_string(n.kind) + ":" + (n.kind == 0 ? Chars(n.value) : std::to_string(n.value));
    }
    std::vector<std::string> ShowList(int32_t first) {
        std::vector<std::string> out;
        for (int32_t i : List(first)) out.push_back(Show(i));
        return out;
    }
};

TEST_F(Outputs, CommandsNestTheirArguments) {
    // The optional second argument becomes a number node: a pause of 10000 stays as it is, pb
    // turns into -1 and sb into -2. If it is left out, the list has just the label.
    std::vector<int32_t> out = Out("spell<x, 10000>, spell<x>, spell<x, pb>, spell<x, sb>");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(Node(out[0]).kind, 3);
    EXPECT_THAT(ShowList(Node(out[0]).value), ElementsAre("1:0", "5:10000"));
    EXPECT_THAT(ShowList(Node(out[1]).value), ElementsAre("1:0"));
    EXPECT_THAT(ShowList(Node(out[2]).value), ElementsAre("1:0", "5:-1"));
    EXPECT_THAT(ShowList(Node(out[3]).value), ElementsAre("1:0", "5:-2"));

    out = Out("left<3, x>, right<1, 'a'>, item<2, romantocard<x>>, rlz<x>, concat<'a', x, 5>");
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(Node(out[0]).kind, 6);
    EXPECT_THAT(ShowList(Node(out[0]).value), ElementsAre("5:3", "1:0"));
    EXPECT_EQ(Node(out[1]).kind, 7);
    EXPECT_EQ(Node(out[2]).kind, 2);
    // The second argument of item is itself a command, so its value leads to a list of its own.
    // ShowList would print that index as a bare number, which is why this list is taken apart by
    // hand.
    const std::vector<int32_t> item = List(Node(out[2]).value);
    ASSERT_EQ(item.size(), 2u);
    EXPECT_EQ(Show(item[0]), "5:2");
    EXPECT_EQ(Node(item[1]).kind, 4);
    EXPECT_THAT(ShowList(Node(item[1]).value), ElementsAre("1:0"));
    EXPECT_EQ(Node(out[3]).kind, 8);
    EXPECT_EQ(Node(out[4]).kind, 26);
    EXPECT_THAT(ShowList(Node(out[4]).value), ElementsAre("0:a", "1:0", "5:5"));
}

TEST_F(Outputs, MarkupCommandsAndTheirForms) {
    const std::vector<int32_t> out =
        Out("ignore, ignore<end>, paragraph<end>, sentence, pitch<reset>, speed<x>, volume<'5'>, voice<end>, "
            "context<'c'>, prosodycontext<end>, genfile<x>, mirtpa<'a'>, sampa<'a', x>, play<end>, "
            "usesig<x, 'a', 'b', 'c', 'd'>, break<'3'>, mark<x>, audioedit");
    std::vector<std::string> shapes;
    for (int32_t i : out) {
        const KD::PreprocOutNode& n = Node(i);
        // Kinds 9, 22 and 23 keep a plain number in value, 1 for the end form and 0 for the bare
        // one, and are shown with "=". For the others value is the start of an argument list and
        // "/" shows its length. Following it for a counted kind would read a 1 as a node index.
        const bool counted = n.kind == 9 || n.kind == 22 || n.kind == 23;
        shapes.push_back(std::to_string(n.kind) + (counted ? lingwrite::StrCat({"=", std::to_string(n.value)})
                                                           : lingwrite::StrCat({"/", std::to_string(n.value == 0 ? 0 : List(n.value).size())})));
    }
    // The end and reset forms of the other commands appear as empty lists, such as 10/0 for
    // pitch<reset>. Eighteen commands go in and seventeen nodes come out: the last one matches
    // mark<x>, and audioedit adds none.
    EXPECT_THAT(shapes, ElementsAre("9=0", "9=1", "22=1", "23=0", "10/0", "11/1", "12/1", "13/0", "14/1", "15/0",
                                    "20/1", "16/1", "17/2", "18/0", "19/5", "24/1", "25/1"));
}

TEST_F(Outputs, LabelsConstantsAndMessages) {
    // A label wins over a constant of the same name; the later constant wins.
    std::vector<int32_t> out = Out("x, c, 'lit', 7", "CONSTS x = 'cx' . c = 'first' . c = 'second' .");
    std::vector<std::string> shown;
    for (int32_t i : out) shown.push_back(Show(i));
    EXPECT_THAT(shown, ElementsAre("1:0", "0:second", "0:lit", "5:7"));

    // The three pause cases belong together: just above the limit, the same number with leading
    // zeros, and a number too large for 32 bits. They must give the same message, so the limit has
    // to hold whatever the number of digits.
    const struct {
        const char* outputs;
        const char* message;
    } cases[] = {
        {"spell<x, 10001>", "spell pause len has to be <= 10000"},
        {"spell<x, 000000010001>", "spell pause len has to be <= 10000"},
        {"spell<x, 99999999999>", "spell pause len has to be <= 10000"},
        {"spell<x, y>", "number, 'pb' or 'sb' expected"},
        {"spell x", "'<' expected"},
        {"spell<x 5>", "'>' expected"},
        {"left<x, 3>", "number expexted"},
        {"item<3 x>", "',' expected"},
        {"play<'a', 'b', 'c', 'd', 'e', 'f'>", "'>' expected"},
        {"ignore<x>", "'end' expected"},
        {"pitch x", "'<' expected"},
        {"nosuch", "unknown ident nosuch"},
        {"<", "one of the output commands or '>' expected"},
        {"concat<'a' 'b'>", "'>' expected"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(std::string("NETWORK net PRODUCTIONS Pa = L<x> Out<") + c.outputs +
                       "> . CONTEXTS CONTEXT DEFAULT = ENABLE net Pa ."),
                  -9999)
            << c.outputs;
        EXPECT_EQ(Message(), c.message) << c.outputs;
    }
    // Counterpart of the six-argument case in the table: five arguments are the most that play
    // accepts.
    EXPECT_EQ(Out("play<'a', 'b', 'c', 'd', 'e'>").size(), 1u);
}

// Each level adds one rlz bracket around the label x. 500 levels load and give a single outer
// node, while one more is refused with a message of its own instead of recursing further.
TEST_F(Outputs, DeeplyNestedCommandsAreRefused) {
    auto nested = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "rlz<\n";
        s += "x";
        for (int i = 0; i < n; ++i) s += ">";
        return s;
    };
    EXPECT_EQ(Out(nested(500)).size(), 1u);
    EXPECT_EQ(Load("NETWORK net PRODUCTIONS Pa = L<x> Out<" + nested(501) + "> . CONTEXTS CONTEXT DEFAULT = ."),
              -9999);
    EXPECT_EQ(Message(), "brackets nested too deeply");
}

TEST_F(Outputs, WordEntryOutputsAreCutIntoSimpleTokens) {
    // The first string is the word and the rest its output. WORD and WORDCI cut the output where
    // the kind of character changes, so abc123 gives two pieces and a Latin letter parts from a
    // Greek one. Each dot is a piece of its own, and an empty output still gives one empty string.
    // WORDSOUT keeps its strings whole.
    const struct {
        std::string entry;
        std::vector<std::string> pieces;
    } cases[] = {
        {"WORD 'a' 'abc123'", {"abc", "123"}},
        {"WORD 'a' 'a..b'", {"a", ".", ".", "b"}},
        {"WORD 'a' 'New York'", {"New", " ", "York"}},
        {"WORD 'a' '\xC3\xA4\xC3\xB6x'", {"\xC3\xA4\xC3\xB6x"}},
        {"WORD 'a' ''", {""}},
        {"WORDCI 'a' 'a\xCE\xB1'", {"a", "\xCE\xB1"}},
        {"WORDSOUT 'a' 'a b', 'c'", {"a b", "c"}},
        {"WORDSOUT 'a' 'x.y'", {"x.y"}},
    };
    for (const auto& c : cases) {
        // The load is asserted because the lines below read the production words, which exists
        // only after a successful load.
        ASSERT_EQ(Load(c.entry), 0) << c.entry << ": " << ErrorMessage();
        const int32_t out = Next(Production("words").startTerm);
        // The output term lies directly between the start and the end term, so the pieces share
        // one output list rather than having a term each.
        EXPECT_EQ(Next(out), Production("words").endTerm);
        std::vector<std::string> pieces;
        for (int32_t i : List(Value(out, KD::kAttrOutput))) {
            EXPECT_EQ(Node(i).kind, 0);
            pieces.push_back(Chars(Node(i).value));
        }
        EXPECT_EQ(pieces, c.pieces) << c.entry;
    }
    // The last two WORD cases differ in their cause: '~' is not a known character, while '@' is
    // known but has no property by which it could be cut into a token.
    const struct {
        const char* text;
        const char* message;
    } errors[] = {
        {"WORD 'a' 5", "string expexted"},
        {"WORDSOUT 'a' 'b', 5", "string expexted"},
        {"WORD 'a' 'b~'", "character '~' unknown"},
        {"WORD 'a' '@'", "character '@' has no stoken property"},
        {"NETWORK net SUBSTITUTIONS Sx WORDX 'a' 'b'", "'WORD', 'WORDCI' or 'WORDCIS' expected"},
    };
    for (const auto& e : errors) {
        EXPECT_EQ(Load(e.text), -9999) << e.text;
        EXPECT_EQ(Message(), e.message) << e.text;
    }
}

}  // namespace
}  // namespace mirt
