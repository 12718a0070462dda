/*
 * Creates and closes channels, keeps them in the engine's linked list, and maintains the slot
 * tables that carry items from stage to stage. NewChannel fills a record, registers its handle and
 * only then links it; Close sends the last item if asked, withdraws the handle, waits for the
 * channel lock, and then unlinks and frees. ForwardAfter hands items to the step in the slot
 * behind the sending stage, so SetInputStage and SetOutputStage reroute a channel by replacing one
 * entry. ApiCall gives the public calls their error context and their checks.
 */
#include "engine/MIRTChannels.h"

#include "engine/MIRTApplicTranscr.h"

#include <array>
#include <mutex>
#include <utility>

#include "engine/MIRTApplic.h"
#include "engine/MIRTApplicTranscr.h"
#include "engine/MIRTCallState.h"
#include "engine/MIRTChannelItemSettings.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTGrid.h"
#include "engine/MIRTGridData.h"
#include "engine/MIRTHandles.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTStageSlots.h"
#include "engine/MIRTAbort.h"
#include "engine/MIRTSynthChannel.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"

namespace mirt::MIRTApplic {

using MIRTData::Item;

namespace {

// The step of a stage without one of its own: the item goes on to the slot after the stage.
template <StageId S>
void PassOn(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    ForwardAfter(ctx, channel, S, item);
}

// A step procedure is not told which stage it stands for, so each stage needs a function of its
// own; the expansion instantiates one PassOn per stage number.
template <StageId... S>
constexpr auto MakePassOn(std::integer_sequence<StageId, S...>) {
    return std::array<MIRTData::StepProc, sizeof...(S)>{&PassOn<S>...};
}
// kPassOn[s - kFirstStage] passes items on for stage s.
template <StageId... I>
constexpr auto MakeStagePassOn(std::integer_sequence<StageId, I...>) {
    // Shifts the zero-based sequence so that index 0 stands for kFirstStage, which is why
    // StepOfStage subtracts kFirstStage when it looks up a step.
    return MakePassOn(std::integer_sequence<StageId, (I + kFirstStage)...>{});
}
constexpr auto kPassOn = MakeStagePassOn(std::make_integer_sequence<StageId, kLastStage - kFirstStage + 1>{});

// The registered step of a stage, else one that passes its items on through the channel's table.
MIRTData::StepProc StepOfStage(InstanceContext* ctx, StageId stage) {
    // The final stage is tested first because it has a fixed step and no hook entry. A number that
    // is neither final nor a stage gives null.
    if (stage == kFinalStage) return &FinalSink;
    if (!IsStage(stage)) return nullptr;
    const MIRTData::StepProc step = MIRTHooks::GetStage(ctx, stage).step;
    return step != nullptr ? step : kPassOn[stage - kFirstStage];
}

// Each registered dispose procedure is called whatever its create procedure did, so it must accept
// a record that was never filled.
void DisposeStages(InstanceContext* ctx, ChannelRecord* channel) {
    for (StageId s = kFirstStage; s <= kLastStage; ++s) {
        const MIRTHooks::StageDisposeProc dispose = MIRTHooks::GetStage(ctx, s).dispose;
        if (dispose != nullptr) dispose(ctx, channel, channel->stageRecords[s]);
    }
}

// Frees everything a channel holds; safe on a channel that was only half made.
void FreeChannel(InstanceContext* ctx, ChannelRecord* channel) {
    // Stages go first, while the grid, items and output still exist. The item outputs are then
    // closed before the item channel they belong to is deleted, and the channel's output is closed
    // before its record goes.
    DisposeStages(ctx, channel);
    if (channel->grid != nullptr) MIRTGrid::DisposeChannelGrid(ctx, channel, channel->grid);
    if (channel->items != nullptr) {
        if (channel->itemOutput != nullptr) MIRTItemIO::CloseItemOutput(ctx, channel->items, channel->itemOutput);
        if (channel->itemOutputUSel != nullptr) {
            MIRTItemIO::CloseItemOutput(ctx, channel->items, channel->itemOutputUSel);
        }
        MIRTItemIO::DisposeItemTextInput(ctx, channel->items);
        // Only cleared, not freed: it is an alias of the item channel's text input, which the call
        // before has disposed of.
        channel->itemInput = nullptr;
    }
    if (channel->output != nullptr) CloseChannelOutput(ctx, channel);
    DisposeTranscrBuffer(ctx, channel);
    channel->tag = 0;
    delete channel->output;
    delete channel->items;
    delete channel;
}

// Keeps both ends of the list right. Removing C from A, B, C makes B the last channel; removing
// the only channel leaves both ends null. A channel that is not in the list leaves the list
// unchanged.
void Unlink(EngineRecord& e, ChannelRecord* channel) {
    ChannelRecord* prev = nullptr;
    for (ChannelRecord* p = e.firstChannel; p != nullptr; prev = p, p = p->next) {
        if (p != channel) continue;
        (prev == nullptr ? e.firstChannel : prev->next) = p->next;
        if (e.lastChannel == p) e.lastChannel = prev;
        break;
    }
    channel->next = nullptr;
}

void Close(InstanceContext* ctx, EngineRecord& e, ChannelRecord* channel, bool finish) {
    // A channel that was never fed still gets its held properties applied, so a requested item
    // file is created with its header.
    if (!channel->started) StartUnstarted(ctx, channel);
    // Set before SendFinish, which begins with CompleteAbortReset and only then tests for an
    // abort.
    channel->abortState.fetch_or(kResetRequestedBit, std::memory_order_acq_rel);
    if (finish) {
        SendFinish(ctx, channel);
        // Samples since the last phone start belong to a phone whose length has not been reported.
        // The pause phone serves as its successor, so SignalAction reports it: a start at 8000 and
        // a total of 9600 give 1600. Equal values mean nothing is left to report.
        if (channel->samplesOut != channel->lastPhoneStart) {
            SignalAction(ctx, channel, kEventPhoneStart, VoicePausePhone(channel->voice), 0, 0, "", 0);
        }
    }
    // Waits for the aborts of other threads that hold the channel; later ones
    // find it gone, and one that found it live before finishes under the lock.
    MIRTHandles::Unregister(channel);
    { const std::lock_guard<std::mutex> lock(ChannelLock(ctx)); }
    Unlink(e, channel);
    FreeChannel(ctx, channel);
    --e.channelCount;
}

// Registration is tested before the engine record is fetched. An absent module and an engine that
// has not started raise the same error.
bool EngineStarted(InstanceContext* ctx) {
    if (m2_defs::IsRegistered(ctx, ModuleId::MIRTApplic) && Engine(ctx).started) return true;
    MIRTOS::RaiseError(ctx, MIRTErr::kEngineState, "MIRT engine not started");
    return false;
}

}  // namespace

int32_t VoiceOutputRate(const MIRTData::VoiceInstance* voice) {
    const MIRTKnowlDef::VoiceKnowledge* v = MIRTData::VoiceOf(voice);
    // Index 1 is the output rate and index 0 the synthesis rate; without a voice both functions
    // return 0.
    return v != nullptr ? v->sampleRates[1] : 0;
}

int32_t VoiceSynthesisRate(const MIRTData::VoiceInstance* voice) {
    const MIRTKnowlDef::VoiceKnowledge* v = MIRTData::VoiceOf(voice);
    return v != nullptr ? v->sampleRates[0] : 0;
}

int32_t VoicePausePhone(const MIRTData::VoiceInstance* voice) {
    constexpr int32_t kPauseSlot = 20;
    const MIRTKnowlDef::VoiceKnowledge* v = MIRTData::VoiceOf(voice);
    // Each link of the chain may be null, and any gap gives phone 0.
    if (v == nullptr || v->tables == nullptr || v->tables->implIds == nullptr) return 0;
    return v->tables->implIds->slots[kPauseSlot];
}

// Must follow each change of voice, since the item channel keeps its own pointers. Without a voice
// the symbol tables become null and do not go on pointing into the previous voice.
void RefreshItemChannel(InstanceContext* ctx, ChannelRecord* channel) {
    MIRTItemIO::ItemChannel* ic = channel->items;
    if (ic == nullptr) return;
    ic->voice = channel->voice;
    FillItemSettings(ctx, channel, ic->settings);
    const MIRTKnowlDef::VoiceKnowledge* v = MIRTData::VoiceOf(channel->voice);
    const MIRTKnowlDef::LingTables* t = v != nullptr ? v->tables : nullptr;
    ic->graphemes = t != nullptr ? t->symTab1 : nullptr;
    ic->phones = t != nullptr ? t->symTab2 : nullptr;
    ic->categories = t != nullptr ? t->symTab3 : nullptr;
    ic->features = t != nullptr ? t->symTab4 : nullptr;
}

// The constructor opens the error context and the destructor closes it under the same id. In
// "return call.Status()" the code is read before the destructor runs, so the context is still open
// at that moment.
ApiCall::ApiCall(InstanceContext* ctx, std::string_view name) : ctx_(ctx), name_(name) {
    MIRTOS::BeginErrorContext(ctx, name, id_);
}

ApiCall::~ApiCall() { MIRTOS::EndErrorContext(ctx_, id_); }

bool ApiCall::Engine() { return EngineStarted(ctx_); }

bool ApiCall::EngineAndChannel(const ChannelRecord* channel) {
    // The engine is checked first, so a call before the start reports the engine state and not a
    // bad handle.
    return EngineStarted(ctx_) && CheckChannel(ctx_, channel, name_);
}

int32_t ApiCall::Status() const { return MIRTOS::GetErrorCode(ctx_); }

bool IsChannelOf(InstanceContext* ctx, const ChannelRecord* channel) {
    // A channel belongs to the instance whose engine made it; another engine's is not live here.
    return channel != nullptr && MIRTHandles::IsLiveOwned(channel, MIRTHandles::HandleKind::Channel, ctx) &&
           channel->tag == kChannelMagic;
}

bool CheckChannel(InstanceContext* ctx, const ChannelRecord* channel, std::string_view procName) {
    if (IsChannelOf(ctx, channel)) return true;
    MIRTOS::RaiseError(ctx, MIRTErr::kChannelHandle, "invalid channel handle in procedure '%s'", procName);
    return false;
}

// channel stays null on each failing path, and the status carries the reason.
int32_t NewChannel(InstanceContext* ctx, ChannelRecord*& channel) {
    channel = nullptr;
    ApiCall call(ctx, "MIRTApplic.NewChannel");
    if (!call.Engine()) return call.Status();
    EngineRecord& e = Engine(ctx);
    // With maxChannels 4 the fifth open channel is refused; Close lowers the count again.
    if (e.channelCount >= e.maxChannels) {
        MIRTOS::RaiseError(ctx, MIRTErr::kChannelLimit, "maximum of %d channels exceeded", {}, {}, {},
                           e.maxChannels);
        return call.Status();
    }
    if (e.voices == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kChannelNotMade, "channel not created (no voices available)");
        return call.Status();
    }
    // Freed on every way out until it is linked.
    struct HalfMade {
        InstanceContext* ctx;
        ChannelRecord* ch;
        ~HalfMade() {
            if (ch != nullptr) FreeChannel(ctx, ch);
        }
    } made{ctx, new ChannelRecord};
    ChannelRecord* ch = made.ch;
    ch->tag = kChannelMagic;
    ch->engine = &e;
    ch->voices = e.voices;
    ch->output = new ChannelOutput;
    InitChannelOutput(*ch->output);
    ch->items = new MIRTItemIO::ItemChannel{};
    ch->items->channel = ch;
    ch->items->inputStage = kFirstStage;
    ch->encoding = 0;
    // Comes before the item tables, the sample rate and the initial lastPhone, all of which are
    // taken from the voice.
    MIRTData::SetVoice(ctx, ch, "", true);
    RefreshItemChannel(ctx, ch);
    ch->sampleRate = VoiceOutputRate(ch->voice);
    // Each slot holds a step and the id of the stage that receives there. ForwardAfter passes the
    // two on together, so they are filled from the same receiver.
    for (int32_t i = 0; i < kStageSlots; ++i) {
        const StageId r = ReceiverOfSlot(static_cast<StageSlot>(i));
        ch->stageTable[i] = StepOfStage(ctx, r);
        ch->stageIds[i] = r;
    }
    // The item channel keeps a copy of the Input slot, so a change of the input stage has to
    // update both places.
    ch->items->entryStep = ch->stageTable[SlotIndex(StageSlot::Input)];
    ch->items->entryStage = ch->stageIds[SlotIndex(StageSlot::Input)];
    ch->sampleProc = &InternalSampOut;
    ch->eventProc = &SignalAction;
    ch->lastPhone = VoicePausePhone(ch->voice);
    MIRTGrid::NewChannelGrid(ctx, ch, &MIRTGridData::DisposeData, ch->grid);
    for (int32_t i = 0; i < 2; ++i) {
        MIRTGrid::GridLayer* layer = nullptr;
        MIRTGrid::NewLayer(ctx, ch->grid, true, layer);
    }
    // Remembers an error that was already pending, so it is not blamed on this channel. With 0
    // before and -104 after, creation fails; with -104 both before and after, it goes on.
    const int32_t before = MIRTOS::GetErrorCode(ctx);
    for (StageId s = kFirstStage; s <= kLastStage; ++s) {
        const MIRTHooks::StageCreateProc create = MIRTHooks::GetStage(ctx, s).create;
        if (create != nullptr) create(ctx, ch, ch->stageRecords[s]);
    }
    MIRTItemIO::InitItemTextInput(ctx, ch->items);
    ch->itemInput = ch->items->textInput;
    bool ok1 = false;
    bool ok2 = false;
    // Both item outputs begin as outputs that write nothing. Start replaces the first one when an
    // item file or text items are requested.
    MIRTItemIO::NewNoItemOutput(ctx, ch->items, ch->itemOutput, false, ok1);
    MIRTItemIO::NewNoItemOutput(ctx, ch->items, ch->itemOutputUSel, true, ok2);
    const int32_t status = MIRTOS::GetErrorCode(ctx);
    if (!ok1 || !ok2 || (status < 0 && status != before)) return call.Status();
    // The last step that can fail. The engine's list is touched only afterwards, so a failed
    // channel is freed without having to be unlinked.
    if (!MIRTHandles::Register(ch, MIRTHandles::HandleKind::Channel, ctx)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kMemory, "channel not created (handle not registered)");
        return call.Status();
    }
    ch->id = e.nextChannelId++;
    (e.lastChannel == nullptr ? e.firstChannel : e.lastChannel->next) = ch;
    e.lastChannel = ch;
    ++e.channelCount;
    // Ownership passes to the engine's list; with the pointer cleared, the guard frees nothing on
    // return.
    made.ch = nullptr;
    channel = ch;
    return call.Status();
}

