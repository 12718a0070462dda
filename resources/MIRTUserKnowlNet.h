// MIRTUserKnowl: the model of a text-preprocessing network as the rule-file
// parsers build it, the arrangement of alternatives as a search tree, and the
// compiler that flattens a model into a PreprocKnowledge.
//
// Everything here belongs to one instance and is used by that instance's
// thread only. A network model owns its records (terms, slots, output nodes,
// productions, contexts and their strings): they live in the network's
// memory kind until DisposeNetwork (in a stack-like kind they go with the
// kind's mark instead). Labels and constants live in working memory, owned
// by the working-memory mark of the reader. A compiled record is owned by the
// caller of CompilePreprocNetwork until DisposePreprocKnowledge.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTKnowlDefPreproc.h"
#include "runtime/MIRTMem.h"
#include "runtime/ModStrings.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTUserKnowl {

// Names, texts and strings of rules are cut to this many bytes.
inline constexpr int32_t kRuleNameLen = 500;

struct NetTerm;
struct NetProduction;

// One output element of a rule; what it holds depends on its kind: kind 0
// the text, kinds 1, 5, 9, 22 and 23 the integer value, every other kind its
// arguments as the list starting at child.
struct OutNode {
    OutNode* next = nullptr;   // following element of the same list
    int32_t kind = 0;          // output kind 0 to 26
    int32_t value = 0;
    char* text = nullptr;
    OutNode* child = nullptr;
};

// One lexicon category of a term's category list.
struct LexCategory {
    uint16_t symbol = 0;
    LexCategory* next = nullptr;
};

// The values of a term's attributes, slot k for attribute bit k.
struct AttrSlots {
    OutNode* output = nullptr;              // slot 0: first node of the output list
    int32_t number[MIRTKnowlDef::kAttrBits] = {};  // slots 1 to 4, 11, 13, 14
    char* text[MIRTKnowlDef::kAttrBits] = {};      // slots 5 to 8 and 10
    NetProduction* production = nullptr;    // slot 9: the production called
    LexCategory* lex = nullptr;             // slot 12
};

// One element of a production; becomes one PreprocTerm.
struct NetTerm {
    int32_t index = 0;           // number given by the compiler
    uint32_t attrMask = 0;       // attribute bits 0 to 14
    uint32_t termFlags = 0;      // class, attribute flags, end mark, link bits
    NetTerm* next = nullptr;     // meaningful while termFlags bit 16 is set
    NetTerm* lower = nullptr;    // bit 17
    NetTerm* higher = nullptr;   // bit 18
    AttrSlots* slots = nullptr;  // made with the first attribute value
    NetTerm* listNext = nullptr; // the network's term list
};

// A production, a substitution or the word list of a plain file.
struct NetProduction {
    int32_t index = 0;           // number given by the compiler
    int32_t cost = 0;
    char* name = nullptr;
    NetTerm* start = nullptr;    // nullptr while the production is only referred to
    NetTerm* end = nullptr;
    NetProduction* next = nullptr;
};

struct NetContextEntry {
    char* network = nullptr;
    char* production = nullptr;
    NetContextEntry* next = nullptr;
};

struct NetContext {
    char* name = nullptr;
    NetContextEntry* entries = nullptr;  // newest first
    NetContext* next = nullptr;
};

struct NetChunk;

// The model of one network; its lists are newest first.
struct PreprocNetwork {
    MIRTMem::MemKind memKind = MIRTMem::MemKind::illegal;
    char* name = nullptr;
    NetProduction* productions = nullptr;
    NetContext* contexts = nullptr;
    NetTerm* terms = nullptr;
    PreprocNetwork* nextNetwork = nullptr;  // the loader's result list
    NetChunk* chunks = nullptr;             // the memory the records are carved from
    NetChunk* bigChunks = nullptr;          // records too large to share a chunk
};

// A chain of alternatives through higher links, with its last term kept.
struct AltChain {
    NetTerm* first = nullptr;
    NetTerm* last = nullptr;
};

// A label of a production, numbered from 0 in order of first mention.
struct VarName {
    char* name = nullptr;
    int32_t index = 0;
    VarName* next = nullptr;
};

// A constant of a rule file's CONSTS section.
struct ConstDef {
    char* name = nullptr;
    char* value = nullptr;
    ConstDef* next = nullptr;
};

// --- model ------------------------------------------------------------------
// With a nullptr network these do nothing; those that make a record give nullptr.

