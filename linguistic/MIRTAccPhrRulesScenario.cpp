// Scenario stretches and the choice of one chain of them for the sentence.
#include <algorithm>

#include "lingware/MIRTKnowl.h"
#include "linguistic/MIRTAccPhrRulesSentence.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTAccPhrRules {
namespace {

// Alternatives kept per position among the best chains; more than this many
// incomparable scenario sets only arise with many scenarios in one place.
constexpr size_t kKeep = 16;

// The best chain from a position on, as one of its alternatives: what it is
// judged by, the stretch it takes there (-1: the position is skipped) and the
// alternative it continues with.
struct Alt {
    // Sum of the words of the stretches taken from this position on. The cost is summed the same
    // way, per stretch: a scenario used in two stretches adds its cost twice, though it stands
    // once in the set.
    int32_t covered;
    int64_t cost;
    std::vector<int32_t> set;  // scenarios, sorted
    int32_t stretch;
    // -1 marks the end of the chain, at the last position; the walk in ChooseStretches stops on
    // it.
    int32_t nextPos;
    size_t nextAlt;
};

// The result stays sorted and free of duplicates. Select needs the order for std::includes, and
// ChooseStretches takes the size as the number of distinct scenarios.
std::vector<int32_t> Union(const std::vector<int32_t>& a, int32_t id) {
    std::vector<int32_t> u = a;
    const auto it = std::lower_bound(u.begin(), u.end(), id);
    if (it == u.end() || *it != id) u.insert(it, id);
    return u;
}

bool Better(const Alt& a, const Alt& b) { return a.covered > b.covered || (a.covered == b.covered && a.cost < b.cost); }

// Keeps the alternatives of the best coverage and cost whose scenario sets
// hold no other kept set: a larger set never gives fewer distinct scenarios.
std::vector<Alt> Select(std::vector<Alt>& options) {
    // All kept entries tie on coverage and cost, so comparing an option with the front one is
    // enough. Kept options are moved out, so the caller must not read the input afterwards.
    std::vector<Alt> kept;
    for (Alt& o : options) {
        if (!kept.empty() && Better(kept.front(), o)) continue;
        if (!kept.empty() && Better(o, kept.front())) kept.clear();
        // An equal set counts as dominated too, so the earlier of two such options stays. With {7}
        // kept, {7, 9} is dropped, while {9} is kept beside it.
        const bool dominated = std::any_of(kept.begin(), kept.end(), [&](const Alt& k) {
            return std::includes(o.set.begin(), o.set.end(), k.set.begin(), k.set.end());
        });
        if (dominated) continue;
        std::erase_if(kept, [&](const Alt& k) { return std::includes(k.set.begin(), k.set.end(), o.set.begin(), o.set.end()); });
        // Once the list is full, further incomparable sets are dropped in order of arrival. A
        // non-empty input still gives a non-empty result.
        if (kept.size() < kKeep) kept.push_back(std::move(o));
    }
    return kept;
}

const KD::NamedList* ScenarioRecord(const Sentence& s, int32_t id) {
    if (s.rules == nullptr) return nullptr;
    for (const KD::NamedList* sc = s.rules->namedList1; sc != nullptr; sc = sc->next) {
        if (sc->value == id) return sc;
    }
    return nullptr;
}

}  // namespace

// Works from the last position back, so the best chains after a stretch are known when it is
// tried. Take last = 3 and stretches 0-2 of scenario 7, 2-3 of 7 and 2-3 of 9, each of cost 5.
// Position 2 keeps {7} and {9}, both covering 1 word. Position 0 then finds two chains of 3 words
// and cost 10, with sets {7} and {7, 9}, and keeps {7}: one distinct scenario.
ScenarioChain ChooseStretches(const std::vector<Stretch>& candidates, int32_t last) {
    ScenarioChain chain;
    if (last < 0) return chain;
    std::vector<std::vector<int32_t>> startingAt(static_cast<size_t>(last) + 1);
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Stretch& c = candidates[i];
        // Stretches that are empty, reversed or out of range are left out. An end past the start
        // is what makes the alternatives at c.end ready when the loop below reads them.
        if (c.start >= 0 && c.end > c.start && c.end <= last) startingAt[static_cast<size_t>(c.start)].push_back(static_cast<int32_t>(i));
    }
    std::vector<std::vector<Alt>> best(static_cast<size_t>(last) + 1);
    best[static_cast<size_t>(last)].push_back({0, 0, {}, -1, -1, 0});
    for (int32_t p = last - 1; p >= 0; --p) {
        std::vector<Alt> options;
        const std::vector<Alt>& skip = best[static_cast<size_t>(p) + 1];
        // Skipping a position adds neither words nor cost. It also gives every position at least
        // one option, so best[0] is never empty and the pick below can be dereferenced.
        for (size_t k = 0; k < skip.size(); ++k) options.push_back({skip[k].covered, skip[k].cost, skip[k].set, -1, p + 1, k});
        for (int32_t i : startingAt[static_cast<size_t>(p)]) {
            const Stretch& c = candidates[static_cast<size_t>(i)];
            const std::vector<Alt>& after = best[static_cast<size_t>(c.end)];
            for (size_t k = 0; k < after.size(); ++k) {
                options.push_back({after[k].covered + c.words, after[k].cost + c.cost, Union(after[k].set, c.scenario), i,
                                   c.end, k});
            }
        }
        best[static_cast<size_t>(p)] = Select(options);
    }
    const std::vector<Alt>& first = best[0];
    const auto pick = std::min_element(first.begin(), first.end(),
                                       [](const Alt& a, const Alt& b) { return a.set.size() < b.set.size(); });
    chain.covered = pick->covered;
    chain.cost = pick->cost;
    chain.distinct = static_cast<int32_t>(pick->set.size());
    const Alt* a = &*pick;
    // Follows the links from left to right, so the chosen stretches come out in text order and
    // without overlap; skipped positions add nothing.
    while (a->nextPos >= 0) {
        if (a->stretch >= 0) chain.stretches.push_back(a->stretch);
        a = &best[static_cast<size_t>(a->nextPos)][a->nextAlt];
    }
    return chain;
}

