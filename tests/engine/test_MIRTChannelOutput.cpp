/*
 * Checks where the samples, events and items of a channel end up once it has started: in host
 * procedures, a sound file, the audio device, an item file, the console or nowhere. A test sets
 * properties on the channel SetUp opened, starts it, feeds it through InternalSampOut,
 * SignalAction or PushChar, and compares what arrived. The shared host procedures append to one
 * global record, which SetUp empties. Order matters: the start fixes output, encoding and voice,
 * so such properties have to come first; later ones are refused, or stored without effect on the
 * running channel.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/MIRTDataVoice.h"
#include "engine/MIRTSynthInput.h"
#include "runtime/SDConv.h"
#include "tests/engine/ChannelFixture.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

using namespace MIRTApplic;

// One entry per callback, in call order. Blocks holds copies of the samples, pointers the
// addresses they came from, so a test can tell equal data from the very same memory.
struct HostCalls {
    std::vector<std::vector<int16_t>> blocks;
    std::vector<const int16_t*> pointers;
    std::vector<int32_t> capacities;
    std::vector<std::string> markers;
    std::vector<std::vector<int32_t>> phones;
    bool abortInFirstBlock = false;
};
// The procedures are plain functions without captures, so their results have to go through a
// global.
HostCalls host;

// Count is how much of the block is filled, capacity how much it could hold; a short last block
// differs in the two. The abort is raised inside the call, so the sender meets it halfway through
// its own loop.
void Samples(InstanceContext*, ChannelRecord* ch, const int16_t* s, int32_t capacity, int32_t count,
             const ClosureWords& words) {
    // Generic() stores 77 in this word, so a mismatch means the closure words did not travel with
    // the procedure.
    EXPECT_EQ(words[3], 77u);
    host.blocks.emplace_back(s, s + count);
    host.pointers.push_back(s);
    host.capacities.push_back(capacity);
    if (host.abortInFirstBlock) ch->abortState.fetch_or(kAbortedBit);
}
void Marker(InstanceContext*, ChannelRecord*, const char* text, const ClosureWords&) { host.markers.emplace_back(text); }
// Writes to the same list as Marker; the prefix shows which of the two was called.
void OtherMarker(InstanceContext*, ChannelRecord*, const char* text, const ClosureWords&) {
    host.markers.push_back(std::string("other:") + text);
}
void Phone(InstanceContext*, ChannelRecord*, int32_t prev, int32_t prevLen, int32_t next, int32_t nextLen,
           int32_t rate, const ClosureWords&) {
    // The rows keep the argument order, so an expected row reads previous phone, its length, next
    // phone, its length, rate.
    host.phones.push_back({prev, prevLen, next, nextLen, rate});
}

class OutputTest : public ChannelTest {
public:
    // The base part runs first because Open needs the engine it prepares. Emptying host here also
    // covers tests that call SetUp again by hand.
    void SetUp() override {
        ChannelTest::SetUp();
        host = HostCalls{};
        ch = Open();
    }
    // Encoding 0 is linear, 1 mu-law and 2 A-law. The result is returned by value, so a test can
    // change a field before it sets the properties.
    ChannelProps Generic(int32_t encoding) {
        ChannelProps p;
        p.mask = kPropGenericSamples | kPropEncoding | kPropMarker | kPropPhoneBoundary;
        p.encoding = encoding;
        p.samples.proc = &Samples;
        p.samples.words[3] = 77;
        p.marker.proc = &Marker;
        p.phoneBoundary.proc = &Phone;
        return p;
    }
    // For starts that must succeed. It uses EXPECT because an ASSERT cannot be used in a function
    // that returns a value; tests of failing starts call StartChannel themselves.
    int32_t Start() {
        int32_t rate = 0;
        EXPECT_EQ(StartChannel(ctx, ch, rate), 0);
        return rate;
    }
    ChannelRecord* ch = nullptr;
};

// Neighbouring values differ by 13, so a shifted or lost stretch shows in a comparison. The
// longest use, 3000 samples, ends at 2999 * 13 - 9000 = 29987, still within int16_t; beyond 3213
// samples the values would no longer fit.
std::vector<int16_t> Ramp(int32_t n) {
    std::vector<int16_t> v(n);
    for (int32_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i * 13 - 9000);
    return v;
}

TEST_F(OutputTest, LawChannelsHandOverBlocksOf1024) {
    for (int32_t encoding : {1, 2}) {
        // The framework has already run SetUp once, so each round first takes that engine down. A
        // fresh channel is needed because the encoding cannot change after a start.
        TearDown();
        SetUp();
        ASSERT_EQ(SetChannelProperties(ctx, ch, Generic(encoding)), 0);
        Start();
        const std::vector<int16_t> in = Ramp(2500);
        InternalSampOut(ctx, ch, 2500, in.data(), 2500);
        // 2500 samples split into 1024 + 1024 + 452.
        ASSERT_EQ(host.blocks.size(), 3u);
        EXPECT_EQ(host.blocks[0].size(), 1024u);
        EXPECT_EQ(host.blocks[1].size(), 1024u);
        EXPECT_EQ(host.blocks[2].size(), 452u);
        EXPECT_EQ(host.capacities, (std::vector<int32_t>{1024, 1024, 1024}));
        // The tail from sample 2048 on is encoded in place, one code per int16_t element, so the
        // expected block keeps its 452 elements.
        std::vector<int16_t> expected(in.begin() + 2048, in.end());
        (encoding == 1 ? SDConv::EncodeMuLawArray : SDConv::EncodeALawArray)(ctx, expected.data(), 452, 452);
        EXPECT_EQ(host.blocks[2], expected);
        // Counts samples, not blocks or calls.
        EXPECT_EQ(ch->samplesOut, 2500);
    }
}

TEST_F(OutputTest, LinearSamplesAreNotCopied) {
    ASSERT_EQ(SetChannelProperties(ctx, ch, Generic(0)), 0);
    Start();
    // Linear output needs no conversion, so no buffer is allocated for it.
    EXPECT_EQ(ch->output->lawBuffer, nullptr);
    const std::vector<int16_t> in = Ramp(1500);
    InternalSampOut(ctx, ch, 1500, in.data(), 1500);
    // 1500 samples arrive in one call although they exceed 1024: the block limit belongs to the
    // law conversion.
    ASSERT_EQ(host.pointers.size(), 1u);
    EXPECT_EQ(host.pointers[0], in.data());
    EXPECT_EQ(host.blocks[0], in);
}

TEST_F(OutputTest, AbortFromTheHostDropsTheRest) {
    ASSERT_EQ(SetChannelProperties(ctx, ch, Generic(1)), 0);
    Start();
    host.abortInFirstBlock = true;
    const std::vector<int16_t> in = Ramp(3000);
    InternalSampOut(ctx, ch, 3000, in.data(), 3000);
    // Without the abort there would be three blocks; the remaining 1976 samples are dropped.
    EXPECT_EQ(host.blocks.size(), 1u);
    // Nothing has cleared the abort bit, so later samples and markers are dropped as well, not
    // just the rest of the interrupted call.
    InternalSampOut(ctx, ch, 100, in.data(), 3000);
    SignalAction(ctx, ch, kEventMarker, 0, 0, 0, "m", 2);
    EXPECT_EQ(host.blocks.size(), 1u);
    EXPECT_TRUE(host.markers.empty());
}

// A phone is reported when the next one starts, because its length is the number of samples sent
// since the last boundary. The 700 samples before the first event therefore count for kPause, the
// phone a new channel begins with, and the next 300 for phone 12. The 801 and 10 of the events
// come through as the next length; the 400 and 5 do not appear.
TEST_F(OutputTest, PhoneBoundariesReportThePreviousPhone) {
    ASSERT_EQ(SetChannelProperties(ctx, ch, Generic(0)), 0);
    Start();
    const std::vector<int16_t> in = Ramp(700);
    InternalSampOut(ctx, ch, 700, in.data(), 700);
    SignalAction(ctx, ch, kEventPhoneStart, 12, 400, 801, "", 0);
    InternalSampOut(ctx, ch, 300, in.data(), 700);
    SignalAction(ctx, ch, kEventPhoneStart, 20, 5, 10, "", 0);
    EXPECT_EQ(host.phones, (std::vector<std::vector<int32_t>>{{kPause, 700, 12, 801, kOutputRate},
                                                              {12, 300, 20, 10, kOutputRate}}));
}

TEST_F(OutputTest, MarkersAfterTheStartKeepTheFirstProcedure) {
    ASSERT_EQ(SetChannelProperties(ctx, ch, Generic(0)), 0);
    Start();
    ChannelProps later;
    later.mask = kPropMarker;
    later.marker.proc = &OtherMarker;
    // Accepted, unlike the properties in LatePropertiesAreRefused, yet the running channel keeps
    // the procedure it took over at its start.
    EXPECT_EQ(SetChannelProperties(ctx, ch, later), 0);
    SignalAction(ctx, ch, kEventMarker, 0, 0, 0, "mark1", 1000);
    EXPECT_EQ(host.markers, std::vector<std::string>{"mark1"});
    ChannelProps got;
    EXPECT_EQ(GetChannelProperties(ctx, ch, got), 0);
    // The stored property and the procedure in use are separate: this reads the new one while
    // Marker was the one called.
    EXPECT_EQ(got.marker.proc, &OtherMarker);
}

TEST_F(OutputTest, PhoneBoundaryCompatChangesTheCurrentProcedure) {
    ChannelProps p = Generic(0);
    // The channel starts without a phone procedure, so the single report below can only come from
    // the one set afterwards.
    p.phoneBoundary.proc = nullptr;
    ASSERT_EQ(SetChannelProperties(ctx, ch, p), 0);
    Start();
    ChannelProps compat;
    compat.mask = kPropPhoneBoundary;
    compat.phoneBoundary.proc = &Phone;
    // Changes the procedure in use on a started channel, which SetChannelProperties does not do
    // for markers.
    EXPECT_EQ(SetPhoneBoundProcCompat(ctx, ch, compat), 0);
    SignalAction(ctx, ch, kEventPhoneStart, 12, 0, 5, "", 0);
    EXPECT_EQ(host.phones.size(), 1u);
}

TEST_F(OutputTest, LatePropertiesAreRefused) {
    Start();
    struct Case {
        uint32_t bit;
        const char* message;
    };
    const Case cases[] = {
        {kPropEncoding, "encoding can not be set after channel has been started"},
        {kPropVoice, "initial voice can not be set after channel has been started"},
        {kPropSoundFile, "sampled data file output can not be set after channel has been started"},
        {kPropGenericSamples, "generic sampled data output can not be set after channel has been started"},
        {kPropInputStage, "input module can not be set after channel has been started"},
        {kPropItemFile, "item based file outpout can not be set after channel has been started"},
        {kPropTextItems, "generic text item based output can not be set after channel has been started"},
        {kPropBinaryItems, "generic binary item based output can not be set after channel has been started"},
    };
    // One bit per call, so each message can be matched to its property.
    for (const Case& c : cases) {
        ChannelProps p;
        p.mask = c.bit;
        EXPECT_EQ(SetChannelProperties(ctx, ch, p), -113) << c.bit;
        EXPECT_EQ(ErrorMessage(), c.message);
    }
    ChannelProps got;
    GetChannelProperties(ctx, ch, got);
    // The channel was started without properties, and a refused one must not leave its bit behind.
    EXPECT_EQ(got.mask, 0u);
}

TEST_F(OutputTest, FileAndGenericOutputExcludeEachOther) {
    ChannelProps both;
    both.mask = kPropSoundFile | kPropGenericSamples | kPropMarker;
    EXPECT_EQ(SetChannelProperties(ctx, ch, both), -105);
    ChannelProps got;
    GetChannelProperties(ctx, ch, got);
    // Neither of the two conflicting outputs was taken.
    EXPECT_EQ(got.mask, kPropMarker);  // later bits are still handled

    ChannelProps file;
    file.mask = kPropSoundFile;
    // Works on the same channel because the failed call above chose no output.
    EXPECT_EQ(SetChannelProperties(ctx, ch, file), 0);
    ChannelProps generic;
    generic.mask = kPropGenericSamples;
    // The code depends on which output came first: generic after file gives -112, file after
    // generic gives -105.
    EXPECT_EQ(SetChannelProperties(ctx, ch, generic), -112);
    EXPECT_EQ(ErrorMessage(), "channel is a file channel; generic output not allowed");

    ChannelRecord* other = Open();
    EXPECT_EQ(SetChannelProperties(ctx, other, generic), 0);
    EXPECT_EQ(SetChannelProperties(ctx, other, file), -105);
    EXPECT_EQ(ErrorMessage(), "channel is a generic channel; file output not allowed");
}

TEST_F(OutputTest, StartAppliesVoiceRateAndInputStage) {
    ChannelProps p;
    p.mask = kPropVoice | kPropInputStage | kPropItemFile;
    std::snprintf(p.voice, sizeof p.voice, "bert");
    p.inputStage = 11;
    // Items enter at stage 11 and are tapped after stage 12. No item file name is set, so they go
    // to the console, which is why the start runs inside Console.
    p.itemStage = 12;
    ASSERT_EQ(SetChannelProperties(ctx, ch, p), 0);
    std::string text;
    int32_t rate = 0;
    text = Console([&] { rate = Start(); });
    EXPECT_EQ(rate, kSynthesisRate);  // the signal leaves before post-processing
    ASSERT_NE(FirstVoice()->next, nullptr);
    // The name "bert" belongs to the second voice in the list; the start has to put it into the
    // channel, its default and its items.
    EXPECT_EQ(ch->voice, FirstVoice()->next);
    EXPECT_EQ(ch->defaultVoice, FirstVoice()->next);
    EXPECT_EQ(ch->items->voice, FirstVoice()->next);
    EXPECT_EQ(ch->output->inputStage, 11);
    EXPECT_EQ(ch->output->outputStage, 12);
    EXPECT_EQ(ch->output->kind, OutputKind::none);  // items only: no audio output
    // The tap sits in the slot after signal synthesis, so items do not reach the stages behind it.
    EXPECT_EQ(ch->stageTable[SlotIndex(StageSlot::AfterSigSynth)], &ItemOutputTap);
    EXPECT_EQ(ch->itemOutput->kind, MIRTItemIO::OutputKind::console);
    EXPECT_NE(text.find("ITEM"), std::string::npos);  // the header went to the console
    const std::vector<int16_t> in = Ramp(10);
    InternalSampOut(ctx, ch, 10, in.data(), 10);
    // Samples are counted even when no audio output receives them.
    EXPECT_EQ(ch->samplesOut, 10);
    // Changed by hand so that a second start which applied the properties again would be noticed:
    // it would bring "bert" back.
    ch->voice = FirstVoice();
    EXPECT_EQ(StartChannel(ctx, ch, rate), 0);  // a started channel only reports its rate
    EXPECT_EQ(ch->voice, FirstVoice());
}

TEST_F(OutputTest, BinaryItemsOnlyForUnitSelectionOutput) {
    testsupport::TempDir dir;
    ChannelProps p;
    p.mask = kPropItemFile;
    // The name below ends in .isu, but the items are tapped at stage 5, and the output is still
    // disabled: the file name alone does not decide.
    p.itemStage = 5;
    p.itemBinary = true;
    std::snprintf(p.itemFile, sizeof p.itemFile, "%s", dir.File("out.isu").c_str());
    ASSERT_EQ(SetChannelProperties(ctx, ch, p), 0);
    // The start itself still succeeds; the refusal is just a message on the console.
    const std::string text = Console([&] { Start(); });
    EXPECT_NE(text.find("binary item output only possible for '.isu' files; output disabled\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.isu")));
    EXPECT_EQ(ch->itemOutput->kind, MIRTItemIO::OutputKind::none);
}

TEST_F(OutputTest, TextItemProcedureReplacesTheItemFile) {
    testsupport::TempDir dir;
    // Static because a lambda without captures can reach it; cleared by hand since it outlives the
    // test.
    static std::string received;
    received.clear();
    ChannelProps p;
    p.mask = kPropItemFile | kPropTextItems;
    p.itemStage = 3;
    p.textItemStage = 3;
    std::snprintf(p.itemFile, sizeof p.itemFile, "%s", dir.File("out.chr").c_str());
    p.textItems.proc = [](InstanceContext*, const char* t, int32_t cap, const ClosureWords&) {
        // A capacity of 0 means the text is measured by its terminator; otherwise reading stops at
        // the capacity or the terminator, whichever comes first.
        received.append(t, cap == 0 ? std::strlen(t) : strnlen(t, cap));
    };
    ASSERT_EQ(SetChannelProperties(ctx, ch, p), 0);
    const int descriptors = testsupport::OpenDescriptorCount();
    Start();
    EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptors);  // the item file opened first is closed again
    EXPECT_EQ(ch->itemOutput->kind, MIRTItemIO::OutputKind::procedure);
    // Drops what the start itself delivered, so the item found below comes from the pushed
    // character.
    received.clear();
    PushChar(ch, 'a');
    EXPECT_NE(received.find("ITEM("), std::string::npos);
}

TEST_F(OutputTest, ItemFilesNameTheSymbolsOfEveryTableOfTheVoice) {
    // Graphemes, categories and feature values of the voice, beside its phones.
    MIRTKnowlDef::LingTables* tables = MIRTData::VoiceOf(FirstVoice())->tables;
    // 'N' is found in symTab3 and 'y' in symTab4, while 'a:' comes from the phones of the voice.
    // The item text below uses all three.
    tables->symTab1 = lingwrite::BuildSymTable(ctx, {"a", "b"});
    tables->symTab3 = lingwrite::BuildSymTable(ctx, {"N"});
    tables->symTab4 = lingwrite::BuildSymTable(ctx, {"x", "y"});
    testsupport::TempDir dir;
    ChannelProps p;
    p.mask = kPropItemFile | kPropInputStage;
    // Reading in and tapping at the same stage 6 keeps the path short, so the written items can be
    // compared with the input.
    p.inputStage = 6;
    p.itemStage = 6;
    std::snprintf(p.itemFile, sizeof p.itemFile, "%s", dir.File("out.it4").c_str());
    ASSERT_EQ(SetChannelProperties(ctx, ch, p), 0);
    Start();
    // Read in through the channel and written out again by its tap.
    const std::string text = Console([&] {
        EXPECT_EQ(SynthesizeItemStr(ctx, ch, "ITEM(TOK('ab'))ITEM(TREE('N',FT(2,5,'y'),PHON('a:','',NIL),0,FALSE,"
                                             "NIL,NIL,NIL))"),
                  0);
        // Closing completes the file before it is read, and inside Console a message from the
        // close would be caught too.
        EXPECT_EQ(CloseChannel(ctx, ch), 0);
    });
    EXPECT_EQ(text, "");
    std::ifstream in(dir.File("out.it4"));
    const std::string items{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(items.find("ITEM(TOK('ab'))"), std::string::npos) << items;
    EXPECT_NE(items.find("ITEM(TREE('N',"), std::string::npos) << items;
    EXPECT_NE(items.find("FT(2,5,'y')"), std::string::npos) << items;
    EXPECT_NE(items.find("'a:'"), std::string::npos) << items;
}

TEST_F(OutputTest, SoundFileAndDeviceOutput) {
    testing::FakeAudioBackend& device = audio;
    device.SetAutoPlay(true);
    // Without properties the channel plays to the audio device.
    Start();
    EXPECT_EQ(ch->output->kind, OutputKind::stream);
    EXPECT_EQ(device.LastRate(), kOutputRate);
    const std::vector<int16_t> in = Ramp(3000);
    InternalSampOut(ctx, ch, 3000, in.data(), 3000);
    EXPECT_EQ(CloseChannel(ctx, ch), 0);
    std::vector<int16_t> played;
    // The blocks are joined first, so the check does not depend on how the samples were split.
    for (const auto& b : device.Written()) played.insert(played.end(), b.begin(), b.end());
    EXPECT_EQ(played, in);

    ch = Open();
    ChannelProps p;
    p.mask = kPropSoundFile;
    std::snprintf(p.soundFile, sizeof p.soundFile, "/no/such/dir/x.wav");
    // The path is not tried when it is set; the failure comes at the start.
    ASSERT_EQ(SetChannelProperties(ctx, ch, p), 0);
    int32_t rate = 0;
    EXPECT_EQ(StartChannel(ctx, ch, rate), -104);
    EXPECT_EQ(ErrorMessage(), "output sound file '/no/such/dir/x.wav' could not be created");
    EXPECT_EQ(ch->output->kind, OutputKind::none);
    // A failed start still counts as a start, but leaves no audio output.
    EXPECT_TRUE(ch->started);

    ChannelRecord* dev = Open();
    device.FailOpen(true);
    // Same code as for the sound file; the message tells the two apart.
    EXPECT_EQ(StartChannel(ctx, dev, rate), -104);
    EXPECT_EQ(ErrorMessage(), "could not open direct audio output");
}

TEST_F(OutputTest, CopyFileNamesComeFromText) {
    testsupport::TempDir dir;
    const auto cwd = std::filesystem::current_path();
    // The accepted names are relative, so the copies land in the temporary directory. The old
    // directory is restored at the end.
    std::filesystem::current_path(dir.Path());
    testing::FakeAudioBackend& device = audio;
    ASSERT_EQ(SetChannelProperties(ctx, ch, Generic(0)), 0);
    Start();
    // Empty, absolute, and with ".." at the front or in the middle. The last one would stay inside
    // the directory but is refused all the same.
    for (const char* bad : {"", "/tmp/abs.wav", "../up.wav", "a/../b.wav"}) {
        SignalAction(ctx, ch, kEventCopyStart, 0, 0, 0, bad, 1000);
        EXPECT_FALSE(ch->output->copyOpen) << bad;
        int32_t code = 0;
        char msg[300] = {};
        // The newest warning has index count - 1, so each round reads its own.
        MIRTOS::GetWarning(ctx, MIRTOS::GetWarningCount(ctx) - 1, code, msg, sizeof msg);
        EXPECT_EQ(code, 903);
        EXPECT_EQ(std::string(msg), std::string("output signal file '") + bad + "' could not be opened");
    }
    EXPECT_EQ(device.LastRate(), 0);  // never the playback device

    const std::vector<int16_t> in = Ramp(100);
    SignalAction(ctx, ch, kEventCopyStart, 0, 0, 0, "first.wav", 1000);
    EXPECT_TRUE(ch->output->copyOpen);
    InternalSampOut(ctx, ch, 100, in.data(), 100);
    // Starting a second copy closes the first with a message instead of failing.
    std::string text = Console([&] { SignalAction(ctx, ch, kEventCopyStart, 0, 0, 0, "second.wav", 1000); });
    EXPECT_EQ(text, "*** output signal file not closed before start of new file\n");
    InternalSampOut(ctx, ch, 50, in.data(), 100);
    SignalAction(ctx, ch, kEventCopyEnd, 0, 0, 0, "", 0);
    EXPECT_FALSE(ch->output->copyOpen);
    // A 44 byte header plus two bytes per sample: 100 samples give 200 bytes here, 50 give 100
    // below. The sizes show that no sample went to the wrong file.
    EXPECT_EQ(std::filesystem::file_size(dir.File("first.wav")), 44u + 200u);
    EXPECT_EQ(std::filesystem::file_size(dir.File("second.wav")), 44u + 100u);
    std::filesystem::current_path(cwd);
}

// No marker property is set, so the channel's default procedure runs. The level is raised after
// the start and takes effect at the next marker.
TEST_F(OutputTest, DefaultMarkerTracesOnlyAboveLevelZero) {
    Start();
    EXPECT_EQ(Console([&] { SignalAction(ctx, ch, kEventMarker, 0, 0, 0, "m1", 1000); }), "");
    FindTraceSwitches(ctx)->traceLevel = 1;
    EXPECT_EQ(Console([&] { SignalAction(ctx, ch, kEventMarker, 0, 0, 0, "m1", 1000); }),
              "Got position marker: 'm1'\n");
}

}  // namespace
}  // namespace mirt

namespace mirt {
namespace {

using namespace MIRTApplic;

class BinaryTapTest : public ChannelTest {};

TEST_F(BinaryTapTest, ItemsAfterTheStageGoToTheHost) {
    static std::vector<MIRTData::ItemKind> got;
    static uintptr_t word = 0;
    got.clear();
    Probe();
    ChannelRecord* ch = Open();
    ChannelProps p;
    p.mask = kPropBinaryItems;
    p.binaryItemStage = 5;
    p.binaryItems.proc = [](InstanceContext*, const MIRTData::Item* item, const ClosureWords& words) {
        got.push_back(item->kind);
        word = words[2];
    };
    p.binaryItems.words[2] = 9;
    ASSERT_EQ(SetChannelProperties(ctx, ch, p), 0);
    int32_t rate = 0;
    ASSERT_EQ(StartChannel(ctx, ch, rate), 0);
    // Binary items alone choose no audio output, so the device is never opened.
    EXPECT_EQ(ch->output->kind, OutputKind::none);
    EXPECT_EQ(audio.LastRate(), 0);
    PushChar(ch, 'a');
    // The tap takes the item after stage 5, so the later stages do not see it.
    EXPECT_EQ(seen, (std::vector<StageId>{2, 3, 4, 5}));
    EXPECT_EQ(got, std::vector<MIRTData::ItemKind>{MIRTData::ItemKind::CHAR});
    EXPECT_EQ(word, 9u);
}

}  // namespace
}  // namespace mirt
