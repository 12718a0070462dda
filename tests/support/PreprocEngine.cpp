/*
 * Builds an export with two voices, hooks the caller's step into stage 4, starts the engine on
 * that export and opens a channel. Items are then made in dynamic memory and pushed into a stage
 * through the channel's stage table. Success is tracked in two steps, engine and channel, because
 * the destructor has to undo exactly what was reached.
 */
#include "tests/support/PreprocEngine.h"

#include "engine/MIRTApplic.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTSysConf.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTMem.h"

namespace mirt::testsupport {

using MIRTData::Item;
using MIRTMem::MemKind;

PreprocEngine::PreprocEngine(InstanceContext* ctx, const PreprocVoiceSpec& spec, MIRTData::StepProc afterStage3)
    : ctx_(ctx), builder_(std::make_unique<ExportBuilder>(ctx)) {
    BareVoiceSpec voice;
    voice.name = "anna";
    voice.dataPath = spec.dataPath;
    voice.userNetworks = spec.userNetworks;
    builder_->AddVoice(voice).userFullLex[0] = spec.userLexicon;
    // The same specification is reused, so "plain" keeps the data path of "anna" but loses the
    // networks, and it gets no user lexicon.
    voice.name = "plain";
    voice.userNetworks.clear();
    builder_->AddVoice(voice);
    MIRTHooks::StageProcs tap;
    tap.step = afterStage3;
    // Registered before the start, so the step is already in place when the engine comes up.
    MIRTHooks::RegisterStage(ctx, 4, tap);
    MIRTSysConf::SysConf sysConf{};
    MIRTSysConf::DefaultSysConf(ctx, sysConf);
    // Stays -1 unless StartupEngine returns, so a run that ends early counts as not started.
    int32_t status = -1;
    m2_defs::RunExport(ctx, "Start",
                       [&](InstanceContext* c) { status = MIRTApplic::StartupEngine(c, builder_->Export(), sysConf); });
    started_ = status == 0;
    // A started engine without a channel leaves started_ true, so the destructor still shuts it
    // down although Started() is false.
    if (started_ && MIRTApplic::NewChannel(ctx, channel_) != 0) channel_ = nullptr;
}

PreprocEngine::~PreprocEngine() {
    // The channel belongs to the running engine and is closed before the shutdown. The builder is
    // a member and outlives this body, so it is still there while the engine goes down.
    if (channel_ != nullptr) MIRTApplic::CloseChannel(ctx_, channel_);
    if (started_) {
        MIRTResources::ResourceExport* back = nullptr;
        MIRTApplic::ShutdownEngine(ctx_, back);
    }
}

void PreprocEngine::ToStage3(Item* item) {
    const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::StageSlot::AfterSimpleToken);
    // The step and its id come from the same slot, as the two tables run in parallel.
    MIRTData::ForwardItems(ctx_, channel_, item, channel_->stageTable[slot], channel_->stageIds[slot]);
}

void PreprocEngine::ToInput(Item* item) {
    const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::StageSlot::Input);
    MIRTData::ForwardItems(ctx_, channel_, item, channel_->stageTable[slot], channel_->stageIds[slot]);
}

Item* PreprocEngine::NewItemOf(MIRTData::ItemKind kind) {
    Item* item = nullptr;
    MIRTData::NewItem(ctx_, MemKind::dynamic, item);
    item->kind = kind;
    return item;
}

Item* PreprocEngine::NewToken(MIRTData::SimpleTokenType type, const std::string& text, int32_t value) {
    Item* item = NewItemOf(MIRTData::ItemKind::STOK);
    MIRTData::NewSimpleTokenRec(ctx_, MemKind::dynamic, item->data.stok);
    item->data.stok->type = type;
    BoundedText(item->data.stok->text).Assign(text);
    item->data.stok->value = value;
    return item;
}

Item* PreprocEngine::NewCommand(MIRTData::CommandKind kind, int32_t val1, const std::string& str) {
    Item* item = NewItemOf(MIRTData::ItemKind::CMD);
    MIRTData::NewCommandRec(ctx_, MemKind::dynamic, item->data.commands);
    item->data.commands->kind = kind;
    item->data.commands->val1 = val1;
    BoundedText(item->data.commands->str).Assign(str);
    return item;
}

}  // namespace mirt::testsupport
