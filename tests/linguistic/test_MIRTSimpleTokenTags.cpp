// The markup tag scanner: what is a tag, what is read back as text, and the
// warnings of long, crowded and unfinished tags.
#include <string>
#include <vector>

#include "tests/linguistic/SimpleTokenFixture.h"

namespace mirt {
namespace {

using V = std::vector<std::string>;

TEST_F(SimpleTokenTest, TagSyntax) {
    struct Case {
        std::string text;
        V items;  // what leaves the stage
    };
    const Case cases[] = {
        {"a<5", {"STLETTER 'a'", "STCHAR '<'", "STDIGIT '5' 5"}},
        {"<foo>", {"STCHAR '<'", "STLETTER 'foo'", "STCHAR '>'"}},
        // A name closed directly by '>' keeps its case; one followed by a blank is lowered.
        {"<Break>", {"STCHAR '<'", "STLETTER 'Break'", "STCHAR '>'"}},
        {"<BREAK time=\"1s\"/>", {"SIL 1000", "STSPACE ' '"}},
        {"a<break time=\"500ms\"/>b", {"STLETTER 'a'", "SIL 500", "STSPACE ' '", "STLETTER 'b'"}},
        {"<mirt:break  TIME = '2s' />", {"SIL 2000", "STSPACE ' '"}},
        {"<pitch level = \"150\" >", {"PITCH 150", "STSPACE ' '"}},
        // A closing tag takes no attributes, and its slash follows the '<' directly.
        {"</pitch level=\"1\">",
         {"STCHAR '<'", "STCHAR '/'", "STLETTER 'pitch'", "STSPACE ' '", "STLETTER 'level'", "STCHAR '='",
          "STCHAR '\"'", "STDIGIT '1' 1", "STCHAR '\"'", "STCHAR '>'"}},
        {"< /pitch>", {"STCHAR '<'", "STSPACE ' '", "STCHAR '/'", "STLETTER 'pitch'", "STCHAR '>'"}},
        // A tab is no blank; the character that broke the tag follows it once.
        {"<mark\tname=\"m\">", {"STCHAR '<'", "STLETTER 'mark'", "STSPACE '\t'", "STLETTER 'name'", "STCHAR '='",
                                "STCHAR '\"'", "STLETTER 'm'", "STCHAR '\"'", "STCHAR '>'"}},
        {"<mark name=m/>", {"STCHAR '<'", "STLETTER 'mark'", "STSPACE ' '", "STLETTER 'name'", "STCHAR '='",
                            "STLETTER 'm'", "STCHAR '/'", "STCHAR '>'"}},
        // Backslashes escape the quote, except in file names.
        {"<mark name=\"a\\\"b\\\\\"/>", {"MARKER 0 'a\"b\\'", "STSPACE ' '"}},
        {"<mark name='it''s'/>",
         {"STCHAR '<'", "STLETTER 'mark'", "STSPACE ' '", "STLETTER 'name'", "STCHAR '='", "STCHAR '''",
          "STLETTER 'it'", "STCHAR '''", "STCHAR '''", "STLETTER 's'", "STCHAR '''", "STCHAR '/'", "STCHAR '>'"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.text), c.items) << c.text;
        EXPECT_TRUE(Warnings().empty()) << c.text;
        m2_defs::ClearWarnings(ctx);
    }
}

TEST_F(SimpleTokenTest, FileValuesKeepTheirBackslashes) {
    Run("<play file=\"d\\x.wav\">a</play>");
    EXPECT_EQ(Warnings(), (V{"903 file 'd\\x.wav' not found; synthesizing enclosed text instead"}));
}

TEST_F(SimpleTokenTest, AnEighthAttributeIsDroppedWithAWarning) {
    EXPECT_EQ(NonTokens(Run("<mirt:echo delay=\"1\" decay=\"2\" a=\"\" b=\"\" c=\"\" d=\"\" portion=\"3\" x=\"9\">")),
              (V{"ECHO 1 2 3 0 0"}));
    EXPECT_EQ(Warnings(), (V{"101 too many attributes in markup; ignoring"}));
}

TEST_F(SimpleTokenTest, ATooLongTagIsTextWithOneWarningAndEachCharacterOnce) {
    // A known tag of 1017 characters; its value alternates letters and dashes so that no token grows long.
    std::string value;
    while (value.size() < 1005) value += value.size() % 2 == 0 ? "a" : "-";
    const std::string tag = "<mark name=\"" + value + "\"/>";
    ASSERT_GE(tag.size(), 1017u);
    spoken.clear();
    EXPECT_TRUE(NonTokens(Run(tag)).empty());
    EXPECT_EQ(spoken, tag);
    EXPECT_EQ(Warnings(), (V{"101 markup tag too long"}));
    // An unknown name warns nothing.
    m2_defs::ClearWarnings(ctx);
    spoken.clear();
    const std::string other = "<other name=\"" + value + "\"/>";
    Run(other);
    EXPECT_EQ(spoken, other);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(SimpleTokenTest, AnUnfinishedTagBeforeFinishIsTextAndWarnsWhenItsNameWasKnown) {
    spoken.clear();
    EXPECT_EQ(Run("x<pitch level=\"150\""), (V{"STLETTER 'x'", "STCHAR '<'", "STLETTER 'pitch'", "STSPACE ' '",
                                              "STLETTER 'level'", "STCHAR '='", "STCHAR '\"'", "STDIGIT '150' 150",
                                              "STCHAR '\"'"}));
    EXPECT_EQ(Warnings(), (V{"904 unfinished markup tag '<pitch level=\"150\"'"}));
    m2_defs::ClearWarnings(ctx);
    Run("<pitch");   // the name is not complete yet
    Run("<foo a=");  // not a tag name
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(SimpleTokenTest, FileAndSignalTagsAreTextInModeTwo) {
    WriteDataFile("x.wav");
    MIRTData::SetMarkupMode(ctx, ch, 2);
    spoken.clear();
    const V items = Run("<play file=\"x.wav\">a</play><mark name=\"m\"/>");
    EXPECT_EQ(NonTokens(items), (V{"MARKER 0 'm'"}));
    EXPECT_EQ(spoken, "<play file=\"x.wav\">a</play> ");
    EXPECT_TRUE(Warnings().empty());
    for (const char* tag : {"<usesig file=\"x.wav\">", "<genfile file=\"o.wav\">",
                            "<audio-edit command=\"cut\" sample-rate=\"8000\"/>"}) {
        EXPECT_TRUE(NonTokens(Run(tag)).empty()) << tag;
    }
}

TEST_F(SimpleTokenTest, APlayTagWithItsFileSuppressesTheEnclosedTextInModeOne) {
    WriteDataFile("x.wav");
    EXPECT_EQ(Run("<play file=\"x.wav\">hidden</play>shown"),
              (V{"PLAY -1 -1 -1 0 0 'x.wav'", "STSPACE ' '", "STSPACE ' '", "STLETTER 'shown'"}));
    EXPECT_TRUE(Warnings().empty());
}

}  // namespace
}  // namespace mirt
