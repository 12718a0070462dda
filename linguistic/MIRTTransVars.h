// Private parts of MIRTTrans shared by its source files: the lattice element,
// the working state of one transduction and the helpers both halves use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/MIRTDataRecords.h"
#include "engine/MIRTTransSeam.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTTrans {

// One (position, state) element of the lattice, in working memory.
struct PosStateEle {
    PosStateEle* next;         // next element of the same position list
    int32_t position;          // input symbols consumed before it
    int32_t state;
    int32_t arrivals;          // transitions that reached this (position, state)
    int32_t successors;        // elements whose predecessor it is
    PosStateEle* predecessor;  // where the first arrival came from; nullptr for the start
    const MIRTKnowlDef::FstPair* pair;       // pair of the first arrival
    const MIRTData::PhoneEle* input;         // the element whose symbol the pair consumed
    const MIRTData::CommandRec* commands;    // commands fed with that symbol
};

// One list of the lattice, with the element of each state it holds.
struct PosList {
    PosStateEle* head = nullptr;
    PosStateEle* tail = nullptr;
    std::vector<PosStateEle*> byState;  // index: state (1 to the table's rows)
    // The states whose byState slot was set since the list was last emptied: a new
    // transduction clears just these instead of the whole table's rows.
    std::vector<int32_t> filled;
};

// The working state of one transduction; nothing of it outlives a call.
struct Vars {
    const MIRTSymTabDef::SymTable* symbols = nullptr;  // names in traces
    const MIRTKnowlDef::LingTables* tables = nullptr;
    const MIRTKnowlDef::ImplIds* ids = nullptr;
    const MIRTKnowlDef::FstRecord* fst = nullptr;
    int32_t states = 0;  // rows of the transition table
    bool accentMode = false;
    bool protect = false;
    int32_t traceLevel = 0;
    int32_t position = 0;
    PosList current;
    PosList nextList;
    PosStateEle* freeList = nullptr;
};

inline Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTTrans); }

// The symbol of ImplIds slot i, widened.
inline int32_t Slot(const Vars& v, int32_t i) { return v.ids->slots[i]; }

// The name of sym in the trace table.
std::string SymName(InstanceContext* ctx, const Vars& v, int32_t sym);
// TRUE for a phone whose last INPUTLANGUAGE command is negative.
bool IsForeignPhone(InstanceContext* ctx, const MIRTData::PhoneEle* e);

// Back-traces the accepting path into (head, tail); FALSE when no accepting element exists.
bool BuildOutput(InstanceContext* ctx, MIRTData::PhoneEle*& head, MIRTData::PhoneEle*& tail);
// The same for the simple transduction: phones only, no commands.
bool BuildIPAOutput(InstanceContext* ctx, MIRTData::PhoneEle*& head, MIRTData::PhoneEle*& tail);
// Phones without a source alphabet take the source of their neighbours.
void FillSourceFields(InstanceContext* ctx, MIRTData::PhoneEle* list);

}  // namespace mirt::MIRTTrans
