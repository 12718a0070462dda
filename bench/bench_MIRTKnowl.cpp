// Language-detection scoring of 1 MB of text against a model of a few thousand
// n-grams. LangDetScore (lowered working copy, markup skipped, the n-gram chains
// of the lingware format) is compared with the scorer a user would write with
// std::unordered_map from n-gram to score, computing every window. The text is
// made of words of a fixed vocabulary with some capitals, punctuation and tags;
// the model holds the 1-, 2- and 3-grams of the text's first 100 kB with their
// log relative frequencies. Each benchmark reports bytes per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "lingware/MIRTKnowl.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/KnowlBuilders.h"

namespace {

using namespace mirt;

constexpr std::size_t kTextBytes = 1 << 20;
constexpr std::size_t kModelGrams = 4000;

std::string MakeText() {
    static const char* const kWords[] = {"the",   "of",    "and",    "speech", "engine", "Voice", "text",
                                         "reads", "while", "phones", "are",    "joined", "into",  "words",
                                         "which", "form",  "Clauses", "with",  "accent", "pause", "tone"};
    std::string text;
    uint32_t seed = 12345;
    while (text.size() < kTextBytes) {
        seed = seed * 1103515245u + 12345u;
        text += kWords[(seed >> 16) % std::size(kWords)];
        const uint32_t r = (seed >> 8) % 100;
        text += r < 80 ? " " : r < 95 ? ", " : r < 99 ? ". " : " <break/> ";
    }
    text.resize(kTextBytes);
    return text;
}

struct Fixture {
    InstanceContext* ctx = m2_defs::NewInstance();
    std::string text = MakeText();
    const MIRTKnowlDef::NgramTable* table = nullptr;
    std::unordered_map<std::string, float> map;

    Fixture() {
        MIRTKnowl::Init(ctx);
        std::map<std::string, int32_t> counts;
        std::string lowered;
        for (char c : text.substr(0, 100000)) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t i = 0; i < lowered.size(); ++i) {
            for (std::size_t n = 1; n <= 3 && n <= i + 1; ++n) ++counts[lowered.substr(i + 1 - n, n)];
        }
        std::vector<std::pair<int32_t, std::string>> byCount;
        for (const auto& [gram, count] : counts) byCount.emplace_back(count, gram);
        std::sort(byCount.rbegin(), byCount.rend());
        byCount.resize(std::min(byCount.size(), kModelGrams));
        std::vector<lingwrite::NgramSpec> specs;
        for (const auto& [count, gram] : byCount) {
            const float score = static_cast<float>(std::log(count / static_cast<double>(lowered.size())));
            specs.push_back({gram, score});
            map.emplace(gram, score);
        }
        table = lingwrite::BuildNgramTable(ctx, specs);
    }
};

Fixture& Get() {
    static Fixture f;
    return f;
}

void BM_LangDetScore(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            MIRTKnowl::LangDetScore(f.ctx, f.table, f.text, 0, static_cast<int32_t>(f.text.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_LangDetScore)->Unit(benchmark::kMillisecond);

// The same scores from an unordered_map, every window computed.
float MapScore(const std::unordered_map<std::string, float>& map, const std::string& text) {
    std::string lowered(text.size(), '\0');
    std::transform(text.begin(), text.end(), lowered.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    float score = -20.0F;
    std::string window;
    bool inMarkup = false;
    std::string key;
    for (char c : lowered) {
        if (inMarkup || c == '<') {
            inMarkup = c != '>';
            continue;
        }
        window.push_back(c);
        if (window.size() > 3) window.erase(window.begin());
        double sum = 0.0;
        static constexpr double kWeight[] = {0.1, 0.2, 0.7};
        for (std::size_t n = 1; n <= 3; ++n) {
            float p = -20.0F;
            if (n <= window.size()) {
                key.assign(window, window.size() - n, n);
                const auto it = map.find(key);
                if (it != map.end() && it->second <= 0.0F) p = it->second;
            }
            sum += kWeight[n - 1] * std::exp(static_cast<double>(p));
        }
        score += static_cast<float>(std::log(sum));
    }
    return score;
}

void BM_UnorderedMapScore(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) benchmark::DoNotOptimize(MapScore(f.map, f.text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_UnorderedMapScore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
