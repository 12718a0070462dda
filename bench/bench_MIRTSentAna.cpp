// Sentence analysis of sentences of 10, 50 and 200 words ("the dog sees the
// cat in the park in the park ...", whose prepositional phrases attach
// ambiguously) with the English fixture grammar, against a plain CKY parser of
// the same grammar that keeps the cheapest constituent of each category per
// span. The sentence analysis is bounded by its 5000-edge limit, which cuts
// long sentences. Each benchmark reports words per second (items_per_second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTLex.h"
#include "linguistic/MIRTSentAna.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/BareChannel.h"
#include "tests/support/FixtureGrammar.h"
#include "tests/support/ItemBuilders.h"

namespace {

using namespace mirt;
using MIRTData::Item;
using MIRTData::ItemKind;

// The words of a sentence of n words.
std::vector<const char*> SentenceWords(int32_t n) {
    const std::vector<const char*> head = {"the", "dog", "sees", "the", "cat"};
    const std::vector<const char*> tail = {"in", "the", "park"};
    std::vector<const char*> out;
    for (int32_t i = 0; i < n; ++i) {
        // Past the head, the three tail words repeat: index 5 gives "in", 7 gives "park" and 8
        // gives "in" again, so 50 words hold 15 phrases.
        out.push_back(i < static_cast<int32_t>(head.size()) ? head[i] : tail[(i - head.size()) % tail.size()]);
    }
    return out;
}

// Any word not listed counts as a noun, which holds for dog, cat and park. A new verb or
// preposition in SentenceWords needs its own line here.
const char* CategoryOf(const std::string& w) {
    if (w == "the") return "DET";
    if (w == "sees") return "V";
    if (w == "in") return "PREP";
    return "N";
}

int64_t g_trees = 0;

// Receives what the analysis puts out and must free every item, whether or not it is a tree.
void Count(InstanceContext* ctx, ChannelRecord*, Item* item) {
    if (item->kind == ItemKind::TREE) ++g_trees;
    MIRTData::DisposeItem(ctx, item);
}

void BM_SentenceAnalysis(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTSentAna::Init(ctx);
    testsupport::FixtureWords words;
    testsupport::FixtureGrammar grammar(words);
    MIRTKnowlDef::VoiceKnowledge v{};
    grammar.Install(ctx, v);
    testsupport::BareChannel bare;
    bare.Attach(v);
    bare.Route(MIRTSentAna::kStage, &Count, MIRTApplic::kFinalStage);
    ChannelRecord& channel = bare.channel;
    MIRTSentAna::NewSentAnaChannel(ctx, &channel);
    std::vector<MIRTData::LexCursor> entries;
    std::vector<int32_t> categories;
    // Words are looked up once, before the timed loop, so the dictionary does not count towards
    // the analysis time.
    for (const char* w : SentenceWords(n)) {
        bool found = false;
        MIRTData::LexCursor cursor{};
        MIRTLex::LookupWord(ctx, words.fullForms, w, found, cursor);
        entries.push_back(cursor);
        categories.push_back(words.Cat(CategoryOf(w)));
    }
    // The counter is global and this function runs for several lengths, so trees of an earlier run
    // must not help this one pass the check below.
    g_trees = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < entries.size(); ++i) {
            // Each word takes two steps: an item with its single reading, then one without
            // readings whose positions are both -1. With the FINISH, 10 words make 21 steps.
            // Building the items is part of the measured time.
            Item* item = testsupport::MakeItem(ctx, ItemKind::READ);
            item->data.read.firstPos = 0;
            item->data.read.lastPos = 1;
            auto* r = MIRTMem::NewRecord<MIRTData::ReadingNode>(ctx, MIRTMem::MemKind::dynamic);
            r->category = categories[i];
            r->cost = 1;
            r->entries = MIRTMem::NewRecord<MIRTData::ReadingEntry>(ctx, MIRTMem::MemKind::dynamic);
            r->entries->cursor = entries[i];
            r->entries->stretch = 1;
            item->data.read.readings = r;
            MIRTSentAna::SentAnaStep(ctx, &channel, item);
            Item* end = testsupport::MakeItem(ctx, ItemKind::READ);
            end->data.read.firstPos = -1;
            end->data.read.lastPos = -1;
            MIRTSentAna::SentAnaStep(ctx, &channel, end);
        }
        MIRTSentAna::SentAnaStep(ctx, &channel, testsupport::MakeItem(ctx, ItemKind::FINISH));
    }
    // Compares totals over the whole run: fewer trees than sentences marks the result as an error
    // instead of reporting a speed.
    if (g_trees < static_cast<int64_t>(state.iterations())) state.SkipWithError("no tree");
    state.SetItemsProcessed(state.iterations() * n);
    MIRTSentAna::DisposeSentAnaChannel(ctx, &channel);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_SentenceAnalysis)->Arg(10)->Arg(50)->Arg(200);

