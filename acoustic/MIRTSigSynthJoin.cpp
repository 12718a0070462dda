// Collecting, modifying and joining the periods of signal-synthesis elements.
#include "acoustic/MIRTSigSynthJoin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/MIRTMath.h"
#include "runtime/MIRTOS.h"
#include "runtime/VectorClones.h"

namespace mirt::MIRTSigSynth {

namespace {

constexpr float kPi = 3.14159265f;
// Marks a slot entry that holds no period or no length. A silence slot has this index but a real
// length.
constexpr int16_t kEmpty = -1;

// Sums are formed in 64 bits and brought back through here, so an overlong total stops at the
// 32-bit limit instead of wrapping.
int32_t Sat32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::size_t Ix(int32_t i) { return static_cast<std::size_t>(i); }

bool SourceOpen(InstanceContext* ctx, const JoinState& s) {
    return s.source.isOpen != nullptr && s.source.isOpen(ctx, s.source.closure);
}

// Without an output channel there is nothing that could be aborted, so the answer is false.
bool Aborted(const JoinState& s) { return s.ola.out.channel != nullptr && IsAborted(s.ola.out.channel); }

void Limit(InstanceContext* ctx, const char* msg) {
    if (TraceLevel(ctx) > 0) MIRTOS::WriteMsg(ctx, msg);
}

// The unit's period list, lengths cut to what can be played.
int32_t UnitPeriods(InstanceContext* ctx, JoinState& s, UnitHandle unit, PeriodInfo* out) {
    int32_t count = 0;
    // No unit, or a source without a period list, counts as a unit of zero periods, which the
    // callers handle.
    if (!HasUnit(unit) || s.source.getUnitPeriods == nullptr) return 0;
    s.source.getUnitPeriods(ctx, s.source.closure, unit, out, kMaxElePeriods, count);
    count = std::clamp(count, 0, kMaxElePeriods);
    bool cut = false;
    for (int32_t i = 0; i < count; ++i) {
        if (out[i].length > kMaxPeriodLen) {
            out[i].length = kMaxPeriodLen;
            cut = true;
        }
        // A negative length would make the running sums go backwards, so it becomes 0.
        out[i].length = std::max<int16_t>(out[i].length, 0);
    }
    if (cut) Limit(ctx, "***** period longer than 443 samples; cut\n");
    return count;
}

// Takes the pending phone, its duration and commands into e and clears them.
void TakePending(JoinState& s, SynthElement& e) {
    e.phone = s.pendingPhone;
    e.phoneMs = s.pendingPhoneMs;
    // Ownership of the command list moves to e. The caller clears e first, since an older list in
    // it would be overwritten without being freed; the pending pointers are nulled below so that
    // ClearPending cannot free the same list again.
    e.commands = s.pendingHead;
    s.pendingPhone = -1;
    s.pendingPhoneMs = 0;
    s.pendingHead = nullptr;
    s.pendingTail = nullptr;
}

// Appends one output period; FALSE when the list is full.
bool AddOutPeriod(InstanceContext* ctx, JoinState& s, int32_t index, int32_t length) {
    if (s.outCount >= kMaxOutPeriods) {
        Limit(ctx, "***** modified element too long; truncated\n");
        return false;
    }
    s.outIndex[Ix(s.outCount)] = static_cast<int16_t>(index);
    s.outLength[Ix(s.outCount)] = static_cast<int16_t>(length);
    ++s.outCount;
    return true;
}

// Index and length of an output period sit in two parallel arrays, so both are turned round over
// the same range.
void ReverseOut(JoinState& s, int32_t from) {
    std::reverse(s.outIndex.begin() + from, s.outIndex.begin() + s.outCount);
    std::reverse(s.outLength.begin() + from, s.outLength.begin() + s.outCount);
}

// Mode 1 (from the front) or 2 (from the back): FALSE when the periods ran out first.
bool ModifyFromEnd(InstanceContext* ctx, JoinState& s, bool fromRight, int32_t T, int32_t first, int32_t n, int32_t f0a,
                   int32_t f0b, int32_t J) {
    // The place to return to when the periods run out, so that the fallback to mode 0 does not add
    // to a half-made list.
    const int32_t start = s.outCount;
    int64_t t = 0;
    for (int32_t j = 0; j < n && t < T; ++j) {
        const int32_t i = fromRight ? first + n - 1 - j : first + j;
        // From the back, T - t is the distance of this period from the element's start, so the
        // pitch contour is read at the right place although the periods are taken in reverse.
        const int32_t len = PeriodLength(ctx, s, f0a, f0b, i, T, Sat32(fromRight ? T - t : t), J);
        if (!AddOutPeriod(ctx, s, i, len)) break;
        t += len;
    }
    // The last period may overshoot T: with periods of 100 samples and T = 250 three are taken,
    // 300 samples. A full list also counts as success, as a second attempt would find no more
    // room.
    if (t >= T || s.outCount == kMaxOutPeriods) {
        if (fromRight) ReverseOut(s, start);
        return true;
    }
    s.outCount = start;
    return false;
}

// Mode 0 and 3: each output period from the own period whose stretched interval holds its middle.
void ModifyFull(InstanceContext* ctx, JoinState& s, int32_t mode, int32_t T, int32_t first, int32_t n, int32_t f0a,
                int32_t f0b, int32_t J) {
    int64_t o = 0;
    for (int32_t j = 0; j < n; ++j) o += s.b.lengths[Ix(first + j)];
    float factor = 1.0f;
    if (o == 0) {
        Limit(ctx, "***** nrPeri = 0 => origLen = 0 => durFact set to 1.0\n");
    } else {
        // Example: two own periods of 100 samples and T = 400 give factor 2 and interval ends 200
        // and 400. Output middles 50 and 150 fall to the first period, 250 and 350 to the second,
        // so each is played twice. With T = 100 the ends are 50 and 100, and the second period is
        // dropped.
        factor = static_cast<float>(T) / static_cast<float>(o);
    }
    int64_t t = 0, c = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t i = first + j;
        c += s.b.lengths[Ix(i)];
        const int64_t e = MIRTMath::Round(ctx, static_cast<float>(c) * factor);
        const bool fixedUv = mode == 3 && s.b.voiced[Ix(i)] == 0;
        // In mode 3 an unvoiced period goes out once at its own length. The loop below still moves
        // t across its stretched interval without adding anything, so the voiced periods after it
        // are chosen as if it had been stretched too.
        if (fixedUv && !AddOutPeriod(ctx, s, i, s.b.lengths[Ix(i)])) return;
        int32_t len = PeriodLength(ctx, s, f0a, f0b, i, T, Sat32(t), J);
        // A length of 0 would not move t, and the loop below could not reach e.
        if (len < 1) {
            Limit(ctx, "***** period of length 0 skipped\n");
            continue;
        }
        while (t + len / 2 <= e) {
            if (!fixedUv && !AddOutPeriod(ctx, s, i, len)) return;
            t += len;
            // The length is worked out anew for each copy, because the pitch contour and the
            // jitter depend on t.
            len = PeriodLength(ctx, s, f0a, f0b, i, T, Sat32(t), J);
        }
    }
}

// The stored period ref and its length n (cut to what can be played); FALSE when it cannot be
// had or its stored words do not cover it.
bool FetchPeriod(InstanceContext* ctx, JoinState& s, const MIRTCorp::PeriodRec& ref, StoredPeriod& sp, int32_t& n) {
    if (s.source.getSignal == nullptr || !s.source.getSignal(ctx, s.source.closure, ref, sp) || sp.data == nullptr) {
        return false;
    }
    n = std::clamp(sp.length, 0, kMaxPeriodLen);
    const int32_t need = MIRTMath::StoredPeriodLength(ctx, sp.spectral, sp.codingType, sp.codingParam, n);
    // Types 10 and 11 are checked at one word per sample. For the others StoredPeriodLength tells
    // how many words n samples take, and a negative answer refuses the period.
    const bool raw = sp.codingType == 10 || sp.codingType == 11;
    return n != 0 && (raw || (need >= 0 && need <= sp.words)) && (!raw || n <= sp.words);
}

// The stored period ref decoded into out[0 .. newLen-1]; zeros when it cannot be had.
// Sets the buffer's de-emphasis from the period's coding.
void DecodeResized(InstanceContext* ctx, JoinState& s, const MIRTCorp::PeriodRec& ref, int32_t newLen, int16_t* out) {
    // Keeps the write inside out, which the callers size at kPeriodBuffer.
    newLen = std::clamp(newLen, 0, kPeriodBuffer);
    StoredPeriod sp;
    int32_t n = 0;
    if (!FetchPeriod(ctx, s, ref, sp, n)) {
        MIRTMath::ClearShorts(ctx, out, 0, newLen);
        return;
    }
    MIRTMath::DecodePeriodResized(ctx, sp.spectral, sp.codingType, sp.codingParam, n, sp.data, newLen, out);
    // Set after a successful decode; a period replaced by zeros leaves the previous de-emphasis in
    // force.
    s.ola.deemphasis = MIRTMath::DeemphFactor(ctx, sp.codingType);
}

// count samples of the stored period ref, from start, at its own length; zeros outside it.
void DecodePart(InstanceContext* ctx, JoinState& s, const MIRTCorp::PeriodRec& ref, int32_t start, int32_t count,
                int16_t* out) {
    int16_t full[kPeriodBuffer];
    StoredPeriod sp;
    int32_t n = 0;
    if (!FetchPeriod(ctx, s, ref, sp, n)) {
        MIRTMath::ClearShorts(ctx, out, 0, count);
        return;
    }
    MIRTMath::DecodePeriod(ctx, sp.spectral, sp.codingType, sp.codingParam, n, sp.data, 0, n, full);
    s.ola.deemphasis = MIRTMath::DeemphFactor(ctx, sp.codingType);
    // The wanted part may reach outside the stored period. With n = 80, start = 70 and count = 20,
    // ten samples are copied and ten zeros follow.
    for (int32_t i = 0; i < count; ++i) out[i] = (start + i >= 0 && start + i < n) ? full[start + i] : 0;
}

// Adds the a lengths of slots from to to, both included. Slots outside the table and empty slots
// (length -1) add nothing, and an inverted range gives 0, which is how an element without overlap
// gets a zero overlap length.
int32_t SumA(const JoinState& s, int32_t from, int32_t to) {
    int64_t sum = 0;
    for (int32_t k = std::max(from, 0); k <= to && k < kMaxSlots; ++k)
        sum += std::max<int16_t>(s.slots[Ix(k)].aLength, 0);
    return Sat32(sum);
}

// TRUE when the slot's copy of p is played reversed (prev: the previous slot's period and flag).
bool Reversed(const SynthElement& e, int32_t p, int32_t prev, bool prevReversed) {
    // Repeats of an unvoiced period alternate: 5, 5, 5 plays forward, reversed, forward, so the
    // same noise is not heard in identical copies. The last table entry is excluded because the
    // small adaptation in PutElement reads entry p + 1 for a reversed copy.
    return p >= 0 && p == prev && e.voiced[Ix(p)] == 0 && p != e.count - 1 && !prevReversed;
}

// The entries of e's period table that may differ from their defaults.
int32_t UsedEntries(const SynthElement& e) { return std::clamp(e.count, 0, kMaxElePeriods); }

void ResetEntries(SynthElement& e, int32_t from, int32_t to) {
    if (to <= from) return;
    std::fill(e.periods.begin() + from, e.periods.begin() + to, MIRTCorp::PeriodRec{});
    std::fill(e.lengths.begin() + from, e.lengths.begin() + to, int16_t{0});
    std::fill(e.voiced.begin() + from, e.voiced.begin() + to, int16_t{0});
}

// to := from, moving only the used entries (those after them keep their defaults in both).
void CopyElement(const SynthElement& from, SynthElement& to) {
    // Entries that to used beyond n go back to their defaults first. This has to come before the
    // fields are copied, since UsedEntries(to) reads the old count.
    const int32_t n = UsedEntries(from);
    ResetEntries(to, n, UsedEntries(to));
    std::copy_n(from.periods.begin(), n, to.periods.begin());
    std::copy_n(from.lengths.begin(), n, to.lengths.begin());
    std::copy_n(from.voiced.begin(), n, to.voiced.begin());
    static_cast<ElementFields&>(to) = from;
}

// Slot k takes the b entries of slot k + shift as its a entries; the b entries become empty,
// and so do the last shift slots.
MIRT_VECTOR_CLONES void ShiftSlots(std::array<PeriodSlot, kMaxSlots>& slots, int32_t shift) {
    // shift has to lie in 0 .. kMaxSlots; TransferElement limits it. With shift = kMaxSlots
    // nothing is kept and all slots are emptied.
    const int32_t kept = kMaxSlots - shift;
    if constexpr (std::endian::native == std::endian::little && sizeof(PeriodSlot) == 8) {
        // A slot read as one word holds aIndex, bIndex, aLength, bLength from the low end:
        // bIndex and bLength move down into aIndex and aLength, the b halves become -1.
        // Each slot is read before any slot at or after it is written, so the loop runs in place.
        auto* words = reinterpret_cast<unsigned char*>(slots.data());
        for (int32_t k = 0; k < kept; ++k) {
            uint64_t v = 0;
            std::memcpy(&v, words + 8 * Ix(k + shift), 8);
            // Example: a slot with indices 4 and 7 and lengths 100 and 120 becomes aIndex 7,
            // aLength 120, with bIndex and bLength -1.
            v = ((v >> 16) & 0x0000FFFF0000FFFFull) | 0xFFFF0000FFFF0000ull;
            std::memcpy(words + 8 * Ix(k), &v, 8);
        }
    } else {
        for (int32_t k = 0; k < kept; ++k) {
            // Copied before the write, because with shift 0 source and target are the same slot.
            const PeriodSlot from = slots[Ix(k + shift)];
            slots[Ix(k)] = PeriodSlot{from.bIndex, kEmpty, from.bLength, kEmpty};
        }
    }
    std::fill(slots.begin() + kept, slots.end(), PeriodSlot{});
}

}  // namespace

