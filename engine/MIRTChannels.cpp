#include "engine/MIRTChannels.h"

#include <array>
#include <utility>

#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTGrid.h"
#include "engine/MIRTGridData.h"
#include "engine/MIRTHandles.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTStageSlots.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDInOut.h"

namespace mirt::MIRTApplic {

using MIRTData::Item;

namespace {

struct Vars {
    ChannelEngine* engine;
};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTChannels); }

// The step of a stage without one of its own: the item goes on to the slot after the stage.
template <StageId S>
void PassOn(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    ForwardAfter(ctx, channel, S, item);
}

template <StageId... S>
constexpr auto MakePassOn(std::integer_sequence<StageId, S...>) {
    return std::array<MIRTData::StepProc, sizeof...(S)>{&PassOn<S>...};
}
// kPassOn[s - kFirstStage] passes items on for stage s.
template <StageId... I>
constexpr auto MakeStagePassOn(std::integer_sequence<StageId, I...>) {
    return MakePassOn(std::integer_sequence<StageId, (I + kFirstStage)...>{});
}
constexpr auto kPassOn = MakeStagePassOn(std::make_integer_sequence<StageId, kLastStage - kFirstStage + 1>{});

MIRTData::StepProc StepOfStage(const ChannelEngine* e, StageId stage) {
    if (stage == kFinalStage) return &FinalSink;
    if (!IsStage(stage)) return nullptr;
    if (e != nullptr && e->stages[stage].step != nullptr) return e->stages[stage].step;
    return kPassOn[stage - kFirstStage];
}

const ChannelEngine* EngineOf(const ChannelRecord* channel) {
    return static_cast<const ChannelEngine*>(channel->engine);
}

// Clears a pending abort when a reset was requested, keeping an abort that arrives meanwhile.
void CompleteReset(ChannelRecord* channel) {
    uint32_t seen = channel->abortState.load(std::memory_order_acquire);
    while ((seen & kResetRequestedBit) != 0 &&
           !channel->abortState.compare_exchange_weak(seen, 0, std::memory_order_acq_rel)) {
    }
}

void DisposeStages(InstanceContext* ctx, ChannelRecord* channel) {
    const ChannelEngine* e = EngineOf(channel);
    for (StageId s = kFirstStage; s <= kLastStage; ++s) {
        if (e != nullptr && e->stages[s].dispose != nullptr) e->stages[s].dispose(ctx, channel);
    }
}

// Frees everything a channel holds; safe on a channel that was only half made.
void FreeChannel(InstanceContext* ctx, ChannelRecord* channel) {
    DisposeStages(ctx, channel);
    if (channel->grid != nullptr) MIRTGrid::DisposeChannelGrid(ctx, channel, channel->grid);
    if (channel->items != nullptr) {
        if (channel->itemOutput != nullptr) MIRTItemIO::CloseItemOutput(ctx, channel->items, channel->itemOutput);
        if (channel->itemOutputUSel != nullptr) {
            MIRTItemIO::CloseItemOutput(ctx, channel->items, channel->itemOutputUSel);
        }
        MIRTItemIO::DisposeItemTextInput(ctx, channel->items);
        channel->itemInput = nullptr;
    }
    if (channel->output != nullptr) CloseChannelOutput(ctx, channel);
    channel->tag = 0;
    delete channel->output;
    delete channel->items;
    delete channel;
}

void Unlink(ChannelEngine* e, ChannelRecord* channel) {
    ChannelRecord* prev = nullptr;
    for (ChannelRecord* p = e->first; p != nullptr; prev = p, p = p->next) {
        if (p != channel) continue;
        (prev == nullptr ? e->first : prev->next) = p->next;
        if (e->last == p) e->last = prev;
        break;
    }
    channel->next = nullptr;
}

void Close(InstanceContext* ctx, ChannelEngine* e, ChannelRecord* channel, bool finish) {
    if (!channel->started) StartUnstarted(ctx, channel);
    channel->abortState.fetch_or(kResetRequestedBit, std::memory_order_acq_rel);
    if (finish) {
        SendFinish(ctx, channel);
        if (channel->samplesOut != channel->lastPhoneStart) {
            const int32_t pause = e->voice.pausePhone != nullptr ? e->voice.pausePhone(channel->voice) : 0;
            SignalAction(ctx, channel, kEventPhoneStart, pause, 0, 0, "", 0);
        }
    }
    MIRTHandles::Unregister(channel);
    Unlink(e, channel);
    FreeChannel(ctx, channel);
    --e->channelCount;
}

