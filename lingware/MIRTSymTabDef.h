// Records of symbol tables and property tables. The lingware reader (and, in
// tests, the table builders) make them in the memory of a lingware file; after
// that they are only read, so any number of threads may query one table at once.
// The module has no procedures and no variables; it only registers.
#pragma once

#include <cstdint>

#include "runtime/MIRTDynArrDef.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTSymTabDef {

using MIRTDynArrDef::DynArr;

// Chains of a symbol table; the hash of a text is h := (h * 113 + byte) mod 1013.
inline constexpr int32_t kSymBuckets = 1013;
inline constexpr int32_t kSymHashFactor = 113;
// Chains of a property table, indexed by symbol mod 1000.
inline constexpr int32_t kPropBuckets = 1000;
// Values a feature vector record holds.
inline constexpr int32_t kFeatVecCap = 9;

// One symbol: its number, the position of its text in the table's string store
// and the next symbol of the same chain.
struct SymEntry {
    int32_t id;
    int32_t textPos;
    SymEntry* next;
};

// An alphabet. Valid symbol numbers are 1 to nrSyms - 1.
struct SymTable {
    int32_t tag;          // 1 once built
    DynArr* strings;      // string store of every symbol text
    int32_t nrSyms;
    DynArr* entries;      // pointer array: element id is the SymEntry of symbol id
    SymEntry* buckets[kSymBuckets];
};

// A feature vector: count values, of which the record holds at most kFeatVecCap.
// A value with bit 15 set (negative) is a bound feature value; the others take
// part in no comparison.
struct FeatVec {
    uint16_t count;
    int16_t values[kFeatVecCap];
};

// A node of a value tree (interpreted by the stages that use such properties).
struct ValueTree {
    ValueTree* left;
    ValueTree* right;
    int16_t value1;
    int16_t value2;
};

// One property of a symbol, optionally under a feature condition.
struct PropEntry {
    PropEntry* next;
    int16_t sym;
    const FeatVec* cond;  // nullptr: unconditional
    int16_t prop;
    bool isTree;          // TRUE: the value is the tree below, not a number
    int32_t value;
    const ValueTree* tree;
};

// Properties of the symbols of an alphabet.
struct PropTable {
    int32_t tag;  // 1 once built
    bool flag;    // read from the lingware file with the table
    int32_t reserved;
    PropEntry* buckets[kPropBuckets];
};

// Registers "MIRTSymTabDef".
void Init(InstanceContext* ctx);

}  // namespace mirt::MIRTSymTabDef
