// Knowledge queries of MIRTKnowl: language-detection scores, lookups in the
// word-analysis automaton and in transducers, terminal categories, the
// unification of category feature sequences, the lookup of accentuation and
// phrasing rules and tests of phone properties named by implementation slots.
//
// The knowledge records are only read, so any thread may query them. The
// unification uses the instance's bindings and trail (MIRTKnowl's variable
// block): every call leaves every variable bound to itself and the trail empty,
// also when it halts. Cursors point into the knowledge records and live as
// long as they do.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTSymTabDef.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTKnowl {

// Values a category feature sequence holds.
inline constexpr int32_t kCatSeqCap = 9;
// Variables of the bindings; each side of a unification owns kScopeVars of them.
inline constexpr int32_t kBindings = 150;
inline constexpr int32_t kScopeVars = 50;

// A category feature sequence: a negative value is a constant (the symbol of
// symTab4 negated), a value of 0 or more a variable number.
struct CatSeq {
    int16_t count;  // 0 to kCatSeqCap
    int16_t values[kCatSeqCap];
};

// The sequence of a feature vector (empty for NIL; at most kCatSeqCap values).
CatSeq CatSeqOf(const MIRTSymTabDef::FeatVec* feat);

// Where a rule lookup stands: the rule set, the category and features asked
// for and the rule found last.
struct AccPhrCursor {
    const MIRTKnowlDef::AccPhrRules* rules;
    int32_t catId;
    CatSeq catSeq;
    const MIRTKnowlDef::AccPhrRule* node;
};

// --- language detection ------------------------------------------------------------

// The log-probability score of text[start .. start + count) (up to its first zero,
// lowered, markup "<...>" passed over) under the n-gram table; -20.0 for no characters.
float LangDetScore(InstanceContext* ctx, const MIRTKnowlDef::NgramTable* table, std::string_view text,
                   int32_t start, int32_t count);

// --- word-analysis automaton and transducers ------------------------------------------

// startState of the automaton.
int32_t GramStartCat(InstanceContext* ctx, const MIRTKnowlDef::NfaRecord* nfa);
// The first transition with this symbol (compared as 16 bits); from, to, value := -1 and
// cursor := nullptr when there is none.
void FirstGramEntry(InstanceContext* ctx, const MIRTKnowlDef::NfaRecord* nfa, int32_t symbol,
                    const MIRTKnowlDef::NfaTransition*& cursor, int32_t& from, int32_t& to, int32_t& value);
// The next transition with this symbol after the cursor; -1s when there is none.
void NextGramEntry(InstanceContext* ctx, int32_t symbol, const MIRTKnowlDef::NfaTransition*& cursor, int32_t& from,
                   int32_t& to, int32_t& value);
// The first transition without symbol leaving state; isFinal := it enters finalState.
// to, value := -1, isFinal := FALSE and cursor := nullptr when there is none.
void FirstGramEntry2(InstanceContext* ctx, const MIRTKnowlDef::NfaRecord* nfa, int32_t state,
                     const MIRTKnowlDef::NfaTransition*& cursor, int32_t& to, bool& isFinal, int32_t& value);
// The next such transition after the cursor.
void NextGramEntry2(InstanceContext* ctx, const MIRTKnowlDef::NfaRecord* nfa, int32_t state,
                    const MIRTKnowlDef::NfaTransition*& cursor, int32_t& to, bool& isFinal, int32_t& value);
// The transducer's next state from state (counted from 1) over the pair's class,
// sign-extended from 16 bits; 0 (no transition) outside the table.
int32_t FstNextState(InstanceContext* ctx, const MIRTKnowlDef::FstRecord* fst, int32_t state,
                     const MIRTKnowlDef::FstPair* pair);

// --- categories ----------------------------------------------------------------------

// The category and feature sequence of a terminal symbol; first := sym and an
// empty sequence when the tables hold none for it.
void GetTerminalCats(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, int32_t sym, int32_t& first,
                     CatSeq& seq);

// Binds every variable to itself and empties the trail.
void InitBindings(InstanceContext* ctx);
// Binds every variable of the trail to itself again; the trail is emptied.
void UndoBindings(InstanceContext* ctx);
// Unifies a with b, whose variable numbers are shifted by offset, binding variables
// (and recording them on the trail). Halts on a variable of kScopeVars or more.
bool UnifySeqs(InstanceContext* ctx, const CatSeq& a, const CatSeq& b, int32_t offset);
// dst := src with every value dereferenced; halts when a variable of kScopeVars or more results.
void ResolveSeq(InstanceContext* ctx, const CatSeq& src, CatSeq& dst);
// Unifies sc1A with sc1B; on success retOut := retIn resolved and ok := TRUE. Bindings are undone.
void UnifyCat(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, const CatSeq& sc1A, const CatSeq& sc1B,
              const CatSeq& retIn, CatSeq& retOut, bool& ok);
// As UnifyCat; the second pair must unify too (its B side on variables of its own).
void UnifyCat2(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, const CatSeq& sc1A, const CatSeq& sc1B,
               const CatSeq& sc2A, const CatSeq& sc2B, const CatSeq& retIn, CatSeq& retOut, bool& ok);
// TRUE when the ids are equal and seq1 is empty or seq2 unifies with it (bindings undone).
bool CatMatches(InstanceContext* ctx, int32_t id1, const CatSeq& seq1, int32_t id2, const CatSeq& seq2);

// --- accentuation and phrasing rules --------------------------------------------------------

// The first rule whose left side is the category catId with features that are
// empty or unify with catSeq; found := FALSE when there is none or the rule set is disabled.
void FirstAccPhrRule(InstanceContext* ctx, const MIRTKnowlDef::AccPhrRules* rules, int32_t catId,
                     const CatSeq& catSeq, bool& found, AccPhrCursor& cursor);
// The next rule after the cursor for the recorded category and features.
void NextAccPhrRule(InstanceContext* ctx, bool& found, AccPhrCursor& cursor);

// --- phones -------------------------------------------------------------------------------

// mapped := the phone's value of the property in slot 43, value := that of slot 44;
// the phone itself and 0 when mapped < 1 or value < 0.
void GetMappedPhone(InstanceContext* ctx, const MIRTKnowlDef::ImplIds* implIds,
                    const MIRTSymTabDef::PropTable* propTable, int32_t phone, int32_t& mapped, int32_t& value);
// TRUE when the phone has value 1 for the property of that implementation slot.
bool TestPhoneProp59(InstanceContext* ctx, const MIRTSymTabDef::PropTable* propTable,
                     const MIRTKnowlDef::ImplIds* implIds, int32_t phone);
bool TestPhoneProp78(InstanceContext* ctx, const MIRTSymTabDef::PropTable* propTable,
                     const MIRTKnowlDef::ImplIds* implIds, int32_t phone);
bool TestPhoneProp80(InstanceContext* ctx, const MIRTSymTabDef::PropTable* propTable,
                     const MIRTKnowlDef::ImplIds* implIds, int32_t phone);
bool TestPhoneProp82(InstanceContext* ctx, const MIRTSymTabDef::PropTable* propTable,
                     const MIRTKnowlDef::ImplIds* implIds, int32_t phone);
// TestPhoneProp78, or failing that the same test for slot 79.
bool TestPhoneProp78or79(InstanceContext* ctx, const MIRTSymTabDef::PropTable* propTable,
                         const MIRTKnowlDef::ImplIds* implIds, int32_t phone);
// 1 to 4 give 4, 3, 2, 1; anything else 0.
int32_t InvertRank4(int32_t n);

}  // namespace mirt::MIRTKnowl
