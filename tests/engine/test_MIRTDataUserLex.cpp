// User lexicon and phonetic-exceptions lexicon files: entries by category into
// the full-form and morpheme lexicons, comments, "(" before the written form,
// lines that cannot be used, and files that cannot be opened.
#include <gmock/gmock.h>

#include <fstream>
#include <string>

#include "lingware/MIRTLex.h"
#include "runtime/BoundedText.h"
#include "runtime/platform/Platform.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using ::testing::HasSubstr;

// Each test writes a lexicon file into tmp, loads it against the two categories in voice, and
// reads the result back through Entry. The loaders create full and morph on demand and set the
// flag that goes with each; console collects the messages they print.
class UserLex : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MIRTLex::Init(ctx);
        // The reset has to come before AddCategory, because the category count in voice decides
        // which slot the next category takes.
        voice = KD::VoiceKnowledge{};
        // N sends words to the full-form lexicon with value 5 and puts brackets around the
        // phonetic string. PRE sends them to the morpheme lexicon with value 7 and puts a plus
        // before the written form.
        AddCategory("N", 5, false, "", "", "[", "]");
        AddCategory("PRE", 7, true, "+", "", "", "");
    }
    void TearDown() override {
        // A test may never have made morph, so DisposeLexicon is also called with a null lexicon.
        MIRTLex::DisposeLexicon(ctx, full);
        MIRTLex::DisposeLexicon(ctx, morph);
        EngineTest::TearDown();
    }
    void AddCategory(const std::string& name, int16_t value, bool morpheme, const std::string& g1,
                     const std::string& g2, const std::string& p1, const std::string& p2) {
        // The old count is the slot: the first call fills index 0 of the parallel arrays, the
        // second index 1.
        const int32_t i = voice.userLexCatCount++;
        BoundedText(voice.userLexCatName[i]).Assign(name);
        voice.userLexCatValue[i] = value;
        voice.userLexCatFlag[i] = morpheme ? 1 : 0;
        BoundedText(voice.userLexCatText1[i]).Assign(g1);
        BoundedText(voice.userLexCatText2[i]).Assign(g2);
        BoundedText(voice.userLexCatText3[i]).Assign(p1);
        BoundedText(voice.userLexCatText4[i]).Assign(p2);
    }
    std::string Write(const std::string& leaf, const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a loader opens it. Binary mode keeps the line ends as written.
        std::ofstream(tmp.File(leaf), std::ios::binary) << text;
        return tmp.File(leaf);
    }
    // "int1 int2 phon" of the first entry of word, or "" when it has none.
    std::string Entry(const MIRTLex::Lexicon* lexicon, const std::string& word) {
        bool has = false;
        MIRTLex::LexEntryPos pos{};
        MIRTLex::LookupWord(ctx, lexicon, word, has, pos);
        if (!has) return "";
        int32_t a = 0, b = 0;
        MIRTLex::GetEntryInts(ctx, pos, a, b);
        char phon[200];
        MIRTLex::GetEntryPhonString(ctx, pos, nullptr, phon, sizeof phon);
        return std::to_string(a) + " " + std::to_string(b) + " " + std::string(View(phon, sizeof phon));
    }

    KD::VoiceKnowledge voice{};
    MIRTLex::Lexicon* full = nullptr;
    MIRTLex::Lexicon* morph = nullptr;
    bool fullMade = false, morphMade = false, opened = false, read = false;
    platform::ConsoleCapture console;
    testsupport::TempDir tmp;
};

TEST_F(UserLex, EntriesGoToTheLexiconOfTheirCategory) {
    const std::string name = Write("user.txt",
                                   "! my words\n:MIRTPA\nn Haus haUs\nN ( Boot bo:t\n\nPRE Vor fo:6\n"
                                   "X foo bar\nN Leer\n   N   Zelt   tsElt   ");
    MIRTData::LoadUserLexicon(ctx, &voice, fullMade, full, morphMade, morph, "", name, opened, read);
    EXPECT_TRUE(opened && read);
    EXPECT_TRUE(fullMade && morphMade);
    EXPECT_EQ(Entry(full, "haus"), "5 1 [haUs]");
    EXPECT_EQ(Entry(full, "boot"), "5 1 [bo:t]");
    EXPECT_EQ(Entry(full, "zelt"), "5 1 [tsElt]");
    // The plus from the category becomes part of the key, so "Vor" is stored as "+vor", and the
    // phonetic string stays bare because PRE has no brackets.
    EXPECT_EQ(Entry(morph, "+vor"), "7 1 fo:6");
    EXPECT_EQ(Entry(full, "vor"), "");
    const std::string out = console.Take();
    EXPECT_THAT(out, HasSubstr("loading user lexicon '" + name + "'\n"));
    EXPECT_THAT(out, HasSubstr("*** error on line 7 of user lexicon '" + name + "': \nundefined user lexicon category\n"));
    EXPECT_THAT(out, HasSubstr("*** error on line 8 of user lexicon '" + name + "': \nmissing phonetic string\n"));
}

TEST_F(UserLex, ALexiconIsMadeOnlyWhenAnEntryNeedsIt) {
    const std::string name = Write("few.txt", "N Haus haUs\n");
    MIRTData::LoadUserLexicon(ctx, &voice, fullMade, full, morphMade, morph, "", name, opened, read);
    EXPECT_TRUE(fullMade);
    EXPECT_FALSE(morphMade);
    EXPECT_EQ(morph, nullptr);
    // fullMade and full still hold the first lexicon. opened and read must both come back false,
    // whatever the previous load left in them.
    MIRTData::LoadUserLexicon(ctx, &voice, fullMade, full, morphMade, morph, tmp.Entry(), "none.txt", opened, read);
    EXPECT_FALSE(opened || read);
}

TEST_F(UserLex, PhoneticExceptionsMapOneQuotedStringToAnother) {
    Write("phon.txt",
                                   "! exceptions\nxx 'a:' \"a\"\nXX 'e' 'i' more\nYY 'o' 'u'\nXX '' 'u'\nXX 'o\n");
    bool made = false;
    // An alias of the fixture's pointer, so TearDown disposes the lexicon made here.
    MIRTLex::Lexicon*& lexicon = full;
    MIRTData::LoadPhonExceptionsLexicon(ctx, &voice, made, lexicon, tmp.Entry(), "phon.txt", opened, read);
    EXPECT_TRUE(opened && read && made);
    EXPECT_EQ(Entry(lexicon, "a:"), "1 0 a");
    EXPECT_EQ(Entry(lexicon, "e"), "");
    const std::string out = console.Take();
    EXPECT_THAT(out, HasSubstr("loading phonetic exceptions lexicon 'phon.txt'\n"));
    const std::string head = " of phonetic exceptions lexicon 'phon.txt': \n";
    EXPECT_THAT(out, HasSubstr("*** error on line 3" + head + "syntax error\n"));
    EXPECT_THAT(out, HasSubstr("*** error on line 4" + head + "undefined phonetic lexicon category\n"));
    EXPECT_THAT(out, HasSubstr("*** error on line 5" + head + "missing phonetic string\n"));
    EXPECT_THAT(out, HasSubstr("*** error on line 6" + head + "syntax error\n"));
}

}  // namespace
}  // namespace mirt
