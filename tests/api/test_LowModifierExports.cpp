// The low-level exports of modifiers, position markers, external audio
// decoders and the engine's file-name mappings, over a signal step that records the commands reaching it, turns
// markers into marker events and plays ".raw" ('%') and ".nul" ('&') files
// through the channel's decoders.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/MIRTDecoders.h"
#include "tests/api/ChannelApiFixture.h"

namespace mirt::channelapi {
namespace {

// What reached the signal step, in stream order: "c" plus a character, or a
// command's kind, val1 and str.
std::vector<std::string>& Stream() {
    // One list serves all tests of the process, so SetUp has to clear it before each of them.
    static std::vector<std::string> s;
    return s;
}

// The played file's bytes, the decoder's results and the samples it pushed.
struct Playback {
    // Five bytes do not divide by the decoder's pieces of three, so a short last piece is covered
    // as well.
    std::vector<uint8_t> file{1, 2, 3, 4, 5};
    // Keeps its place between decoder calls; a test that plays the file again has to set it back
    // to 0.
    size_t readPos = 0;
    std::vector<int16_t> samples;
    // One entry for each file for which a decoder was found, in playing order.
    std::vector<int32_t> decoderStatus;
};
Playback& Play() {
    static Playback p;
    return p;
}

// Feeds a decoder from the played file. count is the room on entry and the number delivered on
// return: with five bytes and requests for three, it gives 3, then 2, then 0, which means the end.
int32_t SessionBytes(InstanceContext*, MIRTApplic::DecodingSession*, uint8_t* bytes, int32_t, int32_t& count) {
    Playback& p = Play();
    int32_t n = 0;
    while (n < count && p.readPos < p.file.size()) bytes[n++] = p.file[p.readPos++];
    count = n;
    return 0;
}
// Appends, so the samples of several calls, and of several files, follow each other in one list.
int32_t SessionSamples(InstanceContext*, MIRTApplic::DecodingSession*, const int16_t* samples, int32_t count) {
    Play().samples.insert(Play().samples.end(), samples, samples + count);
    return 0;
}

// Does what a playing stage does: looks up the channel's decoder for the ending, opens a session
// and runs the decoder in it. Without a decoder for the ending nothing is recorded, so a missing
// status shows that the lookup failed.
void PlayFile(InstanceContext* ctx, ChannelRecord* channel, const char* file, const char* ending) {
    const DecoderEntry* d = MIRTApplic::FindDecoder(ctx, channel, ending);
    if (d == nullptr) return;
    MIRTApplic::DecodingSession session;
    session.getBytes = &SessionBytes;
    session.putSamples = &SessionSamples;
    // The byte and sample exports work only while this scope is alive. It is declared after the
    // session it points to, and so ends before it.
    MIRTApplic::DecodingScope scope(channel, &session);
    Play().decoderStatus.push_back(d->decoder.proc(ctx, channel, file, ending, d->decoder.words));
}

// Stands in for the last stage. It takes the whole list it is given, notes each character and
// command in stream order, and disposes of each item, so nothing is passed on.
void RecordingStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item) {
    while (item != nullptr) {
        // The link has to be read before the item is disposed of, as it lies inside the item.
        MIRTData::Item* rest = item->next;
        if (item->kind == MIRTData::ItemKind::CHAR) {
            const char ch = static_cast<char>(item->data.ch);
            Stream().push_back(std::string("c") + ch);
            if (ch == '%') PlayFile(ctx, channel, "clip.raw", ".raw");
            if (ch == '&') PlayFile(ctx, channel, "clip.nul", ".nul");
        } else if (item->kind == MIRTData::ItemKind::CMD) {
            for (const MIRTData::CommandRec* c = item->data.commands; c != nullptr; c = c->next) {
                Stream().push_back(std::to_string(static_cast<int32_t>(c->kind)) + " " + std::to_string(c->val1) +
                                   " " + c->str);
                if (c->kind == MIRTData::CommandKind::MARKER) {
                    // Raises the marker event at once, while the stream is being processed. This
                    // is how a marker sent by the host finds its way back to the host's callback.
                    MIRTApplic::SignalAction(ctx, channel, MIRTApplic::kEventMarker, 0, 0, 0, c->str,
                                             MIRTData::kCmdStrLen);
                }
            }
        }
        MIRTData::DisposeItem(ctx, item);
        item = rest;
    }
}

// Builds the text that RecordingStep writes for a command, and must keep the same format: with an
// empty string the blank after val1 remains.
std::string Cmd(MIRTData::CommandKind kind, int32_t val1, const std::string& str = "") {
    return std::to_string(static_cast<int32_t>(kind)) + " " + std::to_string(val1) + " " + str;
}

// The callback below ignores its user pointer and collects here. Like the stream, the list
// outlives a test and is cleared in SetUp.
std::vector<std::string> heardMarkers;
void Marker(MIRT_Engine, MIRT_Channel, const char* text, int32_t, void*) { heardMarkers.emplace_back(text); }

class LowModifierExports : public ChannelApiTest {
protected:
    // The recording stage is registered on the low-level engine's context and the shared records
    // are emptied before the channel is opened, so each test starts with nothing noted. The sample
    // rate and the unused callbacks may be null.
    void SetUp() override {
        ChannelApiTest::SetUp();
        MIRTHooks::StageProcs procs;
        procs.step = &RecordingStep;
        MIRTHooks::RegisterStage(low.ctx, kLastStage, procs);
        PassCharacters(low.ctx);
        Stream().clear();
        Play() = Playback{};
        heardMarkers.clear();
        ASSERT_EQ(MIRT_NewChannel(engine, "", &ch, nullptr), MIRT_OK) << EngineMessage();
        ASSERT_EQ(MIRT_SetOutputCallbacks(engine, ch, nullptr, &Marker, nullptr, nullptr), MIRT_OK);
    }
    void TearDown() override {
        // The channel is still null if SetUp stopped early, and then there is nothing to close.
        if (ch != nullptr) {
            EXPECT_EQ(MIRT_CloseChannel(engine, &ch), MIRT_OK);
        }
        ChannelApiTest::TearDown();
    }
    // Returns the text of a warning and gives its code through the second argument.
    std::string Warning(int32_t index, int32_t& code) {
        char msg[MIRT_TEXT_SIZE];
        MIRT_GetEngineWarning(engine, index, &code, msg);
        return msg;
    }
    MIRT_Channel ch = nullptr;
};

using K = MIRTData::CommandKind;

// A modifier is put into the text stream as a command, so it acts from its place between "a" and
// "b". Values out of range are limited, with a warning, and the call still succeeds.
TEST_F(LowModifierExports, ModifiersTravelInBandAtTheirPlaceInTheText) {
    ASSERT_EQ(MIRT_SynthStr(engine, ch, "a", MIRT_STRING_BYTES), MIRT_OK);
    EXPECT_EQ(MIRT_PutSynthModifInt(engine, ch, MIRT_MODIF_SPEED, 1000), MIRT_OK);
    int32_t code = 0;
    // The warning names the value asked for. What is sent is the limit, 500.
    EXPECT_EQ(Warning(0, code), "attempt to set illegal value 1000 for speed");
    EXPECT_EQ(code, MIRT_WARN_ILLEGAL_VALUE);
    EXPECT_EQ(MIRT_PutSynthModifInt(engine, ch, MIRT_MODIF_PITCH, -3000), MIRT_OK);
    // The warning is again at index 0, so the one from the speed call is gone: a call's warnings
    // replace those before it. The text gives 3000 without its sign, while the value sent is
    // -2000.
    EXPECT_EQ(Warning(0, code), "attempt to set illegal value 3000 for relative pitch");
    EXPECT_EQ(MIRT_PutSynthModifInt(engine, ch, MIRT_MODIF_VOLUME, 300), MIRT_OK);
    EXPECT_EQ(MIRT_PutSynthModifInt(engine, ch, MIRT_MODIF_MARKUP_MODE, 2), MIRT_OK);
    // The string has 34 characters, of which the command carries the first 29; the rest is dropped
    // without failing the call.
    EXPECT_EQ(MIRT_PutSynthModifStr(engine, ch, MIRT_MODIF_PREPROC_CONTEXT, "0123456789012345678901234567890123"),
              MIRT_OK);
    // A null string is sent as a command with an empty one.
    EXPECT_EQ(MIRT_PutSynthModifStr(engine, ch, MIRT_MODIF_VOICE, nullptr), MIRT_OK);
    ASSERT_EQ(MIRT_SynthStr(engine, ch, "b", MIRT_STRING_BYTES), MIRT_OK);
    const std::vector<std::string> expected{
        "ca",
        Cmd(K::SPEED, 500),
        Cmd(K::PITCH, -2000),
        Cmd(K::VOLUME, 300),
        Cmd(K::MARKUPMODE, 2),
        Cmd(K::PREPROCCONTEXT, 0, "01234567890123456789012345678"),  // 29 characters
        Cmd(K::VOICE, 0, ""),
        "cb",
    };
    EXPECT_EQ(Stream(), expected);
    cap.Take();
}

TEST_F(LowModifierExports, AnIdOfTheOtherKindIsRefusedAndNothingIsSent) {
    struct Case {
        const char* exportName;
        int32_t id;
    };
    int32_t value = -5;
    char text[MIRT_TEXT_SIZE] = "x";
    // Each row pairs an export with an id it does not take. Numeric and string modifiers share one
    // range of ids, so an id meant for one kind has to be refused by the exports of the other.
    for (const Case& c : {Case{"MIRT_PutSynthModifInt", 3}, Case{"MIRT_PutSynthModifInt", 7},
                          Case{"MIRT_PutSynthModifStr", 0}, Case{"MIRT_PutSynthModifStr", -1},
                          Case{"MIRT_GetSynthModifInt", 6}, Case{"MIRT_GetSynthModifStr", 5}}) {
        const std::string name = c.exportName;
        MIRT_Status status = 0;
        if (name == "MIRT_PutSynthModifInt") status = MIRT_PutSynthModifInt(engine, ch, c.id, 120);
        if (name == "MIRT_PutSynthModifStr") status = MIRT_PutSynthModifStr(engine, ch, c.id, "anna");
        if (name == "MIRT_GetSynthModifInt") status = MIRT_GetSynthModifInt(engine, ch, c.id, &value);
        if (name == "MIRT_GetSynthModifStr") status = MIRT_GetSynthModifStr(engine, ch, c.id, text);
        EXPECT_EQ(status, MIRT_ERR_ARGUMENT) << name;
        EXPECT_EQ(EngineMessage(), "invalid modifier id " + std::to_string(c.id) + " in function '" + name + "'");
    }
    // A refused id leaves the out-arguments alone, unlike a dead channel, for which the getters
    // write defaults.
    EXPECT_EQ(value, -5);
    EXPECT_STREQ(text, "x");
    // Finishing the synthesis first makes sure that a command still waiting would have reached the
    // stream by now.
    EXPECT_EQ(MIRT_SynthFinish(engine, ch), MIRT_OK);
    EXPECT_TRUE(Stream().empty());
    EXPECT_EQ(MIRT_PutSynthModifInt(nullptr, ch, MIRT_MODIF_SPEED, 100), MIRT_ERR_ENGINE_HANDLE);
    cap.Take();
}

TEST_F(LowModifierExports, GettersGiveTheCurrentValuesAndTheDefaultsOnADeadChannel) {
    struct Case {
        int32_t id;
        int32_t value;
    };
    // The values serve twice: as the current ones of a fresh channel and as the defaults given for
    // a channel that is not one.
    const Case numbers[] = {{MIRT_MODIF_SPEED, 100}, {MIRT_MODIF_PITCH, 100}, {MIRT_MODIF_VOLUME, 100},
                            {MIRT_MODIF_MARKUP_MODE, 1}};
    ASSERT_EQ(MIRT_SynthStr(engine, ch, "a", MIRT_STRING_BYTES), MIRT_OK);
    int32_t notAChannel = 0;
    // A non-null address that was never given out as a channel, so the refusal cannot come from a
    // null check.
    MIRT_Channel dead = reinterpret_cast<MIRT_Channel>(&notAChannel);
    for (const Case& c : numbers) {
        int32_t value = -1;
        EXPECT_EQ(MIRT_GetSynthModifInt(engine, ch, c.id, &value), MIRT_OK) << EngineMessage();
        EXPECT_EQ(value, c.value) << c.id;
        // Set back so that the next check sees what the failing call wrote and not the answer of
        // the good one.
        value = -1;
        EXPECT_EQ(MIRT_GetSynthModifInt(engine, dead, c.id, &value), MIRT_ERR_CHANNEL_HANDLE);
        EXPECT_EQ(value, c.value) << c.id;
    }
    char text[MIRT_TEXT_SIZE];
    // Filled completely, so the zero expected in the last byte must have been written by the
    // getter.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(MIRT_GetSynthModifStr(engine, ch, MIRT_MODIF_VOICE, text), MIRT_OK);
    EXPECT_STREQ(text, "anna");
    EXPECT_EQ(text[MIRT_TEXT_SIZE - 1], '\0');
    EXPECT_EQ(MIRT_GetSynthModifStr(engine, ch, MIRT_MODIF_PREPROC_CONTEXT, text), MIRT_OK);
    EXPECT_STREQ(text, "");
    // The channel's own answer was "anna"; the default for a channel that does not exist is the
    // empty string.
    EXPECT_EQ(MIRT_GetSynthModifStr(engine, dead, MIRT_MODIF_VOICE, text), MIRT_ERR_CHANNEL_HANDLE);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(MIRT_GetSynthModifInt(engine, ch, MIRT_MODIF_SPEED, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid return argument 'outModifVal' (forgotten '&' ?)");
    EXPECT_EQ(MIRT_GetSynthModifStr(engine, ch, MIRT_MODIF_VOICE, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(MIRT_PutSynthModifInt(engine, dead, MIRT_MODIF_SPEED, 100), MIRT_ERR_CHANNEL_HANDLE);
    cap.Take();
}

TEST_F(LowModifierExports, MarkersComeBackAsTheirTextAtTheirPlace) {
    ASSERT_EQ(MIRT_SynthStr(engine, ch, "a", MIRT_STRING_BYTES), MIRT_OK);
    EXPECT_EQ(MIRT_PutPosMarker(engine, ch, "-17", MIRT_STRING_BYTES), MIRT_OK);
    // A null marker is no error and is not skipped: it comes back as an event with empty text.
    EXPECT_EQ(MIRT_PutPosMarker(engine, ch, nullptr, MIRT_STRING_BYTES), MIRT_OK);
    EXPECT_EQ(MIRT_PutPosMarker(engine, ch, "m", MIRT_STRING_UTF16), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid string encoding 1 in function 'MIRT_PutPosMarker'");
    ASSERT_EQ(MIRT_SynthString(engine, ch, "b", MIRT_STRING_BYTES), MIRT_OK);
    // The refused UTF-16 marker left no trace, and the two accepted ones were heard in the order
    // they were put.
    EXPECT_EQ(heardMarkers, (std::vector<std::string>{"-17", ""}));
    EXPECT_EQ(Stream(), (std::vector<std::string>{"ca", Cmd(K::MARKER, 0, "-17"), Cmd(K::MARKER, 0), "cb"}));
    EXPECT_EQ(MIRT_PutPosMarker(engine, nullptr, "m", MIRT_STRING_BYTES), MIRT_ERR_CHANNEL_HANDLE);
    cap.Take();
}

// The host's decoder: reads the file in pieces of three bytes and pushes each byte as a sample.
struct DecoderState {
    MIRT_Engine engine = nullptr;
    std::vector<MIRT_Status> statuses;
    std::vector<std::string> names;
    MIRT_Status result = MIRT_OK;
};
// Alternates between fetching a piece and pushing its samples until a fetch delivers nothing. Each
// status is kept for the test to check, and the configured result is returned as the decoder's
// own.
MIRT_Status HostDecoder(MIRT_Engine engine, MIRT_Channel channel, const char* fileName, const char* ending,
                        void* userData) {
    auto* s = static_cast<DecoderState*>(userData);
    s->names.push_back(std::string(fileName) + " " + ending);
    EXPECT_EQ(engine, s->engine);
    for (;;) {
        uint8_t bytes[3];
        // The count is overwritten by each fetch, so it must be set to the buffer's size again
        // every round.
        int32_t n = 3;
        s->statuses.push_back(MIRT_GetDecoderBytes(engine, channel, bytes, &n));
        if (n == 0) break;
        int16_t samples[3];
        // The factor ten makes samples distinguishable from the bytes they came from: 1 to 5
        // become 10 to 50.
        for (int32_t i = 0; i < n; ++i) samples[i] = static_cast<int16_t>(bytes[i] * 10);
        s->statuses.push_back(MIRT_PutDecoderSamples(engine, channel, samples, n));
    }
    return s->result;
}

TEST_F(LowModifierExports, ADecoderPullsTheFileAndPushesSamplesInsideThePlayingCall) {
    DecoderState state;
    state.engine = engine;
    // The engine keeps the pointer to state and passes it to the decoder as its user data, so
    // state has to live as long as files are played here.
    ASSERT_EQ(MIRT_AddExternalAudioDecoder(engine, ch, ".raw", &HostDecoder, &state), MIRT_OK) << EngineMessage();
    ASSERT_EQ(MIRT_AddExternalAudioDecoder(engine, ch, ".nul", nullptr, nullptr), MIRT_OK);
    EXPECT_EQ(MIRT_SynthString(engine, ch, "%&", MIRT_STRING_BYTES), MIRT_OK) << EngineMessage();
    EXPECT_EQ(state.names, std::vector<std::string>{"clip.raw .raw"});
    // Five calls for five bytes: fetch 3, push 3, fetch 2, push 2, and the fetch that gives 0.
    EXPECT_EQ(state.statuses, (std::vector<MIRT_Status>(5, MIRT_OK)));
    EXPECT_EQ(Play().samples, (std::vector<int16_t>{10, 20, 30, 40, 50}));
    // The ending installed without a procedure decodes nothing and succeeds.
    EXPECT_EQ(Play().decoderStatus, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(EngineMessage(), "OK");
    // A failing decoder's status reaches the player.
    state.result = 7;
    // The first run read the file to its end. Without rewinding, the decoder would get no bytes.
    Play().readPos = 0;
    // Synthesis still succeeds, because PlayFile only notes the decoder's status and does not pass
    // it up.
    EXPECT_EQ(MIRT_SynthString(engine, ch, "%", MIRT_STRING_BYTES), MIRT_OK);
    EXPECT_EQ(Play().decoderStatus.back(), 7);
    cap.Take();
}

TEST_F(LowModifierExports, TheExchangeOutsideADecoderAndBadCountsAreRefused) {
    uint8_t bytes[4];
    int16_t samples[2] = {1, 2};
    int32_t n = 4;
    // No file is being played, so there is no session to exchange data with. The byte count is set
    // to 0, so a caller looping on it stops.
    EXPECT_EQ(MIRT_GetDecoderBytes(engine, ch, bytes, &n), MIRT_ERR_DECODER);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(MIRT_PutDecoderSamples(engine, ch, samples, 2), MIRT_ERR_DECODER);
    n = -1;
    EXPECT_EQ(MIRT_GetDecoderBytes(engine, ch, bytes, &n), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid number of bytes -1 in function 'MIRT_GetDecoderBytes'");
    // A negative count is refused before anything is written, so the variable keeps it.
    EXPECT_EQ(n, -1);
    EXPECT_EQ(MIRT_GetDecoderBytes(engine, ch, bytes, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid return argument 'inoutNrOfBytes' (forgotten '&' ?)");
    n = 4;
    EXPECT_EQ(MIRT_GetDecoderBytes(engine, ch, nullptr, &n), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid return argument 'bytes' (forgotten '&' ?)");
    EXPECT_EQ(MIRT_PutDecoderSamples(engine, ch, samples, -2), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid number of samples -2 in function 'MIRT_PutDecoderSamples'");
    EXPECT_EQ(MIRT_PutDecoderSamples(engine, ch, nullptr, 2), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid return argument 'samples' (forgotten '&' ?)");
    EXPECT_EQ(MIRT_GetDecoderBytes(engine, nullptr, bytes, &n), MIRT_ERR_CHANNEL_HANDLE);
    cap.Take();
}

TEST_F(LowModifierExports, TheDecoderTableRefusesAnEleventhEndingAndOneTooLong) {
    // Ten different endings, ".e0" to ".e9", fill the channel's table.
    for (int32_t i = 0; i < 10; ++i) {
        const std::string ending = ".e" + std::to_string(i);
        ASSERT_EQ(MIRT_AddExternalAudioDecoder(engine, ch, ending.c_str(), &HostDecoder, nullptr), MIRT_OK);
    }
    EXPECT_EQ(MIRT_AddExternalAudioDecoder(engine, ch, ".e10", &HostDecoder, nullptr), MIRT_ERR_DECODER_TABLE);
    EXPECT_EQ(EngineMessage(), "tried to install more than 10 audio decoders");
    EXPECT_EQ(MIRT_AddExternalAudioDecoder(engine, ch, ".e3", nullptr, nullptr), MIRT_OK);  // replacing still works
    MIRT_Channel other = nullptr;
    ASSERT_EQ(MIRT_NewChannel(engine, "", &other, nullptr), MIRT_OK);
    // The dot counts: this ending has 12 characters and is refused, while ".abcdefghi" below has
    // exactly 10 and fits. The table belongs to the channel, so the full one of the first channel
    // does not get in the way.
    EXPECT_EQ(MIRT_AddExternalAudioDecoder(engine, other, ".abcdefghijk", &HostDecoder, nullptr),
              MIRT_ERR_DECODER_TABLE);
    EXPECT_EQ(EngineMessage(), "file name ending '.abcdefghijk' longer than 10 characters");
    EXPECT_EQ(MIRT_AddExternalAudioDecoder(engine, other, ".abcdefghi", &HostDecoder, nullptr), MIRT_OK);
    EXPECT_EQ(MIRT_CloseChannel(engine, &other), MIRT_OK);
    // The channel was closed just above, and the export refuses it before looking at the ending.
    EXPECT_EQ(MIRT_AddExternalAudioDecoder(engine, other, ".x", &HostDecoder, nullptr), MIRT_ERR_CHANNEL_HANDLE);
    cap.Take();
}

TEST_F(LowModifierExports, EngineMappingsRedirectTheEnginesOpensUntilDeleted) {
    const std::string real = File("real.txt");
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the engine opens it.
    std::ofstream(real, std::ios::binary) << "x";
    ASSERT_EQ(MIRT_SetEngineFileNameMapping(engine, "alias.txt", real.c_str()), MIRT_OK);
    EXPECT_EQ(MIRT_SynthTextFile(engine, ch, "alias.txt"), MIRT_OK) << EngineMessage();
    // The content of the real file arrives, though only the alias was given to the engine.
    EXPECT_EQ(Stream(), std::vector<std::string>{"cx"});
    cap.Take();
    // A mapped name that differs from the stored one: a warning, and the mapping goes all the same.
    EXPECT_EQ(MIRT_DeleteEngineFileNameMapping(engine, "alias.txt", "other.txt"), MIRT_OK);
    EXPECT_EQ(cap.Take(), "#### warning: DeleteFileNameMapping: mapped file name does not match\n");
    // With the mapping gone the alias is taken literally, and no file of that name exists.
    EXPECT_EQ(MIRT_SynthTextFile(engine, ch, "alias.txt"), MIRT_ERR_TEXT_FILE);
    cap.Take();
}

}  // namespace
}  // namespace mirt::channelapi
