/*
 * Keeps a plan as a singly linked list of blocks, reshapes it by splitting blocks at output
 * positions, then detaches its leading part and runs that over a sample buffer. A command splits
 * the list at its start and end and then changes kinds, inserts silence or attaches modifiers
 * between the two points. TakeEditBlocks hands detached blocks to the caller, who passes them to
 * ApplyEditBlocks and then to FreeEditBlocks. The fresh flag ties commands to samples:
 * SamplesArrived sets it, and the next audio-edit command then drops the leftover plan, so
 * commands with no samples between them build on one plan.
 */
#include "acoustic/MIRTPostprocEdit.h"

#include <algorithm>
#include <array>
#include <limits>

#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPostproc {

using MIRTData::AudioEditOp;
using MIRTData::CommandKind;
using MIRTData::CommandRec;

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr MIRTMem::MemKind kDyn = MIRTMem::MemKind::dynamic;

int32_t ClampInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), kInt32Max));
}

// Samples a block consumes of the arriving input.
int64_t InLen(const EditBlock* b) {
    // A cut block still uses up input although it yields no output; both silence kinds use none.
    return b->kind == EditKind::normal || b->kind == EditKind::cut ? b->length : 0;
}
// Samples a block contributes to the output.
int64_t OutLen(const EditBlock* b) {
    // Silence adds output without input. A cutSilence block counts on neither side, so it can stay
    // in the list without shifting any position.
    return b->kind == EditKind::normal || b->kind == EditKind::silence ? b->length : 0;
}

// The modifier pointers are not set here, yet AddModifier and FreeBlock read them, so the code
// depends on NewRecord returning cleared records.
EditBlock* NewBlock(InstanceContext* ctx, int32_t length, EditKind kind) {
    EditBlock* b = MIRTMem::NewRecord<EditBlock>(ctx, kDyn);
    b->length = length;
    b->kind = kind;
    return b;
}

// Appends at the tail, so that ApplyBlockModifiers runs the modifiers in the order their commands
// came.
void AddModifier(InstanceContext* ctx, EditBlock* b, int32_t type, int32_t value, int32_t total, int32_t offset) {
    EditModifier* m = MIRTMem::NewRecord<EditModifier>(ctx, kDyn);
    *m = EditModifier{nullptr, type, value, total, offset};
    if (b->modTail == nullptr) {
        b->modHead = m;
    } else {
        b->modTail->next = m;
    }
    b->modTail = m;
}

void FreeBlock(InstanceContext* ctx, EditBlock*& b) {
    for (EditModifier* m = b->modHead; m != nullptr;) {
        EditModifier* next = m->next;
        MIRTMem::FreeRecord(ctx, kDyn, m);
        m = next;
    }
    MIRTMem::FreeRecord(ctx, kDyn, b);
}

// Links b after before (at the head for nullptr).
void InsertAfter(EditState* s, EditBlock* before, EditBlock* b) {
    // link refers to the pointer that will lead to b, so head and middle insertion share the same
    // code; b->next must take its old value before it is overwritten.
    EditBlock*& link = before == nullptr ? s->head : before->next;
    b->next = link;
    link = b;
    if (b->next == nullptr) s->tail = b;
}

// On an empty plan tail is nullptr and the block becomes the head, which is why tail has to be
// reset whenever the list is emptied.
void Append(EditState* s, EditBlock* b) { InsertAfter(s, s->tail, b); }

// Splits at output count offset >= 0; the block before the split point.
EditBlock* SplitAtOutput(InstanceContext* ctx, EditState* s, int64_t offset) {
    EditBlock* before = nullptr;
    EditBlock* b = s->head;
    // With >= a block that ends exactly at offset is passed, and so are blocks without output
    // lying at that point. For normal 100, cut 50, normal 200, offset 100 returns the cut block;
    // offset 130 splits the last block into 30 and 170 and returns the 30.
    while (b != nullptr && offset >= OutLen(b)) {
        offset -= OutLen(b);
        before = b;
        b = b->next;
    }
    if (b != nullptr) {
        if (offset > 0) {
            SplitEditBlock(ctx, s, b, static_cast<int32_t>(offset));
            before = b;
        }
    } else if (offset > 0) {
        Append(s, NewBlock(ctx, static_cast<int32_t>(offset), EditKind::normal));
        before = s->tail;
    }
    return before;
}

// Calls f on each block after from (the head for nullptr) up to and including to.
template <class F>
void ForRange(EditState* s, EditBlock* from, EditBlock* to, F&& f) {
    // An empty stretch yields the same block twice, or nullptr twice at the head. Without this
    // test the loop would start behind to, never meet it and run on to the end of the plan.
    if (to == nullptr || to == from) return;
    for (EditBlock* b = from == nullptr ? s->head : from->next; b != nullptr; b = b->next) {
        f(b);
        if (b == to) break;
    }
}