void ClearElement(InstanceContext* ctx, SynthElement& e) {
    MIRTData::DisposeCommandList(ctx, e.commands);
    // Has to run before the fields are reset: the used range comes from e.count.
    ResetEntries(e, 0, UsedEntries(e));
    static_cast<ElementFields&>(e) = ElementFields{};
}

// Empties the slots and both elements. The pending phone and commands stay, as they belong to the
// element still to come.
void ClearSlots(InstanceContext* ctx, JoinState& s) {
    s.slots.fill(PeriodSlot{});
    ClearElement(ctx, s.a);
    ClearElement(ctx, s.b);
}

void ClearPending(InstanceContext* ctx, JoinState& s) {
    MIRTData::DisposeCommandList(ctx, s.pendingHead);
    // The tail pointed into the list just freed.
    s.pendingTail = nullptr;
    s.pendingPhone = -1;
    s.pendingPhoneMs = 0;
}

// Builds element b from up to three period lists laid end to end in joined: left neighbour, unit,
// right neighbour. It then cuts out a window: the wanted part of the unit, the overlap periods on
// both sides and one more entry in front. That entry 0 is not played as part of b; PutElement uses
// it to adapt the element before. ownFirst and ownCount tell ModifyElement where the part lies.
void CollectElementPeriods(InstanceContext* ctx, JoinState& s, const UnitRequest& r) {
    SynthElement& b = s.b;
    ClearElement(ctx, b);
    b.unit = r.unit;
    b.mode = r.mode;
    b.volume = static_cast<int16_t>(std::clamp(r.volume, -32768, 32767));
    b.offsetMs = static_cast<int16_t>(std::clamp(r.offsetMs, -32768, 32767));
    b.rightOverlapMs = static_cast<int16_t>(std::clamp(r.rightMs, -32768, 32767));
    b.selector = static_cast<int16_t>(std::clamp(r.selector, -32768, 32767));
    // Runs after ClearElement, which would otherwise free the commands just taken over.
    TakePending(s, b);

    ScratchTable<PeriodInfo, kMaxJoined> joinedTable;
    ScratchTable<PeriodInfo, kMaxElePeriods> listTable;
    PeriodInfo* joined = joinedTable.at;  // entries 0 .. total-1 are written before they are read
    PeriodInfo* list = listTable.at;      // entries 0 .. n-1 of the last UnitPeriods
    int32_t total = 0;
    bool leftTaken = false;
    if (r.leftMs > 0 && HasUnit(r.left)) {
        const int32_t n = UnitPeriods(ctx, s, r.left, list);
        for (int32_t i = 0; i < n; ++i) joined[total++] = list[i];
        leftTaken = n > 0;
    }
    const int32_t n = UnitPeriods(ctx, s, r.unit, list);
    // Entry 0 of a unit's list is the entry before its first own period. When the left neighbour
    // delivered periods, its last one already fills that place.
    for (int32_t i = leftTaken ? 1 : 0; i < n; ++i) joined[total++] = list[i];
    const int32_t u = std::max(n - 1, 0);
    // Example: a left list of 5 entries and a unit list of 4 give total = 8 and u = 3, so the
    // unit's own periods start at joined index 5. Without a left list they start at index 1.
    const int32_t first = total - u;  // joined index of the unit's first period
    if (r.rightMs > 0 && HasUnit(r.right)) {
        const int32_t m = UnitPeriods(ctx, s, r.right, list);
        for (int32_t i = 1; i < m; ++i) joined[total++] = list[i];
    }

    const int32_t bound =
        s.source.getPartBoundary != nullptr ? s.source.getPartBoundary(ctx, s.source.closure, r.unit) : 0;
    int32_t start = first, num = u;
    switch (r.part) {
        case 0:
            break;
        case 1:
            // The boundary is the list index of the second part's first period: with bound = 4
            // part 1 takes 3 periods and part 2 starts at the fourth. A bound below 2 splits in
            // the middle, so u = 7 gives 3 and 4.
            num = bound - 1 < 1 ? std::max(u / 2, 1) : bound - 1;
            break;
        case 2: {
            const int32_t h = bound - 1 < 1 ? u / 2 : bound - 1;
            start = first + std::min(h, u);
            num = u - std::min(h, u);
            break;
        }
        // An unknown part is reported and then treated like part 0, the whole unit.
        default:
            if (TraceLevel(ctx) > 0) MIRTOS::WriteMsg(ctx, "*** wrong element part specified\n");
            break;
    }
    // A part boundary beyond the unit takes no periods that are not the unit's.
    num = std::clamp(num, 0, first + u - start);

    // Overlap times become samples: 10 ms at 16000 Hz is 160.
    const int64_t leftLimit = static_cast<int64_t>(s.ola.sampleRate) * std::max(r.leftMs, 0) / 1000;
    const int64_t rightLimit = static_cast<int64_t>(s.ola.sampleRate) * std::max(r.rightMs, 0) / 1000;
    int32_t leftCount = 0, rightCount = 0;
    // A period is taken while its middle lies before the limit. With a limit of 160 and periods of
    // 100, middles 50 and 150 pass and 250 does not, so two are taken. The loop stops short of
    // joined[0], which leaves an entry in front of the window. For part 2 these periods can be the
    // unit's own earlier ones.
    for (int64_t sum = 0; start - leftCount - 1 >= 1;) {
        const int32_t len = joined[start - leftCount - 1].length;
        if (sum + len / 2 >= leftLimit) break;
        sum += len;
        ++leftCount;
    }
    for (int64_t sum = 0; start + num + rightCount < total;) {
        const int32_t len = joined[start + num + rightCount].length;
        if (sum + len / 2 >= rightLimit) break;
        sum += len;
        ++rightCount;
    }
    // The table holds the entry before the periods and 254 periods: overlap goes first, then the part's end.
    const int32_t room = kMaxElePeriods - 1;
    if (leftCount + num + rightCount > room) {
        Limit(ctx, "***** too many periods in element; cut\n");
        // Example with room for 254: 10 left, 250 own and 5 right periods become 4, 250 and 0.
        rightCount = std::min(rightCount, std::max(room - leftCount - num, 0));
        leftCount = std::min(leftCount, std::max(room - num, 0));
        num = std::min(num, room);
    }
    const int32_t from = start - leftCount - 1;
    b.count = leftCount + num + rightCount + 1;
    for (int32_t i = 0; i < b.count; ++i) {
        // from is -1 when neither the left neighbour nor the unit delivered an entry; an empty
        // period then stands in as entry 0.
        const PeriodInfo& p = from >= 0 ? joined[from + i] : (i == 0 ? PeriodInfo{} : joined[from + i]);
        b.periods[Ix(i)] = p.ref;
        b.lengths[Ix(i)] = p.length;
        b.voiced[Ix(i)] = p.voiced;
    }
    // The element is played after the next one is collected: its periods' signal is loaded
    // meanwhile instead of when it is decoded.
    if (s.source.prefetchSignal != nullptr) {
        for (int32_t i = 0; i < b.count; ++i) s.source.prefetchSignal(s.source.closure, b.periods[Ix(i)]);
    }
    b.first = 1;
    b.last = static_cast<int16_t>(b.count - 1);
    s.ownFirst = 1 + leftCount;
    s.ownCount = num;
}

