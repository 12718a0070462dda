// Phone strings to phone lists: a phone string of the voice's own alphabet or
// of SAMPA becomes one phone list, or a list of phone lists cut at the voice's
// word-boundary symbol. The string is read by the phonetic-alphabet module
// through the engine's phone seam.
//
// Runs in the thread of the call. Phone lists and list nodes belong to the
// caller: PhoneStringToPhoneList makes them in the memory kind given, the
// lists of phone lists live in dynamic memory until TakeFirstPhoneList or
// DisposePhoneListList frees them. Conversion scratch is working memory,
// released before return.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTData {

// Most phone symbols one phone string gives.
inline constexpr int32_t kPhoneStringSymbols = 1000;

// One node of a list of phone lists.
struct PhoneListNode {
    PhoneListNode* next;
    PhoneEle* phones;
};

// Appends one phone element per symbol of text (alphabet kind 0 own, 1 SAMPA) to
// head/tail, in memKind. A string that cannot be read adds the phones read before
// the failure (none for a failed SAMPA conversion).
void PhoneStringToPhoneList(InstanceContext* ctx, MIRTMem::MemKind memKind, const MIRTKnowlDef::VoiceKnowledge* voice,
                            std::string_view text, int32_t alphabet, PhoneEle*& head, PhoneEle*& tail);
// Appends to head/tail one node per word of text, cut at the voice's word-boundary
// symbol (ImplIds slot 13); words without phones make no node. When language (a
// "{L:...}" symbol of the phone table) is not the voice's language, every phone gets
// an INPUTLANGUAGE command with value -1.
void PhoneStringToPhoneLists(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view text,
                             int32_t alphabet, int32_t language, PhoneListNode*& head, PhoneListNode*& tail);
// phoneList := a copy in memKind of the first node's list; the node and its list are
// freed. nullptr when lists is empty.
void TakeFirstPhoneList(InstanceContext* ctx, MIRTMem::MemKind memKind, PhoneListNode*& lists, PhoneEle*& phoneList);
// Frees every node and its phone list; lists := nullptr.
void DisposePhoneListList(InstanceContext* ctx, PhoneListNode*& lists);

}  // namespace mirt::MIRTData
