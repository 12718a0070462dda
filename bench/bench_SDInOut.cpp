// Writing one minute of 16 kHz speech-like samples as a WAV file through the
// sound-file layer, in the engine's blocks of 1024, beside a plain fwrite of
// the same little-endian bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/SDInOut.h"
#include "runtime/platform/Platform.h"

using namespace mirt;

namespace {

// Times the writing of 16-bit samples to a file in fixed blocks, once through the sound-file layer
// and once with stdio calls that split the samples into bytes by hand. Both use the same generated
// signal and the same path, one after the other, and remove the file when done. Opening and
// closing are part of each measured pass.
constexpr int32_t kSamples = 60 * 16000;
constexpr int32_t kBlock = 1024;

std::vector<int16_t> Signal() {
    std::vector<int16_t> s(kSamples);
    uint32_t x = 12345;
    for (auto& v : s) {
        x = x * 1103515245u + 12345u;
        // The upper half of x is used, as the low bits of such a generator repeat after short
        // periods. The first x, 3554416254, gives 54236, which as a signed sample is -11300.
        v = static_cast<int16_t>(x >> 16);
    }
    return s;
}

std::string Target() { return "/tmp/bench_sdinout_" + std::to_string(getpid()) + ".wav"; }

void BM_SDInOutWav(benchmark::State& state) {
    const std::vector<int16_t> s = Signal();
    const std::string path = Target();
    InstanceContext* ctx = m2_defs::NewInstance();
    SDInOut::Init(ctx);
    for (auto _ : state) {
        SDInOut::SDStream* st = nullptr;
        bool ok = false;
        SDInOut::OpenOutput(ctx, path, 16000, SDInOut::SampleEncoding::Lin, st, ok);
        for (int32_t i = 0; i < kSamples; i += kBlock) SDInOut::PutSamples(ctx, st, kBlock, s.data() + i, ok);
        SDInOut::CloseOutput(ctx, st);
    }
    // Counts sample data only, two bytes each, or 1920000 per pass; the header is left out in both
    // benchmarks.
    state.SetBytesProcessed(state.iterations() * int64_t{kSamples} * 2);
    m2_defs::DisposeInstance(ctx);
    std::remove(path.c_str());
}
BENCHMARK(BM_SDInOutWav)->Unit(benchmark::kMillisecond);

void BM_PlainFwrite(benchmark::State& state) {
    const std::vector<int16_t> s = Signal();
    const std::string path = Target();
    std::vector<unsigned char> bytes(2 * kBlock);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // Zeros hold the place of a header and are written again after the data, which adds the
        // seek and rewrite needed when a length is known only at the end.
        unsigned char header[44] = {};
        std::fwrite(header, 1, sizeof header, f);
        for (int32_t i = 0; i < kSamples; i += kBlock) {
            for (int32_t k = 0; k < kBlock; ++k) {
                // Going through the unsigned type gives plain bit patterns: -11300 becomes 0xD3DC
                // and is stored as DC, D3.
                const auto u = static_cast<uint16_t>(s[static_cast<size_t>(i + k)]);
                bytes[2 * static_cast<size_t>(k)] = static_cast<unsigned char>(u & 0xFF);
                bytes[2 * static_cast<size_t>(k) + 1] = static_cast<unsigned char>(u >> 8);
            }
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        }
        std::fseek(f, 0, SEEK_SET);
        std::fwrite(header, 1, sizeof header, f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kSamples} * 2);
    std::remove(path.c_str());
}
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
