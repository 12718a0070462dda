/*
 * Turns compact descriptions into engine data and engine results back into text, so a rule test
 * can compare strings. AccPhrRuleSet gathers rules, scenarios and domains; Pil sorts the rules
 * into chains, and ReadAccPhrRules writes them out and reads them back. AccPhrRig keeps the list
 * it read and points its voice knowledge into it. Run then parses a tree, applies the rules and
 * prints the phones while the working memory is still held. The modules must be initialised before
 * a rig is made, and Use comes before Run for the rules to be present.
 */
#include "tests/support/AccPhrRuleSet.h"

#include <algorithm>
#include <cstring>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTAccPhrRules.h"
#include "runtime/BoundedText.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tools/lingwrite/MemName.h"
#include "tools/lingwrite/PilWriter.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

namespace KD = MIRTKnowlDef;
using MIRTData::BoundaryType;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::PhoneEle;
using MIRTData::TreeNode;

// The term kind is what tells these definitions apart, and its names do not match the use here: a
// category goes out as kTermVariable, a rule id as kTermCategory and a property as kTermConstant.
PilValueTerm CatDef(int16_t category, uint32_t ops, bool negated) {
    return PilValueTerm{negated, ops, 0, KD::kTermVariable, category, std::nullopt};
}
PilValueTerm RuleDef(int32_t ruleId, uint32_t ops, bool negated) {
    return PilValueTerm{negated, ops, 0, KD::kTermCategory, ruleId, std::nullopt};
}
PilValueTerm PropDef(int32_t property, uint32_t ops, bool negated) {
    return PilValueTerm{negated, ops, 0, KD::kTermConstant, property, std::nullopt};
}
PilValueTerm AnyDef() { return PilValueTerm{}; }
// The test comes in by value, so one definition can be reused with several prominences.
PilValueTerm Prom(PilValueTerm test, int32_t prominence) {
    test.int1 = prominence;
    return test;
}

// params holds three minimum and maximum pairs followed by the priority at index 6. A pair of 0
// and -1 is an open range; SetWords narrows the first.
PilAccPhrRule NewRule(int32_t id, int16_t category) {
    PilAccPhrRule r{};
    r.cat = id;
    r.terms[0] = CatDef(category, 0);
    r.params = {0, -1, 0, -1, 0, -1, 0};
    return r;
}
void SetWords(PilAccPhrRule& r, int32_t min, int32_t max) {
    r.params[0] = min;
    r.params[1] = max;
}
void SetPriority(PilAccPhrRule& r, int32_t priority) { r.params[6] = priority; }

PilProsProp Instruction(int32_t property, int32_t value, bool right, int32_t scope, std::optional<PilValueTerm> where) {
    PilProsProp p{};
    p.prop = property;
    p.value = value;
    p.syllable = scope;
    p.rightSide = right;
    p.term = std::move(where);
    return p;
}

void AccPhrRuleSet::Add(const PilAccPhrRule& rule) { rules_.push_back(rule); }

// Items refer to rules by identifier and leave their last value at 0; Domain uses the same record
// with scenario identifiers and puts the cost there.
void AccPhrRuleSet::Scenario(const std::string& name, int32_t id, const std::vector<int32_t>& ruleIds) {
    PilNamedList l{name, id, {}};
    for (int32_t r : ruleIds) l.items.emplace_back(false, r, 0);
    scenarios_.push_back(std::move(l));
}

void AccPhrRuleSet::Domain(const std::string& name, int32_t id, const std::vector<std::pair<int32_t, int32_t>>& costs) {
    PilNamedList l{name, id, {}};
    for (const auto& [scenario, cost] : costs) l.items.emplace_back(false, scenario, cost);
    domains_.push_back(std::move(l));
}

PilAccPhrRules AccPhrRuleSet::Pil() const {
    PilAccPhrRules p;
    p.int1 = nucleus;
    p.catList1 = preference;
    p.catList2 = noAccent;
    p.namedList1 = scenarios_;
    p.namedList2 = domains_;
    // The lookup finds a rule in the chain of its left side's category.
    for (const PilAccPhrRule& r : rules_) {
        // A rule without a left side counts as category 0. Rules keep the order of Add within
        // their chain, and chains appear in the order of their first rule.
        const int32_t chain = KD::ChainOf(r.terms[0] ? r.terms[0]->value : 0, KD::kAccPhrChains);
        auto it = std::find_if(p.chains.begin(), p.chains.end(), [&](const auto& c) { return c.first == chain; });
        if (it == p.chains.end()) {
            p.chains.push_back({chain, {}});
            // push_back may move the elements, so the iterator is taken afresh.
            it = p.chains.end() - 1;
        }
        it->second.push_back(r);
    }
    return p;
}

