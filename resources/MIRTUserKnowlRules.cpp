// MIRTUserKnowl: the structure of a rule file (header, options, sections),
// productions with their alternatives, sequences, groups, options,
// repetitions and production references, and the declarations of
// productions. Every term of a sequence is followed by a fresh term that the
// next factor fills; a sequence ends in an empty term leading on.
#include <cstring>

#include "resources/MIRTUserKnowlRules.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUserKnowl {
namespace {

namespace KD = MIRTKnowlDef;

// b must lie in 0..31; the -1 that kClasses holds for M is therefore tested before it gets here.
constexpr uint32_t Bit(int32_t b) { return 1u << b; }

// A reported error counts as the end too, so the parsing loops built on this stop instead of
// spinning on a symbol that nobody consumes.
bool AtEnd(InstanceContext* ctx, const RuleReader& r) { return r.scan.sym == SymKind::SymEof || ErrorReported(ctx); }

bool AcceptOptional(InstanceContext* ctx, RuleReader& r, std::string_view keyword) {
    return AcceptKeyword(ctx, r.scan, keyword, "", 2);
}

// Tells where a CONSTS part or the word entries of a substitution stop: they have no closing
// symbol, so the next section keyword ends them.
bool AtSection(const RuleReader& r) {
    return IsIdentSym(r, "SUBSTITUTIONS") || IsIdentSym(r, "PRODUCTIONS") || IsIdentSym(r, "CONTEXTS");
}

bool AtWordEntry(const RuleReader& r) {
    return IsIdentSym(r, "WORD") || IsIdentSym(r, "WORDCI") || IsIdentSym(r, "WORDCIS") || IsIdentSym(r, "WORDSOUT");
}

// Checks the name of a production or substitution; FALSE after a report.
bool NameAllowed(InstanceContext* ctx, std::string_view name, std::string_view tooShort, std::string_view out) {
    // One-letter names and "Out" are refused because ParseProductionTerm matches the class letters
    // and "Out" before it considers a reference; a production called W could not be referred to.
    // An empty name fails here as well.
    if (name.size() < 2) {
        ParseError(ctx, tooShort, "", "");
        return false;
    }
    if (name == "Out") {
        ParseError(ctx, out, "", "");
        return false;
    }
    return true;
}

void SetNumber(InstanceContext* ctx, RuleReader& r, NetTerm* t, int32_t bit, int32_t value) {
    SetTermAttribute(ctx, r, t, bit, value, {});
}

// The empty terms of an option or a repetition around alternatives.
void ParseOptional(InstanceContext* ctx, RuleReader& r, NetTerm* term, NetTerm* next, VarName*& labels,
                   bool repeat) {
    // Wiring: term leads to e1, which offers a choice, either next (skip the body) or, by its
    // higher link, e3, whose next link gets the alternatives. They all lead to e2, and e2 leads to
    // next. For [ W ] the paths are term, e1, next and term, e1, e3, W, e2, next.
    PreprocNetwork* net = r.network;
    NetTerm* e1 = nullptr;
    NetTerm* e2 = nullptr;
    NetTerm* e3 = nullptr;
    NewTerm(ctx, net, e1);
    NewTerm(ctx, net, e2);
    NewTerm(ctx, net, e3);
    SetTermLink(ctx, net, term, KD::kTermNextValid, e1);
    SetTermLink(ctx, net, e2, KD::kTermNextValid, next);
    SetTermLink(ctx, net, e1, KD::kTermHigherValid, e3);
    SetTermLink(ctx, net, e1, KD::kTermNextValid, next);
    // The loop of a repetition: from e2 the body can be entered again through e3, or left through
    // next.
    if (repeat) SetTermLink(ctx, net, e2, KD::kTermHigherValid, e3);
    ParseAlternatives(ctx, r, e3, e2, labels);
}

// "Out" < element { , element } >: the elements in written order.
void ParseOutTerm(InstanceContext* ctx, RuleReader& r, NetTerm* term, VarName*& labels) {
    AttrSlots* slots = TermSlots(ctx, r.network, term);
    // The output bit is set before the list is looked at, so a bare "Out" without '<' is accepted
    // and carries the bit with no elements.
    if (term != nullptr) term->attrMask |= Bit(KD::kAttrOutput);
    GetSym(ctx, r.scan);
    if (!IsSpecialSym(r, '<')) return;
    GetSym(ctx, r.scan);
    OutNode* last = nullptr;
    for (;;) {
        OutNode* node = nullptr;
        ParseOutputCommands(ctx, r, node, labels);
        // Without a term there are no slots; the elements are still parsed so that the scanner
        // moves past them.
        if (slots != nullptr && node != nullptr) {
            if (last == nullptr) {
                slots->output = node;
            } else {
                last->next = node;
            }
            // One call may deliver several linked nodes, so last moves to the end of what was
            // added; otherwise the next element would cut off the rest.
            last = node;
            while (last->next != nullptr) last = last->next;
        }
        if (IsSpecialSym(r, ',')) {
            GetSym(ctx, r.scan);
        } else {
            AcceptSpecial(ctx, r, '>', "',' or '>' expected");
            return;
        }
        if (AtEnd(ctx, r)) return;
    }
}

// name [ "^" name ] [ "<" label [ "," "cost" "<" number ">" ] ">" ]
void ParseReference(InstanceContext* ctx, RuleReader& r, NetTerm* term, VarName*& labels) {
    char name[kRuleNameLen + 1];
    bool whole = false;
    // The name has to be copied before GetSym, because SymText is a view into the scanner's
    // buffer, which the next symbol replaces.
    MIRTOS::AssignVal(ctx, SymText(r), name, sizeof name, whole);
    GetSym(ctx, r.scan);
    if (IsSpecialSym(r, '^')) {
        GetSym(ctx, r.scan);
        char second[kRuleNameLen + 1];
        if (!AcceptIdent(ctx, r.scan, second, sizeof second, "name of production expected", 2)) return;
        // A^B is stored as "A.B". The dot is what SetTermAttribute later takes as the mark of an
        // external production if the name is not found in the network.
        MIRTOS::AppendVal(ctx, name, sizeof name, ".", whole);
        MIRTOS::AppendVal(ctx, name, sizeof name, View(second, sizeof second), whole);
    }
    // -1 stands for "not given"; label and cost are set on the term further down only if they are
    // 0 or more.
    int32_t label = -1;
    int32_t cost = -1;
    if (IsSpecialSym(r, '<')) {
        GetSym(ctx, r.scan);
        char labelName[kRuleNameLen + 1];
        if (!AcceptIdent(ctx, r.scan, labelName, sizeof labelName, "unexpected production argument", 2)) return;
        label = VarIndex(ctx, labels, View(labelName, sizeof labelName), true);
        if (IsSpecialSym(r, ',')) {
            GetSym(ctx, r.scan);
            if (!AcceptKeyword(ctx, r.scan, "cost", "cost expected", 2)) return;
            if (!AcceptSpecial(ctx, r, '<', "'<' expected")) return;
            if (!ParseNumberValue(ctx, r.scan, cost, "value expected", 2)) return;
            if (!AcceptSpecial(ctx, r, '>', "'>' expected")) return;
        }
        if (!AcceptSpecial(ctx, r, '>', "'>' expected")) return;
    }
    // Attributes are set once the whole argument list has been read, so a syntax error above
    // leaves the term without a production, label or cost.
    SetTermAttribute(ctx, r, term, KD::kAttrProduction, 0, View(name, sizeof name));
    if (label >= 0) SetNumber(ctx, r, term, KD::kAttrLabel, label);
    if (cost >= 0) SetNumber(ctx, r, term, KD::kAttrCost, cost);
    // Noted even when there is no term to build, so a reading without a network still collects the
    // uses.
    NoteProductionUse(ctx, r, View(name, sizeof name));
}

// One row per class letter. flagBit is the bit set in termFlags, or -1 where the class is
// expressed by the lex attribute instead. cls is passed to ParseTermAttributes and so matters only
// where attributes is true; for B and E it has no effect.
struct ClassLetter {
    std::string_view letter;
    int32_t flagBit;  // -1 for M
    bool attributes;
    TokenClass cls;
};

// Letters are compared as whole words, so the order of rows is free. B and E take no attributes: a
// '<' after them is left for the next factor.
constexpr ClassLetter kClasses[] = {
    {"B", 0, false, TokenClass::W}, {"E", 1, false, TokenClass::W}, {"W", 2, true, TokenClass::W},
    {"D", 3, true, TokenClass::D},  {"L", 4, true, TokenClass::L},  {"C", 5, true, TokenClass::C},
    {"S", 6, true, TokenClass::S},  {"M", -1, true, TokenClass::M},
};

}  // namespace

