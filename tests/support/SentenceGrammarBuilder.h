// Sentence grammars for tests, in the layout the lingware reader makes: rules
// without daughters in the empty-rule list, every other rule chained by its
// last daughter (first table) and by its left daughter (second table), and an
// optional follow-pair table in sorted chains. Records live in the given
// memory kind (permanent by default) and go with it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "lingware/MIRTKnowlDefGrammar.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt::testsupport {

// One rule: lhs -> rhs1 rhs2 (0: no daughter). Features: empty gives NIL.
struct GrammarRuleSpec {
    int16_t lhs;
    int16_t rhs1 = 0;
    int16_t rhs2 = 0;
    int32_t cost = 0;
    bool transparent = false;
    std::vector<int16_t> lhsFeat = {};
    std::vector<int16_t> rhs1Feat = {};
    std::vector<int16_t> rhs2Feat = {};
};

struct SentenceGrammarSpec {
    int16_t startCat = 0;
    std::vector<GrammarRuleSpec> rules;
    // (a, b): a constituent of category a may be followed by a word of category b.
    bool withFollowPairs = false;
    std::vector<std::pair<int16_t, int16_t>> followPairs;
};

MIRTKnowlDef::WordGrammar* BuildSentenceGrammar(InstanceContext* ctx, const SentenceGrammarSpec& spec,
                                                MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

}  // namespace mirt::testsupport
