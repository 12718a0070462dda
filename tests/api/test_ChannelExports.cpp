// The channel, output, feeding and abort exports of both families over a
// signal step that makes samples, phone starts and markers.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/api/ChannelApiFixture.h"
#include "tests/support/FakeAudioDevice.h"

namespace mirt::channelapi {
namespace {

// Feeds text through the high-level (MIRT_TTS_) and low-level (MIRT_) channel exports and checks
// both ends of the chain. The signal step notes the bytes that reach it in SeenBytes and answers a
// letter with 10 samples and '#' with marker 42. The callbacks add up what comes out in a Heard,
// which they get as user data or, where the signature has none, through ttsVisemeTarget. A test
// makes a channel, sets its outputs, feeds it and closes it, and the Heard has to live as long as
// the channel that reports to it.
struct Heard {
    int32_t samples = 0;
    int32_t sampleCalls = 0;
    std::vector<int32_t> markers;
    std::vector<std::string> textMarkers;
    std::vector<std::vector<int32_t>> visemes;
    void* userData = nullptr;
};

void TtsSamples(MIRT_TTS_Api, MIRT_Channel, const int16_t*, int32_t n, void* u) {
    static_cast<Heard*>(u)->samples += n;
    ++static_cast<Heard*>(u)->sampleCalls;
    static_cast<Heard*>(u)->userData = u;
}
void TtsMarker(MIRT_TTS_Api, MIRT_Channel, int32_t marker, void* u) { static_cast<Heard*>(u)->markers.push_back(marker); }
// The high-level viseme procedure gets no user data pointer, so its target is a global. It has to
// be set before the procedure is installed, because TtsViseme dereferences it without a check.
Heard* ttsVisemeTarget = nullptr;
void TtsViseme(MIRT_TTS_Api, MIRT_Channel, int32_t v, int32_t len, int32_t next, int32_t nextLen, int32_t rate) {
    ttsVisemeTarget->visemes.push_back({v, len, next, nextLen, rate});
}
void LowSamples(MIRT_Engine, MIRT_Channel, const int16_t*, int32_t n, void* u) { static_cast<Heard*>(u)->samples += n; }
// The low-level family hands a marker over as text, so the 42 that TtsMarker gets as a number
// arrives here as "42". The integer after it is expected to be 0 on each call.
void LowMarker(MIRT_Engine, MIRT_Channel, const char* text, int32_t zero, void* u) {
    EXPECT_EQ(zero, 0);
    static_cast<Heard*>(u)->textMarkers.push_back(text);
}
void LowViseme(MIRT_Engine, MIRT_Channel, int32_t v, int32_t len, int32_t next, int32_t nextLen, int32_t rate,
               void* u) {
    static_cast<Heard*>(u)->visemes.push_back({v, len, next, nextLen, rate});
}

using ChannelExports = ChannelApiTest;

// The number of free channels is read before and after the failing calls, so a channel left open
// by one of them would show up as a lower count at the end.
TEST_F(ChannelExports, BadEncodingsAndMissingOutputsMakeNoChannel) {
    int32_t before = 0, after = 0;
    ASSERT_EQ(MIRT_TTS_GetNrFreeChannels(api, &before), MIRT_OK);
    MIRT_Channel ch = nullptr;
    // The encoding is refused by number and the message names the export, while the caller's
    // handle stays null.
    EXPECT_EQ(MIRT_TTS_NewFileChannel(api, "", File("a.wav").c_str(), 3, &ch), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid encoding 3 in function 'MIRT_TTS_NewFileChannel'");
    EXPECT_EQ(ch, nullptr);
    EXPECT_EQ(MIRT_TTS_NewGenChannel(api, "", &TtsSamples, nullptr, nullptr, 0, &ch, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid return argument 'outSF' (forgotten '&' ?)");
    // A voice the engine lacks: the channel made is closed again.
    int32_t rate = -1;
    // The rate starts at -1 so that the 0 expected afterwards proves the failing call wrote it.
    // The test asks just for a failure here and does not pin down which status it is.
    EXPECT_NE(MIRT_NewChannel(engine, "novoice", &ch, &rate), MIRT_OK);
    EXPECT_EQ(ch, nullptr);
    EXPECT_EQ(rate, 0);
    ASSERT_EQ(MIRT_TTS_GetNrFreeChannels(api, &after), MIRT_OK);
    EXPECT_EQ(after, before);
    EXPECT_EQ(MIRT_TTS_GetNrFreeChannels(api, nullptr), MIRT_ERR_ARGUMENT);
    cap.Take();
}

// The bytes add up over four calls on one channel. 0xE9 becomes C3 A9 and 0x80 becomes E2 82 AC,
// the euro sign, so single characters are read as Windows-1252 and not as Latin-1. The string fed
// with encoding 1 passes unchanged, which is why a bare E9 ends the list.
TEST_F(ChannelExports, HighLevelCharactersReachTheChainAsUtf8) {
    Heard h;
    MIRT_Channel ch = nullptr;
    int32_t rate = 0;
    ASSERT_EQ(MIRT_TTS_NewGenChannel(api, "", &TtsSamples, &TtsMarker, &h, 0, &ch, &rate), MIRT_OK) << TtsMessage();
    EXPECT_GT(rate, 0);
    EXPECT_EQ(MIRT_TTS_SynthesizeChar(api, ch, 0xE9), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SynthesizeChar(api, ch, 0x80), MIRT_OK);
    const char e9[] = {'\xE9', 0};
    EXPECT_EQ(MIRT_TTS_SynthStr(api, ch, e9, 1), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SynthesizeChar(api, ch, 0x100), MIRT_OK);  // the low 8 bits: the end of input
    EXPECT_EQ(SeenBytes(), (std::vector<uint8_t>{0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xE9}));
    void* data = nullptr;
    EXPECT_EQ(MIRT_TTS_ChannelUserData(api, ch, &data), MIRT_OK);
    EXPECT_EQ(data, &h);
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    EXPECT_EQ(ch, nullptr);
    // Closing set the handle to null, so a second close through the same variable is refused as a
    // bad channel handle and closes nothing twice.
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_ERR_CHANNEL_HANDLE);
    cap.Take();
}

// Where the families differ: encodings and whether the end of input follows a failure.
TEST_F(ChannelExports, EachFamilyFeedsByItsOwnRule) {
    // One feeding call and its expected outcome: high picks the family, and encoding is a number
    // that the two families read differently. The text is untyped because its unit width follows
    // from the encoding.
    struct Case {
        bool high;
        int32_t encoding;
        const void* text;
        MIRT_Status status;
        std::vector<uint8_t> seen;
    };
    static const char16_t utf16[] = {u'a', 0x4E2D, 0};
    static const char32_t utf32[] = {U'b', 0x1F600, 0};
    // Encoding 5 is unknown to both families, yet the high-level call returns OK and feeds nothing
    // while the low-level one fails. UTF-16 is number 2 in the high-level family and 1 in the
    // low-level one: 0x4E2D becomes E4 B8 AD either way. Under encoding 0 the byte E9 is converted
    // to C3 A9 by the high-level family and passed on as it is by the low-level one.
    const Case cases[] = {
        {true, 5, "xy", MIRT_OK, {}},
        {false, 5, "xy", MIRT_ERR_ARGUMENT, {}},
        {true, 2, utf16, MIRT_OK, {'a', 0xE4, 0xB8, 0xAD}},
        {false, 1, utf16, MIRT_OK, {'a', 0xE4, 0xB8, 0xAD}},
        {true, 3, utf32, MIRT_OK, {'b', 0xF0, 0x9F, 0x98, 0x80}},
        {true, 0, "\xE9", MIRT_OK, {0xC3, 0xA9}},
        {false, 0, "\xE9", MIRT_OK, {0xE9}},
    };
    for (const Case& c : cases) {
        // The record of seen bytes outlives a channel, so without this a case would also find the
        // bytes of the cases before it.
        SeenBytes().clear();
        Heard h;
        MIRT_Channel ch = nullptr;
        int32_t rate = 0;
        if (c.high) {
            ASSERT_EQ(MIRT_TTS_NewGenChannel(api, "", &TtsSamples, nullptr, &h, 0, &ch, &rate), MIRT_OK);
            EXPECT_EQ(MIRT_TTS_SynthString(api, ch, c.text, c.encoding), c.status) << c.encoding;
            EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
        } else {
            ASSERT_EQ(MIRT_NewChannel(engine, nullptr, &ch, nullptr), MIRT_OK) << EngineMessage();
            // A low-level channel is made without outputs and gets its callbacks here, before the
            // first text, whereas MIRT_TTS_NewGenChannel takes them as arguments.
            ASSERT_EQ(MIRT_SetOutputCallbacks(engine, ch, &LowSamples, nullptr, nullptr, &h), MIRT_OK);
            EXPECT_EQ(MIRT_SynthString(engine, ch, c.text, c.encoding), c.status) << c.encoding;
            if (c.status != MIRT_OK) {
                EXPECT_EQ(EngineMessage(), "invalid string encoding 5 in function 'MIRT_SynthString'");
            }
            EXPECT_EQ(MIRT_CloseChannel(engine, &ch), MIRT_OK);
        }
        EXPECT_EQ(SeenBytes(), c.seen) << c.high << " " << c.encoding;
    }
    cap.Take();
}

TEST_F(ChannelExports, GenericChannelsDeliverSamplesMarkersAndVisemes) {
    Heard h;
    MIRT_Channel ch = nullptr;
    int32_t rate = 0;
    ASSERT_EQ(MIRT_TTS_NewGenChannel(api, "", &TtsSamples, &TtsMarker, &h, 0, &ch, &rate), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SynthString(api, ch, "ab#", 1), MIRT_OK);
    // Two letters at 10 samples make 20; the '#' adds a marker but no sound.
    EXPECT_EQ(h.samples, 20);
    EXPECT_EQ(h.markers, std::vector<int32_t>{42});
    EXPECT_TRUE(h.visemes.empty());
    // Installed after text was fed, the viseme procedure hears the later boundaries.
    ttsVisemeTarget = &h;
    ASSERT_EQ(MIRT_TTS_SetVisemeBoundProc(api, ch, &TtsViseme), MIRT_OK) << TtsMessage();
    EXPECT_EQ(MIRT_TTS_SynthString(api, ch, "cd", 1), MIRT_OK);
    // An assertion and not an expectation, since the next lines index the second entry. The two
    // letters "cd" give two boundaries, and the second reports the 10 samples of one letter as its
    // length.
    ASSERT_EQ(h.visemes.size(), 2u);
    EXPECT_EQ(h.visemes[1][1], 10);  // the samples since the previous boundary
    EXPECT_EQ(h.visemes[1][4], rate);
    // NULL stops the calls.
    ASSERT_EQ(MIRT_TTS_SetVisemeBoundProc(api, ch, nullptr), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SynthString(api, ch, "e", 1), MIRT_OK);
    EXPECT_EQ(h.visemes.size(), 2u);
    EXPECT_EQ(MIRT_TTS_SetVisemeBoundProc(api, nullptr, &TtsViseme), MIRT_ERR_CHANNEL_HANDLE);
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);

    // Low level: only a viseme procedure gives visemes and no samples anywhere.
    Heard low;
    ASSERT_EQ(MIRT_NewChannel(engine, "", &ch, &rate), MIRT_OK);
    ASSERT_EQ(MIRT_SetOutputCallbacks(engine, ch, nullptr, &LowMarker, &LowViseme, &low), MIRT_OK);
    // Starts as a real procedure so that the null read back proves the getter overwrote it. The
    // other two start as null and must come back set, for the same reason.
    MIRT_SamplesProc sp = &LowSamples;
    MIRT_PosMarkerProc mp = nullptr;
    MIRT_VisemeProc vp = nullptr;
    void* data = nullptr;
    ASSERT_EQ(MIRT_GetOutputCallbacks(engine, ch, &sp, &mp, &vp, &data), MIRT_OK);
    EXPECT_EQ(sp, nullptr);
    EXPECT_EQ(mp, &LowMarker);
    EXPECT_EQ(vp, &LowViseme);
    EXPECT_EQ(data, &low);
    EXPECT_EQ(MIRT_SynthString(engine, ch, "a#b", 0), MIRT_OK);
    EXPECT_EQ(low.samples, 0);
    EXPECT_EQ(low.textMarkers, std::vector<std::string>{"42"});
    EXPECT_EQ(low.visemes.size(), 2u);
    // The text fed above started the channel, and from then on its callbacks are fixed. The
    // high-level viseme procedure differs: it could be changed between texts.
    EXPECT_EQ(MIRT_SetOutputCallbacks(engine, ch, nullptr, nullptr, nullptr, nullptr), MIRT_ERR_CHANNEL_STARTED);
    EXPECT_EQ(MIRT_CloseChannel(engine, &ch), MIRT_OK);
    cap.Take();
}

// Output type and file name have to agree, and whichever is set second is checked against the
// first. The refused values come first here, on a channel that has not started, and they leave it
// usable for the valid settings that follow.
TEST_F(ChannelExports, OutputFileAndTypeChooseSoundOrItems) {
    MIRT_Channel ch = nullptr;
    ASSERT_EQ(MIRT_NewChannel(engine, "", &ch, nullptr), MIRT_OK);
    char name[MIRT_TEXT_SIZE];
    ASSERT_EQ(MIRT_GetOutputFile(engine, ch, name), MIRT_OK);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(MIRT_SetOutputFile(engine, ch, "x.ip1"), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid item file name 'x.ip1' in function 'MIRT_SetOutputFile'");
    EXPECT_EQ(MIRT_SetOutputType(engine, ch, 2), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid output type 2 in function 'MIRT_SetOutputType'");
    EXPECT_EQ(MIRT_SetAudioEncoding(engine, ch, 3), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid audio encoding 3 in function 'MIRT_SetAudioEncoding'");
    ASSERT_EQ(MIRT_SetAudioEncoding(engine, ch, 1), MIRT_OK);
    int32_t value = -1;
    ASSERT_EQ(MIRT_GetAudioEncoding(engine, ch, &value), MIRT_OK);
    EXPECT_EQ(value, 1);
    // Type first, then the ".isu" name: items are written and no samples.
    ASSERT_EQ(MIRT_SetOutputType(engine, ch, MIRT_OUTPUT_ITEMS), MIRT_OK) << EngineMessage();
    const std::string isu = File("out.isu");
    ASSERT_EQ(MIRT_SetOutputFile(engine, ch, isu.c_str()), MIRT_OK) << EngineMessage();
    // The type is already items, so a sound file name is refused. The name read back below is
    // still the ".isu" one, which shows that a refused call leaves the earlier setting in place.
    EXPECT_EQ(MIRT_SetOutputFile(engine, ch, File("x.wav").c_str()), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "mismatch between output type and output file name in function 'MIRT_SetOutputFile'");
    ASSERT_EQ(MIRT_GetOutputType(engine, ch, &value), MIRT_OK);
    EXPECT_EQ(value, MIRT_OUTPUT_ITEMS);
    ASSERT_EQ(MIRT_GetOutputFile(engine, ch, name), MIRT_OK);
    EXPECT_EQ(name, isu);
    EXPECT_EQ(MIRT_SynthString(engine, ch, "ab", 0), MIRT_OK) << EngineMessage();
    EXPECT_EQ(MIRT_CloseChannel(engine, &ch), MIRT_OK) << EngineMessage();
    EXPECT_TRUE(SeenBytes().empty());  // stage 14 never ran
    // Measured after the close, when the item file is finished. file_size throws if the file does
    // not exist, so this also covers a file that was never made.
    EXPECT_GT(std::filesystem::file_size(isu), 0u);

    // A sound file refuses item output.
    ASSERT_EQ(MIRT_NewChannel(engine, "", &ch, nullptr), MIRT_OK);
    ASSERT_EQ(MIRT_SetOutputFile(engine, ch, File("s.wav").c_str()), MIRT_OK);
    // The same mismatch from the other side: the name came first, so now the type is refused.
    // Setting the audio type, which fits the name, still works afterwards.
    EXPECT_EQ(MIRT_SetOutputType(engine, ch, MIRT_OUTPUT_ITEMS), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(MIRT_SetOutputType(engine, ch, MIRT_OUTPUT_AUDIO), MIRT_OK);
    EXPECT_EQ(MIRT_CloseChannel(engine, &ch), MIRT_OK);
    cap.Take();
}

TEST_F(ChannelExports, FileChannelsWriteTheirSamplesAndTextFilesAreSpoken) {
    MIRT_Channel ch = nullptr;
    const std::string wav = File("f.wav");
    ASSERT_EQ(MIRT_TTS_NewFileChannel(api, "", wav.c_str(), 0, &ch), MIRT_OK) << TtsMessage();
    {
        // The file must be closed before it is spoken, as the text may sit in the stream's buffer
        // until then.
        std::FILE* f = std::fopen(File("t.txt").c_str(), "w");
        std::fputs("abc", f);
        std::fclose(f);
    }
    EXPECT_EQ(MIRT_TTS_SynthesizeTextFile(api, ch, File("t.txt").c_str()), MIRT_OK) << TtsMessage();
    // A missing text file is an error of this call alone: the channel still closes with OK, and
    // the seen bytes are those of the first file.
    EXPECT_EQ(MIRT_TTS_SynthesizeTextFile(api, ch, File("none.txt").c_str()), MIRT_ERR_TEXT_FILE);
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    EXPECT_EQ(SeenBytes(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    // 44 bytes are the usual WAV header and 60 are the sound: 3 letters times 10 samples times 2
    // bytes.
    EXPECT_GE(std::filesystem::file_size(wav), 44u + 60u);
    cap.Take();
}

TEST_F(ChannelExports, PlainChannelsPlayOnTheDeviceAndFailedStartsLeaveNoChannel) {
    // Stands in for the audio device and is set up before the channels are made, since neither of
    // them is given a file or a callback and so they play on the device.
    testing::FakeAudioBackend device;
    device.SetAutoPlay(true);
    MIRT_Channel tts = nullptr, low = nullptr;
    ASSERT_EQ(MIRT_TTS_NewChannel(api, &tts), MIRT_OK);
    int32_t rate = 0;
    ASSERT_EQ(MIRT_NewChannel(engine, "anna", &low, &rate), MIRT_OK);
    EXPECT_EQ(rate, BuiltEngine::kOutputRate);
    EXPECT_EQ(MIRT_TTS_SynthesizeString(api, tts, "ab"), MIRT_OK) << TtsMessage();
    EXPECT_EQ(MIRT_SynthString(engine, low, "abc", 0), MIRT_OK) << EngineMessage();
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &tts), MIRT_OK);
    EXPECT_EQ(MIRT_CloseChannel(engine, &low), MIRT_OK);
    size_t played = 0;
    // Adds up the blocks of both channels, which share the one device: 2 letters and 3 letters at
    // 10 samples give 50. The sum is taken after both closes, so sound still pending at a close is
    // counted too.
    for (const auto& b : device.Written()) played += b.size();
    EXPECT_EQ(played, 50u);
    EXPECT_EQ(device.LastRate(), BuiltEngine::kOutputRate);

    // A device or file that cannot be opened: the channel made is closed again.
    int32_t before = 0, after = 0;
    ASSERT_EQ(MIRT_TTS_GetNrFreeChannels(api, &before), MIRT_OK);
    MIRT_Channel ch = nullptr;
    // The directory does not exist, so the failure comes from creating the file and not from
    // checking an argument as in the encoding test.
    EXPECT_EQ(MIRT_TTS_NewFileChannel(api, "", "/no/such/dir/x.wav", 0, &ch), MIRT_ERR_CHANNEL_NOT_MADE);
    EXPECT_EQ(TtsMessage(), "output sound file '/no/such/dir/x.wav' could not be created");
    EXPECT_EQ(ch, nullptr);
    ASSERT_EQ(MIRT_TTS_GetNrFreeChannels(api, &after), MIRT_OK);
    EXPECT_EQ(after, before);
    cap.Take();
}

// The abort comes before any text, so it holds for a channel that has not started. Feeding an
// aborted channel still returns OK and the text is dropped without a sample. After the reset the
// count is 20 and not 40, so the dropped text is not made up for later.
TEST_F(ChannelExports, AbortDropsTextUntilReset) {
    MIRT_Channel ch = nullptr;
    Heard h;
    ASSERT_EQ(MIRT_NewChannel(engine, "", &ch, nullptr), MIRT_OK);
    ASSERT_EQ(MIRT_SetOutputCallbacks(engine, ch, &LowSamples, nullptr, nullptr, &h), MIRT_OK);
    int32_t aborted = -1;
    EXPECT_EQ(MIRT_Abort(engine, ch), MIRT_OK);
    ASSERT_EQ(MIRT_GetAbortionState(engine, ch, &aborted), MIRT_OK);
    EXPECT_EQ(aborted, 1);
    EXPECT_EQ(MIRT_SynthString(engine, ch, "ab", 0), MIRT_OK);
    EXPECT_EQ(h.samples, 0);
    EXPECT_EQ(MIRT_ResetAbort(engine, ch), MIRT_OK);
    EXPECT_EQ(MIRT_SynthString(engine, ch, "ab", 0), MIRT_OK);
    EXPECT_EQ(h.samples, 20);
    ASSERT_EQ(MIRT_GetAbortionState(engine, ch, &aborted), MIRT_OK);
    EXPECT_EQ(aborted, 0);
    // A channel that is not live changes nothing.
    MIRT_Channel dead = reinterpret_cast<MIRT_Channel>(&h);
    EXPECT_EQ(MIRT_Abort(engine, dead), MIRT_OK);
    EXPECT_EQ(MIRT_GetAbortionState(engine, dead, &aborted), MIRT_ERR_CHANNEL_HANDLE);
    EXPECT_EQ(MIRT_GetAbortionState(engine, ch, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(MIRT_Abort(nullptr, ch), MIRT_ERR_ENGINE_HANDLE);
    EXPECT_EQ(MIRT_CloseChannel(engine, &ch), MIRT_OK);
    cap.Take();
}

}  // namespace
}  // namespace mirt::channelapi
