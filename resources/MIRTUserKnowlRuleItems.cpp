// MIRTUserKnowl: the elements inside productions, substitutions and contexts.
// Attribute lists take a label and a string; input strings become a single
// letter term holding the whole text; output elements are strings, numbers,
// labels and constants; word entries keep their output string whole.
// Contexts and constants are complete.
#include "resources/MIRTUserKnowlRules.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUserKnowl {
namespace {

namespace KD = MIRTKnowlDef;

constexpr uint32_t Bit(int32_t b) { return 1u << b; }

void SetText(InstanceContext* ctx, RuleReader& r, NetTerm* term, int32_t bit, std::string_view text) {
    AttrSlots* slots = TermSlots(ctx, r.network, term);
    if (slots == nullptr) return;
    term->attrMask |= Bit(bit);
    slots->text[bit] = NewStringCopy(ctx, r.network, text);
}

// A kind-0 node holding text.
OutNode* TextNode(InstanceContext* ctx, RuleReader& r, std::string_view text) {
    OutNode* node = nullptr;
    NewOutNode(ctx, r.network, node, 0);
    if (node != nullptr) node->text = NewStringCopy(ctx, r.network, text);
    return node;
}

// Appends node to the output list of term.
void AppendOutput(InstanceContext* ctx, RuleReader& r, NetTerm* term, OutNode* node, OutNode*& last) {
    AttrSlots* slots = TermSlots(ctx, r.network, term);
    if (slots == nullptr || node == nullptr) return;
    if (last == nullptr) {
        slots->output = node;
    } else {
        last->next = node;
    }
    last = node;
}

}  // namespace

void ParseTermAttributes(InstanceContext* ctx, RuleReader& r, TokenClass /*cls*/, NetTerm* term, VarName*& labels) {
    for (int32_t count = 0;; ++count) {
        if (r.scan.sym == SymKind::SymString) {
            SetText(ctx, r, term, KD::kAttrString, SymText(r));
            GetSym(ctx, r.scan);
        } else if (r.scan.sym == SymKind::SymIdent && count == 0) {
            const int32_t label = VarIndex(ctx, labels, SymText(r), true);
            SetTermAttribute(ctx, r, term, KD::kAttrLabel, label, {});
            GetSym(ctx, r.scan);
        }
        if (IsSpecialSym(r, ',')) {
            GetSym(ctx, r.scan);
            continue;
        }
        AcceptSpecial(ctx, r, '>', "',' or '>' expected");
        return;
    }
}

bool ParseInputString(InstanceContext* ctx, RuleReader& r, NetTerm* first, NetTerm* continuation, bool ci, bool cis,
                      bool emptyAllowed) {
    if (r.scan.sym != SymKind::SymString) return false;
    char text[kScanTextLen];
    bool whole = false;
    MIRTOS::AssignVal(ctx, SymText(r), text, sizeof text, whole);
    GetSym(ctx, r.scan);
    const std::string_view t = View(text, sizeof text);
    if (t.empty() && !emptyAllowed) {
        ParseError(ctx, "input string '", t, "' is not allowed to be empty");
        return true;
    }
    if (first != nullptr && !t.empty()) {
        first->termFlags |= Bit(4) | (ci ? Bit(10) : 0u) | (cis ? Bit(11) : 0u);
        SetText(ctx, r, first, KD::kAttrString, t);
    }
    SetTermLink(ctx, r.network, first, KD::kTermNextValid, continuation);
    return true;
}

void ParseOutputCommands(InstanceContext* ctx, RuleReader& r, OutNode*& place, VarName*& labels) {
    place = nullptr;
    if (r.scan.sym == SymKind::SymString) {
        place = TextNode(ctx, r, SymText(r));
    } else if (r.scan.sym == SymKind::SymNumber) {
        NewOutNode(ctx, r.network, place, 5);
        if (place != nullptr) place->value = MIRTOS::StrToInt(ctx, SymText(r));
    } else if (r.scan.sym == SymKind::SymIdent) {
        const int32_t label = VarIndex(ctx, labels, SymText(r), false);
        char value[kRuleNameLen + 1];
        if (label >= 0) {
            NewOutNode(ctx, r.network, place, 1);
            if (place != nullptr) place->value = label;
        } else if (LookupConst(ctx, r.constants, SymText(r), value, sizeof value)) {
            place = TextNode(ctx, r, View(value, sizeof value));
        } else {
            ParseError(ctx, "unknown ident ", SymText(r), "");
            return;
        }
    } else {
        ParseError(ctx, "one of the output commands or '>' expected", "", "");
        return;
    }
    GetSym(ctx, r.scan);
}