// Gives the output length of period i at position t of a stretch of T samples, with the pitch
// running linearly from f0a to f0b. The pitch and jitter settings are applied to the target before
// it is turned into samples.
int32_t PeriodLength(InstanceContext* ctx, JoinState& s, int32_t f0a, int32_t f0b, int32_t i, int32_t T, int32_t t,
                     int32_t J) {
    const int32_t own = s.b.lengths[Ix(i)];
    // An unvoiced period has no pitch to change, and a zero at either end means there is no
    // target.
    if (f0a == 0 || f0b == 0 || s.b.voiced[Ix(i)] == 0) return own;
    const float rate = static_cast<float>(s.ola.sampleRate);
    // Example: from 100 to 200 Hz with T = 400, position t = 100 gives 125 Hz. An empty stretch
    // takes the mean, which avoids the division by zero.
    float F = T == 0 ? (static_cast<float>(f0a) + static_cast<float>(f0b)) / 2.0f
                     : static_cast<float>(f0a) + (static_cast<float>(t) / static_cast<float>(T)) *
                                                     static_cast<float>(static_cast<int64_t>(f0b) - f0a);
    if (F < 0.0f) {
        if (own == 0) {
            Limit(ctx, "***** period of length 0; own length kept\n");
            return own;
        }
        // A negative target is a factor on the period's own pitch in thousandths. -1100 on a
        // period of 160 samples at 16000 Hz means 1.1 times 100 Hz, 110 Hz, and so a length of
        // 145.
        F = (-F / 1000.0f) * rate / static_cast<float>(own);
    }
    float g = 1.0f;
    // J is the time already spoken in ms, which lets the jitter's sine run on from element to
    // element. ModifyElement passes -1 for overlap periods, so they get no jitter and draw no
    // random number.
    if (s.settings.jitterOn && J >= 0) {
        const float r = MIRTOS::Random(ctx, s.jitterSeed);
        g = 1.0f +
            s.settings.jitWeight * std::sin(2.0f * kPi * s.settings.jitFrequ *
                                                (static_cast<float>(t) / rate + static_cast<float>(J) / 1000.0f) +
                                            s.settings.jitVar * (r - 0.5f));
    }
    // The percentage comes first, then the shift in Hz: 120 Hz with pitchMult 150 and pitchAdd 10
    // gives 190 Hz without jitter.
    F = F * static_cast<float>(s.settings.pitchMult) / 100.0f * g + static_cast<float>(s.settings.pitchAdd);
    // A target of 0 Hz or below (or none at all) keeps the period as it is.
    if (!(F > 0.0f)) return own;
    return std::clamp(MIRTMath::Round(ctx, rate / F), 1, kMaxPeriodLen);
}

