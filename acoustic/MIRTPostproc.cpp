/*
 * Runs a channel's synthesised audio through a chain of steps: editing, then optional resampling,
 * echo and a parameter filter. Incoming items are placed at the end of a shared grid, and each
 * step reads from one layer and writes to the next, so one step's output layer is the following
 * step's input. A layer's cursor marks how far its content is complete, and a step may read only
 * up to it. PostprocItem repeats the steps until nothing moves, and whatever lies before the last
 * layer's cursor is forwarded in axis order. A FINISH item drains the steps and ends the chain;
 * the next item builds a new one.
 */
#include "acoustic/MIRTPostproc.h"

#include <algorithm>
#include <numeric>

#include "engine/MIRTChannels.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTGridData.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModuleId.h"

namespace mirt::MIRTPostproc {

using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::SampledData;
using MIRTGrid::GridAxisEle;
using MIRTGrid::GridDataType;
using MIRTGrid::GridLayer;
using MIRTGrid::GridObj;

namespace {

constexpr MIRTMem::MemKind kDyn = MIRTMem::MemKind::dynamic;

// The channel being served and its record.
struct Vars {
    ChannelRecord* channel = nullptr;
    PostprocRecord* rec = nullptr;
};

// Resampling filter length when the voice's two rates differ.
constexpr int32_t kDefaultResampLength = 30;

// The layer whose cursor decides what may leave the grid. It is null while no chain is built, so
// it has to be read after InitPostprocChain.
GridLayer* LastOutLayer(const PostprocRecord* rec) {
    return rec->stageCount > 0 ? rec->outLayers[static_cast<std::size_t>(rec->stageCount - 1)] : nullptr;
}

// --- output blocks ---------------------------------------------------------------------

void NewBlockObject(InstanceContext* ctx, PostprocRecord* rec, GridLayer* layer, GridAxisEle* start,
                    GridAxisEle* end, int32_t size) {
    GridObj* obj = nullptr;
    MIRTGrid::NewObject(ctx, rec->grid, layer, start, end, obj);
    if (obj == nullptr) return;
    SampledData* block = MIRTMem::NewRecord<SampledData>(ctx, kDyn);
    // The capacity is the exact number of samples expected, not just an upper bound: PutSamples
    // counts a block as complete only when it is filled to this number.
    block->capacity = static_cast<int16_t>(size);
    MIRTGrid::SetSampledData(ctx, obj, block);
}

// Empty blocks of the layer for m samples over start .. end, in pieces of 1024 with the
// rest last; nothing for m <= 0.
void MakeOutputBlocks(InstanceContext* ctx, PostprocRecord* rec, GridLayer* layer, GridAxisEle* start,
                      GridAxisEle* end, int64_t m) {
    if (m <= 0) return;
    // Using m - 1 keeps the last block from being empty when m is an exact multiple. For m = 2048
    // this gives one full piece plus a last block of 1024; for m = 2500 it gives two full pieces
    // and a rest of 452.
    const int64_t fullPieces = (m - 1) / kBlockSamples;
    GridAxisEle* cur = start;
    for (int64_t k = 0; k < fullPieces; ++k) {
        // Each piece gets a new axis element, so the blocks lie end to end between start and end
        // and keep their time order. The last block closes the span at end.
        GridAxisEle* e = MIRTGrid::InsertAxisEleAfter(ctx, rec->grid, cur);
        if (e == nullptr) return;
        NewBlockObject(ctx, rec, layer, cur, e, kBlockSamples);
        cur = e;
    }
    NewBlockObject(ctx, rec, layer, cur, end, static_cast<int32_t>(m - fullPieces * kBlockSamples));
}

// The sink of a step: fills the blocks of its output layer from the layer's cursor on.
void PutSamples(InstanceContext* ctx, void* closure, const int16_t* samples, int32_t n) {
    // The closure points into rec->steps, so the record and its step must stay in place while a
    // sink is in use. The step's index picks the layer to fill.
    const auto* step = static_cast<const ChainStep*>(closure);
    GridLayer* layer = step->owner->outLayers[static_cast<std::size_t>(step->index)];
    GridObj* obj = MIRTGrid::FindLayerObjectFrom(ctx, layer, MIRTGrid::GetLayerCursor(ctx, layer));
    while (n > 0 && obj != nullptr) {
        if (MIRTGrid::GetObjDataType(ctx, obj) == GridDataType::sampledData) {
            SampledData* block = static_cast<SampledData*>(obj->data);
            // Takes what fits in this block and leaves the rest for the next one. With capacity
            // 1024, count 1000 and n = 100, 24 samples go here and 76 into the following block.
            const int32_t k = std::min<int32_t>(n, block->capacity - block->count);
            std::copy_n(samples, k, block->samples + block->count);
            block->count = static_cast<int16_t>(block->count + k);
            samples += k;
            n -= k;
            // A partly filled block keeps the cursor in front of it. The next call then finds the
            // same block and continues it, and the following step cannot read it too early.
            if (block->count < block->capacity) break;
        }
        // Moving the cursor past a full block is what releases it to the next step, or to
        // ReleaseItems when this is the last layer.
        MIRTGrid::SetLayerCursor(ctx, layer, MIRTGrid::GetObjEnd(ctx, obj));
        obj = MIRTGrid::Next(ctx, obj);
    }
    if (n > 0 && TracingLimits(ctx)) {
        MIRTOS::WriteMsg(ctx, "no object found to recieve samples; %d samples ignored", {}, {}, {}, n);
    }
}

SampleSink SinkOf(ChainStep& step) { return {&PutSamples, &step}; }

// --- the chain ---------------------------------------------------------------------------

ChainStep& AddStep(PostprocRecord* rec, StepType type) {
    ChainStep& s = rec->steps[static_cast<std::size_t>(rec->stageCount)];
    // Clears what an earlier chain left in this slot. The index given below also fixes which
    // layers the step reads and writes, so the order of AddStep calls is the order of processing.
    s = ChainStep{};
    s.type = type;
    s.owner = rec;
    s.index = rec->stageCount++;
    return s;
}

void AddResampling(InstanceContext* ctx, PostprocRecord* rec, int64_t up, int64_t down, int32_t length) {
    if (up == down) return;
    // Reduces the ratio before it is narrowed to 32 bits. Rates of 22050 and 16000 share 50 and
    // become 441/320; a factor of 110 percent at equal rates of 16000 gives 1760000/1600000, which
    // becomes 11/10.
    const int64_t g = std::gcd(up, down);
    if (g > 1) {
        up /= g;
        down /= g;
    }
    if (up > INT32_MAX || down > INT32_MAX) {
        MIRTOS::WriteMsg(ctx, "***** resampling factors out of range; no resampling\n");
        return;
    }
    ResamplerRecord* r = nullptr;
    // Shrink -1: the design's default of 1000 / length percent (at most 5 percent).
    InitResampling(ctx, static_cast<int32_t>(up), static_cast<int32_t>(down), length, -1.0f, r);
    if (r == nullptr) return;
    AddStep(rec, StepType::resampling).resampler = r;
}

void AddEcho(InstanceContext* ctx, PostprocRecord* rec) {
    const PostprocSettings& s = rec->settings;
    int32_t delay = s.echoDelay, decay = s.echoDecay, portion = s.echoPortion;
    // The channel's echo values count only as a complete set. If one of them is below 1, all three
    // are taken from the voice's parameters, and without usable values there no echo step is
    // added.
    if (delay < 1 || decay < 1 || portion < 1) {
        const MIRTKnowlDef::PostprocParams* p = s.params;
        if (p == nullptr || p->p2 <= 0 || p->p3 == 0 || p->p4 == 0) return;
        delay = p->p2;
        decay = p->p3;
        portion = p->p4;
    }
    int32_t nFF = 0, nFB = 0;
    TapArray ffCoef{}, fbCoef{}, ffDelay{}, fbDelay{};
    GetRecEchoFilter(ctx, delay, decay, portion, s.channelRate, nFF, nFB, ffCoef, fbCoef, ffDelay, fbDelay);
    SparseFilterRecord* f = nullptr;
    InitSparseFiltering(ctx, nFF, nFB, ffCoef, fbCoef, ffDelay, fbDelay, f);
    if (f != nullptr) AddStep(rec, StepType::filter).filter = f;
}

void AddParamFilter(InstanceContext* ctx, PostprocRecord* rec) {
    const MIRTKnowlDef::PostprocParams* p = rec->settings.params;
    // p5 and p6 are passed on as the numbers of taps, so the filter is skipped only when both are
    // zero or less. The coefficient arrays are copied at full length whatever these counts are.
    if (p == nullptr || (p->p5 <= 0 && p->p6 <= 0)) return;
    RealTapArray ff{}, fb{};
    std::copy_n(p->coeffs1, kMaxTaps, ff.begin());
    std::copy_n(p->coeffs2, kMaxTaps, fb.begin());
    SparseFilterRecord* f = nullptr;
    InitParamFilter(ctx, p->p5, p->p6, ff, fb, f);
    if (f != nullptr) AddStep(rec, StepType::filter).filter = f;
}

void InitPostprocChain(InstanceContext* ctx, PostprocRecord* rec) {
    const PostprocSettings& s = rec->settings;
    rec->stageCount = 0;
    rec->samplesIn.fill(0);
    // Every layer starts where the grid ends: what came before has been released.
    for (GridLayer* layer : rec->layers) {
        MIRTGrid::SetLayerPos1(ctx, layer, rec->grid->last);
        MIRTGrid::SetLayerPos2(ctx, layer, rec->grid->last);
        MIRTGrid::SetLayerCursor(ctx, layer, rec->grid->last);
    }
    // The editing step is added unconditionally and first. The chain therefore has at least one
    // step and a last output layer, and edits work at the voice's own rate, before resampling.
    NewEditState(ctx, s.voiceRate, AddStep(rec, StepType::audioEditing).edit);

    int64_t up = s.outputRate, down = s.voiceRate;
    int32_t length = s.outputRate != s.voiceRate ? kDefaultResampLength : 0;
    // A channel factor of 100 or a quality below 1 means the channel asks for no resampling of its
    // own, so the voice's p0 percentage applies if it differs from 100. Otherwise the channel's
    // factor replaces it; the two are not multiplied.
    if (s.resampFactor == 100 || s.resampQuality < 1) {
        if (s.params != nullptr && s.params->p0 != 100) {
            up = static_cast<int64_t>(s.params->p0) * s.outputRate;
            down = static_cast<int64_t>(s.voiceRate) * 100;
            length = std::max(length, s.params->p1);
        }
    } else {
        // The percentage is folded into the rate ratio so that one resampler does both jobs. The
        // 100 goes into the divisor to keep the ratio in whole numbers, and 64 bits hold the
        // products until AddResampling reduces them.
        up = static_cast<int64_t>(s.resampFactor) * s.outputRate;
        down = static_cast<int64_t>(s.voiceRate) * 100;
        // The requested length can lengthen the filter but not shorten it below the default used
        // when the rates differ: a quality of 20 with different rates still gives 30.
        length = std::max(length, s.resampQuality);
    }
    AddResampling(ctx, rec, up, down, length);
    AddEcho(ctx, rec);
    AddParamFilter(ctx, rec);
    // Layers the chain leaves unused hold on to nothing but the first element.
    for (std::size_t i = static_cast<std::size_t>(rec->stageCount) + 1; i < rec->layers.size(); ++i) {
        MIRTGrid::SetLayerPos1(ctx, rec->layers[i], rec->grid->first);
        MIRTGrid::SetLayerPos2(ctx, rec->layers[i], rec->grid->first);
        MIRTGrid::SetLayerCursor(ctx, rec->layers[i], rec->grid->first);
    }
    rec->built = true;
}

void DisposePostprocChain(InstanceContext* ctx, PostprocRecord* rec) {
    for (int32_t i = 0; i < rec->stageCount; ++i) {
        ChainStep& s = rec->steps[static_cast<std::size_t>(i)];
        // A step owns just one of these three objects, according to its type. All three are passed
        // on so that this loop need not look at the type.
        DisposeEditState(ctx, s.edit);
        DisposeResampler(ctx, s.resampler);
        DisposeSparseFilter(ctx, s.filter);
    }
    rec->stageCount = 0;
    // Clearing this flag makes the next item read the channel's settings again and build a new
    // chain.
    rec->built = false;
}

// --- applying a step ---------------------------------------------------------------------

// The editing step on a block; FALSE when part of the block is left for the next pass.
bool ApplyEditToBlock(InstanceContext* ctx, PostprocRecord* rec, ChainStep& step, GridObj* obj) {
    GridLayer* out = rec->outLayers[static_cast<std::size_t>(step.index)];
    SamplesArrived(ctx, step.edit);
    SampledData* block = nullptr;
    // With no edits pending, the block itself is handed to the output layer over the same span,
    // with no samples copied. The cursor is moved by hand because PutSamples plays no part here.
    if (PlanIsEmpty(ctx, step.edit)) {
        MIRTGrid::TakeSampledData(ctx, obj, block);
        GridObj* moved = nullptr;
        MIRTGrid::NewObject(ctx, rec->grid, out, obj->start, obj->end, moved);
        if (moved == nullptr) {
            MIRTData::DisposeSampledData(ctx, block);
            return true;
        }
        MIRTGrid::SetSampledData(ctx, moved, block);
        MIRTGrid::SetLayerCursor(ctx, out, obj->end);
        rec->samplesIn[static_cast<std::size_t>(step.index)] += block->count;
        return true;
    }
    MIRTGrid::GetSampledData(ctx, obj, block);
    const int32_t n = block->count;
    EditBlock* blocks = nullptr;
    int64_t outLength = 0;
    int32_t inLength = 0;
    // One pass limits its output, since an edit may produce far more samples than it takes in.
    // inLength tells how many of the n samples this pass used up, and outLength how many it will
    // write.
    TakeEditBlocks(ctx, step.edit, n, kEditOutputPerPass, blocks, outLength, inLength);
    GridAxisEle* start = nullptr;
    GridAxisEle* freed = nullptr;
    // The output gets a span of its own split off at the object's start, rather than the object's
    // whole span, because the object may have to be visited again for the samples left in it.
    MIRTGrid::SplitAxisEle(ctx, rec->grid, obj->start, start, freed);
    // The blocks must exist before the edits are applied: the sink fills blocks but makes none,
    // and samples without a block are dropped.
    MakeOutputBlocks(ctx, rec, out, start, freed, outLength);
    ApplyEditBlocks(ctx, blocks, block->samples, n, SinkOf(step));
    FreeEditBlocks(ctx, blocks);
    // Adds only the samples used in this pass, so a block handled in several passes is not counted
    // twice.
    rec->samplesIn[static_cast<std::size_t>(step.index)] += inLength;
    if (inLength < n) {
        // Slides the unused samples to the front, so the next pass sees them as a shorter block.
        // With n = 1024 and inLength = 600, 424 samples remain. The copy goes towards lower
        // addresses, so the overlap does no harm.
        std::copy(block->samples + inLength, block->samples + n, block->samples);
        block->count = static_cast<int16_t>(n - inLength);
        return false;
    }
    MIRTGrid::TakeSampledData(ctx, obj, block);
    MIRTData::DisposeSampledData(ctx, block);
    return true;
}

// The editing step at FINISH: the silence left in the plan, a piece per pass; FALSE
// while some is left.
bool FlushEdit(InstanceContext* ctx, PostprocRecord* rec, ChainStep& step, GridObj* finish) {
    if (PlanIsEmpty(ctx, step.edit)) return true;
    EditBlock* blocks = nullptr;
    int64_t outLength = 0;
    TakeFinalBlocks(ctx, step.edit, kEditOutputPerPass, blocks, outLength);
    // A plan that is not empty but yields no output is thrown away. If it were kept, FINISH would
    // be visited again without end.
    if (outLength == 0) {
        FreeEditBlocks(ctx, blocks);
        DiscardPlan(ctx, step.edit);
        return true;
    }
    GridAxisEle* start = nullptr;
    GridAxisEle* freed = nullptr;
    // The silence is placed in front of FINISH, so it is forwarded before the item that ends the
    // audio.
    MIRTGrid::SplitAxisEle(ctx, rec->grid, finish->start, start, freed);
    MakeOutputBlocks(ctx, rec, rec->outLayers[static_cast<std::size_t>(step.index)], start, freed, outLength);
    // There is no input at this point, so a single dummy sample gives ApplyEditBlocks a valid
    // pointer with a length of 0.
    int16_t none = 0;
    ApplyEditBlocks(ctx, blocks, &none, 0, SinkOf(step));
    FreeEditBlocks(ctx, blocks);
    return false;
}

// FINISH at step i; FALSE while the step has more to give before it.
bool ApplyFinish(InstanceContext* ctx, PostprocRecord* rec, ChainStep& step, GridObj* finish) {
    const SampleSink sink = SinkOf(step);
    switch (step.type) {
        case StepType::audioEditing:
            if (!FlushEdit(ctx, rec, step, finish)) return false;
            break;
        case StepType::resampling:
            // No blocks are made for the tail. ApplyToBlock has already set up room for the full
            // output of all input so far, and the samples held back by the resampler fill what is
            // still open.
            FlushResampler(ctx, step.resampler, sink);
            break;
        case StepType::filter:
            FlushSparseFilter(ctx, step.filter, sink);
            break;
    }
    // Moves past FINISH itself, so the next step, or ReleaseItems after the last one, can reach
    // it.
    MIRTGrid::SetLayerCursor(ctx, rec->outLayers[static_cast<std::size_t>(step.index)], finish->end);
    rec->samplesIn[static_cast<std::size_t>(step.index)] = 0;
    // The chain may go only when the last step has seen FINISH, as later steps still have tails to
    // drain. From here on the step is cleared out and must not be used; stageCount becomes 0,
    // which also ends the loop over the steps.
    if (step.index == rec->stageCount - 1) DisposePostprocChain(ctx, rec);
    return true;
}

void ApplyToBlock(InstanceContext* ctx, PostprocRecord* rec, ChainStep& step, GridObj* obj) {
    // The input block is only read and stays in its object. ReleaseItems removes it later, once
    // the output before it is complete.
    SampledData* block = static_cast<SampledData*>(obj->data);
    const int32_t n = block->count;
    int64_t& in = rec->samplesIn[static_cast<std::size_t>(step.index)];
    GridLayer* out = rec->outLayers[static_cast<std::size_t>(step.index)];
    if (step.type == StepType::resampling) {
        const ResamplerRecord* r = step.resampler;
        // The block's share is the difference of two rounded totals, so rounding errors do not add
        // up. At a ratio of 3/2, three blocks of one sample get 2, 1 and 2 samples, which matches
        // the total of 5. A share of 0 makes no block.
        MakeOutputBlocks(ctx, rec, out, obj->start, obj->end,
                         ResampledCount(in + n, r->up, r->down) - ResampledCount(in, r->up, r->down));
        Resample(ctx, step.resampler, n, block->samples, SinkOf(step));
    } else {
        MakeOutputBlocks(ctx, rec, out, obj->start, obj->end, n);
        SparseFilter(ctx, step.filter, n, block->samples, SinkOf(step));
    }
    in += n;
}

// Applies the step to the object; FALSE when the object is to be visited again.
bool ApplyStep(InstanceContext* ctx, PostprocRecord* rec, ChainStep& step, GridObj* obj) {
    switch (MIRTGrid::GetObjDataType(ctx, obj)) {
        case GridDataType::command:
            if (step.type == StepType::audioEditing) {
                const auto* cmd = static_cast<const CommandRec*>(obj->data);
                // Edit commands feed the plan that later blocks are cut by, so they must be met in
                // axis order with the samples. The command stays on the grid and is forwarded like
                // the others.
                if (cmd->kind == CommandKind::AUDIO_EDIT) ApplyAudioEditCommand(ctx, step.edit, cmd);
            }
            return true;
        case GridDataType::item:
            if (static_cast<const Item*>(obj->data)->kind == ItemKind::FINISH) {
                return ApplyFinish(ctx, rec, step, obj);
            }
            return true;
        case GridDataType::sampledData:
            if (step.type == StepType::audioEditing) return ApplyEditToBlock(ctx, rec, step, obj);
            ApplyToBlock(ctx, rec, step, obj);
            return true;
        case GridDataType::none:
            return true;
    }
    return true;
}

// Applies step i to the next object waiting for it; FALSE when there is none.
bool ProcessStep(InstanceContext* ctx, PostprocRecord* rec, int32_t i) {
    GridLayer* in = rec->inLayers[static_cast<std::size_t>(i)];
    GridAxisEle* pos1 = nullptr;
    GridAxisEle* pos2 = nullptr;
    GridAxisEle* cursor = nullptr;
    MIRTGrid::GetLayerPositions(ctx, in, pos1, pos2, cursor);
    // Nothing is waiting when the step has already read up to the cursor, or when its position
    // lies beyond it.
    if (pos2 == cursor || !MIRTGrid::IsNotAfter(ctx, pos2, cursor)) return false;
    GridObj* obj = MIRTGrid::FindObjectInRange(ctx, in, pos2, cursor);
    if (obj == nullptr) return false;
    const bool done = ApplyStep(ctx, rec, rec->steps[static_cast<std::size_t>(i)], obj);
    // An unfinished object leaves the position at its start, so the next round finds it again. The
    // result is still true, which keeps the loop in PostprocItem going.
    GridAxisEle* reached = done ? obj->end : obj->start;
    MIRTGrid::SetLayerPos1(ctx, in, reached);
    MIRTGrid::SetLayerPos2(ctx, in, reached);
    return true;
}

// Commands held on the grid before a run of them is passed on without waiting
// for the samples after it: the memory held for pending commands is bounded.
constexpr int32_t kMaxHeldCommands = 1000;

// With many commands held: each step's output counts as complete over the
// commands the step has passed when all its output before them is complete
// (for the editing step, with nothing left in its plan). TRUE when a cursor moved.
bool PassHeldCommands(InstanceContext* ctx, PostprocRecord* rec) {
    if (rec->heldCommands < kMaxHeldCommands) return false;
    bool moved = false;
    for (int32_t i = 0; i < rec->stageCount; ++i) {
        ChainStep& step = rec->steps[static_cast<std::size_t>(i)];
        // Edits still in the plan may put samples before these commands, so the commands have to
        // wait.
        if (step.type == StepType::audioEditing && !PlanIsEmpty(ctx, step.edit)) continue;
        GridLayer* in = rec->inLayers[static_cast<std::size_t>(i)];
        GridLayer* out = rec->outLayers[static_cast<std::size_t>(i)];
        GridAxisEle* unused = nullptr;
        GridAxisEle* passed = nullptr;
        GridAxisEle* arrived = nullptr;
        MIRTGrid::GetLayerPositions(ctx, in, unused, passed, arrived);
        for (GridAxisEle* at = MIRTGrid::GetLayerCursor(ctx, out); at != nullptr;
             at = MIRTGrid::GetLayerCursor(ctx, out)) {
            const GridObj* cmd = at->firstObject;
            // Stops unless a command is the sole object starting here and the step has already
            // read past it. A sample block starting at the same place must be filled first, or the
            // command would overtake it.
            if (cmd == nullptr || cmd->nextAtStart != nullptr || cmd->dataType != GridDataType::command ||
                !MIRTGrid::IsNotAfter(ctx, cmd->end, passed)) {
                break;
            }
            MIRTGrid::SetLayerCursor(ctx, out, cmd->end);
            moved = true;
        }
    }
    return moved;
}

// --- releasing --------------------------------------------------------------------------

Item* NewItemOf(InstanceContext* ctx, ItemKind kind) {
    Item* item = nullptr;
    MIRTData::NewItem(ctx, kDyn, item);
    item->kind = kind;
    return item;
}

// Forwards, in axis order, everything that ends at or before the last output layer's cursor.
void ReleaseItems(InstanceContext* ctx, ChannelRecord* channel, PostprocRecord* rec, GridLayer* last) {
    GridAxisEle* cursor = MIRTGrid::GetLayerCursor(ctx, last);
    Item* head = nullptr;
    Item* tail = nullptr;
    for (GridObj* obj = MIRTGrid::FirstObject(ctx, rec->grid);
         obj != nullptr && MIRTGrid::IsNotAfter(ctx, obj->end, cursor); obj = MIRTGrid::FirstObject(ctx, rec->grid)) {
        Item* item = nullptr;
        switch (MIRTGrid::GetObjDataType(ctx, obj)) {
            case GridDataType::command:
                item = NewItemOf(ctx, ItemKind::CMD);
                // Each command leaves in an item of its own, even if several arrived together in
                // one item.
                MIRTGrid::TakeCommand(ctx, obj, item->data.commands);
                --rec->heldCommands;
                break;
            case GridDataType::item:
                MIRTGrid::TakeItem(ctx, obj, item);
                break;
            case GridDataType::sampledData:
                // Only blocks of the last output layer are results. Those on earlier layers were
                // input to some step and are dropped together with their objects.
                if (obj->layer == last) {
                    item = NewItemOf(ctx, ItemKind::DATA);
                    MIRTGrid::TakeSampledData(ctx, obj, item->data.samples);
                    item->data.samples->capacity = 0;  // the capacity word is used on the grid only
                }
                break;
            case GridDataType::none:
                break;
        }
        // Saved first, because the object is gone after DisposeObject and its end is still needed.
        GridAxisEle* end = obj->end;
        MIRTGrid::DisposeObject(ctx, rec->grid, obj);
        // No step reads the last layer, so its positions are moved along here. Left behind, they
        // would still refer to axis elements that are about to be removed.
        MIRTGrid::SetLayerPos1(ctx, last, end);
        MIRTGrid::SetLayerPos2(ctx, last, end);
        MIRTGrid::RemoveEmptyAxisEles(ctx, rec->grid, end);
        MIRTData::AppendItem(ctx, head, tail, item);
    }
    if (head != nullptr) MIRTData::ForwardItems(ctx, channel, head, rec->next, rec->nextId);
}

// --- placing ---------------------------------------------------------------------------

// Appends an object of the layer with the data at the end of the axis; L0's cursor follows.
// FALSE when no object could be made (the data is disposed of).
bool Place(InstanceContext* ctx, PostprocRecord* rec, GridLayer* layer, GridDataType type, void* data) {
    GridObj* obj = nullptr;
    MIRTGrid::AppendObject(ctx, rec->grid, layer, obj);
    if (obj == nullptr) {
        MIRTGridData::DisposeData(ctx, type, data);
        return false;
    }
    obj->dataType = type;
    obj->data = data;
    // The cursor of the first layer moves whichever layer the object went to, because the editing
    // step must also meet the commands and items placed on the other layers.
    MIRTGrid::SetLayerCursor(ctx, rec->layers[0], obj->end);
    return true;
}

void PlaceItem(InstanceContext* ctx, PostprocRecord* rec, Item* item) {
    switch (item->kind) {
        case ItemKind::DATA: {
            SampledData* block = item->data.samples;
            // Detaches the block before the item is disposed of, so that the samples outlive their
            // wrapper. The command case below does the same.
            item->data.samples = nullptr;
            MIRTData::DisposeItem(ctx, item);
            if (block == nullptr) return;
            // Marks the block as full. It may be moved to an output layer unchanged, where spare
            // capacity would look like room for further samples.
            block->capacity = block->count;
            Place(ctx, rec, rec->layers[0], GridDataType::sampledData, block);
            return;
        }
        case ItemKind::CMD: {
            CommandRec* cmd = item->data.commands;
            item->data.commands = nullptr;
            MIRTData::DisposeItem(ctx, item);
            while (cmd != nullptr) {
                // The link is read before Place, which disposes of the command if no object can be
                // made. Only commands really placed are counted, to match the count taken off in
                // ReleaseItems.
                CommandRec* next = cmd->next;
                cmd->next = nullptr;
                if (Place(ctx, rec, rec->commandLayer, GridDataType::command, cmd)) ++rec->heldCommands;
                cmd = next;
            }
            return;
        }
        case ItemKind::FINISH:
            // FINISH shares the layer of the commands, while other items go to the item layer.
            Place(ctx, rec, rec->commandLayer, GridDataType::item, item);
            return;
        default:
            Place(ctx, rec, rec->itemLayer, GridDataType::item, item);
            return;
    }
}

}  // namespace

namespace {

// The chain's settings: the channel's, and the rates and parameters of its current voice.
void ReadChannelSettings(const ChannelRecord* channel, PostprocSettings& s) {
    s.channelRate = channel->sampleRate;
    s.resampFactor = channel->resampFactor;
    s.resampQuality = channel->resampQuality;
    s.echoDelay = channel->echoDelay;
    s.echoDecay = channel->echoDecay;
    s.echoPortion = channel->echoPortion;
    s.voiceRate = MIRTApplic::VoiceSynthesisRate(channel->voice);
    s.outputRate = MIRTApplic::VoiceOutputRate(channel->voice);
    const MIRTKnowlDef::VoiceKnowledge* v = MIRTData::VoiceOf(channel->voice);
    // Without a voice there are no parameters, and the chain then depends on the channel's own
    // settings and the rates alone.
    s.params = v != nullptr ? v->postprocParams : nullptr;
}

}  // namespace

void PostprocStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    auto* rec = static_cast<PostprocRecord*>(channel->stageRecords[kStage]);
    // A channel whose grid was not suitable has no record; its items go to the next stage
    // unchanged.
    if (rec == nullptr) {
        MIRTApplic::ForwardAfter(ctx, channel, kStage, item);
        return;
    }
    const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(kStage));
    rec->next = channel->stageTable[slot];
    rec->nextId = channel->stageIds[slot];
    // Settings are read only while no chain is built. A change made in the middle of an utterance
    // therefore takes effect after its FINISH.
    if (!rec->built) ReadChannelSettings(channel, rec->settings);
    PostprocItem(ctx, channel, rec, item);
}