// --- symbols ----------------------------------------------------------------

std::string_view SymText(const RuleReader& r) { return View(r.scan.symText, kScanTextLen); }
// Compares the first character of the symbol only.
bool IsSpecialSym(const RuleReader& r, char c) { return r.scan.sym == SymKind::SymSpecial && r.scan.symText[0] == c; }
bool IsIdentSym(const RuleReader& r, std::string_view word) {
    return r.scan.sym == SymKind::SymIdent && SymText(r) == word;
}

// Consumes the symbol only on a match; otherwise it stays current for the caller. With an empty
// errorText a mismatch is silent, which makes the symbol optional.
bool AcceptSpecial(InstanceContext* ctx, RuleReader& r, char c, std::string_view errorText) {
    if (IsSpecialSym(r, c)) {
        GetSym(ctx, r.scan);
        return true;
    }
    if (!errorText.empty()) ParseError(ctx, errorText, "", "");
    return false;
}

// --- file structure ---------------------------------------------------------

void ParseNetworkFile(InstanceContext* ctx, RuleReader& r) {
    // The parts are tried in one fixed order, and all but the heading may be absent. A part
    // written out of order is not recognised at its place.
    if (!AcceptKeyword(ctx, r.scan, "NETWORK", "'NETWORK' expected", 2)) return;
    if (!AcceptIdent(ctx, r.scan, r.networkName, sizeof r.networkName, "network name expected", 2)) return;
    // The network is created in pass 1; other passes work with whatever r.network holds.
    if (r.pass == 1) NewNetwork(ctx, r.network, r.memKind, View(r.networkName, sizeof r.networkName));
    if (AcceptOptional(ctx, r, "ENABLE") && AcceptOptional(ctx, r, "RECURSION")) r.recursion = true;
    int32_t cost = 0;
    if (IsIdentSym(r, "NETWORKCOST")) {
        if (r.system) {
            ParseError(ctx, "NETWORKCOST not allowed in system preproc", "", "");
            return;
        }
        GetSym(ctx, r.scan);
        if (!AcceptSpecial(ctx, r, '=', "'=' expected")) return;
        const bool negative = IsSpecialSym(r, '-');
        if (negative) GetSym(ctx, r.scan);
        if (!ParseNumberValue(ctx, r.scan, cost, "value expected", 2)) return;
        // Negated in unsigned arithmetic, where wrapping is defined, so even the lowest int32
        // value causes no signed overflow. For 5 this gives 4294967291, which converts to -5.
        if (negative) cost = static_cast<int32_t>(0u - static_cast<uint32_t>(cost));
    }
    if (AcceptOptional(ctx, r, "CONSTS")) {
        while (!AtSection(r) && !AtEnd(ctx, r)) ParseConstsSection(ctx, r);
    }
    while (!AtEnd(ctx, r) && AcceptOptional(ctx, r, "SUBSTITUTIONS")) ParseSubstitution(ctx, r);
    // The cost from the header, 0 if none was given, is handed to every production declared here.
    if (!AtEnd(ctx, r) && AcceptOptional(ctx, r, "PRODUCTIONS")) {
        while (!IsIdentSym(r, "CONTEXTS") && !AtEnd(ctx, r)) ParseProductionDecl(ctx, r, cost);
    }
    if (!AtEnd(ctx, r) && AcceptOptional(ctx, r, "CONTEXTS")) {
        // The first call follows the CONTEXTS keyword whatever comes next; further rounds need the
        // word CONTEXT.
        do {
            ParseContextsSection(ctx, r);
        } while (IsIdentSym(r, "CONTEXT") && !ErrorReported(ctx));
    }
}

