/*
 * Keeps one flat row of periods and serves it through a PeriodSource whose callbacks receive the
 * corpus as their closure. A period's reference is its index in that row, and a unit stores only
 * where its periods start and how many there are. The source hands references out in period
 * records and gets them back when a signal is asked for. Samples are computed from the reference
 * on demand, not stored.
 */
#include "tests/support/FakePeriodCorpus.h"

#include <algorithm>

namespace mirt::testsupport {

using MIRTSigSynth::UnitHandle;

// The lead-in gives the first unit an entry 0: that unit starts at index 1, so its entry 0 is
// reference 0.
FakePeriodCorpus::FakePeriodCorpus(int16_t leadLength) { periods_.push_back({leadLength, true}); }

UnitHandle FakePeriodCorpus::AddUnit(const std::vector<Period>& periods, int32_t partBoundary) {
    // Must run before the insert below, while the row's size is still the index the first new
    // period will get.
    units_.push_back({static_cast<int32_t>(periods_.size()), static_cast<int32_t>(periods.size()), partBoundary});
    periods_.insert(periods_.end(), periods.begin(), periods.end());
    UnitHandle h;
    h.start = static_cast<int32_t>(units_.size() - 1);
    h.part = 0;
    return h;
}

UnitHandle FakePeriodCorpus::AddUniformUnit(int32_t n, int16_t length, bool voiced) {
    return AddUnit(std::vector<Period>(static_cast<std::size_t>(n), Period{length, voiced}));
}

int64_t FakePeriodCorpus::Ref(UnitHandle unit, int32_t entry) const {
    return units_[static_cast<std::size_t>(unit.start)].first - 1 + entry;
}

// Reference 1 has base (97 - 50) * 400 = 18800 and reference 2 has (94 - 50) * 400 = 17600. Bases
// lie between -20000 and 19600 and repeat after 100 references; i up to 13167 fits int16_t for
// each of them.
int16_t FakePeriodCorpus::Sample(int64_t ref, int32_t i) {
    return static_cast<int16_t>((ref * 97 % 100 - 50) * 400 + i);
}

std::vector<int16_t> FakePeriodCorpus::Samples(int64_t ref) const {
    std::vector<int16_t> s(static_cast<std::size_t>(Length(ref)));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = Sample(ref, static_cast<int32_t>(i));
    return s;
}

MIRTSigSynth::PeriodSource FakePeriodCorpus::Source() {
    MIRTSigSynth::PeriodSource src;
    src.closure = this;
    src.isOpen = [](InstanceContext*, void* c) { return static_cast<FakePeriodCorpus*>(c)->open; };
    src.getUnitPeriods = [](InstanceContext*, void* c, UnitHandle unit, MIRTSigSynth::PeriodInfo* out, int32_t cap,
                            int32_t& count) {
        auto* self = static_cast<FakePeriodCorpus*>(c);
        const Unit& u = self->units_[static_cast<std::size_t>(unit.start)];
        // One more than the unit's periods, because entry 0 is the period before it: 3 periods
        // with cap 8 give 4 entries. A smaller cap drops the last ones.
        count = std::min(u.count + 1, cap);
        for (int32_t e = 0; e < count; ++e) {
            const int64_t ref = u.first - 1 + e;
            const Period& p = self->periods_[static_cast<std::size_t>(ref)];
            MIRTCorp::PeriodRec rec;
            rec.dataPos = static_cast<int32_t>(ref);
            // The sign carries the voicing: an unvoiced period of length 80 has value -80 but
            // storedLen 80.
            rec.value = static_cast<int16_t>(p.voiced ? p.length : -p.length);
            rec.storedLen = p.length;
            out[e] = {rec, p.length, static_cast<int16_t>(p.voiced ? 1 : 0)};
        }
    };
    src.getPartBoundary = [](InstanceContext*, void* c, UnitHandle unit) {
        return static_cast<FakePeriodCorpus*>(c)->units_[static_cast<std::size_t>(unit.start)].boundary;
    };
    src.getSignal = [](InstanceContext*, void* c, const MIRTCorp::PeriodRec& rec, MIRTSigSynth::StoredPeriod& sp) {
        auto* self = static_cast<FakePeriodCorpus*>(c);
        const int64_t ref = rec.dataPos;
        if (ref < 0 || ref >= static_cast<int64_t>(self->periods_.size())) return false;
        // The signal points into this single buffer, so it holds only until the next getSignal on
        // the same corpus.
        self->scratch_ = self->Samples(ref);
        sp.data = self->scratch_.data();
        sp.words = static_cast<int32_t>(self->scratch_.size());
        sp.length = self->Length(ref);
        sp.spectral = false;
        sp.codingType = 0;
        sp.codingParam = 0;
        return true;
    };
    return src;
}

}  // namespace mirt::testsupport