void ModifyPeriods(InstanceContext* ctx, JoinState& s, int32_t mode, int32_t durationMs, int32_t first, int32_t n,
                   int32_t f0a, int32_t f0b, int32_t J) {
    if (n <= 0) return;
    // A negative duration means no time change: each period is output once, and the contour runs
    // over period numbers instead of samples.
    if (durationMs < 0) {
        for (int32_t j = 0; j < n; ++j) {
            if (!AddOutPeriod(ctx, s, first + j, PeriodLength(ctx, s, f0a, f0b, first + j, n, j, J))) return;
        }
        return;
    }
    const int32_t T = Sat32(static_cast<int64_t>(s.ola.sampleRate) * durationMs / 1000);
    if (mode == 1 || mode == 2) {
        // Too few periods to fill T from one end: the attempt has been rolled back, and the whole
        // stretch is made in mode 0.
        if (ModifyFromEnd(ctx, s, mode == 2, T, first, n, f0a, f0b, J)) return;
        mode = 0;
    }
    if (mode == 0 || mode == 3) ModifyFull(ctx, s, mode, T, first, n, f0a, f0b, J);
}

// Fills the output list in three runs: left overlap at the starting pitch, own part with the
// contour and duration, right overlap at the final pitch. With count = 10, p = 3 and n = 4 these
// are entries 1 to 2, 3 to 6 and 7 to 9. outFirst and outOwnCount mark the middle run for
// PlaceElementSlots.
void ModifyElement(InstanceContext* ctx, JoinState& s, int32_t p, int32_t n, int32_t durationMs, int32_t f0a,
                   int32_t f0b, int32_t mode) {
    s.outCount = 0;
    ModifyPeriods(ctx, s, mode, -1, 1, p - 1, f0a, f0a, -1);
    s.outFirst = s.outCount;
    ModifyPeriods(ctx, s, mode, durationMs, p, n, f0a, f0b, s.elapsedMs);
    s.outOwnCount = s.outCount - s.outFirst;
    ModifyPeriods(ctx, s, mode, -1, p + n, s.b.count - (p + n), f0b, f0b, -1);
    if (TraceLevel(ctx) > 1) {
        TraceLine(ctx, "modified element (part) '", s.b.phone, "'");
        TraceLine(ctx, "  nr of original periods: ", s.b.count - 1);
        TraceLine(ctx, "  eleStPeri: ", p);
        TraceLine(ctx, "  eleNrPeri: ", n);
        TraceLine(ctx, "  stModCentralPeri: ", s.outFirst);
        TraceLine(ctx, "  nrModCentralPeri: ", s.outOwnCount);
    }
}