// Cheapest cost of each category over each span, unary rules closed per span.
struct Cky {
    struct Rule {
        int32_t lhs, rhs1, rhs2, cost;
    };
    int32_t cats = 0;
    std::vector<Rule> unary;
    std::vector<Rule> binary;

    // Returns the cheapest cost of start over the whole sentence, or kNone if it cannot cover it.
    // Indices are not checked: the sentence needs at least one word, and categories must lie
    // between 0 and cats - 1.
    int64_t Parse(const std::vector<int32_t>& words, int32_t start) const {
        constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
        const auto n = static_cast<int32_t>(words.size());
        // Ends run from 0 to n, hence n + 1 columns per start. With n = 10, the span from 2 to 5
        // begins at (2 * 11 + 5) * cats = 27 * cats.
        std::vector<int64_t> table(static_cast<size_t>(n) * (n + 1) * cats, kNone);
        const auto at = [&](int32_t i, int32_t j, int32_t c) -> int64_t& {
            return table[(static_cast<size_t>(i) * (n + 1) + j) * cats + c];
        };
        // Repeats until a pass changes nothing, since a result may feed a rule listed earlier.
        // Only a strictly lower cost counts as a change, so cycles of zero cost end; one with a
        // negative sum would never stop.
        const auto close = [&](int32_t i, int32_t j) {
            for (bool changed = true; changed;) {
                changed = false;
                for (const Rule& r : unary) {
                    // kNone is the largest int64_t, so adding a cost to it would overflow.
                    if (at(i, j, r.rhs1) == kNone) continue;
                    const int64_t c = at(i, j, r.rhs1) + r.cost;
                    if (c < at(i, j, r.lhs)) {
                        at(i, j, r.lhs) = c;
                        changed = true;
                    }
                }
            }
        };
        for (int32_t i = 0; i < n; ++i) {
            // The same cost of 1 that BM_SentenceAnalysis gives each reading.
            at(i, i + 1, words[i]) = 1;
            close(i, i + 1);
        }
        // Short spans must come first, because both parts of a split have to be final. Span 0 to 3
        // joins 0-1 with 1-3 at k = 1, and 0-2 with 2-3 at k = 2.
        for (int32_t len = 2; len <= n; ++len) {
            for (int32_t i = 0; i + len <= n; ++i) {
                const int32_t j = i + len;
                for (int32_t k = i + 1; k < j; ++k) {
                    for (const Rule& r : binary) {
                        const int64_t l = at(i, k, r.rhs1);
                        const int64_t q = at(k, j, r.rhs2);
                        if (l == kNone || q == kNone) continue;
                        at(i, j, r.lhs) = std::min(at(i, j, r.lhs), l + q + r.cost);
                    }
                }
                close(i, j);
            }
        }
        return at(0, n, start);
    }
};

void BM_PlainCky(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    testsupport::FixtureWords words;
    testsupport::FixtureGrammar grammar(words);
    Cky cky;
    // The extra slot lets category numbers index the table directly, with 0 left to mark a missing
    // second part in a rule.
    cky.cats = static_cast<int32_t>(words.Categories().size()) + 1;
    for (const auto& r : grammar.spec.rules) {
        (r.rhs2 == 0 ? cky.unary : cky.binary).push_back({r.lhs, r.rhs1, r.rhs2, r.cost});
    }
    std::vector<int32_t> sentence;
    for (const char* w : SentenceWords(n)) sentence.push_back(words.Cat(CategoryOf(w)));
    int64_t sum = 0;
    for (auto _ : state) {
        sum += cky.Parse(sentence, grammar.spec.startCat);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainCky)->Arg(10)->Arg(50)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
