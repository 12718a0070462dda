// A channel with the signal-synthesis stage over the sample corpus, its output
// collected as a stream of sample blocks and command items.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "acoustic/MIRTSigSynth.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTStageSlots.h"
#include "runtime/MIRTMath.h"
#include "tests/acoustic/CorpusFixture.h"
#include "tests/support/SigSynthChannel.h"

namespace mirt::testsupport {

// Runs hand-built signal-synthesis items through the stage and records what comes out. A test
// makes an item with NewSigItem, appends elements that are linked through the shared tail, and
// passes it to Run, which forwards it to SigSynthStep. Output items reach the static Collect,
// which finds the fixture through current, copies their contents into out and frees them. Since
// tail belongs to one list at a time, an item must be complete before the next is begun.
struct StageOutput {
    std::vector<int16_t> samples;      // every sample, in order
    std::vector<int32_t> blocks;       // the count of each sample block
    std::vector<std::string> events;   // "D<count>" per block, "<kind>:<val1>:<str>" per command
};

class SigSynthStageTest : public CorpusTest {
protected:
    static constexpr int32_t kRate = 16000;

    void SetUp() override {
        CorpusTest::SetUp();
        MIRTSigSynth::Init(ctx);
        MIRTMath::Init(ctx);
        SampleCorpus sample(0);
        // The writer is moved into the fixture because sample ends with SetUp, while the corpus
        // opened from the writer is used for the whole test.
        writer = std::move(sample.writer);
        Open(writer);
        voiceKnowledge.sampleRates[0] = kRate;
        voiceKnowledge.sampleRates[1] = kRate;
        // The voice is linked by pointers to the fixture's own members, and these are filled in
        // before the channel is wired to it.
        knowledge.voice = &voiceKnowledge;
        voice.knowledge = &knowledge;
        voice.corpora[0] = corpus;
        WireSigSynthChannel(ctx, channel, voice, kRate, &Collect, items, paths.c_str());
        current = this;
    }
    void TearDown() override {
        // The stage's channel is disposed of first, while the voice and corpus it was wired to are
        // still in place.
        MIRTSigSynth::DisposeSigSynthChannel(ctx, &channel);
        MIRTItemIO::DisposeItemTextInput(ctx, &items);
        // The voice only borrows the corpus, so it lets go of the pointer before the base class
        // tears down.
        voice.corpora[0] = nullptr;
        CorpusTest::TearDown();
    }

    static void Collect(InstanceContext* c, ChannelRecord*, MIRTData::Item* item) {
        // Output is appended, so several runs add up in out until a test clears it or calls Group.
        StageOutput& out = current->out;
        if (item->kind == MIRTData::ItemKind::DATA && item->data.samples != nullptr) {
            const MIRTData::SampledData& d = *item->data.samples;
            out.samples.insert(out.samples.end(), d.samples, d.samples + d.count);
            out.blocks.push_back(d.count);
            // Blocks and commands share this one list, which keeps their order relative to each
            // other; samples and blocks alone would lose it.
            out.events.push_back("D" + std::to_string(d.count));
        } else if (item->kind == MIRTData::ItemKind::CMD) {
            for (const MIRTData::CommandRec* cmd = item->data.commands; cmd != nullptr; cmd = cmd->next) {
                out.events.push_back(std::to_string(static_cast<int32_t>(cmd->kind)) + ":" +
                                     std::to_string(cmd->val1) + ":" + cmd->str);
            }
        } else {
            // Takes the remaining kinds as "I<kind>", and also a DATA item that has no sample
            // block.
            out.events.push_back("I" + std::to_string(static_cast<int32_t>(item->kind)));
        }
        // Comes after the copying, since d and cmd point into the item.
        MIRTData::DisposeItem(c, item);
    }

    // --- building items ---

