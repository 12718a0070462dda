// A corpus of time-domain pitch periods for signal-synthesis tests and
// benchmarks. The corpus is one row of periods: a lead-in period, then the
// units in the order they were added, so each unit's entry 0 is the last
// period of the unit before it. Every sample carries a signature of its
// period: Sample(ref, i) = base(ref) + i, so a period played reversed descends.
#pragma once

#include <cstdint>
#include <vector>

#include "acoustic/MIRTSigSynthJoin.h"

namespace mirt::testsupport {

class FakePeriodCorpus {
public:
    struct Period {
        int16_t length;
        bool voiced = true;
    };

    explicit FakePeriodCorpus(int16_t leadLength = 100);

    // Appends a unit of the periods given; returns its handle.
    MIRTSigSynth::UnitHandle AddUnit(const std::vector<Period>& periods, int32_t partBoundary = 0);
    // n periods of the same length and voicing.
    MIRTSigSynth::UnitHandle AddUniformUnit(int32_t n, int16_t length, bool voiced = true);
    // The corpus index of a unit's entry (0: the period before its first period); a period
    // record holds it as its data position.
    int64_t Ref(MIRTSigSynth::UnitHandle unit, int32_t entry) const;
    // The signature sample i of period ref.
    static int16_t Sample(int64_t ref, int32_t i);
    // All samples of period ref.
    std::vector<int16_t> Samples(int64_t ref) const;
    int16_t Length(int64_t ref) const { return periods_[static_cast<std::size_t>(ref)].length; }

    // The source over this corpus (the corpus must outlive it).
    MIRTSigSynth::PeriodSource Source();

    bool open = true;

private:
    struct Unit {
        int32_t first;  // reference of the unit's first period
        int32_t count;
        int32_t boundary;
    };
    std::vector<Period> periods_;
    std::vector<Unit> units_;
    std::vector<int16_t> scratch_;
};

}  // namespace mirt::testsupport
