// The channel layer over the engine's own channels.
#include <algorithm>
#include <cstring>

#include "engine/MIRTApplic.h"
#include "engine/MIRTCallState.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTDataVoice.h"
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

// The registration test comes first, so Engine(ctx) is only reached when the module is registered
// in this instance.
bool Started(InstanceContext* ctx) { return m2_defs::IsRegistered(ctx, ModuleId::MIRTApplic) && Engine(ctx).started; }

// Reads the tag through the pointer, so anything but null must point at readable memory. A
// matching tag does not show that the channel belongs to this instance; Live asks that.
bool Tagged(InstanceContext*, ChannelRecord* channel) { return channel != nullptr && channel->tag == kChannelMagic; }

bool Live(InstanceContext* ctx, ChannelRecord* channel) { return IsChannelOf(ctx, channel); }

// False means that proc was not run. The lock is held from the liveness test until proc returns,
// so proc must not call Restart or WithLive for the same instance: the mutex is not recursive.
bool WithLive(InstanceContext* ctx, ChannelRecord* channel, LockedProc proc, void* arg) {
    std::lock_guard<std::mutex> lock(ChannelLock(ctx));
    if (!Started(ctx) || !Live(ctx, channel)) return false;
    proc(ctx, channel, arg);
    return true;
}

// Null both for a channel without output and for an output of another kind; Stop and Restart then
// do nothing.
SDInOut::SDStream* Stream(ChannelRecord* channel) {
    const ChannelOutput* out = channel->output;
    return out != nullptr && out->kind == OutputKind::stream ? out->stream : nullptr;
}

// Takes no lock itself, unlike Restart, which would block a caller that already holds the channel
// lock.
void Stop(InstanceContext* ctx, ChannelRecord* channel) {
    if (SDInOut::SDStream* s = Stream(channel)) SDInOut::StopOutput(ctx, s);
}

void Restart(InstanceContext* ctx, ChannelRecord* channel) {
    std::lock_guard<std::mutex> lock(ChannelLock(ctx));
    if (SDInOut::SDStream* s = Stream(channel)) SDInOut::RestartOutput(ctx, s);
}

void Start(InstanceContext* ctx, ChannelRecord* channel) {
    if (channel->started) {
        // A channel whose output failed to open keeps reporting it: its input makes no sound.
        ReportOutputFailure(ctx, channel);
        return;
    }
    int32_t rate = 0;
    // The call needs a rate argument, but nothing here reads the value afterwards.
    StartChannel(ctx, channel, rate);
}

void Input(InstanceContext*, ChannelRecord* channel, MIRTData::StepProc& step, StageId& stage) {
    // One index serves both arrays, so the step and the stage id describe the same stage.
    const int32_t slot = SlotIndex(StageSlot::Input);
    step = channel->stageTable[slot];
    stage = channel->stageIds[slot];
}

std::string_view PathsOf(const KD::VoiceKnowledge* v) {
    if (v == nullptr || v->pathList == nullptr) return {};
    const char* p = v->pathList->paths;
    // The search stops at kPathListLen, so a completely filled array needs no terminator. The view
    // points into the voice's own list and must not outlive it.
    return {p, static_cast<size_t>(std::find(p, p + KD::kPathListLen, '\0') - p)};
}

bool DataPaths(InstanceContext*, ChannelRecord* channel, std::string_view& paths) {
    const KD::VoiceKnowledge* v = MIRTData::VoiceOf(channel->voice);
    paths = PathsOf(v);
    // The result tells whether there is a voice, not whether it has paths: a voice without a path
    // list gives true and an empty view.
    return v != nullptr;
}

// The item reader follows the current voice; its path list is kept beside the channel's view.
MIRTItemIO::ItemChannel* Items(InstanceContext* ctx, ChannelRecord* channel) {
    // Must come before channel->items is read, so that the pointer is the one the refresh leaves
    // behind.
    RefreshItemChannel(ctx, channel);
    MIRTItemIO::ItemChannel* ic = channel->items;
    if (ic != nullptr) {
        const KD::VoiceKnowledge* v = MIRTData::VoiceOf(channel->voice);
        // Set again at every call, to null if need be, so the reader does not keep the list of an
        // earlier voice.
        ic->dataPaths = v != nullptr && v->pathList != nullptr ? v->pathList->paths : nullptr;
        Input(ctx, channel, ic->entryStep, ic->entryStage);
    }
    return ic;
}

