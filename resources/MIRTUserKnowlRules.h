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
    int32_t nesting = 0;                       // open brackets of the production being read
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
// Parses one word entry as an alternative of chain (into the first term
// while first is set, then first := FALSE), leading on to continuation.
void ParseWordEntry(InstanceContext* ctx, RuleReader& reader, AltChain& chain, NetTerm* continuation, bool& first,
                    int32_t cost);
// Parses one context definition from its "CONTEXT" on.
void ParseContextsSection(InstanceContext* ctx, RuleReader& reader);
// Parses one constant definition.
void ParseConstsSection(InstanceContext* ctx, RuleReader& reader);
// Counts a use of the production named by an ENABLE item and of all it refers to.
void MarkProductionUsed(InstanceContext* ctx, RuleReader& reader, std::string_view name);

}  // namespace mirt::MIRTUserKnowl
