// The transfer of one word into the stage's phone-list form, shared by every
// accentuation algorithm: syllable separators become syllable boundaries, the
// primary-stress mark puts the word's accent on the boundary that begins its
// syllable, the secondary-stress mark accent 4, every other phone is copied
// whole. Reads knowledge only; elements are made in working memory.
#pragma once

#include <cstdint>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTAccPhr {

inline constexpr int32_t kSlotSyllable = 5;
inline constexpr int32_t kSlotPrimaryStress = 6;
inline constexpr int32_t kSlotSecondaryStress = 7;
// An accent of this value or more means no accent.
inline constexpr int32_t kNoAccent = 99;

// The boundary accent of a word accent: capped at 3; 99 and more give 0.
int16_t TransferAccent(int32_t accent);
// The implementation slot of the voice's language tables; 0 when it has none.
int32_t ImplSlot(const MIRTKnowlDef::VoiceKnowledge* voice, int32_t slot);
// Appends the elements of a word after its boundary element (the tail of
// (head, tail)): copies of the phones with their commands and a syllable
// boundary per separator, accent (already a boundary accent) where the stress
// marks say; the word's commands go in front of its first element's commands,
// or onto the boundary element when the word gives none. The commands of
// separators, stress marks and skipped boundaries move to the current boundary.
void TransferWordPhones(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const MIRTData::PhoneEle* phones,
                        int16_t accent, const MIRTData::CommandRec* commands, MIRTData::PhoneEle*& head,
                        MIRTData::PhoneEle*& tail);

}  // namespace mirt::MIRTAccPhr
