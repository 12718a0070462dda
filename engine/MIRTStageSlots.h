// The stage table's slots in memory order and the one map from a stage to the
// slot that receives its output. Two slots stand before their chain order
// (AfterSentPhono and AfterPhoToPho before AfterAccPhr), so the table is never
// indexed by StageId. Constants only: safe from any thread.
#pragma once

#include <cstdint>

#include "engine/ChannelRecord.h"

namespace mirt::MIRTApplic {

enum class StageSlot : int32_t {
    Input = 0,
    AfterSimpleToken,
    AfterPreproc,
    AfterToken,
    AfterWordAna,
    AfterSentAna,
    AfterMoPhon,
    AfterSentPhono,
    AfterPhoToPho,
    AfterAccPhr,
    AfterUSel,
    AfterSigSynth,
    AfterPostproc,
    AfterSigOutput,
};

inline constexpr StageId kFinalStage = 1;

// The slot that receives what stage (2 to 14) emits.
constexpr StageSlot SlotAfter(StageId stage) {
    constexpr StageSlot kSlots[] = {
        StageSlot::AfterSimpleToken, StageSlot::AfterPreproc,  StageSlot::AfterToken,
        StageSlot::AfterWordAna,     StageSlot::AfterSentAna,  StageSlot::AfterMoPhon,
        StageSlot::AfterAccPhr,      StageSlot::AfterSentPhono, StageSlot::AfterPhoToPho,
        StageSlot::AfterUSel,        StageSlot::AfterSigSynth, StageSlot::AfterPostproc,
        StageSlot::AfterSigOutput,
    };
    return kSlots[stage - kFirstStage];
}

// The stage a slot hands its items to at creation.
constexpr StageId ReceiverOfSlot(StageSlot slot) {
    constexpr StageId kIds[kStageSlots] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 9, 12, 13, 14, kFinalStage};
    return kIds[static_cast<int32_t>(slot)];
}

// TRUE for the stages 2 to 14.
constexpr bool IsStage(StageId stage) { return stage >= kFirstStage && stage <= kLastStage; }

constexpr int32_t SlotIndex(StageSlot slot) { return static_cast<int32_t>(slot); }

// Every stage's slot receives the next stage of the chain, and every slot belongs to one stage.
static_assert([] {
    bool seen[kStageSlots] = {};
    for (StageId s = kFirstStage; s <= kLastStage; ++s) {
        const int32_t i = SlotIndex(SlotAfter(s));
        if (seen[i]) return false;
        seen[i] = true;
        if (ReceiverOfSlot(SlotAfter(s)) != (s == kLastStage ? kFinalStage : s + 1)) return false;
    }
    return !seen[SlotIndex(StageSlot::Input)] && ReceiverOfSlot(StageSlot::Input) == kFirstStage;
}());

}  // namespace mirt::MIRTApplic
