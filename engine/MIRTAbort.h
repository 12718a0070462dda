// Abort and reset of a channel. The channel's abort state is one atomic word:
// bit 0 aborted, bit 1 reset requested, the bits above an epoch that every
// abort advances. Abort, ResetAbort and GetAbortionState may run in any
// thread, also inside a host procedure of a running call; they touch the
// channel only under the engine's channel lock and only while it is live.
// The reset itself is completed by the channel's own calls, by compare-and-
// exchange, so that an abort arriving meanwhile is never lost.
#pragma once

#include <cstdint>

#include "engine/ChannelRecord.h"
#include "engine/MIRTSynthChannel.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

inline constexpr uint32_t kAbortFlags = kAbortedBit | kResetRequestedBit;
// One step of the abort epoch.
inline constexpr uint32_t kAbortEpochStep = 4u;

// --- the abort word (any thread) ---------------------------------------------

// Sets aborted, clears the reset request and advances the epoch.
void RequestAbort(ChannelRecord* channel);
// Sets the reset request when the channel is aborted; FALSE otherwise.
bool RequestReset(ChannelRecord* channel);
// The epoch of the channel's latest abort.
inline uint32_t AbortEpoch(const ChannelRecord* channel) {
    return channel->abortState.load(std::memory_order_acquire) / kAbortEpochStep;
}
// Clears both flags when the word is still expected (no abort came since); FALSE otherwise.
bool ClearAbortFlags(ChannelRecord* channel, uint32_t expected);

// --- procedures ----------------------------------------------------------------

// Aborts the channel: aborted, no reset request, the output stream stopped.
// Nothing for a channel that is not live; returns the instance's status.
int32_t Abort(InstanceContext* ctx, ChannelRecord* channel);
// Requests the reset of an aborted live channel; returns the instance's status.
int32_t ResetAbort(InstanceContext* ctx, ChannelRecord* channel);
// aborted := the channel's flag; -903 (aborted FALSE) when the channel is not
// live, recorded only inside the call that runs on the instance on this thread.
int32_t GetAbortionState(InstanceContext* ctx, ChannelRecord* channel, bool& aborted);
// When the channel is aborted with a reset requested: flushes the chain,
// restarts the output, clears the flags and resets the markup state.
void CompleteAbortReset(InstanceContext* ctx, ChannelRecord* channel);

}  // namespace mirt::MIRTApplic
