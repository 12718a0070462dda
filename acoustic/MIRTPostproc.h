// Post-processing stage: sample blocks, commands and other items are placed
// in arrival order on the channel's grid; a chain of up to four steps (audio
// editing, resampling, echo, the voice's filter) turns the blocks of each
// step's input layer into blocks of its output layer over the same stretch
// of the axis, and everything leaves in axis order as soon as the last step
// has produced all samples before it.
//
// A record serves one channel and is used from the thread that feeds that
// channel only. The record, its chain and every block on the grid live in
// the instance's dynamic memory and belong to the record until they are
// forwarded; the grid and its item and command layers belong to the channel.
#pragma once

#include <array>
#include <cstdint>

#include "acoustic/MIRTPostprocEdit.h"
#include "acoustic/MIRTPostprocFilters.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTGrid.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPostproc {

inline constexpr StageId kStage = 13;

// Most steps in a chain.
inline constexpr int32_t kMaxSteps = 4;
// Most output samples one application of the editing step makes (a long silence is
// made over several passes, so that the grid stays small).
inline constexpr int64_t kEditOutputPerPass = 16 * kBlockSamples;

enum class StepType : int32_t { resampling = 0, filter = 1, audioEditing = 2 };

// What a chain is built from, read when an utterance starts.
struct PostprocSettings {
    int32_t voiceRate = 16000;   // the voice's sample rate
    int32_t outputRate = 16000;  // the voice's output sample rate
    int32_t channelRate = 16000; // the channel's sample rate (echo design)
    int32_t resampFactor = 100;  // the channel's resampling percent
    int32_t resampQuality = 100; // the channel's resampling filter length
    int32_t echoDelay = 0;       // ms
    int32_t echoDecay = 0;       // percent
    int32_t echoPortion = 0;     // percent
    const MIRTKnowlDef::PostprocParams* params = nullptr;  // the voice's, nullptr when none
};

struct PostprocRecord;

struct ChainStep {
    StepType type = StepType::audioEditing;
    EditState* edit = nullptr;
    ResamplerRecord* resampler = nullptr;
    SparseFilterRecord* filter = nullptr;
    PostprocRecord* owner = nullptr;  // for the step's sample sink
    int32_t index = 0;
};

struct PostprocRecord {
    bool built = false;
    int32_t stageCount = 0;
    std::array<ChainStep, kMaxSteps> steps{};
    std::array<MIRTGrid::GridLayer*, kMaxSteps> inLayers{};
    std::array<MIRTGrid::GridLayer*, kMaxSteps> outLayers{};
    std::array<int64_t, kMaxSteps> samplesIn{};
    std::array<MIRTGrid::GridLayer*, kMaxSteps + 1> layers{};  // L0 .. L4
    MIRTGrid::Grid* grid = nullptr;
    MIRTGrid::GridLayer* itemLayer = nullptr;
    MIRTGrid::GridLayer* commandLayer = nullptr;
    PostprocSettings settings;
    MIRTData::StepProc next = nullptr;  // where released items go
    StageId nextId = 0;
    int32_t heldCommands = 0;  // command objects on the grid, not yet released
};

// Registers "MIRTPostproc"; on first registration initialises the modules it uses and
// registers the stage's create, dispose and step procedures for stage 13.
void Init(InstanceContext* ctx);

// rec := a record over the grid with its item and command layers (both flagged); makes the
// five layers of the chain on the grid. Released items go to next (as stage nextId).
void NewPostprocRecord(InstanceContext* ctx, MIRTGrid::Grid* grid, MIRTGrid::GridLayer* itemLayer,
                       MIRTGrid::GridLayer* commandLayer, MIRTData::StepProc next, StageId nextId,
                       PostprocRecord*& rec);
// Frees the chain's step states and the record; rec := nullptr. What is still on the grid
// stays there for the grid's owner to dispose.
void DisposePostprocRecord(InstanceContext* ctx, PostprocRecord*& rec);

// Takes one item: places it on the grid, runs the chain until nothing changes and forwards
// what is ready. The chain is built from rec->settings at the first item of an utterance.
void PostprocItem(InstanceContext* ctx, ChannelRecord* channel, PostprocRecord* rec, MIRTData::Item* item);

// The stage's step: the channel's record takes the item; what is ready goes on through the
// channel's slot after this stage. The chain is built from the channel's settings and its
// voice at the first item of an utterance.
void PostprocStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Makes the channel's record over the channel's grid (its first flagged layer holds items,
// its second commands).
void NewPostprocChannel(InstanceContext* ctx, ChannelRecord* channel);
// Frees the channel's record and its chain.
void DisposePostprocChannel(InstanceContext* ctx, ChannelRecord* channel);

// The resampled length of the first n input samples: n x up / down rounded half away
// from zero, exact for every 64-bit count.
int64_t ResampledCount(int64_t n, int32_t up, int32_t down);

}  // namespace mirt::MIRTPostproc