void ProsodySymbols(InstanceContext* ctx, ChannelRecord* channel, int32_t& alphabet, int32_t& language) {
    const KD::VoiceKnowledge* v = MIRTData::VoiceOf(channel->voice);
    const KD::SymTable* phones = v != nullptr && v->tables != nullptr ? v->tables->symTab2 : nullptr;
    alphabet = MIRTKnowl::VoiceAlphabetSymId(ctx, phones, "x-MIRT-mirtpa");
    // Stays -1 when the channel has no voice.
    language = -1;
    if (v != nullptr) {
        // The length is bounded by the array, as a code may fill it without a terminator.
        const std::string_view code(v->language, strnlen(v->language, sizeof v->language));
        language = MIRTKnowl::AlphabetSymId(ctx, phones, code);
    }
}

void CopyName(char (&dst)[kModifierNameLen], const char* src, size_t srcCap) {
    // srcCap bounds the read and kModifierNameLen - 1 the write, which leaves room for the
    // terminator; a longer name is cut.
    const size_t n = std::min(strnlen(src, srcCap), static_cast<size_t>(kModifierNameLen - 1));
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Leaves the mask alone; GetSynthModifiers relies on the caller's mask surviving.
void ReadModifiers(InstanceContext* ctx, ChannelRecord* ch, SynthModifiers& m) {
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
    // Cleared first, so that a channel without a voice or preprocessing context reports an empty
    // name instead of old contents.
    m.voice[0] = m.preprocContext[0] = m.prosodyContext[0] = '\0';
    // The name voices are found by, so that the host can set it again.
    if (ch->voice != nullptr && ch->voice->knowledge != nullptr) {
        CopyName(m.voice, ch->voice->knowledge->name, sizeof ch->voice->knowledge->name);
    }
    if (ch->preprocContext != nullptr) {
        CopyName(m.preprocContext, ch->preprocContext->name, sizeof ch->preprocContext->name);
    }
    char alphabet[64];
    char language[64];
    char context[256];
    // Only the context name is used, and only that of the first template context; the alphabet and
    // language buffers are there because the call takes them.
    MIRTData::TmplProsoContextName(ctx, ch->voice, ch->tmplContexts[0], alphabet, sizeof alphabet, language,
                                   sizeof language, context, sizeof context);
    CopyName(m.prosodyContext, context, sizeof context);
    m.markupMode = ch->markupMode;
}

}  // namespace

void InstallEngineChannelLayer(InstanceContext* ctx) {
    InitSynthInput(ctx);
    // Starts with empty entries, so a call left out below would be null.
    ChannelLayer l{};
    l.engineStarted = &Started;
    l.isChannel = &Live;
    l.hasTag = &Tagged;
    l.withLiveChannel = &WithLive;
    l.stopOutput = &Stop;
    l.restartOutput = &Restart;
    l.status = &MIRTCallState::PublishedStatus;
    l.startChannel = &Start;
    l.inputSlot = &Input;
    // Hands out the address of the field in the record, so the caller works on the channel's own
    // value and must not keep the pointer beyond the channel.
    l.pendingUnit = [](InstanceContext*, ChannelRecord* ch) { return &ch->pendingUnit; };
    l.clearIgnoreSignal = [](InstanceContext*, ChannelRecord* ch) { ch->ignoreSignal = false; };
    l.voiceDataPaths = &DataPaths;
    l.itemChannel = &Items;
    l.prosodySymbols = &ProsodySymbols;
    l.readModifiers = &ReadModifiers;
    // Stores the values at once, without range check or flush; SetSynthModifiers flushes before it
    // calls this.
    l.setEcho = [](InstanceContext*, ChannelRecord* ch, int32_t delay, int32_t decay, int32_t portion) {
        ch->echoDelay = delay;
        ch->echoDecay = decay;
        ch->echoPortion = portion;
    };
    l.setResampling = [](InstanceContext*, ChannelRecord* ch, int32_t factor, int32_t quality) {
        ch->resampFactor = factor;
        ch->resampQuality = quality;
    };
    // Comes last, when the table is completely filled.
    SetChannelLayer(ctx, l);
}

}  // namespace mirt::MIRTApplic