int32_t CloseChannel(InstanceContext* ctx, ChannelRecord*& channel) {
    ApiCall call(ctx, "MIRTApplic.CloseChannel");
    // Runs before the handle is checked, so unused working memory is released even if the channel
    // turns out to be invalid.
    MIRTMem::FreeUnusedBlocks(ctx, MIRTMem::MemKind::working);
    if (!call.EngineAndChannel(channel)) return call.Status();
    Close(ctx, Engine(ctx), channel, true);
    return call.Status();
}

void CloseAllChannels(InstanceContext* ctx) {
    if (!m2_defs::IsRegistered(ctx, ModuleId::MIRTApplic)) return;
    // The loop restarts from the head each time, because Close unlinks and frees the channel and
    // its next pointer cannot be read afterwards. No finish item is sent.
    EngineRecord& e = Engine(ctx);
    while (e.firstChannel != nullptr) Close(ctx, e, e.firstChannel, false);
}

void DiscardChannel(InstanceContext* ctx, ChannelRecord* channel) {
    // An invalid channel is ignored without an error, unlike in CloseChannel, and a valid one is
    // closed without a finish item.
    if (m2_defs::IsRegistered(ctx, ModuleId::MIRTApplic) && IsChannelOf(ctx, channel)) {
        Close(ctx, Engine(ctx), channel, false);
    }
}

