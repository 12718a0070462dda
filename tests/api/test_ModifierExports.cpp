// The high-level modifier, marker, abort, decoder and service exports, over a
// last stage (after pass-through signal stages) that records the items reaching it, turns MARKER commands into
// marker events and plays '@' through the channel's decoder of "xyz".
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <algorithm>
#include <cstring>

#include "engine/MIRTDecoders.h"
#include "runtime/MIRTOS.h"
#include "tests/api/ChannelApiFixture.h"
#include "tests/support/VoiceLingware.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt::channelapi {
namespace {

namespace A = MIRTApplic;
using MIRTData::CommandKind;

// What the last stage saw: "a" for a CHAR, "SPEED 500" or "VOICE anna" for a command.
std::vector<std::string>& Seen() {
    // Built on first use and kept for the whole run, so entries from one test would still be there
    // in the next; SetUp clears it. RecordingStep is a plain function without a fixture pointer,
    // which is why the list is reached through a free function.
    static std::vector<std::string> seen;
    return seen;
}

// The decoding the last stage runs for '@': the file's bytes are "ABC", the
// samples the host pushes are kept, the decoder's status too.
struct FakeDecoding : A::DecodingSession {
    // Appended to on each push, in push order, so several pushes in one decoding end up as one run
    // of samples.
    std::vector<int16_t> samples;
    // Holds what the decoder proc returned. It also stays 0 when no decoder was found, so a test
    // that wants proof of a run needs a second sign, such as a call counter.
    int32_t status = 0;
};
FakeDecoding& Decoding() {
    // Outlives each test like Seen(); SetUp assigns a fresh FakeDecoding so that samples and
    // status start empty.
    static FakeDecoding d;
    return d;
}

// Gives the first word of each recorded command. A kind without its own case comes out as "OTHER"
// instead of being dropped, so an unexpected command still breaks the exact list comparisons.
const char* CommandName(CommandKind kind) {
    switch (kind) {
        case CommandKind::SPEED:
            return "SPEED";
        case CommandKind::PITCH:
            return "PITCH";
        case CommandKind::VOLUME:
            return "VOLUME";
        case CommandKind::VOICE:
            return "VOICE";
        case CommandKind::PREPROCCONTEXT:
            return "PREPROCCONTEXT";
        case CommandKind::PROSODYCONTEXT:
            return "PROSODYCONTEXT";
        case CommandKind::MARKUPMODE:
            return "MARKUPMODE";
        case CommandKind::MARKER:
            return "MARKER";
        default:
            return "OTHER";
    }
}

// Stands in for a stage that plays an audio file: finds the channel's entry for "xyz", fills in
// the two callbacks, opens a decoding scope and runs the entry's proc. The host's decoder, called
// from there, reaches the callbacks through the byte and sample exports.
void PlayThroughDecoder(InstanceContext* ctx, ChannelRecord* channel) {
    const DecoderEntry* entry = A::FindDecoder(ctx, channel, "xyz");
    // With no entry nothing is recorded: samples stay empty and status stays 0.
    if (entry == nullptr) return;
    FakeDecoding& d = Decoding();
    // count is read and written: it comes in as the number wanted and leaves as the number given,
    // cut to the capacity and to the 3 bytes there are. No read position is kept, so each call
    // starts again at 'A': asking for 2 gives "AB", and asking for 8 afterwards gives "ABC", not
    // "C".
    d.getBytes = [](InstanceContext*, A::DecodingSession*, uint8_t* bytes, int32_t capacity, int32_t& count) {
        count = std::min({count, capacity, 3});
        for (int32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>('A' + i);
        return 0;
    };
    // The cast back to FakeDecoding holds because the scope below is opened with &d and with no
    // other session.
    d.putSamples = [](InstanceContext*, A::DecodingSession* s, const int16_t* p, int32_t n) {
        auto& got = static_cast<FakeDecoding*>(s)->samples;
        got.insert(got.end(), p, p + n);
        return 0;
    };
    // The scope has to be open while the proc runs, since the exchange exports answer
    // MIRT_ERR_DECODER when no decoding is running. It ends with this function, after the status
    // has been stored.
    A::DecodingScope scope(channel, &d);
    d.status = entry->decoder.proc(ctx, channel, "f.xyz", entry->ending, entry->decoder.words);
}

// Takes over the whole list it is handed: every item is recorded or ignored by kind, then disposed
// of, and nothing is passed on. Markers and decodings are run on the spot, so they keep their
// place among the recorded characters.
void RecordingStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item) {
    while (item != nullptr) {
        // The link must be read before DisposeItem, because the item can't be used after it.
        MIRTData::Item* rest = item->next;
        if (item->kind == MIRTData::ItemKind::CHAR) {
            Seen().push_back(std::string(1, static_cast<char>(item->data.ch)));
            // The '@' is recorded first and then played inside this same step, so the decoding is
            // over before the next item is looked at.
            if (item->data.ch == '@') PlayThroughDecoder(ctx, channel);
        } else if (item->kind == MIRTData::ItemKind::CMD) {
            // One CMD item can carry a chain of commands; each gets its own entry, in chain order.
            for (const MIRTData::CommandRec* c = item->data.commands; c != nullptr; c = c->next) {
                // Decides which field holds the value: these four kinds carry text in str, the
                // others a number in val1. MARKER is among the text kinds because its number
                // travels as digits. A new text command must be added here as well as in
                // CommandName, or its val1 would be recorded.
                const bool named = c->kind == CommandKind::VOICE || c->kind == CommandKind::PREPROCCONTEXT ||
                                   c->kind == CommandKind::PROSODYCONTEXT || c->kind == CommandKind::MARKER;
                Seen().push_back(std::string(CommandName(c->kind)) + " " +
                                 (named ? std::string(c->str) : std::to_string(c->val1)));
                if (c->kind == CommandKind::MARKER) {
                    // The length passed counts the closing zero: for "-17" it is 3 + 1 = 4.
                    A::SignalAction(ctx, channel, A::kEventMarker, 0, 0, 0, c->str,
                                    static_cast<int32_t>(std::strlen(c->str)) + 1);
                }
            }
        }
        // Comes after the command loop, which still reads the records and their strings through
        // this item.
        MIRTData::DisposeItem(ctx, item);
        item = rest;
    }
}

// Numbers given to the host's marker callback, in order of arrival. Shared between tests in the
// same way as Seen() and cleared in SetUp.
std::vector<int32_t>& Markers() {
    static std::vector<int32_t> markers;
    return markers;
}
void Marker(MIRT_TTS_Api, MIRT_Channel, int32_t marker, void*) { Markers().push_back(marker); }

// Replaces the last stage with RecordingStep and opens one generic channel with Marker as its
// callback. The exports under test are then judged by what reaches Seen(), Markers() and
// Decoding(), not only by their status.
class ModifierExports : public ChannelApiTest {
protected:
    void SetUp() override {
        // The base goes first: the lines after it already use its context and api.
        ChannelApiTest::SetUp();
        // Signal synthesis and post-processing hand everything on, so the
        // last stage sees every command.
        for (StageId stage = 12; stage < kLastStage; ++stage) MIRTHooks::RegisterStage(ApiCtx(), stage, {});
        PassCharacters(ApiCtx());
        MIRTHooks::StageProcs procs;
        procs.step = &RecordingStep;
        MIRTHooks::RegisterStage(ApiCtx(), kLastStage, procs);
        // The three recorders are emptied before the channel is opened, so whatever a test finds
        // in them comes from its own channel.
        Seen().clear();
        Markers().clear();
        Decoding() = FakeDecoding{};
        int32_t rate = 0;
        ASSERT_EQ(MIRT_TTS_NewGenChannel(api, "", nullptr, &Marker, nullptr, 0, &ch, &rate), MIRT_OK);
    }
    void TearDown() override {
        // ch can still be null here, as TearDown also runs after a fatal failure in SetUp. The
        // channel is closed while the base fixture's api still exists.
        if (ch != nullptr) MIRT_TTS_CloseChannel(api, &ch);
        ChannelApiTest::TearDown();
    }
    // Renders each warning held by the context as "code text", for example "905 attempt to set
    // illegal markup mode 3". Call it straight after the export under test: the case loop expects
    // only that setter's warning, not those of earlier cases.
    std::vector<std::string> Warnings() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < MIRTOS::GetWarningCount(ApiCtx()); ++i) {
            int32_t code = 0;
            char msg[MIRT_TEXT_SIZE];
            MIRTOS::GetWarning(ApiCtx(), i, code, msg, sizeof msg);
            out.push_back(std::to_string(code) + " " + msg);
        }
        return out;
    }
    // Makes a handle that was once valid but no longer names a channel, which tests more than a
    // null or made-up one.
    MIRT_Channel Closed() {
        MIRT_Channel gone = nullptr;
        EXPECT_EQ(MIRT_TTS_NewChannel(api, &gone), MIRT_OK);
        // Copied before closing, because CloseChannel is given the address of gone and can change
        // it.
        MIRT_Channel handle = gone;
        EXPECT_EQ(MIRT_TTS_CloseChannel(api, &gone), MIRT_OK);
        return handle;
    }
    // Null until SetUp has opened the channel; TearDown relies on that.
    MIRT_Channel ch = nullptr;
};

