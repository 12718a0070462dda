// Element joins of signal synthesis: a corpus unit becomes a run of pitch
// periods (with overlap periods taken from its corpus neighbours), which are
// repeated, dropped and resized to meet a target duration and F0 contour; two
// consecutive elements meet on a common grid of period slots, where overlaps
// are cross-faded and hard junctions adapted or faded, before the periods are
// added into the overlap-add buffer.
//
// The periods and signals come through a PeriodSource, which the caller owns
// and keeps alive. A JoinState belongs to one channel and is used from the
// thread that feeds it; it owns the command lists it holds.
#pragma once

#include <array>
#include <cstdint>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTSigSynthOla.h"
#include "engine/MIRTData.h"
#include "runtime/ScratchTable.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTSigSynth {

inline constexpr int32_t kMaxElePeriods = 255;  // entries of an element's period table
inline constexpr int32_t kMaxOutPeriods = 200;
inline constexpr int32_t kMaxSlots = 400;
inline constexpr int32_t kMaxPeriodLen = 443;  // longest period length played
inline constexpr int32_t kPeriodBuffer = 445;
inline constexpr int32_t kMaxJoined = 3 * kMaxElePeriods;
inline constexpr int32_t kMaxOverlapMs = 75;

// A unit of the corpus; a default reference names none.
using UnitHandle = MIRTCorp::UnitRef;
// TRUE when u names a unit.
inline bool HasUnit(const UnitHandle& u) { return u.start >= 0; }

// One period of a unit: the reference of its stored signal, its length and voicing.
struct PeriodInfo {
    MIRTCorp::PeriodRec ref{};
    int16_t length = 0;
    int16_t voiced = 0;  // 0: unvoiced
};

// A stored period as the source delivers it (valid until the next call of the source).
struct StoredPeriod {
    const int16_t* data = nullptr;
    int32_t words = 0;   // stored words available at data
    int32_t length = 0;  // samples of the period
    bool spectral = false;
    int32_t codingType = 0;  // also selects the de-emphasis of the output
    int32_t codingParam = 0;
};

// What signal synthesis reads of a corpus.
struct PeriodSource {
    void* closure = nullptr;
    // TRUE while the voice's first corpus is open.
    bool (*isOpen)(InstanceContext* ctx, void* closure) = nullptr;
    // periods[0 .. count-1] := the unit's list, entry 0 the corpus period before its first
    // period; at most capacity entries.
    void (*getUnitPeriods)(InstanceContext* ctx, void* closure, UnitHandle unit, PeriodInfo* periods, int32_t capacity,
                           int32_t& count) = nullptr;
    // The unit's part boundary.
    int32_t (*getPartBoundary)(InstanceContext* ctx, void* closure, UnitHandle unit) = nullptr;
    // The stored signal of a period; FALSE when it cannot be had.
    bool (*getSignal)(InstanceContext* ctx, void* closure, const MIRTCorp::PeriodRec& ref,
                      StoredPeriod& period) = nullptr;
    // Optional: starts loading the stored signal of a period that will be asked for soon.
    void (*prefetchSignal)(void* closure, const MIRTCorp::PeriodRec& ref) = nullptr;
};

// The channel's signal settings that synthesis applies.
struct SignalSettings {
    int32_t sigSpeed = 100;   // percent
    int32_t pitchMult = 100;  // percent
    int32_t pitchAdd = 0;     // Hz
    bool jitterOn = false;
    float jitFrequ = 8.0f;
    float jitVar = 0.03f;
    float jitWeight = 0.06f;
};

// The fields of an element besides its period table.
struct ElementFields {
    UnitHandle unit{};
    int32_t mode = 0;
    int16_t volume = 100;
    int16_t offsetMs = 0;
    int16_t rightOverlapMs = 0;
    int16_t selector = 0;
    int16_t phone = -1;
    int32_t phoneMs = 0;
    MIRTData::CommandRec* commands = nullptr;
    int32_t count = 0;
    int16_t first = 1, last = 0;
    int16_t fP = 0, eS = 0, oE = -1, oS = 0, eE = -1, lP = -1;
};

// An element with its period table; the entries from count on keep their defaults.
struct SynthElement : ElementFields {
    std::array<MIRTCorp::PeriodRec, kMaxElePeriods> periods{};
    std::array<int16_t, kMaxElePeriods> lengths{};
    std::array<int16_t, kMaxElePeriods> voiced{};
};

