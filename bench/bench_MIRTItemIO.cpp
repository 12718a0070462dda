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

#include "engine/MIRTData.h"
#include "engine/MIRTItemIO.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "tests/support/TempDir.h"

namespace {

using namespace mirt;
using namespace mirt::MIRTData;
namespace IO = mirt::MIRTItemIO;

constexpr int32_t kBatch = 200;      // items per iteration, half of each kind
constexpr int32_t kIterations = 1500;
constexpr int32_t kUnits = 8;
constexpr int16_t kSamples = 160;

struct Fixture {
    InstanceContext* ctx = nullptr;
    IO::ItemChannel channel{};
    std::vector<Item*> items;

    Fixture() {
        ctx = m2_defs::NewInstance();
        m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { IO::Init(c); });
        channel.inputStage = 11;
        for (int32_t i = 0; i < kBatch / 2; ++i) {
            Item* syn = nullptr;
            NewItem(ctx, MemKind::dynamic, syn);
            syn->kind = ItemKind::SIGSYN;
            SigSynthEle* tail = nullptr;
            AddSynStartEle(ctx, syn->data.sigSynth, tail, 16000, false);
            for (int32_t u = 0; u < kUnits; ++u) {
                const int32_t id = 10000000 + 97 * i + 2 * u;
                const int32_t more[10] = {60 + u, 100 + i % 50, 110 + u, 100, 15, 15, 12, 15, 3, 1};
                AddSynUSelEle(ctx, syn->data.sigSynth, tail, id, 1 + u % 2, id - 1, id + 1, more);
            }
            AddSynFinEle(ctx, syn->data.sigSynth, tail);
            items.push_back(syn);
            Item* data = nullptr;
            NewItem(ctx, MemKind::dynamic, data);
            data->kind = ItemKind::DATA;
            void* p = nullptr;
            MIRTMem::Select(ctx, MemKind::dynamic);
            MIRTMem::Allocate(ctx, p, sizeof(SampledData));
            data->data.samples = new (p) SampledData{};
            data->data.samples->count = kSamples;
            for (int32_t s = 0; s < kSamples; ++s) {
                data->data.samples->samples[s] = static_cast<int16_t>((s * 733 + i * 101) % 60000 - 30000);
            }
            items.push_back(data);
        }
    }
    ~Fixture() {
        for (Item*& item : items) DisposeItem(ctx, item);
        m2_defs::DisposeInstance(ctx);
    }

    // The numbers the items hold, in the order the text shows them.
    std::vector<int32_t> Numbers() const {
        std::vector<int32_t> n;
        for (const Item* item : items) {
            if (item->kind == ItemKind::DATA) {
                n.push_back(item->data.samples->count);
                for (int32_t s = 0; s < item->data.samples->count; ++s) n.push_back(item->data.samples->samples[s]);
                continue;
            }
            for (const SigSynthEle* e = item->data.sigSynth; e != nullptr; e = e->next) {
                if (e->kind == SigSynthKind::SYNUSEL) {
                    for (int32_t w : {1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}) n.push_back(e->word[w]);
                } else if (e->kind == SigSynthKind::SYNSTART) {
                    n.push_back(e->word[1]);
                }
            }
        }
        return n;
    }
};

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