// Lays b's output periods over the slots so that its own part starts right after a's own part,
// while its left overlap shares slots with a. With a.eE = 9 and 3 left, 5 own and 2 right periods,
// b covers slots 7 to 16 and its own part 10 to 14. Returns the samples shared by both elements,
// the length of the cross-fade.
int32_t PlaceElementSlots(InstanceContext* ctx, JoinState& s) {
    SynthElement &a = s.a, &b = s.b;
    int32_t L = s.outFirst;
    const int32_t N = s.outOwnCount;
    int32_t R = s.outCount - s.outFirst - N;
    int32_t skip = 0;
    if (L > a.eE + 1) {
        if (TraceLevel(ctx) > 0) MIRTOS::WriteMsg(ctx, "*** shortened element overlap left\n");
        // There are a.eE + 1 slots before b's own part. The periods farthest from the join are
        // dropped: 8 overlap periods with a.eE = 4 lose their first 3.
        skip = L - (a.eE + 1);
        L = a.eE + 1;
    }
    const int32_t eS = a.eE + 1;
    R = std::min(R, kMaxSlots - (eS + N));  // never past the last slot
    b.eS = static_cast<int16_t>(eS);
    b.eE = static_cast<int16_t>(eS + N - 1);
    b.fP = static_cast<int16_t>(eS - L);
    b.lP = static_cast<int16_t>(b.eE + R);
    b.oE = static_cast<int16_t>(b.eS - 1);
    b.oS = static_cast<int16_t>(b.eE + 1);
    // The slots of a beyond b's end are emptied and a.lP is pulled back before the overlap sum and
    // the fade-out read it.
    if (b.lP < a.lP) {
        if (TraceLevel(ctx) > 0) MIRTOS::WriteMsg(ctx, "***** element 1 ends earlier than element 0\n");
        for (int32_t k = b.lP + 1; k <= a.lP; ++k) {
            s.slots[Ix(k)].aIndex = kEmpty;
            s.slots[Ix(k)].aLength = kEmpty;
        }
        a.lP = b.lP;
    }
    int32_t placed = 0;
    for (int32_t k = b.fP; k <= b.lP; ++k, ++placed) {
        s.slots[Ix(k)].bIndex = s.outIndex[Ix(skip + placed)];
        s.slots[Ix(k)].bLength = s.outLength[Ix(skip + placed)];
    }
    // The counts differ when the right overlap was cut to the slots left.
    if (placed != s.outCount - skip && TraceLevel(ctx) > 0) {
        MIRTOS::WriteMsg(ctx, "***** internal error: mismatch in nr periods transfered to buffer\n");
    }
    int64_t q = 0;
    // The shared stretch is b's left overlap at b's lengths plus a's right overlap at a's lengths,
    // because each overlap runs beside the other element's own periods.
    for (int32_t k = b.fP; k <= b.oE; ++k) q += s.slots[Ix(k)].bLength;
    q += SumA(s, a.eE + 1, a.lP);
    return Sat32(q);
}

