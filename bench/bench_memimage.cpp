// Loading one generated voice knowledge of some 25 MB (template-prosody sets
// full of tables and pointers) as a lingware file and as a memory image of the
// same permanent memory, side by side. Goal: the image loads at least 20 times
// faster than the lingware file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTMemImage.h"
#include "lingware/MIRTPIL.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/MemImageWriter.h"
#include "tools/lingwrite/PilWriter.h"
#include "tools/lingwrite/PilWriterVoice.h"
#include "tests/support/TempDir.h"

namespace {

using namespace mirt;
namespace KD = MIRTKnowlDef;

// Both inputs are generated on first use into one temporary directory: PilPath writes the lingware
// file and BinPath derives the image from it, so the two benchmarks load the same knowledge. Each
// iteration makes a fresh instance, loads into it and disposes of it, so the timings cover
// creation and teardown as well as the load.
constexpr int32_t kSets = 3000;

testsupport::TempDir& Dir() {
    static testsupport::TempDir dir;
    return dir;
}

void WritePil(InstanceContext* ctx, const std::string& path) {
    lingwrite::PilWriter w(ctx);
    // The count must include the closing nil entry: 3000 sets make 3001 entries.
    w.KbArray(kSets + 1);
    lingwrite::ProsoTmplSpec spec;
    spec.scalars.i0 = 1;
    std::strcpy(spec.scalars.name, "template");
    for (int32_t i = 0; i < KD::kTmplHashSize; ++i) {
        // The remainders are shifted down by one, so each int16 table also holds negative entries:
        // here -1 to 95, with i = 97 giving -1 again. The distinct moduli keep the four tables out
        // of step with each other; tab4 is not shifted and stays within 0 to 78.
        spec.scalars.tab1[i] = static_cast<int16_t>(i % 97 - 1);
        spec.scalars.tab2[i] = static_cast<int16_t>(i % 89 - 1);
        spec.scalars.tab3[i] = static_cast<int16_t>(i % 83 - 1);
        spec.tab4[i] = i % 79;
    }
    spec.recs1.resize(2);
    spec.recs2.resize(1);
    spec.seq3 = {1, 2, 3};
    spec.pairs.resize(2);
    for (int32_t i = 0; i < kSets; ++i) {
        w.Entry(0, KD::KBType::KBTypeProsoTmpl);
        lingwrite::WriteProsoTmplSet(w, spec);
    }
    w.NilEntry();
    w.Write(path);
}

const std::string& PilPath() {
    static const std::string path = [] {
        std::string p = Dir().File("voice.pil");
        InstanceContext* ctx = m2_defs::NewInstance();
        MIRTKnowlLink::Init(ctx);
        // The writer is local to WritePil, so it is gone before the instance it works on is
        // disposed of.
        WritePil(ctx, p);
        m2_defs::DisposeInstance(ctx);
        return p;
    }();
    return path;
}

const std::string& BinPath() {
    static const std::string path = [] {
        std::string p = Dir().File("voice.bin");
        // Calling PilPath here makes sure the lingware file exists first, even when only the image
        // benchmark is run. A non-empty result counts as failure and leaves the path empty for the
        // rest of the process.
        if (!lingwrite::WriteLingwareImage(PilPath(), p).empty()) p.clear();
        return p;
    }();
    return path;
}

void BM_LoadPil(benchmark::State& state) {
    // Fetched before the loop, so that generating the file is not timed.
    const std::string& path = PilPath();
    for (auto _ : state) {
        InstanceContext* ctx = m2_defs::NewInstance();
        MIRTKnowlLink::Init(ctx);
        MIRTPIL::KbEntry* kbArray = nullptr;
        if (lingwrite::LoadPil(ctx, path, ModFiles::NameOrigin::Engine, INT32_MAX, kbArray) != 0) {
            state.SkipWithError("reading failed");
        }
        benchmark::DoNotOptimize(kbArray);
        m2_defs::DisposeInstance(ctx);
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_LoadPil)->Unit(benchmark::kMillisecond);

void BM_LoadImage(benchmark::State& state) {
    const std::string& path = BinPath();
    for (auto _ : state) {
        InstanceContext* ctx = m2_defs::NewInstance();
        MIRTMemImage::Init(ctx);
        bool loaded = false;
        int32_t status = m2_defs::RunExport(ctx, "LoadImage", [&](InstanceContext* c) {
            MIRTBinFiles::HeaderTable fields = lingwrite::ExpectedPilHeader(c);
            uintptr_t root = 0;
            char found[512];
            MIRTMemImage::LoadLingwareImage(c, "", path, ModFiles::NameOrigin::Engine, root, fields, found,
                                            sizeof found, loaded);
            benchmark::DoNotOptimize(root);
        });
        // Success needs both a zero status and the loaded flag.
        if (status != 0 || !loaded) state.SkipWithError("loading failed");
        void* block = nullptr;
        int32_t size = 0;
        // The loaded memory is taken out of the instance and freed separately. Both calls need
        // ctx, so they come before DisposeInstance.
        if (loaded) MIRTMem::LiberateFixedPartition(ctx, block, size);
        MIRTMemImage::FreeBlock(ctx, block, size);
        m2_defs::DisposeInstance(ctx);
    }
    // The size of the image itself in units of 1,000,000 bytes, which need not equal the lingware
    // file's; compare the two benchmarks by time.
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_LoadImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
