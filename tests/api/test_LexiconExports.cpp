// The exports of user-lexicon entries and transcription in both families, on
// engines of the English fixture voices with their grammar, whose text runs
// through the simple tokeniser, the tokeniser, word analysis, sentence
// analysis and morpho-phonology.
#include <gmock/gmock.h>

#include <memory>
#include <string>

#include "api/MIRTApiCommon.h"
#include "api/mirt.h"
#include "engine/MIRTApplic.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/BoundedText.h"
#include "tests/api/ApiFixture.h"
#include "tests/api/ChannelApiFixture.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tests/support/FakeAudioDevice.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/FixtureGrammar.h"
#include "tests/support/FixtureWords.h"

namespace mirt {
namespace {

// An engine started in ctx on two English voices ("english" first, then "second")
// with one user-lexicon category "NOUN".
struct WordsEngine {
    // Builds both voices, exports them and starts the engine on the export. Everything set on a
    // voice has to be in place before Export is called. The assertion at the end only leaves this
    // function, so the caller must check for fatal failures itself.
    void Start(InstanceContext* c) {
        ctx = c;
        builder = std::make_unique<lingwrite::ExportBuilder>(ctx);
        for (const char* name : {"english", "second"}) {
            lingwrite::BareVoiceSpec spec;
            spec.name = name;
            MIRTKnowlDef::VoiceKnowledge* v = lingwrite::AddEnglishVoice(ctx, *builder, spec).voice;
            grammar.Install(ctx, *v);
            v->transcrLevel = {6, -1};
            // Count, name and value describe one category together: slot 0 is the only one in use,
            // and a count of 1 must go with exactly that slot being filled.
            v->userLexCatCount = 1;
            BoundedText(v->userLexCatName[0]).Assign("NOUN");
            // The category carries the fixture words' own value for "N", so an entry added under
            // "NOUN" is a noun to the installed grammar as well.
            v->userLexCatValue[0] = static_cast<int16_t>(words.Cat("N"));
        }
        ASSERT_EQ(channelapi::StartupOnExport(ctx, builder->Export()), 0);
    }
    // The engine runs on what the builder exported, so it is shut down before the builder is
    // released.
    void Stop() {
        channelapi::ShutdownStartedEngine(ctx);
        builder.reset();
    }
    InstanceContext* ctx = nullptr;
    std::unique_ptr<lingwrite::ExportBuilder> builder;
    // Must stay declared before grammar, which is initialised from it: members are constructed in
    // the order of their declaration and destroyed in reverse.
    testsupport::FixtureWords words;
    testsupport::FixtureGrammar grammar{words};
};

// Handed to StartEngines as the initialiser: the low-level engine is set up first, then the back
// end on the same context.
void InitEngineWithStages(InstanceContext* ctx) {
    channelapi::InitLowLevelEngine(ctx);
    MIRTApiCommon::InitBackEnd(ctx);
}

// Runs each test against two engines of the same build, one behind the high-level API and one
// behind the low-level engine handle, with a channel on each. Their user lexicons are separate: an
// entry added through one family has to be added and deleted again through the other.
class LexiconExports : public channelapi::EnginePairTest<WordsEngine> {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // StartEngines reports trouble through fatal assertions, which would otherwise only end
        // the inner function and let the channels be opened on an engine that never started.
        ASSERT_NO_FATAL_FAILURE(StartEngines(&InitEngineWithStages));
        ASSERT_EQ(MIRT_TTS_NewChannel(api, &chan), MIRT_OK);
        ASSERT_EQ(MIRT_NewChannel(engine, "", &lowChan, &rate), MIRT_OK);
        cap.Take();
    }
    // Undoes SetUp backwards: channels are closed while their engines still run, and the engines
    // stop before the base class ends the instances.
    void TearDown() override {
        MIRT_TTS_CloseChannel(api, &chan);
        MIRT_CloseChannel(engine, &lowChan);
        StopEngines();
        ApiTest::TearDown();
    }
    // The high-level lexical representation of a word in SAMPA.
    std::string Word(const void* word, int32_t encoding = MIRT_TTS_STRING_UTF8, MIRT_Status expected = MIRT_OK) {
        char out[MIRT_TRANSCRIPTION_SIZE];
        // With every byte set to 'x' beforehand, a zero in the last byte proves that the export
        // wrote to the end of the buffer, not just as far as its text.
        std::fill_n(out, MIRT_TRANSCRIPTION_SIZE, 'x');
        EXPECT_EQ(MIRT_TTS_TranscribeWord(api, chan, word, encoding, nullptr, out), expected);
        // Unknown encodings only empty the result.
        if (encoding < 0 || encoding > MIRT_TTS_STRING_UTF32) out[MIRT_TRANSCRIPTION_SIZE - 1] = '\0';
        EXPECT_EQ(out[MIRT_TRANSCRIPTION_SIZE - 1], '\0');
        return out;
    }
    // The low-level transcription of a text, in the channel's alphabet.
    std::string Transcription(const char* text) {
        int32_t nr = -1;
        // A text gives one solution, and solution 0 is then fetched in a second call on the same
        // channel.
        EXPECT_EQ(MIRT_Transcribe(engine, lowChan, text, MIRT_STRING_BYTES, &nr), MIRT_OK);
        EXPECT_EQ(nr, 1);
        char out[MIRT_TRANSCRIPTION_SIZE] = {};
        EXPECT_EQ(MIRT_GetTranscription(engine, lowChan, 0, out), MIRT_OK);
        return out;
    }