bool EngineStarted(InstanceContext* ctx) {
    const ChannelEngine* e = GetChannelEngine(ctx);
    if (e != nullptr && e->started) return true;
    MIRTOS::RaiseError(ctx, MIRTErr::kEngineState, "MIRT engine not started");
    return false;
}

}  // namespace

void InitChannels(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTChannels)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTData::Init(ctx);
    MIRTGrid::Init(ctx);
    MIRTGridData::Init(ctx);
    MIRTItemIO::Init(ctx);
    SDInOut::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTChannels", &m2_defs::EmptyTermination);
}

void SetChannelEngine(InstanceContext* ctx, ChannelEngine* engine) { V(ctx).engine = engine; }

ChannelEngine* GetChannelEngine(InstanceContext* ctx) {
    return m2_defs::IsRegistered(ctx, ModuleId::MIRTChannels) ? V(ctx).engine : nullptr;
}

ApiCall::ApiCall(InstanceContext* ctx, std::string_view name) : ctx_(ctx), name_(name) {
    MIRTOS::BeginErrorContext(ctx, name, id_);
}

ApiCall::~ApiCall() { MIRTOS::EndErrorContext(ctx_, id_); }

bool ApiCall::Engine() { return EngineStarted(ctx_); }

bool ApiCall::EngineAndChannel(const ChannelRecord* channel) {
    return EngineStarted(ctx_) && CheckChannel(ctx_, channel, name_);
}

int32_t ApiCall::Status() const { return MIRTOS::GetErrorCode(ctx_); }

bool CheckChannel(InstanceContext* ctx, const ChannelRecord* channel, std::string_view procName) {
    if (channel != nullptr && MIRTHandles::IsLive(channel, MIRTHandles::HandleKind::Channel) &&
        channel->tag == kChannelMagic) {
        return true;
    }
    MIRTOS::RaiseError(ctx, MIRTErr::kChannelHandle, "invalid channel handle in procedure '%s'", procName);
    return false;
}

int32_t NewChannel(InstanceContext* ctx, ChannelRecord*& channel) {
    channel = nullptr;
    ApiCall call(ctx, "MIRTApplic.NewChannel");
    if (!call.Engine()) return call.Status();
    ChannelEngine* e = GetChannelEngine(ctx);
    if (e->channelCount >= e->maxChannels) {
        MIRTOS::RaiseError(ctx, MIRTErr::kChannelLimit, "maximum of %d channels exceeded", {}, {}, {},
                           e->maxChannels);
        return call.Status();
    }
    if (e->voices == nullptr || e->voice.setVoice == nullptr) {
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
    ch->engine = e;
    ch->voices = e->voices;
    ch->output = new ChannelOutput;
    InitChannelOutput(*ch->output);
    ch->items = new MIRTItemIO::ItemChannel{};
    ch->items->channel = ch;
    ch->items->inputStage = kFirstStage;
    ch->encoding = 0;
    e->voice.setVoice(ctx, ch, "", true);
    if (e->voice.outputRate != nullptr) ch->sampleRate = e->voice.outputRate(ch->voice);
    for (int32_t i = 0; i < kStageSlots; ++i) {
        const StageId r = ReceiverOfSlot(static_cast<StageSlot>(i));
        ch->stageTable[i] = StepOfStage(e, r);
        ch->stageIds[i] = r;
    }
    ch->items->entryStep = ch->stageTable[SlotIndex(StageSlot::Input)];
    ch->items->entryStage = ch->stageIds[SlotIndex(StageSlot::Input)];
    ch->sampleProc = &InternalSampOut;
    ch->eventProc = &SignalAction;
    if (e->voice.pausePhone != nullptr) ch->lastPhone = e->voice.pausePhone(ch->voice);
    MIRTGrid::NewChannelGrid(ctx, ch, &MIRTGridData::DisposeData, ch->grid);
    for (int32_t i = 0; i < 2; ++i) {
        MIRTGrid::GridLayer* layer = nullptr;
        MIRTGrid::NewLayer(ctx, ch->grid, true, layer);
    }
    const int32_t before = MIRTOS::GetErrorCode(ctx);
    for (StageId s = kFirstStage; s <= kLastStage; ++s) {
        if (e->stages[s].create != nullptr) e->stages[s].create(ctx, ch);
    }
    MIRTItemIO::InitItemTextInput(ctx, ch->items);
    ch->itemInput = ch->items->textInput;
    bool ok1 = false;
    bool ok2 = false;
    MIRTItemIO::NewNoItemOutput(ctx, ch->items, ch->itemOutput, false, ok1);
    MIRTItemIO::NewNoItemOutput(ctx, ch->items, ch->itemOutputUSel, true, ok2);
    const int32_t status = MIRTOS::GetErrorCode(ctx);
    if (!ok1 || !ok2 || (status < 0 && status != before)) return call.Status();
    if (!MIRTHandles::Register(ch, MIRTHandles::HandleKind::Channel, e->handleOwner)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kMemory, "channel not created (handle not registered)");
        return call.Status();
    }
    ch->id = e->nextId++;
    (e->last == nullptr ? e->first : e->last->next) = ch;
    e->last = ch;
    ++e->channelCount;
    made.ch = nullptr;
    channel = ch;
    return call.Status();
}

