// The accentuation and phrasing rules over sentences of alternating nouns and
// verbs, where one scenario's rule matches every noun and another's every
// verb, so every word is a stretch of its own (40 words: the sentence to stay
// under a millisecond); and the scenario choice alone against the exhaustive
// walk over every chain of stretches, which doubles with each word.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTAccPhrRules.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/AccPhrRuleSet.h"

namespace {

using namespace mirt;
using namespace mirt::testsupport;
using MIRTAccPhrRules::Stretch;

std::string Alternating(int32_t words) {
    std::string tree = "S(";
    for (int32_t i = 0; i < words; ++i) tree += i % 2 == 0 ? "N[' d O: g] " : "V[' b A: - k s] ";
    return tree + ")";
}

void BM_AccPhrRulesAlternating(benchmark::State& state) {
    const auto words = static_cast<int32_t>(state.range(0));
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    AccPhrRig::InitModules(ctx);
    {
        AccPhrRig rig(ctx);
        AccPhrRuleSet set;
        PilAccPhrRule nouns = NewRule(1, rig.Cat("N"));
        nouns.props = {Instruction(MIRTAccPhrRules::kPitch, 3, false, MIRTAccPhrRules::kWordScope)};
        PilAccPhrRule verbs = NewRule(2, rig.Cat("V"));
        verbs.props = {Instruction(MIRTAccPhrRules::kBoundary, 0, true)};
        set.Add(nouns);
        set.Add(verbs);
        set.Scenario("nouns", 1, {1});
        set.Scenario("verbs", 2, {2});
        set.Domain("plain", 1, {{1, 10}, {2, 20}});
        rig.Use(set);
        const std::string text = Alternating(words);
        m2_defs::RunExport(ctx, "Bench", [&](InstanceContext* c) {
            MIRTData::TreeNode* tree = ParseTree(c, rig.words, text, MIRTMem::MemKind::dynamic);
            for (auto _ : state) {
                MIRTData::WorkingMark mark(c);
                MIRTData::PhoneEle* head = nullptr;
                MIRTData::PhoneEle* tail = nullptr;
                MIRTData::CommandRec* leftover = nullptr;
                MIRTAccPhrRules::AccPhrByRules(c, &rig.knowledge, rig.knowledge.accPhrRules->namedList2, tree, nullptr,
                                               head, tail, leftover);
                benchmark::DoNotOptimize(head);
                int32_t peak = 0;
                mark.Release(peak);
            }
            MIRTData::DisposeTree(c, tree);
        });
    }
    state.SetItemsProcessed(state.iterations() * words);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_AccPhrRulesAlternating)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

// One stretch per word, alternating between two scenarios, and one over every word of each.
std::vector<Stretch> AlternatingStretches(int32_t words) {
    std::vector<Stretch> out;
    for (int32_t p = 0; p < words; ++p) out.push_back({p, p + 1, 1 + p % 2, 1, 10 * (1 + p % 2)});
    return out;
}

void BM_ScenarioChoiceDynamic(benchmark::State& state) {
    const auto words = static_cast<int32_t>(state.range(0));
    const std::vector<Stretch> candidates = AlternatingStretches(words);
    for (auto _ : state) benchmark::DoNotOptimize(MIRTAccPhrRules::ChooseStretches(candidates, words));
}
BENCHMARK(BM_ScenarioChoiceDynamic)->Arg(12)->Arg(16)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

// Every chain: skip each position or take the stretch there.
void BM_ScenarioChoiceExhaustive(benchmark::State& state) {
    const auto words = static_cast<int32_t>(state.range(0));
    const std::vector<Stretch> candidates = AlternatingStretches(words);
    for (auto _ : state) {
        int64_t best = -1;
        std::function<void(int32_t, int64_t)> walk = [&](int32_t p, int64_t covered) {
            if (p >= words) {
                best = std::max(best, covered);
                return;
            }
            walk(p + 1, covered);
            for (const Stretch& c : candidates) {
                if (c.start == p) walk(c.end, covered + c.words);
            }
        };
        walk(0, 0);
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_ScenarioChoiceExhaustive)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
