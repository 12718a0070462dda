// Reading a lingware file of some 30 MB (attribute records with long texts,
// user-lexicon categories of many short strings, inline numeric KBs) into
// permanent memory, against reading the same bytes with fread. Goal: at least
// 100 MB/s, so a voice loads in well under a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/PilWriter.h"
#include "tests/support/TempDir.h"

namespace {

using namespace mirt;
using KT = MIRTKnowlDef::KBType;

// PilFile generates one file that interleaves three kinds of entry, and both benchmarks use it:
// BM_ReadPil loads it into a fresh instance per iteration, while BM_Fread copies its raw bytes
// into a buffer. Both compute their rate from the same file size, so the rates compare directly.
constexpr int32_t kPathLists = 10000;
constexpr int32_t kLexCons = 15000;
constexpr int32_t kNumParams = 200000;

// The generated file, written once.
const std::string& PilFile() {
    // Declared before path, whose initializer places the file in it.
    static testsupport::TempDir dir;
    static const std::string path = [] {
        InstanceContext* ctx = m2_defs::NewInstance();
        MIRTKnowlLink::Init(ctx);
        lingwrite::PilWriter w(ctx);
        w.KbArray(kPathLists + kLexCons + kNumParams + 1);
        std::string text;
        // The alphabet repeats up to 1500 letters; 10000 path lists of this text give about 15 MB,
        // half of the file.
        for (int32_t i = 0; i < 1500; ++i) text.push_back(static_cast<char>('a' + i % 26));
        std::vector<lingwrite::PilWriter::UserLexCat> cats;
        for (int16_t c = 0; c < 15; ++c) {
            cats.push_back({"cat" + std::to_string(c), c, c % 2 == 0, {"gpref", "gsuff", "ppref", "psuff"}});
        }
        for (int32_t i = 0; i < kPathLists + kLexCons + kNumParams; ++i) {
            // The two tests cannot both hold: the first needs a multiple of 5, the second a
            // remainder of 1 modulo 5. So i = 20 is a path list, i = 16 a lexicon and i = 17
            // numeric. The last path list falls at 199980 and the last lexicon at 224986, both
            // below the total of 225000, which leaves exactly 200000 numeric entries. Changing a
            // constant or modulus can upset these counts.
            if (i % 20 == 0 && i / 20 < kPathLists) {
                w.Entry(0, KT::KBTypePathList);
                w.PathList(text);
            } else if (i % 15 == 1 && i / 15 < kLexCons) {
                w.Entry(0, KT::KBTypeUserLexCons);
                w.UserLexCons(cats);
            } else {
                w.Entry(22, KT::KBTypeNumParams);
                w.NumParams(i, -i, 0.25F * static_cast<float>(i % 1000), 1.5F);
            }
        }
        // Fills the one extra entry counted in KbArray.
        w.NilEntry();
        std::string p = dir.File("bench.pil");
        w.Write(p);
        m2_defs::DisposeInstance(ctx);
        return p;
    }();
    return path;
}

int64_t FileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    int64_t n = std::ftell(f);
    std::fclose(f);
    return n;
}

void BM_ReadPil(benchmark::State& state) {
    const std::string& path = PilFile();
    for (auto _ : state) {
        InstanceContext* ctx = m2_defs::NewInstance();
        MIRTKnowlLink::Init(ctx);
        MIRTPIL::KbEntry* kbArray = nullptr;
        int32_t status = lingwrite::LoadPil(ctx, path, ModFiles::NameOrigin::Engine, INT32_MAX, kbArray);
        benchmark::DoNotOptimize(kbArray);
        if (status != 0) state.SkipWithError("reading failed");
        m2_defs::DisposeInstance(ctx);
    }
    // The size is looked up after the loop, outside the timing.
    state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(BM_ReadPil)->Unit(benchmark::kMillisecond);

void BM_Fread(benchmark::State& state) {
    const std::string& path = PilFile();
    // Allocated once before the loop, so only opening, reading and closing are timed.
    std::vector<char> buffer(static_cast<std::size_t>(FileSize(path)));
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
