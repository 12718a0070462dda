// Long runs of commands through a channel of the English demo voice: they are
// passed on while they arrive, none is lost, and the text around them is
// spoken as before.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTSymTab.h"
#include "tests/voice/DemoVoiceTest.h"

namespace mirt {
namespace {

using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;

constexpr StageId kPhoToPho = 10;

// What reaches the tap: the symbols of the PUNCT commands in order (on phone
// elements and in command items) and the phones of each phone list.
struct Seen {
    std::string punct;
    std::vector<std::string> lists;
};
thread_local Seen* g_seen = nullptr;

void AddPunct(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const CommandRec* c) {
    for (; c != nullptr; c = c->next) {
        if (c->kind != MIRTData::CommandKind::PUNCT) continue;
        char text[16] = {};
        MIRTSymTab::SymString(ctx, voice->tables->symTab1, c->val1, text, sizeof text);
        g_seen->punct += text;
    }
}

void Tap(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    const MIRTKnowlDef::VoiceKnowledge* voice = MIRTData::VoiceOf(channel->voice);
    if (item->kind == ItemKind::CMD) AddPunct(ctx, voice, item->data.commands);
    if (item->kind == ItemKind::PHON) {
        std::string phones;
        for (const MIRTData::PhoneEle* e = item->data.phones; e != nullptr; e = e->next) {
            AddPunct(ctx, voice, e->commands);
            if (e->isBoundary != 0) continue;
            char text[16] = {};
            MIRTSymTab::SymString(ctx, voice->tables->symTab2, e->symbol, text, sizeof text);
            phones += text;
        }
        g_seen->lists.push_back(phones);
    }
    MIRTData::DisposeItem(ctx, item);
}

// The channel counts its samples and records its markers.
class DemoVoiceCommands : public DemoVoiceTest {
protected:
    DemoVoiceCommands() : DemoVoiceTest(false) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DemoVoiceTest::SetUp());
        ASSERT_EQ(MIRT_TTS_NewGenChannel(api, "", &CountSamples, &AddMarker, this, 0, &channel, &rate), MIRT_OK);
        g_seen = &seen;
    }
    void TearDown() override {
        DemoVoiceTest::TearDown();
        g_seen = nullptr;
    }
    // The tap takes what leaves the phonology-to-phonetics stage.
    void TapAfterPhonology() {
        ChannelRecord* ch = MIRTApiHandles::ChannelOf(channel);
        const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(kPhoToPho));
        ch->stageTable[slot] = &Tap;
        ch->stageIds[slot] = MIRTApplic::kFinalStage;
    }
    // Feeds text without ending the input.
    void Feed(const std::string& text) {
        EXPECT_EQ(MIRT_TTS_SynthStr(api, channel, text.c_str(), MIRT_TTS_STRING_UTF8), MIRT_OK);
    }
    void Finish() { EXPECT_EQ(MIRT_TTS_SynthFinish(api, channel), MIRT_OK); }
    static void CountSamples(MIRT_TTS_Api, MIRT_Channel, const int16_t*, int32_t n, void* self) {
        static_cast<DemoVoiceCommands*>(self)->samples += n;
    }
    static void AddMarker(MIRT_TTS_Api, MIRT_Channel, int32_t marker, void* self) {
        auto* t = static_cast<DemoVoiceCommands*>(self);
        t->markers.push_back(marker);
        t->samplesAtMarker.push_back(t->samples);
    }

    Seen seen;
    int64_t samples = 0;
    std::vector<int32_t> markers;
    std::vector<int64_t> samplesAtMarker;
};

TEST_F(DemoVoiceCommands, ALongRunOfPunctuationIsPassedOnWhileItArrivesAndNoneIsLost) {
    TapAfterPhonology();
    constexpr int kRun = 20000;
    Feed("Hello " + std::string(kRun, '-'));
    // The linguistic stages hold no more than a small part of the run.
    EXPECT_GE(seen.punct.size(), size_t{kRun} * 9 / 10);
    Feed(" world.");
    Finish();
    EXPECT_EQ(seen.punct, std::string(kRun, '-') + ".");
    std::string words;
    for (const std::string& list : seen.lists) words += list;
    EXPECT_EQ(words, "h@l@_Uw\u025Dld");
}

TEST_F(DemoVoiceCommands, MarkersAfterTheLastWordsReachTheHostWhileTheyArrive) {
    Feed("Hello world.");
    constexpr int kRun = 10000;
    for (int32_t m = 0; m < kRun; ++m) ASSERT_EQ(MIRT_TTS_PutPosMarker(api, channel, m), MIRT_OK);
    // A long run of markers after the sentence's samples is not held back for
    // samples still to come.
    EXPECT_GE(markers.size(), size_t{kRun} * 9 / 10);
    Feed("Goodbye.");
    Finish();
    std::vector<int32_t> all(kRun);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_EQ(markers, all);
    // All of them come after the first sentence's samples and before the second's.
    EXPECT_GT(samplesAtMarker.front(), 0);
    EXPECT_EQ(samplesAtMarker.front(), samplesAtMarker.back());
    EXPECT_GT(samples, samplesAtMarker.back());
}

}  // namespace
}  // namespace mirt