// network := a new network record with empty lists, its records in memKind.
void NewNetwork(InstanceContext* ctx, PreprocNetwork*& network, MIRTMem::MemKind memKind, std::string_view name);
// Frees the records of the network (a no-op for stack-like kinds); network := nullptr.
void DisposeNetwork(InstanceContext* ctx, PreprocNetwork*& network);
// The longest prefix of s of at most kRuleNameLen bytes that ends at a character boundary.
std::string_view CutAtChar(std::string_view s);
// A copy of s (cut by CutAtChar) with its terminating NUL, owned by the network.
char* NewStringCopy(InstanceContext* ctx, PreprocNetwork* network, std::string_view s);
// term := a new empty term at the head of the network's term list.
void NewTerm(InstanceContext* ctx, PreprocNetwork* network, NetTerm*& term);
// The attribute slots of the term, made empty when it has none yet.
AttrSlots* TermSlots(InstanceContext* ctx, PreprocNetwork* network, NetTerm* term);
// Puts symbol at the head of the term's lexicon-category list (slot 12).
void AddLexCategory(InstanceContext* ctx, PreprocNetwork* network, NetTerm* term, uint16_t symbol);
// Sets link bit (16 next, 17 lower, 18 higher) of the term and its field to target.
void SetTermLink(InstanceContext* ctx, PreprocNetwork* network, NetTerm* term, int32_t bit, NetTerm* target);
// node := a new output node of kind with no successor and value 0.
void NewOutNode(InstanceContext* ctx, PreprocNetwork* network, OutNode*& node, int32_t kind);
// production := a new production named name with cost 0 and no terms, newest in the list.
void NewProduction(InstanceContext* ctx, PreprocNetwork* network, std::string_view name, NetProduction*& production);
// The newest production of that name with its terms; nullptr for all three when there is none.
void FindProduction(InstanceContext* ctx, PreprocNetwork* network, std::string_view name,
                    NetProduction*& production, NetTerm*& start, NetTerm*& end);
// A new production with a new start term and a new end term (marked as end).
void BeginSubstitution(InstanceContext* ctx, PreprocNetwork* network, std::string_view name, NetTerm*& start,
                       NetTerm*& end);
// term := a new term linked as higher of the chain's last term (the chain's
// first term when it is empty).
void AppendAlternative(InstanceContext* ctx, PreprocNetwork* network, NetTerm*& term, AltChain& chain);
// A new context at the head of the network's context list.
void NewContext(InstanceContext* ctx, PreprocNetwork* network, std::string_view name);
// A new entry at the head of the newest context's entry list.
void AddContextEntry(InstanceContext* ctx, PreprocNetwork* network, std::string_view networkName,
                     std::string_view productionName);

// A copy of s (cut to 500 bytes) in working memory.
char* NewWorkingCopy(InstanceContext* ctx, std::string_view s);
// The index of the label name; a new label (in working memory) when there is
// none and create is set, else -1.
int32_t VarIndex(InstanceContext* ctx, VarName*& labels, std::string_view name, bool create);
// Puts a constant (in working memory) at the head of the list.
void AddConst(InstanceContext* ctx, ConstDef*& constants, std::string_view name, std::string_view value);
// value := the newest constant of that name (empty when there is none, the
// result is then FALSE), cut to valueCap bytes (terminated only when shorter).
bool LookupConst(InstanceContext* ctx, const ConstDef* constants, std::string_view name, char* value,
                 int32_t valueCap);
// result := s with its first UTF-8 character lower-cased, cut to resultCap bytes
// (terminated only when shorter).
void LowerFirstChar(InstanceContext* ctx, std::string_view s, char* result, int32_t resultCap);
// Puts one byte of a UTF-8 character into buffer at position: 2 when the
// character is complete, 1 while it goes on, 0 when it is malformed or there
// is no room.
int32_t AddUTF8Byte(InstanceContext* ctx, char* buffer, int32_t bufferCap, int32_t& position,
                    int32_t& expectedLength, uint8_t byte);

// --- alternatives -----------------------------------------------------------

// Orders two alternatives by their lower-cased attribute-5 strings; a term
// without one comes first.
ModStrings::CompareResult CompareAltKeys(InstanceContext* ctx, const NetTerm* a, const NetTerm* b);
// Sorts a chain of alternatives (stable).
void SortAlternatives(InstanceContext* ctx, NetTerm*& chain);
// Inserts term into the search tree at root.
void InsertAlternative(InstanceContext* ctx, NetTerm*& root, NetTerm* term);
// Arranges a sorted chain as a tree at root: the unkeyed alternatives chained
// in written order, the keyed ones as a balanced tree after the last of them.
// chain := nullptr.
void BuildAltTree(InstanceContext* ctx, NetTerm*& root, NetTerm*& chain);

// --- compiler ---------------------------------------------------------------

// knowledge := the network flattened into a new record in memKind, or nullptr
// when a production was never defined (reported as not found) or the network
// exceeds the 16-bit indexes of the record (error -302).
void CompilePreprocNetwork(InstanceContext* ctx, PreprocNetwork* network, MIRTMem::MemKind memKind,
                           MIRTKnowlDef::PreprocKnowledge*& knowledge);
// Frees a record made in dynamic memory; records of other kinds stay. knowledge := nullptr.
void DisposePreprocKnowledge(InstanceContext* ctx, MIRTKnowlDef::PreprocKnowledge*& knowledge);

}  // namespace mirt::MIRTUserKnowl
