// Decoding speed of the LZW stream of compressed binary data files against
// zlib's uncompress (levels 1 and 6) on the same multi-megabyte data.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lingware/MIRTBinFilesLzw.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"

namespace {

using namespace mirt;
using Bytes = std::vector<uint8_t>;

// Compresses two generated data sets in memory, one like text and one like sampled sound, and
// times only their decoding, with the engine's LZW and with zlib. The packed data is made once
// before the loop and decoded again in each pass. Each pass checks the decoded length; the content
// is compared once after the loop, outside the timing. The ratio counter is packed size over
// original size, so smaller is better.
constexpr std::size_t kDataSize = 4 << 20;

class Channel final : public MIRTBinFiles::LzwChannel {
public:
    void Write(InstanceContext*, const uint8_t* bytes, int32_t n) override { data.insert(data.end(), bytes, bytes + n); }
    int32_t Read(InstanceContext*, uint8_t* bytes, int32_t n) override {
        // Near the end fewer bytes than asked for are delivered, and 0 once all are read; pos
        // therefore never passes the size.
        int32_t k = std::min(n, static_cast<int32_t>(data.size() - pos));
        std::memcpy(bytes, data.data() + pos, static_cast<std::size_t>(k));
        pos += static_cast<std::size_t>(k);
        return k;
    }
    Bytes data;
    std::size_t pos = 0;
};

// Words of a small vocabulary drawn with falling frequency, as in lexicons.
Bytes TextData() {
    std::mt19937 gen(42);
    std::vector<std::string> vocab;
    const char* syllables[] = {"ka", "ne", "lo", "ri", "sta", "ung", "er", "ma", "tio", "bel", "ge", "ch"};
    for (int32_t i = 0; i < 3000; ++i) {
        std::string w;
        // The limit is drawn anew at each test, so words have one to four syllables and long ones
        // are rarer: a fourth syllable comes with a chance of 3/4 * 1/2 * 1/4 = 3/32.
        for (uint32_t s = 0; s < 1 + gen() % 4; ++s) w += syllables[gen() % 12];
        vocab.push_back(w);
    }
    std::exponential_distribution<double> pick(1.0 / 300.0);
    Bytes b;
    while (b.size() < kDataSize) {
        // The index has a mean of about 300, so early words dominate; the rare draws beyond the
        // list fall on its last word.
        const std::string& w = vocab[std::min<std::size_t>(static_cast<std::size_t>(pick(gen)), vocab.size() - 1)];
        b.insert(b.end(), w.begin(), w.end());
        b.push_back(gen() % 9 == 0 ? '\n' : ' ');
    }
    b.resize(kDataSize);
    return b;
}

// 16-bit samples of a voiced-like signal with noise.
Bytes SampleData() {
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 200.0);
    Bytes b;
    for (std::size_t i = 0; b.size() < kDataSize; ++i) {
        double t = static_cast<double>(i);
        // The two sines reach 8500 at most, and noise with a deviation of 200 stays far from the
        // 16-bit limit, so the cast does not overflow in practice.
        auto s = static_cast<int16_t>(6000.0 * std::sin(t * 0.05) + 2500.0 * std::sin(t * 0.31) + noise(gen));
        b.push_back(static_cast<uint8_t>(s & 0xFF));
        b.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    return b;
}

const Bytes& Data(int64_t which) {
    // The first call builds both sets, whichever is asked for; the benchmarks call this before
    // their timed loops.
    static const Bytes text = TextData();
    static const Bytes samples = SampleData();
    return which == 0 ? text : samples;
}

void BM_LzwDecode(benchmark::State& st) {
    const Bytes& data = Data(st.range(0));
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTOS::Init(ctx);
    auto state = std::make_unique<MIRTBinFiles::LzwState>();
    Channel packed;
    MIRTBinFiles::LzwStartCompression(ctx, *state);
    MIRTBinFiles::LzwCompress(ctx, packed, *state, data.data(), static_cast<int32_t>(data.size()));
    // Compression has to be finished before decoding, as this call still gets the channel to write
    // to.
    MIRTBinFiles::LzwFinishCompression(ctx, packed, *state);
    Bytes out(data.size());
    for (auto _ : st) {
        // Rewinds the packed data; without it the second pass would find nothing left to read.
        packed.pos = 0;
        MIRTBinFiles::LzwStartDecompression(ctx, *state);
        // n goes in as the room in out and comes back as the number of bytes decoded, so it is set
        // again in each pass.
        int32_t n = static_cast<int32_t>(out.size());
        MIRTBinFiles::LzwDecompress(ctx, packed, *state, out.data(), n);
        benchmark::DoNotOptimize(out.data());
        if (static_cast<std::size_t>(n) != data.size()) st.SkipWithError("short decode");
    }
    if (out != data) st.SkipWithError("decoded data differ");
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(data.size()));
    st.counters["ratio"] = static_cast<double>(packed.data.size()) / static_cast<double>(data.size());
    m2_defs::DisposeInstance(ctx);
}

void BM_ZlibUncompress(benchmark::State& st) {
    const Bytes& data = Data(st.range(0));
    // compressBound gives the worst-case size for the buffer; compress2 then lowers packedSize to
    // the bytes really used, and that value goes to uncompress.
    uLongf packedSize = compressBound(data.size());
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, data.data(), data.size(), static_cast<int>(st.range(1)));
    Bytes out(data.size());
    for (auto _ : st) {
        uLongf n = out.size();
        uncompress(out.data(), &n, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.data());
        if (n != data.size()) st.SkipWithError("short decode");
    }
    if (out != data) st.SkipWithError("decoded data differ");
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(data.size()));
    st.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(data.size());
}

// Argument 0: data set (0 text, 1 samples); argument 1: zlib level.
BENCHMARK(BM_LzwDecode)->ArgName("data")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The product gives four runs, each data set at levels 1 and 6.
BENCHMARK(BM_ZlibUncompress)->ArgNames({"data", "level"})->ArgsProduct({{0, 1}, {1, 6}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
