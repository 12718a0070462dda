// Channels of the demo voice through the exports: item files of the stages'
// outputs are written and speak again, a transcription leaves its channel as
// it was, a refused call inside a callback does not cut the speech short, an
// output that could not be opened keeps saying so, an unknown prosody context
// changes nothing, and engines on the voice speak alike wherever its image lies.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/MIRTApiChannels.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/MIRTChannelOutput.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/voice/DemoVoiceTest.h"

namespace mirt {
namespace {

using Samples = std::vector<int16_t>;

void Collect(MIRT_TTS_Api, MIRT_Channel, const int16_t* samples, int32_t count, void* userData) {
    static_cast<Samples*>(userData)->insert(static_cast<Samples*>(userData)->end(), samples, samples + count);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test opens the channels it speaks on.
class DemoVoiceChannels : public DemoVoiceTest {
protected:
    DemoVoiceChannels() : DemoVoiceTest(false) {}
    void SetUp() override {
        audio.SetAutoPlay(true);
        DemoVoiceTest::SetUp();
    }
    // The samples of text spoken on a new generic channel; setup runs on the channel first;
    // speaking and closing (which ends the last phone) return expected.
    template <class Setup>
    Samples Speak(const char* text, Setup&& setup, MIRT_Status expected = MIRT_OK) {
        Samples samples;
        MIRT_Channel ch = nullptr;
        int32_t rate = 0;
        EXPECT_EQ(MIRT_TTS_NewGenChannel(api, "", &Collect, nullptr, &samples, 0, &ch, &rate), MIRT_OK);
        setup(ch);
        EXPECT_EQ(MIRT_TTS_SynthString(api, ch, text, MIRT_TTS_STRING_UTF8), expected) << Message();
        EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), expected) << Message();
        EXPECT_EQ(ch, nullptr);
        return samples;
    }
    Samples Speak(const char* text) {
        return Speak(text, [](MIRT_Channel) {});
    }
    // A channel that is not started, with props applied in the engine (the exports
    // have no item taps at the inner stages).
    MIRT_Channel Unstarted(const MIRTApplic::ChannelProps& props) {
        MIRT_Channel ch = nullptr;
        EXPECT_EQ(MIRT_TTS_NewChannel(api, &ch), MIRT_OK);
        EXPECT_EQ(MIRTApplic::SetChannelProperties(MIRTApiHandles::LiveApi(api), MIRTApiHandles::ChannelOf(ch), props),
                  0);
        return ch;
    }