// Each case speaks "a", calls one setter and speaks "b", then expects exactly three entries. A
// value out of range is moved to the nearest limit and still sent, with status OK: speed 1000 goes
// out as 500, pitch 10 as 50, volume 30000 as 20000. Speed -3000 goes out as -2000, and its
// warning names the amount without the sign, as a relative speed.
TEST_F(ModifierExports, ModifiersTravelInBandAndIllegalValuesAreClampedWithWarning905) {
    struct Case {
        // The integer setters share this signature, so one loop can drive them all.
        MIRT_Status (*set)(MIRT_TTS_Api, MIRT_Channel, int32_t);
        int32_t value;
        std::string sent;
        std::string warning;  // empty: none
    };
    const Case cases[] = {
        {&MIRT_TTS_SetSpeed, 1000, "SPEED 500", "905 attempt to set illegal value 1000 for speed"},
        {&MIRT_TTS_SetSpeed, -3000, "SPEED -2000", "905 attempt to set illegal value 3000 for relative speed"},
        {&MIRT_TTS_SetSpeed, 120, "SPEED 120", ""},
        {&MIRT_TTS_SetPitch, 10, "PITCH 50", "905 attempt to set illegal value 10 for pitch"},
        {&MIRT_TTS_SetVolume, -600, "VOLUME -600", ""},
        {&MIRT_TTS_SetVolume, 30000, "VOLUME 20000", "905 attempt to set illegal value 30000 for volume"},
        {&MIRT_TTS_SetMarkupHandlingMode, 2, "MARKUPMODE 2", ""},
    };
    for (const Case& c : cases) {
        Seen().clear();
        ASSERT_EQ(MIRT_TTS_SynthStr(api, ch, "a", 1), MIRT_OK);
        EXPECT_EQ(c.set(api, ch, c.value), MIRT_OK) << c.sent;
        // Read before the next export is called. An empty expected text means an empty list, so a
        // stray warning fails the case too.
        EXPECT_EQ(Warnings(), c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        ASSERT_EQ(MIRT_TTS_SynthString(api, ch, "b", 1), MIRT_OK);
        // Text before the change is spoken with the old value: the command sits between.
        EXPECT_EQ(Seen(), (std::vector<std::string>{"a", c.sent, "b"})) << c.sent;
    }
    Seen().clear();
    // A markup mode has no nearest legal value to fall back on here: 3 brings the warning and
    // status OK, but no command is sent.
    EXPECT_EQ(MIRT_TTS_SetMarkupHandlingMode(api, ch, 3), MIRT_OK);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"905 attempt to set illegal markup mode 3"}));
    EXPECT_TRUE(Seen().empty());
    cap.Take();
}

