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

#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/PreprocRig.h"

namespace {

using namespace mirt;
using MIRTData::SimpleTokenType;

constexpr int32_t kWords = 10000;

// Word i of the list: letters only, 4 to 6 of them.
std::string Word(int32_t i) {
    std::string w = "w";
    for (int32_t n = i * 7919 % 1000003 + 26 * 26; n > 0; n /= 26) w += static_cast<char>('a' + n % 26);
    return w;
}

std::string Rules() {
    std::string text = "NETWORK bench\nSUBSTITUTIONS Words\n";
    for (int32_t i = 0; i < kWords; ++i) text += "WORDCI \"" + Word(i) + "\" \"r" + std::to_string(i) + "\"\n";
    text += "PRODUCTIONS\nNumber = D<valrange<1, 31>> C<\".\"> | D<len<4>, valrange<1000, 2099>> | D .\n";
    text += "Pa = Words | Number .\nCONTEXTS CONTEXT DEFAULT = ENABLE bench Pa .\n";
    return text;
}

struct Token {
    SimpleTokenType type;
    std::string text;
    int32_t value;
};

// Listed words (every other one capitalised), unlisted words, dates, years and numbers, blank-separated.
std::vector<Token> Text() {
    std::vector<Token> tokens;
    for (int32_t i = 0; i < 1000; ++i) {
        switch (i % 5) {
            case 0:
            case 1: {
                std::string w = Word(i * 37 % kWords);
                if (i % 2 == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
                tokens.push_back({SimpleTokenType::STLETTER, w, 0});
                break;
            }
            case 2:
                tokens.push_back({SimpleTokenType::STLETTER, "unlisted", 0});
                break;
            case 3:
                tokens.push_back({SimpleTokenType::STDIGIT, std::to_string(1 + i % 31), 1 + i % 31});
                tokens.push_back({SimpleTokenType::STCHAR, ".", 0});
                break;
            default:
                tokens.push_back({SimpleTokenType::STDIGIT, std::to_string(1900 + i % 200), 1900 + i % 200});
                break;
        }
        tokens.push_back({SimpleTokenType::STSPACE, " ", 0});
    }
    return tokens;
}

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
    for (int32_t i = 0; i < kWords; ++i) words.emplace(Word(i), "r" + std::to_string(i));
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
