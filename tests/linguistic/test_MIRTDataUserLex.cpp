// User lexicon and phonetic-exceptions lexicon files on the English fixture
// voice: entries by category into the full-form and morpheme lexicons, their
// phonetic strings read in SAMPA or the own alphabet and stored in the own
// alphabet, comments, "(" before the written form, lines that cannot be used,
// over-long keys, phone strings and lines, deletion, and files that cannot be
// opened.
#include <gmock/gmock.h>

#include <fstream>
#include <string>

#include "engine/MIRTData.h"
#include "engine/MIRTDataUserLex.h"
#include "lingware/MIRTLex.h"
#include "linguistic/MIRTPhonConv.h"
#include "runtime/BoundedText.h"
#include "runtime/ModPAL.h"
#include "runtime/platform/Platform.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using ::testing::HasSubstr;
using ::testing::Not;

// Works on the lexicon functions directly, without an engine. The two lexicons and their made
// flags are passed to every load and change, so entries gather over the calls of one test; Entry
// then reads them back by key.
class UserLex : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTData::Init(ctx);
        MIRTLex::Init(ctx);
        MIRTPhonConv::Init(ctx);
        voice = lingwrite::BuildEnglishVoice(ctx);
        // The two categories differ in all that matters here. NOUN has value 5, goes to the
        // full-form lexicon and puts its phones in brackets, as in "[fIS]". PRE has value 7, goes
        // to the morpheme lexicon and puts "+" before the written form, so "Un" gets the key
        // "+un".
        AddCategory("NOUN", 5, false, "", "", "[", "]");
        AddCategory("PRE", 7, true, "+", "", "", "");
    }
    void TearDown() override {
        // The lexicons go before the instance, whose context their disposal needs. Either may
        // still be null when a test made no entry for it.
        MIRTLex::DisposeLexicon(ctx, full);
        MIRTLex::DisposeLexicon(ctx, morph);
        m2_defs::DisposeInstance(ctx);
    }
    void AddCategory(const std::string& name, int16_t value, bool morpheme, const std::string& g1,
                     const std::string& g2, const std::string& p1, const std::string& p2) {
        // The category arrays run in parallel: index i must mean the same category in all of them,
        // and the count is raised here to cover the new one.
        const int32_t i = voice->userLexCatCount++;
        BoundedText(voice->userLexCatName[i]).Assign(name);
        voice->userLexCatValue[i] = value;
        voice->userLexCatFlag[i] = morpheme ? 1 : 0;
        BoundedText(voice->userLexCatText1[i]).Assign(g1);
        BoundedText(voice->userLexCatText2[i]).Assign(g2);
        BoundedText(voice->userLexCatText3[i]).Assign(p1);
        BoundedText(voice->userLexCatText4[i]).Assign(p2);
    }
    // Writes the file u.txt and loads it; returns what was printed.
    std::string Load(const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is loaded. Binary mode keeps the line ends as written.
        std::ofstream(tmp.File("u.txt"), std::ios::binary) << text;
        MIRTData::LoadUserLexicon(ctx, voice, fullMade, full, morphMade, morph, tmp.Entry(), "u.txt", opened, read);
        // Output may still be buffered, so it has to be flushed before the capture is read.
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }
    // "int1 int2 phon" of the first entry of word, or "" when it has none.
    std::string Entry(const MIRTLex::Lexicon* lexicon, const std::string& word) {
        bool has = false;
        MIRTLex::LexEntryPos pos{};
        MIRTLex::LookupWord(ctx, lexicon, word, has, pos);
        // An empty result means that the key was not found, which keeps a missing entry apart from
        // one with an empty phone string.
        if (!has) return "";
        int32_t a = 0, b = 0;
        // For a user-lexicon entry the first number is the value of its category, 5 for NOUN and 7
        // for PRE.
        MIRTLex::GetEntryInts(ctx, pos, a, b);
        char phon[200];
        MIRTLex::GetEntryPhonString(ctx, pos, nullptr, phon, sizeof phon);
        return std::to_string(a) + " " + std::to_string(b) + " " + std::string(View(phon, sizeof phon));
    }
    // Adds (or deletes) one entry; returns the message ("" when it succeeded).
    std::string Change(bool isDelete, const std::string& category, const std::string& graph, const std::string& phon,
                       int32_t alphabet = MIRTData::kAlphabetSampa) {
        bool ok = false;
        char message[1000];
        MIRTData::AddUserLexEntry(ctx, isDelete, voice, fullMade, full, morphMade, morph, category, graph, phon, 1,
                                  alphabet, ok, message, sizeof message);
        // Checks on every call that success and an empty message go together, so the tests need to
        // compare the message only.
        EXPECT_EQ(ok, View(message, sizeof message).empty());
        return std::string(View(message, sizeof message));
    }

    InstanceContext* ctx = nullptr;
    KD::VoiceKnowledge* voice = nullptr;
    MIRTLex::Lexicon* full = nullptr;
    MIRTLex::Lexicon* morph = nullptr;
    bool fullMade = false, morphMade = false, opened = false, read = false;
    platform::ConsoleCapture console;
    testsupport::TempDir tmp;
};

