// The object layer of the lingware reader, for the readers of KB contents:
// typed values from the open file, object references and shared objects,
// dynamic arrays and end checks. Every procedure reads from the file that
// OpenPIL opened in this instance.
//
// Corruption: a procedure that finds corrupt data records -302 (the first
// error only, as always) and throws Corrupt, which OpenPIL and ReadPIL catch,
// so reading stops at the first corruption. Content readers therefore need no
// status checks of their own. New objects are zero-filled permanent memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefVoice.h"
#include "lingware/MIRTPIL.h"
#include "lingware/MIRTSymTabDef.h"
#include "runtime/MIRTDynArrDef.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPIL {

// Thrown after a corruption has been recorded; never leaves OpenPIL or ReadPIL.
struct Corrupt {};

// Records -302 with the message (formatted like MIRTOS.RaiseError) and throws Corrupt.
[[noreturn]] void Fail(InstanceContext* ctx, std::string_view fmt, std::string_view s1 = {}, int32_t i1 = 0);

// --- typed values ---------------------------------------------------------------

// A signed integer of the container's encoding.
int32_t ReadInt(InstanceContext* ctx);
// An integer that must fit 16 bits.
int16_t ReadShort(InstanceContext* ctx);
// A set of 0 to 31.
uint32_t ReadSet(InstanceContext* ctx);
// A 32-bit real (mantissa and exponent).
float ReadReal(InstanceContext* ctx);
// A byte: TRUE only when it is 1.
bool ReadBool(InstanceContext* ctx);
// A string of at most textCap bytes into text (terminated when shorter).
void ReadString(InstanceContext* ctx, char* text, int32_t textCap);
// A length of at most charsCap and that many bytes (not terminated); returns the length.
int32_t ReadCharSeq(InstanceContext* ctx, char* chars, int32_t charsCap);
// n raw bytes.
void ReadRaw(InstanceContext* ctx, void* dst, int32_t n);
// count offset-binary 16-bit values (low byte first, value + 32768).
void ReadOffsetInt16Array(InstanceContext* ctx, int16_t* values, int32_t count);

// --- object references ----------------------------------------------------------

// What a reference gave: the object (nullptr for NIL), its element count as
// written (0 for a single object; a back-reference gives the count of the
// object it names) and whether its content follows in the file.
struct ObjRef {
    void* obj = nullptr;
    int32_t count = 0;
    bool isNew = false;

    template <class T>
    T* As() const {
        return static_cast<T*>(obj);
    }
};

// Bytes of one object of the type; an unknown type is corruption.
int32_t PILObjTypeSize(InstanceContext* ctx, int32_t type);
// Any reference to an object of the expected type.
ObjRef ReadObjRef(InstanceContext* ctx, int32_t expectedType);
// One object, new or shared (no array).
ObjRef ReadObj(InstanceContext* ctx, int32_t expectedType);
// NIL or one new, unshared object.
ObjRef ReadSingleNew(InstanceContext* ctx, int32_t expectedType);
// An array of at least one element, new or shared.
ObjRef ReadArrayRef(InstanceContext* ctx, int32_t expectedType);
// An array of integers (type 4) with its elements when new; count := its element count.
int32_t* ReadIntArray(InstanceContext* ctx, int32_t& count);
// A dynamic array in permanent memory (nullptr for NIL).
MIRTDynArrDef::DynArr* ReadDynArr(InstanceContext* ctx);
// The next bucket index of a hash table of bucketCount chains; -1 when the table ends.
int32_t ReadBucket(InstanceContext* ctx, int32_t bucketCount);
// Reads the check value that ends many KB contents.
void ReadEndCheck(InstanceContext* ctx);

// Reads the size of the shared-object table and makes it (working memory of the read).
void InitObjTable(InstanceContext* ctx);

// --- KB contents ------------------------------------------------------------------

// Reads the content of one KB of entry.type into entry.words (all 0 on entry);
// returns TRUE when it read a new record.
using KbContentReader = bool (*)(InstanceContext* ctx, KbEntry& entry);

// A record with pointers of its own that the KB array holds as distances
// (made relative when the record is read for an entry) and that each list node
// gets as an absolute copy in dynamic memory.
struct KbInnerRecord {
    int32_t word;   // the content word that holds the record
    int32_t bytes;  // size of the record
    // Moves the record's own pointers by base (relative: to distances), as the entry's words say.
    void (*move)(void* record, const MIRTKnowlDef::KbWord* words, uintptr_t base, bool relative);
};