// The 40 letters arrive as 29. The null name still sends a command, whose entry ends in the blank
// that RecordingStep puts between name and value.
TEST_F(ModifierExports, NamesAreCutTo29CharactersAndNullIsEmpty) {
    const std::string longName(40, 'v');
    EXPECT_EQ(MIRT_TTS_SetPreprocContext(api, ch, longName.c_str()), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SetPreprocContext(api, ch, nullptr), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SetVoice(api, ch, "anna"), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SetProsodyContext(api, ch, "calm"), MIRT_OK);
    // The commands travel with the text, so the channel is finished before the list is compared.
    EXPECT_EQ(MIRT_TTS_SynthFinish(api, ch), MIRT_OK);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"PREPROCCONTEXT " + std::string(29, 'v'), "PREPROCCONTEXT ",
                                                "VOICE anna", "PROSODYCONTEXT calm"}));
    cap.Take();
}

TEST_F(ModifierExports, GettersGiveTheCurrentValuesOrTheDefaultsOfADeadChannel) {
    // The record's fields are set directly, so the getters are tested without any setter or a
    // command passing through the stages.
    auto* rec = static_cast<ChannelRecord*>(const_cast<void*>(MIRTHandles::Find(ch, MIRTHandles::HandleKind::Channel)));
    rec->speed = 130;
    rec->pitch = 90;
    rec->volume = 250;
    rec->markupMode = 2;
    const MIRT_Channel dead = Closed();
    struct IntCase {
        MIRT_Status (*get)(MIRT_TTS_Api, MIRT_Channel, int32_t*);
        int32_t live, dead;
        const char* outName;
    };
    // The live numbers differ from the defaults in each row, so a getter that answered with the
    // default for a live channel would be caught.
    const IntCase ints[] = {
        {&MIRT_TTS_GetCurSpeed, 130, 100, "outspeed"},
        {&MIRT_TTS_GetCurPitch, 90, 100, "outpitch"},
        {&MIRT_TTS_GetCurVolume, 250, 100, "outvolume"},
        {&MIRT_TTS_GetCurMarkupHandlingMode, 2, 1, "outmode"},
    };
    for (const IntCase& c : ints) {
        // -1 is no expected result, so the first check proves a write. The dead channel's call
        // then finds the live value in the variable and must replace it, for speed 130 by 100,
        // although it returns an error.
        int32_t value = -1;
        EXPECT_EQ(c.get(api, ch, &value), MIRT_OK);
        EXPECT_EQ(value, c.live) << c.outName;
        EXPECT_EQ(c.get(api, dead, &value), MIRT_ERR_CHANNEL_HANDLE);
        EXPECT_EQ(value, c.dead) << c.outName;
        EXPECT_EQ(c.get(api, ch, nullptr), MIRT_ERR_ARGUMENT);
        EXPECT_EQ(TtsMessage(), std::string("invalid return argument '") + c.outName + "' (forgotten '&' ?)");
    }
    using NameGetter = MIRT_Status (*)(MIRT_TTS_Api, MIRT_Channel, char*);
    const std::pair<NameGetter, const char*> names[] = {
        {&MIRT_TTS_GetCurVoice, "outvoiceName"},
        {&MIRT_TTS_GetCurPreprocContext, "outcontext"},
        {&MIRT_TTS_GetCurProsodyContext, "outcontext"},
    };
    for (const auto& [get, outName] : names) {
        char name[MIRT_TEXT_SIZE];
        // Filled without a closing zero, so the empty string can only come from the getter itself.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(get(api, dead, name), MIRT_ERR_CHANNEL_HANDLE);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(TtsMessage(), "invalid channel handle in procedure 'MIRTApplic.GetSynthModifiers'");
        EXPECT_EQ(get(api, ch, nullptr), MIRT_ERR_ARGUMENT);
        EXPECT_EQ(TtsMessage(), std::string("invalid return argument '") + outName + "' (forgotten '&' ?)");
    }
    char voice[MIRT_TEXT_SIZE] = "x";
    EXPECT_EQ(MIRT_TTS_GetCurVoice(api, ch, voice), MIRT_OK);
    EXPECT_STREQ(voice, "anna");
    // Setters on a dead channel send nothing.
    EXPECT_EQ(MIRT_TTS_SetSpeed(api, dead, 120), MIRT_ERR_CHANNEL_HANDLE);
    EXPECT_EQ(MIRT_TTS_SetVoice(api, dead, "anna"), MIRT_ERR_CHANNEL_HANDLE);
    // Covers both refused setters above: an error status must not leave a command behind in the
    // last stage.
    EXPECT_TRUE(Seen().empty());
    cap.Take();
}