// Plays element a, then moves b into its place. P and Q are the fade-in and fade-out lengths in
// samples; a negative value lets PutElement take them from the slots. With the source closed
// nothing is played or moved.
void TransferElement(InstanceContext* ctx, JoinState& s, int32_t P, int32_t Q) {
    if (!SourceOpen(ctx, s)) return;
    SynthElement &a = s.a, &b = s.b;
    if (TraceLevel(ctx) > 2) {
        TraceLine(ctx, "    buffer elements: '", a.phone, "'");
        TraceLine(ctx, "' and '", b.phone, "'");
    }
    if (a.fP <= a.lP) {
        PutElement(ctx, s, P, Q);
        int64_t back = 0;
        for (int32_t k = std::max<int32_t>(b.fP, 0); k <= a.lP && k < kMaxSlots; ++k) {
            // This is the same sum as in PlaceElementSlots. Moving writePos back by it makes b's
            // left overlap end exactly where a's own part ends.
            const int32_t len = k > a.eE ? s.slots[Ix(k)].aLength : s.slots[Ix(k)].bLength;
            if (len < 0) {
                if (TraceLevel(ctx) > 0)
                    MIRTOS::WriteMsg(ctx, "***** internal error: period length -1 in shift computation\n");
                continue;
            }
            back += len;
        }
        s.ola.writePos = Sat32(static_cast<int64_t>(s.ola.writePos) - back);
    }
    // The slots before b's first one are played. After the shift b starts at slot 0, and its slot
    // fields move by the same amount to keep pointing at its periods.
    const int32_t shift = std::max<int32_t>(b.fP, 0);
    ShiftSlots(s.slots, std::min(shift, kMaxSlots));
    for (int16_t* f : {&b.fP, &b.eS, &b.oE, &b.oS, &b.eE, &b.lP}) *f = static_cast<int16_t>(*f - shift);
    // PutElement has already given up the list of a played element; this frees one that was not
    // played.
    MIRTData::DisposeCommandList(ctx, a.commands);
    CopyElement(b, a);
    // The list now belongs to a; ClearElement would free it under a's feet.
    b.commands = nullptr;
    ClearElement(ctx, b);
}

namespace {

// The samples i of a period of len samples whose absolute position pos + i lies in [from, to).
struct SampleRange {
    int32_t begin;
    int32_t end;
    int32_t size() const { return std::max(end - begin, 0); }
};
// Example: a period of 100 samples at 950 and the stretch 1000 to 1020 give samples 50 to 70. A
// stretch that misses the period gives an empty range.
SampleRange Within(int32_t len, int64_t pos, int64_t from, int64_t to) {
    return {static_cast<int32_t>(std::clamp<int64_t>(from - pos, 0, len)),
            static_cast<int32_t>(std::clamp<int64_t>(to - pos, 0, len))};
}

// The element's fades on the period at pos, over absolute positions: samples before start are
// zeroed, those of the fade-in ramp up, those of the fade-out ramp down and those after it are
// zeroed. Each sample takes the fade-in step before the fade-out step.
void ApplyFades(InstanceContext* ctx, int16_t* buf, int32_t len, int64_t pos, int64_t start, int32_t fadeIn,
                int64_t fadeOutStart, int32_t fadeOut) {
    // Half of the 64-bit range stands for no lower limit and leaves room for the subtraction of
    // pos in Within.
    const SampleRange before = Within(len, pos, INT64_MIN / 2, start);
    std::fill(buf + before.begin, buf + before.begin + before.size(), int16_t{0});
    if (fadeIn > 0) {
        const SampleRange in = Within(len, pos, start, start + fadeIn);
        // The ramp is told how far into the fade this piece lies, so one fade runs on over several
        // periods: with start 1000 and fadeIn 200, the period at 1100 begins at ramp position 100.
        if (in.size() > 0) MIRTMath::RampIn(ctx, buf, in.begin, in.size(), Sat32(pos + in.begin - start), fadeIn);
    }
    if (fadeOut > 0) {
        const SampleRange out = Within(len, pos, fadeOutStart, fadeOutStart + fadeOut);
        if (out.size() > 0) {
            MIRTMath::RampOut(ctx, buf, out.begin, out.size(), Sat32(pos + out.begin - fadeOutStart), fadeOut);
        }
    }
    const SampleRange after = Within(len, pos, fadeOutStart + std::max(fadeOut, 0), INT64_MAX / 2);
    std::fill(buf + after.begin, buf + after.begin + after.size(), int16_t{0});
}

}  // namespace