void NewPostprocChannel(InstanceContext* ctx, ChannelRecord* channel) {
    MIRTGrid::Grid* grid = channel->grid;
    // Three layers must already exist: the second serves as item layer and the third as command
    // layer. Otherwise no record is made.
    if (grid == nullptr || grid->firstLayer == nullptr || grid->firstLayer->next == nullptr ||
        grid->firstLayer->next->next == nullptr) {
        return;
    }
    GridLayer* itemLayer = grid->firstLayer->next;
    PostprocRecord* rec = nullptr;
    // The next stage is left empty here, because PostprocStep looks it up again for each item.
    NewPostprocRecord(ctx, grid, itemLayer, itemLayer->next, nullptr, 0, rec);
    channel->stageRecords[kStage] = rec;
}

void DisposePostprocChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* rec = static_cast<PostprocRecord*>(channel->stageRecords[kStage]);
    DisposePostprocRecord(ctx, rec);
    channel->stageRecords[kStage] = nullptr;
}

// Gives n * up / down rounded to the nearest whole number, halves upwards, for n >= 0 and down >
// 0. Splitting n keeps the products small. For n = 1000 and 441/320: q = 3 and r = 40, so 1323 +
// 17640 / 320 = 1323 + 55 = 1378, and the remainder 40 is too small to round up.
int64_t ResampledCount(int64_t n, int32_t up, int32_t down) {
    const int64_t q = n / down;
    const int64_t r = n % down;
    const int64_t p = r * up;
    return q * up + p / down + (2 * (p % down) >= down ? 1 : 0);
}

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTPostproc)) return;
    MIRTKnowl::Init(ctx);
    MIRTMath::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTData::Init(ctx);
    MIRTGrid::Init(ctx);
    MIRTGridData::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTHooks::RegisterStage(
        ctx, kStage,
        {[](InstanceContext* c, ChannelRecord* ch, void*&) { NewPostprocChannel(c, ch); },
         [](InstanceContext* c, ChannelRecord* ch, void*&) { DisposePostprocChannel(c, ch); }, &PostprocStep});
    m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTPostproc) = Vars{};
    m2_defs::PrepTermination(ctx, "MIRTPostproc", &m2_defs::EmptyTermination);
}

