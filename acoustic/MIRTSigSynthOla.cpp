// The overlap-add ring, its flushing through the de-emphasis filter, output
// blocks and phone start marks.
#include "acoustic/MIRTSigSynthOla.h"

#include <algorithm>
#include <limits>

#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTSigSynth {

namespace {

using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::SampledData;

constexpr MIRTMem::MemKind kDyn = MIRTMem::MemKind::dynamic;
// Positions are 32-bit. Sums that could pass this limit are formed in 64 bits and then cut back
// with Sat32 or a min against this value.
constexpr int64_t kMaxPos = std::numeric_limits<int32_t>::max();

int32_t Sat32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), kMaxPos));
}

void AppendToOutput(InstanceContext* ctx, OlaBuffer& b, Item* item) {
    MIRTData::AppendItem(ctx, b.out.head, b.out.tail, item);
}

// Emits the first pending mark: its PHNSTARTPOS item and its commands.
void EmitFirstMark(InstanceContext* ctx, OlaBuffer& b) {
    // m refers to slot 0, so its command list has to be handed over before the shift below
    // overwrites that slot.
    PhoneStartMark& m = b.marks[0];
    EmitPhoneStart(ctx, b, m.phone, m.ms, m.commands);
    for (int32_t i = 1; i < b.markCount; ++i)
        b.marks[static_cast<std::size_t>(i - 1)] = b.marks[static_cast<std::size_t>(i)];
    --b.markCount;
    // The vacated slot still holds a copy of a command pointer that was moved down or given to the
    // output. Clearing it leaves each list with one owner.
    b.marks[static_cast<std::size_t>(b.markCount)] = PhoneStartMark{};
}

// Emits every pending mark whose position has been reached, after the samples before it.
void EmitReachedMarks(InstanceContext* ctx, OlaBuffer& b) {
    // A mark at ringStartPos belongs to the next sample to leave the ring. Flushing the partial
    // block first puts the samples before the mark ahead of it in the output.
    while (b.markCount > 0 && b.marks[0].position <= b.ringStartPos) {
        FlushOutputBlock(ctx, b);
        EmitFirstMark(ctx, b);
    }
}

// Filters, outputs and clears m samples from the ring's start.
void MoveOut(InstanceContext* ctx, OlaBuffer& b, int32_t m) {
    // m counts down to 0 in the loop, so the trace needs its own copy.
    const int32_t total = m;
    while (m > 0) {
        // A piece ends at the physical end of the ring. With ringStart 5000 and m 200, the pieces
        // are 87 and 113 samples and ringStart ends at 113.
        const int32_t piece = std::min(m, kRingSize - b.ringStart);
        MIRTMath::FirstOrderFilter(ctx, b.filterState, b.ring.data(), b.ringStart, piece, b.deemphasis);
        AppendSamples(ctx, b, piece, b.ring.data(), kRingSize, b.ringStart, 100);
        // Periods are added to what the ring holds, so cells must be zero before later positions
        // reuse them. AddSilenceToOlaBuffer relies on this too.
        MIRTMath::ClearShorts(ctx, b.ring.data(), b.ringStart, piece);
        b.ringStart = (b.ringStart + piece) % kRingSize;
        b.ringStartPos += piece;
        m -= piece;
    }
    if (TraceLevel(ctx) > 2) {
        TraceLine(ctx, "      flushed ", total, " samples from ola buffer");
        TraceLine(ctx, "      new starting position of buffer: ", b.ringStartPos);
    }
}

// Flushes what must leave the ring before positions up to end fit in it.
void MakeRoomUntil(InstanceContext* ctx, OlaBuffer& b, int64_t end) {
    // end is exclusive. With ringStartPos 1000 and end 6200, 113 samples leave and the ring then
    // covers 1113 to 6199.
    const int64_t excess = end - b.ringStartPos - kRingSize;
    if (excess > 0) FlushSamples(ctx, b, Sat32(excess));
}

