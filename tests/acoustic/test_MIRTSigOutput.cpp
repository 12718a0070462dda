/*
 * Checks the stage that hands finished sound and events to the host. The first tests call
 * SigOutputStep directly through Step, on a channel from Recording whose procedures and following
 * step only write down what they get. The last test sends characters through a whole channel, with
 * Emitter in place of stage 13, and looks at the host's callbacks, a sound file and the audio
 * device. Results gather in static or global variables because the callbacks capture nothing, so
 * each test must start by clearing them.
 */
#include <cstring>
#include <filesystem>

#include "acoustic/MIRTSigOutput.h"
#include "tests/engine/ChannelFixture.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

using namespace MIRTApplic;
using MIRTData::CommandKind;
using MIRTData::Item;
using MIRTData::ItemKind;

// One call of the event procedure; the defaulted comparison lets whole lists be checked at once.
struct Event {
    int32_t event, v1, v2, v3;
    std::string text;
    bool operator==(const Event&) const = default;
};

// The members are public because Emitter, a free function, builds its items with Samples and
// Commands.
class SigOutputTest : public ChannelTest {
public:
    void SetUp() override {
        ChannelTest::SetUp();
        MIRTSigOutput::Init(ctx);
        // The lists are static and outlive the fixture object, so they would otherwise still hold
        // the last test's entries.
        events.clear();
        counts.clear();
        passed.clear();
    }

    // A channel whose sample and event procedures record their calls and whose final step collects items.
    ChannelRecord* Recording() {
        ChannelRecord* ch = Open();
        ch->sampleProc = [](InstanceContext*, ChannelRecord*, int32_t count, const int16_t*, int32_t cap) {
            EXPECT_EQ(cap, 1024);
            counts.push_back(count);
        };
        ch->eventProc = [](InstanceContext*, ChannelRecord*, int32_t e, int32_t v1, int32_t v2, int32_t v3,
                           const char* text, int32_t cap) {
            // A positive cap bounds the text, which then need not end in a zero; otherwise at most
            // 1000 characters are read.
            events.push_back({e, v1, v2, v3, std::string(text, strnlen(text, cap > 0 ? cap : 1000))});
        };
        // Takes the place of the step after signal output, so items that are passed on end here
        // and are disposed of.
        ch->stageTable[SlotIndex(StageSlot::AfterSigOutput)] = [](InstanceContext* c, ChannelRecord*, Item* item) {
            passed.push_back(item->kind);
            MIRTData::DisposeItem(c, item);
        };
        return ch;
    }

    Item* Samples(int32_t count) {
        Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
        item->kind = ItemKind::DATA;
        item->data.samples = MIRTMem::NewRecord<MIRTData::SampledData>(ctx, MIRTMem::MemKind::dynamic);
        std::memset(item->data.samples, 0, sizeof(MIRTData::SampledData));
        item->data.samples->count = static_cast<int16_t>(count);
        // A ramp as signal; count must not exceed what one SampledData record holds.
        for (int32_t i = 0; i < count; ++i) item->data.samples->samples[i] = static_cast<int16_t>(i);
        return item;
    }
    struct Cmd {
        CommandKind kind;
        int32_t val1, val2;
        const char* str;
    };
    Item* Commands(std::initializer_list<Cmd> cmds) {
        Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
        item->kind = ItemKind::CMD;
        MIRTData::CommandRec* head = nullptr;
        MIRTData::CommandRec* tail = nullptr;
        for (const Cmd& c : cmds) {
            // Appending moves tail to the new record, which is then filled in; head stays at the
            // first command.
            MIRTData::AppendNewCommandRec(ctx, MIRTMem::MemKind::dynamic, head, tail);
            tail->kind = c.kind;
            tail->val1 = c.val1;
            tail->val2 = c.val2;
            std::snprintf(tail->str, sizeof tail->str, "%s", c.str);
        }
        item->data.commands = head;
        return item;
    }
    void Step(ChannelRecord* ch, Item* item) {
        // Enters at signal output itself, as stage 14, so the stages before it take no part.
        MIRTData::ForwardItems(ctx, ch, item, &MIRTSigOutput::SigOutputStep, 14);
    }