// Reads one substitution; its keyword has already been consumed by the loop in ParseNetworkFile,
// which comes back here for each further SUBSTITUTIONS.
void ParseSubstitution(InstanceContext* ctx, RuleReader& r) {
    const bool exported = AcceptOptional(ctx, r, "EXPORT");
    char name[kRuleNameLen + 1];
    if (!AcceptIdent(ctx, r.scan, name, sizeof name, "ident expected", 2)) return;
    const std::string_view n = View(name, sizeof name);
    if (!NameAllowed(ctx, n, "substitution too short", "substitution name 'Out' is not allowed")) return;
    DeclareProduction(ctx, r, n);
    // Export counts as a use and must be noted before SkipUnused is asked about the name.
    if (exported) NoteProductionUse(ctx, r, n);
    // An unused substitution is read without building.
    struct Building {
        RuleReader& r;
        PreprocNetwork* network;
        ~Building() { r.network = network; }
    } building{r, r.network};
    // With a null network the entries are parsed for their syntax alone. The destructor of
    // building puts the network back on leaving, so the following declarations are built again.
    if (SkipUnused(ctx, r, n)) r.network = nullptr;
    NetTerm* start = nullptr;
    NetTerm* end = nullptr;
    BeginSubstitution(ctx, r.network, n, start, end);
    // The chain begins with the start term itself, so start is also the head of the list that
    // BuildWordEntryTree sorts.
    AltChain chain{start, start};
    bool first = true;
    while (!AtSection(r) && !AtEnd(ctx, r)) ParseWordEntry(ctx, r, chain, end, first, -20);
    BuildWordEntryTree(ctx, r.network, start, end);
}

