// Knowledge records for tests, in the layout the lingware reader makes: typed
// dynamic arrays, language-detection n-gram tables and word-analysis automata.
// Every record lives in the given memory kind (permanent by default) and goes
// with it; chains are built in the order given, each element at its chain's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlQueries.h"
#include "runtime/MIRTDynArrDef.h"
#include "runtime/MIRTMem.h"

namespace mirt::lingwrite {

// A dynamic array of 16-bit elements holding values.
MIRTDynArrDef::DynArr* BuildShortArr(InstanceContext* ctx, const std::vector<int16_t>& values,
                                     MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);
// A dynamic array of 32-bit elements holding values.
MIRTDynArrDef::DynArr* BuildIntArr(InstanceContext* ctx, const std::vector<int32_t>& values,
                                   MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

// A category feature sequence of these values (at most 9).
MIRTKnowl::CatSeq Seq(const std::vector<int16_t>& values);

struct NgramSpec {
    std::string gram;  // 1 to 3 bytes
    float score;
};

// An n-gram table; each entry goes to the chain its text hashes to.
MIRTKnowlDef::NgramTable* BuildNgramTable(InstanceContext* ctx, const std::vector<NgramSpec>& grams,
                                          MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

struct NfaSpec {
    int16_t from;
    int16_t to;
    int16_t symbol;  // 0: none
    int32_t value;
};

// An automaton: transitions with a symbol chained by symbol, the others by their from-state.
MIRTKnowlDef::NfaRecord* BuildNfa(InstanceContext* ctx, int16_t startState, int16_t finalState,
                                  const std::vector<NfaSpec>& transitions,
                                  MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

}  // namespace mirt::lingwrite
