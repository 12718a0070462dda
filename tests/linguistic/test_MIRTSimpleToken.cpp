// The simple tokeniser stage: characters into simple tokens by grapheme class,
// the begin and end tokens, digit values, in-band markup modes, voice switches
// and the reset of open markup.
#include <string>
#include <vector>

#include "tests/linguistic/SimpleTokenFixture.h"

namespace mirt {
namespace {

using V = std::vector<std::string>;
using MIRTData::CommandKind;

// STBEGIN appears just once, before the very first item. The second Finish has no text before it
// and still yields its own STEND.
TEST_F(SimpleTokenTest, TheFirstItemIsPrecededByBeginAndEachFinishByEnd) {
    Feed("ab  12");
    Finish();
    Finish();
    EXPECT_EQ(seen, (V{"STBEGIN", "STLETTER 'ab'", "STSPACE '  '", "STDIGIT '12' 12", "STEND", "FINISH", "STEND",
                       "FINISH"}));
}

TEST_F(SimpleTokenTest, TextIsCutIntoMaximalRunsOfOneClass) {
    struct Case {
        std::string text;
        V tokens;
    };
    // A second line break, with or without blanks before it, puts a full stop into the token
    // stream that the text does not contain. In "a\n\n\nb" it comes after the first break, and the
    // other two form one space token, so a longer gap still gives a single full stop.
    const Case cases[] = {
        {"a\n\nb", {"STLETTER 'a'", "STSPACE '\n'", "STCHAR '.'", "STSPACE '\n'", "STLETTER 'b'"}},
        {"a\n \nb", {"STLETTER 'a'", "STSPACE '\n '", "STCHAR '.'", "STSPACE '\n'", "STLETTER 'b'"}},
        {"a\n\n\nb", {"STLETTER 'a'", "STSPACE '\n'", "STCHAR '.'", "STSPACE '\n\n'", "STLETTER 'b'"}},
        {"?!", {"STCHAR '?'", "STCHAR '!'"}},
        // A character that is no grapheme ends the token and disappears.
        {"a\xE2\x82\xAC" "b", {"STLETTER 'a'", "STLETTER 'b'"}},
        // Invalid UTF-8 is dropped whole, the ASCII byte that ended it included.
        {"a\xC3(b", {"STLETTER 'ab'"}},
        {"a\x80" "b", {"STLETTER 'a'", "STLETTER 'b'"}},
        {"\xC3\xA4" "b\xC3\x9F", {"STLETTER '\xC3\xA4" "b\xC3\x9F'"}},
        // Grapheme digits carry their own values, and a sub-type change starts a token.
        {"1\xEF\xBC\x92\xEF\xBC\x93", {"STDIGIT '1' 1", "STDIGIT '\xEF\xBC\x92\xEF\xBC\x93' /1 23"}},
        {"x\x01y", {"STLETTER 'x'", "STSPACE '\x01'", "STLETTER 'y'"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.tokens) << c.text;
}

TEST_F(SimpleTokenTest, DigitValuesSaturateWithTwoWarningsPerOverflowingDigit) {
    // Nine digits fit as 999999999. The tenth overflows in the multiplication by 10 and, from the
    // saturated 2147483647, again in the addition of 9. The eleventh repeats both, which makes
    // four warnings.
    EXPECT_EQ(Run("99999999999"), (V{"STDIGIT '99999999999' 2147483647"}));
    EXPECT_EQ(Warnings(), (V{"905 overflow in integer operation 10 x 999999999",
                             "905 overflow in integer operation 2147483647 + 9",
                             "905 overflow in integer operation 10 x 2147483647",
                             "905 overflow in integer operation 2147483647 + 9"}));
}

TEST_F(SimpleTokenTest, ALongWordIsCutAt1016BytesAndEachRecordKeeps500) {
    const std::string word(2000, 'a');
    const V tokens = Run(word);
    const std::string kept = "STLETTER '" + std::string(500, 'a') + "'";
    // The 2000 letters split into 1016 and 984 bytes, and each record keeps the first 500 of its
    // piece. Only the first piece reaches the limit, hence the single warning.
    EXPECT_EQ(tokens, (V{kept, kept}));
    EXPECT_EQ(Warnings(), (V{"101 simple token too long; forced treatment"}));
}

TEST_F(SimpleTokenTest, MarkupModeCommandsAreConsumedAndModeZeroReadsTagsAsText) {
    // The command acts on the channel and is not passed on, so its effect is checked in the
    // channel's mode.
    PushCommand(CommandKind::MARKUPMODE, 0);
    EXPECT_EQ(ch->markupMode, 0);
    EXPECT_EQ(Run("<mark name=\"m\"/>"),
              (V{"STCHAR '<'", "STLETTER 'mark'", "STSPACE ' '", "STLETTER 'name'", "STCHAR '='", "STCHAR '\"'",
                 "STLETTER 'm'", "STCHAR '\"'", "STCHAR '/'", "STCHAR '>'"}));
}

TEST_F(SimpleTokenTest, CommandsPassAHalfReadTagWithoutFlushingTheToken) {
    Feed("ab<br");
    // The comment arrives while "ab" is still an open token and "<br" an unfinished tag. It
    // overtakes both, and the two halves of the tag still join to give the silence of 500.
    PushCommand(CommandKind::COMMENT, 7);
    Feed("eak time=\"500ms\"/>cd");
    Finish();
    EXPECT_EQ(seen, (V{"STBEGIN", "COMMENT 7", "STLETTER 'ab'", "SIL 500", "STSPACE ' '", "STLETTER 'cd'", "STEND",
                       "FINISH"}));
}

TEST_F(SimpleTokenTest, AMarkupModeThatTurnsMarkupOffMidTagMakesTheTagText) {
    Feed("x<pitch lev");
    // The held-back "<pitch lev" is released as plain text. Its last letters stay in an open
    // token, so "lev" and "el" come out as one word, "level".
    PushCommand(CommandKind::MARKUPMODE, 0);
    Feed("el=\"150\">y");
    Finish();
    EXPECT_EQ(seen, (V{"STBEGIN", "STLETTER 'x'", "STCHAR '<'", "STLETTER 'pitch'", "STSPACE ' '",
                                     "STLETTER 'level'", "STCHAR '='", "STCHAR '\"'", "STDIGIT '150' 150",
                                     "STCHAR '\"'", "STCHAR '>'", "STLETTER 'y'", "STEND", "FINISH"}));
    EXPECT_EQ(ch->markupMode, 0);
}

TEST_F(SimpleTokenTest, AVoiceCommandIsPrecededByFinishAndFindsTheNewVoice) {
    Feed("<voice name=\"v2\">x</voice>");
    Finish();
    // The FINISH before VOICE completes the text of the old voice. The closing tag switches back
    // in the same way, with a VOICE that carries no name.
    EXPECT_EQ(seen, (V{"STBEGIN", "FINISH", "VOICE 0 'v2'", "FINISH", "PROSDOMAIN 0", "STSPACE ' '", "STLETTER 'x'",
                       "FINISH", "VOICE 0", "FINISH", "PROSDOMAIN 0", "STSPACE ' '", "STEND", "FINISH"}));
    // Records the voice in force as each VOICE command passes: the switch has already happened by
    // then, first to v2 and then back to anna.
    EXPECT_EQ(voiceAtVoiceCommand, (V{"v2", "anna"}));
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(SimpleTokenTest, AnUnknownVoiceChangesNothing) {
    Run("<voice name=\"nobody\">");
    // A VOICE command is still sent, but the channel stays with anna.
    EXPECT_EQ(voiceAtVoiceCommand, (V{"anna"}));
    EXPECT_EQ(Warnings(), (V{"901 voice 'nobody' not found; no change"}));
}

TEST_F(SimpleTokenTest, AnInBandVoiceKeepsTheHostsMarkupMode) {
    // Each pass switches to v2 and back, and the mode set by the host must survive both changes.
    for (int32_t mode : {2, 1}) {
        MIRTData::SetMarkupMode(ctx, ch, mode);
        Run("<voice name=\"v2\">a</voice>");
        EXPECT_EQ(ch->markupMode, mode);
    }
}

TEST_F(SimpleTokenTest, AVoiceWithoutGraphemeTablesYieldsOnlyWhiteSpace) {
    // With no grapheme tables, the letters, the digit and the question mark all count as unknown
    // characters and vanish.
    const V tokens = Run("<voice name=\"bare\">ab 1?");
    EXPECT_EQ(NonTokens(tokens), (V{"FINISH", "VOICE 0 'bare'", "FINISH", "PROSDOMAIN 0"}));
    for (const std::string& t : tokens) {
        // Simple tokens are recognised by their ST prefix; the other entries are the commands
        // checked above.
        if (t.rfind("ST", 0) == 0) {
            EXPECT_EQ(t.rfind("STSPACE", 0), 0u) << t;
        }
    }
}

TEST_F(SimpleTokenTest, ResetClosesWhatIsOpenAfterLeavingIgnoredText) {
    Feed("<ignore><pitch level=\"150\">hidden</ignore>shown");
    Push(MIRTData::ItemKind::RESETMARKUP);
    // The pitch tag inside the ignored text sends nothing when it is read, but it still counts as
    // open. The reset therefore sends PITCH 100 to close it, ahead of the reset item itself.
    EXPECT_EQ(seen, (V{"STBEGIN", "STSPACE '  '", "STSPACE ' '", "STLETTER 'shown'", "PITCH 100", "RESETMARKUP"}));
    // Nothing stays open: a second reset emits nothing more.
    seen.clear();
    Push(MIRTData::ItemKind::RESETMARKUP);
    EXPECT_EQ(seen, (V{"RESETMARKUP"}));
}

TEST_F(SimpleTokenTest, MarkupStaysInForceAcrossFinish) {
    Feed("<ignore>a");
    Finish();
    // "b" is dropped although it comes after Finish, because the ignore element opened before it
    // is still in force; only "c" is spoken.
    EXPECT_EQ(Run("b</ignore>c"), (V{"STSPACE ' '", "STLETTER 'c'"}));
}

}  // namespace
}  // namespace mirt