// FALSE (with the trace) when position lies before the ring.
bool InsideRing(InstanceContext* ctx, const OlaBuffer& b, int32_t position) {
    // Samples before ringStartPos have already gone to the output, so nothing can be added to them
    // any more.
    if (position >= b.ringStartPos) return true;
    if (TraceLevel(ctx) > 0) {
        MIRTOS::WriteMsg(ctx, "***** tried to modify output signal by %d samples before buffer start\n", {}, {}, {},
                         Sat32(static_cast<int64_t>(b.ringStartPos) - position));
    }
    return false;
}

}  // namespace

int32_t TraceLevel(InstanceContext* ctx) {
    const TraceSwitches* t = FindTraceSwitches(ctx);
    return t == nullptr ? 0 : t->traceLevel;
}

void TraceLine(InstanceContext* ctx, const char* s1, int64_t value, const char* s2) {
    MIRTOS::WriteStr(ctx, s1);
    MIRTOS::WriteInt(ctx, Sat32(value), 0);
    MIRTOS::WriteStr(ctx, s2);
    MIRTOS::WriteLn(ctx);
}

void NewOlaBuffer(InstanceContext* ctx, OlaBuffer& b) {
    // The pointer is overwritten without freeing a block already there, so a buffer in use goes
    // through DisposeOlaBuffer first.
    b.outputBlock = MIRTMem::NewRecord<SampledData>(ctx, kDyn);
    ResetOlaBuffer(ctx, b);
}

void DisposeOlaBuffer(InstanceContext* ctx, OlaBuffer& b) {
    for (int32_t i = 0; i < b.markCount; ++i)
        MIRTData::DisposeCommandList(ctx, b.marks[static_cast<std::size_t>(i)].commands);
    // With no marks counted, a later reset does not free the same command lists again.
    b.markCount = 0;
    if (b.outputBlock != nullptr) MIRTMem::FreeRecord(ctx, kDyn, b.outputBlock);
}

void ResetOlaBuffer(InstanceContext* ctx, OlaBuffer& b) {
    b.ring.fill(0);
    b.ringStart = 0;
    b.ringStartPos = 0;
    b.writtenEnd = 0;
    // The lists are freed before fill overwrites the only pointers to them.
    for (int32_t i = 0; i < b.markCount; ++i)
        MIRTData::DisposeCommandList(ctx, b.marks[static_cast<std::size_t>(i)].commands);
    b.marks.fill(PhoneStartMark{});
    b.markCount = 0;
    b.deemphasis = 0.0f;
    b.filterState = 0;
    if (b.outputBlock != nullptr) b.outputBlock->count = 0;
}

void AddToOlaBuffer(InstanceContext* ctx, OlaBuffer& b, const int16_t* samples, int32_t capacity, int32_t n,
                    int32_t position) {
    if (!InsideRing(ctx, b, position)) return;
    n = std::clamp(n, 0, std::max(capacity, 0));
    // Shortens the run so that its end still fits a 32-bit position.
    n = Sat32(std::min<int64_t>(n, kMaxPos - position));
    MakeRoomUntil(ctx, b, position);
    for (int32_t done = 0; done < n;) {
        // A piece longer than the ring would push out its own first positions before they were
        // written. With at most kRingSize samples, making room up to p + m never moves
        // ringStartPos beyond p.
        const int32_t m = std::min(kRingSize, n - done);
        const int64_t p = static_cast<int64_t>(position) + done;
        MakeRoomUntil(ctx, b, p + m);
        // Maps the absolute position to a ring index. With ringStart 5000, ringStartPos 10000 and
        // p 10050, idx is 5050; of 100 samples, 37 go there and the other 63 start again at index
        // 0.
        const int32_t idx = static_cast<int32_t>((b.ringStart + (p - b.ringStartPos)) % kRingSize);
        const int32_t first = std::min(m, kRingSize - idx);
        MIRTMath::AddShorts(ctx, samples, done, first, b.ring.data(), idx);
        if (m > first) MIRTMath::AddShorts(ctx, samples, done + first, m - first, b.ring.data(), 0);
        done += m;
    }
    // A period may end before an earlier one that it overlaps, so the end only moves forward.
    b.writtenEnd = std::max(b.writtenEnd, Sat32(static_cast<int64_t>(position) + n));
}

