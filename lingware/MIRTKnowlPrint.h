// Knowledge printers of MIRTKnowl, used by the traces of every stage so that
// all of them write the same notation: categories with their features, lexicon
// entries, transducer pairs, accentuation and phrasing rules, prosodic
// properties, boundary and phrase marks; and three procedures on zero-terminated
// 16-bit strings (IPA sequences).
//
// The printers write to the console (and the log file) through MIRTOS and
// build their texts in the instance's buffers of MIRTKnowl, so one instance
// prints from one thread at a time. The knowledge records are only read.
// Texts given back in a buffer are cut to its capacity, terminated when shorter.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlQueries.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTabDef.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTKnowl {

// --- 16-bit strings -------------------------------------------------------------------

// dst := src[from .. to - 1], zero-terminated when there is room; complete := all of
// it lay within src and fitted into dst.
void CopyU16Str(InstanceContext* ctx, const int16_t* src, int32_t srcCap, int32_t from, int32_t to, int16_t* dst,
                int32_t dstCap, bool& complete);
// -1, 0 or 1: the strings compared symbol by symbol as signed values; a proper prefix is the smaller.
int32_t CompareU16Str(InstanceContext* ctx, const int16_t* a, int32_t aCap, const int16_t* b, int32_t bCap);
// h := (h * 137 + symbol) mod m over the symbols (taken unsigned) up to the first 0; 0 for m < 1.
int32_t HashU16Str(InstanceContext* ctx, const int16_t* s, int32_t sCap, int32_t m);

// --- symbols and categories -------------------------------------------------------------

// text := the text of sym in symTab3.
void TablesSymString(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, int32_t sym, char* text,
                     int32_t textCap);
// text := "(" the values separated by "," ")": a variable n as "?n", a constant -c as the text of c in symTab4.
void CatSeqToText(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, const CatSeq& seq, char* text,
                  int32_t textCap);
// Writes the text of sym in symTab3.
void TablesWriteSym(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, int32_t sym);
// Writes the text of CatSeqToText.
void WriteCatSeq(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, const CatSeq& seq);
// Writes the category's text in symTab3, then its feature sequence when it has values.
void WriteCat(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, int32_t cat, const CatSeq& seq);

// --- lexicon entries ----------------------------------------------------------------------

// Writes the entry's phonetic string (extFile serves lexicons whose strings are external).
void WriteLexPhonString(InstanceContext* ctx, const MIRTLex::LexEntryPos& entry, MIRTBinFiles::BinFile* extFile);
// Writes the entry's word.
void WriteLexWord(InstanceContext* ctx, const MIRTLex::LexEntryPos& entry);

// --- transducer pairs -----------------------------------------------------------------------

// Mode 0 the input symbol, 1 the output symbol, 2 input "/" output; each symbol's
// text in double quotes, symbol 0 as a bare @. Other modes write nothing.
void WriteFstPair(InstanceContext* ctx, const MIRTSymTabDef::SymTable* table, const MIRTKnowlDef::FstPair* pair,
                  int32_t mode);
// WriteFstPair with symTab1.
void WriteTablesFstPair(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables,
                        const MIRTKnowlDef::FstPair* pair, int32_t mode);

// --- accentuation and phrasing rules ----------------------------------------------------------

// Writes a value term: "~" when negated, the term by kind, then its operator mark (nothing for NIL).
void WritePropValue(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables,
                    const MIRTKnowlDef::ValueTerm* term);
// Writes "^name --> category [ t1, t2, t3 ]" (no line end).
void WriteAccPhrRule(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables,
                     const MIRTKnowlDef::AccPhrRule* rule);
// Writes each alternative as prefix "[ terms ]" and its kind mark, "||" between them, one per line.
void WriteRuleAlternatives(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, std::string_view prefix,
                           const MIRTKnowlDef::Alternative* alternatives);
// text := the grade of a property value: "(no value)", "default", or one of five grades.
void WritePropTerm(InstanceContext* ctx, int32_t value, int32_t property, char* text, int32_t textCap);
// Writes a prosodic property: side, level, name, its term in parentheses, " = " and the grade (no line end).
void WriteProsProp(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, const MIRTKnowlDef::ProsProp* prop);
// Writes "<prom =", " [n] " and the term for each entry of a template, " >" and a line end.
void WriteProminence(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables,
                     const MIRTKnowlDef::ValueTerm* list);

// --- marks ------------------------------------------------------------------------------------

// text := the mark of a boundary type: 0 ".", 1 "-", 2 "|", 3 "/" ("???" for others).
void BoundaryTypeMark(InstanceContext* ctx, int32_t type, char* text, int32_t textCap);
// text := the name of a phrase type: 0 ".", 1 "P" ... 9 "E" ("???" for others).
void PhraseTypeName(InstanceContext* ctx, int32_t type, char* text, int32_t textCap);

}  // namespace mirt::MIRTKnowl
