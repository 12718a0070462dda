// Language detection: scoring, ranking, percentages and the voice choice.
#include <cmath>
#include <string>
#include <vector>

#include "engine/MIRTChannels.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlQueries.h"
#include "runtime/MIRTErr.h"
#include "tests/engine/ApplicFixture.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

using MIRTApplic::Engine;

// The two tables share just "h", with the same value, so "th" and "he" pull a text towards English
// and "ch" and "c" towards German.
const std::vector<lingwrite::NgramSpec> kEnglish = {{"th", -1.0f}, {"he", -1.5f}, {"t", -2.0f}, {"h", -2.5f}};
const std::vector<lingwrite::NgramSpec> kGerman = {{"ch", -1.0f}, {"c", -2.0f}, {"h", -2.5f}};

struct Detected {
    std::string language;
    int32_t percent;
    // The defaulted comparison lets whole result lists be compared, which checks language, share
    // and rank at once.
    bool operator==(const Detected&) const = default;
};

class LangDetTest : public ApplicTest {
protected:
    // A detection stores its candidates in the engine and returns their count; Results then
    // fetches them by index, 0 being the best. The count starts at -1 so that an untouched output
    // would not pass for an empty result.
    std::vector<Detected> Detect(std::string_view text) {
        int32_t count = -1;
        EXPECT_EQ(MIRTApplic::DetectLanguageUTF8(ctx, text, count), 0);
        return Results(count);
    }
    std::vector<Detected> Results(int32_t count) {
        std::vector<Detected> out;
        for (int32_t i = 0; i < count; ++i) {
            char language[20];
            int32_t percent = -1;
            EXPECT_EQ(MIRTApplic::GetDetectedLanguage(ctx, i, language, sizeof language, percent), 0);
            out.push_back({language, percent});
        }
        return out;
    }
    // Reads the result of the latest detection, so one must have run since the start-up, and the
    // score has to be fetched before the next detection replaces it.
    float Score(int32_t index) { return Engine(ctx).langDetResult->candidates[index].score; }
};

TEST(LanguagePercents, SharesFollowTheScoresAndTheTextLength) {
    struct Case {
        std::vector<float> scores;
        int32_t length;
        std::vector<int32_t> percent;
    };
    const float ln11 = std::log(11.0f);
    // Shares are cut to whole numbers and need not add up to 100: three equal scores give 33 each,
    // 99 in all, and 100 of 109 is 91.7, which becomes 91.
    const Case cases[] = {
        {{-3.0f}, 5, {100}},
        {{-2.0f, -2.0f}, 5, {50, 50}},
        {{-2.0f, -2.0f, -2.0f}, 0, {33, 33, 33}},
        // The last share is 100 / (L + 1): 100 and 9 of 109.
        {{0.0f, -ln11}, 10, {91, 8}},
        // An empty text with unequal scores: the scale stays 1 instead of dividing by zero.
        {{-1.0f, -3.0f}, 0, {88, 11}},
        // Scores that are no numbers count nothing.
        {{-1.0f, -INFINITY}, 4, {100, 0}},
        {{NAN, NAN}, 4, {100, 100}},
    };
    for (const Case& c : cases) {
        // Filled with -1, which is no valid share, so an entry that was not written shows up in
        // the comparison.
        std::vector<int32_t> percent(c.scores.size(), -1);
        MIRTData::LanguagePercents(c.scores.data(), static_cast<int32_t>(c.scores.size()), c.length, percent.data());
        EXPECT_EQ(percent, c.percent) << c.scores.size() << " scores, length " << c.length;
    }
}

TEST_F(LangDetTest, OneModuleTakesEverything) {
    builder->AddLangDet("en-US", kEnglish);
    ASSERT_EQ(Start(builder->Export()), 0);
    EXPECT_EQ(Detect("the other"), (std::vector<Detected>{{"en-US", 100}}));
    // An empty text is no error: the single module is still reported, with the full share.
    EXPECT_EQ(Detect(""), (std::vector<Detected>{{"en-US", 100}}));
}

TEST_F(LangDetTest, TwoEqualModulesGetFiftyEachInExportOrder) {
    // Equal scores keep the order of the export. With en-US ahead of en-GB, sorting by name would
    // give a different result.
    builder->AddLangDet("en-US", kEnglish);
    builder->AddLangDet("en-GB", kEnglish);
    ASSERT_EQ(Start(builder->Export()), 0);
    EXPECT_EQ(Detect("the heath"), (std::vector<Detected>{{"en-US", 50}, {"en-GB", 50}}));
}