const KD::AccPhrRules* ReadAccPhrRules(InstanceContext* ctx, const PilAccPhrRules& rules, KD::KbListNode*& list) {
    PilWriter w(ctx);
    w.KbArray(2);
    w.Entry(0, KD::KBType::KBTypeAccPhr);
    WriteAccPhrRules(w, rules);
    w.NilEntry();
    MIRTKnowlLink::Init(ctx);
    const int32_t status = ReadPilBytes(ctx, w.Bytes(), list);
    if (status != 0 || list == nullptr) return nullptr;
    // Entry 0 was the rules, so the first word holds the record's address. The record belongs to
    // the list and must not be used once the list is disposed of.
    return reinterpret_cast<const KD::AccPhrRules*>(list->words[0]);
}

// --- trees -------------------------------------------------------------------------------

namespace {

// Recursive descent over the text with at_ as the shared cursor: each parsing method starts where
// the last one stopped and leaves at_ just past what it used.
class TreeParser {
public:
    TreeParser(InstanceContext* ctx, const FixtureWords& words, std::string_view text, MIRTMem::MemKind kind)
        : ctx_(ctx), words_(words), text_(text), kind_(kind) {}

    TreeNode* Node() {
        Blanks();
        const size_t start = at_;
        while (at_ < text_.size() && std::strchr("([ )]<", text_[at_]) == nullptr) ++at_;
        TreeNode* n = nullptr;
        MIRTData::NewTreeNode(ctx_, kind_, static_cast<uint16_t>(words_.Cat(text_.substr(start, at_ - start))), {}, n);
        if (Peek('(')) {
            ++at_;
            TreeNode* tail = nullptr;
            // The comma skips blanks before the test for the bracket, so blanks before ')' do not
            // start another child; the length test ends an unclosed list.
            while (Blanks(), !Peek(')') && at_ < text_.size()) {
                TreeNode* c = Node();
                (tail == nullptr ? n->child : tail->next) = c;
                tail = c;
            }
            // Steps over ')' first, since a constituent's commands follow its bracket. Commands
            // skips no blanks, so '<' must come directly after.
            ++at_;
            Commands(n);
            return n;
        }
        n->mark = 1;
        if (Peek('[')) {
            ++at_;
            PhoneEle* tail = nullptr;
            while (Blanks(), !Peek(']') && at_ < text_.size()) {
                const size_t s = at_;
                while (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != ']') ++at_;
                MIRTData::NewPhoneEle(ctx_, kind_, n->phones, tail, true,
                                      static_cast<uint16_t>(EnglishPhoneSym(text_.substr(s, at_ - s))));
            }
            ++at_;
        }
        Commands(n);
        return n;
    }

private:
    void Commands(TreeNode* n) {
        CommandRec* tail = nullptr;
        while (Peek('<')) {
            const size_t end = text_.find('>', at_);
            const std::string_view body = text_.substr(at_ + 1, end - at_ - 1);
            at_ = end + 1;
            MIRTData::AppendNewCommandRec(ctx_, kind_, n->commands, tail);
            // Only a body longer than "M " is a marker, so <M> is the grapheme M. For <M abc> the
            // body has 5 bytes and the 3 after the blank are copied, at most 100.
            if (body.size() > 2 && body.substr(0, 2) == "M ") {
                tail->kind = CommandKind::MARKER;
                std::memcpy(tail->str, body.data() + 2, std::min<size_t>(body.size() - 2, 100));
            } else {
                tail->kind = CommandKind::PUNCT;
                tail->val1 = words_.Sym(body);
            }
        }
    }
    void Blanks() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    }
    bool Peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

    InstanceContext* ctx_;
    const FixtureWords& words_;
    std::string_view text_;
    MIRTMem::MemKind kind_;
    size_t at_ = 0;
};

std::string AccentMark(int16_t accent) { return accent > 0 ? StrCat({"^", std::to_string(accent)}) : std::string(); }

}  // namespace

TreeNode* ParseTree(InstanceContext* ctx, const FixtureWords& words, std::string_view text, MIRTMem::MemKind memKind) {
    return TreeParser(ctx, words, text, memKind).Node();
}

std::string CommandText(InstanceContext* /*ctx*/, const FixtureWords& words, const CommandRec* list) {
    std::string out;
    for (const CommandRec* c = list; c != nullptr; c = c->next) {
        out += "<";
        out += MIRTData::CommandKindName(static_cast<int32_t>(c->kind));
        out += " ";
        // val1 counts graphemes from 1, so 1 reads index 0; a value out of range is printed as a
        // number instead.
        if (c->kind == CommandKind::PUNCT && c->val1 > 0 && c->val1 <= static_cast<int32_t>(words.Graphemes().size())) {
            out += words.Graphemes()[static_cast<size_t>(c->val1 - 1)];
        } else if (c->kind == CommandKind::MARKER) {
            out += std::string(View(c->str, MIRTData::kCmdStrLen));
        } else {
            out += std::to_string(c->val1);
        }
        out += ">";
    }
    return out;
}

