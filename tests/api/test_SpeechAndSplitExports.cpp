// Speech creation and the split server and client channels of both families,
// over pass-through stages and a signal step that speaks CHAR items as 10
// samples each and hands MARKER commands to the channel's marker procedure.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/MIRTApplicSpeech.h"
#include "tests/api/ChannelApiFixture.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/support/MemoryInUse.h"
#include "tools/lingwrite/StrCat.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/TraceSwitches.h"

namespace mirt::channelapi {
namespace {

// Runs speech creation and the server and client channels through the exported calls and checks
// three things: the returned text, the items that reached the last stage, and the channels and
// memory left over. The fixture replaces the last stage's step with the one below, so what is
// spoken shows up as recorded bytes, as counts in a Heard passed as user pointer, or as the size
// of a wav file. Results go into one shared buffer, which holds a first part, a line end and a
// second part. Where the free channel count is compared, it is read before the calls under test.
void SignalAndMarkerStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item) {
    while (item != nullptr) {
        // The successor is read first, because the item is given away in both branches below and
        // must not be touched afterwards.
        MIRTData::Item* rest = item->next;
        // Unlinked, so that each call below receives a single item and the rest of the list stays
        // with this loop.
        item->next = nullptr;
        if (item->kind == MIRTData::ItemKind::CMD) {
            for (const MIRTData::CommandRec* c = item->data.commands; c != nullptr; c = c->next) {
                if (c->kind == MIRTData::CommandKind::MARKER) {
                    // The marker travels as the command's text with a fixed field length, not as a
                    // number. Text '17' in the command reaches OnMarker as the integer 17.
                    MIRTApplic::SignalAction(ctx, channel, MIRTApplic::kEventMarker, 0, 0, 0, c->str,
                                             MIRTData::kCmdStrLen);
                }
            }
            // Disposed after the command loop, since c walks records that belong to this item.
            MIRTData::DisposeItem(ctx, item);
        } else {
            // No disposal in this branch: SignalStep takes the item over.
            SignalStep(ctx, channel, item);
        }
        item = rest;
    }
}

// What a host received on one channel. The tests pass its address as the user pointer, so it must
// outlive the channel. Both members add up over callbacks and are not reset between calls.
struct Heard {
    std::vector<int32_t> markers;
    int32_t samples = 0;
};
// Adds up the sample counts and ignores the sample values; tests that care about the values
// compare wav files instead.
void OnSamples(MIRT_TTS_Api, MIRT_Channel, const int16_t*, int32_t n, void* u) { static_cast<Heard*>(u)->samples += n; }
void OnMarker(MIRT_TTS_Api, MIRT_Channel, int32_t marker, void* u) {
    static_cast<Heard*>(u)->markers.push_back(marker);
}

// Reads the whole file as raw bytes, so that sizes and comparisons are exact. A file that can't be
// opened gives an empty string and no error, so a caller has to check the size or content as well.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Fixture that adds the marker-aware last stage and a result buffer of the full size the speech
// creation calls expect.
class SpeechAndSplit : public ChannelApiTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the stage is registered on the instance that
        // ApiCtx() returns.
        ChannelApiTest::SetUp();
        MIRTHooks::StageProcs procs;
        procs.step = &SignalAndMarkerStep;
        MIRTHooks::RegisterStage(ApiCtx(), kLastStage, procs);
        // Filled with 'x' and not with zeros, so that a terminator found later must have been
        // written by the call under test.
        result.assign(MIRT_SPEECH_CREATE_SIZE, 'x');
    }
    // Stops at the first zero byte, so it gives the text the call returned and not the whole
    // buffer.
    std::string Result() const { return result.data(); }
    int32_t FreeChannels() {
        // Starts at -1, so that a call that leaves the count unset can't pass for "no free
        // channels".
        int32_t n = -1;
        EXPECT_EQ(MIRT_TTS_GetNrFreeChannels(api, &n), MIRT_OK);
        return n;
    }
    // The items after the first line end of a result (A ends with its own line end).
    static std::string SecondPart(const std::string& r) {
        // The first of the two line ends closes the last item of A and the second separates the
        // parts. Adding 2 to the position skips both, so B starts at its own "ITEM(VERS". Without
        // a second header the result is empty.
        const size_t at = r.find("\n\nITEM(VERS");
        return at == std::string::npos ? std::string() : r.substr(at + 2);
    }

    std::vector<char> result;
};

