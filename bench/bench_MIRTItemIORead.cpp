// Item text input: the files of the item-writer benchmark (signal-synthesis
// items and sample blocks) read back through an item input and fed as text,
// in MB of text per second, beside a strtol tokenizer over the same bytes.
// Each run reads 300000 items. Goal: the reader stays within a small factor
// of bare number tokenizing.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/ItemBenchItems.h"
#include "tests/support/TempDir.h"

namespace {

using namespace mirt;
using namespace mirt::bench;

int64_t g_items = 0;

void Drop(InstanceContext* ctx, ChannelRecord*, Item* item) {
    ++g_items;
    DisposeItem(ctx, item);
}

// The batch written to an item file, and a channel that reads it.
struct ReadFixture : Fixture {
    testsupport::TempDir tmp;
    std::string paths = tmp.Entry();
    std::string text;
    ChannelRecord record;

    ReadFixture() {
        IO::ItemOutputDescr* out = nullptr;
        bool opened = false;
        IO::OpenItemOutput(ctx, &channel, out, tmp.File("bench.isu"), false, false, opened);
        for (const Item* item : items) IO::WriteItem(ctx, &channel, out, item);
        IO::CloseItemOutput(ctx, &channel, out);
        std::ifstream in(tmp.File("bench.isu"), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
        channel.channel = &record;
        channel.entryStep = &Drop;
        channel.voice = &record;
        channel.dataPaths = paths.c_str();
        IO::InitItemTextInput(ctx, &channel);
    }
    ~ReadFixture() { IO::DisposeItemTextInput(ctx, &channel); }
};

void Report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_ReadItemFile(benchmark::State& state) {
    ReadFixture f;
    g_items = 0;
    for (auto _ : state) {
        bool ok = false;
        IO::SynthesizeItemFileItems(f.ctx, &f.channel, "bench.isu", &Drop, 2, ok);
        if (!ok) state.SkipWithError("cannot open the item file");
    }
    if (g_items != state.iterations() * kBatch) state.SkipWithError("items lost");
    Report(state, f.text.size());
}
BENCHMARK(BM_ReadItemFile)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_FeedItemText(benchmark::State& state) {
    ReadFixture f;
    for (auto _ : state) IO::FeedItemText(f.ctx, &f.channel, f.text);
    Report(state, f.text.size());
}
BENCHMARK(BM_FeedItemText)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_StrtolTokenizerOfTheSameBytes(benchmark::State& state) {
    ReadFixture f;
    int64_t sum = 0;
    for (auto _ : state) {
        const char* p = f.text.c_str();
        while (*p != '\0') {
            if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-') {
                char* end = nullptr;
                sum += std::strtol(p, &end, 10);
                p = end == p ? p + 1 : end;
            } else {
                ++p;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    Report(state, f.text.size());
}
BENCHMARK(BM_StrtolTokenizerOfTheSameBytes)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
