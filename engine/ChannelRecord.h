// The channel record as far as item forwarding sees it: the abort state that
// other threads may write and the stage being run. The channel module owns the
// record and adds its own fields here.
#pragma once

#include <atomic>
#include <cstdint>

namespace mirt {

// Number of a processing stage: 0 unknown (the host's input), 1 the final
// step, 2 to 14 the stages in chain order.
using StageId = int32_t;

// Bits of a channel's abort state word.
inline constexpr uint32_t kAbortedBit = 1u;

struct ChannelRecord {
    // Written by the abort requests of any thread; read before every forwarded item.
    std::atomic<uint32_t> abortState{0};
    // The stage whose step runs; 0 outside forwarding.
    StageId currentStage = 0;
};

// TRUE when the channel's aborted flag is set.
inline bool IsAborted(const ChannelRecord* channel) {
    return (channel->abortState.load(std::memory_order_acquire) & kAbortedBit) != 0;
}

}  // namespace mirt
