// Markup interpretation: the commands, FINISH and silence items each tag
// emits, the values it clamps, the tags it refuses, played and generated
// files, ignored text and phonetic input.
#include <string>
#include <vector>

#include "engine/MIRTPhonConvSeam.h"
#include "tests/linguistic/SimpleTokenFixture.h"

namespace mirt {
namespace {

using V = std::vector<std::string>;

// One row of a rule table. Both lists are compared whole, so order, number and wording count, and
// an empty list demands that nothing of that sort appears.
struct TagCase {
    std::string text;
    V emitted;   // the items other than simple tokens
    V warnings;
};

// Feeds the rows one after another through the same fixture and clears nothing but the warnings in
// between, so mind the order when adding a row that leaves a tag open.
void RunTable(SimpleTokenTest& t, const std::vector<TagCase>& cases) {
    for (const TagCase& c : cases) {
        m2_defs::ClearWarnings(t.ctx);
        EXPECT_EQ(SimpleTokenTest::NonTokens(t.Run(c.text)), c.emitted) << c.text;
        EXPECT_EQ(t.Warnings(), c.warnings) << c.text;
    }
}

// The warning quotes the tag with its brackets and attributes as written, but not the text
// enclosed by it.
std::string Refused(const std::string& tag) { return "904 syntax error in markup token '" + tag + "'"; }

// Traces name the spelling commands "???".
TEST_F(SimpleTokenTest, TagRules) {
    // With no rate given, the value checked is -1, which earns a warning of its own before the tag
    // is refused. A rate of 50 is raised to 100 and the tag goes through.
    const std::string noRate = "<audio-edit command=\"cut\"/>";
    // An end and a length together are refused. An end alone is inclusive: start 10 and end 19
    // give the length 19 - 10 + 1 = 10. With neither, the length is 2147483647, the largest signed
    // 32-bit value.
    const std::string both = "<audio-edit command=\"cut\" end=\"9\" length=\"3\" sample-rate=\"8000\"/>";
    // Relative values come out negated and in tenths of a percent, which keeps them apart from
    // absolute ones: +20% is 120%, hence -1200, and -20% is 80%, hence -800. A percentage without
    // a sign is the factor itself, so 10% becomes 100, is warned about and raised to 500. Breaks
    // are in milliseconds: 20s puts a FINISH in front while 500ms does not, and 90s is cut to
    // 60000 without a warning. 9999999 x 1000 exceeds 32 bits, which is reported before the same
    // limit applies.
    RunTable(*this, {
        {"<pitch level=\"180\">", {"PITCH 180"}, {}},
        {"<pitch level=\"+20%\">", {"PITCH -1200"}, {}},
        {"<pitch level=\"10%\">", {"PITCH -500"}, {"905 attempt to set illegal value 100 for relative pitch factor"}},
        {"<pitch level=\"300\">", {"PITCH 200"}, {"905 attempt to set illegal value 300 for pitch"}},
        {"</pitch>", {"PITCH 100"}, {}},
        {"<pitch speed=\"1\" level=\"150\">", {}, {Refused("<pitch speed=\"1\" level=\"150\">")}},
        // A refused empty tag runs no closing half.
        {"<pitch lvl=\"5\"/>", {}, {Refused("<pitch lvl=\"5\"/>")}},
        {"<speed level=\"-20%\">", {"SPEED -800"}, {}},
        {"<volume level=\"150%\"/>", {"VOLUME -1500", "VOLUME 100"}, {}},
        {"<break time=\"500ms\"/>", {"SIL 500"}, {}},
        {"<break time=\"20s\"/>", {"FINISH", "SIL 20000"}, {}},
        {"<break time=\"90s\"/>", {"FINISH", "SIL 60000"}, {}},
        {"<break time=\"1.5s\"/>", {}, {Refused("<break time=\"1.5s\"/>")}},
        {"<break time=\"9999999s\"/>", {"FINISH", "SIL 60000"},
         {"905 overflow in integer operation 1000 x 9999999"}},
        {"<spell mode=\"sb\">", {"??? -2"}, {}},
        {"<spell mode=\"300ms\">", {"??? 300"}, {}},
        {"<spell>", {"??? -1"}, {}},
        {"</spell>", {"??? 0"}, {}},
        {"<audio-edit command=\"amplify\" start=\"10\" length=\"100\" sample-rate=\"16000\" amplify-level=\"50\"/>",
         {"AUDIO-EDIT 2 10 100 16000 50"}, {}},
        {"<audio-edit command=\"amplify\" sample-rate=\"16000\"/>", {"AUDIO-EDIT 2 0 2147483647 16000 100"}, {}},
        {"<audio-edit command=\"fadein-log\" start=\"10\" end=\"19\" sample-rate=\"50\"/>",
         {"AUDIO-EDIT 4 10 10 100 0"}, {"905 attempt to set illegal value 50 for audio edit sampling rate"}},
        {noRate, {}, {"905 attempt to set illegal value -1 for audio edit sampling rate", Refused(noRate)}},
        {both, {}, {Refused(both)}},
        {"<audio-edit command=\"louder\" sample-rate=\"8000\"/>", {},
         {Refused("<audio-edit command=\"louder\" sample-rate=\"8000\"/>")}},
    });
}

// An empty tag acts as an opening and a closing tag in one, so the voice, resampling and
// preproccontext rows list the setting and then the return to the default. The number after
// OUTFILESTART is the file type: -1 for out.wav without a type, 2 for the type .it2.
TEST_F(SimpleTokenTest, MoreTagRules) {
    RunTable(*this, {
        {"<voice name=\"v2\"/>",
         {"FINISH", "VOICE 0 'v2'", "FINISH", "PROSDOMAIN 0", "FINISH", "VOICE 0", "FINISH", "PROSDOMAIN 0"}, {}},
        // A refused voice tag does not switch back to the default voice.
        {"<voice foo=\"x\"/>", {}, {Refused("<voice foo=\"x\"/>")}},
        {"<mirt:echo delay=\"600\" decay=\"50\" portion=\"20\">", {"ECHO 500 50 20 0 0"},
         {"905 attempt to set illegal value 600 for echoDelay"}},
        {"<mirt:echo delay=\"6\" decay=\"5\">", {}, {Refused("<mirt:echo delay=\"6\" decay=\"5\">")}},
        {"</mirt:echo>", {"ECHO 0"}, {}},
        {"<mirt:resampling fqual=\"50\" fact=\"120\"/>", {"RESAMPLING 120 50 0 0 0", "RESAMPLING 100 100 0 0 0"}, {}},
        {"<mirt:f0jitter>", {"SIGF0JITTER 0"}, {}},
        {"<mirt:f0jitter frequ=\"10\" var=\"0.05\">", {}, {Refused("<mirt:f0jitter frequ=\"10\" var=\"0.05\">")}},
        {"<preproccontext name=\"c1\"/>", {"PREPROCCONTEXT 0 'c1'", "PREPROCCONTEXT 0 'DEFAULT'"}, {}},
        // The prosody context names the own alphabet (absent from this voice) and the voice's language.
        {"<prosodycontext name=\"calm\">", {"PROSODYCONTEXT 0 -1 3 0 0 'calm'"}, {}},
        {"</prosodycontext>", {"PROSODYCONTEXT 0 'NONE'"}, {}},
        {"<phon sampa=\"a:\"></phon>", {"PHON 1 'a:'"}, {}},
        {"<phon ipa=\"a\">", {}, {Refused("<phon ipa=\"a\">")}},
        {"<p prosodydomain=\"news\"></p>",
         {"FINISH", "PROSDOMAIN 1 'news'", "FINISH", "SIL 500", "PROSDOMAIN 1"}, {}},
        {"<s/>", {"FINISH", "PROSDOMAIN 2", "FINISH", "PROSDOMAIN 2"}, {}},
        {"<mark name=\"m1\"/>", {"MARKER 0 'm1'"}, {}},
        {"<ignore a=\"1\">", {}, {Refused("<ignore a=\"1\">")}},
        {"<genfile file=\"out.wav\">x</genfile>", {"OUTFILESTART -1 'out.wav'", "OUTFILEEND 0"}, {}},
        {"<genfile file=\"out\" type=\".it2\">", {"OUTFILESTART 2 'out'"}, {}},
        {"<genfile file=\"/tmp/out.wav\">", {}, {"903 output signal file '/tmp/out.wav' could not be opened"}},
    });
}

TEST_F(SimpleTokenTest, IgnoredTextEmitsNothingButCountsItsTags) {
    spoken.clear();
    EXPECT_TRUE(NonTokens(Run("<ignore><mark name=\"m\"/><break time=\"20s\"/><p>text</p></ignore>")).empty());
    EXPECT_EQ(spoken.find_first_not_of(' '), std::string::npos);
    // The reset below must come out alone, with no closing item beside it, although tags were
    // opened and closed inside the ignored text.
    seen.clear();
    Push(MIRTData::ItemKind::RESETMARKUP);
    EXPECT_EQ(seen, (V{"RESETMARKUP"}));
}

TEST_F(SimpleTokenTest, PlayedFilesAndTheirNames) {
    WriteDataFile("x.wav");
    WriteDataFile("y.it1");
    // The number after PLAY is the file type: -1 for x.wav, 1 from the suffix of y.it1, and 3
    // where the type attribute overrules the suffix .wav. The next two are f0beg and f0end, -1
    // when not given.
    RunTable(*this, {
        {"<usesig file=\"x.wav\" f0beg=\"120\" f0end=\"90\">a</usesig>",
         {"PLAY -1 120 90 0 0 'x.wav'", "IGNSIGSTART 0", "IGNSIGEND 0"}, {}},
        {"<play file=\"y.it1\"/>", {"PLAY 1 -1 -1 0 0 'y.it1'"}, {}},
        {"<play file=\"x.wav\" type=\".it3\"/>", {"PLAY 3 -1 -1 0 0 'x.wav'"}, {}},
        {"<play>a</play>", {}, {Refused("<play>")}},
    });
    // Missing files and names from text that may not be opened: the enclosed text is spoken.
    for (const std::string& name : V{"missing.wav", "", "../x.wav", dir.File("x.wav")}) {
        m2_defs::ClearWarnings(ctx);
        spoken.clear();
        EXPECT_TRUE(NonTokens(Run("<play file=\"" + name + "\">said</play>")).empty()) << name;
        EXPECT_EQ(spoken, " said ") << name;
        // A name that may not come from text is refused, also when the file exists.
        const std::string why = name.empty() || name == "missing.wav" ? "' not found;" : "' refused (absolute, '..' or special name);";
        EXPECT_EQ(Warnings(), (V{"903 file '" + name + why + " synthesizing enclosed text instead"})) << name;
    }
    // Long names are read whole: never cut into the name of another file.
    const std::string shortName(63, 'n');
    // The name has 63 + 40 + 4 = 107 characters. While its own file does not exist, a name cut
    // after 63 characters would play the short file instead of speaking the text.
    const std::string longName = shortName + std::string(40, 'n') + ".wav";
    WriteDataFile(shortName);
    m2_defs::ClearWarnings(ctx);
    spoken.clear();
    EXPECT_TRUE(NonTokens(Run("<play file=\"" + longName + "\">said</play>")).empty());
    EXPECT_EQ(spoken, " said ");
    WriteDataFile(longName);
    EXPECT_EQ(NonTokens(Run("<play file=\"" + longName + "\"/>")), (V{"PLAY -1 -1 -1 0 0 '" + longName + "'"}));
    // Inside ignored text a missing file keeps the play tags balanced.
    spoken.clear();
    Run("<ignore><play file=\"missing.wav\">a</play>b</ignore>c");
    // Four tags leave four blanks, a and b are dropped, and c is heard again because the ignored
    // stretch has ended.
    EXPECT_EQ(spoken, "    c");
}

// Conversions as the alphabet module would make them.
void FakeConvert(InstanceContext*, const MIRTKnowlDef::VoiceKnowledge*, MIRTHooks::PhonExceptions,
                 std::string_view from, std::string_view text, std::string_view to, char* out, int32_t outCap,
                 bool& ok) {
    // The result spells out its own arguments, so the expected strings below show which alphabets
    // were asked for, not just that a call was made.
    BoundedText(out, outCap).AssignTerminated(std::string(from) + ">" + std::string(to) + ":" + std::string(text));
    ok = true;
}
void FakeMap(InstanceContext*, const MIRTKnowlDef::VoiceKnowledge*, std::string_view from, std::string_view text,
             char* out, int32_t outCap, bool& ok) {
    BoundedText(out, outCap).AssignTerminated("X(" + std::string(from) + "):" + std::string(text));
    ok = true;
}

// With no conversion calls set, the ipa string yields no start item, yet the empty tag still emits
// its closing half. The mirtpa string passes through unchanged despite the warning.
TEST_F(SimpleTokenTest, PhonemeTagsWithoutConversions) {
    RunTable(*this, {
        {"<phoneme alphabet=\"ipa\" ph=\"a\"/>", {"PHONEMEEND 0", "PROSODYCONTEXT 1 'NONE'"},
         {"905 unknown phonetic alphabet 'ipa'", "905 cannot map phonetic string a"}},
        {"<phoneme alphabet=\"mirtpa\" ph=\"(en-US)a:\" orthmode=\"ignorepunct\">",
         {"PHONEMESTART 0 1 3 0 0 '(en-US)a:'"}, {"905 unknown phonetic alphabet 'x-MIRT-mirtpa'"}},
        {"<phoneme alphabet=\"ipa\">", {}, {Refused("<phoneme alphabet=\"ipa\">")}},
    });
}

TEST_F(SimpleTokenTest, PhonemeTagsWithConversions) {
    MIRTHooks::SetPhonConvCalls(ctx, {&FakeConvert, &FakeMap});
    WriteDataFile("x.wav");
    // A string without an alphabet counts as x-MIRT-sampa and is converted into the own alphabet.
    // The one starting with (xx) reaches PHONEMESTART unconverted, but is still mapped for
    // PHONEMEXSAMPA.
    RunTable(*this, {
        {"<phoneme ph=\"a\" prosodycontext=\"calm\">",
         {"PHONEMESTART 0 0 3 0 0 'x-MIRT-sampa>x-MIRT-mirtpa_en-US:a'", "PROSODYCONTEXT 1 2 3 0 0 'calm'",
          "PHONEMEXSAMPA 0 'X(x-MIRT-sampa):a'"},
         {}},
        {"<phoneme alphabet=\"sampa\" ph=\"(xx)a\">",
         {"PHONEMESTART 1 '(xx)a'", "PHONEMEXSAMPA 0 'X(x-MIRT-sampa):(xx)a'"}, {}},
    });
    // Cross-fade contexts of played files are converted into the own alphabet.
    Run("<play file=\"x.wav\" alphabet=\"ipa\" xfadebeg=\"b\" xfadeend=\"c\"/>");
    // Calling back() on an empty vector is undefined, so the test must stop here when no command
    // arrived.
    ASSERT_FALSE(commands.empty());
    const MIRTData::CommandRec& play = commands.back();
    EXPECT_EQ(View(play.str2, MIRTData::kCmdStr2Len), "ipa>x-MIRT-mirtpa_en-US:b");
    EXPECT_EQ(View(play.str3, MIRTData::kCmdStr3Len), "ipa>x-MIRT-mirtpa_en-US:c");
}

}  // namespace
}  // namespace mirt