TEST_F(LangDetTest, EqualModulesShareInExportOrder) {
    builder->AddLangDet("en-GB", kEnglish);
    builder->AddLangDet("en-US", kEnglish);
    builder->AddLangDet("de-DE", kGerman);
    ASSERT_EQ(Start(builder->Export()), 0);
    const auto result = Detect("the thin heath");
    ASSERT_EQ(result.size(), 3u);
    // This line checks just the language, as the share is compared with itself. The next line then
    // demands that en-GB and en-US have the same share, whatever its value.
    EXPECT_EQ(result[0], (Detected{"en-GB", result[0].percent}));
    EXPECT_EQ(result[1], (Detected{"en-US", result[0].percent}));
    EXPECT_EQ(result[2].language, "de-DE");
    EXPECT_GT(result[0].percent, result[2].percent);
    // An empty text gives every candidate the same score and share.
    EXPECT_EQ(Detect(""), (std::vector<Detected>{{"en-GB", 33}, {"en-US", 33}, {"de-DE", 33}}));
}

TEST_F(LangDetTest, AtMostSixCandidatesAreKept) {
    // Seven modules, l0 to l6, share one table, so no score sets them apart and the limit alone
    // decides that six remain.
    for (int32_t i = 0; i < 7; ++i) builder->AddLangDet(lingwrite::StrCat({"l", std::to_string(i)}), kEnglish);
    ASSERT_EQ(Start(builder->Export()), 0);
    EXPECT_EQ(Detect("the").size(), 6u);
    // With six candidates the valid indexes are 0 to 5, so 6 and -1 are the nearest ones outside.
    // The outputs start as "x" and 7 to show that the failed call clears both.
    for (int32_t index : {6, -1}) {
        char language[20] = "x";
        int32_t percent = 7;
        EXPECT_EQ(MIRTApplic::GetDetectedLanguage(ctx, index, language, sizeof language, percent), MIRTErr::kInternal);
        EXPECT_EQ(Message(), "illegal language candidate index " + std::to_string(index));
        EXPECT_STREQ(language, "");
        EXPECT_EQ(percent, 0);
    }
}

// A running engine without detection modules is no error either: the call inside Detect must
// return 0, with a count of 0.
TEST_F(LangDetTest, AnEngineWithoutModulesDetectsNothing) {
    builder->AddVoice(Voice("anna"));
    ASSERT_EQ(Start(builder->Export()), 0);
    EXPECT_TRUE(Detect("the").empty());
}

TEST_F(LangDetTest, ScoringReadsOnlyThePartInsideTheText) {
    builder->AddLangDet("en-US", kEnglish);
    ASSERT_EQ(Start(builder->Export()), 0);
    // The pieces take bytes 0 to 4, 5 to 14 and 15 to 22. English text lies between German pairs,
    // so reading past either edge of the middle part would change its score.
    const std::string text = "chchc" "the heath " "chchchch";
    struct Case {
        int32_t start, length;
        std::string part;
    };
    // A negative start is moved to 0 and the length kept: -4 with 5 reads bytes 0 to 4, not just
    // byte 0. A length past the end is cut there, and a start past the end or a negative length
    // leaves an empty part.
    const Case cases[] = {
        {5, 10, "the heath "},
        {-4, 5, "chchc"},
        {15, 100, "chchchch"},
        {21, 100, "hc"},
        {40, 5, ""},
        {5, -3, ""},
        {0, 1 << 30, text},
    };
    const MIRTKnowlDef::NgramTable* table = Engine(ctx).langDet->module->ngrams;
    for (const Case& c : cases) {
        MIRTData::WorkingMark mark(ctx);
        MIRTData::Candidate* candidates = nullptr;
        // The empty argument names no preferred language, so the score carries no bonus and can be
        // compared with the bare table score.
        MIRTData::ScoreLanguages(ctx, Engine(ctx).langDet, text, c.start, c.length, {}, candidates);
        ASSERT_NE(candidates, nullptr);
        // The expected value comes from scoring the part as a text of its own. The same bytes run
        // through the same table, which is why exact equality of floats can be asked for.
        const float expected =
            MIRTKnowl::LangDetScore(ctx, table, c.part, 0, static_cast<int32_t>(c.part.size()));
        EXPECT_EQ(candidates->score, expected) << c.start << " " << c.length;
    }
    // Nothing after a 0 byte is read.
    const std::string withNul = std::string("the") + '\0' + "chch";
    MIRTData::WorkingMark mark(ctx);
    MIRTData::Candidate* candidates = nullptr;
    MIRTData::ScoreLanguages(ctx, Engine(ctx).langDet, withNul, 0, 8, {}, candidates);
    EXPECT_EQ(candidates->score, MIRTKnowl::LangDetScore(ctx, table, "the", 0, 3));
}