// Reads a list of word entries without any sections. r.networkName must be set beforehand: it
// names the network, its one substitution and both parts of the entry in the DEFAULT context. The
// first symbol that is no word entry ends the list and stays current.
void ParsePlainWordList(InstanceContext* ctx, RuleReader& r) {
    const std::string_view name = View(r.networkName, sizeof r.networkName);
    if (r.pass == 1) NewNetwork(ctx, r.network, r.memKind, name);
    NetTerm* start = nullptr;
    NetTerm* end = nullptr;
    BeginSubstitution(ctx, r.network, name, start, end);
    AltChain chain{start, start};
    bool first = true;
    while (AtWordEntry(r) && !ErrorReported(ctx)) ParseWordEntry(ctx, r, chain, end, first, -20);
    BuildWordEntryTree(ctx, r.network, start, end);
    NewContext(ctx, r.network, "DEFAULT");
    AddContextEntry(ctx, r.network, name, name);
}

// Turns the linear list of alternatives at start into a tree and returns its root in start; end is
// left alone unless there is no network, when both become null.
void BuildWordEntryTree(InstanceContext* ctx, PreprocNetwork* network, NetTerm*& start, NetTerm*& end) {
    if (network == nullptr) {
        start = end = nullptr;
        return;
    }
    SortAlternatives(ctx, start);
    NetTerm* root = nullptr;
    BuildAltTree(ctx, root, start);
    start = root;
    // Start has moved from the first entry to the root, so the production must be updated. This
    // relies on the substitution just begun being at the head of the productions list; adding
    // another one in between would redirect the wrong one.
    if (network->productions != nullptr) network->productions->start = root;
}

void ParseProductionDecl(InstanceContext* ctx, RuleReader& r, int32_t cost) {
    const bool exported = AcceptOptional(ctx, r, "EXPORT");
    char name[kRuleNameLen + 1];
    if (!AcceptIdent(ctx, r.scan, name, sizeof name, "production name expected", 2)) return;
    const std::string_view n = View(name, sizeof name);
    if (!NameAllowed(ctx, n, "one letter production names not allowed", "production name 'Out' is not allowed")) {
        return;
    }
    // Substitutions are in the same list, so a production may not share their names either.
    // Declarations left from an earlier reading of the same file would also be reported here.
    if (FindDeclaration(r.declarations, n) != nullptr) {
        ParseError(ctx, "production name '", n, "' already defined");
        return;
    }
    DeclareProduction(ctx, r, n);
    if (exported) NoteProductionUse(ctx, r, n);
    if (!AcceptSpecial(ctx, r, '=', "'=' expected")) return;
    // "Name = ." declares the name without a body: no production or terms are made in the network.
    if (IsSpecialSym(r, '.')) {
        GetSym(ctx, r.scan);
        return;
    }
    PreprocNetwork* net = r.network;
    NetProduction* p = nullptr;
    NetTerm* start = nullptr;
    NetTerm* end = nullptr;
    if (net != nullptr) {
        FindProduction(ctx, net, n, p, start, end);
        // A production found without a start is a placeholder made by SetTermAttribute for an
        // earlier reference; filling in that same record keeps the pointers already stored in
        // terms valid. Otherwise a new one is made.
        if (p == nullptr || p->start != nullptr) NewProduction(ctx, net, n, p);
        p->cost = cost;
        NewTerm(ctx, net, start);
        NewTerm(ctx, net, end);
        end->termFlags |= Bit(KD::kTermEnd);
        p->start = start;
        p->end = end;
    }
    // Labels begin empty here and are handed down through all nested brackets, so they are shared
    // within one production and unknown to the next.
    VarName* labels = nullptr;
    ParseAlternatives(ctx, r, start, end, labels);
    AcceptSpecial(ctx, r, '.', "'.' expected");
}

