// Word analysis of tokens found as full forms in a 5000-word lexicon (words of
// 1 to 30 letters) against a plain std::unordered_map lookup of the same
// words. Each benchmark reports tokens per second (items_per_second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/MIRTStageSlots.h"
#include "linguistic/MIRTWordAna.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FixtureWords.h"

namespace {

using namespace mirt;

// Measures how fast known words pass through the word analysis stage, with a hash map lookup as
// the lower reference. The fixture lexicon and the tokens come from one generated word list, so a
// reading is expected for each token. The stage's output is routed to a counting function that
// also disposes of the items, and the count is checked after the loop.
constexpr int32_t kWords = 5000;

std::vector<std::string> Words() {
    // The fixed seed lets both benchmarks work on the same list. Repeats are to be expected, as
    // about one word in 30 has a single letter.
    std::mt19937 rng(55);
    std::uniform_int_distribution<int32_t> length(1, 30);
    std::uniform_int_distribution<int32_t> letter('a', 'z');
    std::vector<std::string> out;
    for (int32_t i = 0; i < kWords; ++i) {
        std::string w;
        for (int32_t k = length(rng); k > 0; --k) w += static_cast<char>(letter(rng));
        out.push_back(w);
    }
    return out;
}

// Global because the counting function is handed no pointer of the benchmark's own.
int64_t g_readings = 0;

void Count(InstanceContext* ctx, ChannelRecord*, MIRTData::Item* item) {
    if (item->kind == MIRTData::ItemKind::READ && item->data.read.readings != nullptr) ++g_readings;
    // The item ends here whether it was counted or not; without this, memory would grow with each
    // token.
    MIRTData::DisposeItem(ctx, item);
}

void BM_WordAnalysis(benchmark::State& state) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTWordAna::Init(ctx);
    const std::vector<std::string> words = Words();
    testsupport::FixtureWords fixture;
    for (const std::string& w : words) fixture.AddFullForm(w, "N", 1, "p");
    testsupport::WordsVoice bare;
    bare.Install(ctx, fixture);
    bare.Route(MIRTWordAna::kStage, &Count, MIRTApplic::kFinalStage);
    ChannelRecord& channel = bare.channel;
    MIRTWordAna::NewWordAnaChannel(ctx, &channel);
    std::vector<std::vector<uint16_t>> tokens;
    // Converted ahead of the loop, so that the timing leaves out the mapping from letters to
    // symbols.
    for (const std::string& w : words) tokens.push_back(fixture.Symbols(w));
    size_t i = 0;
    // The framework may call this function several times with different iteration counts, and an
    // old count would hide missing readings in the check below.
    g_readings = 0;
    for (auto _ : state) {
        const std::vector<uint16_t>& t = tokens[i++ % tokens.size()];
        MIRTData::Item* item = nullptr;
        // Each iteration needs a new item, because the routed items are disposed of at the end of
        // the chain.
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
        item->kind = MIRTData::ItemKind::TOK;
        item->data.tok = MIRTMem::NewRecord<MIRTData::TokenRec>(ctx, MIRTMem::MemKind::dynamic);
        std::copy(t.begin(), t.end(), item->data.tok->symbols);
        MIRTWordAna::WordAnaStep(ctx, &channel, item);
    }
    if (g_readings < static_cast<int64_t>(state.iterations())) state.SkipWithError("a token was not found");
    state.SetItemsProcessed(state.iterations());
    MIRTWordAna::DisposeWordAnaChannel(ctx, &channel);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_WordAnalysis);

void BM_HashLookup(benchmark::State& state) {
    const std::vector<std::string> words = Words();
    std::unordered_map<std::string, int32_t> map;
    // emplace keeps the first entry of a repeated word, so the map can hold fewer than kWords
    // entries while each lookup still succeeds.
    for (const std::string& w : words) map.emplace(w, 1);
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        const auto it = map.find(words[i++ % words.size()]);
        found += it != map.end() ? it->second : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashLookup);

}  // namespace

BENCHMARK_MAIN();