// Adds the periods of a to the overlap-add buffer from writePos on, each decoded to its slot's
// length, smoothed where neighbours do not follow each other in the corpus, and faded. F and G are
// the fade lengths. b has to be placed already, as its first period decides how a's end is
// treated.
void PutElement(InstanceContext* ctx, JoinState& s, int32_t F, int32_t G) {
    SynthElement &a = s.a, &b = s.b;
    OlaBuffer& ola = s.ola;
    const int32_t start = ola.writePos;
    const int32_t total = SumA(s, a.fP, a.lP);
    SetPhoneStartMark(ctx, ola, start, a.phone, a.phoneMs, a.commands);
    // The list went along with the mark; TransferElement would otherwise dispose of it.
    a.commands = nullptr;

    auto slot = [&](int32_t k) { return (k >= 0 && k < kMaxSlots) ? s.slots[Ix(k)] : PeriodSlot{}; };
    // An end is hard when it holds a real period and has no overlap beyond the element's own part.
    const bool aBeginsHard = slot(a.fP).aIndex >= 0 && a.fP > a.oE;
    const bool aEndsHard = slot(a.lP).aIndex >= 0 && a.oS > a.lP;
    const bool bBeginsHard = slot(b.fP).bIndex >= 0 && b.fP > b.oE;
    // When both sides of a join are hard there is nothing to cross-fade, so a's last period is
    // shaped towards b's first one instead (the large adaptation below) and a gets no fade-out of
    // one period.
    const int32_t partner = (aEndsHard && bBeginsHard && b.fP <= b.lP) ? slot(b.fP).bIndex : -1;
    // If the element before was adapted to this one, the join is already smooth and a fade-in
    // would cut a hole in it.
    const bool hardBegin = aBeginsHard && !s.prevLargeAdapted;
    const bool hardEnd = aEndsHard && partner < 0;

    int32_t fadeIn = F, fadeOut = G;
    // A hard beginning without a given length fades over its first period. Otherwise a negative F
    // means the length of the left overlap, and an F of 0 means no fade. The ending below follows
    // the same rule with G.
    if (hardBegin && F < 1) {
        fadeIn = slot(a.fP).aLength;
        if (TraceLevel(ctx) > 2) MIRTOS::WriteMsg(ctx, "hard element beginning; first period will be faded in\n");
    } else if (!hardBegin && F < 0) {
        fadeIn = SumA(s, a.fP, a.oE);
    }
    if (hardEnd && G < 1) {
        fadeOut = slot(a.lP).aLength;
        if (TraceLevel(ctx) > 2) MIRTOS::WriteMsg(ctx, "hard element ending; last period will be faded out\n");
    } else if (!hardEnd && G < 0) {
        fadeOut = SumA(s, a.oS, a.lP);
    }
    const int64_t fadeOutStart = static_cast<int64_t>(start) + total - fadeOut;

    int16_t buf[kPeriodBuffer];
    int16_t src[kPeriodBuffer];
    // -2 equals no period index and not the -1 of a silence slot either, so the first slot is not
    // taken for a repeat.
    int32_t prev = -2;
    bool prevRev = false;
    for (int32_t k = std::max<int32_t>(a.fP, 0); k <= a.lP && k < kMaxSlots; ++k) {
        const int32_t pos = ola.writePos;
        const int32_t len = std::clamp<int32_t>(s.slots[Ix(k)].aLength, 0, kMaxPeriodLen);
        const int32_t p = s.slots[Ix(k)].aIndex;
        const bool pRev = Reversed(a, p, prev, prevRev);
        const int32_t q = k < a.lP ? slot(k + 1).aIndex : -1;
        const bool qRev = Reversed(a, q, p, pRev);
        // Two neighbouring slots need smoothing unless the next one is the following corpus period
        // and both run forward.
        const bool smallDue = p >= 0 && q >= 0 && (q != p + 1 || pRev || qRev);
        prev = p;
        prevRev = pRev;
        if (TraceLevel(ctx) > 2) TraceLine(ctx, "treating period ", p, pRev ? "  reversed " : "");
        if (p < 0) {
            if (TraceLevel(ctx) > 2) TraceLine(ctx, "      put sil to overlap-add buffer start ", pos);
            AddSilenceToOlaBuffer(ctx, ola, pos, len);
            ola.writePos = Sat32(static_cast<int64_t>(pos) + len);
            continue;
        }
        DecodeResized(ctx, s, a.periods[Ix(p)], len, buf);
        if (a.volume != 100) MIRTMath::ScaleShorts(ctx, buf, 0, len, a.volume);
        if (pRev) MIRTMath::ReverseShorts(ctx, buf, 0, len);
        if (smallDue) {
            // The period that would lead into q in the corpus: q - 1, or q + 1 when q is played
            // reversed.
            const int32_t from = qRev ? q + 1 : q - 1;
            if (from >= 0 && from < a.count) {
                const int32_t srcLen = a.lengths[Ix(from)];
                // Up to the last quarter of this period is cross-faded with the end of that one.
                // With len = 160 and srcLen = 100, m is 40: source samples 60 to 99 meet buffer
                // samples 120 to 159. For a reversed q the first m samples are taken and turned
                // round, as they are the end of the reversed period.
                const int32_t m = std::min(len / 4, srcLen);
                if (qRev) {
                    DecodePart(ctx, s, a.periods[Ix(from)], 0, m, src);
                    MIRTMath::ReverseShorts(ctx, src, 0, m);
                } else {
                    DecodePart(ctx, s, a.periods[Ix(from)], srcLen - m, m, src);
                }
                if (a.volume != 100) MIRTMath::ScaleShorts(ctx, src, 0, m, a.volume);
                MIRTMath::CrossFadeShorts(ctx, src, 0, m, buf, len - m);
                if (TraceLevel(ctx) > 2)
                    TraceLine(ctx, "      small adaptation using peri ", from, qRev ? " reversed" : "");
            }
        }
        // The entry before b's first period is stretched to this length and cross-faded over the
        // whole period, so a ends the way b's corpus signal leads in. Index 0 has no entry before
        // it.
        if (k == a.lP && partner >= 1) {
            DecodeResized(ctx, s, b.periods[Ix(partner - 1)], len, src);
            if (b.volume != 100) MIRTMath::ScaleShorts(ctx, src, 0, len, b.volume);
            MIRTMath::CrossFadeShorts(ctx, src, 0, len, buf, 0);
            if (TraceLevel(ctx) > 2) TraceLine(ctx, "      large adaptation using peri ", partner - 1);
        }
        ApplyFades(ctx, buf, len, pos, start, fadeIn, fadeOutStart, fadeOut);
        // With a selector set, other elements are silenced but still take up their time.
        if (s.selector != 0 && a.selector != s.selector) MIRTMath::ClearShorts(ctx, buf, 0, len);
        if (TraceLevel(ctx) > 2) TraceLine(ctx, "      put to overlap-add buffer start ", pos);
        AddToOlaBuffer(ctx, ola, buf, kPeriodBuffer, len, pos);
        ola.writePos = Sat32(static_cast<int64_t>(pos) + len);
    }
    // Read by the next call, where b has become a.
    s.prevLargeAdapted = partner >= 0;
}