// Gives every alternative a head term of its own, lets each sequence end in continuation, and
// hangs the tree of heads under target. An empty alternative, as in ( W | ), is legal: its head
// leads straight to continuation.
void ParseAlternatives(InstanceContext* ctx, RuleReader& r, NetTerm* target, NetTerm* continuation,
                       VarName*& labels) {
    PreprocNetwork* net = r.network;
    AltChain chain;
    NetTerm* alt = nullptr;
    AppendAlternative(ctx, net, alt, chain);
    ParseSequence(ctx, r, alt, continuation, labels);
    while (IsSpecialSym(r, '|')) {
        GetSym(ctx, r.scan);
        AppendAlternative(ctx, net, alt, chain);
        ParseSequence(ctx, r, alt, continuation, labels);
    }
    // Without a network the text has been checked and consumed, and there is nothing to link.
    if (net == nullptr) return;
    // Sorting comes before the tree is built, so the written order of alternatives need not
    // survive.
    SortAlternatives(ctx, chain.first);
    NetTerm* root = nullptr;
    BuildAltTree(ctx, root, chain.first);
    SetTermLink(ctx, net, target, KD::kTermNextValid, root);
}

void ParseSequence(InstanceContext* ctx, RuleReader& r, NetTerm* first, NetTerm* continuation, VarName*& labels) {
    NetTerm* t = first;
    // The closing symbols are left unread, since the caller that opened the bracket or production
    // checks for its own.
    while (!AtEnd(ctx, r) && !IsSpecialSym(r, '.') && !IsSpecialSym(r, ')') && !IsSpecialSym(r, ']') &&
           !IsSpecialSym(r, '}') && !IsSpecialSym(r, '|')) {
        NetTerm* n = nullptr;
        NewTerm(ctx, r.network, n);
        ParseFactor(ctx, r, t, n, labels);
        t = n;
    }
    // For "W D ." first becomes W, the second term becomes D, and the third stays empty and is
    // linked here. With no factor at all, first itself is that empty term.
    SetTermLink(ctx, r.network, t, KD::kTermNextValid, continuation);
}

// Fills term with one factor and leads it to next. Names and class letters are tried first, then
// input strings, then brackets, which recurse through ParseAlternatives and ParseSequence back to
// here.
void ParseFactor(InstanceContext* ctx, RuleReader& r, NetTerm* term, NetTerm* next, VarName*& labels) {
    if (ParseProductionTerm(ctx, r, term, next, labels)) return;
    if (ParseInputString(ctx, r, term, next, false, false, true)) return;
    const bool bracket = IsSpecialSym(r, '(') || IsSpecialSym(r, '[') || IsSpecialSym(r, '{');
    // Bounds the recursion, and with it the call stack. Starting from 0, kMaxNesting open brackets
    // are accepted and one more is refused.
    if (bracket && r.nesting >= kMaxNesting) {
        ParseError(ctx, "brackets nested too deeply", "", "");
        return;
    }
    // Lowers the depth again on every way out. Factors that are not brackets cannot get this far
    // except to report an error, so the count reflects open brackets.
    struct Nest {
        int32_t& depth;
        explicit Nest(int32_t& d) : depth(d) { ++depth; }
        ~Nest() { --depth; }
    } nest(r.nesting);
    if (IsSpecialSym(r, '(')) {
        GetSym(ctx, r.scan);
        ParseAlternatives(ctx, r, term, next, labels);
        AcceptSpecial(ctx, r, ')', "')' expected");
    } else if (IsSpecialSym(r, '[')) {
        GetSym(ctx, r.scan);
        ParseOptional(ctx, r, term, next, labels, false);
        AcceptSpecial(ctx, r, ']', "']' expected");
    } else if (IsSpecialSym(r, '{')) {
        GetSym(ctx, r.scan);
        ParseOptional(ctx, r, term, next, labels, true);
        AcceptSpecial(ctx, r, '}', "'}' expected");
    } else {
        // The symbol is not consumed; the reported error is what makes AtEnd stop the loop in
        // ParseSequence.
        ParseError(ctx, "unexpected symbol: ", "", "");
    }
}

