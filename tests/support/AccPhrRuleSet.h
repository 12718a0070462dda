// Accentuation and phrasing rule sets for tests: a set is described with the
// meanings the rule engine gives the record's fields (nucleus setting,
// preference and no-accent lists, scenarios, domains, rules with their
// definitions, instructions and templates), written through the lingware
// writer as one KB and read back with the engine's reader, so the field
// mapping is checked end to end. Also a text form of reduced trees and of
// phone lists over the English fixture voice.
//
// Rule sets read into the instance's permanent memory; the rig frees the KB
// list it keeps when it goes. Used from one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "linguistic/MIRTAccPhrRules.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "tests/support/FixtureGrammar.h"
#include "tests/support/FixtureWords.h"
#include "tests/support/ItemBuilders.h"
#include "tools/lingwrite/PilWriterTables.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

// Definitions: a category, a rule reference, a property, no constraint.
PilValueTerm CatDef(int16_t category, uint32_t ops = MIRTAccPhrRules::kNeighbours, bool negated = false);
PilValueTerm RuleDef(int32_t ruleId, uint32_t ops = MIRTAccPhrRules::kNeighbours, bool negated = false);
PilValueTerm PropDef(int32_t property, uint32_t ops = MIRTAccPhrRules::kNeighbours, bool negated = false);
PilValueTerm AnyDef();
// A template entry: its test and the prominence it gives.
PilValueTerm Prom(PilValueTerm test, int32_t prominence);

// A rule with its identifier and left-side category, open ranges and priority 0.
PilAccPhrRule NewRule(int32_t id, int16_t category);
// Ranges and priority of a rule.
void SetWords(PilAccPhrRule& r, int32_t min, int32_t max);
void SetPriority(PilAccPhrRule& r, int32_t priority);
// An instruction: property, value, side (right when TRUE), scope and where it applies.
PilProsProp Instruction(int32_t property, int32_t value, bool right = false, int32_t scope = 0,
                        std::optional<PilValueTerm> where = std::nullopt);

class AccPhrRuleSet {
public:
    int32_t nucleus = 2;
    std::vector<PilCat> preference;
    std::vector<PilCat> noAccent;

    // Adds a rule (chained by its left side's category).
    void Add(const PilAccPhrRule& rule);
    void Scenario(const std::string& name, int32_t id, const std::vector<int32_t>& ruleIds);
    void Domain(const std::string& name, int32_t id, const std::vector<std::pair<int32_t, int32_t>>& costs);
    // The writer's description of the set.
    PilAccPhrRules Pil() const;

private:
    std::vector<PilAccPhrRule> rules_;
    std::vector<PilNamedList> scenarios_;
    std::vector<PilNamedList> domains_;
};

// Writes the rules as a lingware file of one KB and reads it back with the
// engine's reader, in an export frame of its own: the record, or nullptr when
// the reader refused it. list takes the KB list (the caller disposes of it).
const MIRTKnowlDef::AccPhrRules* ReadAccPhrRules(InstanceContext* ctx, const PilAccPhrRules& rules,
                                                 MIRTKnowlDef::KbListNode*& list);

// A reduced tree from text over the fixture's categories and English phones:
// a constituent is CAT(children separated by blanks), a word CAT[phones
// separated by blanks]; either may be followed by commands: <x> a PUNCT of
// grapheme x, <M text> a MARKER. Word nodes have mark 1. Made in memKind.
MIRTData::TreeNode* ParseTree(InstanceContext* ctx, const FixtureWords& words, std::string_view text,
                              MIRTMem::MemKind memKind = MIRTMem::MemKind::working);

// A phone list as text, one token per element separated by blanks: a phrase
// boundary "|" index and its type name, a word boundary "#", a syllable
// boundary "-", each with "^" accent when above 0; a phone by its English
// name; then the element's commands as <KIND val1> (PUNCT by its grapheme).
std::string PhoneListText(InstanceContext* ctx, const FixtureWords& words, const MIRTData::PhoneEle* list);
// Commands as text, as PhoneListText writes them.
std::string CommandText(InstanceContext* ctx, const FixtureWords& words, const MIRTData::CommandRec* list);

// The English fixture voice with the grammar's categories and words, "!" and
// "?" in the exclamation and question slots (1 and 2), running rule sets.
class AccPhrRig {
public:
    // Initialises, in an export frame, the modules the rules and the rig use.
    static void InitModules(InstanceContext* ctx);
    // Installs the voice (after InitModules).
    explicit AccPhrRig(InstanceContext* ctx);
    ~AccPhrRig();
    AccPhrRig(const AccPhrRig&) = delete;
    AccPhrRig& operator=(const AccPhrRig&) = delete;

    int16_t Cat(std::string_view name) const { return static_cast<int16_t>(words.Cat(name)); }
    // Reads the set into the voice; FALSE when the reader refused it.
    bool Use(const AccPhrRuleSet& set);
    // Runs the rules in an export frame over the tree text with the sentence's
    // commands under the domain of that name (empty: none): the phone list's
    // text; leftover, when given, takes the text of the commands handed back.
    std::string Run(std::string_view tree, const std::vector<Cmd>& sentence = {}, std::string_view domain = {},
                    std::string* leftover = nullptr);

    InstanceContext* ctx;
    FixtureWords words;
    FixtureGrammar grammar{words};
    MIRTKnowlDef::VoiceKnowledge knowledge{};

private:
    MIRTKnowlDef::KbListNode* list_ = nullptr;
};

}  // namespace mirt::testsupport
