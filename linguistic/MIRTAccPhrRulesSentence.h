// The sentence structure of the accentuation and phrasing rules and the steps
// that work on it, one source file per group: building and matching, scenario
// stretches, and applying, completing and writing the result. Used by one
// call of MIRTAccPhrRules::AccPhrByRules; command lists it holds live in
// working memory.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTKnowlQueries.h"
#include "linguistic/MIRTAccPhrRules.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTAccPhrRules {

namespace KD = MIRTKnowlDef;
using MIRTData::CommandRec;
using MIRTData::PhoneEle;
using MIRTData::PhraseType;
using MIRTData::TreeNode;

inline constexpr int32_t kNoIndex = -1;
// Accents of a word position.
inline constexpr int32_t kUndecided = -1;
inline constexpr int32_t kNoAccent = 0;
inline constexpr int32_t kNucleus = 1;
inline constexpr int32_t kDefaultAccent = 3;
// Boundary strengths.
inline constexpr int16_t kNoBoundary = -1;
inline constexpr int16_t kEdge = 0;
inline constexpr int16_t kStrong = 1;
inline constexpr int16_t kWeak = 2;
// Implementation slots read.
inline constexpr int32_t kSlotExclamation = 1;
inline constexpr int32_t kSlotQuestion = 2;
inline constexpr int32_t kSlotSeparator = 42;

// A tree node that a node covers, with the rules that matched it.
struct Covered {
    const TreeNode* tree;
    std::vector<const KD::AccPhrRule*> matched;
};

struct Node {
    int32_t number = 0;
    int32_t start = 0;  // positions
    int32_t end = 0;
    std::vector<Covered> covered;  // innermost first
    int32_t parent = kNoIndex;
    int32_t firstChild = kNoIndex;
    int32_t lastChild = kNoIndex;
    int32_t next = kNoIndex;
    int32_t prev = kNoIndex;
    bool isWord = false;
    int32_t syllables = 0;
    int32_t stressed = 0;
    const PhoneEle* phones = nullptr;  // a word's phones, read from the tree
    CommandRec* commands = nullptr;    // a word's commands (working copies)
    std::vector<int32_t> scenarios;    // identifiers, sorted
};

struct Position {
    int32_t wordEnding = kNoIndex;
    int32_t wordStarting = kNoIndex;
    std::vector<int32_t> starting;  // constituents, in the order they were made
    std::vector<int32_t> ending;
    int16_t strength = kNoBoundary;
    CommandRec* punct = nullptr;  // punctuation commands (working copies)
    int32_t pause = 0;
    PhraseType phraseType = PhraseType::PHRANIL;
    int32_t accent = kUndecided;  // of the word that starts here
    int32_t scenario = 0;
};

struct Sentence {
    InstanceContext* ctx = nullptr;
    const KD::VoiceKnowledge* voice = nullptr;
    const KD::LingTables* tables = nullptr;
    const KD::AccPhrRules* rules = nullptr;
    const KD::NamedList* domain = nullptr;
    int32_t traceLevel = 0;
    std::vector<Position> positions;
    std::vector<Node> nodes;
    std::vector<int32_t> scenarios;  // noted while matching, sorted
    int32_t root = kNoIndex;
    CommandRec* carried = nullptr;   // commands of words without phones, not yet placed

    int32_t Slot(int32_t slot) const;
    int32_t Last() const { return static_cast<int32_t>(positions.size()) - 1; }
};

// --- building and matching ----------------------------------------------------------

// Builds positions and nodes from the tree; copies of the sentence commands go
// in front of the last position's punctuation commands (after them, in text
// order, when the sentence has no word).
void BuildRuleStructure(Sentence& s, const TreeNode* tree, const CommandRec* sentenceCommands);
// Accent 0 for every word whose last covered tree node is in the no-accent list.
void MarkNoAccentWords(Sentence& s);
// Matches every rule at every node, the deferred ones last, noting scenarios.
void MatchAllRules(Sentence& s);
// The category test of an entry of the preference or no-accent list.
bool CatListMatches(const Sentence& s, const KD::CatFeatItem* entry, const TreeNode* tree);
// The definition (negation applied) holds for the tree node / for any tree node the node covers.
bool HoldsForTree(const Sentence& s, const KD::ValueTerm* def, const Covered& c);
bool HoldsForNode(const Sentence& s, const KD::ValueTerm* def, const Node& n);
// Writes the range of positions a node covers.
void WriteRange(const Sentence& s, int32_t start, int32_t end);

// --- scenarios ----------------------------------------------------------------------------

// The cost of a scenario in the sentence's domain.
int32_t ScenarioCost(const Sentence& s, int32_t scenario);
// TRUE when the scenario lists the rule.
bool ScenarioHasRule(const Sentence& s, int32_t scenario, const KD::AccPhrRule* rule);
// The candidate stretches of every scenario noted.
std::vector<Stretch> FindScenarioStretches(const Sentence& s);
// Chooses the stretches and gives their positions the scenario.
void ChooseScenarios(Sentence& s, const std::vector<Stretch>& candidates);

// --- applying and writing ----------------------------------------------------------------

// Applies the matched rules of each position's scenario; the edges get strength 0.
void ApplyRules(Sentence& s);
// One nucleus per phrase, phrase types and default accents.
void FinishRuleResult(Sentence& s);
// The phone list (working memory).
void TransferRuleResult(Sentence& s, PhoneEle*& head, PhoneEle*& tail);

}  // namespace mirt::MIRTAccPhrRules
