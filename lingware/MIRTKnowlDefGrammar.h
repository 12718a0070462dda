// Records of the word grammar, the word-analysis automaton, the transducers
// and the accentuation-phrasing rules. The lingware reader is their only
// constructor and makes them in the permanent memory of a lingware file;
// after that they are only read, so any number of threads may read them.
#pragma once

#include <cstdint>

#include "lingware/MIRTSymTabDef.h"
#include "runtime/MIRTDynArrDef.h"

namespace mirt::MIRTKnowlDef {

using MIRTDynArrDef::DynArr;
using MIRTSymTabDef::FeatVec;

// The chain of a signed key in a table of chains chains: key modulo chains,
// taken in 0 to chains - 1 also for a negative key.
constexpr int32_t ChainOf(int32_t key, int32_t chains) {
    int32_t r = key % chains;
    return r < 0 ? r + chains : r;
}

// --- word grammar -----------------------------------------------------------------

inline constexpr int32_t kGramChains = 1013;
inline constexpr int32_t kCatSetChains = 16;

struct GrammarRule {
    uint8_t flag;
    int16_t lhs;
    int16_t rhs1;  // 0: none
    int16_t rhs2;  // 0: none
    const FeatVec* lhsFeat;
    const FeatVec* rhs1Feat;
    const FeatVec* rhs2Feat;
    int32_t value;
    GrammarRule* next;   // unaryRules and byRight
    GrammarRule* next2;  // byLeft
};

struct CatSetEntry {
    CatSetEntry* next;
    int16_t sym;
};

// A set of symbols in 16 chains.
struct CatSet {
    CatSetEntry* chains[kCatSetChains];
};

struct CatSetMapEntry {
    CatSetMapEntry* next;
    int16_t sym;
    CatSet* set;
};

// Symbols mapped to symbol sets, in 16 chains.
struct CatSetMap {
    CatSetMapEntry* chains[kCatSetChains];
};

// KBTypeGram.
struct WordGrammar {
    int16_t startCat;
    int16_t reserved;
    GrammarRule* unaryRules;                 // rules without a right-hand category
    GrammarRule* byRight[kGramChains];       // chain rhs2, or rhs1 when rhs2 is 0 (through next)
    GrammarRule* byLeft[kGramChains];        // chain rhs1 (through next2)
    CatSetMap* catSets;
};

// --- word-analysis automaton --------------------------------------------------------

struct NfaTransition {
    int16_t fromState;
    int16_t toState;
    int16_t symbol;  // 0: none
    int32_t value;
    NfaTransition* next;
};

// KBTypeNFA.
struct NfaRecord {
    int16_t startState;
    int16_t finalState;
    NfaTransition* bySymbol[kGramChains];  // transitions with a symbol, chain symbol
    NfaTransition* byState[kGramChains];   // transitions without, chain fromState
};

// --- transducers ------------------------------------------------------------------------

inline constexpr int32_t kFstPairLists = 200;

struct FstPair {
    FstPair* next;
    int16_t input;
    int16_t output;
    int16_t pairClass;
};

// KBTypeFST.
struct FstRecord {
    FstPair* pairLists[kFstPairLists];  // list input mod 200, as the file gives it
    int32_t nrPairClasses;              // columns of transitions
    DynArr* transitions;                // 16-bit next states: row state - 1, column pair class - 1
    int32_t modeDigits;                 // decimal digits read as options
};

// --- accentuation and phrasing rules ----------------------------------------------------

inline constexpr int32_t kAccPhrChains = 50;
inline constexpr int32_t kNamedListNameLen = 50;

// A category with features in a list.
struct CatFeatItem {
    int16_t cat;
    const FeatVec* feat;
    CatFeatItem* next;
};

struct NamedListItem {
    uint8_t flag;
    int32_t a;
    int32_t b;
    NamedListItem* next;
};

struct NamedList {
    char name[kNamedListNameLen];  // zero-terminated when shorter
    int32_t value;
    NamedListItem* items;
    NamedList* next;
};

// Kinds of a value term.
inline constexpr int32_t kTermAny = 0;
inline constexpr int32_t kTermCategory = 1;
inline constexpr int32_t kTermVariable = 2;
inline constexpr int32_t kTermConstant = 3;

struct ValueTerm {
    uint8_t negated;
    uint32_t ops;   // operator marks
    int32_t int1;
    int32_t kind;
    int32_t value;  // kinds 1 and 3; kind 2: the 16-bit variable category
    const FeatVec* feat;  // kind 2 only
    ValueTerm* next;
};

struct Alternative {
    int32_t kind;
    ValueTerm* terms;
    Alternative* next;
};

struct ProsProp {
    ValueTerm* term;
    int32_t prop;
    int32_t value;
    int32_t syllable;
    uint8_t rightSide;
    int32_t syllableSel;
    ProsProp* next;
};

struct AccPhrRule {
    int32_t cat;  // a symbol of symTab4 of the language tables
    ValueTerm* lhsTerm;
    ValueTerm* term1;
    ValueTerm* term2;
    ValueTerm* term3;
    Alternative* alternatives;
    int32_t param1;
    int32_t param2;
    int32_t param3;
    int32_t param4;
    int32_t param5;
    int32_t param6;
    ProsProp* props;
    Alternative* alternatives2;
    AccPhrRule* next;
    int32_t param7;
};

// KBTypeAccPhr.
struct AccPhrRules {
    uint8_t disabled;  // set: nothing else is held
    int32_t int1;
    int32_t int2;
    CatFeatItem* catList1;
    CatFeatItem* catList2;
    NamedList* namedList1;
    NamedList* namedList2;
    AccPhrRule* rules[kAccPhrChains];  // chain cat mod 50
};

}  // namespace mirt::MIRTKnowlDef