void SetInputStage(InstanceContext* ctx, ChannelRecord* channel, StageId stage) {
    channel->output->inputStage = stage;
    // An unknown stage is recorded in the output, but the routing stays as it was.
    if (!IsStage(stage)) return;
    channel->stageTable[SlotIndex(StageSlot::Input)] = StepOfStage(ctx, stage);
    channel->items->inputStage = stage;
    channel->items->entryStep = channel->stageTable[SlotIndex(StageSlot::Input)];
}

void SetOutputStage(InstanceContext*, ChannelRecord* channel, StageId stage, int32_t kind) {
    channel->output->outputStage = stage;
    if (!IsStage(stage)) return;
    // The tap takes the slot behind the stage, so it receives what the stage sends. Both taps
    // dispose of the item, so later stages get nothing from it.
    channel->stageTable[SlotIndex(SlotAfter(stage))] = kind == 0 ? &ItemOutputTap : &GenericBinaryItemTap;
}

void ItemOutputTap(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    MIRTItemIO::WriteItem(ctx, channel->items, channel->itemOutput, item);
    MIRTData::DisposeItem(ctx, item);
}

void GenericBinaryItemTap(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    const ProcGroup<BinaryItemProc>& g = channel->output->props.binaryItems;
    if (g.proc != nullptr) {
        const MIRTCallState::CallbackScope host(ctx);
        // The host may use the item only during this call, as it is disposed of right afterwards,
        // with or without a procedure.
        g.proc(ctx, item, g.words);
    }
    MIRTData::DisposeItem(ctx, item);
}