// The first entry for the scenario counts. Without a domain, every scenario has the unlisted cost.
int32_t ScenarioCost(const Sentence& s, int32_t scenario) {
    for (const KD::NamedListItem* it = s.domain != nullptr ? s.domain->items : nullptr; it != nullptr; it = it->next) {
        if (it->a == scenario) return it->b;
    }
    return kUnlistedCost;
}

bool ScenarioHasRule(const Sentence& s, int32_t scenario, const KD::AccPhrRule* rule) {
    const KD::NamedList* sc = ScenarioRecord(s, scenario);
    // Rules are compared by category, not by address. A scenario without a record lists no rule.
    for (const KD::NamedListItem* it = sc != nullptr ? sc->items : nullptr; it != nullptr; it = it->next) {
        if (it->a == rule->cat) return true;
    }
    return false;
}

// Each scenario is followed from left to right on its own, and touching constituents merge into
// one run. With constituent 0-2 and word 2 listing the scenario and nothing at 3, p goes 0, 2, 3
// and the stretch is 0-3 with 3 words.
std::vector<Stretch> FindScenarioStretches(const Sentence& s) {
    std::vector<Stretch> out;
    const auto lists = [](const Node& n, int32_t id) { return std::binary_search(n.scenarios.begin(), n.scenarios.end(), id); };
    for (int32_t id : s.scenarios) {
        int32_t runStart = kNoIndex;
        int32_t p = 0;
        const auto close = [&](int32_t end) {
            if (runStart != kNoIndex) out.push_back({runStart, end, id, end - runStart, ScenarioCost(s, id)});
            runStart = kNoIndex;
        };
        while (p < s.Last()) {
            const Position& at = s.positions[static_cast<size_t>(p)];
            int32_t reach = kNoIndex;
            for (int32_t c : at.starting) {
                const Node& n = s.nodes[static_cast<size_t>(c)];
                if (lists(n, id)) reach = std::max(reach, n.end);
            }
            if (at.wordStarting != kNoIndex && lists(s.nodes[static_cast<size_t>(at.wordStarting)], id)) {
                // A word reaches just one position, so a longer constituent starting at the same
                // place wins.
                reach = std::max(reach, p + 1);
            }
            if (reach == kNoIndex) {
                close(p);
                ++p;
                continue;
            }
            if (runStart == kNoIndex) runStart = p;
            // Jumps over the inside of the constituent; constituents starting in there are not
            // looked at. The loop advances because a constituent ends after its start.
            p = reach;
        }
        close(p);
    }
    return out;
}

void ChooseScenarios(Sentence& s, const std::vector<Stretch>& candidates) {
    const ScenarioChain chain = ChooseStretches(candidates, s.Last());
    const bool trace = s.traceLevel > 0;
    if (trace) MIRTOS::WriteStr(s.ctx, "[AccPhr] Optimal Scenario Combination:\n");
    int32_t at = 0;
    for (int32_t i : chain.stretches) {
        const Stretch& c = candidates[static_cast<size_t>(i)];
        if (trace && c.start > at) {
            MIRTOS::WriteStr(s.ctx, "[AccPhr] No scenario covering: ");
            WriteRange(s, at, c.start);
            MIRTOS::WriteLn(s.ctx);
        }
        if (trace) {
            const KD::NamedList* sc = ScenarioRecord(s, c.scenario);
            MIRTOS::WriteStr(s.ctx, "[AccPhr] Scenario '");
            if (sc != nullptr) MIRTOS::WriteStr(s.ctx, View(sc->name, KD::kNamedListNameLen));
            MIRTOS::WriteStr(s.ctx, "' covers: ");
            WriteRange(s, c.start, c.end);
            MIRTOS::WriteLn(s.ctx);
        }
        // The end position is left out because it belongs to whatever follows. Positions outside
        // the chosen stretches keep the scenario value they had.
        for (int32_t p = c.start; p < c.end; ++p) s.positions[static_cast<size_t>(p)].scenario = c.scenario;
        at = c.end;
    }
    if (trace && at < s.Last()) {
        MIRTOS::WriteStr(s.ctx, "[AccPhr] No scenario covering: ");
        WriteRange(s, at, s.Last());
        MIRTOS::WriteLn(s.ctx);
    }
}

}  // namespace mirt::MIRTAccPhrRules
