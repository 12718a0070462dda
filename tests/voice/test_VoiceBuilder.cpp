// The voice builder's own parts: the dictionary reader, the letter-to-sound
// chunks and the syllable transducer, on small files and word lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "linguistic/MIRTTrans.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/TempDir.h"
#include "tools/voicebuild/Dictionary.h"
#include "tools/voicebuild/LetterToSound.h"
#include "tools/voicebuild/Syllables.h"

namespace mirt::voicebuild {
namespace {

using Tokens = std::vector<std::string>;

// The name is the same on each call, so a second text in one test replaces the first. The stream
// is a temporary that closes at the end of its statement, so the text is in the file before the
// name is returned.
std::string WriteText(const testsupport::TempDir& dir, const std::string& text) {
    const std::string name = dir.File("dict.out");
    std::ofstream(name, std::ios::binary) << text;
    return name;
}

TEST(VoiceBuilderDictionary, ReadsSyllablesStressAndHomographs) {
    testsupport::TempDir dir;
    const std::string name = WriteText(dir,
                                       "MNCL\n"
                                       "(\"hello\" nil (((hh ax) 0) ((l ow) 1)))\n"
                                       "(\"lead\" n (((l eh d) 1)))\n"
                                       "(\"lead\" v (((l iy d) 1)))\n"
                                       "(\"AWOL\" nil (((ey) 1) ((w ao l) 1)))\n");
    const std::vector<DictWord> words = ReadCmuDict(name);
    // Four entries make three words: the two "lead" entries become one word with two
    // pronunciations, kept in the order of the file, so the noun is prons[0] and the verb
    // prons[1].
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].word, "awol");  // lower-cased and sorted
    EXPECT_EQ(words[1].word, "hello");
    // PronString joins the syllables with "-" and puts the stress mark before the whole syllable.
    // LtsTokens drops the boundaries and puts the mark on the vowel instead: the syllable (l ow)
    // with stress 1 is "'l@_U" in the first and "l", "'@_U" in the second.
    EXPECT_EQ(PronString(words[1].prons[0]), "h@-'l@_U");
    EXPECT_EQ(LtsTokens(words[1].prons[0]), (Tokens{"h", "@", "l", "'@_U"}));
    // Both syllables of this entry have stress 1 and both keep their mark; the reader does not
    // choose a single primary stress.
    EXPECT_EQ(PronString(words[0].prons[0]), "'e_I-'wO:l");
    ASSERT_EQ(words[2].prons.size(), 2u);
    EXPECT_EQ(words[2].prons[1].pos, "v");
    EXPECT_EQ(PronString(words[2].prons[1]), "'li:d");
}

TEST(VoiceBuilderDictionary, EveryDictionaryPhoneIsOneOfTheVoice) {
    // Together with the size of the set below, this makes the mapping one to one: 40 dictionary
    // phones go to 40 different phones of the voice.
    ASSERT_EQ(DictionaryPhones().size(), 40u);
    std::set<std::string> own;
    for (const auto& [cmu, phone] : DictionaryPhones()) {
        // Symbols count from 1 (Run below takes 1 off to index the names), so a phone that the
        // voice has must give more than 0.
        EXPECT_GT(lingwrite::EnglishPhoneSym(phone), 0) << cmu;
        own.insert(phone);
    }
    EXPECT_EQ(own.size(), 40u);  // no two share a phone
}

