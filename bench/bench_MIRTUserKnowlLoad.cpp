// Loading a user rule file that holds a plain word list of 1k, 10k and 20k
// entries (both passes, every input and output string classified and cut,
// sorted, arranged and compiled), reported as entries per second, beside
// reading the same file into a std::unordered_map with std::getline.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <unordered_map>

#include "resources/MIRTUserKnowl.h"
#include "resources/MIRTUserKnowlNet.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/RuleLingwareBuilder.h"
#include "tests/support/TempDir.h"

using namespace mirt;
namespace UK = MIRTUserKnowl;

namespace {

// A word list of n entries: WORD and WORDCI lines, inputs of letters and a
// full stop, outputs of letters, blanks and digits.
std::string WriteWordList(const testsupport::TempDir& dir, int64_t n) {
    const std::string name = dir.File("words" + std::to_string(n) + ".txt");
    std::ofstream out(name, std::ios::binary);
    uint32_t x = 12345;
    for (int64_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        const std::string key = std::string(x & 1u ? "Wort" : "wort") + static_cast<char>('a' + x % 26u) +
                                static_cast<char>('a' + (x >> 8) % 26u) + std::to_string(x % 100003u);
        out << (x & 2u ? "WORDCI '" : "WORD '") << key << ".' 'expanded form " << i << "'\n";
    }
    return name;
}

void BM_LoadWordList(benchmark::State& state) {
    platform::ConsoleCapture quiet;
    testsupport::TempDir dir;
    const std::string name = WriteWordList(dir, state.range(0));
    InstanceContext* ctx = m2_defs::NewInstance();
    UK::Init(ctx);
    const UK::RuleLingware lingware = testsupport::BuildRuleLingware(ctx, testsupport::StandardGraphemes());
    for (auto _ : state) {
        MIRTKnowlDef::PreprocKnowledge* k = nullptr;
        bool ok = false;
        m2_defs::RunExport(ctx, "Load", [&](InstanceContext* c) {
            UK::LoadPreprocNetwork(c, "", name, "USER0", false, MIRTMem::MemKind::dynamic, lingware, k, ok);
        });
        if (!ok) state.SkipWithError("load failed");
        UK::DisposePreprocKnowledge(ctx, k);
        quiet.Take();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_LoadWordList)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_GetlineIntoMap(benchmark::State& state) {
    testsupport::TempDir dir;
    const std::string name = WriteWordList(dir, state.range(0));
    for (auto _ : state) {
        std::ifstream in(name, std::ios::binary);
        std::unordered_map<std::string, std::string> map;
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t a = line.find('\'');
            const std::size_t b = line.find('\'', a + 1);
            const std::size_t c = line.find('\'', b + 1);
            map.emplace(line.substr(a + 1, b - a - 1), line.substr(c + 1, line.size() - c - 2));
        }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetlineIntoMap)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
