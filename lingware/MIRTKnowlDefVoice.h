// Records of a voice's phonetic-alphabet maps, phonetic similarity and
// parameter sets (unit selection, template prosody, post-processing). The
// lingware reader makes them in the permanent memory of a lingware file; after
// that they are only read, so any number of threads may read one at once.
// Pointers inside a record point into the same memory and are owned with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTSymTabDef.h"

namespace mirt::MIRTKnowlDef {

// Longest symbol sequence a record may hold.
inline constexpr int32_t kSymSeqCap = 100;

// A sequence of 16-bit IPA or phone symbols: count values at syms (nullptr and 0 when none).
struct SymSeq {
    const int16_t* syms;
    int32_t count;
};

// --- phonetic-alphabet input maps -------------------------------------------------

inline constexpr int32_t kPAInpMaps = 128;
inline constexpr int32_t kPAAlphabetLen = 50;
inline constexpr int32_t kPASymChains = 43;
inline constexpr int32_t kPASeparatorLen = 10;
inline constexpr int32_t kPASymTextLen = 4;

// One symbol of an alphabet, as a trie over its text: sub continues it.
struct PASymEntry {
    char text[kPASymTextLen];
    SymSeq seq;  // its IPA symbols, none when it is only a prefix
    PASymEntry* sub;
    PASymEntry* next;
};

struct PAInpMapRec {
    char alphabet[kPAAlphabetLen];
    PASymEntry* symbols[kPASymChains];
    uint8_t hasSeparator;
    char separator[kPASeparatorLen];
    int16_t value1;  // alphabet symbol
    int16_t value2;  // language symbol
};

struct PAInpMap {
    PAInpMapRec* rec;
    FstRecord* fst;  // optional
};

// KBTypePAInpMaps: the maps until the first empty slot.
struct PAInpMapTable {
    PAInpMap* maps[kPAInpMaps];
};

// --- phonetic-alphabet output maps ------------------------------------------------

inline constexpr int32_t kPAOutMaps = 32;

struct PAOutItem {
    int32_t kind;  // 0 and 1 use a, b and set; 2 uses a
    int16_t a;
    int16_t b;
    uint32_t set;
};

struct PAOutEntry {
    int16_t value;
    SymSeq seq;
    PAOutItem* item1;  // optional
    PAOutItem* item2;  // optional
    PAOutEntry* next;
};

struct PAOutMapRec {
    char alphabet[kPAAlphabetLen];
    int16_t value1;
    PAOutEntry* outEntries;
};

struct PAOutMap {
    PAOutMapRec* rec;
    FstRecord* fst;  // optional
};

// KBTypePAOuteMaps: the maps until the first empty slot.
struct PAOutMapTable {
    PAOutMap* maps[kPAOutMaps];
};

// --- phonetic similarity ----------------------------------------------------------

inline constexpr int32_t kHintLists = 29;

struct HintAlt {
    SymSeq seq;
    HintAlt* next;
};

struct HintEntry {
    SymSeq seq;
    HintAlt* alts;  // the sequences that count as similar to seq
    HintEntry* next;
};

struct HintTable {
    HintEntry* lists[kHintLists];
};

struct SimException {
    SymSeq seq;
    int32_t value;
    SimException* next;
};

// KBTypePhonSimFunc: weights and ranks of the feature distance (meanings with its users).
struct PhonSimFunc {
    int16_t w0;
    int16_t tabA[3];
    int16_t tabB[17];
    int16_t tabC[13];
    int16_t tabD[7];
    int16_t tabE[5];
    int16_t tabF[5];
    int16_t tabG[12];
    int16_t tabH[5];
    HintTable* hints;  // optional
    SimException* exceptions;
    int32_t threshold;
};

// --- unit-selection parameters ----------------------------------------------------

inline constexpr int32_t kUSelWeights = 44;
inline constexpr int32_t kCostTableSide = 16;

// KBTypeUSelParams. The unit selection reads it as 58 32-bit words W[0..57]
// followed by the cost table, with flags in single bytes of the words:
// W[0..6] = u0..u6, W[7] holds b0 (byte 28) and b1 (byte 29), W[8] = u7,
// W[9] holds b2..b5 (bytes 36 to 39), W[10..13] = x0..x3, W[14 + k] = wk
// (so W[47] = w33, the last index of both halves of the cost table).
struct USelParams {
    int32_t u0, u1, u2, u3, u4, u5, u6;
    uint8_t b0, b1;
    uint8_t unused0[2];
    int32_t u7;
    uint8_t b2, b3, b4, b5;
    int32_t x0, x1, x2, x3;
    int32_t w[kUSelWeights];
    int16_t costTable[2][kCostTableSide][2][kCostTableSide];  // [a][i][c][j]
};
static_assert(sizeof(USelParams) == 2280);
static_assert(offsetof(USelParams, b0) == 28 && offsetof(USelParams, b1) == 29);
static_assert(offsetof(USelParams, u7) == 32);
static_assert(offsetof(USelParams, b2) == 36 && offsetof(USelParams, b3) == 37);
static_assert(offsetof(USelParams, b4) == 38 && offsetof(USelParams, b5) == 39);
static_assert(offsetof(USelParams, x0) == 40 && offsetof(USelParams, w) == 56);
static_assert(offsetof(USelParams, costTable) == 232);

// --- template prosody -------------------------------------------------------------

inline constexpr int32_t kTmplHashSize = 1013;
inline constexpr int32_t kTmplNameLen = 128;
inline constexpr int32_t kF0Points = 11;

// A syllable template; the first that matches a syllable is taken, else the last.
struct TmplRecA {
    uint8_t accCl;  // accent class
    uint8_t sentT;  // sentence type
    uint8_t onset;  // 0 none, 1 an onset, 2 any
    uint8_t coda;   // 0 none, 1 a coda, 2 any
    uint32_t leftToneMask;  // bit of the left tone; bit 31 set matches any
    uint32_t toneMask;
    uint32_t rightToneMask;
    int16_t dursc;  // duration scale
    int16_t rndd;   // range of the random duration deviation
    int16_t rndf;   // range of the random F0 deviation
    int16_t f0Points[kF0Points];  // F0 contour from the syllable's start to its end
};

// A phrase template.
struct TmplRecB {
    uint32_t s0;  // forward-index mask
    uint32_t s1;  // backward-index mask
    uint8_t f0;   // has a previous phrase
    uint8_t f1;   // has a next phrase
    uint32_t s2;  // phrase-type mask
    int16_t h0;   // F0
    int16_t h1;   // duration scale
};

// An element of the pair array that the three hash tables chain.
struct TmplPair {
    int16_t next;
    int16_t position;
};

// KBTypeProsoTmpl: one template-prosody context.
struct ProsoTmplSet {
    int32_t i0;  // kind: 1 = matched on X-SAMPA transcriptions
    char name[kTmplNameLen];
    int16_t s0;  // alphabet symbol
    int16_t s1;  // language symbol
    int32_t i1;  // base F0
    MIRTSymTabDef::PropTable* props1;  // IPA properties
    MIRTSymTabDef::PropTable* props2;  // class properties
    int32_t count1;
    TmplRecA* recs1;
    int32_t count2;
    TmplRecB* recs2;
    int32_t count3;
    int16_t* seq3;  // template phones
    int16_t tab1[kTmplHashSize];
    int16_t tab2[kTmplHashSize];
    int16_t tab3[kTmplHashSize];
    int32_t count4;
    TmplPair* pairs;
    uint16_t tab4[kTmplHashSize];  // positions, each stored with 32768 added
};

// --- post-processing --------------------------------------------------------------

inline constexpr int32_t kPostprocCoeffs = 100;

// KBTypePostprocParams, read at fixed offsets by the post-processing.
struct PostprocParams {
    int32_t p0;  // resampling percent
    int32_t p1;  // filter length
    int32_t p2;  // echo delay (ms)
    int32_t p3;  // echo decay (percent)
    int32_t p4;  // echo portion (percent)
    int32_t p5;  // forward coefficients used, 0 to 100
    int32_t p6;  // feedback coefficients used, 0 to 100
    float coeffs1[kPostprocCoeffs];  // forward
    float coeffs2[kPostprocCoeffs];  // feedback
};
static_assert(sizeof(PostprocParams) == 828);
static_assert(offsetof(PostprocParams, coeffs1) == 28 && offsetof(PostprocParams, coeffs2) == 428);

}  // namespace mirt::MIRTKnowlDef