TEST(VoiceBuilderDictionary, RefusesMalformedEntriesNamingTheLine) {
    testsupport::TempDir dir;
    // Lines count from 1 and the "MNCL" line is the first, so a wrong stress in the second entry
    // is reported at ":3:". A file with that line alone is refused too.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"MNCL\n(\"a\" nil (((ax) 0)))\n(\"b\" nil (((b iy) 2)))\n", ":3: stress 0 or 1 expected"},
        {"MNCL\n(\"a\" nil (((qq) 0)))\n", "unknown dictionary phone 'qq'"},
        {"MNCL\n(\"a nil (((ax) 0)))\n", ":2: unterminated string"},
        {"MNCL\n", "no entries"},
    };
    for (const auto& c : cases) {
        try {
            ReadCmuDict(WriteText(dir, c.text));
            // Reached only when the reader accepts the text. The message is then searched for as a
            // part of what(), so the words around it are free to change.
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(VoiceBuilderLetterToSound, ReadsNewWordsFromChunksOfKnownOnes) {
    // "tac" is not among these words, but its pieces are: "ta" begins "tab" and "tat", and "ac"
    // ends "bac". No word has an "x", which is why "tax" fails further down.
    const std::vector<LtsWord> train = {
        {"cat", {"k", "'\u00E6", "t"}}, {"bat", {"b", "'\u00E6", "t"}}, {"tab", {"t", "'\u00E6", "b"}},
        {"cab", {"k", "'\u00E6", "b"}}, {"bac", {"b", "'\u00E6", "k"}}, {"tat", {"t", "'\u00E6", "t"}},
    };
    LetterToSound lts;
    lts.Train(train);
    Tokens tokens;
    ASSERT_TRUE(lts.Read("tac", tokens));
    EXPECT_EQ(tokens, (Tokens{"t", "'\u00E6", "k"}));
    // Letters the chunks never saw cannot be read.
    EXPECT_FALSE(lts.Read("tax", tokens));
    // Each word is read and compared with the phones given here. "cac" is read with a stressed
    // vowel but listed without the mark, so one word of two matches in full (0.5) and both match
    // once marks are ignored (1.0). The phone error rate ignores marks as well, or it would not be
    // 0.
    const LtsReport r = lts.Evaluate({{"tac", {"t", "'\u00E6", "k"}}, {"cac", {"k", "\u00E6", "k"}}});
    EXPECT_EQ(r.heldOutWords, 2);
    EXPECT_DOUBLE_EQ(r.wordAccuracy, 0.5);           // the second lacks its stress
    EXPECT_DOUBLE_EQ(r.wordAccuracyNoStress, 1.0);
    EXPECT_DOUBLE_EQ(r.phoneErrorRate, 0.0);
    // Every chunk is a letter string with its boundary marks and phones.
    for (const Chunk& c : lts.Chunks()) {
        // The letters may include '#' as a boundary mark, but a chunk of nothing but '#' would
        // read no letter of a word.
        EXPECT_NE(c.letters.find_first_not_of('#'), std::string::npos) << c.letters;
        EXPECT_GE(c.cost, 1);
    }
}

TEST(VoiceBuilderLetterToSound, AWordTakesOnePrimaryStressOnItsStrongestCandidate) {
    // "ka" is always stressed, "po" once in three.
    const std::vector<LtsWord> train = {
        {"ka", {"k", "'A:"}},     {"ka", {"k", "'A:"}},     {"po", {"p", "'@_U"}},
        {"po", {"p", "@_U"}},     {"po", {"p", "@_U"}},     {"kapo", {"k", "'A:", "p", "@_U"}},
        {"poka", {"p", "@_U", "k", "'A:"}}, {"kaka", {"k", "'A:", "k", "'A:"}}, {"kaka", {"k", "'A:", "k", "'A:"}},
    };
    LetterToSound lts;
    lts.Train(train);
    // In the tokens that Read returns, ' is the primary stress and " a further one. "kaka" was
    // trained with two ' marks, yet its second vowel must come back with ", so each reading below
    // holds exactly one '.
    const struct {
        const char* letters;
        Tokens tokens;
    } cases[] = {
        {"kaka", {"k", "'A:", "k", "\"A:"}},   // equal candidates: the first takes the primary stress
        {"poka", {"p", "@_U", "k", "'A:"}},     // the likelier one
        {"popo", {"p", "@_U", "p", "'@_U"}},   // no candidate: the vowel likeliest stressed
    };
    for (const auto& c : cases) {
        Tokens tokens;
        ASSERT_TRUE(lts.Read(c.letters, tokens)) << c.letters;
        EXPECT_EQ(tokens, c.tokens) << c.letters;
    }
    // A chunk with stress comes as a primary chunk (the first stressed vowel primary) and as a
    // secondary one.
    int32_t primary = 0, secondary = 0;
    for (const Chunk& c : lts.Chunks()) {
        primary += c.stress == ChunkStress::primary ? 1 : 0;
        secondary += c.stress == ChunkStress::secondary ? 1 : 0;
        // A primary chunk holds one ' and any other chunk none. That lets a reading built from
        // several chunks have one primary stress, by taking one primary chunk and secondary or
        // unstressed ones around it.
        const auto marks = std::count(c.phones.begin(), c.phones.end(), '\'');
        EXPECT_EQ(marks, c.stress == ChunkStress::primary ? 1 : 0) << c.letters;
    }
    EXPECT_GT(primary, 0);
    EXPECT_GT(secondary, 0);
}

// The syllable transducer of the voice, run by the engine's transducer over English phones.
class VoiceBuilderSyllables : public ::testing::Test {
protected:
    // The transducer module is initialised inside the new instance before anything is built in it.
    // The tables of the English voice are kept because Transduce needs them beside the transducer.
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTTrans::Init(c); }), 0);
        tables = lingwrite::BuildEnglishVoice(ctx)->tables;
        // This set decides the splits expected below. "r p t" and "p t" are not in it but "t" is,
        // so only the "t" goes to the next syllable. The empty onset lets a syllable begin with
        // its vowel, as in "l i: - \" @ n".
        const std::set<Onset> onsets = {{}, {"b"}, {"l"}, {"t"}, {"s", "t"}, {"b", "l"}, {"k", "w"}, {"s", "k", "w"}};
        fst = lingwrite::BuildTransducer(ctx, SyllableArcs(onsets, VoiceSyllablePhones()), 0,
                                           MIRTMem::MemKind::dynamic);
        ASSERT_NE(fst, nullptr);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }
    // Phones given as blank-separated names, transduced, written the same way.
    std::string Run(const std::string& text) {
        MIRTData::PhoneEle* head = nullptr;
        MIRTData::PhoneEle* tail = nullptr;
        std::istringstream in(text);
        // The stress marks and "-" are looked up by name like the phones, so they are elements of
        // the list in their own right and the transducer can move or insert them.
        for (std::string name; in >> name;) {
            MIRTData::NewPhoneEle(ctx, MIRTMem::MemKind::working, head, tail, true,
                                  static_cast<uint16_t>(lingwrite::EnglishPhoneSym(name)));
        }
        MIRTData::PhoneEle* out = nullptr;
        MIRTTrans::Transduce(ctx, tables, fst, head, false, out, tail);
        std::string result;
        for (const MIRTData::PhoneEle* e = out; e != nullptr; e = e->next) {
            // Symbols count from 1 and the names from 0. The blank goes before every name but the
            // first, so an empty list gives an empty string, as the last case expects.
            result += (result.empty() ? "" : " ") + lingwrite::EnglishPhoneNames()[e->symbol - 1u];
        }
        return result;
    }

    InstanceContext* ctx = nullptr;
    MIRTKnowlDef::LingTables* tables = nullptr;
    MIRTKnowlDef::FstRecord* fst = nullptr;
    platform::ConsoleCapture console;
};

