/*
 * Prepares a small sentence grammar as editable lists, builds it into a voice, and renders results
 * as text that tests can compare. The constructor registers categories and words and fills the
 * rule list; changes to the rules or category properties count only if made before Install.
 * Install sets up the base tables first, then adds the words, grammar and properties to them.
 * TreeText walks siblings in a loop and children by recursion, using the voice's symbol tables for
 * names.
 */
#include "tests/support/FixtureGrammar.h"

#include <cstring>

#include "lingware/MIRTSymTab.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

namespace KD = MIRTKnowlDef;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::TreeNode;

FixtureGrammar::FixtureGrammar(FixtureWords& words) : words_(words) {
    for (const char* c : {"S", "NP", "VP", "PP", "ADJ", "PREP"}) words.AddCategory(c);
    words.AddFullForm("barks", "V", 1, "bA:ks");
    words.AddFullForm("sees", "V", 1, "si:z");
    words.AddFullForm("big", "ADJ", 1, "bIg");
    words.AddFullForm("in", "PREP", 1, "In");
    words.AddFullForm("park", "N", 1, "pA:k");
    words.AddFullForm("hello", "INTJ", 1, "h@l@_U");
    spec.startCat = Cat("S");
    // A rule with a single right-hand symbol stores 0 as its second one: NP -> N becomes {NP, N,
    // 0, 1}, the last number being the cost.
    const auto rule = [this](const char* lhs, const char* rhs1, const char* rhs2) {
        spec.rules.push_back({Cat(lhs), Cat(rhs1), rhs2 != nullptr ? Cat(rhs2) : int16_t{0}, 1});
    };
    rule("S", "NP", "VP");
    rule("NP", "DET", "N");
    rule("NP", "ADJ", "N");
    rule("NP", "N", nullptr);
    rule("NP", "PRON", nullptr);
    rule("VP", "V", "NP");
    rule("VP", "V", nullptr);
    rule("VP", "VP", "PP");
    rule("PP", "PREP", "NP");
}

void FixtureGrammar::AddBoundary(std::string_view category, bool atStart, std::string_view phone) {
    consProps.push_back({Cat(category), atStart ? kPropStartBoundary : kPropEndBoundary, EnglishPhoneSym(phone)});
}

void FixtureGrammar::Install(InstanceContext* ctx, KD::VoiceKnowledge& v, bool withAlphabets) {
    if (withAlphabets) {
        FillEnglishVoice(ctx, v);
    } else {
        // Without alphabets, only the phone symbol table and the implIds are set up here; the slot
        // writes at the end need the latter.
        v.tables = MIRTMem::NewRecord<KD::LingTables>(ctx, MIRTMem::MemKind::permanent);
        v.tables->symTab2 = BuildSymTable(ctx, EnglishPhoneNames());
        v.tables->implIds = MIRTMem::NewRecord<KD::ImplIds>(ctx, MIRTMem::MemKind::permanent);
        *v.tables->implIds = EnglishImplIds();
    }
    words_.Install(ctx, v);
    grammar = BuildSentenceGrammar(ctx, spec);
    v.wordGrammar = grammar;
    v.parseEdgeLimit = -1;
    v.consProp = BuildPropTable(ctx, consProps);
    // The slots are set after the implIds have been filled above; written earlier, they would be
    // overwritten by the whole-record assignment.
    KD::ImplIds& ids = *v.tables->implIds;
    ids.slots[kSlotStartBoundary] = kPropStartBoundary;
    ids.slots[kSlotEndBoundary] = kPropEndBoundary;
    ids.slots[kSlotDummyCategory] = Cat("N");
}

namespace {

std::string Name(InstanceContext* ctx, const MIRTSymTabDef::SymTable* table, int32_t sym) {
    char text[200] = {};
    MIRTSymTab::SymString(ctx, table, sym, text, sizeof text);
    // The bounded length keeps the copy inside the buffer even if the name fills it without a
    // terminator.
    return std::string(text, strnlen(text, sizeof text));
}

}  // namespace

std::string CommandsText(const CommandRec* c) {
    std::string out;
    for (; c != nullptr; c = c->next) {
        // A marker's text is read up to kCmdStrLen at most, so one that fills its field needs no
        // terminator.
        out += StrCat({"<", MIRTData::CommandKindName(static_cast<int32_t>(c->kind)), " ",
                       c->kind == CommandKind::MARKER ? std::string(c->str, strnlen(c->str, MIRTData::kCmdStrLen))
                                                      : std::to_string(c->val1),
                       ">"});
    }
    return out;
}

std::string TreeText(InstanceContext* ctx, const KD::VoiceKnowledge& v, const TreeNode* tree, bool withMorphemes) {
    std::string out;
    for (const TreeNode* n = tree; n != nullptr; n = n->next) {
        if (!out.empty()) out += " ";
        out += Name(ctx, v.tables->symTab3, n->category);
        // Only mark 1 makes a word node. Other nodes print their category and children, with no
        // parentheses when childless, and their phones and commands are not shown.
        if (n->mark != 1) {
            if (n->child != nullptr) out += StrCat({"(", TreeText(ctx, v, n->child, withMorphemes), ")"});
            continue;
        }
        out += "[";
        for (const MIRTData::PhoneEle* e = n->phones; e != nullptr; e = e->next) {
            if (e != n->phones) out += " ";
            // Boundary elements print as a bar instead of their symbol's name, so phones x and y
            // with a boundary between them give [x | y].
            out += e->isBoundary != 0 ? std::string("|") : Name(ctx, v.tables->symTab2, e->symbol);
        }
        out += StrCat({"]", CommandsText(n->commands)});
        // Passes false downwards, so a word node nested among the morphemes does not open braces
        // of its own.
        if (withMorphemes && n->child != nullptr) out += StrCat({"{", TreeText(ctx, v, n->child, false), "}"});
    }
    return out;
}

}  // namespace mirt::testsupport
