/*
 * Drives the post-processing stage inside an open channel and checks what leaves it. Tests open a
 * channel into ch, which the helpers rely on, then push items through the Input slot. The step set
 * at 14 records each item's kind and, for data, its sample count, so the assertions read kinds and
 * counts in order of arrival. Record() gives the stage's own state.
 */
#include <vector>

#include "acoustic/MIRTPostproc.h"
#include "tests/engine/ChannelFixture.h"

namespace mirt {
namespace {

namespace PP = MIRTPostproc;
using MIRTData::ItemKind;

// A channel whose stage 13 is the post-processing and whose stage 14 collects what arrives.
class PostprocChannel : public ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { PP::Init(c); }), 0);
        self = this;
        // The lambda captures nothing, so it reaches the fixture through the static self, which
        // must be set before an item arrives. The count is read before DisposeItem because the
        // item ends here.
        SetStep(14, [](InstanceContext* c, ChannelRecord*, MIRTData::Item* item) {
            self->kinds.push_back(item->kind);
            if (item->kind == ItemKind::DATA) self->counts.push_back(item->data.samples->count);
            MIRTData::DisposeItem(c, item);
        });
    }
    void TearDown() override {
        // The chain test points the voice at a local struct that is gone by now, so the pointer is
        // cleared before the base class tears the channel down.
        FirstVoice()->knowledge->voice->postprocParams = nullptr;
        ChannelTest::TearDown();
    }

    void Push(MIRTData::Item* item) {
        const int32_t in = MIRTApplic::SlotIndex(MIRTApplic::StageSlot::Input);
        MIRTData::ForwardItems(ctx, ch, item, ch->stageTable[in], ch->stageIds[in]);
    }
    MIRTData::Item* New(ItemKind kind) {
        MIRTData::Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
        item->kind = kind;
        return item;
    }
    void Block(int16_t n) {
        // Only the count is set; the tests compare counts and kinds, not sample values.
        MIRTData::Item* item = New(ItemKind::DATA);
        item->data.samples = MIRTMem::NewRecord<MIRTData::SampledData>(ctx, MIRTMem::MemKind::dynamic);
        item->data.samples->count = n;
        Push(item);
    }
    void Marker() {
        MIRTData::Item* item = New(ItemKind::CMD);
        MIRTData::NewCommandRec(ctx, MIRTMem::MemKind::dynamic, item->data.commands);
        Push(item);
    }
    PP::PostprocRecord* Record() const { return static_cast<PP::PostprocRecord*>(ch->stageRecords[PP::kStage]); }

    static inline PostprocChannel* self = nullptr;
    ChannelRecord* ch = nullptr;
    std::vector<ItemKind> kinds;
    std::vector<int32_t> counts;
};

TEST_F(PostprocChannel, ResamplesFromTheVoiceRateToItsOutputRate) {
    ch = Open();
    ASSERT_NE(Record(), nullptr);
    Block(1000);
    Marker();
    Block(1000);
    Push(New(ItemKind::FINISH));
    // 22050 -> 16000 Hz: 1000 samples are planned as 726, 2000 as 1451.
    ASSERT_EQ(kinds, (std::vector<ItemKind>{ItemKind::DATA, ItemKind::CMD, ItemKind::DATA, ItemKind::FINISH}));
    EXPECT_EQ(counts[0], 726);
    // The second block gives the difference of the running totals, 725, or one sample fewer.
    EXPECT_LE(counts[1], 1451 - 726);
    EXPECT_GE(counts[1], 1451 - 726 - 1);
    EXPECT_FALSE(Record()->built);
}

TEST_F(PostprocChannel, BuildsTheChainFromTheChannelAndTheVoiceAtTheFirstItem) {
    MIRTKnowlDef::PostprocParams p{};
    p.p0 = 100;
    p.p5 = 1;
    p.coeffs1[0] = 1.0f;
    FirstVoice()->knowledge->voice->postprocParams = &p;
    ch = Open();
    ch->echoDelay = 100;
    ch->echoDecay = 50;
    ch->echoPortion = 50;
    Block(100);
    ASSERT_EQ(Record()->stageCount, 4);
    EXPECT_EQ(Record()->settings.voiceRate, kSynthesisRate);
    EXPECT_EQ(Record()->settings.outputRate, kOutputRate);
    EXPECT_EQ(Record()->settings.channelRate, ch->sampleRate);
    ch->echoDelay = 0;  // holds from the next utterance on
    Block(100);
    EXPECT_EQ(Record()->stageCount, 4);
    Push(New(ItemKind::FINISH));
    Block(100);
    // FINISH ended the utterance, so this block builds a new chain, now without the echo stage: 3
    // instead of 4.
    EXPECT_EQ(Record()->stageCount, 3);
    EXPECT_EQ(MIRTApplic::CloseChannel(ctx, ch), 0);
    EXPECT_EQ(kinds.back(), ItemKind::FINISH);
}

}  // namespace
}  // namespace mirt