int32_t CloseChannel(InstanceContext* ctx, ChannelRecord*& channel) {
    ApiCall call(ctx, "MIRTApplic.CloseChannel");
    MIRTMem::FreeUnusedBlocks(ctx, MIRTMem::MemKind::working);
    if (!call.EngineAndChannel(channel)) return call.Status();
    Close(ctx, GetChannelEngine(ctx), channel, true);
    return call.Status();
}

void CloseAllChannels(InstanceContext* ctx) {
    ChannelEngine* e = GetChannelEngine(ctx);
    if (e == nullptr) return;
    while (e->first != nullptr) Close(ctx, e, e->first, false);
}

int32_t GetNrFreeChannels(InstanceContext* ctx, int32_t& count) {
    count = 0;
    ApiCall call(ctx, "MIRTApplic.GetNrFreeChannels");
    if (!call.Engine()) return call.Status();
    const ChannelEngine* e = GetChannelEngine(ctx);
    count = e->maxChannels - e->channelCount;
    return call.Status();
}

void SetInputStage(InstanceContext*, ChannelRecord* channel, StageId stage) {
    channel->output->inputStage = stage;
    if (!IsStage(stage)) return;
    channel->stageTable[SlotIndex(StageSlot::Input)] = StepOfStage(EngineOf(channel), stage);
    channel->items->inputStage = stage;
    channel->items->entryStep = channel->stageTable[SlotIndex(StageSlot::Input)];
}

void SetOutputStage(InstanceContext*, ChannelRecord* channel, StageId stage, int32_t kind) {
    channel->output->outputStage = stage;
    if (!IsStage(stage)) return;
    channel->stageTable[SlotIndex(SlotAfter(stage))] = kind == 0 ? &ItemOutputTap : &GenericBinaryItemTap;
}

void ItemOutputTap(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    MIRTItemIO::WriteItem(ctx, channel->items, channel->itemOutput, item);
    MIRTData::DisposeItem(ctx, item);
}

void GenericBinaryItemTap(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    const ProcGroup<BinaryItemProc>& g = channel->output->props.binaryItems;
    if (g.proc != nullptr) g.proc(ctx, item, g.words);
    MIRTData::DisposeItem(ctx, item);
}

void FinalSink(InstanceContext* ctx, ChannelRecord*, Item* item) { MIRTData::DisposeItem(ctx, item); }

void ForwardAfter(InstanceContext* ctx, ChannelRecord* channel, StageId from, Item* first) {
    if (!IsStage(from)) {
        MIRTData::ForwardItems(ctx, channel, first, &FinalSink, kFinalStage);
        return;
    }
    const int32_t slot = SlotIndex(SlotAfter(from));
    MIRTData::ForwardItems(ctx, channel, first, channel->stageTable[slot], channel->stageIds[slot]);
}

void SendFinish(InstanceContext* ctx, ChannelRecord* channel) {
    CompleteReset(channel);
    if (IsAborted(channel)) return;
    Item* finish = nullptr;
    MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, finish);
    finish->kind = MIRTData::ItemKind::FINISH;
    const int32_t slot = SlotIndex(StageSlot::Input);
    MIRTData::ForwardItems(ctx, channel, finish, channel->stageTable[slot], channel->stageIds[slot]);
}

}  // namespace mirt::MIRTApplic
