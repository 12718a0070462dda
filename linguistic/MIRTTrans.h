// The phonological transducer: runs one unweighted finite-state transducer of
// the lingware over a phone list. All paths are explored in parallel over a
// lattice of (position, state) elements that keeps only the first arrival at
// each; the single accepting path, traced back, gives the output list, and the
// input's commands move with it.
//
// One instance, one thread. Results (elements and command lists) live in the
// instance's working memory in every outcome: callers mark working memory
// before and copy what they keep before releasing the mark.
#pragma once

#include <cstdint>

#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTTrans {

// ImplIds slots of the special symbols.
inline constexpr int32_t kStartSlot = 3;
inline constexpr int32_t kEndSlot = 4;
inline constexpr int32_t kSyllableSlot = 5;
inline constexpr int32_t kAccentSlot = 6;
inline constexpr int32_t kAccentLevelSlot = 8;  // levels 0 to 4 in slots 8 to 12
inline constexpr int32_t kPlainBoundarySlot = 13;   // word, minor and major phrase: 13 to 15
inline constexpr int32_t kAccentBoundarySlot = 16;  // the same in the accent mode: 16 to 18
inline constexpr int32_t kIPAStartSlot = 30;
inline constexpr int32_t kIPAEndSlot = 31;

// Registers "MIRTTrans", initialises the modules it uses and fills the engine's transducer seam.
void Init(InstanceContext* ctx);

// (head, tail) := the list transduced with the language tables; the list itself is
// not changed. protect: phones whose last INPUTLANGUAGE is negative keep their symbol
// and commands. Without an accepting path: a copy of the list, after a message.
void Transduce(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, const MIRTKnowlDef::FstRecord* fst,
               const MIRTData::PhoneEle* list, bool protect, MIRTData::PhoneEle*& head,
               MIRTData::PhoneEle*& tail);
// Transduce with the voice's language tables.
void ApplyFst(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const MIRTKnowlDef::FstRecord* fst,
              const MIRTData::PhoneEle* list, bool protect, MIRTData::PhoneEle*& head, MIRTData::PhoneEle*& tail);
// The simple transduction into IPA symbols: phones only, no accents, no commands.
void TransduceIPA(InstanceContext* ctx, const MIRTKnowlDef::LingTables* tables, const MIRTKnowlDef::FstRecord* fst,
                  const MIRTData::PhoneEle* list, MIRTData::PhoneEle*& head, MIRTData::PhoneEle*& tail);
// Digit n (from 0 at the right) of the transducer's mode word, with the word's sign; 0 without a transducer.
int32_t GetFstModeDigit(InstanceContext* ctx, const MIRTKnowlDef::FstRecord* fst, int32_t n);

}  // namespace mirt::MIRTTrans
