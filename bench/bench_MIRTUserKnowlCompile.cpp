// Word lists of 1k, 10k and 20k entries as the rule reader builds them
// (alternatives appended, sorted, arranged as a tree) and compiled into the
// flat record, beside std::stable_sort of the same keys. Goal: the time for
// 2n entries stays within 2.5 times the time for n.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/MIRTUserKnowl.h"
#include "resources/MIRTUserKnowlNet.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

using namespace mirt;
namespace UK = MIRTUserKnowl;
namespace KD = MIRTKnowlDef;

namespace {

// Times the building of a word-list network from pseudo-random words, and a stable sort of the
// same words as a yardstick. Each pass makes a fresh network with one alternative per word, sorts
// the chain, turns it into a tree, compiles that and disposes of both results. The fixed seed
// gives both benchmarks the same words for the same count.
std::vector<std::string> Words(int64_t n) {
    std::vector<std::string> words;
    uint32_t x = 12345;
    for (int64_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // The multiplier and the increment are odd, so the lowest bit of x flips at each step and
        // the two spellings alternate. The first x is 3554416254, which gives wort405592.
        words.push_back((x & 1u ? "Wort" : "wort") + std::to_string(x % 1000003u));
    }
    return words;
}

void BuildAndCompile(InstanceContext* ctx, const std::vector<std::string>& words) {
    UK::PreprocNetwork* net = nullptr;
    UK::NewNetwork(ctx, net, MIRTMem::MemKind::dynamic, "words");
    UK::NetTerm* start = nullptr;
    UK::NetTerm* end = nullptr;
    UK::BeginSubstitution(ctx, net, "words", start, end);
    // The chain begins and ends at the start term, which the first word fills in place; n words
    // therefore need n - 1 appends.
    UK::AltChain chain{start, start};
    bool first = true;
    for (const std::string& w : words) {
        UK::NetTerm* alt = start;
        if (!first) UK::AppendAlternative(ctx, net, alt, chain);
        first = false;
        UK::AttrSlots* s = UK::TermSlots(ctx, net, alt);
        alt->termFlags |= 1u << 4;
        // The mask bits go with the two slots filled below.
        alt->attrMask |= (1u << KD::kAttrString) | (1u << KD::kAttrCost);
        s->text[KD::kAttrString] = UK::NewStringCopy(ctx, net, w);
        s->number[KD::kAttrCost] = -20;
        UK::NetTerm* out = nullptr;
        UK::NewTerm(ctx, net, out);
        UK::SetTermLink(ctx, net, alt, KD::kTermNextValid, out);
        // Each word is a path of two terms, input then output, and all paths meet in the one end
        // term.
        UK::SetTermLink(ctx, net, out, KD::kTermNextValid, end);
        out->attrMask |= 1u << KD::kAttrOutput;
        UK::NewOutNode(ctx, net, UK::TermSlots(ctx, net, out)->output, 0);
        UK::TermSlots(ctx, net, out)->output->text = UK::NewStringCopy(ctx, net, w);
    }
    // Sorting has to come before the tree is built from the chain. The root then replaces the
    // production's start, since the term made first need not be the root.
    UK::SortAlternatives(ctx, chain.first);
    UK::NetTerm* root = nullptr;
    UK::BuildAltTree(ctx, root, chain.first);
    net->productions->start = root;
    UK::NewContext(ctx, net, "DEFAULT");
    UK::AddContextEntry(ctx, net, "words", "words");
    KD::PreprocKnowledge* k = nullptr;
    UK::CompilePreprocNetwork(ctx, net, MIRTMem::MemKind::dynamic, k);
    benchmark::DoNotOptimize(k);
    // Both structures are released in each pass, so memory does not pile up over the iterations.
    UK::DisposePreprocKnowledge(ctx, k);
    UK::DisposeNetwork(ctx, net);
}

void BM_CompileWordList(benchmark::State& state) {
    InstanceContext* ctx = m2_defs::NewInstance();
    UK::Init(ctx);
    const std::vector<std::string> words = Words(state.range(0));
    for (auto _ : state) BuildAndCompile(ctx, words);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_CompileWordList)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StableSortKeys(benchmark::State& state) {
    const std::vector<std::string> words = Words(state.range(0));
    for (auto _ : state) {
        // A fresh copy per pass, as the sort would otherwise meet keys already in order; the copy
        // and the case folding are part of the measured time.
        std::vector<std::string> keys = words;
        for (std::string& k : keys) std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        });
        std::stable_sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StableSortKeys)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