// The last four cases give 0: an empty name, a trailing blank, a bare prefix and one letter too
// many. So a name has to match as a whole, with only its case ignored.
TEST(TraceModuleFromName, NamesStagesInAnyCase) {
    const struct {
        const char* name;
        StageId stage;
    } kCases[] = {{"other", 1},          {"mirtsimpletoken", 2}, {"MIRTPreproc", 3},  {"mirttoken", 4},
                  {"MirtWordAna", 5},    {"mirtsentana", 6},     {"mirtmophon", 7},   {"mirtaccphr", 8},
                  {"mirtsentphono", 9},  {"mirtphotopho", 10},   {"MIRTUSEL", 11},    {"mirtsigsynth", 12},
                  {"mirtpostproc", 13},  {"mirtsigoutput", 14},  {"", 0},             {"mirtusel ", 0},
                  {"mirt", 0},           {"mirtsigoutputs", 0}};
    for (const auto& c : kCases) EXPECT_EQ(MIRTData::TraceModuleFromName(c.name), c.stage) << c.name;
}

TEST_F(SpeechAndSplit, TextWithoutStageGivesPhoneticAndSignalItemsAndSpeaksThem) {
    MIRT_Channel ch = nullptr;
    int32_t rate = 0;
    Heard heard;
    ASSERT_EQ(MIRT_TTS_NewGenChannel(api, "", &OnSamples, &OnMarker, &heard, 0, &ch, &rate), MIRT_OK);
    // Counted while the host channel is already open, so the later comparison covers just the
    // channels that speech creation opens for itself.
    const int32_t free = FreeChannels();
    ASSERT_EQ(MIRT_TTS_SpeechCreate(api, "ab", nullptr, nullptr, ch, nullptr, result.data()), MIRT_OK)
        << TtsMessage();
    const std::string r = Result();
    const std::string b = SecondPart(r);
    ASSERT_FALSE(b.empty()) << r;
    // The result is A, one line end, then B. Taking off B's length and 1 more leaves A with its
    // own closing line end.
    const std::string a = r.substr(0, r.size() - b.size() - 1);
    // A: the header, the initial settings and the characters; B: what unit selection passed on.
    EXPECT_EQ(a.rfind("ITEM(VERS(", 0), 0u) << a;
    EXPECT_NE(a.find("ITEM(CMD(VOICE('anna')"), std::string::npos) << a;
    EXPECT_NE(a.find("ITEM(CHAR('a'))\nITEM(CHAR('b'))\n"), std::string::npos) << a;
    EXPECT_NE(b.find("ITEM(CHAR('a'))\nITEM(CHAR('b'))\n"), std::string::npos) << b;
    // The text is far shorter than the buffer, yet the last byte is zero too: the call terminates
    // the buffer at its end as well as after the text.
    EXPECT_EQ(result[MIRT_SPEECH_CREATE_SIZE - 1], '\0');
    // The host channel spoke B from signal synthesis on; the temporary channels are gone.
    EXPECT_EQ(heard.samples, 20);
    // Each character arrives once. Had a temporary channel run the signal step as well, the
    // letters would appear twice.
    EXPECT_EQ(SeenBytes(), (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(FreeChannels(), free);
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    cap.Take();
}

TEST_F(SpeechAndSplit, TracesArgumentsAndResultAboveTraceLevel0) {
    // At trace level 0 the same kind of call prints nothing, which the empty capture on the next
    // line shows.
    ASSERT_EQ(MIRT_TTS_SpeechCreate(api, nullptr, nullptr, "s", nullptr, "f.wav", result.data()), MIRT_OK);
    EXPECT_EQ(cap.Take(), "");
    FindTraceSwitches(ApiCtx())->traceLevel = 1;
    ASSERT_EQ(MIRT_TTS_SpeechCreate(api, nullptr, "", "s", nullptr, "f.wav", result.data()), MIRT_OK);
    FindTraceSwitches(ApiCtx())->traceLevel = 0;
    // Null and "" both trace as empty text. With no text and no item text the first part is empty,
    // so the result is a line end followed by "s", and that is why "result : " is followed by a
    // line break.
    EXPECT_EQ(cap.Take(), "SpeechCreate\ntext : \nproso : \nsigItems : s\nfile : f.wav\nSpeechCreate\nresult : \ns\n");
}

TEST_F(SpeechAndSplit, NamedStageGivesOnlyThatStagesItems) {
    MIRT_Channel ch = nullptr;
    ASSERT_EQ(MIRT_NewChannel(engine, "", &ch, nullptr), MIRT_OK);
    // The signal items with 'z' are passed along although a stage is named. They are neither
    // returned nor spoken, as the empty second part and the empty SeenBytes() below show.
    ASSERT_EQ(MIRT_SpeechCreate(engine, "ab", "MIRTWordAna", "ITEM(CHAR('z'))\n", ch, result.data()), MIRT_OK)
        << EngineMessage();
    const std::string r = Result();
    EXPECT_NE(r.find("ITEM(CHAR('a'))\nITEM(CHAR('b'))\n"), std::string::npos) << r;
    EXPECT_EQ(r.substr(r.size() - 2), "\n\n");  // A, a line end and no second part
    EXPECT_EQ(SecondPart(r), "");
    EXPECT_TRUE(SeenBytes().empty());  // the channel receives nothing
    EXPECT_EQ(MIRT_SetAudioEncoding(engine, ch, 1), MIRT_OK);  // and is still not started
    EXPECT_EQ(MIRT_CloseChannel(engine, &ch), MIRT_OK);

    // A stage without a tap ("other", unknown names) runs the whole chain and collects nothing;
    // its samples go nowhere: a device that cannot open is never asked.
    testing::FakeAudioBackend device;
    device.FailOpen(true);
    for (const char* stage : {"other", "nosuchstage"}) {
        ASSERT_EQ(MIRT_SpeechCreate(engine, "ab", stage, nullptr, nullptr, result.data()), MIRT_OK) << stage;
        EXPECT_EQ(Result(), "\n") << stage;
    }
    cap.Take();
}

TEST_F(SpeechAndSplit, ItemTextInPlaceOfTextAndSignalItemsAlone) {
    // No text: the stage argument is item text taken through unit selection.
    const std::string items = "ITEM(CHAR('q'))\n";
    // An empty text counts as no text, which is what turns the stage argument into item text.
    ASSERT_EQ(MIRT_TTS_SpeechCreate(api, "", items.c_str(), "ITEM(CHAR('z'))\n", nullptr, "", result.data()),
              MIRT_OK);
    // The first part is the given item text unchanged. It ends with its own line end, so the
    // separator makes two in a row.
    EXPECT_EQ(Result().rfind(items + "\n", 0), 0u) << Result();
    EXPECT_NE(SecondPart(Result()).find("ITEM(CHAR('q'))"), std::string::npos) << Result();

    // Neither: the signal items are spoken on the channel, into the file of an unstarted channel.
    MIRT_Channel ch = nullptr;
    ASSERT_EQ(MIRT_TTS_NewChannel(api, &ch), MIRT_OK);
    const std::string wav = File("sc.wav");
    const std::string sig = "ITEM(CHAR('x'))\nITEM(CHAR('y'))\nITEM(FINISH)\n";
    ASSERT_EQ(MIRT_TTS_SpeechCreate(api, nullptr, nullptr, sig.c_str(), ch, wav.c_str(), result.data()), MIRT_OK)
        << TtsMessage();
    // With nothing to process the first part is empty, and the signal items come back unchanged
    // after the separating line end.
    EXPECT_EQ(Result(), lingwrite::StrCat({"\n", sig}));
    EXPECT_EQ(SeenBytes(), (std::vector<uint8_t>{'x', 'y'}));
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    // Measured after the close. The 44 bytes are the wav header; two characters of 10 samples at 2
    // bytes each add 40, which makes 84.
    EXPECT_EQ(std::filesystem::file_size(wav), 44u + 2u * 20u);

    // A started channel keeps its output: the file is reported, not dropped in silence.
    Heard heard;
    int32_t rate = 0;
    // A generic channel comes back already started, unlike the one from MIRT_TTS_NewChannel above,
    // so a file name is too late for it.
    ASSERT_EQ(MIRT_TTS_NewGenChannel(api, "", &OnSamples, nullptr, &heard, 0, &ch, &rate), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_SpeechCreate(api, nullptr, nullptr, sig.c_str(), ch, File("no.wav").c_str(), result.data()),
              MIRT_OK);
    // The samples still go to the callback: 2 characters of 10 samples each.
    EXPECT_EQ(heard.samples, 20);
    EXPECT_FALSE(std::filesystem::exists(File("no.wav")));
    const std::string late = lingwrite::StrCat(
        {"sampled data file output '", File("no.wav"), "' can not be set after channel has been started"});
    // The message shows only in the captured output; the call itself returned MIRT_OK.
    EXPECT_NE(cap.Take().find(late), std::string::npos);
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
}

TEST_F(SpeechAndSplit, ResultLimitsAndMissingArguments) {
    // Both parts and the line end must leave room for the terminator at index 199999.
    const std::string fits(MIRT_SPEECH_CREATE_SIZE - 3, 'a');
    ASSERT_EQ(MIRT_SpeechCreate(engine, nullptr, nullptr, fits.c_str(), nullptr, result.data()), MIRT_OK);
    EXPECT_EQ(Result(), lingwrite::StrCat({"\n", fits}));
    // The second size is three times the buffer, so an overflow far past the end is covered as
    // well as one at the edge.
    for (const size_t n : {size_t{MIRT_SPEECH_CREATE_SIZE - 2}, size_t{3 * MIRT_SPEECH_CREATE_SIZE}}) {
        const std::string big(n, 'a');
        // Filled again on each round, so that the empty text and the zero last byte can't be left
        // over from an earlier call.
        result.assign(MIRT_SPEECH_CREATE_SIZE, 'x');
        EXPECT_EQ(MIRT_SpeechCreate(engine, nullptr, nullptr, big.c_str(), nullptr, result.data()),
                  MIRT_ERR_INTERNAL);
        EXPECT_EQ(EngineMessage(), "MIRTApplic:SpeechCreate result string is too long");
        EXPECT_EQ(Result(), "");
        EXPECT_EQ(result[MIRT_SPEECH_CREATE_SIZE - 1], '\0');
    }
    EXPECT_EQ(MIRT_TTS_SpeechCreate(api, "ab", nullptr, nullptr, nullptr, nullptr, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid return argument 'result' (forgotten '&' ?)");
    // Both families refuse a missing result buffer, but each message names the parameter of its
    // own function.
    EXPECT_EQ(MIRT_SpeechCreate(engine, "ab", nullptr, nullptr, nullptr, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid return argument 'outResult' (forgotten '&' ?)");
    EXPECT_EQ(MIRT_SpeechCreate(nullptr, "ab", nullptr, nullptr, nullptr, result.data()), MIRT_ERR_ENGINE_HANDLE);
    // A channel that is not live is reported after the result is made.
    MIRT_Channel ch = nullptr;
    ASSERT_EQ(MIRT_NewChannel(engine, "", &ch, nullptr), MIRT_OK);
    // Closing is given the address of ch, so the old handle value is kept in a copy to be used
    // after the close.
    MIRT_Channel stale = ch;
    ASSERT_EQ(MIRT_CloseChannel(engine, &ch), MIRT_OK);
    EXPECT_EQ(MIRT_SpeechCreate(engine, nullptr, nullptr, "ITEM(CHAR('x'))\n", stale, result.data()),
              MIRT_ERR_CHANNEL_HANDLE);
    EXPECT_EQ(EngineMessage(), "invalid channel handle in procedure 'SpeechCreate'");
    // Unlike the result that is too long, this error leaves the finished text in the buffer, so a
    // caller may find text there although the call did not return MIRT_OK.
    EXPECT_EQ(Result(), "\nITEM(CHAR('x'))\n");
    cap.Take();
}

TEST_F(SpeechAndSplit, RepeatedSpeechCreationLeavesChannelsAndMemoryAsBefore) {
    // The comma makes the call run before Result() is read. This first run also settles whatever
    // memory the instance keeps after one use, so the baseline below is taken after it and not
    // before.
    const std::string first = (MIRT_TTS_SpeechCreate(api, "ab", "", "", nullptr, "", result.data()), Result());
    const int32_t free = FreeChannels();
    const int64_t memory = testsupport::MemoryInUse(ApiCtx());
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(MIRT_TTS_SpeechCreate(api, "ab", "", "", nullptr, "", result.data()), MIRT_OK);
    }
    EXPECT_EQ(Result(), first);
    EXPECT_EQ(FreeChannels(), free);
    // Exact equality after 100 runs: even a few bytes kept per run would show.
    EXPECT_EQ(testsupport::MemoryInUse(ApiCtx()), memory);
    cap.Take();
}

// Selects when FailingStep halts. It is a global because a stage step is a plain function pointer
// and has no argument for test data.
bool failOnFinishOnly = false;

// Drops what it receives and passes nothing on. With failOnFinishOnly false it halts at the first
// item of any kind; with true it swallows the others and halts at FINISH.
void FailingStep(InstanceContext* ctx, ChannelRecord*, MIRTData::Item* item) {
    // Read before the disposal, after which the item may no longer be looked at.
    const bool finish = item->kind == MIRTData::ItemKind::FINISH;
    // Disposed before Halt, so that the item is released even though control does not come back
    // here.
    MIRTData::DisposeItem(ctx, item);
    if (finish || !failOnFinishOnly) MIRTOS::Halt(ctx, MIRTErr::kInternal, "stage failed");
}

TEST_F(SpeechAndSplit, AFatalErrorInTheChainStillClosesTheTemporaryChannels) {
    MIRTHooks::StageProcs procs;
    procs.step = &FailingStep;
    // Stage 5 lies in the middle of the chain, so the halt happens inside a temporary channel and
    // before signal synthesis.
    MIRTHooks::RegisterStage(ApiCtx(), 5, procs);
    const int32_t free = FreeChannels();
    // While the text is fed, and while closing pushes FINISH through.
    for (const bool onFinish : {false, true}) {
        failOnFinishOnly = onFinish;
        EXPECT_EQ(MIRT_TTS_SpeechCreate(api, "ab", "", "", nullptr, "", result.data()), MIRT_ERR_INTERNAL);
        EXPECT_EQ(TtsMessage(), "stage failed");
        // No partial text is handed out, even in the second round, where the whole text was fed
        // before the halt.
        EXPECT_EQ(Result(), "");
        EXPECT_EQ(FreeChannels(), free) << onFinish;
    }
    cap.Take();
}

TEST_F(SpeechAndSplit, TemporaryChannelsCountAgainstTheChannelLimit) {
    std::vector<MIRT_Channel> open(MIRTApplic::kMaxChannels);
    for (MIRT_Channel& ch : open) ASSERT_EQ(MIRT_NewChannel(engine, "", &ch, nullptr), MIRT_OK);
    // With each place taken, the call can't open its temporary channel and gives the same error as
    // opening a channel by hand.
    EXPECT_EQ(MIRT_SpeechCreate(engine, "ab", nullptr, nullptr, nullptr, result.data()), MIRT_ERR_CHANNEL_LIMIT);
    EXPECT_EQ(EngineMessage(), "maximum of 64 channels exceeded");
    EXPECT_EQ(Result(), "");
    MIRT_CloseChannel(engine, &open.back());
    // One free place is enough, so speech creation holds no more than one temporary channel at a
    // time.
    EXPECT_EQ(MIRT_SpeechCreate(engine, "ab", nullptr, nullptr, nullptr, result.data()), MIRT_OK);
    for (MIRT_Channel& ch : open) {
        if (ch != nullptr) MIRT_CloseChannel(engine, &ch);
    }
    cap.Take();
}

TEST_F(SpeechAndSplit, ServerWritesUnitSelectionItemsAndSynthesisesNothing) {
    const int32_t free = FreeChannels();
    MIRT_Channel ch = nullptr;
    EXPECT_EQ(MIRT_TTS_NewDorikServerFileChannel(api, "", File("x.isu").c_str(), nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid return argument 'outchan' (forgotten '&' ?)");
    const std::string txt = File("x.txt");
    // The name ending in .txt is refused where .isu is accepted below. The refusal comes with no
    // handle and no channel used up.
    EXPECT_EQ(MIRT_TTS_NewDorikServerFileChannel(api, "", txt.c_str(), &ch), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), lingwrite::StrCat({"invalid item file name '", txt,
                                                 "' in function 'MIRT_TTS_NewDorikServerFileChannel'"}));
    EXPECT_EQ(ch, nullptr);
    EXPECT_EQ(FreeChannels(), free);

    const std::string isu = File("x.isu");
    ASSERT_EQ(MIRT_TTS_NewDorikServerFileChannel(api, "anna", isu.c_str(), &ch), MIRT_OK) << TtsMessage();
    ASSERT_EQ(MIRT_TTS_SynthesizeStr(api, ch, "ab"), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_PutPosMarker(api, ch, 17), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_SynthesizeString(api, ch, "c"), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    EXPECT_TRUE(SeenBytes().empty());
    // Read after the close, when the server has pushed its last items through and finished the
    // file.
    const std::string text = Slurp(isu);
    EXPECT_EQ(text.rfind("ITEM(VERS(", 0), 0u) << text;
    EXPECT_NE(text.find("ITEM(CMD(VOICE('anna')"), std::string::npos) << text;
    // The marker was put between two texts and keeps that place in the file, as text '17' between
    // 'b' and 'c'.
    EXPECT_NE(text.find("ITEM(CHAR('a'))\nITEM(CHAR('b'))\nITEM(CMD(MARKER('17')))\nITEM(CHAR('c'))\n"),
              std::string::npos)
        << text;
    cap.Take();
}

TEST_F(SpeechAndSplit, ClientsSpeakItemFilesLikeTheTextSpokenDirectly) {
    const std::string isu = File("rt.isu");
    MIRT_Channel ch = nullptr;
    ASSERT_EQ(MIRT_TTS_NewDorikServerFileChannel(api, "anna", isu.c_str(), &ch), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_SynthesizeStr(api, ch, "abc"), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_PutPosMarker(api, ch, 17), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_SynthesizeString(api, ch, "de"), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);

    const std::string direct = File("direct.wav");
    ASSERT_EQ(MIRT_TTS_NewFileChannel(api, "anna", direct.c_str(), 0, &ch), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_SynthesizeStr(api, ch, "abc"), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_PutPosMarker(api, ch, 17), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_SynthesizeString(api, ch, "de"), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    // The direct channel has just run the signal step on the same letters. Without the clearing,
    // the check below would see them twice.
    SeenBytes().clear();

    const std::string split = File("split.wav");
    ASSERT_EQ(MIRT_TTS_NewDorikClientFileChannel(api, "anna", split.c_str(), 0, &ch), MIRT_OK) << TtsMessage();
    ASSERT_EQ(MIRT_TTS_SynthesizeDorikFile(api, ch, isu.c_str()), MIRT_OK) << TtsMessage();
    // A file that isn't found leaves the channel usable: it closes normally and its output is
    // complete.
    EXPECT_EQ(MIRT_TTS_SynthesizeDorikFile(api, ch, "x"), MIRT_ERR_ITEM_FILE);
    EXPECT_EQ(TtsMessage(), "input item file 'x' not found");
    ASSERT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    EXPECT_EQ(SeenBytes(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
    const std::string samples = Slurp(split);
    // 5 characters of 10 samples give 50 samples, so 44 + 100 = 144 bytes. This also keeps the
    // comparison on the next line from passing on two empty strings.
    EXPECT_EQ(samples.size(), 44u + 2u * 50u);
    EXPECT_EQ(samples, Slurp(direct));

    // The generic client hands the samples and the marker, as its number, to the host.
    Heard heard;
    int32_t rate = 0;
    EXPECT_EQ(MIRT_TTS_NewDorikClientGenChannel(api, "anna", &OnSamples, &OnMarker, &heard, 0, &ch, nullptr),
              MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid return argument 'outSF' (forgotten '&' ?)");
    // A missing rate argument is refused before a channel is handed out, so there is nothing to
    // close here.
    EXPECT_EQ(ch, nullptr);
    ASSERT_EQ(MIRT_TTS_NewDorikClientGenChannel(api, "anna", &OnSamples, &OnMarker, &heard, 0, &ch, &rate), MIRT_OK);
    EXPECT_EQ(rate, BuiltEngine::kOutputRate);
    ASSERT_EQ(MIRT_TTS_SynthesizeDorikFile(api, ch, isu.c_str()), MIRT_OK);
    ASSERT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    EXPECT_EQ(heard.samples, 50);
    // Exactly one marker, back as a number after its way through the item file as text.
    EXPECT_EQ(heard.markers, std::vector<int32_t>{17});
    cap.Take();
}

TEST_F(SpeechAndSplit, ClientWithInvalidEncodingIsMadeButNotStarted) {
    const int32_t free = FreeChannels();
    const std::string wav = File("bad.wav");
    MIRT_Channel ch = nullptr;
    EXPECT_EQ(MIRT_TTS_NewDorikClientFileChannel(api, "anna", wav.c_str(), 3, &ch), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid encoding 3 in function 'MIRT_TTS_NewDorikClientFileChannel'");
    // The call reports an error and still hands out a channel. The caller owns it and has to close
    // it, or its place stays taken.
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(FreeChannels(), free - 1);
    EXPECT_FALSE(std::filesystem::exists(wav));  // neither configured nor started
    EXPECT_EQ(MIRT_TTS_ChannelUserData(api, ch, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    EXPECT_EQ(FreeChannels(), free);
    Heard heard;
    // Starts at -1, so the 0 expected below must have been written by the refused call.
    int32_t rate = -1;
    EXPECT_EQ(MIRT_TTS_NewDorikClientGenChannel(api, "anna", &OnSamples, nullptr, &heard, -1, &ch, &rate),
              MIRT_ERR_ARGUMENT);
    EXPECT_EQ(TtsMessage(), "invalid encoding -1 in function 'MIRT_TTS_NewDorikClientGenChannel'");
    EXPECT_NE(ch, nullptr);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(MIRT_TTS_CloseChannel(api, &ch), MIRT_OK);
    EXPECT_EQ(heard.samples, 0);
    cap.Take();
}

}  // namespace
}  // namespace mirt::channelapi
