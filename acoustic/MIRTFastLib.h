// Small conversions of unit selection, called for every candidate: element ids,
// the 32-bit phone-context word (FeatWord) and the two stored forms of a corpus
// element (the in-memory record of the description and the big-endian record of
// a corpus signal file), both unpacked into Ele and its short form EleShort.
//
// Everything here is a plain field operation: nothing allocates, fails or keeps
// state, so any thread may call any of it at any time, except ReadCorpusEle,
// which reads through a corpus record and belongs to that record's instance.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lingware/MIRTKnowlDefCorpus.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTCorp {
struct CorpusRec;
}

namespace mirt::MIRTFastLib {

// Element id = corpus number x kEleIdFactor + element number.
inline constexpr int32_t kEleIdFactor = 10000000;
inline constexpr int32_t kMaxCorpusNr = 9;
inline constexpr int32_t kNoEle = -1;
// One element record of a corpus signal file.
inline constexpr int32_t kFileEleBytes = 28;
using FileEleRecord = std::array<uint8_t, kFileEleBytes>;

// The phone-context word; bit 31 is always 0.
using FeatWord = uint32_t;

// (corpus number 0..9, element number); the empty pair is (0, -1).
struct ElePair {
    int32_t corpus = 0;
    int32_t number = kNoEle;
};

// The fields of a FeatWord, plus accCl derived from accCode on unpacking.
struct Features {
    int32_t tone = 0;      // 0..15
    int32_t toneL = 0;     // 0..15
    int32_t toneR = 0;     // 0..15
    int32_t nextBInd = 0;  // -2..5
    int32_t bBef = 0;      // boundary type 0..3
    int32_t bAft = 0;      // boundary type 0..3
    int32_t preNuc = 0;    // 0/1
    int32_t accCode = 0;   // 0..7
    int32_t phrType = 0;   // 0..15
    int32_t nextBnd = 0;   // 0..3
    int32_t fstPhr = 0;    // 0/1
    int32_t aftMain = 0;   // 0/1
    int32_t accCl = 0;     // 0..3, not packed
};

// One corpus element, unpacked.
struct Ele {
    int32_t corpus = -1;
    int32_t number = kNoEle;
    FeatWord context = 0;
    int16_t phone = 0;
    int16_t phL = 0;  // the neighbours in the recording
    int16_t phR = 0;
    uint16_t length = 0;  // samples of the whole phone
    uint8_t f0Beg = 0;  // units of 2 Hz
    uint8_t f0Mid = 0;
    uint8_t f0End = 0;
    uint8_t pf0Beg = 0;  // the F0 value where the signal is periodic there, else 0
    uint8_t pf0Mid = 0;
    uint8_t pf0End = 0;
    uint8_t rmsBeg = 0;  // units of 4
    uint8_t rmsMid = 0;
    uint8_t rmsEnd = 0;
    uint8_t glott = 0;
    int32_t qual = 0;  // -2..1
    uint8_t eleFlag = 0;
    uint8_t leftConsec = 0;  // the recording continues with the element numbered one less
    uint8_t rightConsec = 0;  // ... one more
    uint8_t leftFlag = 0;  // the consecutive neighbours' element flags (0 when not consecutive)
    uint8_t rightFlag = 0;
    uint16_t lLen = 0;  // the consecutive neighbours' lengths (0 when none)
    uint16_t rLen = 0;
};

// The short form kept in path nodes.
struct EleShort {
    int32_t corpus = -1;
    int32_t number = kNoEle;
    uint16_t length = 0;
    uint8_t f0Beg = 0;
    uint8_t f0Mid = 0;
    uint8_t f0End = 0;
    uint8_t voicedAtEnd = 0;  // pf0End > 0
    uint8_t eleFlag = 0;
    uint8_t leftFlag = 0;
    uint8_t rightFlag = 0;
};

// Registers "MIRTFastLib" (it has no state).
void Init(InstanceContext* ctx);

// --- element ids ----------------------------------------------------------------

// corpusOut, numberOut := corpus, number.
void SetElePair(int32_t corpus, int32_t number, int32_t& corpusOut, int32_t& numberOut);
// pair := (0, -1).
void ClearElePair(ElePair& pair);
// The id of pair; -1 when its number is negative, and also when the pair has no id
// (corpus outside 0..9 or number of 10,000,000 or more), so the result never overflows.
int32_t MakeEleId(const ElePair& pair);
// The pair of id; (0, -1) for a negative id or a corpus outside 0..9.
void SplitEleId(int32_t id, int32_t& corpus, int32_t& number);

// --- feature words -----------------------------------------------------------------

// word := the fields of f, each cut to its bits (accCl is not packed).
void PackFeatWord(const Features& f, FeatWord& word);
// f := the fields of word; accCl from accCode: 0 -> 0, 1 and 2 -> 1, 3 and 4 -> 2, 5 to 7 -> 3.
void UnpackFeatWord(FeatWord word, Features& f);
// accCl of an accent code (see UnpackFeatWord).
int32_t AccentClass(int32_t accCode);
int32_t GetBBef(FeatWord word);
int32_t GetBAft(FeatWord word);
int32_t GetPreNuc(FeatWord word);
int32_t GetTone(FeatWord word);
int32_t GetToneL(FeatWord word);
int32_t GetToneR(FeatWord word);
// Replace one tone field by value (cut to 0..15); every other bit is kept.
void SetTone(FeatWord& word, int32_t value);
void SetToneL(FeatWord& word, int32_t value);
void SetToneR(FeatWord& word, int32_t value);

// --- element records -----------------------------------------------------------------

// The element flag of an in-memory record.
uint8_t GetPackedEleFlag(const MIRTKnowlDef::Element& record);
// ele, es := record index of the table of count records, with its neighbours; the corpus
// number is -1 (the caller sets it). An index outside the table gives an empty element.
void UnpackMemEle(int32_t count, const MIRTKnowlDef::Element* table, int32_t index, Ele& ele, EleShort& es);
// UnpackMemEle over the description's table, with both corpus numbers set.
void UnpackDefEle(const MIRTKnowlDef::CorpusDescr& descr, int32_t corpusNr, int32_t index, Ele& ele, EleShort& es);
// ele, es := record index of records (file form); outside the span: an empty element.
void UnpackCorpusEle(int32_t corpusNr, std::span<const FileEleRecord> records, int32_t index, Ele& ele,
                     EleShort& es);
// pairs[i] := the pair of records[first + i] for i < count (at most pairs.size(); indices
// outside records give (0, -1)).
void UnpackEleIds(int32_t corpusNr, std::span<const FileEleRecord> records, int32_t first, int32_t count,
                  std::span<ElePair> pairs);
// Reads file record n of corpus and unpacks it; an empty element when it cannot be read.
void ReadCorpusEle(InstanceContext* ctx, MIRTCorp::CorpusRec* corpus, int32_t corpusNr, int32_t n, Ele& ele,
                   EleShort& es);

}  // namespace mirt::MIRTFastLib