std::string PhoneListText(InstanceContext* ctx, const FixtureWords& words, const PhoneEle* list) {
    static constexpr const char* kTypes[] = {".", "P", "T", "S", "Y", "W", "AI", "AM", "AF", "E"};
    std::string out;
    for (const PhoneEle* e = list; e != nullptr; e = e->next) {
        if (!out.empty()) out += " ";
        if (e->isBoundary == 0) {
            const std::vector<std::string>& names = EnglishPhoneNames();
            out += e->symbol >= 1 && e->symbol <= names.size() ? names[e->symbol - 1]
                                                                : StrCat({"?", std::to_string(e->symbol)});
        } else if (e->type == BoundaryType::BOUNDPHRASE) {
            // As unsigned, a negative type becomes large, so the one test against 10 covers both
            // ends. Index 1, type 1 and accent 2 print as |1P^2.
            const auto t = static_cast<uint32_t>(e->phraseType);
            out += StrCat({"|", std::to_string(e->index), t < 10 ? kTypes[t] : "?", AccentMark(e->accent)});
        } else if (e->type == BoundaryType::BOUNDWORD) {
            out += '#';
            out += AccentMark(e->accent);
        } else {
            out += '-';
            out += AccentMark(e->accent);
        }
        out += CommandText(ctx, words, e->commands);
    }
    return out;
}

// --- the rig ------------------------------------------------------------------------------

void AccPhrRig::InitModules(InstanceContext* ctx) {
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
        MIRTData::Init(c);
        MIRTKnowl::Init(c);
        MIRTSymTab::Init(c);
        MIRTKnowlLink::Init(c);
    });
}

AccPhrRig::AccPhrRig(InstanceContext* c) : ctx(c) {
    // Install has to come first: the slots below are reached through the tables it puts into
    // knowledge.
    grammar.Install(ctx, knowledge);
    KD::ImplIds& ids = *knowledge.tables->implIds;
    ids.slots[1] = static_cast<int16_t>(words.Sym("!"));
    ids.slots[2] = static_cast<int16_t>(words.Sym("?"));
}

AccPhrRig::~AccPhrRig() {
    if (list_ != nullptr) MIRTPIL::DisposeKbList(ctx, list_);
}

bool AccPhrRig::Use(const AccPhrRuleSet& set) {
    // This ends the rules that knowledge.accPhrRules points to, so the pointer is replaced right
    // after, by nullptr if the new set is refused.
    if (list_ != nullptr) MIRTPIL::DisposeKbList(ctx, list_);
    knowledge.accPhrRules = const_cast<KD::AccPhrRules*>(ReadAccPhrRules(ctx, set.Pil(), list_));
    return knowledge.accPhrRules != nullptr;
}

std::string AccPhrRig::Run(std::string_view tree, const std::vector<Cmd>& sentence, std::string_view domain,
                           std::string* leftover) {
    std::string out;
    const int32_t status = m2_defs::RunExport(ctx, "AccPhrByRules", [&](InstanceContext* c) {
        MIRTData::WorkingMark mark(c);
        const TreeNode* root = ParseTree(c, words, tree);
        CommandRec* commands = nullptr;
        CommandRec* commandsTail = nullptr;
        for (const Cmd& cmd : sentence) MIRTData::AppendItem(c, commands, commandsTail, MakeCommands(c, {cmd}));
        const KD::NamedList* d = nullptr;
        // An empty name ends the loop at once and an unknown one finds nothing; both leave d null.
        // With equal names the last one wins.
        for (const KD::NamedList* l = knowledge.accPhrRules != nullptr ? knowledge.accPhrRules->namedList2 : nullptr;
             l != nullptr && !domain.empty(); l = l->next) {
            if (View(l->name, KD::kNamedListNameLen) == domain) d = l;
        }
        PhoneEle* head = nullptr;
        PhoneEle* tail = nullptr;
        CommandRec* rest = nullptr;
        MIRTAccPhrRules::AccPhrByRules(c, &knowledge, d, root, commands, head, tail, rest);
        // Both texts are copied into the caller's strings here, before the commands are disposed
        // of and the mark is released.
        out = PhoneListText(c, words, head);
        if (leftover != nullptr) *leftover = CommandText(c, words, rest);
        MIRTData::DisposeCommandList(c, commands);
        int32_t peak = 0;
        mark.Release(peak);
    });
    // A halt replaces the text with its status, such as "status -9999"; leftover then keeps what
    // it held unless it was already written.
    if (status != 0) out = StrCat({"status ", std::to_string(status)});
    return out;
}

}  // namespace mirt::testsupport
