/*
 * Gives the synthesis input code access to channels through a table of functions, so that it can
 * work on them without going through the channel record itself. InstallChannelLayer fills the
 * table and hands it over with SetChannelLayer; the functions above it are the entries and their
 * helpers. Some entries look the channel up in the handle registry first, while the others use the
 * pointer directly and need a live channel from their caller.
 */
#include "engine/MIRTChannelLayer.h"

#include <cstring>
#include <string>

#include "engine/MIRTApplic.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTHandles.h"
#include "engine/MIRTStageSlots.h"
#include "engine/MIRTSynthChannel.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDInOut.h"

namespace mirt::MIRTApplic {

namespace {

namespace KD = MIRTKnowlDef;

bool EngineStarted(InstanceContext* ctx) {
    // The registration is tested first, because Engine(ctx) relies on the state of a registered
    // module.
    return m2_defs::IsRegistered(ctx, ModuleId::MIRTApplic) && Engine(ctx).started;
}

// A channel of this engine that is still registered.
bool IsOwnChannel(InstanceContext* ctx, ChannelRecord* channel) {
    return MIRTHandles::IsLiveOwned(channel, MIRTHandles::HandleKind::Channel, &Engine(ctx));
}

// Packs the arguments of a LockedProc into the single pointer that WithLive passes on. It is a
// local of WithLiveChannel, so nothing may keep its address beyond the call.
struct LockedCall {
    InstanceContext* ctx;
    ChannelRecord* channel;
    LockedProc proc;
    void* arg;
};

// Runs proc only if the engine is started and the channel is still registered; otherwise proc does
// not run and the result is FALSE.
bool WithLiveChannel(InstanceContext* ctx, ChannelRecord* channel, LockedProc proc, void* arg) {
    if (!EngineStarted(ctx)) return false;
    LockedCall call{ctx, channel, proc, arg};
    return MIRTHandles::WithLive(
        channel, MIRTHandles::HandleKind::Channel,
        [](void* a) {
            auto* c = static_cast<LockedCall*>(a);
            c->proc(c->ctx, c->channel, c->arg);
        },
        &call);
}

// Gives nullptr for a channel without output or with output of another kind. Stopping and
// restarting then do nothing.
SDInOut::SDStream* Stream(ChannelRecord* channel) {
    return channel->output != nullptr && channel->output->kind == OutputKind::stream ? channel->output->stream
                                                                                     : nullptr;
}

void StopOutput(InstanceContext* ctx, ChannelRecord* channel) {
    if (SDInOut::SDStream* s = Stream(channel)) SDInOut::StopOutput(ctx, s);
}

// Goes through WithLiveChannel, so it has no effect on a channel that has gone in the meantime.
// StopOutput makes no such check and must be given a live channel.
void RestartOutput(InstanceContext* ctx, ChannelRecord* channel) {
    WithLiveChannel(
        ctx, channel,
        [](InstanceContext* c, ChannelRecord* ch, void*) {
            if (SDInOut::SDStream* s = Stream(ch)) SDInOut::RestartOutput(c, s);
        },
        nullptr);
}

void StartIfNeeded(InstanceContext* ctx, ChannelRecord* channel) {
    if (channel->started) return;
    // StartChannel delivers a rate, which is not needed here.
    int32_t rate = 0;
    StartChannel(ctx, channel, rate);
}

// Step and stage id come from the same slot and must be used as a pair.
void InputSlot(InstanceContext*, ChannelRecord* channel, MIRTData::StepProc& step, StageId& stage) {
    step = channel->stageTable[SlotIndex(StageSlot::Input)];
    stage = channel->stageIds[SlotIndex(StageSlot::Input)];
}

// The text belongs to the calling thread and is overwritten by its next call, for whatever
// channel; copy it to keep it. No voice gives nullptr, a voice without a path list gives an empty
// string.
const char* VoiceDataPaths(InstanceContext*, ChannelRecord* channel) {
    const KD::VoiceKnowledge* v = MIRTData::VoiceOf(channel->voice);
    if (v == nullptr) return nullptr;
    // The record's list need not be terminated; hand on a terminated copy.
    thread_local std::string paths;
    paths.assign(v->pathList != nullptr ? v->pathList->paths : "",
                 v->pathList != nullptr ? strnlen(v->pathList->paths, KD::kPathListLen) : 0);
    return paths.c_str();
}

MIRTItemIO::ItemChannel* ItemChannelOf(InstanceContext* ctx, ChannelRecord* channel) {
    // Refreshed on each request, before the pointer is handed out.
    RefreshItemChannel(ctx, channel);
    return channel->items;
}

void ProsodySymbols(InstanceContext* ctx, ChannelRecord* channel, int32_t& alphabet, int32_t& language) {
    const KD::VoiceKnowledge* v = MIRTData::VoiceOf(channel->voice);
    const KD::SymTable* table = v != nullptr && v->tables != nullptr ? v->tables->symTab1 : nullptr;
    // Both stay -1 when there is no voice or no symbol table, so a caller can tell that nothing
    // was looked up.
    alphabet = -1;
    language = -1;
    if (table == nullptr) return;
    alphabet = MIRTKnowl::VoiceAlphabetSymId(ctx, table, "x-MIRT-mirtpa");
    language = MIRTKnowl::AlphabetSymId(ctx, table, std::string_view(v->language, strnlen(v->language, sizeof v->language)));
}

// At most cap-1 characters of a name of at most srcCap characters, zero-filled.
void CopyName(char* dst, int32_t cap, const char* src, int32_t srcCap) {
    std::memset(dst, 0, static_cast<size_t>(cap));
    if (src == nullptr) return;
    const size_t n = strnlen(src, static_cast<size_t>(srcCap));
    // One byte is held back, and the memset has made it the terminator: with cap 4, "abcdef"
    // becomes "abc" and a zero.
    std::memcpy(dst, src, n < static_cast<size_t>(cap - 1) ? n : static_cast<size_t>(cap - 1));
}

// Copies values and names, so the result does not change with the channel. A missing voice or
// context gives an empty name.
void ReadModifiers(InstanceContext*, ChannelRecord* ch, SynthModifiers& m) {
    m.speed = ch->speed;
    m.pitch = ch->pitch;
    m.volume = ch->volume;
    m.sigSpeed = ch->sigSpeed;
    m.pitchMult = ch->pitchMult;
    m.pitchAdd = ch->pitchAdd;
    m.jitterOn = ch->jitterOn ? 1 : 0;
    m.jitFrequ = ch->jitFrequ;
    m.jitVar = ch->jitVar;
    m.jitWeight = ch->jitWeight;
    m.resampFactor = ch->resampFactor;
    m.resampQuality = ch->resampQuality;
    m.echoDelay = ch->echoDelay;
    m.echoDecay = ch->echoDecay;
    m.echoPortion = ch->echoPortion;
    const KD::VoiceKnowledge* v = MIRTData::VoiceOf(ch->voice);
    CopyName(m.voice, kModifierNameLen, v != nullptr ? v->pkgName : nullptr, KD::kAttribNameLen);
    CopyName(m.preprocContext, kModifierNameLen, ch->preprocContext != nullptr ? ch->preprocContext->name : nullptr,
             MIRTData::kContextNameLen);
    // The prosody context name is left empty for every channel.
    CopyName(m.prosodyContext, kModifierNameLen, nullptr, 0);
    m.markupMode = ch->markupMode;
}

}  // namespace

void InstallChannelLayer(InstanceContext* ctx) {
    InitSynthInput(ctx);
    // Value-initialised, so an entry that is not set below is nullptr and not a stray value.
    ChannelLayer l{};
    l.engineStarted = &EngineStarted;
    l.isChannel = &IsOwnChannel;
    l.withLiveChannel = &WithLiveChannel;
    l.stopOutput = &StopOutput;
    l.restartOutput = &RestartOutput;
    l.status = [](InstanceContext* c) { return MIRTOS::GetErrorCode(c); };
    l.startChannel = &StartIfNeeded;
    l.inputSlot = &InputSlot;
    // Hands out an address inside the channel record, which is valid only as long as the channel.
    l.pendingUnit = [](InstanceContext*, ChannelRecord* ch) { return &ch->pendingUnit; };
    l.clearIgnoreSignal = [](InstanceContext*, ChannelRecord* ch) { ch->ignoreSignal = false; };
    l.voiceDataPaths = &VoiceDataPaths;
    l.itemChannel = &ItemChannelOf;
    l.prosodySymbols = &ProsodySymbols;
    l.readModifiers = &ReadModifiers;
    l.setEcho = [](InstanceContext*, ChannelRecord* ch, int32_t delay, int32_t decay, int32_t portion) {
        ch->echoDelay = delay;
        ch->echoDecay = decay;
        ch->echoPortion = portion;
    };
    l.setResampling = [](InstanceContext*, ChannelRecord* ch, int32_t factor, int32_t quality) {
        ch->resampFactor = factor;
        ch->resampQuality = quality;
    };
    // Handed over last, when the entries above are in place.
    SetChannelLayer(ctx, l);
}

}  // namespace mirt::MIRTApplic
