// User-lexicon entries of an engine's voices at run time, seen through word
// analysis: an added entry changes what the next lexical representation of
// the word gives and a deleted one restores it. The engine runs the English
// fixture voice with its grammar through the simple tokeniser, the tokeniser,
// word analysis, sentence analysis and morpho-phonology.
#include <gmock/gmock.h>

#include <string>

#include "engine/MIRTApplic.h"
#include "engine/MIRTApplicTranscr.h"
#include "engine/MIRTApplicUserLex.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTDataUserLex.h"
#include "linguistic/MIRTMoPhon.h"
#include "linguistic/MIRTPhonConv.h"
#include "linguistic/MIRTSentAna.h"
#include "linguistic/MIRTSimpleToken.h"
#include "linguistic/MIRTToken.h"
#include "linguistic/MIRTWordAna.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"
#include "tests/linguistic/EnglishEngineFixture.h"
#include "tests/support/FixtureGrammar.h"
#include "tests/support/FixtureWords.h"

namespace mirt {
namespace {

namespace A = MIRTApplic;

// The tests use the engine's public calls only: Add and Delete change the user lexicon, and LexRep
// shows what a text gives afterwards. An entry therefore counts as present when word analysis
// finds it, not when a call merely returns 0.
class UserLexEngine : public EnglishEngineTest {
protected:
    void SetUp() override {
        StartEngine(
            [](InstanceContext* c) {
                MIRTPhonConv::Init(c);
                MIRTSimpleToken::Init(c);
                MIRTToken::Init(c);
                MIRTWordAna::Init(c);
                MIRTSentAna::Init(c);
                MIRTMoPhon::Init(c);
            },
            [&] {
                // The letter é has to be known as a grapheme of letter type before the voices are
                // used, because the test of refused entries looks up a word that contains it.
                words.AddGrapheme("\u00E9", false);
                words.AddProp("\u00E9", testsupport::FixtureWords::kPropType,
                              static_cast<int32_t>(MIRTData::SimpleTokenType::STLETTER));
                // The second voice exists so that a test can show which voice an entry went to.
                // Both voices get the same grammar and the same single category.
                for (const char* name : {"english", "second"}) {
                    MIRTKnowlDef::VoiceKnowledge* v = AddVoice(name);
                    grammar.Install(ctx, *v);
                    v->userLexCatCount = 1;
                    BoundedText(v->userLexCatName[0]).Assign("NOUN");
                    // The category's value is the number the fixture words use for "N", so the
                    // grammar can treat an added word like the nouns it already knows.
                    v->userLexCatValue[0] = static_cast<int16_t>(words.Cat("N"));
                }
            });
    }
    // The word's lexical representation in the own alphabet.
    std::string LexRep(const std::string& text) {
        // A failed call is reported by EXPECT_EQ but does not stop the test; the caller then
        // compares whatever text is in the buffer.
        char out[1000] = {};
        EXPECT_EQ(Call([&] { A::TextToLexRep(ctx, channel, text, true, 0, '\0', out, sizeof out); }), 0);
        return out;
    }
    int32_t Add(const std::string& voice, const std::string& graph, const std::string& phon, bool isUTF8 = true) {
        // The category is given as "noun" here and as "NOUN" in Delete, while the voices define
        // "NOUN": category names match without regard to case.
        return Call([&] { A::AddUserLexEntry(ctx, voice, "noun", graph, phon, isUTF8, MIRTData::kAlphabetSampa); });
    }
    int32_t Delete(const std::string& voice, const std::string& graph) {
        return Call([&] { A::DeleteUserLexEntry(ctx, voice, "NOUN", graph, true, MIRTData::kAlphabetSampa); });
    }

