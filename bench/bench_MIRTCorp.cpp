// Reading a written corpus signal file: element runs through the element cache
// against fread of the same records, and acoustic units (reference, period list
// and the signal of every period) against fread of the same unit bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTFastLib.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/CorpusWriter.h"
#include "tests/support/TempDir.h"

namespace {

using namespace mirt;
namespace MC = MIRTCorp;
namespace FL = MIRTFastLib;

// A multiple of 1000, so the fread loop below covers the records in exactly five full reads.
constexpr int32_t kRecords = 5000;
constexpr int32_t kUnits = 400;
constexpr int32_t kPeriodsPerUnit = 20;

// Builds the signal file and opens a corpus on it, so each benchmark starts from the same data and
// pays for the setup outside its timed loop. Member order matters: path is made from dir, so dir
// has to be declared first. The writer stays a member because the fread benchmarks ask it for file
// offsets.
struct Corpus {
    InstanceContext* ctx = m2_defs::NewInstance();
    testsupport::TempDir dir;
    lingwrite::CorpusWriter writer{0, 16000};
    MC::CorpusRec* corpus = nullptr;
    std::string path = dir.File("corpus.sig");

    Corpus() {
        MC::Init(ctx);
        writer.elementsInMemory = false;
        for (int32_t k = 0; k < kRecords; ++k) {
            FL::Ele e;
            e.number = k;
            e.phone = 7;
            e.phL = 3;
            writer.fileElements.push_back(lingwrite::FileElement(e));
        }
        // Phone 7 and phL 3 must agree with the elements above and with the arguments of
        // StartEleRange below; kRecords covers all the elements written.
        writer.filePairs = {lingwrite::PairSpec{7, 3, 0, -1, kRecords, 0}};
        for (int32_t u = 0; u < kUnits; ++u) {
            lingwrite::UnitSpec s;
            s.number = u;
            s.left = kPeriodsPerUnit / 2;
            s.right = kPeriodsPerUnit / 2 + 1;
            // Lengths vary from 80 to 119: unit 30, period 15 gives 80 + 45 % 40 = 85.
            for (int32_t p = 0; p < kPeriodsPerUnit; ++p) s.periods.push_back(static_cast<int16_t>(80 + (u + p) % 40));
            writer.units.push_back(s);
        }
        // The file has to be on disk before the corpus is opened on the same path.
        writer.WriteSignalFile(ctx, path);
        MC::NewCorpus(ctx, 0, &writer.Description(ctx), path, ModFiles::NameOrigin::Engine, {0, 0, 0}, "", nullptr,
                      corpus);
        bool ok = false;
        MC::OpenCorpus(ctx, corpus, false, ok);
    }
    ~Corpus() {
        // The corpus goes before the instance, whose context the call still needs. Both go before
        // dir is destroyed, as members outlive the destructor body.
        MC::DisposeCorpus(ctx, corpus);
        m2_defs::DisposeInstance(ctx);
    }
};

// The whole run, in chunks of 1000 through a one-buffer cache (every chunk is read).
void BM_EleRunFromFile(benchmark::State& st) {
    Corpus c;
    MC::EleCache* cache = MC::NewEleCache(c.ctx, false);
    int64_t sum = 0;
    for (auto _ : st) {
        // The range is named only here. NextEleChunk receives no position, so the run must be
        // started again for each pass.
        MC::StartEleRange(c.ctx, c.corpus, 7, 3, MC::Side::left, 0, false, false);
        for (;;) {
            const FL::FileEleRecord* buffer = nullptr;
            int32_t offset = 0;
            int32_t count = 0;
            int32_t first = 0;
            MC::NextEleChunk(c.ctx, c.corpus, cache, buffer, offset, count, first);
            // A count of zero marks the end of the run, and the test comes before buffer is used
            // because it may still be null.
            if (count == 0) break;
            // The chunk's first record sits at offset, not necessarily at the start of the buffer.
            // One field per chunk is enough to use the result, so the time is that of fetching,
            // not of processing records.
            sum += buffer[offset][3];
        }
    }
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(st.iterations() * kRecords);
}
BENCHMARK(BM_EleRunFromFile);

// The same records with fread, 1000 at a time.
void BM_EleRunFread(benchmark::State& st) {
    Corpus c;
    std::FILE* f = std::fopen(c.path.c_str(), "rb");
    std::vector<FL::FileEleRecord> buffer(1000);
    int64_t sum = 0;
    for (auto _ : st) {
        for (int32_t first = 0; first < kRecords; first += 1000) {
            // 28 is the record size in bytes and has to match FileEleRecord, here and in the
            // fread. With first = 2000 the seek goes 56000 bytes past the record base.
            std::fseek(f, c.writer.EleRecordBase() + 28L * first, SEEK_SET);
            sum += static_cast<int64_t>(std::fread(buffer.data(), 28, 1000, f)) + buffer[0][3];
        }
    }
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(st.iterations() * kRecords);
}
BENCHMARK(BM_EleRunFread);

// Every unit in turn (the four-slot cache always misses): its reference, its period list
// and the stored words of each period.
void BM_UnitPeriodsAndSignal(benchmark::State& st) {
    Corpus c;
    // The three lists are allocated once, at the largest entry count, so no allocation of theirs
    // falls in the timed loop.
    std::vector<MC::PeriodRec> recs(MC::kMaxPeriodEntries);
    std::vector<int16_t> lengths(MC::kMaxPeriodEntries);
    std::vector<int16_t> voicing(MC::kMaxPeriodEntries);
    int16_t samples[445];
    int64_t periods = 0;
    for (auto _ : st) {
        for (int32_t u = 0; u < kUnits; ++u) {
            MC::UnitRef ref;
            MC::GetAcUnitRef(c.ctx, c.corpus, u, ref);
            int32_t count = 0;
            MC::GetUnitPeriods(c.ctx, c.corpus, ref, 0, count, recs, lengths, voicing);
            // Each call feeds the next: the reference gives the period list, whose entries give
            // the signal. Entry 0 is passed over, so a count of 21 means 20 signal reads.
            for (int32_t e = 1; e < count; ++e) {
                bool forward = false;
                bool ok = false;
                int32_t type = 0;
                int32_t param = 0;
                int32_t length = 0;
                MC::GetUnitSignal(c.ctx, recs[e], forward, type, param, length, samples, 445, ok);
            }
            periods += count - 1;
        }
        benchmark::DoNotOptimize(samples);
    }
    // periods already adds up over all iterations, so it is not multiplied by them.
    st.SetItemsProcessed(periods);
}
BENCHMARK(BM_UnitPeriodsAndSignal);

// The same unit bytes with fread: each unit's header, periods and stored words at once.
void BM_UnitBytesFread(benchmark::State& st) {
    Corpus c;
    std::FILE* f = std::fopen(c.path.c_str(), "rb");
    const std::vector<int32_t>& pos = c.writer.UnitPositions();
    // Every unit has to fit in these 64 KiB, since the read length comes from the positions alone.
    std::vector<char> buffer(64 * 1024);
    int64_t sum = 0;
    for (auto _ : st) {
        for (int32_t u = 0; u < kUnits; ++u) {
            // A unit ends where the next begins. The last one has no successor, so it is read with
            // the size of unit 0.
            const int32_t end = u + 1 < kUnits ? pos[u + 1] : pos[u] + (pos[1] - pos[0]);
            std::fseek(f, c.writer.UnitDataBase() + pos[u], SEEK_SET);
            sum += static_cast<int64_t>(std::fread(buffer.data(), 1, static_cast<std::size_t>(end - pos[u]), f));
        }
    }
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
    // Counted in periods, 400 * 20 = 8000 per pass, to compare with the rate of the benchmark
    // above.
    st.SetItemsProcessed(st.iterations() * kUnits * kPeriodsPerUnit);
}
BENCHMARK(BM_UnitBytesFread);

}  // namespace

BENCHMARK_MAIN();
