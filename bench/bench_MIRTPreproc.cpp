// Simple tokens through the preprocessing search of a user network holding a
// word list of 10^4 entries (case-insensitive) and a few number rules (dates,
// years, plain numbers), fed one at a time and read as the stage reads them:
// a finished search gives up the tokens its reading took, a waiting one gets
// the next token. The text mixes listed words, unlisted words, blanks and
// numbers. The comparison is what a user would otherwise write: a hash map
// from the lower-cased word to its replacement, looked up once per token.
// Both report tokens per second.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/PreprocBenchText.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/PreprocRig.h"

namespace {

using namespace mirt;
using namespace mirt::bench;

void BM_PreprocSearchWordList(benchmark::State& state) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    {
        testsupport::PreprocRig rig(ctx);
        rig.AddUserNetwork(rig.Compile(Rules()));
        rig.Start();
        const std::vector<Token> text = Text();
        int64_t readings = 0;
        for (auto _ : state) {
            for (const Token& t : text) readings += rig.Feed(t.type, t.text, t.value);
            readings += rig.Finish();
            quiet.Take();
        }
        benchmark::DoNotOptimize(readings);
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
        state.counters["readings"] = static_cast<double>(readings) / static_cast<double>(state.iterations());
    }
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_PreprocSearchWordList);

void BM_HashLookupWordList(benchmark::State& state) {
    std::unordered_map<std::string, std::string> words;
    for (int32_t i = 0; i < kWords; ++i) words.emplace(bench::Word(i), std::string("r").append(std::to_string(i)));
    const std::vector<Token> text = Text();
    int64_t found = 0;
    std::string lower;
    for (auto _ : state) {
        for (const Token& t : text) {
            lower = t.text;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            found += words.count(lower) != 0 ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_HashLookupWordList);

}  // namespace

BENCHMARK_MAIN();