    testsupport::FixtureWords words;
    testsupport::FixtureGrammar grammar{words};
};

TEST_F(UserLexEngine, AnAddedEntryChangesTheWordAndADeletedOneRestoresIt) {
    EXPECT_EQ(LexRep("you"), "ju:");
    // This spelling is kept because it is what the word must return to once its entry is deleted.
    const std::string spelled = LexRep("tomato");  // letter by letter
    EXPECT_NE(spelled, "t@mA:t@_U");
    // The entry is written "Tomato" and found as "tomato", and its SAMPA "@U" comes back as "@_U"
    // of the own alphabet.
    ASSERT_EQ(Add("english", "Tomato", "t@mA:t@U"), 0);
    EXPECT_EQ(LexRep("tomato"), "t@mA:t@_U");
    EXPECT_EQ(LexRep("the tomato"), "D@|t@mA:t@_U");
    // The entry comes before the voice's own lexicon.
    ASSERT_EQ(Add("english", "you", "jA:"), 0);
    EXPECT_EQ(LexRep("you"), "jA:");
    ASSERT_EQ(Delete("english", "tomato"), 0);
    EXPECT_EQ(LexRep("tomato"), spelled);
    // A second deletion fails, which shows that the first one removed the entry.
    EXPECT_EQ(Delete("english", "tomato"), MIRTErr::kInternal);
    EXPECT_EQ(Message(), "no entry found for deletion");
}

TEST_F(UserLexEngine, AnUnknownVoiceWarnsAndTheEntryGoesToTheFirst) {
    // An unknown voice is no error: the call returns 0 and leaves a warning, so a caller that
    // checks only the status does not notice the fallback.
    ASSERT_EQ(Add("nobody", "tomato", "t@mA:t@U"), 0);
    int32_t code = 0;
    char text[200] = {};
    MIRTOS::GetWarning(ctx, 0, code, text, sizeof text);
    EXPECT_EQ(code, MIRTErr::kVoiceNotFound);
    EXPECT_STREQ(text, "voice 'nobody' not found; using default");
    // Looking at both voices proves that the entry went to the first one alone. The second voice
    // still has no user lexicon at all.
    EXPECT_NE(E().voices->userFullForm[0].lexicon, nullptr);
    EXPECT_EQ(E().voices->next->userFullForm[0].lexicon, nullptr);
    EXPECT_EQ(LexRep("tomato"), "t@mA:t@_U");
}

TEST_F(UserLexEngine, EntriesThatCannotBeUsedAreRefused) {
    // "Q" is no phone of the voice, so the whole entry is refused.
    EXPECT_EQ(Add("english", "tomato", "t@mQ:t@U"), MIRTErr::kInternal);
    EXPECT_EQ(Message(), "error in phonetic transcription");
    EXPECT_EQ(Call([&] { A::AddUserLexEntry(ctx, "", "VERB", "go", "g@U", true, 1); }), MIRTErr::kInternal);
    EXPECT_EQ(Message(), "undefined user lexicon category");
    // A Windows-1252 graph is converted; one too long for the graph buffer is refused.
    ASSERT_EQ(Add("english", "caf\xE9", "k{feI", false), 0);
    EXPECT_EQ(LexRep("caf\xC3\xA9"), "k\u00E6fe_I");
    // Each of the 65 bytes doubles in UTF-8, giving 130 bytes. The message quotes the string as it
    // was passed in, in its unconverted bytes.
    EXPECT_EQ(Add("english", std::string(65, '\xE9'), "k{", false), MIRTErr::kInternal);
    EXPECT_EQ(Message(), "cannot convert graphemic string to UTF8: '" + std::string(65, '\xE9') + "'");
}

TEST_F(UserLexEngine, WithoutAStartedEngineNothingIsAdded) {
    // The engine is stopped first, so the call must answer with a status and a message without any
    // voice to work on.
    StopEngine();
    EXPECT_EQ(Add("english", "tomato", "t@mA:t@U"), MIRTErr::kEngineState);
    EXPECT_EQ(Message(), "MIRT engine not started");
}

}  // namespace
}  // namespace mirt
