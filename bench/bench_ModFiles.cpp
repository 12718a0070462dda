// Reading a 1 MB lingware-sized file one byte at a time, as the lingware
// readers do: through the block cache of one 20480-byte block and of five
// 2048-byte blocks, without cache, and with fread of one byte from a stdio
// file (the user's alternative). Goal: the cached reads stay close to fread
// and far ahead of the uncached record read.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"

namespace {

using namespace mirt;

constexpr int32_t kFileSize = 1 << 20;

const std::string& TestFile() {
    static const std::string path = [] {
        std::string p = "/tmp/mirt_bench_files_" + std::to_string(::getpid()) + ".bin";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        for (int32_t i = 0; i < kFileSize; ++i) std::fputc((i * 31) & 0xFF, f);
        std::fclose(f);
        return p;
    }();
    return path;
}

void ReadThroughModFiles(benchmark::State& state) {
    const int32_t blocks = static_cast<int32_t>(state.range(0));
    const int32_t blockSize = static_cast<int32_t>(state.range(1));
    InstanceContext* ctx = m2_defs::NewInstance();
    ModFiles::Init(ctx);
    for (auto _ : state) {
        ModFiles::File f = nullptr;
        ModFiles::OpenExact(ctx, f, TestFile(), "", "", blocks, blockSize);
        uint32_t sum = 0;
        char ch = 0;
        for (int32_t i = 0; i < kFileSize; ++i) {
            ModFiles::ReadByte(ctx, f, ch);
            sum += static_cast<unsigned char>(ch);
        }
        benchmark::DoNotOptimize(sum);
        ModFiles::Close(ctx, f);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(ReadThroughModFiles)->Args({1, 20480})->Args({5, 2048})->Args({0, 0});

void ReadWithFread(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* f = std::fopen(TestFile().c_str(), "rb");
        uint32_t sum = 0;
        unsigned char ch = 0;
        for (int32_t i = 0; i < kFileSize; ++i) {
            if (std::fread(&ch, 1, 1, f) == 1) sum += ch;
        }
        benchmark::DoNotOptimize(sum);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(ReadWithFread);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(TestFile().c_str());
    return 0;
}