// Every syllable's stress mark moves from its vowel to the syllable's start.
TEST_F(VoiceBuilderSyllables, BoundariesGoBeforeTheMaximalOnsetOfWordsWithoutThem) {
    // The output has the boundary first, then the stress mark, then the onset: "k s t ' I" becomes
    // "k - ' s t I". Input that already has a "-" comes back unchanged, with its mark still on the
    // vowel.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"b l O: r p t ' \u00E6 s t I k", "b l O: r p - ' t \u00E6 - s t I k"},  // rpt: t; st
        {"s E s k w I", "s E - s k w I"},                              // skw whole
        {"l i: \" @ n", "l i: - \" @ n"},                              // no consonant between
        {"h @ ' l @_U", "h @ - ' l @_U"},
        {"\" E k s t ' I", "\" E k - ' s t I"},                         // kst is no onset, st is
        {"s t r ' E N T", "' s t r E N T"},                              // one vowel, no boundary
        {"h @ - l ' @_U", "h @ - l ' @_U"},                              // boundaries of its own: as it is
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.in), c.out) << c.in;
    // Matching results are not enough: the test also fails when the console output contains "***".
    EXPECT_EQ(console.Take().find("***"), std::string::npos);
}

TEST(VoiceBuilderDictionary, OnsetsAreTheConsonantsBeforeTheVowelOfEverySyllable) {
    testsupport::TempDir dir;
    const std::string name = WriteText(dir,
                                       "MNCL\n"
                                       "(\"hello\" nil (((hh ax) 0) ((l ow) 1)))\n"
                                       "(\"street\" nil (((s t r iy t) 1)))\n"
                                       "(\"strong\" nil (((s t r ao ng) 1)))\n"
                                       "(\"able\" nil (((ey) 1) ((b ax l) 0)))\n");
    const std::vector<DictWord> dict = ReadCmuDict(name);
    // The second argument is the least number of syllables an onset must begin. "s t r" begins
    // two, in "street" and "strong", and so stays when 2 is asked for, while "b", "h" and "l"
    // begin one each and drop out. The empty onset stays even though only the first syllable of
    // "able" has it.
    EXPECT_EQ(DictionaryOnsets(dict, 1), (std::set<Onset>{{}, {"b"}, {"h"}, {"l"}, {"s", "t", "r"}}));
    EXPECT_EQ(DictionaryOnsets(dict, 2), (std::set<Onset>{{}, {"s", "t", "r"}}));
}

}  // namespace
}  // namespace mirt::voicebuild