void FinalSink(InstanceContext* ctx, ChannelRecord*, Item* item) { MIRTData::DisposeItem(ctx, item); }

void ForwardAfter(InstanceContext* ctx, ChannelRecord* channel, StageId from, Item* first) {
    if (!IsStage(from)) {
        // A sender that is not a stage has no following slot; FinalSink disposes of the items so
        // that they do not leak.
        MIRTData::ForwardItems(ctx, channel, first, &FinalSink, kFinalStage);
        return;
    }
    const int32_t slot = SlotIndex(SlotAfter(from));
    MIRTData::ForwardItems(ctx, channel, first, channel->stageTable[slot], channel->stageIds[slot]);
}

void SendFinish(InstanceContext* ctx, ChannelRecord* channel) {
    CompleteAbortReset(ctx, channel);
    // Tested before the item is made, so an aborted channel leaves nothing to free.
    if (IsAborted(channel)) return;
    Item* finish = nullptr;
    MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, finish);
    finish->kind = MIRTData::ItemKind::FINISH;
    const int32_t slot = SlotIndex(StageSlot::Input);
    // The finish item enters at the Input slot and takes the same route as other items, so it
    // arrives behind everything sent earlier.
    MIRTData::ForwardItems(ctx, channel, finish, channel->stageTable[slot], channel->stageIds[slot]);
}

}  // namespace mirt::MIRTApplic
