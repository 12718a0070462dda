// Records of the language tables, the implementation slots and the
// language-detection n-gram maps. The lingware reader makes them in the
// permanent memory of a lingware file; after that they are only read, so any
// number of threads may read them at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTSymTabDef.h"
#include "runtime/MIRTDynArrDef.h"

namespace mirt::MIRTKnowlDef {

using MIRTDynArrDef::DynArr;
using MIRTSymTabDef::SymTable;

// Symbol and property numbers that the processing stages address by slot.
inline constexpr int32_t kImplIdSlots = 114;
struct ImplIds {
    int16_t slots[kImplIdSlots];
};

// The symbol tables of a language (KBTypeTables).
struct LingTables {
    uint8_t flag1;
    uint8_t hasMoreTables;  // FALSE: symTab3 to symTab5 are NIL
    SymTable* symTab1;      // graphemes (also the symbols of lexical transducer pairs)
    SymTable* symTab2;      // phones with the language and alphabet symbols
    SymTable* symTab3;      // categories
    SymTable* symTab4;      // feature constants and names of accentuation and phrasing rules
    SymTable* symTab5;
    SymTable* symTab6;
    DynArr* catSeq1;        // terminal categories: 32-bit index by symbol into catSeq2
    DynArr* catSeq2;        // 16-bit data: category, count, values
    ImplIds* implIds;
};

// Language detection: n-grams of up to 3 characters with their log-probabilities.
inline constexpr int32_t kNgramChains = 1013;
inline constexpr int32_t kNgramLen = 3;
inline constexpr int32_t kLangNameLen = 10;

struct NgramEntry {
    NgramEntry* next;
    char gram[kNgramLen];  // the characters after the n-gram are 0
    float score;
};

struct NgramTable {
    float value0;
    NgramEntry* chains[kNgramChains];
};

// KBTypeLangDetMap.
struct LangDetMap {
    char langName[kLangNameLen];  // zero-terminated when shorter
    NgramTable* ngrams;
};

// The chain of an n-gram: its bytes (unsigned, up to 3 and up to the first zero)
// hashed as h := (h * 113 + byte) mod 1013.
constexpr int32_t NgramChain(std::string_view gram) {
    uint32_t h = 0;
    for (std::size_t i = 0; i < gram.size() && i < static_cast<std::size_t>(kNgramLen) && gram[i] != '\0'; ++i) {
        h = (h * 113u + static_cast<uint8_t>(gram[i])) % static_cast<uint32_t>(kNgramChains);
    }
    return static_cast<int32_t>(h);
}

}  // namespace mirt::MIRTKnowlDef