// One position of the common grid; -1: empty.
struct PeriodSlot {
    int16_t aIndex = -1, bIndex = -1, aLength = -1, bLength = -1;
};

// What the caller asks for one unit (the words of its SYNUSEL element).
struct UnitRequest {
    UnitHandle unit{};
    UnitHandle left{};
    UnitHandle right{};
    int32_t part = 0;
    int32_t durationMs = -1;  // negative: keep the unit's own duration
    int32_t f0Start = 0;      // Hz, negative per mille of the own F0, 0 own lengths
    int32_t f0End = 0;
    int32_t volume = 100;
    int32_t leftMs = 0;
    int32_t offsetMs = 0;
    int32_t rightMs = 0;
    int32_t mode = 0;
    int32_t selector = 0;
};

struct JoinState {
    OlaBuffer ola;
    PeriodSource source;
    SignalSettings settings;
    int32_t selector = 0;
    int16_t pendingPhone = -1;
    int32_t pendingPhoneMs = 0;
    MIRTData::CommandRec* pendingHead = nullptr;
    MIRTData::CommandRec* pendingTail = nullptr;
    // Output periods of the incoming element.
    int32_t outCount = 0;
    std::array<int16_t, kMaxOutPeriods> outIndex{};
    std::array<int16_t, kMaxOutPeriods> outLength{};
    int32_t outFirst = 0;     // output periods of the left overlap
    int32_t outOwnCount = 0;  // output periods of the element itself
    // Own periods of the incoming element in its table.
    int32_t ownFirst = 1;
    int32_t ownCount = 0;
    std::array<PeriodSlot, kMaxSlots> slots{};
    SynthElement a, b;
    bool prevLargeAdapted = false;
    int32_t prevOverlapLength = -1;
    int32_t jitterSeed = 17;
    int32_t elapsedMs = 0;
};

// Empties every slot and clears both elements (their commands are freed).
void ClearSlots(InstanceContext* ctx, JoinState& s);
// Clears an element (its commands are freed).
void ClearElement(InstanceContext* ctx, SynthElement& e);
// Frees the pending commands.
void ClearPending(InstanceContext* ctx, JoinState& s);

// Fills B from the unit, its neighbours' overlap periods and the pending phone.
void CollectElementPeriods(InstanceContext* ctx, JoinState& s, const UnitRequest& r);
// The new length of B's period i at position t of a target of T samples.
int32_t PeriodLength(InstanceContext* ctx, JoinState& s, int32_t f0a, int32_t f0b, int32_t i, int32_t T, int32_t t,
                     int32_t J);
// Appends the modified run of B's periods first .. first+n-1 to the output periods.
void ModifyPeriods(InstanceContext* ctx, JoinState& s, int32_t mode, int32_t durationMs, int32_t first, int32_t n,
                   int32_t f0a, int32_t f0b, int32_t J);
// The output periods of B: left overlap, own periods p .. p+n-1, right overlap.
void ModifyElement(InstanceContext* ctx, JoinState& s, int32_t p, int32_t n, int32_t durationMs, int32_t f0a,
                   int32_t f0b, int32_t mode);
// Places B's output periods on the slots behind A's own periods; returns the join's overlap length.
int32_t PlaceElementSlots(InstanceContext* ctx, JoinState& s);
// Puts A into the buffer (fade-in P, fade-out Q), moves B's start back by the overlap, and B becomes A.
void TransferElement(InstanceContext* ctx, JoinState& s, int32_t P, int32_t Q);
// Adds A's periods into the buffer with fade-in F and fade-out G (negative: over the overlaps).
void PutElement(InstanceContext* ctx, JoinState& s, int32_t F, int32_t G);
// A unit from collection to transfer, with the duration scaled by sigSpeed and overlaps limited.
void SynthesizeUnit(InstanceContext* ctx, JoinState& s, UnitRequest r);
// A silence of at most 1000 ms as an element of 5-ms pseudo-periods.
void SynthesizeSilencePart(InstanceContext* ctx, JoinState& s, int32_t ms);
// Puts the last element into the buffer without a following join and clears the slots.
void FinishElements(InstanceContext* ctx, JoinState& s);

}  // namespace mirt::MIRTSigSynth