void NewPostprocRecord(InstanceContext* ctx, MIRTGrid::Grid* grid, GridLayer* itemLayer, GridLayer* commandLayer,
                       MIRTData::StepProc next, StageId nextId, PostprocRecord*& rec) {
    rec = MIRTMem::NewRecord<PostprocRecord>(ctx, kDyn);
    rec->grid = grid;
    rec->itemLayer = itemLayer;
    rec->commandLayer = commandLayer;
    rec->next = next;
    rec->nextId = nextId;
    // The layers are made once per record and used again by each later chain, which only resets
    // their positions.
    for (GridLayer*& layer : rec->layers) MIRTGrid::NewLayer(ctx, grid, false, layer);
    for (std::size_t i = 0; i < kMaxSteps; ++i) {
        rec->inLayers[i] = rec->layers[i];
        rec->outLayers[i] = rec->layers[i + 1];
    }
}

void DisposePostprocRecord(InstanceContext* ctx, PostprocRecord*& rec) {
    if (rec == nullptr) return;
    // The chain goes first, as its steps are reachable only through the record. The grid and the
    // layers are not freed here.
    DisposePostprocChain(ctx, rec);
    MIRTMem::FreeRecord(ctx, kDyn, rec);
}

void PostprocItem(InstanceContext* ctx, ChannelRecord* channel, PostprocRecord* rec, Item* item) {
    Vars& v = m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTPostproc);
    v.channel = channel;
    v.rec = rec;
    if (!rec->built) InitPostprocChain(ctx, rec);
    // The last output layer of the chain that serves this item; it stays valid for
    // releasing after a FINISH has disposed the chain.
    GridLayer* last = LastOutLayer(rec);
    PlaceItem(ctx, rec, item);
    bool changed = true;
    while (changed) {
        changed = false;
        // ProcessStep stands before the || so that it runs even when an earlier step has already
        // made a change. Going through the steps in order lets one object pass several of them in
        // a single round.
        for (int32_t i = 0; i < rec->stageCount; ++i) changed = ProcessStep(ctx, rec, i) || changed;
        changed = PassHeldCommands(ctx, rec) || changed;
        // Releasing in every round keeps the grid short while a long edit is being produced piece
        // by piece.
        ReleaseItems(ctx, channel, rec, last);
    }
}

}  // namespace mirt::MIRTPostproc