void ParseWordEntry(InstanceContext* ctx, RuleReader& r, AltChain& chain, NetTerm* continuation, bool& first,
                    int32_t cost) {
    const bool ci = IsIdentSym(r, "WORDCI");
    const bool cis = IsIdentSym(r, "WORDCIS");
    const bool sout = IsIdentSym(r, "WORDSOUT");
    if (!ci && !cis && !sout && !IsIdentSym(r, "WORD")) {
        ParseError(ctx, "'WORD', 'WORDCI' or 'WORDCIS' expected", "", "");
        return;
    }
    GetSym(ctx, r.scan);
    PreprocNetwork* net = r.network;
    NetTerm* alt = nullptr;
    if (first) {
        alt = chain.first;
        first = false;
    } else {
        AppendAlternative(ctx, net, alt, chain);
    }
    SetTermAttribute(ctx, r, alt, KD::kAttrCost, cost, {});
    NetTerm* out = nullptr;
    NewTerm(ctx, net, out);
    if (!ParseInputString(ctx, r, alt, out, ci, cis, false)) {
        ParseError(ctx, "string expected", "", "");
        return;
    }
    if (out != nullptr) {
        TermSlots(ctx, net, out);
        out->attrMask |= Bit(KD::kAttrOutput);
    }
    SetTermLink(ctx, net, out, KD::kTermNextValid, continuation);
    OutNode* last = nullptr;
    for (;;) {
        if (r.scan.sym != SymKind::SymString) {
            ParseError(ctx, "string expexted", "", "");
            return;
        }
        AppendOutput(ctx, r, out, TextNode(ctx, r, SymText(r)), last);
        GetSym(ctx, r.scan);
        if (!sout || !IsSpecialSym(r, ',')) return;
        GetSym(ctx, r.scan);
    }
}

void ParseContextsSection(InstanceContext* ctx, RuleReader& r) {
    char name[kRuleNameLen + 1];
    if (!AcceptKeyword(ctx, r.scan, "CONTEXT", "'CONTEXT' expected", 2)) return;
    if (!AcceptIdent(ctx, r.scan, name, sizeof name, "context name expected", 2)) return;
    NewContext(ctx, r.network, View(name, sizeof name));
    if (!AcceptSpecial(ctx, r, '=', "'=' expected")) return;
    while (!IsSpecialSym(r, '.') && !ErrorReported(ctx)) {
        char network[kRuleNameLen + 1];
        char production[kRuleNameLen + 1];
        if (!AcceptKeyword(ctx, r.scan, "ENABLE", "'ENABLE' expected", 2)) return;
        if (!AcceptIdent(ctx, r.scan, network, sizeof network, "network name expected", 2)) return;
        if (!AcceptIdent(ctx, r.scan, production, sizeof production, "production name expected", 2)) return;
        const std::string_view net = View(network, sizeof network);
        const std::string_view prod = View(production, sizeof production);
        if (r.network != nullptr && net == View(r.networkName, sizeof r.networkName)) {
            NetProduction* p = nullptr;
            NetTerm* start = nullptr;
            NetTerm* end = nullptr;
            FindProduction(ctx, r.network, prod, p, start, end);
            if (start == nullptr) {
                ParseError(ctx, "production name '", prod, "' not defined");
                return;
            }
        }
        AddContextEntry(ctx, r.network, net, prod);
        MarkProductionUsed(ctx, r, prod);
    }
    GetSym(ctx, r.scan);
}

void ParseConstsSection(InstanceContext* ctx, RuleReader& r) {
    char name[kRuleNameLen + 1];
    char value[kRuleNameLen + 1];
    if (!AcceptIdent(ctx, r.scan, name, sizeof name, "const name expected", 2)) return;
    if (!AcceptSpecial(ctx, r, '=', "'=' expected")) return;
    if (!AcceptString(ctx, r.scan, value, sizeof value, "string expected", 2)) return;
    if (!AcceptSpecial(ctx, r, '.', "'.' expected")) return;
    AddConst(ctx, r.constants, View(name, sizeof name), View(value, sizeof value));
}

void MarkProductionUsed(InstanceContext* /*ctx*/, RuleReader& /*r*/, std::string_view /*name*/) {}

}  // namespace mirt::MIRTUserKnowl