// The round trip goes from PutPosMarker to a MARKER command with the number as text, through
// RecordingStep's marker event, and back to a number in the Marker callback. Both ends of the
// int32_t range are included, as a conversion through text could lose them.
TEST_F(ModifierExports, PositionMarkersComeBackAsTheirNumbers) {
    const int32_t markers[] = {-17, 0, 42, INT_MAX, INT_MIN};
    for (int32_t m : markers) EXPECT_EQ(MIRT_TTS_PutPosMarker(api, ch, m), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SynthFinish(api, ch), MIRT_OK);
    EXPECT_EQ(Markers(), (std::vector<int32_t>(std::begin(markers), std::end(markers))));
    EXPECT_EQ(Seen()[0], "MARKER -17");
    EXPECT_EQ(MIRT_TTS_PutPosMarker(api, Closed(), 1), MIRT_ERR_CHANNEL_HANDLE);
    EXPECT_EQ(MIRT_TTS_PutPosMarker(nullptr, ch, 1), MIRT_ERR_SYSTEM_HANDLE);
    cap.Take();
}

// Only "b" is recorded: "a" was given between the abort and the reset and is dropped for good, not
// held back until the reset. The call that loses its text still returns OK.
TEST_F(ModifierExports, AbortDropsTheTextUntilTheReset) {
    EXPECT_EQ(MIRT_TTS_Abort(api, ch), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SynthStr(api, ch, "a", 1), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_ResetAbort(api, ch), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SynthString(api, ch, "b", 1), MIRT_OK);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"b"}));
    // A dead channel is left alone: the status is the instance's, unchanged.
    const MIRT_Channel dead = Closed();
    EXPECT_EQ(MIRT_TTS_Abort(api, dead), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_ResetAbort(api, dead), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_Abort(nullptr, ch), MIRT_ERR_SYSTEM_HANDLE);
    EXPECT_EQ(MIRT_TTS_ResetAbort(nullptr, ch), MIRT_ERR_SYSTEM_HANDLE);
    cap.Take();
}