TEST_F(UserLex, PhoneticStringsAreStoredInTheOwnAlphabet) {
    // The three files give the same entry: in SAMPA, in the own alphabet, and without an alphabet
    // line, where SAMPA is assumed.
    for (const char* file : {"! demo\n:SAMPA\nNOUN tomato t@mA:t@U\n", "! demo\n:MIRTPA\nNOUN tomato t@mA:t@_U\n",
                             "NOUN tomato t@mA:t@U\n"}) {
        SCOPED_TRACE(file);
        const std::string out = Load(file);
        EXPECT_TRUE(opened && read);
        EXPECT_EQ(Entry(full, "tomato"), "5 1 [t@mA:t@_U]");
        EXPECT_THAT(out, Not(HasSubstr("***")));
        // Without this the entry of one file would still be there for the next, and its lookup
        // would prove nothing.
        MIRTLex::DisposeLexicon(ctx, full);
    }
}

TEST_F(UserLex, EntriesGoToTheLexiconOfTheirCategory) {
    const std::string out = Load(
        ":MIRTPA\nnoun Boat b@_Ut\nNOUN ( Pot pQt\n\nPRE Un Vn\n   NOUN   fish   fIS   \n"
        "X foo fu:\nNOUN leer\nNOUN pot pQt\n:SAMPA\nnoun chin tSIn\n");
    EXPECT_TRUE(fullMade && morphMade);
    EXPECT_EQ(Entry(full, "boat"), "5 1 [b@_Ut]");
    EXPECT_EQ(Entry(full, "fish"), "5 1 [fIS]");
    EXPECT_EQ(Entry(full, "chin"), "5 1 [t_SIn]");
    // The key is the category's prefix and the word in lower case, and the phones stay without
    // brackets, as PRE defines none.
    EXPECT_EQ(Entry(morph, "+un"), "7 1 Vn");
    EXPECT_EQ(Entry(full, "un"), "");
    EXPECT_EQ(Entry(full, "pot"), "");  // "Q" is no phone of the voice
    EXPECT_THAT(out, HasSubstr("loading user lexicon 'u.txt'\n"));
    const std::string head = " of user lexicon 'u.txt': \n";
    EXPECT_THAT(out, HasSubstr("*** error on line 3" + head + "error in phonetic transcription\n"));
    EXPECT_THAT(out, HasSubstr("*** error on line 7" + head + "undefined user lexicon category\n"));
    EXPECT_THAT(out, HasSubstr("*** error on line 8" + head + "missing phonetic string\n"));
    EXPECT_THAT(out, HasSubstr("*** error on line 9" + head + "error in phonetic transcription\n"));
}

TEST_F(UserLex, ALexiconIsMadeOnlyWhenAnEntryNeedsIt) {
    Load("NOUN fish fIS\n");
    EXPECT_TRUE(fullMade);
    // The only entry is a NOUN, so the morpheme lexicon is neither made nor flagged as made.
    EXPECT_FALSE(morphMade);
    EXPECT_EQ(morph, nullptr);
    // A file that does not exist clears both flags, which the load before may have left set.
    MIRTData::LoadUserLexicon(ctx, voice, fullMade, full, morphMade, morph, tmp.Entry(), "none.txt", opened, read);
    EXPECT_FALSE(opened || read);
}

