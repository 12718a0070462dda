// Audio-edit plans: AUDIO-EDIT commands (cut, add silence, amplify, fades)
// become a list of edit blocks over the coming samples, which are taken as
// samples arrive and applied to them.
//
// A plan counts positions two ways: the output count runs over normal and
// silence blocks (commands are placed by it), the input count over normal
// and cut blocks (arriving samples are consumed by it). Lengths are summed in
// 64 bits; a silence, however long, is produced piece by piece.
//
// States, blocks and modifiers live in the dynamic memory of the instance
// that made them and are used from its thread only. The caller owns the state
// until DisposeEditState and the blocks it takes until FreeEditBlocks. The
// caller has initialised MIRTMath, MIRTMem and MIRTOS.
#pragma once

#include <cstdint>

#include "acoustic/MIRTPostprocFilters.h"
#include "engine/MIRTDataRecords.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPostproc {

enum class EditKind : int32_t { normal = 0, cut = 1, silence = 2, cutSilence = 3 };

struct EditModifier {
    EditModifier* next;
    int32_t type;    // AudioEditOp 2 to 8
    int32_t value;   // percent
    int32_t total;   // length of the modified stretch
    int32_t offset;  // where this block starts within the stretch
};

struct EditBlock {
    EditBlock* next;
    int32_t length;
    EditKind kind;
    EditModifier* modHead;
    EditModifier* modTail;
};

struct EditState {
    int32_t sampleRate;
    EditBlock* head;
    EditBlock* tail;
    bool fresh;  // samples have arrived since the last command
};

// No limit on the output taken at once.
inline constexpr int64_t kNoOutputLimit = INT64_MAX;

// state := an empty plan for samples at sampleRate, fresh.
void NewEditState(InstanceContext* ctx, int32_t sampleRate, EditState*& state);
// Frees the plan and the state; state := nullptr.
void DisposeEditState(InstanceContext* ctx, EditState*& state);
// Frees the plan's blocks; the plan is empty and fresh afterwards (end of an utterance).
void DiscardPlan(InstanceContext* ctx, EditState* state);
// Notes that samples arrived: the next command starts a new plan.
void SamplesArrived(InstanceContext* ctx, EditState* state);
// TRUE when the plan has no blocks.
bool PlanIsEmpty(InstanceContext* ctx, const EditState* state);

// Adds an AUDIO-EDIT command to the plan; other commands are ignored.
void ApplyAudioEditCommand(InstanceContext* ctx, EditState* state, const MIRTData::CommandRec* command);
// Splits the plan at output count offset (appending a normal block where the plan is
// shorter); before := the block just before the split point, nullptr at the head.
void GetSplitBlocksAtOffset(InstanceContext* ctx, EditState* state, int32_t offset, EditBlock*& before);
// Splits block at position pos (0 < pos < length) into two blocks of its kind and modifiers.
void SplitEditBlock(InstanceContext* ctx, EditState* state, EditBlock* block, int32_t pos);
// Takes off the plan the blocks that n arriving samples pass through and the silence that
// follows them, appending a normal block where the plan is shorter. At most maxOut output
// samples are taken: a longer silence is split and its rest stays in the plan.
// blocks := the taken list, outLength := its output samples, inLength := its input samples
// (n unless maxOut stopped first).
void TakeEditBlocks(InstanceContext* ctx, EditState* state, int32_t n, int64_t maxOut, EditBlock*& blocks,
                    int64_t& outLength, int32_t& inLength);
// At the end of the input: drops the blocks that wait for samples, then takes the
// silence left in the plan, at most maxOut samples of it, as TakeEditBlocks does.
void TakeFinalBlocks(InstanceContext* ctx, EditState* state, int64_t maxOut, EditBlock*& blocks,
                     int64_t& outLength);
// Frees a list of blocks; blocks := nullptr.
void FreeEditBlocks(InstanceContext* ctx, EditBlock*& blocks);
// Writes the output of blocks for the input samples[0 .. capacity-1] to the sink (the
// input is modified in place); silence is made in pieces of at most 1024.
void ApplyEditBlocks(InstanceContext* ctx, const EditBlock* blocks, int16_t* samples, int32_t capacity,
                     const SampleSink& sink);
// Applies the modifiers to samples[start .. start+n-1], which lie blockPos samples into their block.
void ApplyBlockModifiers(InstanceContext* ctx, const EditModifier* modifiers, int16_t* samples, int32_t capacity,
                         int32_t start, int32_t n, int32_t blockPos);

}  // namespace mirt::MIRTPostproc