// How the KB array holds a KB type.
struct KbTypeInfo {
    KbContentReader read;   // nullptr: the type has no content (KBTypeNil) or is refused
    uint32_t pointerWords;  // bit w: content word w holds a record pointer
    const KbInnerRecord* inner = nullptr;
};

// The entry of type in the table of KB types; nullptr for a type that is refused.
const KbTypeInfo* KbTypeInfoOf(MIRTKnowlDef::KBType type);

// --- helpers of the content readers ---------------------------------------------

// n as a 16-bit field; out of range is corruption.
int16_t ShortOf(InstanceContext* ctx, int32_t n);
// One new, unshared object of type (NIL is corruption).
void* NewRequiredObj(InstanceContext* ctx, int32_t type);
template <class T>
T* NewRequired(InstanceContext* ctx, int32_t type) {
    return static_cast<T*>(NewRequiredObj(ctx, type));
}
// count (0 to 9) and count short integers into fv.
void ReadFeatValues(InstanceContext* ctx, MIRTSymTabDef::FeatVec& fv, int32_t count);

// Reads a record of type T (one object of objType) into content word 0, filled when new.
template <class T, int32_t objType, void (*fill)(InstanceContext*, T&)>
bool ReadKbRecord(InstanceContext* ctx, KbEntry& entry) {
    ObjRef ref = ReadObj(ctx, objType);
    entry.words[0] = reinterpret_cast<MIRTKnowlDef::KbWord>(ref.obj);
    if (ref.isNew) fill(ctx, *ref.As<T>());
    return ref.isNew;
}

// --- language tables, properties, lexicons, networks, language detection ----------
bool ReadLingTablesKb(InstanceContext* ctx, KbEntry& entry);
bool ReadPropTableKb(InstanceContext* ctx, KbEntry& entry);
// Content word 0: the compressed flag; word 1: the lexicon.
bool ReadLexiconKb(InstanceContext* ctx, KbEntry& entry);
bool ReadPreprocKnowledgeKb(InstanceContext* ctx, KbEntry& entry);
bool ReadLangDetMapKb(InstanceContext* ctx, KbEntry& entry);
// The lexicon of a KBTypeLex entry.
extern const KbInnerRecord kLexiconRecord;

// --- grammars, automata, transducers, accentuation-phrasing rules -----------------
bool ReadGrammarKb(InstanceContext* ctx, KbEntry& entry);
bool ReadNfaKb(InstanceContext* ctx, KbEntry& entry);
bool ReadFstKb(InstanceContext* ctx, KbEntry& entry);
bool ReadAccPhrRulesKb(InstanceContext* ctx, KbEntry& entry);
// A transducer (one object, type 41), also inside other KB contents.
MIRTKnowlDef::FstRecord* ReadFst(InstanceContext* ctx);

// --- readers of voice and corpus KBs (content word 0: the record) -----------------

bool ReadPAInpMaps(InstanceContext* ctx, KbEntry& entry);
bool ReadPAOutMaps(InstanceContext* ctx, KbEntry& entry);
bool ReadPhonSimFunc(InstanceContext* ctx, KbEntry& entry);
bool ReadUSelParams(InstanceContext* ctx, KbEntry& entry);
bool ReadProsoTmplSet(InstanceContext* ctx, KbEntry& entry);
bool ReadPostprocParams(InstanceContext* ctx, KbEntry& entry);
bool ReadCorpusDescr(InstanceContext* ctx, KbEntry& entry);
bool ReadSymUnits(InstanceContext* ctx, KbEntry& entry);
bool ReadAcUnits(InstanceContext* ctx, KbEntry& entry);
bool ReadCorpDecompr(InstanceContext* ctx, KbEntry& entry);
bool ReadLenDecTab(InstanceContext* ctx, KbEntry& entry);
// The elements and the acoustic units of KBTypeSymUnits and KBTypeAcUnits entries.
extern const KbInnerRecord kSymUnitsRecord;
extern const KbInnerRecord kAcUnitsRecord;

// A property table (object type 18) with its content when new; nullptr for NIL.
MIRTSymTabDef::PropTable* ReadPropTable(InstanceContext* ctx);

}  // namespace mirt::MIRTPIL