TEST_F(UserLex, WhatWouldBeCutIsRefusedAndALongLineLosesItsRest) {
    // Keys of more than 100 bytes, cut there inside a character or between two, and with
    // the category's prefix: each would hold the entry for another word.
    for (const std::string& graph : {std::string(99, 'a') + "\u00E9", std::string(101, 'b')}) {
        // Both keys have 101 bytes: 99 plus the two of é, or 101 single ones. Deletion refuses
        // them too, as a cut key could remove the entry of another word.
        EXPECT_EQ(Change(false, "NOUN", graph, "fIS"), "orthographic string too long");
        EXPECT_EQ(Change(true, "NOUN", graph, ""), "orthographic string too long");
    }
    // The prefix counts towards the limit: 100 letters fit for NOUN, as shown below, but "+" makes
    // them 101 bytes.
    EXPECT_EQ(Change(false, "PRE", std::string(100, 'c'), "fIS"), "orthographic string too long");
    // The refused key of 101 letters must not have left an entry under its first 100. This has to
    // be checked before the next call adds exactly that key.
    EXPECT_EQ(Entry(full, std::string(100, 'b')), "");
    EXPECT_EQ(Change(false, "NOUN", std::string(100, 'b'), "fIS"), "");
    EXPECT_EQ(Entry(full, std::string(100, 'b')), "5 1 [fIS]");
    // 101 phones, and 51 two-character names: both would be cut.
    EXPECT_EQ(Change(false, "NOUN", "many", std::string(101, 'p')), "error in phonetic transcription");
    std::string diphthongs;
    for (int i = 0; i < 51; ++i) diphthongs += "aI";
    // These are only 51 phones but 102 characters, so the number of phones alone does not decide
    // whether a string fits.
    EXPECT_EQ(Change(false, "NOUN", "many", diphthongs), "error in phonetic transcription");
    EXPECT_EQ(Entry(full, "many"), "");
    // Line 1 holds 299 characters before its phonetic string; line 2 is read as usual.
    const std::string out = Load("NOUN" + std::string(290, ' ') + "fish fIS\nNOUN chin tSIn\n");
    EXPECT_THAT(out, HasSubstr("*** error on line 1 of user lexicon 'u.txt': \nmissing phonetic string\n"));
    EXPECT_EQ(Entry(full, "chin"), "5 1 [t_SIn]");
}

TEST_F(UserLex, DeletionRemovesOnlyTheCategorysEntries) {
    EXPECT_EQ(Change(false, "NOUN", "Fish", "fIS"), "");
    EXPECT_EQ(Change(false, "PRE", "fish", "fIS"), "");
    // Empties the capture, so that the exact comparison further down sees only the message of the
    // failed deletion.
    console.Take();
    // Blanks around the category and the case of both names make no difference, and a deletion
    // needs no phonetic string.
    EXPECT_EQ(Change(true, " noun ", "FISH", ""), "");
    EXPECT_EQ(Entry(full, "fish"), "");
    // The entry of PRE for the same word survives, because it lies in the other lexicon under the
    // key "+fish".
    EXPECT_EQ(Entry(morph, "+fish"), "7 1 fIS");
    EXPECT_EQ(Change(true, "NOUN", "fish", ""), "no entry found for deletion");
    ModPAL::FlushConsole(ctx);
    // A failed change is reported twice: in the message given back to the caller and, with a line
    // end, on the console.
    EXPECT_EQ(console.Take(), "no entry found for deletion\n");
    EXPECT_EQ(Change(true, "NOUN", "", ""), "missing orthographic string");
    EXPECT_EQ(Change(false, "VERB", "fish", "fIS"), "undefined user lexicon category");
}

TEST_F(UserLex, PhoneticExceptionsMapOneQuotedStringToAnother) {
    std::ofstream(tmp.File("phon.txt"), std::ios::binary)
        << "! exceptions\nxx 'a:' \"a\"\nXX 'e' 'i' more\nYY 'o' 'u'\nXX '' 'u'\nXX 'o\n";
    bool made = false;
    // An alias for full, so that TearDown disposes of the exceptions lexicon as well.
    MIRTLex::Lexicon*& lexicon = full;
    MIRTData::LoadPhonExceptionsLexicon(ctx, voice, made, lexicon, tmp.Entry(), "phon.txt", opened, read);
    EXPECT_TRUE(opened && read && made);
    // Either kind of quote is accepted and "xx" matches like "XX". The result is stored as it
    // stands, without brackets.
    EXPECT_EQ(Entry(lexicon, "a:"), "1 0 a");
    // Text after the second string spoils the line, so nothing is stored for "e".
    EXPECT_EQ(Entry(lexicon, "e"), "");
    ModPAL::FlushConsole(ctx);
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
