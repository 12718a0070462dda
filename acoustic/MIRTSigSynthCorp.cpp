/*
 * Adapts the corpus module to the callback table that the joining code calls.
 * MakeCorpusPeriodSource fills the table with the functions below and passes the CorpusSource as
 * their closure. Period lists and part boundaries come from the corpus named by the unit handle,
 * while the open check looks at the voice's first corpus. Stored signals go through the one word
 * buffer in the CorpusSource, so each fetched period has to be decoded before the next fetch.
 */
#include "acoustic/MIRTSigSynthCorp.h"

#include <algorithm>
#include <span>

namespace mirt::MIRTSigSynth {

namespace {

CorpusSource& State(void* closure) { return *static_cast<CorpusSource*>(closure); }

bool IsOpen(InstanceContext*, void* closure) {
    const CorpusSource& s = State(closure);
    return s.firstCorpus != nullptr && MIRTCorp::IsCorpusOpen(*s.firstCorpus);
}

// A negative unit.part is asked for as part 0.
void UnitPeriods(InstanceContext* ctx, void*, UnitHandle unit, PeriodInfo* out, int32_t capacity, int32_t& count) {
    // The corpus fills the first count entries of each table, and only those are read.
    ScratchTable<MIRTCorp::PeriodRec, MIRTCorp::kMaxPeriodEntries> recTable;
    ScratchTable<int16_t, MIRTCorp::kMaxPeriodEntries> lengthTable;
    ScratchTable<int16_t, MIRTCorp::kMaxPeriodEntries> voicingTable;
    const std::span<MIRTCorp::PeriodRec> recs(recTable.at);
    const std::span<int16_t> lengths(lengthTable.at);
    const std::span<int16_t> voicing(voicingTable.at);
    count = 0;
    MIRTCorp::GetUnitPeriods(ctx, unit.corpus, unit, std::max<int16_t>(unit.part, 0), count, recs, lengths, voicing);
    // The loop indexes both the scratch tables and the caller's array, so count has to fit the
    // smaller of the two.
    count = std::clamp(count, 0, std::min(capacity, MIRTCorp::kMaxPeriodEntries));
    for (int32_t i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        out[i] = {recs[k], lengths[k], voicing[k]};
    }
}

// The corpus reports a left and a right value with a flag each; the left value alone is the
// boundary.
int32_t PartBoundary(InstanceContext* ctx, void*, UnitHandle unit) {
    int32_t left = 0, right = 0;
    bool leftFlag = false, rightFlag = false;
    MIRTCorp::GetElePartInfo(ctx, unit, left, right, leftFlag, rightFlag);
    return left;
}

// On success period.data points into the shared word buffer, so the next call overwrites it. On
// failure period is left as it was.
bool Signal(InstanceContext* ctx, void* closure, const MIRTCorp::PeriodRec& ref, StoredPeriod& period) {
    CorpusSource& s = State(closure);
    bool forward = false, ok = false;
    int32_t codingType = 0, codingParam = 0, length = 0;
    MIRTCorp::GetUnitSignal(ctx, ref, forward, codingType, codingParam, length, s.words.data(),
                            static_cast<int32_t>(s.words.size()), ok);
    if (!ok) return false;
    // Coding types 0 to 9 take their word count from the period record; other types count one word
    // per sample of length. Either count is cut to the buffer size.
    const bool stored = codingType >= 0 && codingType < 10;
    period.data = s.words.data();
    period.words = std::min<int32_t>(stored ? ref.storedLen : length, static_cast<int32_t>(s.words.size()));
    period.length = length;
    period.spectral = forward;  // the voicing flag tells how a period is stored
    period.codingType = codingType;
    period.codingParam = codingParam;
    return true;
}

void Prefetch(void*, const MIRTCorp::PeriodRec& ref) { MIRTCorp::PrefetchSignal(ref); }

}  // namespace

PeriodSource MakeCorpusPeriodSource(CorpusSource& state) {
    PeriodSource src;
    src.closure = &state;
    src.isOpen = &IsOpen;
    src.getUnitPeriods = &UnitPeriods;
    src.getPartBoundary = &PartBoundary;
    src.getSignal = &Signal;
    src.prefetchSignal = &Prefetch;
    return src;
}

}  // namespace mirt::MIRTSigSynth