    static inline std::vector<Event> events;
    static inline std::vector<int32_t> counts;
    static inline std::vector<ItemKind> passed;
};

TEST_F(SigOutputTest, SampleBlocksGoToTheSampleProcedure) {
    ChannelRecord* ch = Recording();
    Step(ch, Samples(0));
    Step(ch, Samples(700));
    Item* empty = Samples(0);
    MIRTMem::FreeRecord(ctx, MIRTMem::MemKind::dynamic, empty->data.samples);
    Step(ch, empty);  // a block-less item
    // Of the three items only the one with 700 samples leads to a call; a count of 0 is not
    // reported.
    EXPECT_EQ(counts, std::vector<int32_t>{700});
    EXPECT_TRUE(passed.empty());  // sample items end here
}

TEST_F(SigOutputTest, OutputCommandsBecomeEvents) {
    ChannelRecord* ch = Recording();
    Step(ch, Commands({{CommandKind::MARKER, 0, 0, "m1"},
                       {CommandKind::PHNSTARTPOS, 12, 801, ""},
                       {CommandKind::OUTFILESTART, -1, 0, "copy.wav"},
                       {CommandKind::OUTFILESTART, -1, 0, "items.isu"},
                       {CommandKind::OUTFILESTART, 0, 0, "other.wav"},
                       {CommandKind::OUTFILEEND, 0, 0, "x"},
                       {CommandKind::PHNSTARTPOS, 5, -3, ""},
                       {CommandKind::SPEED, 50, 0, ""}}));
    // Events keep the order of their commands. A phone start at 801 is also given halved, as 400;
    // -3 halves to -1, so the division truncates towards zero. OUTFILESTART gives an event for
    // copy.wav, but none for items.isu or for the command whose first value is 0. OUTFILEEND drops
    // its text, and SPEED gives nothing.
    EXPECT_EQ(events, (std::vector<Event>{{0, 0, 0, 0, "m1"},
                                          {1, 12, 400, 801, ""},
                                          {2, 0, 0, 0, "copy.wav"},
                                          {3, 0, 0, 0, ""},
                                          {1, 5, -1, -3, ""}}));
    // The item goes on once and whole, including the commands that became events.
    EXPECT_EQ(passed, std::vector<ItemKind>{ItemKind::CMD});
}

TEST_F(SigOutputTest, OtherItemsPassOn) {
    ChannelRecord* ch = Recording();
    Item* finish = nullptr;
    MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, finish);
    finish->kind = ItemKind::FINISH;
    Step(ch, finish);
    EXPECT_EQ(passed, std::vector<ItemKind>{ItemKind::FINISH});
    EXPECT_TRUE(events.empty());
}

TEST_F(SigOutputTest, ChannelRecordIsMadeAndFreed) {
    ChannelRecord* ch = Open();
    ASSERT_NE(ch->stageRecords[14], nullptr);
    MIRTSigOutput::DisposeSigOutputChannel(ctx, ch);
    EXPECT_EQ(ch->stageRecords[14], nullptr);
    // The first call left the entry null, so disposing twice must do no harm.
    MIRTSigOutput::DisposeSigOutputChannel(ctx, ch);  // nothing left: nothing done
}

