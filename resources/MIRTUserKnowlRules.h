// MIRTUserKnowl: the parsers of text-preprocessing rule files. A rule file
// is read in two passes by the same parsers: in the checking pass the
// network is nullptr and nothing is built, in the building pass every parser
// also makes its model records (MIRTUserKnowlNet.h).
//
// Everything here belongs to one instance and is used by that instance's
// thread only. A RuleReader is owned by the reader of the file; its
// declarations, labels and constants live in working memory under the
// reader's mark. Syntax errors are fatal (they unwind the interface call).
#pragma once

#include <cstdint>
#include <string_view>

#include "resources/MIRTUserKnowl.h"
#include "resources/MIRTUserKnowlNet.h"
#include "runtime/MIRTMem.h"

namespace mirt::MIRTUserKnowl {

struct ProductionDecl;

// A production that a declared production refers to.
struct DeclUse {
    ProductionDecl* decl = nullptr;
    char* name = nullptr;  // the name referred to
    DeclUse* next = nullptr;
};

// One production or substitution declared in a rule file.
struct ProductionDecl {
    int32_t useCount = 0;      // 0: unused
    char* name = nullptr;
    DeclUse* uses = nullptr;   // what it refers to, newest first
    ProductionDecl* next = nullptr;  // the one declared before it
    uint32_t marking = 0;      // the last marking that counted it
};

// Brackets of a production body nest at most this deep.
inline constexpr int32_t kMaxNesting = 500;

// The reading state of one pass over a rule file.
struct RuleReader {
    ScanState scan;
    int32_t pass = 0;                          // 0 checks, 1 builds
    MIRTMem::MemKind memKind = MIRTMem::MemKind::dynamic;  // of the network built
    PreprocNetwork* network = nullptr;         // nullptr in the checking pass
    bool recursion = false;                    // forward references allowed
    bool system = false;                       // a system file, not a user file
    ConstDef* constants = nullptr;
    ProductionDecl* declarations = nullptr;    // of this pass, newest first
    ProductionDecl* previous = nullptr;        // handed in from the checking pass
    int32_t nesting = 0;                       // open brackets or commands being read
    const RuleLingware* lingware = nullptr;    // character classes and lexicon categories
    uint32_t markings = 0;                     // markings of used productions so far
    char networkName[kRuleNameLen + 1] = {};
};

// --- symbols ----------------------------------------------------------------

// The text of the current symbol.
std::string_view SymText(const RuleReader& reader);
// TRUE when the current symbol is the special character c.
bool IsSpecialSym(const RuleReader& reader, char c);
// TRUE when the current symbol is the identifier word (case included).
bool IsIdentSym(const RuleReader& reader, std::string_view word);
// Consumes the special character c; else reports errorText (when not empty) and gives FALSE.
bool AcceptSpecial(InstanceContext* ctx, RuleReader& reader, char c, std::string_view errorText);

// --- files ------------------------------------------------------------------

// One pass over a rule file (0 checks, 1 builds): opened := it could be
// opened. declarations: those of the checking pass on entry (nullptr for
// pass 0), those of this pass on return. A network built is put at the
// head of networks.
void ReadPreprocNetwork(InstanceContext* ctx, int32_t pass, std::string_view pathList, std::string_view fileName,
                        std::string_view networkName, bool system, MIRTMem::MemKind memKind,
                        const RuleLingware& lingware, PreprocNetwork*& networks, ProductionDecl*& declarations,
                        bool& opened, ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);

// --- file structure ---------------------------------------------------------

// Parses a network file from its "NETWORK" header on: options, constants,
// substitutions, productions and contexts. In the building pass it makes the
// network (in reader.memKind) into reader.network.
void ParseNetworkFile(InstanceContext* ctx, RuleReader& reader);
// Parses a plain word list: its entries become the substitution named
// reader.networkName, enabled by the context "DEFAULT". Reading stops at the
// first symbol that begins no word entry.
void ParsePlainWordList(InstanceContext* ctx, RuleReader& reader);
// Sorts the alternatives from start and arranges them as a tree, whose root
// becomes start and the start of the network's newest production.
void BuildWordEntryTree(InstanceContext* ctx, PreprocNetwork* network, NetTerm*& start, NetTerm*& end);
// Parses one "SUBSTITUTIONS" section after its keyword.
void ParseSubstitution(InstanceContext* ctx, RuleReader& reader);
// Parses one production; cost is the network cost of the file.
void ParseProductionDecl(InstanceContext* ctx, RuleReader& reader, int32_t cost);
// Parses alternatives into a choice entered from target and leading on to continuation.
void ParseAlternatives(InstanceContext* ctx, RuleReader& reader, NetTerm* target, NetTerm* continuation,
                       VarName*& labels);
// Parses a sequence of factors, the first one into first, the last leading to continuation.
void ParseSequence(InstanceContext* ctx, RuleReader& reader, NetTerm* first, NetTerm* continuation,
                   VarName*& labels);
// Parses one factor into term, leading on to next.
void ParseFactor(InstanceContext* ctx, RuleReader& reader, NetTerm* term, NetTerm* next, VarName*& labels);
// Parses a token class, an "Out" term or a production reference into term;
// FALSE, consuming nothing, when the symbol starts none of them.
bool ParseProductionTerm(InstanceContext* ctx, RuleReader& reader, NetTerm* term, NetTerm* next,
                         VarName*& labels);
// Sets attribute bit of term: the production called when bit is 9 (resolved
// by name, see the file syntax), else the integer.
void SetTermAttribute(InstanceContext* ctx, RuleReader& reader, NetTerm* term, int32_t bit, int32_t value,
                      std::string_view name);

// --- use bookkeeping ------------------------------------------------------------

// Declares a production or substitution with use count 0; it becomes the newest.
void DeclareProduction(InstanceContext* ctx, RuleReader& reader, std::string_view name);
// The declaration of that name in this pass, or nullptr.
ProductionDecl* FindDeclaration(const ProductionDecl* list, std::string_view name);
// Records that the newest declaration refers to name.
void NoteProductionUse(InstanceContext* ctx, RuleReader& reader, std::string_view name);
// Counts a use of the production named by an ENABLE item and of all it refers to.
void MarkProductionUsed(InstanceContext* ctx, RuleReader& reader, std::string_view name);
// Raises the use count of decl unless the current marking counted it already; TRUE when raised.
bool AddUse(RuleReader& reader, ProductionDecl* decl);
// In the building pass: TRUE (with a console line) when the checking pass
// found the substitution name unused and no production refers to it.
bool SkipUnused(InstanceContext* ctx, RuleReader& reader, std::string_view name);
// Warning 99 for every declaration with use count 0, in list order.
void WarnUnusedProduction(InstanceContext* ctx, const ProductionDecl* declarations);
// Puts the lexicon category name at the head of the term's list (building
// pass only); an unknown category is a warning.
void LookupPreprocLexCategory(InstanceContext* ctx, RuleReader& reader, NetTerm* term, std::string_view name);

// --- elements of productions, substitutions and contexts --------------------
// These parse the pieces inside the structure above: attribute lists of token
// classes, input strings, output elements, word entries, contexts and
// constants. Each follows the checking and building passes like the rest.

// Token classes with an attribute list.
enum class TokenClass : int32_t { W, D, L, C, S, M };

// Parses an attribute list after its "<" into term, up to and including ">".
void ParseTermAttributes(InstanceContext* ctx, RuleReader& reader, TokenClass cls, NetTerm* term,
                         VarName*& labels);
// Parses a string symbol into the terms from first on, the last leading to
// continuation; FALSE, consuming nothing, when the symbol is no string.
bool ParseInputString(InstanceContext* ctx, RuleReader& reader, NetTerm* first, NetTerm* continuation, bool ci,
                      bool cis, bool emptyAllowed);
// Parses one output element into place.
void ParseOutputCommands(InstanceContext* ctx, RuleReader& reader, OutNode*& place, VarName*& labels);
// Parses a markup command into place; FALSE, consuming nothing, when the
// symbol is none of the markup keywords.
bool ParseMarkupCommand(InstanceContext* ctx, RuleReader& reader, OutNode*& place, VarName*& labels);
// Parses one output string, cut into pieces of one simple token each, onto
// the output list of term.
void ParseTypedOutputString(InstanceContext* ctx, RuleReader& reader, NetTerm* term);
// Parses strings separated by "," onto the output list of term, each whole.
void ParseOutputStringList(InstanceContext* ctx, RuleReader& reader, NetTerm* term);
// Parses one word entry as an alternative of chain (into the first term
// while first is set, then first := FALSE), leading on to continuation.
void ParseWordEntry(InstanceContext* ctx, RuleReader& reader, AltChain& chain, NetTerm* continuation, bool& first,
                    int32_t cost);
// Parses one context definition from its "CONTEXT" on.
void ParseContextsSection(InstanceContext* ctx, RuleReader& reader);
// Parses one constant definition.
void ParseConstsSection(InstanceContext* ctx, RuleReader& reader);

// --- simple tokens of pattern strings ---------------------------------------

// Calls piece(text, type, subType) for each simple token of text in order
// (nothing for an empty text); a malformed or unclassified character is a
// parse error.
template <class Piece>
void CutIntoTokens(InstanceContext* ctx, const RuleReader& reader, std::string_view text, Piece&& piece);
// The type (1 counted as 2) and sub-type of the UTF-8 character ch; FALSE
// after reporting a character that has none.
bool ClassifyChar(InstanceContext* ctx, const RuleReader& reader, std::string_view ch, int32_t& type,
                  int32_t& subType);
// Bytes of the UTF-8 character at the start of s; 0 when it is malformed.
int32_t UTF8CharLength(std::string_view s);

template <class Piece>
void CutIntoTokens(InstanceContext* ctx, const RuleReader& reader, std::string_view text, Piece&& piece) {
    std::size_t start = 0;
    std::size_t pos = 0;
    int32_t prevType = -1;
    int32_t prevSub = -1;
    while (pos < text.size()) {
        const auto len = static_cast<std::size_t>(UTF8CharLength(text.substr(pos)));
        if (len == 0) {
            ParseError(ctx, "malformed utf8 string '", text, "'");
            return;
        }
        int32_t type = 0;
        int32_t sub = -1;
        if (!ClassifyChar(ctx, reader, text.substr(pos, len), type, sub)) return;
        if (pos > start && (type != prevType || type == 5 || sub != prevSub)) {
            piece(text.substr(start, pos - start), prevType, prevSub);
            start = pos;
        }
        prevType = type;
        prevSub = sub;
        pos += len;
    }
    if (pos > start) piece(text.substr(start, pos - start), prevType, prevSub);
}

}  // namespace mirt::MIRTUserKnowl
