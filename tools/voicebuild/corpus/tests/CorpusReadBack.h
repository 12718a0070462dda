// Opens a built corpus through the engine's corpus reader and compares what
// it reads with what the build wrote.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "runtime/m2_defs.h"
#include "tests/support/TempDir.h"
#include "tools/voicebuild/corpus/DiphoneCorpus.h"

namespace mirt::voicebuild::test {

class CorpusReader {
public:
    // Writes the build's signal file into a scratch directory and opens it with the build's description.
    explicit CorpusReader(CorpusBuild& build) {
        ctx_ = m2_defs::NewInstance();
        MIRTCorp::Init(ctx_);
        const std::string path = dir_.File(build.writer.signalFileName);
        m2_defs::RunExport(ctx_, "CorpusReader", [&](InstanceContext* c) {
            if (!build.writer.WriteSignalFile(c, path)) return;
            const auto& d = build.writer.Description(c);
            MIRTCorp::NewCorpus(c, 0, &d, path, ModFiles::NameOrigin::Engine, {0, 0, 0}, dir_.Entry(), nullptr,
                                corpus_);
            MIRTCorp::OpenCorpus(c, corpus_, false, open_);
        });
    }
    ~CorpusReader() {
        m2_defs::RunExport(ctx_, "~CorpusReader", [&](InstanceContext* c) { MIRTCorp::DisposeCorpus(c, corpus_); });
        m2_defs::DisposeInstance(ctx_);
    }
    CorpusReader(const CorpusReader&) = delete;
    CorpusReader& operator=(const CorpusReader&) = delete;

    bool Open() const { return open_; }

    // The signed period values and the samples of unit number, as the reader delivers them.
    void Unit(int32_t number, std::vector<int16_t>& periods, std::vector<int16_t>& samples) {
        periods.clear();
        samples.clear();
        m2_defs::RunExport(ctx_, "Unit", [&](InstanceContext* c) {
            MIRTCorp::UnitRef ref;
            MIRTCorp::GetAcUnitRef(c, corpus_, number, ref);
            std::array<MIRTCorp::PeriodRec, MIRTCorp::kMaxPeriodEntries> recs{};
            std::array<int16_t, MIRTCorp::kMaxPeriodEntries> lengths{}, voicing{};
            int32_t count = 0;
            MIRTCorp::GetUnitPeriods(c, corpus_, ref, 0, count, recs, lengths, voicing);
            for (int32_t e = 1; e < count; ++e) {
                periods.push_back(recs[static_cast<std::size_t>(e)].value);
                int16_t buf[MIRTCorp::kMaxReadWords] = {};
                bool forward = false, ok = false;
                int32_t type = 0, param = 0, length = 0;
                MIRTCorp::GetUnitSignal(c, recs[static_cast<std::size_t>(e)], forward, type, param, length, buf,
                                        MIRTCorp::kMaxReadWords, ok);
                if (!ok) return;
                samples.insert(samples.end(), buf, buf + length);
            }
        });
    }

    // Half length (ms) of unit number: which 1 left, 2 right.
    int32_t HalfLength(int32_t number, int32_t which) {
        int32_t ms = -1;
        m2_defs::RunExport(ctx_, "HalfLength",
                           [&](InstanceContext* c) { MIRTCorp::GetUnitHalfLen(c, corpus_, number, which, ms); });
        return ms;
    }

private:
    InstanceContext* ctx_ = nullptr;
    testsupport::TempDir dir_;
    MIRTCorp::CorpusRec* corpus_ = nullptr;
    bool open_ = false;
};

// Every unit of the build reads back with the periods and samples that were written.
inline void ExpectUnitsReadBack(CorpusBuild& build, CorpusReader& reader) {
    for (const lingwrite::UnitSpec& u : build.writer.units) {
        std::vector<int16_t> periods, samples;
        reader.Unit(u.number, periods, samples);
        ASSERT_EQ(periods, u.periods) << u.number;
        ASSERT_EQ(samples, u.storedWords) << u.number;
    }
}

}  // namespace mirt::voicebuild::test