    MIRTData::Item* NewSigItem() {
        MIRTData::Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTData::MemKind::dynamic, item);
        item->kind = MIRTData::ItemKind::SIGSYN;
        item->data.sigSynth = nullptr;
        // With head and tail both null, the next Add call starts a new list. A tail left from an
        // earlier item would tie the new elements to the wrong list.
        tail = nullptr;
        return item;
    }
    // Group calls this first and Fin last, with the units between them; a test that builds its own
    // item can follow the same order.
    void Start(MIRTData::Item* item, int32_t rate = kRate) {
        MIRTData::AddSynStartEle(ctx, item->data.sigSynth, tail, rate, false);
    }
    void Fin(MIRTData::Item* item) { MIRTData::AddSynFinEle(ctx, item->data.sigSynth, tail); }
    void Sil(MIRTData::Item* item, int32_t ms) { MIRTData::AddSynSilEle(ctx, item->data.sigSynth, tail, ms); }
    void Phone(MIRTData::Item* item, uint16_t phone, uint16_t ms) {
        MIRTData::AddSynPPSEle(ctx, item->data.sigSynth, tail, phone, ms);
    }
    // A unit at its own pitch; duration -1 keeps its length.
    void Unit(MIRTData::Item* item, int32_t id, int32_t durationMs = -1, int32_t volume = 100, int32_t f0 = 0) {
        // The f0 value is passed twice, followed by the volume; the remaining six words stay 0.
        // The defaults give -1, 0, 0, 100 and then zeros: own length, own pitch, volume 100.
        const int32_t more[10] = {durationMs, f0, f0, volume, 0, 0, 0, 0, 0, 0};
        MIRTData::AddSynUSelEle(ctx, item->data.sigSynth, tail, id, 0, -1, -1, more);
    }
    // The list stays with the caller, who has to free it, as Cmd does.
    void Commands(MIRTData::Item* item, const MIRTData::CommandRec* list) {
        MIRTData::AddSynCommandsEle(ctx, item->data.sigSynth, tail, list);
    }
    // A CMD element with one command.
    void Cmd(MIRTData::Item* item, MIRTData::CommandKind kind, int32_t val1 = 0, const char* str = "") {
        MIRTData::CommandRec* list = Command(kind, val1, str);
        Commands(item, list);
        // The list was made only for this call, so it is freed here.
        MIRTData::DisposeCommandList(ctx, list);
    }
    // A one-command list (dynamic memory; the caller frees it).
    MIRTData::CommandRec* Command(MIRTData::CommandKind kind, int32_t val1 = 0, const char* str = "") {
        MIRTData::CommandRec* cmd = nullptr;
        MIRTData::NewCommandRec(ctx, MIRTData::MemKind::dynamic, cmd);
        cmd->kind = kind;
        cmd->val1 = val1;
        // Copies at most kCmdStrLen - 1 characters; a longer str is cut.
        std::strncpy(cmd->str, str, MIRTData::kCmdStrLen - 1);
        return cmd;
    }
    MIRTData::Item* CommandItem(MIRTData::CommandKind kind, int32_t val1 = 0, const char* str = "") {
        MIRTData::Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTData::MemKind::dynamic, item);
        item->kind = MIRTData::ItemKind::CMD;
        // Unlike in Cmd, the list is not freed here: it now belongs to the item and goes with it.
        item->data.commands = Command(kind, val1, str);
        return item;
    }

    // Runs the stage on the item as one call; returns the status.
    int32_t Run(MIRTData::Item* item) {
        // The item is handed over to the stage, so the caller must neither use nor free it
        // afterwards.
        return Call([&] { MIRTData::ForwardItems(ctx, &channel, item, &MIRTSigSynth::SigSynthStep, 12); });
    }
    // The output of one group: the units (ids, own lengths) at their own pitch.
    StageOutput Group(const std::vector<int32_t>& ids, int32_t f0 = 0) {
        MIRTData::Item* item = NewSigItem();
        Start(item);
        for (int32_t id : ids) Unit(item, id, -1, 100, f0);
        Fin(item);
        // Cleared right before the run, so the result holds this group alone. Group({3, 4}) sends
        // start, unit 3, unit 4 and fin, and returns a copy that later runs do not change.
        out = {};
        Run(item);
        return out;
    }

    // Refers to the channel's live record, so a test can look at or change the stage's state
    // between runs; it ends with the channel in TearDown.
    MIRTSigSynth::SignalRecord& Record() { return *MIRTSigSynth::GetSignalRecord(&channel); }

    static inline SigSynthStageTest* current = nullptr;
    CorpusWriter writer{0, kRate};
    MIRTKnowlDef::VoiceKnowledge voiceKnowledge{};
    MIRTData::LwKnowledge knowledge{};
    MIRTData::VoiceInstance voice{};
    MIRTItemIO::ItemChannel items{};
    ChannelRecord channel;
    // Last element of the list being built. The Add calls take it along with the list head, which
    // spares them a walk to the end.
    MIRTData::SigSynthEle* tail = nullptr;
    StageOutput out;
};

}  // namespace mirt::testsupport