// Returns false only for a symbol that is no identifier, with nothing consumed; the caller may
// then try other factors. True means handled, even if an error was reported on the way.
bool ParseProductionTerm(InstanceContext* ctx, RuleReader& r, NetTerm* term, NetTerm* next, VarName*& labels) {
    if (r.scan.sym != SymKind::SymIdent) return false;
    PreprocNetwork* net = r.network;
    // word views the scanner's buffer and goes stale with the next GetSym. After a class letter
    // has matched, found keeps the later tests from reading it.
    const std::string_view word = SymText(r);
    bool found = false;
    for (const ClassLetter& c : kClasses) {
        if (word != c.letter) continue;
        found = true;
        if (term != nullptr) {
            if (c.flagBit >= 0) {
                term->termFlags |= Bit(c.flagBit);
            } else {
                // M has no flag bit: it is the lex attribute with a null lex, set before any
                // attributes in '<' are parsed.
                TermSlots(ctx, net, term)->lex = nullptr;
                term->attrMask |= Bit(KD::kAttrLex);
            }
        }
        GetSym(ctx, r.scan);
        if (c.attributes && IsSpecialSym(r, '<')) {
            GetSym(ctx, r.scan);
            ParseTermAttributes(ctx, r, c.cls, term, labels);
        }
        break;
    }
    if (!found && word == "Out") {
        ParseOutTerm(ctx, r, term, labels);
    } else if (!found) {
        ParseReference(ctx, r, term, labels);
    }
    SetTermLink(ctx, net, term, KD::kTermNextValid, next);
    return true;
}

// Stores a number for ordinary attributes and resolves name for kAttrProduction; value is ignored
// in that case and name in the other.
void SetTermAttribute(InstanceContext* ctx, RuleReader& r, NetTerm* term, int32_t bit, int32_t value,
                      std::string_view name) {
    PreprocNetwork* net = r.network;
    AttrSlots* slots = TermSlots(ctx, net, term);
    if (slots == nullptr) return;
    // Set before the name is resolved, so an external reference carries the production bit with a
    // null production, and readers must look at kAttrExternal too.
    term->attrMask |= Bit(bit);
    if (bit != KD::kAttrProduction) {
        slots->number[bit] = value;
        return;
    }
    slots->production = nullptr;
    NetProduction* p = nullptr;
    NetTerm* start = nullptr;
    NetTerm* end = nullptr;
    FindProduction(ctx, net, name, p, start, end);
    if (p != nullptr) {
        slots->production = p;
    } else if (name.find('.') != std::string_view::npos) {
        term->attrMask |= Bit(KD::kAttrExternal);
        // Copied, because name usually points into a local buffer of ParseReference.
        slots->text[KD::kAttrExternal] = NewStringCopy(ctx, net, name);
    } else if (r.recursion) {
        // With recursion enabled a name may be used before its declaration: an empty production is
        // made now and ParseProductionDecl fills it later. Without it, a production must come
        // before its first use.
        NewProduction(ctx, net, name, slots->production);
    } else {
        ReportPreprocLinkError(ctx, "production/substitution", name, "not found");
    }
}

// --- use bookkeeping ------------------------------------------------------------

void DeclareProduction(InstanceContext* ctx, RuleReader& r, std::string_view name) {
    auto* d = MIRTMem::NewRecord<ProductionDecl>(ctx, MIRTMem::MemKind::working);
    d->name = NewWorkingCopy(ctx, name);
    // Newest first: NoteProductionUse relies on the head being the declaration now being parsed.
    // Duplicates are not checked here.
    d->next = r.declarations;
    r.declarations = d;
}

ProductionDecl* FindDeclaration(const ProductionDecl* list, std::string_view name) {
    // Declared names were read into buffers of kRuleNameLen characters, so a longer name is cut to
    // the same length before comparing.
    name = name.substr(0, std::min<std::size_t>(name.size(), kRuleNameLen));
    for (const ProductionDecl* d = list; d != nullptr; d = d->next) {
        if (std::string_view(d->name) == name) return const_cast<ProductionDecl*>(d);
    }
    return nullptr;
}

// Records that the declaration now being parsed, the head of the list, uses name. For an export
// this is the exported declaration itself. Repeated uses give repeated records.
void NoteProductionUse(InstanceContext* ctx, RuleReader& r, std::string_view name) {
    ProductionDecl* d = r.declarations;
    if (d == nullptr) return;
    auto* u = MIRTMem::NewRecord<DeclUse>(ctx, MIRTMem::MemKind::working);
    u->name = NewWorkingCopy(ctx, name);
    // Null when the name is not declared so far, as for external productions or forward
    // references; the copied name still identifies the use.
    u->decl = FindDeclaration(d, name);
    u->next = d->uses;
    d->uses = u;
}

}  // namespace mirt::MIRTUserKnowl