    testing::FakeAudioBackend audio;
};

TEST_F(DemoVoiceChannels, ItemFilesOfTheStagesHoldTheirSymbolsAndSpeakAgain) {
    const Samples spoken = Speak("Hello.");
    ASSERT_FALSE(spoken.empty());
    const struct {
        StageId stage;
        const char* ending;
        const char* holds;
    } taps[] = {
        {4, ".it3", "TOK('hello')"}, {6, ".it4", "TREE('"}, {7, ".itr", "FT("},
        {9, ".ipl", "'h','',NIL"},     {10, ".iph", "PHON("}, {11, ".isu", "SYNPPS('"},
    };
    for (const auto& t : taps) {
        SCOPED_TRACE(t.ending);
        const std::string path = ::testing::TempDir() + "demo_items" + t.ending;
        std::remove(path.c_str());
        MIRTApplic::ChannelProps writing;
        writing.mask = MIRTApplic::kPropItemFile;
        writing.itemStage = t.stage;
        MIRTApiChannels::SetField(writing.itemFile, MIRTApplic::kPropFileLen, path);
        MIRT_Channel writer = Unstarted(writing);
        EXPECT_EQ(MIRT_TTS_SynthString(api, writer, "Hello.", MIRT_TTS_STRING_UTF8), MIRT_OK) << Message();
        EXPECT_EQ(MIRT_TTS_CloseChannel(api, &writer), MIRT_OK);
        const std::string items = ReadFile(path);
        EXPECT_NE(items.find(t.holds), std::string::npos) << items;
        EXPECT_EQ(items.find("???"), std::string::npos) << items;
        // The file fed to a channel whose input is the next stage speaks as the text did.
        Samples samples;
        MIRTApplic::ChannelProps reading;
        MIRTApiChannels::SetTtsGenericOutput(reading, reinterpret_cast<void (*)()>(&Collect), nullptr, &samples);
        reading.mask |= MIRTApplic::kPropInputStage;
        reading.inputStage = t.stage + 1;
        MIRT_Channel reader = Unstarted(reading);
        console.Take();
        EXPECT_EQ(MIRT_TTS_SynthesizeDorikFile(api, reader, path.c_str()), MIRT_OK) << Message();
        EXPECT_EQ(MIRT_TTS_CloseChannel(api, &reader), MIRT_OK);
        EXPECT_EQ(console.Take().find("***"), std::string::npos);
        EXPECT_EQ(samples, spoken);
        std::remove(path.c_str());
    }
}

TEST_F(DemoVoiceChannels, ATranscribedChannelSpeaksAsOneThatNeverTranscribed) {
    const auto device = [this](bool transcribe) {
        const size_t before = audio.Written().size();
        MIRT_Channel ch = nullptr;
        EXPECT_EQ(MIRT_TTS_NewChannel(api, &ch), MIRT_OK);
        if (transcribe) {
            char sampa[MIRT_TRANSCRIPTION_SIZE] = {};
            EXPECT_EQ(MIRT_TTS_TranscribeWord(api, ch, "hello", MIRT_TTS_STRING_UTF8, nullptr, sampa), MIRT_OK);
            EXPECT_STREQ(sampa, "h @ - \" l @U");
        }
        EXPECT_EQ(MIRT_TTS_SynthString(api, ch, "Hello.", MIRT_TTS_STRING_UTF8), MIRT_OK) << Message();
        EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
        Samples played;
        const auto blocks = audio.Written();
        for (size_t i = before; i < blocks.size(); ++i) played.insert(played.end(), blocks[i].begin(), blocks[i].end());
        return played;
    };
    const Samples plain = device(false);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(device(true), plain);
    // A generic channel too.
    const Samples generic = Speak("Hello.");
    EXPECT_EQ(Speak("Hello.",
                    [this](MIRT_Channel ch) {
                        char sampa[MIRT_TRANSCRIPTION_SIZE] = {};
                        EXPECT_EQ(MIRT_TTS_TranscribeWord(api, ch, "hello", MIRT_TTS_STRING_UTF8, nullptr, sampa),
                                  MIRT_OK);
                    }),
              generic);
}

TEST_F(DemoVoiceChannels, ADeviceThatCouldNotBeOpenedIsReportedOnEveryInput) {
    audio.FailOpen(true);
    MIRT_Channel ch = nullptr;
    ASSERT_EQ(MIRT_TTS_NewChannel(api, &ch), MIRT_OK);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MIRT_TTS_SynthString(api, ch, "Hello.", MIRT_TTS_STRING_UTF8), MIRT_ERR_CHANNEL_NOT_MADE);
        EXPECT_EQ(Message(), "could not open direct audio output");
    }
    EXPECT_TRUE(audio.Written().empty());
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
}

// One channel's failure silences none of the engine's other channels.
TEST_F(DemoVoiceChannels, AChannelThatFailedLeavesTheOthersSpeaking) {
    const Samples before = Speak("Hello world.");
    ASSERT_FALSE(before.empty());
    audio.FailOpen(true);
    MIRT_Channel ch = nullptr;
    ASSERT_EQ(MIRT_TTS_NewChannel(api, &ch), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SynthString(api, ch, "Hello world.", MIRT_TTS_STRING_UTF8), MIRT_ERR_CHANNEL_NOT_MADE);
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    EXPECT_EQ(Speak("Hello world."), before);
}

