// Queries on symbol tables and property tables. The module keeps no state and
// only reads the tables, so any thread may query any table at the same time;
// results point into the table and live as long as it does.
//
// Misuse (a NIL table, an illegal symbol number) prints one "*** " line on the
// console and gives a neutral result; nothing is recorded as an error.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTSymTabDef.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTSymTab {

using MIRTSymTabDef::FeatVec;
using MIRTSymTabDef::PropEntry;
using MIRTSymTabDef::PropTable;
using MIRTSymTabDef::SymEntry;
using MIRTSymTabDef::SymTable;

// Registers "MIRTSymTab" and initialises MIRTOS, MIRTMem, MIRTDynArr and MIRTSymTabDef.
void Init(InstanceContext* ctx);

// The chain of a text: its bytes (unsigned, up to its first zero) hashed modulo 1013.
int32_t TextBucket(std::string_view text);
// The chain of a symbol in a property table.
int32_t SymBucket(int32_t sym);

// --- symbol tables ----------------------------------------------------------

// nrSyms of the table (0 for NIL).
int32_t NrSyms(InstanceContext* ctx, const SymTable* table);
// The number of the symbol whose text is text (up to its first zero); -1 when there is none.
int32_t KnownSymId(InstanceContext* ctx, const SymTable* table, std::string_view text);
// Copies the text of sym into text (cut to textCap); empty for an illegal number, "???" for NIL.
void SymString(InstanceContext* ctx, const SymTable* table, int32_t sym, char* text, int32_t textCap);
// Writes the text of sym to the console ("???" for a NIL table).
void WriteSym(InstanceContext* ctx, const SymTable* table, int32_t sym);

// --- property tables ----------------------------------------------------------

// TRUE when cond is NIL, or when both have the same count and no position holds
// bound values in both that differ. A NIL given vector counts as one of count 0.
bool FeatVecMatches(const FeatVec* cond, const FeatVec* given);
// TRUE when any entry belongs to sym.
bool HasProp(InstanceContext* ctx, const PropTable* table, int32_t sym);
// The first unconditional entry of sym and prop in chain order, or nullptr.
const PropEntry* FirstVal(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop);
// The first entry of sym and prop whose condition matches fv, or nullptr.
const PropEntry* FirstFeatMatchedVal(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop,
                                     const FeatVec* fv);
// The next entry after entry (same chain, sym and prop) whose condition matches fv, or nullptr.
const PropEntry* NextFeatMatchedVal(InstanceContext* ctx, const PropEntry* entry, const FeatVec* fv);
// The value of FirstVal, or -1 when there is none.
int32_t IntPropVal(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop);
// TRUE when an entry of sym and prop has this value, whatever its condition.
bool HasIntPropValue(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop, int32_t value);

// entry := FirstVal; value := its value, 0 when there is none.
void FirstValEntry(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop,
                   const PropEntry*& entry, int32_t& value);
// entry := the next unconditional entry of the same sym and prop; value, 0 when there is none.
void NextValEntry(InstanceContext* ctx, const PropEntry*& entry, int32_t& value);
// As FirstValEntry, with value -1 when there is none.
void FirstIntVal(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop, const PropEntry*& entry,
                 int32_t& value);
// As NextValEntry, with value -1 when there is none.
void NextIntVal(InstanceContext* ctx, const PropEntry*& entry, int32_t& value);
// entry := FirstFeatMatchedVal; value := its value, -1 when there is none.
void FirstFeatMatchedIntVal(InstanceContext* ctx, const PropTable* table, int32_t sym, int32_t prop,
                            const FeatVec* fv, const PropEntry*& entry, int32_t& value);
// entry := NextFeatMatchedVal; value := its value, -1 when there is none.
void NextFeatMatchedIntVal(InstanceContext* ctx, const FeatVec* fv, const PropEntry*& entry, int32_t& value);

}  // namespace mirt::MIRTSymTab
