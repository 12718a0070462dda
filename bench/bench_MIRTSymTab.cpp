// Symbol and property lookups on 50k symbols against std::unordered_map: the
// symbol number of a text (KnownSymId) beside a map from text to number, and
// an integer property of a symbol (IntPropVal) beside a map from symbol to
// value. The tables have the fixed chain counts of the lingware format (1013
// symbol chains, 1000 property chains), so chains hold about 50 entries each
// and a lookup walks half of one on average; the maps grow their buckets with
// their size. Each benchmark reports lookups per second (items_per_second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lingware/MIRTSymTab.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/SymTabBuilder.h"

namespace {

using namespace mirt;

constexpr int32_t kSymbols = 50000;
constexpr int32_t kProp = 3;

struct Fixture {
    InstanceContext* ctx = m2_defs::NewInstance();
    std::vector<std::string> texts;
    const MIRTSymTabDef::SymTable* syms = nullptr;
    const MIRTSymTabDef::PropTable* props = nullptr;
    std::unordered_map<std::string, int32_t> symMap;
    std::unordered_map<int32_t, int32_t> propMap;

    Fixture() {
        std::vector<lingwrite::PropSpec> specs;
        for (int32_t i = 0; i < kSymbols; ++i) {
            texts.push_back("sym" + std::to_string(i * 7919 % 100003));
            symMap.emplace(texts.back(), i + 1);
            specs.push_back({i + 1, kProp, i});
            propMap.emplace(i + 1, i);
        }
        syms = lingwrite::BuildSymTable(ctx, texts);
        props = lingwrite::BuildPropTable(ctx, specs);
    }
};

Fixture& Get() {
    static Fixture f;
    return f;
}

void BM_KnownSymId(benchmark::State& state) {
    Fixture& f = Get();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MIRTSymTab::KnownSymId(f.ctx, f.syms, f.texts[i]));
        i = (i + 7) % f.texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KnownSymId);

void BM_UnorderedMapText(benchmark::State& state) {
    Fixture& f = Get();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.symMap.find(f.texts[i])->second);
        i = (i + 7) % f.texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapText);

void BM_IntPropVal(benchmark::State& state) {
    Fixture& f = Get();
    int32_t sym = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MIRTSymTab::IntPropVal(f.ctx, f.props, sym, kProp));
        sym = sym % kSymbols + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntPropVal);

void BM_UnorderedMapProp(benchmark::State& state) {
    Fixture& f = Get();
    int32_t sym = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.propMap.find(sym)->second);
        sym = sym % kSymbols + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapProp);

}  // namespace

BENCHMARK_MAIN();