// The host's decoder: pulls the file's bytes in two calls and pushes one
// sample per byte; userData counts its calls.
MIRT_Status Decoder(MIRT_TTS_Api api, MIRT_Channel chan, const char* fileName, const char* ending, void* userData) {
    // Counted before any check, so a call that fails below is counted too. Codes 5, 6 and 7 differ
    // so that Decoding().status tells which check stopped the decoder.
    ++*static_cast<int*>(userData);
    if (std::string(fileName) != "f.xyz" || std::string(ending) != "xyz") return 5;
    uint8_t bytes[8] = {};
    // Goes in as the number wanted and comes back as the number delivered: 2 gives 2, while the
    // later request for 8 gives 3.
    int32_t n = 2;
    MIRT_Status status = MIRT_TTS_GetDecoderBytes(api, chan, bytes, &n);
    if (status != MIRT_OK || n != 2) return 6;
    n = 8;
    status = MIRT_TTS_GetDecoderBytes(api, chan, bytes + 2, &n);
    if (status != MIRT_OK || n != 3) return 7;
    // Five is the 2 bytes of the first call plus the 3 of the second.
    int16_t samples[5];
    for (int i = 0; i < 5; ++i) samples[i] = bytes[i];
    return MIRT_TTS_PutDecoderSamples(api, chan, samples, 5);
}

