// Acoustic units of a corpus: unit references, the four-slot unit cache, period
// lists, half lengths and the signal of single periods.
#include <algorithm>
#include <cstdlib>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTCorpVars.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTOS.h"
#include "runtime/ScratchTable.h"

namespace mirt::MIRTCorp {

namespace {

namespace KD = MIRTKnowlDef;

constexpr int32_t kInternalCode = -9999;
constexpr std::string_view kCorruptedUnit = "corrupted acoustic unit or illegal start position\n";
constexpr int32_t kNoTableHalfLen = 100;

// The index of unitNr in the sorted unit-number table, -1 when absent.
int32_t UnitIndex(const KD::AcUnits& u, int32_t unitNr) {
    if (u.unitNumbers == nullptr || u.unitNumberCount <= 0) return -1;
    const int32_t* begin = u.unitNumbers;
    const int32_t n = u.unitNumberCount;
    // Unit numbers run nearly evenly, with small gaps: start where an even spread puts unitNr
    // and step to the first entry not below it (the entry before it is below unitNr).
    const int32_t first = begin[0];
    const int32_t last = begin[n - 1];
    if (unitNr < first || unitNr > last) return -1;
    int64_t k = last > first ? (int64_t{unitNr} - first) * (n - 1) / (int64_t{last} - first) : 0;
    for (int32_t step = 0; step < 16; ++step) {
        if (begin[k] < unitNr) {
            ++k;
        } else if (k > 0 && begin[k - 1] >= unitNr) {
            --k;
        } else {
            return begin[k] == unitNr ? static_cast<int32_t>(k) : -1;
        }
    }
    const int32_t* end = begin + n;
    const int32_t* it = std::lower_bound(begin, end, unitNr);
    return it != end && *it == unitNr ? static_cast<int32_t>(it - begin) : -1;
}

void RefuseUnit(InstanceContext* ctx, const CorpusRec* c) {
    MIRTOS::RaiseError(ctx, detail::kWrongParamsCode, detail::kWrongParams, detail::FileNameOf(c));
}

// Stored words (coding types 0 to 9) or samples of a period with value v.
int16_t StoredLength(InstanceContext* ctx, const KD::AcUnits& u, int16_t v) {
    const int32_t len = std::abs(int32_t{v});
    if (u.codingType < 0 || u.codingType >= kFirstSectioned) return static_cast<int16_t>(len);
    const int32_t n = MIRTMath::StoredPeriodLength(ctx, v >= 0, u.codingType, u.codingParams[0], len);
    return static_cast<int16_t>(std::clamp(n, 0, kMaxReadWords));
}

// The cache slot of the unit at pos, loaded on a miss; nullptr when it cannot be read.
UnitSlot* LoadUnit(InstanceContext* ctx, CorpusRec* c, int32_t pos) {
    if (!IsCorpusOpen(c) || pos < 0) return nullptr;
    for (UnitSlot& s : c->units) {
        if (s.position == pos) return &s;
    }
    if (int64_t{pos} + 8 > c->dataSize) {
        MIRTOS::RaiseError(ctx, kInternalCode, kCorruptedUnit);
        return nullptr;
    }
    SetDataPos(ctx, c, pos);
    int16_t head[4] = {};
    int32_t n = 4;
    ReadAndShorts(ctx, c, n, head, 4);
    if (!IsCorpusOpen(c)) return nullptr;
    if (head[0] / 4 != kUnitTag) {
        MIRTOS::RaiseError(ctx, kInternalCode, kCorruptedUnit);
        return nullptr;
    }
    const int32_t left = head[1];
    const int32_t right = head[2];
    const int32_t total = left > 0 && right > 0 ? left + right - 1 : left + right;
    if (left < 0 || right < 0 || total > kMaxPeriods) {
        RefuseUnit(ctx, c);
        return nullptr;
    }
    const int32_t slot = (c->lastUnitSlot + 1) % kUnitCacheSlots;
    UnitSlot& s = c->units[slot];
    s.position = -1;
    n = total;
    ReadAndShorts(ctx, c, n, s.periods.data(), kMaxPeriods);
    if (!IsCorpusOpen(c)) return nullptr;
    for (int32_t i = 0; i < total; ++i) {
        const int32_t len = std::abs(int32_t{s.periods[i]});
        if (len < 1 || len > kMaxPeriodLength) {
            RefuseUnit(ctx, c);
            return nullptr;
        }
    }
    const KD::AcUnits& u = c->descr->units;
    int32_t offset = 0;
    for (int32_t i = 0; i < total; ++i) {
        s.stored[i] = StoredLength(ctx, u, s.periods[i]);
        s.offsets[i] = offset;
        offset += s.stored[i];
    }
    s.phone = head[3];
    s.flag1 = static_cast<uint8_t>((head[0] >> 1) & 1);
    s.flag0 = static_cast<uint8_t>(head[0] & 1);
    s.left = static_cast<int16_t>(left);
    s.right = static_cast<int16_t>(right);
    s.total = static_cast<int16_t>(total);
    s.dataPos = GetDataPos(c);
    s.position = pos;
    c->lastUnitSlot = slot;
    return &s;
}

UnitSlot* FullUnit(InstanceContext* ctx, const UnitRef& ref) {
    return IsUnitRefValid(ref) && ref.part == 0 ? LoadUnit(ctx, ref.corpus, ref.start) : nullptr;
}

// Periods begin .. end-1 of a part of the unit.
struct Range {
    int32_t begin = 0;
    int32_t end = 0;
};
Range PartRange(const UnitSlot& s, int32_t part) {
    switch (part) {
        case 0: return {0, s.total};
        case 1: return {0, std::min<int32_t>(s.left, s.total)};
        case 2: {
            const int32_t b = s.left > 0 ? s.left - 1 : 0;
            return {b, std::min<int32_t>(b + s.right, s.total)};
        }
        default: return {};
    }
}

// Periods begin .. begin+n-1 of the unit in slot s into out; offsets count from the unit's first
// period, also for the right part.
void PeriodsOf(CorpusRec* c, const UnitSlot& s, int32_t begin, int32_t n, PeriodRec* out) {
    for (int32_t i = begin; i < begin + n; ++i) {
        out[i - begin] = PeriodRec{c, s.dataPos, s.periods[i], s.stored[i], s.offsets[i]};
    }
}

// which 1 the left part, 2 the right part, else the full unit.
int32_t PartOf(int32_t which) { return which == 1 || which == 2 ? which : 0; }

}  // namespace

void GetAcUnitRef(InstanceContext* ctx, CorpusRec* corpus, int32_t unitNr, UnitRef& ref) {
    ref = UnitRef{corpus, -1, -1};
    if (!IsCorpusOpen(corpus)) return;
    const KD::AcUnits& u = corpus->descr->units;
    const int32_t k = UnitIndex(u, unitNr);
    if (k < 0) return;
    int32_t rel = 0;
    if (u.unitPositions != nullptr && k < u.unitPositionCount) {
        rel = u.unitPositions[k];
    } else if (corpus->unitTableStart >= 0) {
        const int64_t at = int64_t{corpus->unitTableStart} + 4 + 4 * int64_t{k};
        if (at + 4 > corpus->dataSize) {
            RefuseUnit(ctx, corpus);
            return;
        }
        SetDataPos(ctx, corpus, static_cast<int32_t>(at));
        ReadInt32(ctx, corpus, rel);
        if (!IsCorpusOpen(corpus)) return;
    } else {
        return;
    }
    const int64_t pos = int64_t{corpus->unitDataBase} + rel;
    if (pos < 0 || pos >= corpus->dataSize) {
        MIRTOS::RaiseError(ctx, kInternalCode, kCorruptedUnit);
        return;
    }
    if (LoadUnit(ctx, corpus, static_cast<int32_t>(pos)) == nullptr) return;
    ref.start = static_cast<int32_t>(pos);
    ref.part = 0;
    ref.number = unitNr;
}

bool IsUnitRefValid(const UnitRef& ref) { return ref.corpus != nullptr && ref.start >= 0 && ref.part >= 0; }

void GetElePhoneId(InstanceContext* ctx, const UnitRef& ref, int32_t& phone) {
    phone = -1;
    const UnitSlot* s = FullUnit(ctx, ref);
    if (s == nullptr) {
        MIRTOS::TraceMsg(ctx, "*** attempt to get element phone id from illegal or non-full element\n");
        return;
    }
    phone = s->phone;
}

void GetElePartInfo(InstanceContext* ctx, const UnitRef& ref, int32_t& left, int32_t& right, bool& leftFlag,
                    bool& rightFlag) {
    left = 0;
    right = 0;
    leftFlag = false;
    rightFlag = false;
    const UnitSlot* s = FullUnit(ctx, ref);
    if (s == nullptr) {
        MIRTOS::TraceMsg(ctx, "*** attempt to get element part info from illegal or non-full element\n");
        return;
    }
    left = s->left;
    right = s->right;
    leftFlag = s->flag1 != 0;
    rightFlag = s->flag0 != 0;
}

void GetUnitPeriods(InstanceContext* ctx, CorpusRec* corpus, const UnitRef& ref, int32_t part, int32_t& count,
                    std::span<PeriodRec> periods, std::span<int16_t> lengths, std::span<int16_t> voicing) {
    count = 0;
    CorpusRec* c = corpus != nullptr ? corpus : ref.corpus;
    if (!IsUnitRefValid(ref) || c == nullptr) return;
    const UnitSlot* loaded = LoadUnit(ctx, c, ref.start);
    if (loaded == nullptr) return;
    // Loading the neighbour below may reuse this cache slot: s is read only before that.
    const UnitSlot& s = *loaded;
    const Range r = PartRange(s, part);
    if (r.end <= r.begin) return;
    const std::size_t cap = std::min({periods.size(), lengths.size(), voicing.size()});
    const int32_t entries = static_cast<int32_t>(std::min<std::size_t>(cap, static_cast<std::size_t>(r.end - r.begin + 1)));
    if (entries <= 0) return;
    PeriodsOf(c, s, r.begin, entries - 1, periods.data() + 1);
    PeriodsOf(c, s, std::max(r.begin - 1, 0), 1, periods.data());
    const bool leftFlag = s.flag1 != 0;
    if (r.begin == 0 && ref.number > 0 && !leftFlag) {
        // The corpus period before the unit is the last one of its left neighbour (a unit
        // whose left flag is set has none).
        UnitRef left;
        GetAcUnitRef(ctx, c, ref.number - 1, left);
        const UnitSlot* n = IsUnitRefValid(left) ? LoadUnit(ctx, c, left.start) : nullptr;
        if (n != nullptr && n->total > 0) PeriodsOf(c, *n, n->total - 1, 1, periods.data());
    }
    for (int32_t e = 0; e < entries; ++e) {
        lengths[e] = static_cast<int16_t>(std::abs(int32_t{periods[e].value}));
        voicing[e] = periods[e].value >= 0 ? 1 : 0;
    }
    count = entries;
}

namespace {

// The period entries of one part of a unit. GetUnitPeriods writes entries 0 .. count-1 before
// anything reads them, so the tables are left uninitialised instead of zeroed on every use.
struct UnitPart {
    ScratchTable<PeriodRec, kMaxPeriodEntries> periods;
    ScratchTable<int16_t, kMaxPeriodEntries> lengths;
    ScratchTable<int16_t, kMaxPeriodEntries> voicing;
    int32_t count = 0;
};

// Reads the part which (as for PartOf) of unit unitNr.
void ReadUnitPart(InstanceContext* ctx, CorpusRec* corpus, int32_t unitNr, int32_t which, UnitPart& part) {
    UnitRef ref;
    GetAcUnitRef(ctx, corpus, unitNr, ref);
    GetUnitPeriods(ctx, corpus, ref, PartOf(which), part.count, part.periods.at, part.lengths.at, part.voicing.at);
}

}  // namespace

void GetUnitHalfLen(InstanceContext* ctx, CorpusRec* corpus, int32_t unitNr, int32_t which, int32_t& length) {
    length = 0;
    if (corpus == nullptr || corpus->descr == nullptr) return;
    const KD::AcUnits& u = corpus->descr->units;
    if (u.halfLengths != nullptr) {
        const int32_t k = UnitIndex(u, unitNr);
        const uint32_t entry = k >= 0 && k < u.halfLengthCount ? static_cast<uint32_t>(u.halfLengths[k]) : 0u;
        const int32_t hi = static_cast<int32_t>(entry >> 16);
        const int32_t lo = static_cast<int32_t>(entry & 0xFFFFu);
        length = which == 1 ? hi : which == 2 ? lo : hi + lo;
        return;
    }
    if (!IsCorpusOpen(corpus)) {
        length = kNoTableHalfLen;
        return;
    }
    UnitPart part;
    ReadUnitPart(ctx, corpus, unitNr, which, part);
    int64_t sum = 0;
    for (int32_t e = 2; e < part.count; ++e) sum += part.lengths.at[e];  // the part's periods after its first one
    length = static_cast<int32_t>((sum * 1000 + u.sampleRate / 2) / u.sampleRate);
}

bool IsUnitPartVoiced(InstanceContext* ctx, CorpusRec* corpus, int32_t unitNr, int32_t which) {
    UnitPart part;
    ReadUnitPart(ctx, corpus, unitNr, which, part);
    if (part.count < 2) return false;
    for (int32_t e = 1; e < part.count; ++e) {
        if (part.periods.at[e].value <= 0) return false;
    }
    return true;
}

void PrefetchSignal(const PeriodRec& period) {
    const CorpusRec* c = period.corpus;
    if (!IsCorpusOpen(c) || c->contents == nullptr) return;
    const int32_t type = c->descr->units.codingType;
    if (type < 0 || type >= kFirstSectioned) return;
    const int64_t at = int64_t{period.dataPos} + 2 * int64_t{period.offset};
    const int64_t n = 2 * int64_t{period.storedLen};
    if (at < 0 || n <= 0 || at + n > c->dataSize) return;
#if defined(__GNUC__) || defined(__clang__)
    constexpr int64_t kLine = 64;
    for (int64_t b = 0; b < n; b += kLine) __builtin_prefetch(c->contents + at + b);
    __builtin_prefetch(c->contents + at + n - 1);
#endif
}

void GetUnitSignal(InstanceContext* ctx, const PeriodRec& section, bool& forward, int32_t& codingType,
                   int32_t& codingParam, int32_t& length, int16_t* samples, int32_t capacity, bool& ok) {
    CorpusRec* c = section.corpus;
    forward = section.value >= 0;
    length = std::abs(int32_t{section.value});
    codingType = 0;
    codingParam = 0;
    ok = false;
    const int32_t cap = std::clamp(capacity, 0, kMaxReadWords);
    // An earlier error of the call silences the rest of its signal, as a closed corpus would, but
    // leaves the corpus open: one channel's failure (an output that cannot be opened) must not
    // silence the engine's other channels and later calls. A call refused inside a host callback is
    // no failure of the signal at all. Read failures of the corpus itself still close it.
    const bool earlierError = MIRTOS::IsError(ctx) && !m2_defs::ErrorIsRefusal(ctx);
    if (!IsCorpusOpen(c) || earlierError) {
        if (!IsCorpusOpen(c)) MIRTOS::TraceMsg(ctx, "***** attempt to get data from nonexisting corpus\n");
        std::fill_n(samples, std::min(length, cap), int16_t{0});
        return;
    }
    const KD::AcUnits& u = c->descr->units;
    codingType = u.codingType;
    codingParam = u.codingParams[0];
    if (codingType >= kFirstSectioned) {
        const int32_t n = std::min(length, cap);
        std::fill_n(samples, n, int16_t{0});
        SetDataPos(ctx, c, section.dataPos);
        int32_t sectionPos = 0;
        int32_t firstSample = 0;
        ReadInt32(ctx, c, sectionPos);
        ReadInt32(ctx, c, firstSample);
        // A position outside the data is no section; the decompressor reports it, and a first
        // sample that is negative or overflows (32-bit wrap) with the offset.
        const int64_t at = int64_t{c->unitDataBase} + sectionPos;
        const int32_t sectionAt = at >= 0 && at < c->dataSize ? static_cast<int32_t>(at) : -1;
        const auto from = static_cast<int32_t>(static_cast<uint32_t>(firstSample) +
                                               static_cast<uint32_t>(section.offset));
        if (IsCorpusOpen(c)) MIRTDecomprSig::DecompressData(ctx, c->decompressor, sectionAt, from, n, samples, cap);
    } else if (codingType == kSeparateFiles) {
        const int32_t n = std::min(length, cap);
        std::fill_n(samples, n, int16_t{0});
        SetDataPos(ctx, c, section.dataPos);
        int16_t index = 0;
        int32_t one = 1;
        ReadAndShorts(ctx, c, one, &index, 1);
        int32_t start = 0;
        ReadInt32(ctx, c, start);
        const int64_t from = int64_t{start} + section.offset;
        if (IsCorpusOpen(c) && index >= 0 && index < kMaxSampleFiles && c->sdOpened[index] && from >= 0 &&
            from <= INT32_MAX - n) {
            int32_t got = n;
            bool read = false;
            SDInOut::GetSamples16(ctx, c->sdStreams[index], static_cast<int32_t>(from), got, samples, cap, read);
        }
    } else {
        int32_t n = std::min<int32_t>(section.storedLen, cap);
        const int64_t at = int64_t{section.dataPos} + 2 * int64_t{section.offset};
        if (at > INT32_MAX) {
            n = 0;
        } else {
            SetDataPos(ctx, c, static_cast<int32_t>(at));
        }
        ReadAndShorts(ctx, c, n, samples, cap);
    }
    ok = IsCorpusOpen(c);
}

void WriteElePhone(InstanceContext* ctx, const UnitRef& ref) {
    if (ref.corpus == nullptr || ref.part < 0) {
        MIRTOS::WriteStr(ctx, "??.?");
        return;
    }
    // The phone of the unit itself: a part reference names the same phone.
    const UnitSlot* s = LoadUnit(ctx, ref.corpus, ref.start);
    char text[100];
    MIRTSymTab::SymString(ctx, ref.corpus->phoneSymbols, s != nullptr ? s->phone : -1, text, sizeof text);
    MIRTOS::WriteStr(ctx, View(text, sizeof text));
    if (ref.part == 1) MIRTOS::WriteStr(ctx, ".a");
    if (ref.part == 2) MIRTOS::WriteStr(ctx, ".b");
}

}  // namespace mirt::MIRTCorp
