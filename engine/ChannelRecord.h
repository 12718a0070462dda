// The channel record as far as item forwarding sees it: the abort state that
// other threads may write and the stage being run. The channel module owns the
// record and adds its own fields here.
#pragma once

#include <atomic>
#include <cstdint>

namespace mirt {

namespace MIRTData {
struct VoiceInstance;
struct ContextNode;
}  // namespace MIRTData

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
    // Voice settings, written by the channel's own calls only.
    MIRTData::VoiceInstance* voices = nullptr;        // the engine's first voice instance
    MIRTData::VoiceInstance* voice = nullptr;         // the current voice
    MIRTData::VoiceInstance* defaultVoice = nullptr;  // the voice an empty name returns to
    MIRTData::ContextNode* preprocContext = nullptr;  // nullptr: the voice has none of that name
    bool preprocContextChanged = false;
    int32_t tmplContexts[2] = {0, 0};  // template-prosody context indexes of the voice
    int32_t markupMode = 0;
    ChannelRecord* next = nullptr;  // the engine's channel list
};

// TRUE when the channel's aborted flag is set.
inline bool IsAborted(const ChannelRecord* channel) {
    return (channel->abortState.load(std::memory_order_acquire) & kAbortedBit) != 0;
}

}  // namespace mirt
