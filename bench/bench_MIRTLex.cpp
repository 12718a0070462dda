// Whole-word lookups in a compressed lexicon of 100k words against a std::map
// and a std::unordered_map of the same words (each word to its first entry's
// integers). Half of the probes are words of the lexicon, half are not. Each
// benchmark reports lookups per second (items_per_second) and, as the counter
// "bytes", the memory its structure takes: the compressed array, or every
// byte the map allocated (counted by its allocator).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "lingware/MIRTLex.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/LexiconBuilder.h"

namespace {

using namespace mirt;

std::size_t g_allocated = 0;

// Counts the bytes a container allocates.
template <class T>
struct Counting {
    using value_type = T;
    Counting() = default;
    template <class U>
    Counting(const Counting<U>&) {}
    T* allocate(std::size_t n) {
        g_allocated += n * sizeof(T);
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        g_allocated -= n * sizeof(T);
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const Counting<U>&) const { return true; }
};

using Str = std::basic_string<char, std::char_traits<char>, Counting<char>>;
using Value = std::pair<int32_t, int32_t>;
using OrderedMap = std::map<Str, Value, std::less<>, Counting<std::pair<const Str, Value>>>;
// Hashes counted strings and plain views alike, so lookups need no copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    std::size_t operator()(const Str& s) const { return (*this)(std::string_view(s.data(), s.size())); }
};
using HashMap = std::unordered_map<Str, Value, TextHash, std::equal_to<>, Counting<std::pair<const Str, Value>>>;

struct Fixture {
    InstanceContext* ctx = m2_defs::NewInstance();
    std::vector<std::string> probes;
    MIRTLex::Lexicon* lex = nullptr;
    OrderedMap ordered;
    HashMap hashed;
    std::size_t orderedBytes = 0;
    std::size_t hashedBytes = 0;

    Fixture() {
        std::mt19937 rng(5);
        const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
        std::vector<lingwrite::LexWord> words;
        for (int32_t i = 0; i < 100000; ++i) {
            std::string w;
            const int32_t len = 3 + static_cast<int32_t>(rng() % 10);
            for (int32_t k = 0; k < len; ++k) w.push_back(alphabet[rng() % alphabet.size()]);
            words.push_back({w, 1 + static_cast<int32_t>(rng() % 200), 1, "ph" + std::to_string(i)});
            probes.push_back(w);
            w.back() = static_cast<char>('A' + rng() % 26);  // not a word of the lexicon
            probes.push_back(w);
        }
        MIRTLex::Lexicon* src = lingwrite::BuildLexicon(ctx, words);
        lex = lingwrite::MakeCompressedLexicon(ctx, lingwrite::EncodeLexicon(ctx, src, false, true).bytes, false, -1);
        MIRTLex::DisposeLexicon(ctx, src);
        g_allocated = 0;
        for (const auto& w : words) ordered.emplace(Str(w.word.begin(), w.word.end()), Value{w.int1, w.int2});
        orderedBytes = g_allocated;
        g_allocated = 0;
        for (const auto& w : words) hashed.emplace(Str(w.word.begin(), w.word.end()), Value{w.int1, w.int2});
        hashedBytes = g_allocated;
    }
};

Fixture& Get() {
    static Fixture f;
    return f;
}

void BM_CompressedLexicon(benchmark::State& state) {
    Fixture& f = Get();
    std::size_t i = 0;
    for (auto _ : state) {
        bool has = false;
        MIRTLex::LexEntryPos e{};
        MIRTLex::LookupWord(f.ctx, f.lex, f.probes[i], has, e);
        int32_t i1 = 0;
        int32_t i2 = 0;
        if (has) MIRTLex::GetEntryInts(f.ctx, e, i1, i2);
        benchmark::DoNotOptimize(i1);
        i = (i + 1) % f.probes.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(f.lex->nodeCount);
}
BENCHMARK(BM_CompressedLexicon);

template <class Map>
void MapLookups(benchmark::State& state, const Map& map, std::size_t bytes) {
    Fixture& f = Get();
    std::size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(std::string_view(f.probes[i]));
        benchmark::DoNotOptimize(it != map.end() ? it->second.first : 0);
        i = (i + 1) % f.probes.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_StdMap(benchmark::State& state) { MapLookups(state, Get().ordered, Get().orderedBytes); }
BENCHMARK(BM_StdMap);

void BM_StdUnorderedMap(benchmark::State& state) { MapLookups(state, Get().hashed, Get().hashedBytes); }
BENCHMARK(BM_StdUnorderedMap);

}  // namespace

BENCHMARK_MAIN();
