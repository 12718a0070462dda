/*
 * Sets up a voice and a channel on which the unit-selection stage can be run and its results
 * inspected. The voice constructor fills the symbol, property and parameter records, links them by
 * pointer and, if asked, opens the sample corpus. The channel constructor puts a collecting step
 * in the slot after the stage, so emitted items end in out and are freed with the channel. That
 * step finds its channel through a thread-local pointer, so the channel built last on a thread
 * receives the items.
 */
#include "tests/support/FixtureUSel.h"

#include <cstdlib>

#include "acoustic/MIRTUSel.h"
#include "engine/MIRTStageSlots.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

namespace KD = MIRTKnowlDef;

namespace {

thread_local USelChannel* tCurrent = nullptr;

// Takes over the item: it is unlinked here and disposed of by the channel's destructor.
void Collect(InstanceContext*, ChannelRecord*, MIRTData::Item* item) {
    item->next = nullptr;
    tCurrent->out.push_back(item);
}

// words[0] carries the channel's address, put there by CollectItemOutput. Capacity 0 means
// NUL-terminated text; otherwise at most capacity bytes count, cut at the first NUL, so "ab" in a
// field of 8 appends two characters.
void TakeText(InstanceContext*, const char* text, int32_t capacity, const uintptr_t (&words)[MIRTItemIO::kUserWords]) {
    auto* c = reinterpret_cast<USelChannel*>(words[0]);
    std::string_view s = capacity == 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(capacity));
    c->itemText.append(s.substr(0, s.find('\0')));
}

}  // namespace

USelVoice::USelVoice(InstanceContext* c, bool withCorpus) : ctx(c) {
    // List order sets the numbers: "_" is 1 and "a3" is 8, as the header's constants expect.
    tables.symTab2 = BuildSymTable(ctx, {"_", "#", "a", "e", "t", "n", "s", "a3"});
    tables.implIds = &ids;
    ids.slots[20] = kPause;
    ids.slots[23] = kNoPhone;
    ids.slots[43] = kMapProp;
    ids.slots[44] = kToneProp;
    ids.slots[59] = kNucleusProp;
    ids.slots[99] = kBreakProp;
    ids.slots[100] = kSpeedProp;
    ids.slots[101] = kPitchProp;
    ids.slots[102] = kVolumeProp;
    // Level 1 fills slot 103 with symbol 101, level 6 slot 108 with 106.
    for (int32_t level = 1; level <= 6; ++level) ids.slots[102 + level] = static_cast<int16_t>(kLevelSym + level);
    knowledge.tables = &tables;
    knowledge.phonProp = BuildPropTable(ctx, {{kA, kNucleusProp, 1},
                                              {kE, kNucleusProp, 1},
                                              {kA3, kNucleusProp, 1},
                                              {kA3, kMapProp, kA},
                                              {kA3, kToneProp, 3}});
    knowledge.sampleRates[0] = kSynthesisRate;
    knowledge.sampleRates[1] = kOutputRate;
    params[0].b1 = 1;
    params[0].u7 = 20;  // half overlap-add length (ms)
    params[1].u7 = 20;
    knowledge.uselParams = &params[0];
    knowledge.acUselParams = &params[1];
    lw.voice = &knowledge;
    voice.knowledge = &lw;
    // Without a corpus, corpus stays null and neither corpora entry is set.
    if (!withCorpus) return;
    const KD::CorpusDescr& d = sample.writer.Description(ctx, true);
    knowledge.corpora[0] = const_cast<KD::CorpusDescr*>(&d);
    m2_defs::RunExport(ctx, "USelVoice", [&](InstanceContext* i) {
        MIRTCorp::NewCorpus(i, 0, &d, "", ModFiles::NameOrigin::Engine, {0, 0, 0}, "", tables.symTab2, corpus);
        bool ok = false;
        MIRTCorp::OpenCorpus(i, corpus, false, ok);
        if (!ok) std::abort();
    });
    voice.corpora[0] = corpus;
}

USelVoice::~USelVoice() {
    m2_defs::RunExport(ctx, "~USelVoice", [&](InstanceContext* i) { MIRTCorp::DisposeCorpus(i, corpus); });
}

// Replaces the whole table, so one call must bring all entries; level 2 becomes symbol 102.
void USelVoice::SetLevelProperties(const std::vector<std::array<int32_t, 3>>& entries) {
    std::vector<PropSpec> specs;
    for (const auto& [level, prop, value] : entries) specs.push_back({kLevelSym + level, prop, value});
    knowledge.accPhrProp = BuildPropTable(ctx, specs);
}

USelChannel::USelChannel(InstanceContext* c, MIRTData::VoiceInstance* voice) : ctx(c) {
    channel.voice = voice;
    channel.voices = voice;
    const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(MIRTUSel::kStage));
    channel.stageTable[slot] = &Collect;
    channel.stageIds[slot] = 12;
    items.channel = &channel;
    const KD::VoiceKnowledge* k = MIRTData::VoiceOf(voice);
    items.phones = k != nullptr && k->tables != nullptr ? k->tables->symTab2 : nullptr;
    items.voice = voice;
    channel.items = &items;
    tCurrent = this;
}

USelChannel::~USelChannel() {
    m2_defs::RunExport(ctx, "~USelChannel", [&](InstanceContext* i) {
        for (MIRTData::Item*& item : out) MIRTData::DisposeItem(i, item);
        if (channel.itemOutputUSel != nullptr) MIRTItemIO::CloseItemOutput(i, &items, channel.itemOutputUSel);
    });
    // A channel built later may have taken over the pointer and must keep it.
    if (tCurrent == this) tCurrent = nullptr;
}

void USelChannel::CollectItemOutput() {
    uintptr_t words[MIRTItemIO::kUserWords] = {reinterpret_cast<uintptr_t>(this)};
    bool ok = false;
    m2_defs::RunExport(ctx, "CollectItemOutput", [&](InstanceContext* i) {
        MIRTItemIO::NewProcItemOutput(i, &items, channel.itemOutputUSel, &TakeText, words, false, ok);
    });
}

}  // namespace mirt::testsupport
