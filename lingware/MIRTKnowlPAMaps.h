// Phonetic-alphabet maps of MIRTKnowl: finding a voice's input and output
// maps by name, reading phonetic-alphabet (PA) text into IPA symbols, the
// phone features of IPA symbols and their distance under a phonetic
// similarity function, the nearest PA symbol of an IPA phone or segment, the
// hint table, the similarity threshold and the voice's template-set table.
//
// The maps, similarity functions and property tables are lingware records
// that are only read here, so any thread may query them at once. Found maps
// point into the tables given; nothing returned is owned by the caller. The
// procedures that change something change only the tables or texts passed
// to them. Traces go through the instance's console (knowledge trace level).
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTKnowl {

// Phone feature record: kind 0 and 1 phones with two graded features a and b
// and a set of 32 elements, kind 2 phones with the one feature a, kind 3 modifiers.
using PhoneFeat = MIRTKnowlDef::PAOutItem;

// Capacities of the texts SplitPAName produces.
inline constexpr int32_t kPAAlphabetCap = MIRTKnowlDef::kPAAlphabetLen;
inline constexpr int32_t kPALanguageCap = 10;
// The template sets a voice holds.
inline constexpr int32_t kProsoTmplSlots = 50;
static_assert(kProsoTmplSlots == MIRTKnowlDef::kVoiceProsoTmpls);
// Distance of no entry at all.
inline constexpr int32_t kNoDistance = 100000000;
// The alphabet of the engine's own output maps ("_" and the language follow).
inline constexpr std::string_view kOwnAlphabet = "x-MIRT-mirtpa";

// Implementation slots read here: the IPA tie symbol and the IPA properties.
inline constexpr int32_t kSlotIPATie = 32;
inline constexpr int32_t kSlotIPAKind = 90;
inline constexpr int32_t kSlotIPAFeat0B = 91;  // b of kind 0
inline constexpr int32_t kSlotIPAFeat0A = 92;  // a of kind 0
inline constexpr int32_t kSlotIPAFeat1A = 93;  // a of kind 1
inline constexpr int32_t kSlotIPAFeat1B = 94;  // b of kind 1
inline constexpr int32_t kSlotIPAMod1 = 95;    // the three modifier codes of a phone
inline constexpr int32_t kSlotIPAMod2 = 96;
inline constexpr int32_t kSlotIPAMod3 = 97;
inline constexpr int32_t kSlotIPAModCode = 98;  // code of a modifier; a of kind 2

// Statuses of PAStrGetIPASeq.
inline constexpr int32_t kPAOk = 0;
inline constexpr int32_t kPAEnd = 1;
inline constexpr int32_t kPAUnknown = 2;
inline constexpr int32_t kPATooMany = 3;

// The PA symbols chosen for a segment: one, or one for each of its two parts.
struct PAPair {
    int16_t syms[2];
    int32_t count;
};

// --- names ------------------------------------------------------------------------

// alphabet := name; when name ends in "_", 2 or 3 letters, "-" and 2 letters, alphabet
// is cut before the "_", language := the rest and ok := TRUE (else language empty).
void SplitPAName(InstanceContext* ctx, std::string_view name, char* alphabet, int32_t alphabetCap, char* language,
                 int32_t languageCap, bool& ok);
// map := the first input map of table (up to its first empty slot) whose name equals
// name in lower case; with exact FALSE only the alphabet parts are compared. nullptr: none.
void FindPAInpMap(InstanceContext* ctx, const MIRTKnowlDef::PAInpMapTable* table, std::string_view name, bool exact,
                  MIRTKnowlDef::PAInpMap*& map);
// map := the first output map named name in lower case; an empty name stands for
// "x-MIRT-mirtpa_" + language. nullptr: none.
void FindPAOutMap(InstanceContext* ctx, const MIRTKnowlDef::PAOutMapTable* table, std::string_view language,
                  std::string_view name, MIRTKnowlDef::PAOutMap*& map);
// Puts the maps of list (up to its first empty slot) in front of the maps of table, as
// many as fit in its 128 slots; complete := none was left out.
void AddPAInpMaps(InstanceContext* ctx, MIRTKnowlDef::PAInpMapTable* table, const MIRTKnowlDef::PAInpMapTable* list,
                  bool& complete);
// The same for output maps and their 32 slots.
void AddPAOutMaps(InstanceContext* ctx, MIRTKnowlDef::PAOutMapTable* table, const MIRTKnowlDef::PAOutMapTable* list,
                  bool& complete);
// Appends set to the count template sets of tmpls while fewer than 50 are stored;
// ok := FALSE when a set was not stored. A NIL set changes nothing.
void AddProsoTemplate(InstanceContext* ctx, int32_t& count, MIRTKnowlDef::ProsoTmplSet* (&tmpls)[kProsoTmplSlots],
                      MIRTKnowlDef::ProsoTmplSet* set, bool& ok);

// The same on a voice: its paInpMaps, paOutMaps, language and template table
// (a NIL voice finds nothing and takes nothing).
void FindVoicePAInpMap(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view name,
                       bool exact, MIRTKnowlDef::PAInpMap*& map);
// TRUE when the voice has the output map; map := it, nullptr when none.
bool FindVoicePAOutMap(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view name,
                       MIRTKnowlDef::PAOutMap*& map);
void AddPAInpMaps(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge* voice, const MIRTKnowlDef::PAInpMapTable* list,
                  bool& complete);
void AddPAOutMaps(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge* voice, const MIRTKnowlDef::PAOutMapTable* list,
                  bool& complete);
void AddProsoTemplate(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge* voice, MIRTKnowlDef::ProsoTmplSet* set,
                      bool& ok);

// TRUE when text begins with "{V:" or "{L:".
bool HasAlphabetPrefix(InstanceContext* ctx, std::string_view text);
// The symbol of "{L:" + name + "}" (cut to 21 characters) in table, -1 when none.
int32_t AlphabetSymId(InstanceContext* ctx, const MIRTKnowlDef::SymTable* table, std::string_view name);
// The same for "{V:" + name + "}"; "mirtpa"/"MIRTPA" and "xsampa"/"XSAMPA" stand for
// "x-MIRT-mirtpa" and "x-MIRT-x-sampa".
int32_t VoiceAlphabetSymId(InstanceContext* ctx, const MIRTKnowlDef::SymTable* table, std::string_view name);
// name := the text of sym without its first three characters and its last one.
void AlphabetSymName(InstanceContext* ctx, const MIRTKnowlDef::SymTable* table, int32_t sym, char* name,
                     int32_t nameCap);

// --- PA text ----------------------------------------------------------------------

// Removes the characters below 33 from s; a map without a separator keeps the first
// character of each run of them that stands between two symbols.
void NormalizePAString(InstanceContext* ctx, const MIRTKnowlDef::PAInpMap* map, char* s, int32_t sCap);
// pos, len := the first separator of s: the map's separator text, or a character below
// 33 when the map has none; pos := -1 when there is none.
void FirstPASeparator(InstanceContext* ctx, const MIRTKnowlDef::PAInpMap* map, std::string_view s, int32_t& pos,
                      int32_t& len);
// The separator after the one at pos (of length len), in the same way.
void NextPASeparator(InstanceContext* ctx, const MIRTKnowlDef::PAInpMap* map, std::string_view s, int32_t& pos,
                     int32_t& len);
// Writes the map's separator (" " when it has none) at pos of out; pos moves past it.
void AppendPASeparator(InstanceContext* ctx, const MIRTKnowlDef::PAInpMap* map, char* out, int32_t outCap,
                       int32_t& pos);
// Strips the separators at the start and at the end of s.
void TrimPAString(InstanceContext* ctx, const MIRTKnowlDef::PAInpMap* map, char* s, int32_t sCap);
// The IPA symbols of the PA symbol at pos of s into ipa (zero-terminated when there is
// room); pos moves past it. A character below 33 gives sepIpa. status: kPAOk, kPAEnd
// at the end of s or a zero, kPAUnknown, kPATooMany (both with a console line).
void PAStrGetIPASeq(InstanceContext* ctx, const MIRTKnowlDef::PAInpMap* map, int16_t sepIpa, std::string_view s,
                    int32_t& pos, int16_t* ipa, int32_t ipaCap, int32_t& status);

// --- IPA features ------------------------------------------------------------------

// Writes the texts of the symbols of ipa (up to its first 0) to the console.
void WriteIPASeq(InstanceContext* ctx, const MIRTKnowlDef::SymTable* table, const int16_t* ipa, int32_t count);
// The kind of sym (its property of slot 90), -1 when it has none.
int32_t IPASymClass(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp,
                    const MIRTKnowlDef::ImplIds* implIds, int32_t sym);
// Applies one modifier code to feat (codes without an effect on its kind do nothing).
void ApplyIPAModifier(InstanceContext* ctx, PhoneFeat& feat, int32_t code);
// For sym above 0: a modifier symbol (kind 3) applies its code to feat and sets applied;
// a kind-1 symbol sets sameClass when feat is of kind 1 too.
void ApplyIPAModifierSym(InstanceContext* ctx, const MIRTKnowlDef::ImplIds* implIds,
                         const MIRTSymTabDef::PropTable* ipaProp, int32_t sym, PhoneFeat& feat, bool& applied,
                         bool& sameClass);
// feat := the features of the one symbol sym, its own modifier codes applied.
void GetIPAPhoneFeatures(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp,
                         const MIRTKnowlDef::ImplIds* implIds, int32_t sym, PhoneFeat& feat);
// Reads the phone at pos of ipa with the modifiers after it; pos moves past them.
// FALSE (pos unchanged) when there is no phone (kind 0 to 2) at pos.
bool ReadIPAPhone(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp,
                  const MIRTKnowlDef::ImplIds* implIds, const int16_t* ipa, int32_t count, int32_t& pos,
                  PhoneFeat& feat);
// Reads one phone with its modifiers from pos; used := the positions it took, 0 when
// there is no phone (feat.kind is its IPA class).
void MatchIPASegment(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp,
                     const MIRTKnowlDef::ImplIds* implIds, const int16_t* ipa, int32_t count, int32_t pos,
                     int32_t& used, PhoneFeat& feat);
// Reads one segment from pos: a phone, or two when a kind-0 phone is followed by the
// tie symbol or a kind-1 phone by another kind-1 symbol. parts := 0 (no phone), 1 or 2.
void ReadIPASegment(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp,
                    const MIRTKnowlDef::ImplIds* implIds, const int16_t* ipa, int32_t count, int32_t& pos,
                    PhoneFeat& left, PhoneFeat& right, int32_t& parts);

// --- similarity --------------------------------------------------------------------

// The weighted distance of two feature records (traced at knowledge trace level 3).
int32_t PhoneFeatureDistance(InstanceContext* ctx, const MIRTKnowlDef::PhonSimFunc* simFunc, const PhoneFeat& a,
                             const PhoneFeat& b);
// The distance of the nearest entry of outMap to feat; paSym := its symbol (the earlier
// of equal ones). No entry: kNoDistance and symbol 0. ipaSyms names entries in traces.
int32_t BestPAForPhone(InstanceContext* ctx, const MIRTKnowlDef::SymTable* ipaSyms,
                       const MIRTKnowlDef::PhonSimFunc* simFunc, const MIRTKnowlDef::PAOutMap* outMap,
                       const PhoneFeat& feat, int16_t& paSym);
// The nearest two-part entry, or the nearest one-part entries of each part, for a
// two-part segment; returns the distance.
int32_t BestPAForSegment(InstanceContext* ctx, const MIRTKnowlDef::SymTable* ipaSyms,
                         const MIRTKnowlDef::PhonSimFunc* simFunc, const MIRTKnowlDef::PAOutMap* outMap,
                         const PhoneFeat& left, const PhoneFeat& right, PAPair& pair);
// The PA symbols of the hint for exactly the sequence ipa: the first hint whose every
// segment is an entry of outMap. found FALSE when there is none.
void MapIPASeqByHint(InstanceContext* ctx, const MIRTKnowlDef::ImplIds* implIds,
                     const MIRTKnowlDef::PhonSimFunc* simFunc, const MIRTSymTabDef::PropTable* ipaProp,
                     const MIRTKnowlDef::PAOutMap* outMap, const int16_t* ipa, int32_t count, int16_t* pa,
                     int32_t paCap, int32_t& paCount, bool& found);
// TRUE when a mapping of ipa at distance dist (of parts parts) is too far to be used.
bool ExceedsSimThreshold(InstanceContext* ctx, const MIRTKnowlDef::PhonSimFunc* simFunc, const int16_t* ipa,
                         int32_t count, int32_t dist, int32_t parts, int32_t mode);

}  // namespace mirt::MIRTKnowl
