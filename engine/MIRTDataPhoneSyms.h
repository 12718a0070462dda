// Phone lists as strings of phone and boundary symbols, as the transcription
// keeps them: phones as they are, accents and syllable and word boundaries as
// the voice's accent and boundary symbols.
//
// Runs in the thread that drives the engine; writes only the caller's array.
#pragma once

#include <cstdint>

#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTData {

// ImplIds slots of the symbols written for boundaries and accents.
inline constexpr int32_t kSyllableBoundarySlot = 5;
inline constexpr int32_t kAccentSymbolSlot = 6;        // accents 1 to 3
inline constexpr int32_t kStrongAccentSymbolSlot = 7;  // accent 4
inline constexpr int32_t kWordBoundarySlot = 13;

// The symbol in ImplIds slot of the voice; 0 when the voice has none.
uint16_t VoiceSlotSymbol(const MIRTKnowlDef::VoiceKnowledge* voice, int32_t slot);

// Appends the list's symbols to symbols[count...]: a phone its symbol; a boundary
// its accent symbol (accent 1 to 4), then its syllable or word boundary symbol.
// Symbols that do not fit are dropped; ok := the terminating 0 fitted.
void PhoneListToSymbols(InstanceContext* ctx, uint16_t* symbols, int32_t capacity, int32_t& count,
                        const MIRTKnowlDef::VoiceKnowledge* knowledge, const PhoneEle* list, bool& ok);

}  // namespace mirt::MIRTData