TEST_F(LangDetTest, ThePreferredLanguageGainsTwo) {
    builder->AddLangDet("en-US", kEnglish);
    // Both modules use the same table, so the bonus is the whole difference between them. It must
    // lift de-DE over en-US, which comes first in the export.
    builder->AddLangDet("de-DE", kEnglish);
    ASSERT_EQ(Start(builder->Export()), 0);
    MIRTData::WorkingMark mark(ctx);
    MIRTData::Candidate* c = nullptr;
    MIRTData::ScoreLanguages(ctx, Engine(ctx).langDet, "the", 0, 3, "de-DE", c);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->next, nullptr);
    EXPECT_STREQ(c->language, "de-DE");
    EXPECT_EQ(c->score, c->next->score + 2.0f);
}

TEST_F(LangDetTest, Utf16TextIsConvertedWithoutCuttingACharacter) {
    // The last entry is the first half of the four-byte character used below. If a conversion cut
    // that character in two, the leftover bytes would match this entry and change the score.
    builder->AddLangDet("en-US", {{"e", -1.0f}, {"\xC3\xA9", -0.5f}, {"\xF0\x9F", -0.1f}});
    ASSERT_EQ(Start(builder->Export()), 0);
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const std::u16string fill(8190, u'e');
    // With 8190 bytes of filler, a two-byte character ends exactly at 8192 and stays, while a
    // four-byte one would end at 8194 and is dropped. The text with a 0 inside needs its length of
    // 3 given, and the conversion stops at that 0.
    const Case cases[] = {
        {u"\u00e9te\u00e9", "\xC3\xA9te\xC3\xA9"},
        {std::u16string(u"e\0\u00e9", 3), "e"},
        // A four-byte character that would end past the 8192 bytes is left out whole.
        {fill + u"\U0001F600", std::string(8190, 'e')},
        {fill + u"\u00e9", std::string(8190, 'e') + "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        int32_t count = 0;
        ASSERT_EQ(MIRTApplic::DetectLanguageUTF16(ctx, c.utf16, count), 0);
        ASSERT_EQ(count, 1);
        // Saved now because the UTF-8 detection that follows overwrites the engine's result. Equal
        // scores then show that the converted text matches the UTF-8 one.
        const float utf16Score = Score(0);
        ASSERT_EQ(MIRTApplic::DetectLanguageUTF8(ctx, c.utf8, count), 0);
        EXPECT_EQ(utf16Score, Score(0)) << c.utf8.size();
    }
}

TEST_F(LangDetTest, TheVoiceChoiceWeighsRateLanguageAndPrefix) {
    auto spec = [&](const char* name, const char* language, int32_t rate) {
        auto s = Voice(name, language);
        // The choice goes by the synthesis rate, which is a separate field from the output rate
        // that GetDynVoiceSF reports.
        s.synthesisRate = rate;
        return s;
    };
    builder->AddVoice(spec("en16", "en-US", 16000));
    builder->AddVoice(spec("gb22", "en-GB", 22050));
    builder->AddVoice(spec("us22", "en-US", 22050));
    builder->AddVoice(spec("de16", "de-DE", 16000));
    ASSERT_EQ(Start(builder->Export()), 0);
    MIRTData::VoiceInstance* voices = Engine(ctx).voices;
    auto named = [&](const std::string& name) {
        MIRTData::VoiceInstance* v = nullptr;
        MIRTData::FindVoiceInstance(ctx, voices, name, v);
        return v;
    };
    struct Case {
        const char* current;  // nullptr: no current voice
        const char* language;
        const char* chosen;
    };
    // With us22 current and German text, gb22 and us22 both match the rate and beat de16, which
    // matches just the language. Being the current voice earns nothing extra, so the earlier gb22
    // wins. Without a current voice the rate drops out, and an empty language leaves all four
    // equal.
    const Case cases[] = {
        {"gb22", "en-US", "us22"},   // the current rate outweighs the language
        {"de16", "en-US", "en16"},
        {"en16", "en-AU", "en16"},   // the prefix alone
        {"us22", "de-DE", "gb22"},   // first of equal scores
        {nullptr, "de-DE", "de16"},
        {nullptr, "", "en16"},
    };
    for (const Case& c : cases) {
        MIRTData::VoiceInstance* chosen = nullptr;
        MIRTData::ChooseVoice(ctx, voices, c.current ? named(c.current) : nullptr, c.language, chosen);
        ASSERT_NE(chosen, nullptr);
        EXPECT_STREQ(chosen->knowledge->name, c.chosen) << (c.current ? c.current : "-") << " " << c.language;
    }
    // Starts as a real voice so that the null expected below proves that an empty voice list
    // clears the output.
    MIRTData::VoiceInstance* none = voices;
    MIRTData::ChooseVoice(ctx, nullptr, nullptr, "en-US", none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(LangDetTest, SelectingAVoiceByTheTextsLanguage) {
    auto de = Voice("de16", "de-DE");
    builder->AddVoice(Voice("en16", "en-US"));
    builder->AddVoice(de);
    builder->AddLangDet("en-US", kEnglish);
    builder->AddLangDet("de-DE", kGerman);
    ASSERT_EQ(Start(builder->Export()), 0);
    MIRTData::VoiceInstance* voices = Engine(ctx).voices;
    char language[20];
    MIRTData::VoiceInstance* voice = nullptr;
    // Scoring starts at byte 3, behind "xx ", and the length of 100 is cut at the end of the text.
    // German wins, which leads from the current English voice to the second one.
    MIRTData::SelectVoiceByLanguage(ctx, Engine(ctx).langDet, voices, "xx ich mich dich", 3, 100, voices, language,
                                    sizeof language, voice);
    EXPECT_STREQ(language, "de-DE");
    EXPECT_EQ(voice, voices->next);
    // Without modules no language is found, so the voices are chosen with an empty one. They tie
    // and the first is taken, although the second was passed as the current voice.
    MIRTData::SelectVoiceByLanguage(ctx, nullptr, voices, "ich", 0, 3, voices->next, language, sizeof language,
                                    voice);
    EXPECT_STREQ(language, "");
    EXPECT_EQ(voice, voices);
}

TEST_F(LangDetTest, TheVoiceByLanguageFollowsTheChannelsVoiceAndThePartScored) {
    char name[MIRTData::kVoiceNameLen + 1] = "x";
    // Before the start-up the call fails and empties the name, which is why the buffer begins as
    // "x".
    EXPECT_EQ(MIRTApplic::DetectLanguageByVoice(ctx, nullptr, "ich", 0, 3, name, sizeof name), MIRTErr::kEngineState);
    EXPECT_STREQ(name, "");
    builder->AddVoice(Voice("en16", "en-US"));
    builder->AddVoice(Voice("de16", "de-DE"));
    builder->AddLangDet("en-US", kEnglish);
    builder->AddLangDet("de-DE", kGerman);
    ASSERT_EQ(Start(builder->Export()), 0);
    struct Case {
        std::string text;
        int32_t start, length;
        const char* voice;
    };
    // Only the bytes start .. start + length - 1 count.
    const Case cases[] = {
        {"the heath", 0, 9, "en16"},
        {"ich mich dich", 0, 13, "de16"},
        {"chchcthe heath chch", 5, 10, "en16"},
        {"thethich mich dich", 5, 13, "de16"},
    };
    // The last two texts hold pieces of the other language outside the range: bytes 5 to 14 of the
    // third are "the heath " and bytes 5 to 17 of the fourth are "ich mich dich". Scoring the
    // whole text could tip the choice.
    for (const Case& c : cases) {
        ASSERT_EQ(MIRTApplic::DetectLanguageByVoice(ctx, nullptr, c.text, c.start, c.length, name, sizeof name), 0);
        EXPECT_STREQ(name, c.voice) << c.text;
    }
    // The channel's voice is preferred: its language gains 2 on an undecided text.
    ChannelRecord* channel = nullptr;
    ASSERT_EQ(MIRTApplic::NewChannel(ctx, channel), 0);
    // The voice is set by hand to the second one, because the first would win on an empty text
    // anyway and the bonus would not show.
    channel->voice = Engine(ctx).voices->next;
    ASSERT_EQ(MIRTApplic::DetectLanguageByVoice(ctx, channel, "", 0, 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "de16");
    // The same empty text without a channel: no bonus applies, the scores tie and the export order
    // picks English.
    ASSERT_EQ(MIRTApplic::DetectLanguageByVoice(ctx, nullptr, "", 0, 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "en16");
    ASSERT_EQ(MIRTApplic::CloseChannel(ctx, channel), 0);
    // A closed channel records -903 and counts as no channel.
    EXPECT_EQ(MIRTApplic::DetectLanguageByVoice(ctx, channel, "", 0, 0, name, sizeof name), MIRTErr::kChannelHandle);
    EXPECT_EQ(Message(), "invalid channel handle in procedure 'DetectLanguageByVoice'");
    EXPECT_STREQ(name, "en16");
}

}  // namespace
}  // namespace mirt