// Stage 13's stand-in: on every character it emits 500 samples, a phone start and 300 samples.
void Emitter(InstanceContext* ctx, ChannelRecord* ch, Item* item) {
    // A step is a plain function without a fixture argument, so it finds the running test through
    // ChannelTest::current.
    auto* self = static_cast<SigOutputTest*>(ChannelTest::current);
    Item* head = nullptr;
    Item* tail = nullptr;
    if (item->kind == ItemKind::CHAR) {
        // The character is used up here; the three items made below go on instead of it.
        MIRTData::DisposeItem(ctx, item);
        for (Item* i : {self->Samples(500), self->Commands({{CommandKind::PHNSTARTPOS, 12, 801, ""}}),
                        self->Samples(300)}) {
            MIRTData::AppendItem(ctx, head, tail, i);
        }
    } else {
        // Other items, such as FINISH, must pass unchanged, or the outputs would not learn of the
        // end.
        MIRTData::AppendItem(ctx, head, tail, item);
    }
    // The items go on as one list, so the phone start reaches the output stage between the two
    // blocks of samples.
    ForwardAfter(ctx, ch, 13, head);
}

std::vector<std::vector<int32_t>> phones;
int32_t hostSamples = 0;

TEST_F(SigOutputTest, TextReachesTheHostThroughEveryOutput) {
    Probe(2, 12);
    SetStep(13, &Emitter);
    phones.clear();
    hostSamples = 0;

    ChannelRecord* generic = Open();
    ChannelProps p;
    p.mask = kPropGenericSamples | kPropPhoneBoundary;
    p.samples.proc = [](InstanceContext*, ChannelRecord*, const int16_t*, int32_t, int32_t count,
                        const ClosureWords&) { hostSamples += count; };
    p.phoneBoundary.proc = [](InstanceContext*, ChannelRecord*, int32_t prev, int32_t prevLen, int32_t next,
                              int32_t nextLen, int32_t rate, const ClosureWords&) {
        phones.push_back({prev, prevLen, next, nextLen, rate});
    };
    ASSERT_EQ(SetChannelProperties(ctx, generic, p), 0);
    int32_t rate = 0;
    ASSERT_EQ(StartChannel(ctx, generic, rate), 0);  // as every input call does first
    PushChar(generic, 'a');
    // The character went through stages 2 to 12 in order before Emitter replaced it.
    EXPECT_EQ(seen, (std::vector<StageId>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(hostSamples, 800);
    EXPECT_EQ(CloseChannel(ctx, generic), 0);
    // The first boundary ends a pause of the 500 samples sent before the phone start and announces
    // phone 12 with its value 801. The second gives 300, the samples that really followed, and a
    // pause of length 0 as the next phone.
    EXPECT_EQ(phones, (std::vector<std::vector<int32_t>>{{kPause, 500, 12, 801, kOutputRate},
                                                        {12, 300, kPause, 0, kOutputRate}}));

    testsupport::TempDir dir;
    ChannelRecord* file = Open();
    ChannelProps f;
    f.mask = kPropSoundFile;
    std::snprintf(f.soundFile, sizeof f.soundFile, "%s", dir.File("out.wav").c_str());
    ASSERT_EQ(SetChannelProperties(ctx, file, f), 0);
    ASSERT_EQ(StartChannel(ctx, file, rate), 0);
    PushChar(file, 'a');
    PushChar(file, 'b');
    EXPECT_EQ(CloseChannel(ctx, file), 0);
    // Checked after closing, when the file is complete: a 44-byte WAV header and two characters of
    // 800 samples at 2 bytes each, 3244 bytes in all.
    EXPECT_EQ(std::filesystem::file_size(dir.File("out.wav")), 44u + 2u * 1600u);

    audio.SetAutoPlay(true);
    ChannelRecord* device = Open();
    ASSERT_EQ(StartChannel(ctx, device, rate), 0);
    PushChar(device, 'a');
    EXPECT_EQ(CloseChannel(ctx, device), 0);
    size_t played = 0;
    // The sound may reach the device in several buffers, so their sizes are added up; 500 and 300
    // samples make 800.
    for (const auto& b : audio.Written()) played += b.size();
    EXPECT_EQ(played, 800u);
}

}  // namespace
}  // namespace mirt