// b is the caller's own pointer and ends as nullptr; a tail pointer is left for the caller to
// reset.
void FreeList(InstanceContext* ctx, EditBlock*& b) {
    while (b != nullptr) {
        EditBlock* next = b->next;
        FreeBlock(ctx, b);
        b = next;
    }
}

void Emit(InstanceContext* ctx, const SampleSink& sink, const int16_t* samples, int64_t n) {
    if (sink.put == nullptr) return;
    // Cuts the output to the sink's largest piece: 2500 samples leave as 1024, 1024 and 452.
    for (int64_t i = 0; i < n; i += kBlockSamples) {
        sink.put(ctx, sink.closure, samples + i, static_cast<int32_t>(std::min<int64_t>(kBlockSamples, n - i)));
    }
}

// The fades of operations 3 to 8, in their order.
using FadeProc = void (*)(InstanceContext*, int16_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
constexpr FadeProc kFades[] = {MIRTMath::FadeInLin,  MIRTMath::FadeInLog,  MIRTMath::FadeInExp,
                               MIRTMath::FadeOutLin, MIRTMath::FadeOutLog, MIRTMath::FadeOutExp};

void Trace(InstanceContext* ctx, std::string_view fmt, int32_t i1 = 0, int32_t i2 = 0) {
    if (TracingLimits(ctx)) MIRTOS::WriteMsg(ctx, fmt, {}, {}, {}, i1, i2);
}

}  // namespace

void NewEditState(InstanceContext* ctx, int32_t sampleRate, EditState*& state) {
    state = MIRTMem::NewRecord<EditState>(ctx, kDyn);
    state->sampleRate = sampleRate;
    state->fresh = true;
}

void DisposeEditState(InstanceContext* ctx, EditState*& state) {
    if (state == nullptr) return;
    FreeList(ctx, state->head);
    MIRTMem::FreeRecord(ctx, kDyn, state);
}

void DiscardPlan(InstanceContext* ctx, EditState* state) {
    FreeList(ctx, state->head);
    state->tail = nullptr;
    state->fresh = true;
}

void SamplesArrived(InstanceContext*, EditState* state) { state->fresh = true; }

bool PlanIsEmpty(InstanceContext*, const EditState* state) { return state->head == nullptr; }

void SplitEditBlock(InstanceContext* ctx, EditState* state, EditBlock* block, int32_t pos) {
    if (pos <= 0 || pos >= block->length) {
        Trace(ctx, "trying to split edit block of length %d at improper position %d\n", block->length, pos);
        return;
    }
    EditBlock* rest = NewBlock(ctx, block->length - pos, block->kind);
    // The rest starts pos samples further into each modified stretch. Splitting a block with
    // modifier offset 200 at position 100 gives the rest offset 300, so a fade continues without a
    // jump.
    for (const EditModifier* m = block->modHead; m != nullptr; m = m->next) {
        AddModifier(ctx, rest, m->type, m->value, m->total, ClampInt32(static_cast<int64_t>(m->offset) + pos));
    }
    // block keeps its address and becomes the front part, so callers can go on using their pointer
    // for the samples before pos.
    block->length = pos;
    InsertAfter(state, block, rest);
}

void GetSplitBlocksAtOffset(InstanceContext* ctx, EditState* state, int32_t offset, EditBlock*& before) {
    if (offset < 0) {
        Trace(ctx, "MIRTPostproc.GetSplitBlocksAtOffset: illegal offset value: %d\n", offset);
        offset = 0;
    }
    before = SplitAtOutput(ctx, state, offset);
}

