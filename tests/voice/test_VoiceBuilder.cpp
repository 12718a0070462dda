// The voice builder's own parts: the dictionary reader and the letter-to-sound
// chunks, on small files and word lists.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/TempDir.h"
#include "tools/voicebuild/Dictionary.h"
#include "tools/voicebuild/LetterToSound.h"

namespace mirt::voicebuild {
namespace {

using Tokens = std::vector<std::string>;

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
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].word, "awol");  // lower-cased and sorted
    EXPECT_EQ(words[1].word, "hello");
    EXPECT_EQ(PronString(words[1].prons[0]), "h@-'l@_U");
    EXPECT_EQ(LtsTokens(words[1].prons[0]), (Tokens{"h", "@", "l", "'@_U"}));
    EXPECT_EQ(PronString(words[0].prons[0]), "'e_I-'wO:l");
    ASSERT_EQ(words[2].prons.size(), 2u);
    EXPECT_EQ(words[2].prons[1].pos, "v");
    EXPECT_EQ(PronString(words[2].prons[1]), "'li:d");
}

TEST(VoiceBuilderDictionary, EveryDictionaryPhoneIsOneOfTheVoice) {
    ASSERT_EQ(DictionaryPhones().size(), 40u);
    std::set<std::string> own;
    for (const auto& [cmu, phone] : DictionaryPhones()) {
        EXPECT_GT(lingwrite::EnglishPhoneSym(phone), 0) << cmu;
        own.insert(phone);
    }
    EXPECT_EQ(own.size(), 40u);  // no two share a phone
}

TEST(VoiceBuilderDictionary, RefusesMalformedEntriesNamingTheLine) {
    testsupport::TempDir dir;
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
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(VoiceBuilderLetterToSound, ReadsNewWordsFromChunksOfKnownOnes) {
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
    const LtsReport r = lts.Evaluate({{"tac", {"t", "'\u00E6", "k"}}, {"cac", {"k", "\u00E6", "k"}}});
    EXPECT_EQ(r.heldOutWords, 2);
    EXPECT_DOUBLE_EQ(r.wordAccuracy, 0.5);           // the second lacks its stress
    EXPECT_DOUBLE_EQ(r.wordAccuracyNoStress, 1.0);
    EXPECT_DOUBLE_EQ(r.phoneErrorRate, 0.0);
    // Every chunk is a letter string with its boundary marks and phones.
    for (const Chunk& c : lts.Chunks()) {
        EXPECT_NE(c.letters.find_first_not_of('#'), std::string::npos) << c.letters;
        EXPECT_GE(c.cost, 1);
    }
}

}  // namespace
}  // namespace mirt::voicebuild
