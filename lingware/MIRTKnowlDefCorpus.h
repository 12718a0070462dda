// Records that describe a voice's speech corpus: the corpus description with
// its static unit table, the elements (symbolic units with their context-pair
// tables), the acoustic units and signal, the decompression parameters and the
// phone length tables. The lingware reader makes them in the permanent memory
// of a lingware file; package linking copies the description per voice and
// places the element and unit records into that copy. After that they are only
// read, so any number of threads may read one at once. Pointers inside a record
// point into the memory of the lingware file and are owned with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirt::MIRTKnowlDef {

inline constexpr int32_t kCorpusNameLen = 512;
inline constexpr int32_t kSampleFiles = 10;
inline constexpr int32_t kPairBuckets = 3471;
inline constexpr int32_t kIndexRows = 2048;
inline constexpr int32_t kIndexLists = 3;
inline constexpr int32_t kLengthBuckets = 500;
inline constexpr int32_t kLengthValues = 11;

// Non-negative bucket of a key that may be negative, in 64-bit arithmetic.
constexpr int32_t BucketOf(int64_t key, int32_t buckets) {
    int64_t r = key % buckets;
    return static_cast<int32_t>(r < 0 ? r + buckets : r);
}
// Bucket of a context pair (phone a, phone b).
constexpr int32_t PairBucket(int32_t a, int32_t b) { return BucketOf(13171 * int64_t{a} + b, kPairBuckets); }
// Bucket of a length-table entry (phone, accent flag).
constexpr int32_t LengthBucket(int32_t phone, int32_t accent) {
    return BucketOf(int64_t{accent} + 4 * int64_t{phone}, kLengthBuckets);
}

// One element (unit descriptor), 28 bytes as the corpus access reads them.
struct Element {
    int32_t d0;   // element number
    uint32_t d1;  // bits 0-19 chain link (next index + 1, 0 ends), 20 glottalised,
                  // 21-22 quality + 2, 23/24/25 F0 at end/middle/start present, 26 element flag
    uint32_t d2;  // context word
    int16_t d3;   // phone
    int16_t d4;   // left phone
    int16_t d5;   // right phone
    uint8_t unused0[2];
    int16_t d6;  // length in samples, used as unsigned
    uint8_t d7;  // F0 middle
    uint8_t d8;  // F0 end
    uint8_t d9;  // energy middle
    uint8_t d10;  // energy end
    uint8_t unused1[2];
};
static_assert(sizeof(Element) == 28);
static_assert(offsetof(Element, d2) == 8 && offsetof(Element, d3) == 12 && offsetof(Element, d5) == 16);
static_assert(offsetof(Element, d6) == 20 && offsetof(Element, d7) == 22 && offsetof(Element, d10) == 25);

// One context-pair entry (unit-class record), 20 bytes. Links are 0-based, -1 ends.
struct PairEntry {
    int16_t c0;  // next entry of the bucket
    int16_t c1;  // phone a
    int16_t c2;  // phone b, the element's left neighbour
    int32_t c3;  // first record of the left-half chain or run
    int32_t c4;  // first record of the right-half chain or run
    int16_t c5;  // left count
    int16_t c6;  // right count
};
static_assert(sizeof(PairEntry) == 20 && offsetof(PairEntry, c3) == 8 && offsetof(PairEntry, c5) == 16);

// Heads of a context-pair hash, bucket PairBucket(a, b); -1 is empty.
struct PairHeads {
    int16_t heads[kPairBuckets];
};

// KBTypeSymUnits (generic names in comments).
struct SymUnits {
    int32_t checkValue1;       // su0: trailer word 8 of the signal file
    uint8_t elementsInMemory;  // suFlag
    int32_t runLimit[4];       // su1..su4: candidate limits of runs 0 to 3, below 1 none
    int32_t eleCount;          // unitCount
    Element* eles;             // units, sorted by element number
    PairHeads* memPairHeads;   // table1
    int32_t memPairCount;      // classCount1
    PairEntry* memPairs;       // classes1
    PairHeads* filePairHeads;  // table2
    int32_t filePairCount;     // classCount2
    PairEntry* filePairs;      // classes2
};

// KBTypeAcUnits (generic names in comments). The three arrays keep their own lengths,
// which the reader checks against unitCount.
struct AcUnits {
    int32_t checkValue2;        // a0: trailer word 9 of the signal file
    int32_t unitCount;          // a1
    int32_t* unitNumbers;       // arr1: sorted element numbers that have a unit
    int32_t* unitPositions;     // arr2: optional, relative to the unit data base
    int32_t* halfLengths;       // arr3: optional, left half (ms) high 16 bits, right low 16
    int32_t unitNumberCount;
    int32_t unitPositionCount;
    int32_t halfLengthCount;
    int32_t sampleRate;         // a2
    uint8_t signalInMemory;     // aFlag
    int32_t codingType;         // a3
    int32_t codingParams[5];    // a4..a8: P0..P4
    int32_t signature[4];       // a9..a12: frame samples, frame bytes, delay, unused
    int32_t unused1;            // a13
    int32_t unused2;            // a14
    uint8_t* signal;            // bytes
    int32_t signalBytes;        // byteCount
};

// Ten names of sampled-data files.
struct CorpusNames {
    char names[kSampleFiles][kCorpusNameLen];
};

// One entry of the static unit table.
struct IndexEntry {
    IndexEntry* next;
    int16_t e0;     // key phone A (>= 0)
    int16_t e1;     // key phone B, -1 none
    int32_t e2[4];  // e2..e5: element indices placed on up to four half-phones, -1 none
};

struct IndexList {
    IndexEntry* head;
    IndexEntry* tail;
};

// The static unit table: one row per phone symbol; list 0 one-phone entries,
// list 1 pair entries, list 2 read and ignored.
struct CorpusIndex {
    IndexList rows[kIndexRows][kIndexLists];
};

// KBTypeCorpus (generic names in comments).
struct CorpusDescr {
    int32_t zero;                  // always 0
    int32_t sampleFileCount;       // i1: separate sampled-data files, 0 to 10
    CorpusNames* sampleFileNames;  // names1
    CorpusNames* unusedNames;      // names2
    char signalFileName[kCorpusNameLen];  // text1
    char unusedText[kCorpusNameLen];      // text2
    int32_t selectionMode;         // n: 0 normal, 1 two passes, 2 static units
    SymUnits elements;             // symUnits, filled by package linking
    uintptr_t unset[2];            // never read
    CorpusIndex* staticUnits;      // index, or nullptr
    AcUnits units;                 // acUnits, filled by package linking
};

// KBTypeCorpDecompr: the voice's block handed to the corpus decompressor.
struct CorpDecompr {
    int32_t enhancement;  // 1 turns the codec's enhancement on
    int32_t unused[2];
};
static_assert(sizeof(CorpDecompr) == 12);

// One entry of a length table (generic names k0, k1, k2..k12).
struct LengthEntry {
    LengthEntry* next;
    int16_t k0;  // phone
    int16_t k1;  // accent flag
    int32_t v[kLengthValues];  // length values 0 to 10
};

// KBTypeLenDecTab: chains by LengthBucket(phone, accent flag).
struct LengthTable {
    LengthEntry* heads[kLengthBuckets];
};

}  // namespace mirt::MIRTKnowlDef