void ApplyAudioEditCommand(InstanceContext* ctx, EditState* state, const CommandRec* command) {
    if (command == nullptr || command->kind != CommandKind::AUDIO_EDIT) return;
    if (state->fresh) {
        // This comes before the rate and operation are checked, so a command that is then ignored
        // still clears the old plan.
        FreeList(ctx, state->head);
        state->tail = nullptr;
        state->fresh = false;
    }
    const int32_t op = command->val1;
    const int32_t unitRate = command->val4;
    int64_t start = std::max(command->val2, 0);
    // Keeps start + length within 32 bits, which the casts in SplitAtOutput rely on.
    int64_t length = std::min<int64_t>(std::max(command->val3, 0), kInt32Max - start);
    if (unitRate != state->sampleRate) {
        // unitRate is the divisor of the conversion below, so zero and negative rates have to
        // leave here.
        if (unitRate <= 0) {
            MIRTOS::WriteMsg(ctx, "***** audio editing command with illegal unit rate %d ignored\n", {}, {}, {},
                             unitRate);
            return;
        }
        if (start < kInt32Max) {
            const int64_t s = MIRTMath::MulDivRound(ctx, static_cast<int32_t>(start), state->sampleRate, unitRate);
            // Both ends are converted and then subtracted, so that adjoining stretches meet
            // exactly. From rate 1000 to 22050, start 14 and length 14 give 309 and 617, hence
            // length 308, and a stretch starting at 28 begins at 617. A stretch reaching the
            // 32-bit maximum counts as open-ended and keeps that end unscaled.
            if (length < kInt32Max - start) {
                const int32_t stop = static_cast<int32_t>(start + length);
                length = MIRTMath::MulDivRound(ctx, stop, state->sampleRate, unitRate) - s;
            } else {
                length = kInt32Max - s;
            }
            start = std::max<int64_t>(s, 0);
            length = std::clamp<int64_t>(length, 0, kInt32Max - start);
        }
    }
    const int64_t end = start + length;
    switch (op) {
        case static_cast<int32_t>(AudioEditOp::cut): {
            EditBlock* from = SplitAtOutput(ctx, state, start);
            EditBlock* to = SplitAtOutput(ctx, state, end);
            // Cut blocks leave the output count, so later commands of the same plan see the
            // shortened audio: after cutting 100 to 199, position 100 means former sample 200.
            // Blocks already cut are left alone.
            ForRange(state, from, to, [](EditBlock* b) {
                if (b->kind == EditKind::normal) b->kind = EditKind::cut;
                if (b->kind == EditKind::silence) b->kind = EditKind::cutSilence;
            });
            break;
        }
        case static_cast<int32_t>(AudioEditOp::addsilence):
            if (length > 0) {
                // The silence lands behind any cut blocks at start, and its length shifts the
                // positions that later commands use.
                EditBlock* before = SplitAtOutput(ctx, state, start);
                InsertAfter(state, before, NewBlock(ctx, static_cast<int32_t>(length), EditKind::silence));
            }
            break;
        case static_cast<int32_t>(AudioEditOp::amplify):
        case static_cast<int32_t>(AudioEditOp::fadein_lin):
        case static_cast<int32_t>(AudioEditOp::fadein_log):
        case static_cast<int32_t>(AudioEditOp::fadein_exp):
        case static_cast<int32_t>(AudioEditOp::fadeout_lin):
        case static_cast<int32_t>(AudioEditOp::fadeout_log):
        case static_cast<int32_t>(AudioEditOp::fadeout_exp): {
            EditBlock* from = SplitAtOutput(ctx, state, start);
            EditBlock* to = SplitAtOutput(ctx, state, end);
            // Counts only blocks that produce output, so a fade runs on across a cut. Over normal
            // 300, cut 50, normal 200 with length 500, the two normal blocks get offsets 0 and
            // 300.
            int64_t offset = 0;
            ForRange(state, from, to, [&](EditBlock* b) {
                if (b->kind != EditKind::normal && b->kind != EditKind::silence) return;
                AddModifier(ctx, b, op, command->val5, static_cast<int32_t>(length), static_cast<int32_t>(offset));
                offset += b->length;
            });
            break;
        }
        default:
            Trace(ctx, "----- illegal audio editing command encountered (type %d)\n", op);
    }
}

void TakeEditBlocks(InstanceContext* ctx, EditState* state, int32_t n, int64_t maxOut, EditBlock*& blocks,
                    int64_t& outLength, int32_t& inLength) {
    blocks = nullptr;
    EditBlock* last = nullptr;
    int64_t remIn = std::max(n, 0);
    int64_t remOut = std::max<int64_t>(maxOut, 0);
    outLength = 0;
    auto take = [&](EditBlock* b) {
        state->head = b->next;
        if (state->head == nullptr) state->tail = nullptr;
        b->next = nullptr;
        (last == nullptr ? blocks : last->next) = b;
        last = b;
        remIn -= InLen(b);
        remOut -= OutLen(b);
        outLength += OutLen(b);
    };
    for (;;) {
        EditBlock* b = state->head;
        if (b == nullptr) {
            // An empty plan means unedited audio, so the remaining input gets a normal block; if
            // that exceeds remOut, the next round splits it.
            if (remIn <= 0 || remOut <= 0) break;
            Append(state, NewBlock(ctx, static_cast<int32_t>(remIn), EditKind::normal));
            continue;
        }
        // A block that needs no input fits even when remIn is 0, which is how silence after the
        // last sample is taken along.
        if (InLen(b) <= remIn && OutLen(b) <= remOut) {
            take(b);
            continue;
        }
        // The block reaches past a limit: its part within both limits is taken.
        int64_t part = b->length;
        // With n 500, maxOut 300 and a plan of silence 200, normal 1000, the silence leaves remOut
        // 100, so part is min(1000, 500, 100) = 100. The result is outLength 300 and inLength 100,
        // and the caller still holds 400 unused samples.
        if (InLen(b) > 0) part = std::min(part, remIn);
        if (OutLen(b) > 0) part = std::min(part, remOut);
        if (part > 0) {
            // part is below b->length because b failed one of the limits, so the split position is
            // valid.
            SplitEditBlock(ctx, state, b, static_cast<int32_t>(part));
            take(b);
        }
        break;
    }
    inLength = static_cast<int32_t>(std::max(n, 0) - remIn);
}