void AddSilenceToOlaBuffer(InstanceContext* ctx, OlaBuffer& b, int32_t position, int32_t n) {
    if (!InsideRing(ctx, b, position)) return;
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(position) + std::max(n, 0), kMaxPos);
    // Nothing is written, since unused cells are already zero. A silence longer than the ring just
    // flushes more: 8000 samples from ringStartPos on push out 2913.
    MakeRoomUntil(ctx, b, end);
    b.writtenEnd = std::max(b.writtenEnd, Sat32(end));
}

void FlushSamples(InstanceContext* ctx, OlaBuffer& b, int32_t n) {
    n = Sat32(std::min<int64_t>(n, kMaxPos - b.ringStartPos));
    // Marks already reached go out first, even when n is 0 or negative. This also leaves the first
    // remaining mark strictly ahead, so every step of the loop moves at least one sample.
    EmitReachedMarks(ctx, b);
    while (n > 0) {
        int32_t m = n;
        if (b.markCount > 0) {
            const int64_t d = static_cast<int64_t>(b.marks[0].position) - b.ringStartPos;
            // Stops exactly at the next mark. With ringStartPos 1000, n 500 and a mark at 1200,
            // 200 samples leave, the mark is emitted, then the other 300 follow.
            if (d <= n) m = static_cast<int32_t>(d);
        }
        MoveOut(ctx, b, m);
        n -= m;
        EmitReachedMarks(ctx, b);
    }
}

void FlushUntil(InstanceContext* ctx, OlaBuffer& b, int32_t position) {
    // A position already passed gives a negative count: no samples move, but reached marks and the
    // partial block still go out.
    FlushSamples(ctx, b, Sat32(static_cast<int64_t>(position) - b.ringStartPos));
    FlushOutputBlock(ctx, b);
    if (TraceLevel(ctx) > 2) {
        TraceLine(ctx, "flushed output signal before position ", position);
        TraceLine(ctx, "new buffer sig start position: ", b.ringStartPos);
    }
}

void FlushAll(InstanceContext* ctx, OlaBuffer& b) {
    FlushUntil(ctx, b, b.writtenEnd);
    // Marks still pending here lie beyond writtenEnd. They follow the last samples, in position
    // order.
    FlushOutputBlock(ctx, b);
    while (b.markCount > 0) EmitFirstMark(ctx, b);
}

void SetPhoneStartMark(InstanceContext* ctx, OlaBuffer& b, int32_t position, int16_t phone, int32_t ms,
                       CommandRec* commands) {
    // Commands without a phone still get a mark, so that they reach the output at their sample.
    if (phone <= 0 && commands == nullptr) return;
    if (TraceLevel(ctx) > 2) {
        TraceLine(ctx, "set phone start mark for element ", phone);
        TraceLine(ctx, " at position ", position);
    }
    // Frees a slot by flushing up to the earliest mark, which emits it. Signal before that
    // position can no longer be changed afterwards.
    if (b.markCount == kMaxMarks) FlushUntil(ctx, b, b.marks[0].position);
    if (b.markCount == kMaxMarks) {
        if (TraceLevel(ctx) > 0) MIRTOS::WriteMsg(ctx, "***** internal error: phone start mark not properly treated\n");
        // The function has taken over the list, so dropping the mark means freeing it.
        MIRTData::DisposeCommandList(ctx, commands);
        return;
    }
    // Kept in position order: an overlap can place a phone's start before its predecessor's.
    int32_t at = b.markCount;
    // The strict comparison keeps marks at equal positions in order of arrival. With one mark at
    // 300, a new one at 250 moves it to slot 1 and takes slot 0.
    while (at > 0 && b.marks[static_cast<std::size_t>(at - 1)].position > position) {
        b.marks[static_cast<std::size_t>(at)] = b.marks[static_cast<std::size_t>(at - 1)];
        --at;
    }
    b.marks[static_cast<std::size_t>(at)] = PhoneStartMark{position, phone, ms, commands};
    ++b.markCount;
}

