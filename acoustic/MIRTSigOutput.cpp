/*
 * Delivers the results of synthesis to the channel's own callbacks. Sample blocks go to the sample
 * procedure and end here; selected commands become calls of the event procedure, and their items
 * then travel on to the stage after this one. Init registers the step together with the procedures
 * that make and free the channel record. A channel without a callback is served all the same, and
 * the samples or events concerned are dropped.
 */
#include "acoustic/MIRTSigOutput.h"

#include <cstring>

#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTSigOutput {

using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;

namespace {

// The channel being served; the output list is kept on the stack because
// forwarding may come back into the step for another channel.
struct Vars {
    // Set at the start of each step; a nested step for another channel overwrites it, so the step
    // itself works with its parameter.
    ChannelRecord* channel;
};

void Event(InstanceContext* ctx, ChannelRecord* channel, int32_t event, int32_t v1, int32_t v2, int32_t v3,
           const char* text, int32_t textCap) {
    if (channel->eventProc != nullptr) channel->eventProc(ctx, channel, event, v1, v2, v3, text, textCap);
}

void Commands(InstanceContext* ctx, ChannelRecord* channel, const CommandRec* cmd) {
    for (; cmd != nullptr; cmd = cmd->next) {
        switch (cmd->kind) {
            case CommandKind::MARKER:
                // The full field size is passed as the capacity, not the length of the text.
                Event(ctx, channel, MIRTApplic::kEventMarker, 0, 0, 0, cmd->str, MIRTData::kCmdStrLen);
                break;
            case CommandKind::OUTFILESTART: {
                // Only a start command with val1 = -1 is reported.
                if (cmd->val1 != -1) break;
                int32_t level = 0;
                // strnlen keeps the read inside the field even if the text fills it without a
                // terminating zero.
                const std::string_view name(cmd->str, strnlen(cmd->str, MIRTData::kCmdStrLen));
                // A name that ItemFileLevel recognises is not announced as a signal copy.
                if (!MIRTKnowl::ItemFileLevel(ctx, name, level)) {
                    Event(ctx, channel, MIRTApplic::kEventCopyStart, 0, 0, 0, cmd->str, MIRTData::kCmdStrLen);
                }
                break;
            }
            case CommandKind::OUTFILEEND: Event(ctx, channel, MIRTApplic::kEventCopyEnd, 0, 0, 0, "", 0); break;
            case CommandKind::PHNSTARTPOS:
                // The position is passed twice, halved and as it is: val2 = 600 arrives as 300 and
                // 600.
                Event(ctx, channel, MIRTApplic::kEventPhoneStart, cmd->val1, cmd->val2 / 2, cmd->val2, "", 0);
                break;
            default: break;
        }
    }
}

}  // namespace

void Init(InstanceContext* ctx) {
    // When the registration reports false, the rest is skipped, the stage registration included.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTSigOutput)) return;
    MIRTOS::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTData::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTHooks::Init(ctx);
    // The lambdas only drop the third parameter; the create and dispose procedures reach the
    // record through stageRecords.
    MIRTHooks::RegisterStage(
        ctx, kStage,
        {[](InstanceContext* c, ChannelRecord* ch, void*&) { NewSigOutputChannel(c, ch); },
         [](InstanceContext* c, ChannelRecord* ch, void*&) { DisposeSigOutputChannel(c, ch); }, &SigOutputStep});
    m2_defs::PrepTermination(ctx, "MIRTSigOutput", &m2_defs::EmptyTermination);
}

void SigOutputStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    Vars& v = m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTSigOutput);
    v.channel = channel;
    MIRTData::WorkingMark mark(ctx);
    Item* head = nullptr;
    Item* tail = nullptr;
    if (item->kind == ItemKind::DATA) {
        const MIRTData::SampledData* block = item->data.samples;
        if (block != nullptr && block->count > 0 && channel->sampleProc != nullptr) {
            // The callback must run before the item is disposed of, since it is handed the item's
            // own sample buffer.
            channel->sampleProc(ctx, channel, block->count, block->samples, MIRTData::kMaxSamples);
        }
        MIRTData::DisposeItem(ctx, item);
    } else {
        if (item->kind == ItemKind::CMD) Commands(ctx, channel, item->data.commands);
        // Items other than samples keep going, commands included, after their events were raised.
        // For a sample item the list stays empty.
        MIRTData::AppendItem(ctx, head, tail, item);
    }
    int32_t peak = 0;
    // The working mark is released before forwarding, so this step holds none while later stages
    // run.
    mark.Release(peak);
    MIRTApplic::ForwardAfter(ctx, channel, kStage, head);
}

void NewSigOutputChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* rec = MIRTMem::NewRecord<SigOutputChannel>(ctx, MIRTMem::MemKind::dynamic);
    *rec = SigOutputChannel{0, 0, false};
    channel->stageRecords[kStage] = rec;
}

void DisposeSigOutputChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* rec = static_cast<SigOutputChannel*>(channel->stageRecords[kStage]);
    if (rec == nullptr) return;
    MIRTMem::FreeRecord(ctx, MIRTMem::MemKind::dynamic, rec);
    // Clearing the slot makes a second dispose return early.
    channel->stageRecords[kStage] = nullptr;
}


}  // namespace mirt::MIRTSigOutput