void TakeFinalBlocks(InstanceContext* ctx, EditState* state, int64_t maxOut, EditBlock*& blocks,
                     int64_t& outLength) {
    // Blocks that wait for input are dropped: no more samples will come.
    EditBlock* kept = nullptr;
    // The list is relinked in place from its kept blocks, and tail is rebuilt along with it.
    state->tail = nullptr;
    for (EditBlock* b = state->head; b != nullptr;) {
        EditBlock* next = b->next;
        if (InLen(b) > 0) {
            FreeBlock(ctx, b);
        } else {
            (kept == nullptr ? state->head : kept->next) = b;
            kept = state->tail = b;
        }
        b = next;
    }
    if (kept == nullptr) {
        state->head = nullptr;
    } else {
        // The last kept block may still point to one that was just freed.
        kept->next = nullptr;
    }
    int32_t inLength = 0;
    // With n 0 no normal block is appended. Silence beyond maxOut stays in the plan, so repeated
    // calls can drain it.
    TakeEditBlocks(ctx, state, 0, maxOut, blocks, outLength, inLength);
}

void FreeEditBlocks(InstanceContext* ctx, EditBlock*& blocks) { FreeList(ctx, blocks); }

void ApplyBlockModifiers(InstanceContext* ctx, const EditModifier* modifiers, int16_t* samples, int32_t capacity,
                         int32_t start, int32_t n, int32_t blockPos) {
    if (start < 0 || static_cast<int64_t>(start) + n > capacity) {
        MIRTOS::WriteMsg(ctx, "modifier application exceeds block length; startPos = %d, len = %d\n", {}, {}, {},
                         start, n);
        if (start < 0) return;
        // Trims the stretch to the buffer: capacity 1000, start 900 and n 200 leave 100 samples.
        n = std::max(capacity - start, 0);
    }
    for (const EditModifier* m = modifiers; m != nullptr; m = m->next) {
        // Position within the whole modified stretch: a block at offset 300 whose second piece
        // starts at 1024 continues its fade at 1324.
        const int32_t pos = ClampInt32(static_cast<int64_t>(m->offset) + blockPos);
        if (m->type == static_cast<int32_t>(AudioEditOp::amplify)) {
            MIRTMath::ScaleShorts(ctx, samples, start, n, m->value);
        } else if (m->type >= static_cast<int32_t>(AudioEditOp::fadein_lin) &&
                   m->type <= static_cast<int32_t>(AudioEditOp::fadeout_exp)) {
            // The table is indexed by distance from fadein_lin, so its order must match the
            // operation numbers.
            kFades[m->type - static_cast<int32_t>(AudioEditOp::fadein_lin)](ctx, samples, start, n, pos, m->total,
                                                                            m->value);
        } else {
            Trace(ctx, "----- trying to apply illegal modifier %d\n", m->type);
        }
    }
}

void ApplyEditBlocks(InstanceContext* ctx, const EditBlock* blocks, int16_t* samples, int32_t capacity,
                     const SampleSink& sink) {
    // p counts input samples: normal and cut blocks advance it, silence does not.
    int64_t p = 0;
    std::array<int16_t, kBlockSamples> zeros{};
    for (const EditBlock* b = blocks; b != nullptr; b = b->next) {
        switch (b->kind) {
            case EditKind::normal: {
                // Only samples really in the buffer are emitted, even if the block claims more.
                const int64_t avail = std::clamp<int64_t>(capacity - p, 0, b->length);
                if (p <= capacity) {
                    ApplyBlockModifiers(ctx, b->modHead, samples, capacity, static_cast<int32_t>(p), b->length, 0);
                }
                if (avail > 0) Emit(ctx, sink, samples + p, avail);
                p += b->length;
                break;
            }
            case EditKind::cut:
                p += b->length;
                break;
            case EditKind::silence:
                for (int64_t pos = 0; pos < b->length; pos += kBlockSamples) {
                    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(kBlockSamples, b->length - pos));
                    // Modifiers work in place, so the buffer is cleared again for each piece.
                    zeros.fill(0);
                    ApplyBlockModifiers(ctx, b->modHead, zeros.data(), kBlockSamples, 0, piece,
                                        static_cast<int32_t>(pos));
                    Emit(ctx, sink, zeros.data(), piece);
                }
                break;
            case EditKind::cutSilence:
                break;
            default:
                Trace(ctx, "***** trying to transfer block with illegal function\n");
        }
    }
}

}  // namespace mirt::MIRTPostproc
