/*
 * Turns one word's phones into elements of the output phone list, working in a single pass that
 * remembers the current boundary element. That boundary starts as the list's tail and moves on at
 * each syllable separator, so a stress mark acts on the boundary in front of its syllable. The
 * marks themselves are not copied, but their commands are kept on the boundary. The word's own
 * commands are placed last, when it is known whether the word gave any element.
 */
#include "linguistic/MIRTAccPhrTransfer.h"

#include "runtime/MIRTOS.h"

namespace mirt::MIRTAccPhr {

using MIRTData::BoundaryType;
using MIRTData::CommandRec;
using MIRTData::PhoneEle;
using MIRTData::PhraseType;
using MIRTMem::MemKind;

namespace {

// Moves copies of list in front of ele's commands.
void PrependCommands(InstanceContext* ctx, PhoneEle* ele, const CommandRec* list) {
    // An empty list makes no copy, and tail below would have nothing to link.
    if (list == nullptr) return;
    CommandRec* head = nullptr;
    CommandRec* tail = nullptr;
    MIRTData::CopyCommandList(ctx, list, MemKind::working, head, tail);
    tail->next = ele->commands;
    ele->commands = head;
}

// Appends copies of list after ele's commands.
void AppendCommands(InstanceContext* ctx, PhoneEle* ele, const CommandRec* list) {
    if (list == nullptr) return;
    CommandRec* head = ele->commands;
    CommandRec* tail = MIRTData::LastListElement(ctx, head);
    MIRTData::CopyCommandList(ctx, list, MemKind::working, head, tail);
    ele->commands = head;
}

}  // namespace

// For example, 2 stays 2, 7 becomes 3, and both -1 and 99 become 0.
int16_t TransferAccent(int32_t accent) {
    if (accent >= kNoAccent || accent <= 0) return 0;
    return static_cast<int16_t>(accent > 3 ? 3 : accent);
}

int32_t ImplSlot(const MIRTKnowlDef::VoiceKnowledge* voice, int32_t slot) {
    if (voice == nullptr || voice->tables == nullptr || voice->tables->implIds == nullptr) return 0;
    return voice->tables->implIds->slots[slot];
}

void TransferWordPhones(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const PhoneEle* phones,
                        int16_t accent, const CommandRec* commands, PhoneEle*& head, PhoneEle*& tail) {
    // With accent 2 and the phones primary mark, t, a, separator, n, o, this element gets accent
    // 2; then t, a, a new syllable boundary, n and o are appended.
    PhoneEle* boundary = tail;
    PhoneEle* first = nullptr;
    // A slot is 0 when the voice does not define it. The tests for a non-zero symbol below keep a
    // phone with symbol 0 from matching such a slot.
    const int32_t syllable = ImplSlot(voice, kSlotSyllable);
    const int32_t primary = ImplSlot(voice, kSlotPrimaryStress);
    const int32_t secondary = ImplSlot(voice, kSlotSecondaryStress);
    for (const PhoneEle* p = phones; p != nullptr; p = p->next) {
        if (p->isBoundary != 0) {
            MIRTOS::WriteMsg(ctx, "*** boundary detected in word phoneme list\n");
            if (boundary != nullptr) AppendCommands(ctx, boundary, p->commands);
        } else if (p->symbol != 0 && p->symbol == syllable) {
            MIRTData::NewBoundaryEle(ctx, MemKind::working, head, tail, true, BoundaryType::BOUNDSYLL, -1,
                                     PhraseType::PHRANIL, 0);
            boundary = tail;
            if (first == nullptr) first = tail;
            AppendCommands(ctx, boundary, p->commands);
        } else if (p->symbol != 0 && p->symbol == primary) {
            if (boundary != nullptr) {
                boundary->accent = accent;
                AppendCommands(ctx, boundary, p->commands);
            }
        } else if (p->symbol != 0 && p->symbol == secondary) {
            if (boundary != nullptr) {
                // A word without accent gets no secondary accent either.
                if (accent > 0) boundary->accent = 4;
                AppendCommands(ctx, boundary, p->commands);
            }
        } else {
            PhoneEle* copy = nullptr;
            MIRTData::AllocPhoneEle(ctx, MemKind::working, copy);
            *copy = *p;
            // The plain copy still points into the source list. Both links are cut, and the
            // commands are then copied so that the two lists share nothing.
            copy->next = nullptr;
            copy->commands = nullptr;
            AppendCommands(ctx, copy, p->commands);
            MIRTData::AppendItem(ctx, head, tail, copy);
            if (first == nullptr) first = copy;
        }
    }
    if (commands == nullptr) return;
    if (first != nullptr) {
        PrependCommands(ctx, first, commands);
    } else {
        MIRTOS::TraceMsg(ctx, "***** commands cannot be copied to empty word\n");
        if (boundary != nullptr) AppendCommands(ctx, boundary, commands);
    }
}

}  // namespace mirt::MIRTAccPhr
