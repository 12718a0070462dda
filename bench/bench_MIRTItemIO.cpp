// Item text output: signal-synthesis items (a start, eight unit elements and
// an end each) and sample blocks (160 samples each) written as item text to a
// file and to a host procedure, in MB of text per second, beside formatting
// the same numbers with std::to_chars into a buffer and writing it with fwrite.
// Each run writes 300000 items. Goal: the item writer stays within a small
// factor of the bare formatting of its numbers.
#include <benchmark/benchmark.h>

#include <charconv>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ItemBenchItems.h"
#include "tests/support/TempDir.h"

namespace {

using namespace mirt;
using namespace mirt::bench;

void Report(benchmark::State& state, int64_t bytes) {
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_WriteItemsToFile(benchmark::State& state) {
    Fixture f;
    testsupport::TempDir tmp;
    IO::ItemOutputDescr* out = nullptr;
    bool opened = false;
    IO::OpenItemOutput(f.ctx, &f.channel, out, tmp.File("bench.isu"), false, false, opened);
    if (!opened) {
        state.SkipWithError("cannot create the item file");
        return;
    }
    for (auto _ : state) {
        for (const Item* item : f.items) IO::WriteItem(f.ctx, &f.channel, out, item);
    }
    IO::CloseItemOutput(f.ctx, &f.channel, out);
    Report(state, static_cast<int64_t>(std::filesystem::file_size(tmp.File("bench.isu"))));
}
BENCHMARK(BM_WriteItemsToFile)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void CountBytes(InstanceContext*, const char* text, int32_t capacity, const uintptr_t (&words)[IO::kUserWords]) {
    int32_t n = 0;
    while ((capacity == 0 || n < capacity) && text[n] != '\0') ++n;
    *reinterpret_cast<int64_t*>(words[3]) += n;
}

void BM_WriteItemsToHostProcedure(benchmark::State& state) {
    Fixture f;
    int64_t bytes = 0;
    const uintptr_t words[IO::kUserWords] = {1, 0, 0, reinterpret_cast<uintptr_t>(&bytes), 0, 0};
    IO::ItemOutputDescr* out = nullptr;
    bool ok = false;
    IO::NewProcItemOutput(f.ctx, &f.channel, out, &CountBytes, words, false, ok);
    for (auto _ : state) {
        for (const Item* item : f.items) IO::WriteItem(f.ctx, &f.channel, out, item);
    }
    IO::CloseItemOutput(f.ctx, &f.channel, out);
    Report(state, bytes);
}
BENCHMARK(BM_WriteItemsToHostProcedure)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_ToCharsAndFwriteOfTheSameNumbers(benchmark::State& state) {
    Fixture f;
    const std::vector<int32_t> numbers = f.Numbers();
    testsupport::TempDir tmp;
    std::FILE* file = std::fopen(tmp.File("bench.txt").c_str(), "wb");
    if (file == nullptr) {
        state.SkipWithError("cannot create the file");
        return;
    }
    char buf[4096];
    int64_t bytes = 0;
    for (auto _ : state) {
        std::size_t n = 0;
        for (int32_t v : numbers) {
            if (n > sizeof buf - 16) {
                bytes += static_cast<int64_t>(std::fwrite(buf, 1, n, file));
                n = 0;
            }
            n = static_cast<std::size_t>(std::to_chars(buf + n, buf + sizeof buf, v).ptr - buf);
            buf[n++] = ',';
        }
        bytes += static_cast<int64_t>(std::fwrite(buf, 1, n, file));
    }
    std::fclose(file);
    Report(state, bytes);
}
BENCHMARK(BM_ToCharsAndFwriteOfTheSameNumbers)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