// The viseme procedure asks for the speed, which is refused inside a callback.
thread_local MIRT_TTS_Api g_api = nullptr;
thread_local int32_t g_visemes = 0;
thread_local MIRT_Status g_refused = 0;
void CountVisemes(MIRT_TTS_Api, MIRT_Channel, int32_t, int32_t, int32_t, int32_t, int32_t) { ++g_visemes; }
void AskSpeed(MIRT_TTS_Api, MIRT_Channel channel, int32_t, int32_t, int32_t, int32_t, int32_t) {
    ++g_visemes;
    int32_t speed = 0;
    g_refused = MIRT_TTS_GetCurSpeed(g_api, channel, &speed);
}

TEST_F(DemoVoiceChannels, ARefusedCallInACallbackIsReportedAndTheSpeechGoesOn) {
    const char* text = "Hello world, how are you today?";
    g_api = api;
    g_visemes = 0;
    const Samples plain =
        Speak(text, [this](MIRT_Channel ch) { EXPECT_EQ(MIRT_TTS_SetVisemeBoundProc(api, ch, &CountVisemes), 0); });
    const int32_t visemes = g_visemes;
    ASSERT_GT(visemes, 10);
    g_visemes = 0;
    const Samples asking = Speak(
        text, [this](MIRT_Channel ch) { EXPECT_EQ(MIRT_TTS_SetVisemeBoundProc(api, ch, &AskSpeed), 0); },
        MIRT_ERR_INTERNAL);
    EXPECT_EQ(g_refused, MIRT_ERR_INTERNAL);
    EXPECT_EQ(g_visemes, visemes);
    EXPECT_EQ(asking, plain);
    g_api = nullptr;
}

TEST_F(DemoVoiceChannels, AnUnknownProsodyContextChangesNothing) {
    // The voice's templates (its context is named after it) are in force, and stay so.
    const auto templated = [this](const char* then) {
        return Speak("Hello world.", [this, then](MIRT_Channel ch) {
            EXPECT_EQ(MIRT_TTS_SetProsodyContext(api, ch, "kal"), MIRT_OK);
            if (then != nullptr) {
                EXPECT_EQ(MIRT_TTS_SetProsodyContext(api, ch, then), MIRT_OK);
            }
        });
    };
    const Samples plain = Speak("Hello world.");
    const Samples kal = templated(nullptr);
    ASSERT_NE(kal, plain);
    console.Take();
    EXPECT_EQ(templated("no such context"), kal);
    EXPECT_NE(console.Take().find("template prosody context 'no such context' not found; no change"),
              std::string::npos);
    // Naming "NONE" still leaves the templates.
    EXPECT_EQ(templated("NONE"), plain);
}

// The first engine on the voice maps its image at the image's own address; an engine
// started beside it loads a moved copy. Both speak alike, and either may stop first.
TEST_F(DemoVoiceChannels, EnginesOnTheVoiceSpeakAlikeWhereverItsImageLies) {
    const auto speakOn = [this](MIRT_TTS_Api on) {
        std::swap(api, on);
        Samples samples = Speak("Hello world.");
        std::swap(api, on);
        return samples;
    };
    const auto start = []() {
        MIRT_TTS_Api other = nullptr;
        EXPECT_EQ(MIRT_TTS_InitAPI(&other), MIRT_OK);
        EXPECT_EQ(MIRT_TTS_StartupEngine(other, MIRT_VOICE_DIR "/", ""), MIRT_OK);
        return other;
    };
    const Samples first = speakOn(api);
    ASSERT_FALSE(first.empty());
    MIRT_TTS_Api beside = start();
    EXPECT_EQ(speakOn(beside), first);
    EXPECT_EQ(speakOn(api), first);
    MIRT_TTS_TerminateAPI(&api);
    EXPECT_EQ(speakOn(beside), first);
    MIRT_TTS_Api after = start();
    EXPECT_EQ(speakOn(after), first);
    MIRT_TTS_TerminateAPI(&beside);
    EXPECT_EQ(speakOn(after), first);
    api = after;
}

}  // namespace
}  // namespace mirt