// Takes one unit through the whole chain. What is heard during this call is the element before it,
// since the end of an element can be shaped when its successor is known.
void SynthesizeUnit(InstanceContext* ctx, JoinState& s, UnitRequest r) {
    if (Aborted(s) || !SourceOpen(ctx, s)) return;
    if (r.durationMs >= 0 && s.settings.sigSpeed > 0) {
        // At speed 200 a duration of 300 ms becomes 150 ms. A negative duration means own lengths
        // and is left alone.
        r.durationMs = Sat32(static_cast<int64_t>(r.durationMs) * 100 / s.settings.sigSpeed);
    }
    bool limited = false;
    for (int32_t* ms : {&r.leftMs, &r.offsetMs, &r.rightMs}) {
        if (*ms > kMaxOverlapMs) {
            *ms = kMaxOverlapMs;
            limited = true;
        }
    }
    if (limited) Limit(ctx, "***** limited overlap or onset/offset duration\n");
    CollectElementPeriods(ctx, s, r);
    ModifyElement(ctx, s, s.ownFirst, s.ownCount, r.durationMs, r.f0Start, r.f0End, r.mode);
    const int32_t q = PlaceElementSlots(ctx, s);
    // The overlap found for the last pair is a's fade-in, the one found now is its fade-out; q is
    // kept as the fade-in of the element that has just become a.
    TransferElement(ctx, s, s.prevOverlapLength, q);
    s.prevOverlapLength = q;
    s.elapsedMs = Sat32(static_cast<int64_t>(s.elapsedMs) + r.durationMs);
}

// Puts a silence in as an element whose slots of 5 ms hold no period, so it joins its neighbours
// through the same transfer as a unit.
void SynthesizeSilencePart(InstanceContext* ctx, JoinState& s, int32_t ms) {
    if (Aborted(s) || !SourceOpen(ctx, s)) return;
    int64_t dur = ms;
    if (dur >= 0 && s.settings.sigSpeed > 0) dur = dur * 100 / s.settings.sigSpeed;
    const int32_t d = Sat32(static_cast<int64_t>(s.ola.sampleRate) * 5 / 1000);
    // Below 200 Hz, 5 ms is less than one sample, and the division by d below would fail.
    if (d <= 0) {
        MIRTOS::WriteMsg(ctx, "*** sample rate %d too low for silences; silence skipped\n", {}, {}, {},
                         s.ola.sampleRate);
        return;
    }
    ClearElement(ctx, s.b);
    TakePending(s, s.b);
    // Whole slots are counted and the rest is dropped: 52 ms at 16000 Hz is 832 samples, 10 slots
    // of 80.
    const int64_t n = std::clamp<int64_t>(std::max<int64_t>(dur, 0) * s.ola.sampleRate / 1000 / d, 0, kMaxOutPeriods);
    SynthElement &a = s.a, &b = s.b;
    int32_t fP = std::max(a.eE + 1, 0);
    int32_t lP = fP + static_cast<int32_t>(n) - 1;
    // A silence shorter than a's right overlap moves back to end with it. With a.eE = 9, a.lP = 14
    // and 2 slots, it moves from 10 to 11 to 13 to 14.
    if (lP < a.lP) {
        fP += a.lP - lP;
        lP = a.lP;
    }
    lP = std::min(lP, kMaxSlots - 1);
    fP = std::min(fP, lP + 1);
    for (int32_t k = fP; k <= lP; ++k) {
        PeriodSlot& sl = s.slots[Ix(k)];
        sl.bIndex = kEmpty;
        sl.bLength = static_cast<int16_t>(std::min(d, 32767));
        // Periods of a that sound into the silence take the slot's length, so both elements count
        // the same samples for the shared slots.
        if (k >= a.oS && k <= a.lP && sl.aIndex >= 0) sl.aLength = sl.bLength;
    }
    b.fP = static_cast<int16_t>(fP);
    b.eS = b.fP;
    b.oE = static_cast<int16_t>(fP - 1);
    b.lP = static_cast<int16_t>(lP);
    b.eE = b.lP;
    b.oS = static_cast<int16_t>(lP + 1);
    // -1 leaves the fade-out to PutElement, which reads it from the slot lengths just changed; the
    // element after the silence gets its fade-in the same way.
    TransferElement(ctx, s, s.prevOverlapLength, -1);
    s.prevOverlapLength = -1;
    s.elapsedMs = Sat32(static_cast<int64_t>(s.elapsedMs) + dur);
}

void FinishElements(InstanceContext* ctx, JoinState& s) {
    // The last element has no successor to push it out, so it is played here with its fade-out
    // taken from its own slots. Slots and elements are emptied even when the source is closed.
    if (s.a.fP <= s.a.lP && SourceOpen(ctx, s)) PutElement(ctx, s, s.prevOverlapLength, -1);
    ClearSlots(ctx, s);
}

}  // namespace mirt::MIRTSigSynth
