// Reading multi-megabyte text files line by line: UTF-8 and UTF-16 text files
// through the engine's reader, beside std::getline on the same UTF-8 bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "runtime/ModUnicode.h"

using namespace mirt;
namespace U = ModUnicode;

namespace {

// The same lines are written once as UTF-8 and once as UTF-16 through the engine's writer, then
// read back by the engine or by std::getline. All three benchmarks count the UTF-8 size as bytes
// processed, so the UTF-16 rate measures the same text, not its bytes on disk.
constexpr int32_t kLines = 60000;

// Owns both files: the constructor writes them, and the destructor removes them when the static
// object in TheFiles is destroyed at normal exit.
struct Files {
    std::string utf8;
    std::string utf16;
    int64_t bytes = 0;  // size of the UTF-8 file

    Files() {
        // The process id keeps runs at the same time from sharing files.
        const std::string base = "/tmp/mirt_bench_text_" + std::to_string(getpid());
        utf8 = base + ".utf8.txt";
        utf16 = base + ".utf16.txt";
        InstanceContext* ctx = m2_defs::NewInstance();
        U::Init(ctx);
        // Mixes UTF-8 sequences of one to four bytes; the four-byte character becomes a surrogate
        // pair in UTF-16.
        const std::string line = "Der Zug f\xC3\xA4hrt um 7:45 ab \xE2\x80\x93 \xE4\xB8\xAD\xE6\x96\x87 "
                                 "text \xF0\x9F\x98\x80 and some plain ASCII words to fill the line\n";
        for (const auto& [name, enc] : {std::pair{utf8, U::TextEncoding::UTF8NOBOM},
                                        std::pair{utf16, U::TextEncoding::UTF16LE}}) {
            U::TextFile* tf = nullptr;
            U::OpenOutput(ctx, tf, name, enc);
            for (int32_t i = 0; i < kLines; ++i) U::WriteString(ctx, tf, line, true);
            U::CloseFile(ctx, tf);
        }
        m2_defs::DisposeInstance(ctx);
        // Computed, not measured: 91 bytes per line times 60000 lines gives 5460000.
        bytes = static_cast<int64_t>(line.size()) * kLines;
    }
    ~Files() {
        std::remove(utf8.c_str());
        std::remove(utf16.c_str());
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

void ReadWithEngine(benchmark::State& state, const std::string& name) {
    // One instance serves all iterations, so its setup stays outside the timing.
    InstanceContext* ctx = m2_defs::NewInstance();
    U::Init(ctx);
    char line[1024];
    for (auto _ : state) {
        U::TextFile* tf = nullptr;
        U::TextEncoding enc{};
        U::OpenInput(ctx, tf, "", name, "", "", enc);
        int32_t n = 0;
        int64_t lines = 0;
        // Done is asked after each read and before counting, so the read that fails at the end of
        // the file adds no line. The 1024-byte buffer leaves ample room for a 91-byte line.
        for (U::ReadLine(ctx, tf, line, sizeof line, n); U::Done(ctx); U::ReadLine(ctx, tf, line, sizeof line, n)) {
            ++lines;
        }
        U::CloseFile(ctx, tf);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * TheFiles().bytes);
    m2_defs::DisposeInstance(ctx);
}

void BM_ReadLineUTF8(benchmark::State& state) { ReadWithEngine(state, TheFiles().utf8); }
void BM_ReadLineUTF16(benchmark::State& state) { ReadWithEngine(state, TheFiles().utf16); }

void BM_StdGetlineUTF8(benchmark::State& state) {
    // Kept across iterations, so its storage is reused.
    std::string line;
    for (auto _ : state) {
        std::ifstream in(TheFiles().utf8, std::ios::binary);
        int64_t lines = 0;
        while (std::getline(in, line)) ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * TheFiles().bytes);
}

}  // namespace

BENCHMARK(BM_ReadLineUTF8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLineUTF16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdGetlineUTF8)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
