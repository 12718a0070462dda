#include "engine/MIRTAbort.h"

#include "engine/MIRTSynthInput.h"
#include "engine/MIRTSynthVars.h"
#include "runtime/MIRTErr.h"

namespace mirt::MIRTApplic {

void RequestAbort(ChannelRecord* channel) {
    uint32_t w = channel->abortState.load(std::memory_order_relaxed);
    uint32_t next = 0;
    do {
        next = ((w + kAbortEpochStep) & ~kResetRequestedBit) | kAbortedBit;
    } while (!channel->abortState.compare_exchange_weak(w, next, std::memory_order_acq_rel,
                                                        std::memory_order_relaxed));
}

bool RequestReset(ChannelRecord* channel) {
    uint32_t w = channel->abortState.load(std::memory_order_relaxed);
    do {
        if ((w & kAbortedBit) == 0) return false;
    } while (!channel->abortState.compare_exchange_weak(w, w | kResetRequestedBit, std::memory_order_acq_rel,
                                                        std::memory_order_relaxed));
    return true;
}

bool ClearAbortFlags(ChannelRecord* channel, uint32_t expected) {
    return channel->abortState.compare_exchange_strong(expected, expected & ~kAbortFlags,
                                                       std::memory_order_acq_rel, std::memory_order_acquire);
}

namespace {

void AbortLocked(InstanceContext* ctx, ChannelRecord* channel, void*) {
    RequestAbort(channel);
    Layer(ctx).stopOutput(ctx, channel);
}

void StopLocked(InstanceContext* ctx, ChannelRecord* channel, void*) { Layer(ctx).stopOutput(ctx, channel); }

void ResetLocked(InstanceContext*, ChannelRecord* channel, void*) { RequestReset(channel); }

void ReadLocked(InstanceContext*, ChannelRecord* channel, void* arg) {
    *static_cast<bool*>(arg) = IsAborted(channel);
}

}  // namespace

int32_t Abort(InstanceContext* ctx, ChannelRecord* channel) {
    const ChannelLayer& layer = Layer(ctx);
    layer.withLiveChannel(ctx, channel, &AbortLocked, nullptr);
    return layer.status(ctx);
}

int32_t ResetAbort(InstanceContext* ctx, ChannelRecord* channel) {
    const ChannelLayer& layer = Layer(ctx);
    layer.withLiveChannel(ctx, channel, &ResetLocked, nullptr);
    return layer.status(ctx);
}

int32_t GetAbortionState(InstanceContext* ctx, ChannelRecord* channel, bool& aborted) {
    const ChannelLayer& layer = Layer(ctx);
    aborted = false;
    bool flag = false;
    if (layer.withLiveChannel(ctx, channel, &ReadLocked, &flag)) {
        // Nothing is recorded on success, so that another thread may ask while a call runs.
        aborted = flag;
        return layer.status(ctx);
    }
    // Only the call that owns the instance records (the query then comes from
    // one of its callbacks); from any other thread, also between calls, the
    // owner may start a call at any moment, so the record is left alone.
    if (!m2_defs::CallRunsHere(ctx)) return MIRTErr::kChannelHandle;
    synth::Context c(ctx, "MIRTApplic.GetAbortionState");
    MIRTOS::RaiseError(ctx, MIRTErr::kChannelHandle, "invalid channel handle in procedure '%s'",
                       "MIRTApplic.GetAbortionState");
    return synth::Status(ctx);
}

void CompleteAbortReset(InstanceContext* ctx, ChannelRecord* channel) {
    const ChannelLayer& layer = Layer(ctx);
    if (!layer.engineStarted(ctx) || !layer.hasTag(ctx, channel)) return;
    const uint32_t w = channel->abortState.load(std::memory_order_acquire);
    if ((w & kAbortFlags) != kAbortFlags) return;
    layer.startChannel(ctx, channel);
    // Still aborted: only FINISH travels, and every stage drops what it held back.
    PushItemOfKind(ctx, channel, MIRTData::ItemKind::FINISH);
    layer.restartOutput(ctx, channel);
    if (!ClearAbortFlags(channel, w)) {
        // An abort came meanwhile: the channel stays aborted, its output stopped.
        layer.withLiveChannel(ctx, channel, &StopLocked, nullptr);
        return;
    }
    *layer.pendingUnit(ctx, channel) = 0;
    PushItemOfKind(ctx, channel, MIRTData::ItemKind::RESETMARKUP);
    PushItemOfKind(ctx, channel, MIRTData::ItemKind::FINISH);
    layer.clearIgnoreSignal(ctx, channel);
}

}  // namespace mirt::MIRTApplic
