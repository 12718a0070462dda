// The accentuation and phrasing rule engine of stage 8: from a reduced syntax
// tree it builds a flat structure of word positions and nodes, matches the
// voice's rules against every node, chooses one scenario (a named group of
// rules) for every stretch of the sentence, applies the rules of the chosen
// scenarios (boundaries, pauses, emphasis, prosody levels, accent templates),
// completes one nucleus per phrase and the phrase types, and writes one phone
// list: a boundary before every word, the word's phones with syllable
// boundaries and accents, and a final phrase boundary.
//
// How the fields of the rule set (AccPhrRules) are read:
// - int1: the nucleus setting (1 the first word of a phrase, 2 the last, any
//   other value the middle word);
// - catList1: the preference list of nucleus categories, in order; catList2:
//   the no-accent list;
// - namedList1: the scenarios: name, value = the scenario's identifier, each
//   item's a = the identifier of one of its rules;
// - namedList2: the domains: name, value = the domain's identifier, each
//   item's a = a scenario identifier and b = its cost in the domain;
// - rules: rule.cat is the rule's identifier (its name in symTab4, the value a
//   test of kind 1 names); lhsTerm is the left side (a category with features,
//   kind 2), and a rule sits in chain (lhsTerm's category mod 50), which is
//   where the rule lookup searches; term1, term2, term3 are the parents, left
//   and right context definitions; alternatives are the children entries
//   (kind = mode 0, 1 or 2, terms = the chain of definitions); param1/param2
//   the word range, param3/param4 the syllable range, param5/param6 the
//   accent (stressed-syllable) range; param7 the priority; props the
//   instructions (term = where it applies, prop, value, syllable = the scope,
//   rightSide = the side); alternatives2 the templates, one entry per word
//   (the term is the entry's test, its int1 the prominence).
// - A definition is a value term: negated, kind 0 (no constraint), 1 (matched
//   by the rule named by value), 2 (category and features), 3 (the property
//   value: 1 'OBR', 2 'BOS', 3 'EOS', 4 'QOS'); ops holds the flag bits: bit 0
//   the node itself, bit 1 neighbours, parents or children, bit 2 further on.
//   A NIL definition is no constraint.
//
// Choices where the rules leave the behaviour open:
// - Every scenario of the rule set takes part; a scenario that the domain
//   lists takes its cost there, any other (or every one, with no domain)
//   costs 10000.
// - The flag bits add up: bit 0 tests the node itself, bit 1 also its parent
//   (or children), bit 2 also further up (or deeper); the definition holds
//   when any test named holds, and negation applies to that result. A
//   definition with neither bit 0 nor bit 1 looks at the neighbours (bit 1).
// - Scenario identifier 0 stands for no scenario: a scenario with it is never
//   chosen.
// - A range whose maximum is below 0 is open at the top; a minimum below 0
//   asks nothing.
// - Where several nodes that list a scenario start at one position, a
//   scenario stretch continues with the one that reaches furthest.
// - The word scope (syllable field 1) of rate, pitch and volume takes the
//   edge word of the instruction's side; every other scope takes each word.
// - A nucleus is never put on a word whose accent is 0 (a no-accent word, or
//   one a template left unaccented): the preference list and the nucleus
//   setting choose among the other words; a phrase of such words alone has
//   no nucleus. For the middle setting the word nearest the middle position
//   is taken, the earlier one of two.
// - The scenario choice is dynamic programming over the positions (most
//   words covered, then the lowest cost, then the fewest distinct scenarios),
//   so it grows linearly with the sentence.
// - A sentence without words gives no phone list; the commands of its words
//   and the sentence's commands are handed back to the caller in text order.
//
// Runs in the thread of the stage's step. Everything it makes lives in
// working memory of the caller's mark; the rule set is only read.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTAccPhrRules {

// The cost of a scenario that the domain does not list.
inline constexpr int32_t kUnlistedCost = 10000;
// The flag bits of a definition.
inline constexpr uint32_t kSelf = 1u;
inline constexpr uint32_t kNeighbours = 2u;
inline constexpr uint32_t kTransitive = 4u;
// The values of property definitions.
inline constexpr int32_t kOBR = 1;
inline constexpr int32_t kBOS = 2;
inline constexpr int32_t kEOS = 3;
inline constexpr int32_t kQOS = 4;
// Instruction properties, and the scope that takes only the edge word.
inline constexpr int32_t kBoundary = 0;
inline constexpr int32_t kEmphasis = 2;
inline constexpr int32_t kRate = 3;
inline constexpr int32_t kPitch = 4;
inline constexpr int32_t kVolume = 5;
inline constexpr int32_t kStress = 6;
inline constexpr int32_t kWordScope = 1;

// Accentuates and phrases one sentence by the voice's rule set under the
// domain (nullptr: none): (head, tail) := the phone list, in working memory.
// A sentence without words gives an empty list, and leftover := copies of all
// its commands (in working memory); otherwise leftover is nullptr.
void AccPhrByRules(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice,
                   const MIRTKnowlDef::NamedList* domain, const MIRTData::TreeNode* tree,
                   const MIRTData::CommandRec* sentenceCommands, MIRTData::PhoneEle*& head,
                   MIRTData::PhoneEle*& tail, MIRTData::CommandRec*& leftover);

// --- scenario choice ---------------------------------------------------------------

// A candidate stretch: positions start to end of one scenario.
struct Stretch {
    int32_t start;
    int32_t end;
    int32_t scenario;
    int32_t words;
    int32_t cost;
};

// A chain of non-overlapping stretches with what it is judged by.
struct ScenarioChain {
    std::vector<int32_t> stretches;  // indices into the candidates, in sentence order
    int32_t covered = 0;
    int64_t cost = 0;
    int32_t distinct = 0;
};

// The best chain of candidates over positions 0 to last: the most words
// covered, then the lowest total cost, then the fewest distinct scenarios.
ScenarioChain ChooseStretches(const std::vector<Stretch>& candidates, int32_t last);

}  // namespace mirt::MIRTAccPhrRules