// Runs the whole loop: '@' makes the last stage call the installed Decoder, which pulls bytes from
// and pushes samples to FakeDecoding through the exports.
TEST_F(ModifierExports, DecodersAreCalledWithTheirUserDataAndExchangeInsideTheCall) {
    int calls = 0;
    ASSERT_EQ(MIRT_TTS_InstallExternalAudioDecoder(api, ch, "xyz", &Decoder, &calls), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_SynthStr(api, ch, "@", 1), MIRT_OK) << TtsMessage();
    // Needed beside the status check, since status would also be 0 if no decoder had been found.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Decoding().status, 0);
    // "AB" from the first pull, then "ABC" from the second, which starts at the beginning again.
    EXPECT_EQ(Decoding().samples, (std::vector<int16_t>{'A', 'B', 'A', 'B', 'C'}));
    // Outside a decoder call the exchange is refused.
    uint8_t bytes[4];
    int32_t n = 4;
    EXPECT_EQ(MIRT_TTS_GetDecoderBytes(api, ch, bytes, &n), MIRT_ERR_DECODER);
    EXPECT_EQ(TtsMessage(), "trying to get audio decoder bytes while no decoding is running");
    // n went in as 4; the refused call must set it to 0 so the host doesn't take old buffer
    // contents for bytes.
    EXPECT_EQ(n, 0);
    const int16_t samples[1] = {1};
    EXPECT_EQ(MIRT_TTS_PutDecoderSamples(api, ch, samples, 1), MIRT_ERR_DECODER);
    // Counts and buffers are checked first.
    struct Case {
        uint8_t* bytes;
        int32_t number;
        const char* message;
    };
    const Case cases[] = {
        {bytes, -1, "invalid number of bytes -1 in function 'MIRT_TTS_GetDecoderBytes'"},
        {nullptr, 4, "invalid return argument 'bytes' (forgotten '&' ?)"},
    };
    // No decoding is running here either, yet the answer is MIRT_ERR_ARGUMENT and not
    // MIRT_ERR_DECODER, which proves the order of the checks.
    for (const Case& c : cases) {
        n = c.number;
        EXPECT_EQ(MIRT_TTS_GetDecoderBytes(api, ch, c.bytes, &n), MIRT_ERR_ARGUMENT);
        EXPECT_EQ(TtsMessage(), c.message);
    }
    EXPECT_EQ(MIRT_TTS_GetDecoderBytes(api, ch, bytes, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid return argument 'inoutNrOfBytes' (forgotten '&' ?)");
    EXPECT_EQ(MIRT_TTS_PutDecoderSamples(api, ch, samples, -2), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid number of samples -2 in function 'MIRT_TTS_PutDecoderSamples'");
    EXPECT_EQ(MIRT_TTS_PutDecoderSamples(api, ch, nullptr, 3), MIRT_ERR_ARGUMENT);
    cap.Take();
}

// Installing a null decoder makes an entry like any other, so it can be found, run and removed.
// Removal takes exactly that entry: the second attempt finds none.
TEST_F(ModifierExports, ANullDecoderMakesItsFilesFailAndRemovalIsExact) {
    ASSERT_EQ(MIRT_TTS_InstallExternalAudioDecoder(api, ch, "xyz", nullptr, nullptr), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_SynthStr(api, ch, "@", 1), MIRT_OK);
    // The error shows up here and not in the status of SynthStr, because the last stage only
    // stores what the proc returned.
    EXPECT_EQ(Decoding().status, MIRT_ERR_ARGUMENT);
    EXPECT_EQ(MIRT_TTS_DeinstallExternalAudioDecoder(api, ch, "xyz"), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_DeinstallExternalAudioDecoder(api, ch, "xyz"), MIRT_ERR_DECODER_TABLE);
    EXPECT_EQ(TtsMessage(), "tried to deinstall audio decoder for unknown ending 'xyz'");
    // An ending longer than the table keeps is refused, not cut silently.
    EXPECT_EQ(MIRT_TTS_InstallExternalAudioDecoder(api, ch, "abcdefghijk", &Decoder, nullptr),
              MIRT_ERR_DECODER_TABLE);
    EXPECT_EQ(TtsMessage(), "file name ending 'abcdefghijk' longer than 10 characters");
    // Nine endings, e1 to e9, are accepted and e10 is refused. "xyz" is already gone and the long
    // ending never got in, so the limit of 10 includes one entry that the table holds besides
    // these.
    for (int i = 1; i < 10; ++i) {
        const std::string ending = lingwrite::StrCat({"e", std::to_string(i)});
        EXPECT_EQ(MIRT_TTS_InstallExternalAudioDecoder(api, ch, ending.c_str(), &Decoder, nullptr), MIRT_OK);
    }
    EXPECT_EQ(MIRT_TTS_InstallExternalAudioDecoder(api, ch, "e10", &Decoder, nullptr), MIRT_ERR_DECODER_TABLE);
    EXPECT_EQ(TtsMessage(), "tried to install more than 10 audio decoders");
    EXPECT_EQ(MIRT_TTS_InstallExternalAudioDecoder(api, Closed(), "xyz", &Decoder, nullptr), MIRT_ERR_CHANNEL_HANDLE);
    cap.Take();
}

TEST_F(ModifierExports, LawConversionsMatchTheLowLevelFamilyAndCheckTheirCounts) {
    // Zero, the smallest steps to both sides and both ends of the 16-bit range, where a conversion
    // is most likely to go wrong.
    const std::vector<int16_t> lin = {0, 1, -1, 1000, -1000, 32767, -32768};
    using TtsLaw = MIRT_Status (*)(MIRT_TTS_Api, int16_t*, int32_t);
    using LowLaw = MIRT_Status (*)(MIRT_Engine, int16_t*, int32_t);
    const std::pair<TtsLaw, LowLaw> laws[] = {{&MIRT_TTS_LinToULaw, &MIRT_LinToULaw},
                                              {&MIRT_TTS_LinToALaw, &MIRT_LinToALaw}};
    for (const auto& [tts, low] : laws) {
        // Both conversions work in place, so each family gets its own copy of the same input.
        std::vector<int16_t> a = lin, b = lin;
        EXPECT_EQ(tts(api, a.data(), static_cast<int32_t>(a.size())), MIRT_OK);
        EXPECT_EQ(low(engine, b.data(), static_cast<int32_t>(b.size())), MIRT_OK);
        EXPECT_EQ(a, b);
        // Without this, two functions that both did nothing would pass the comparison above.
        EXPECT_NE(a, lin);
        std::vector<int16_t> c = lin;
        EXPECT_EQ(tts(api, c.data(), 0), MIRT_OK);
        EXPECT_EQ(c, lin);
        // A null buffer is accepted when the count is 0 and refused when samples are expected, as
        // the call with 3 shows. A refused count of -1 must leave the buffer as it was.
        EXPECT_EQ(tts(api, nullptr, 0), MIRT_OK);
        EXPECT_EQ(tts(api, c.data(), -1), MIRT_ERR_ARGUMENT);
        EXPECT_EQ(c, lin);
        EXPECT_EQ(tts(api, nullptr, 3), MIRT_ERR_ARGUMENT);
    }
    int16_t s = 0;
    EXPECT_EQ(MIRT_TTS_LinToULaw(api, &s, -5), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid number of samples -5 in function 'MIRT_TTS_LinToULaw'");
    EXPECT_EQ(MIRT_TTS_LinToALaw(nullptr, &s, 1), MIRT_ERR_SYSTEM_HANDLE);
}

// A name that isn't known, or a null one, gives the error and also sets the result to 0, the same
// number as "lin". A caller must therefore look at the status, not at the number.
TEST_F(ModifierExports, EncodingNamesInAnyCase) {
    struct Case {
        const char* name;
        MIRT_Status status;
        int32_t encoding;
    };
    const Case cases[] = {{"lin", 0, 0},  {"ULAW", 0, 1}, {"aLaW", 0, 2},
                          {"pcm", MIRT_ERR_ENCODING_NAME, 0}, {nullptr, MIRT_ERR_ENCODING_NAME, 0}};
    for (const Case& c : cases) {
        // Starts at a value that is no encoding, so a result left unwritten would be noticed.
        int32_t enc = -1;
        EXPECT_EQ(MIRT_TTS_StringToEncoding(api, c.name, &enc), c.status) << (c.name ? c.name : "NULL");
        EXPECT_EQ(enc, c.encoding);
    }
    int32_t enc = 0;
    EXPECT_EQ(MIRT_TTS_StringToEncoding(api, "pcm", &enc), MIRT_ERR_ENCODING_NAME);
    EXPECT_EQ(TtsMessage(), "illegal encoding specifier: 'pcm'");
    EXPECT_EQ(MIRT_TTS_StringToEncoding(api, "lin", nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid return argument 'outenc' (forgotten '&' ?)");
}

TEST_F(ModifierExports, FileNameMappingsRedirectOpensUntilDeleted) {
    const std::string real = File("real.txt");
    // The stream is a temporary: it is closed at the end of this statement, so the text is in the
    // file before it is opened for synthesis.
    std::ofstream(real) << "hi";
    ASSERT_EQ(MIRT_TTS_SetFileNameMapping(api, "virtual.txt", real.c_str()), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_SynthesizeTextFile(api, ch, "virtual.txt"), MIRT_OK) << TtsMessage();
    EXPECT_EQ(Seen(), (std::vector<std::string>{"h", "i"}));
    // Takes the output so far, so that the search below looks at what the deletion itself wrote.
    cap.Take();
    // The second name doesn't match the mapped file. That only brings a warning: the call returns
    // OK and the mapping goes away, which the failing open of "virtual.txt" below confirms.
    EXPECT_EQ(MIRT_TTS_DeleteFileNameMapping(api, "virtual.txt", "other.txt"), MIRT_OK);
    EXPECT_NE(cap.Take().find("#### warning: DeleteFileNameMapping: mapped file name does not match"),
              std::string::npos);
    EXPECT_EQ(MIRT_TTS_SynthesizeTextFile(api, ch, "virtual.txt"), MIRT_ERR_TEXT_FILE);
    EXPECT_EQ(MIRT_TTS_SetFileNameMapping(nullptr, "a", "b"), MIRT_ERR_SYSTEM_HANDLE);
    cap.Take();
}

TEST_F(ModifierExports, TheVoiceForATextAndItsArgumentChecks) {
    char voice[MIRT_TEXT_SIZE];
    std::memset(voice, 'x', sizeof voice);
    // Without detection modules the channel's voice stays the best choice.
    EXPECT_EQ(MIRT_TTS_DetectLanguageByVoice(api, ch, "some text", 0, 9, voice), MIRT_OK);
    EXPECT_STREQ(voice, "anna");
    // With no channel and no text the call still succeeds and names a voice.
    EXPECT_EQ(MIRT_TTS_DetectLanguageByVoice(api, nullptr, nullptr, 0, 0, voice), MIRT_OK);
    EXPECT_STREQ(voice, "anna");
    EXPECT_EQ(MIRT_TTS_DetectLanguageByVoice(api, Closed(), "text", 0, 4, voice), MIRT_ERR_CHANNEL_HANDLE);
    EXPECT_STREQ(voice, "anna");
    struct Case {
        int32_t start, length;
        const char* message;
    };
    const Case cases[] = {
        {-1, 4, "invalid start position -1 in function 'MIRT_TTS_DetectLanguageByVoice'"},
        {0, -4, "invalid length -4 in function 'MIRT_TTS_DetectLanguageByVoice'"},
    };
    for (const Case& c : cases) {
        // A bad start or length empties the result: the first case finds "anna" in the buffer and
        // must leave "". The dead channel above differs, as "anna" is still there after its error.
        EXPECT_EQ(MIRT_TTS_DetectLanguageByVoice(api, ch, "text", c.start, c.length, voice), MIRT_ERR_ARGUMENT);
        EXPECT_EQ(TtsMessage(), c.message);
        EXPECT_STREQ(voice, "");
    }
    EXPECT_EQ(MIRT_TTS_DetectLanguageByVoice(api, ch, "text", 0, 4, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid return argument 'outvoiceToUse' (forgotten '&' ?)");
}

using VoiceOnDisk = ApiTest;

// Uses the plain ApiTest fixture and starts the engine itself from voice data written to a
// temporary directory, so no recording stage is involved. The name read from the channel is handed
// back to SetVoice unchanged and must be accepted.
TEST_F(VoiceOnDisk, TheCurrentVoiceIsTheNameItIsSelectedBy) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteVoiceLingware(dir.Entry()));
    ASSERT_EQ(MIRT_TTS_StartupEngine(api, dir.Entry().c_str(), ""), MIRT_OK);
    MIRT_Channel ch = nullptr;
    int32_t rate = 0;
    ASSERT_EQ(MIRT_TTS_NewGenChannel(api, "", nullptr, nullptr, nullptr, 0, &ch, &rate), MIRT_OK);
    char voice[MIRT_TEXT_SIZE] = "x";
    EXPECT_EQ(MIRT_TTS_GetCurVoice(api, ch, voice), MIRT_OK);
    EXPECT_STREQ(voice, testsupport::kDiskVoiceName);
    EXPECT_EQ(MIRT_TTS_SetVoice(api, ch, voice), MIRT_OK);
    // SetVoice returning OK isn't enough, since setters in this family can report a bad value by a
    // warning alone.
    EXPECT_EQ(MIRTOS::GetWarningCount(ApiCtx()), 0);
    // This fixture doesn't close ch, so the test does, and before it shuts the engine down.
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    EXPECT_EQ(MIRT_TTS_ShutdownEngine(api), MIRT_OK);
    cap.Take();
}

}  // namespace
}  // namespace mirt::channelapi