// The items are only appended; they stay in b.out until the next ForwardOutput, which a full or
// flushed block triggers.
void EmitPhoneStart(InstanceContext* ctx, OlaBuffer& b, int16_t phone, int32_t ms, CommandRec* commands) {
    if (phone > 0) {
        CommandRec* c = nullptr;
        MIRTData::NewCommandRec(ctx, kDyn, c);
        c->kind = MIRTData::CommandKind::PHNSTARTPOS;
        c->val1 = phone;
        // Converts the duration to samples, with the product in 64 bits: 50 ms at 16000 Hz gives
        // 800.
        c->val2 = Sat32(static_cast<int64_t>(b.sampleRate) * ms / 1000);
        Item* item = nullptr;
        MIRTData::NewItem(ctx, kDyn, item);
        item->kind = ItemKind::CMD;
        item->data.commands = c;
        AppendToOutput(ctx, b, item);
    }
    if (commands != nullptr) {
        Item* item = nullptr;
        MIRTData::NewItem(ctx, kDyn, item);
        item->kind = ItemKind::CMD;
        item->data.commands = commands;
        AppendToOutput(ctx, b, item);
    }
}

void AppendSamples(InstanceContext* ctx, OlaBuffer& b, int32_t n, const int16_t* samples, int32_t capacity,
                   int32_t start, int32_t percent) {
    n = std::min(n, capacity - start);
    while (n > 0) {
        // Read anew on each pass, because EmitOutputBlock replaces the block. A full block is
        // emitted at once, so there is room left on entry.
        SampledData* blk = b.outputBlock;
        const int32_t k = std::min(kBlockSize - blk->count, n);
        MIRTMath::CopyShorts(ctx, samples, start, k, blk->samples, blk->count);
        // Scales only the k samples just copied, as count has not advanced yet.
        if (percent != 100) MIRTMath::ScaleShorts(ctx, blk->samples, blk->count, k, percent);
        blk->count = static_cast<int16_t>(blk->count + k);
        start += k;
        n -= k;
        if (blk->count == kBlockSize) EmitOutputBlock(ctx, b);
    }
}

void FlushOutputBlock(InstanceContext* ctx, OlaBuffer& b) {
    if (b.outputBlock->count > 0) EmitOutputBlock(ctx, b);
}

void EmitOutputBlock(InstanceContext* ctx, OlaBuffer& b) {
    if (TraceLevel(ctx) > 2) TraceLine(ctx, "flushing out block, ", b.outputBlock->count, " samples");
    Item* item = nullptr;
    MIRTData::NewItem(ctx, kDyn, item);
    item->kind = ItemKind::DATA;
    item->data.samples = b.outputBlock;
    // The item now owns the old block. The replacement is in place before the next step runs.
    b.outputBlock = MIRTMem::NewRecord<SampledData>(ctx, kDyn);
    AppendToOutput(ctx, b, item);
    ForwardOutput(ctx, b);
}

void ForwardOutput(InstanceContext* ctx, OlaBuffer& b) {
    Item* list = b.out.head;
    // The list is detached first, so the buffer's own list is already empty while the next step
    // handles the items.
    MIRTData::InitItemList(ctx, b.out.head, b.out.tail);
    if (list == nullptr) return;
    // Without a target the items are disposed of here, as no one else would take them over.
    if (b.out.step == nullptr || b.out.channel == nullptr) {
        while (list != nullptr) {
            Item* next = list->next;
            MIRTData::DisposeItem(ctx, list);
            list = next;
        }
        return;
    }
    MIRTData::ForwardItems(ctx, b.out.channel, list, b.out.step, b.out.next);
}

}  // namespace mirt::MIRTSigSynth