    MIRT_Channel chan = nullptr;
    MIRT_Channel lowChan = nullptr;
    int32_t rate = 0;
    // As a fixture member it is in place before SetUp starts the engines and stays until TearDown
    // has stopped them.
    testing::FakeAudioBackend audio;
};

TEST_F(LexiconExports, AnAddedEntryChangesTheTranscriptionAndADeletedOneRestoresIt) {
    // The transcriptions without an entry are kept as the baseline that the deletions must bring
    // back.
    const std::string spelled = Word("tomato");
    const std::string lowSpelled = Transcription("tomato");
    // Category and word are matched without regard to case: "noun" finds "NOUN", and "Tomato"
    // changes "tomato". The final 1 marks the transcription as SAMPA, where the diphthong is "@U";
    // with 0 it is read as mirtpa, which writes "@_U".
    EXPECT_EQ(MIRT_TTS_AddUserLexEntry(api, "english", "noun", "Tomato", MIRT_TTS_STRING_UTF8, "t@mA:t@U", 1), 0);
    EXPECT_EQ(Word("tomato"), "t @ m A: t @U");
    EXPECT_EQ(Word("the tomato"), "D @ | t @ m A: t @U");
    EXPECT_EQ(MIRT_AddUserLexEntry(engine, "english", "NOUN", "tomato", MIRT_STRING_BYTES, "t@mA:t@_U", 0, "mirtpa"),
              0);
    EXPECT_EQ(Transcription("tomato"), "t@mA:t@U");
    // Puts '-' between phonemes and ' ' in the place of the word boundary, which is itself set off
    // by '-': "D-@- -t-@" for "the to".
    ASSERT_EQ(MIRT_SetTranscriptionSeparators(engine, lowChan, '-', ' '), 0);
    EXPECT_EQ(Transcription("the tomato"), "D-@- -t-@-m-A:-t-@U");
    // The entry is stored independently of how it was spelled: the same word now comes out as
    // "@_U". The separators set above stay in force.
    ASSERT_EQ(MIRT_SetTranscriptionAlphabet(engine, lowChan, "x-MIRT-mirtpa_en-US"), 0);
    EXPECT_EQ(Transcription("tomato"), "t-@-m-A:-t-@_U");
    // The entry went in as UTF-8 "Tomato" and is found as native "tomato", so neither encoding nor
    // case has to be repeated for a deletion.
    EXPECT_EQ(MIRT_TTS_DeleteUserLexEntry(api, "english", "noun", "tomato", MIRT_TTS_STRING_NATIVE, nullptr, 1), 0);
    EXPECT_EQ(Word("tomato"), spelled);
    EXPECT_EQ(MIRT_DeleteUserLexEntry(engine, "english", "noun", u"tomato", MIRT_STRING_UTF16), 0);
    // Null selects the default alphabet again, and zero separators take the '-' away. Without both
    // resets the comparison with the baseline would fail on notation alone.
    ASSERT_EQ(MIRT_SetTranscriptionAlphabet(engine, lowChan, nullptr), 0);
    ASSERT_EQ(MIRT_SetTranscriptionSeparators(engine, lowChan, '\0', '\0'), 0);
    EXPECT_EQ(Transcription("tomato"), lowSpelled);
    // The entry is already gone, and deleting it once more is reported as an error.
    EXPECT_EQ(MIRT_DeleteUserLexEntry(engine, "english", "noun", "tomato", MIRT_STRING_BYTES), MIRT_ERR_INTERNAL);
    EXPECT_EQ(EngineMessage(), "no entry found for deletion");
}

TEST_F(LexiconExports, GraphsOfEveryEncodingReachTheEngine) {
    // The graph travels as an untyped pointer, so the encoding argument alone tells the export
    // whether units are one, two or four bytes wide.
    static const char16_t utf16[] = u"tomato";
    static const char32_t utf32[] = U"tomato";
    for (const auto& [graph, encoding] : {std::pair<const void*, int32_t>{utf16, MIRT_TTS_STRING_UTF16},
                                          {utf32, MIRT_TTS_STRING_UTF32},
                                          {"tomato", MIRT_TTS_STRING_NATIVE}}) {
        SCOPED_TRACE(encoding);
        ASSERT_EQ(MIRT_TTS_AddUserLexEntry(api, "english", "NOUN", graph, encoding, "t@mA:t@_U", 0), 0);
        EXPECT_EQ(Word(graph, encoding), "t @ m A: t @U");
        // Each round removes its entry, so the next encoding cannot pass on what an earlier one
        // left behind.
        ASSERT_EQ(MIRT_TTS_DeleteUserLexEntry(api, "english", "NOUN", graph, encoding, nullptr, 0), 0);
    }
    // Encodings the family does not know do nothing.
    EXPECT_EQ(MIRT_TTS_AddUserLexEntry(api, "english", "NOUN", "tomato", 4, "t@mA:t@U", 1), 0);
    EXPECT_EQ(MIRT_TTS_DeleteUserLexEntry(api, "english", "NOUN", "tomato", -1, nullptr, 1), 0);
    EXPECT_EQ(Word("tomato", 4), "");
    // The low-level family is strict where the high-level one stays silent: an unknown encoding is
    // an error that names the number and the export.
    EXPECT_EQ(MIRT_DeleteUserLexEntry(engine, "english", "NOUN", "tomato", 2), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid string encoding 2 in function 'MIRT_DeleteUserLexEntry'");
}

TEST_F(LexiconExports, LowLevelArgumentsAreChecked) {
    // Alphabet names are matched exactly: "SAMPA" is refused where "sampa" is accepted.
    EXPECT_EQ(MIRT_AddUserLexEntry(engine, "english", "NOUN", "tomato", 0, "t@mA:t@U", 0, "SAMPA"), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid phonetic alphabet SAMPA in function 'MIRT_AddUserLexEntry'");
    // This 1 is the encoding of the transcription, not of the word. UTF-16 serves for a word but
    // not here. The next call has its bad encoding, 3, on the word.
    EXPECT_EQ(MIRT_AddUserLexEntry(engine, "english", "NOUN", "tomato", 0, "t@mA:t@U", 1, "sampa"), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid string encoding 1 in function 'MIRT_AddUserLexEntry'");
    EXPECT_EQ(MIRT_AddUserLexEntry(engine, "english", "NOUN", "tomato", 3, "t@mA:t@U", 0, "sampa"), MIRT_ERR_ARGUMENT);
    EXPECT_NE(Transcription("tomato"), "t@mA:t@U");  // nothing was added
    int32_t nr = -1;
    EXPECT_EQ(MIRT_Transcribe(engine, lowChan, "tomato", 2, &nr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "unsupported string encoding 2 in function 'MIRT_Transcribe'");
    // The failed call resets the count, so no solution is offered for fetching.
    EXPECT_EQ(nr, 0);
    EXPECT_EQ(MIRT_Transcribe(nullptr, lowChan, "tomato", 0, &nr), MIRT_ERR_ENGINE_HANDLE);
    EXPECT_EQ(MIRT_Transcribe(engine, lowChan, "tomato", 0, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid return argument 'outNrSolutions' (forgotten '&' ?)");
    EXPECT_EQ(MIRT_GetTranscription(engine, lowChan, 0, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid return argument 'outTranscription' (forgotten '&' ?)");
    char out[MIRT_TRANSCRIPTION_SIZE] = "x";
    // Only index 0 can exist after a single solution. The result is emptied on failure.
    EXPECT_EQ(MIRT_GetTranscription(engine, lowChan, 1, out), MIRT_ERR_INTERNAL);
    EXPECT_EQ(EngineMessage(), "illegal G2P solution index 1");
    EXPECT_STREQ(out, "");
    // A null text is taken as an empty one and still gives one solution.
    EXPECT_EQ(MIRT_Transcribe(engine, lowChan, nullptr, MIRT_STRING_UTF16, &nr), MIRT_OK);
    EXPECT_EQ(nr, 1);
}

TEST_F(LexiconExports, AnUnknownVoiceWarnsAndTheEntryGoesToTheFirst) {
    EXPECT_EQ(MIRT_AddUserLexEntry(engine, "nobody", "NOUN", "tomato", 0, "t@mA:t@U", 0, "sampa"), MIRT_OK);
    int32_t count = 0;
    EXPECT_EQ(MIRT_GetNrEngineWarnings(engine, &count), MIRT_OK);
    EXPECT_EQ(count, 1);
    int32_t code = 0;
    char text[MIRT_TEXT_SIZE];
    EXPECT_EQ(MIRT_GetEngineWarning(engine, 0, &code, text), MIRT_OK);
    EXPECT_EQ(code, MIRT_WARN_VOICE_NOT_FOUND);
    EXPECT_STREQ(text, "voice 'nobody' not found; using default");
    // The low-level channel was opened without naming a voice, and it sees the entry, which shows
    // that the entry was stored and not dropped with the warning.
    EXPECT_EQ(Transcription("tomato"), "t@mA:t@U");
}

TEST_F(LexiconExports, LongResultsEndAtTheirBuffers) {
    // 250 words of "D @ | " fill more than 999 bytes of the word's transcription.
    std::string many;
    for (int i = 0; i < 250; ++i) many += "the ";
    // The high-level call reports the error but keeps what fitted, 998 characters, while the
    // low-level one below hands back nothing.
    EXPECT_EQ(Word(many.c_str(), MIRT_TTS_STRING_UTF8, MIRT_ERR_INTERNAL).size(), 998u);
    EXPECT_EQ(TtsMessage(), "G2P conversion error (text too long?)");
    // 332 words of "D@#" and "ju:" are 999 characters: they fill the buffer with its terminator.
    std::string fits;
    for (int i = 0; i < 332; ++i) fits += "the ";
    fits += "you";
    const std::string filled = Transcription(fits.c_str());
    EXPECT_EQ(filled.size(), 999u);
    // The last six characters are the final "the" with its boundary and the closing "you", which
    // has no boundary after it: 332 * 3 + 3 = 999.
    EXPECT_EQ(filled.substr(993), "D@#ju:");
    int32_t nr = 0;
    // One more word makes 1002 characters, as "you" now gets a boundary too. The transcription
    // itself succeeds; only fetching it into the fixed buffer fails.
    ASSERT_EQ(MIRT_Transcribe(engine, lowChan, (fits + " the").c_str(), MIRT_STRING_BYTES, &nr), MIRT_OK);
    char out[MIRT_TRANSCRIPTION_SIZE];
    EXPECT_EQ(MIRT_GetTranscription(engine, lowChan, 0, out), MIRT_ERR_INTERNAL);
    EXPECT_EQ(EngineMessage(), "G2P conversion error (text too long?)");
    EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace mirt
