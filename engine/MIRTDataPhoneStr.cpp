/*
 * Turns a phone string into phone elements, either as one list or as one list per word. Both ways
 * first read the string into a scratch array of symbol ids through ReadPhoneString and release
 * that scratch once the elements are built. The per-word lists are then consumed one at a time by
 * TakeFirstPhoneList or dropped together by DisposePhoneListList.
 */
#include "engine/MIRTDataPhoneStr.h"

#include "engine/MIRTData.h"
#include "engine/MIRTPhoneSeam.h"
#include "lingware/MIRTKnowlPAMaps.h"

namespace mirt::MIRTData {

namespace KD = MIRTKnowlDef;

namespace {

const KD::SymTable* PhoneTable(const KD::VoiceKnowledge* v) {
    return v != nullptr && v->tables != nullptr ? v->tables->symTab2 : nullptr;
}

// ids := the phone symbols of text (at most kPhoneStringSymbols, 0-terminated when
// fewer), in working memory under the caller's mark; count := their number.
uint16_t* ReadPhoneString(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view text,
                          int32_t alphabet, int32_t& count) {
    uint16_t* ids = nullptr;
    MIRTMem::Select(ctx, MemKind::working);
    MIRTMem::Allocate(ctx, ids, sizeof(uint16_t) * kPhoneStringSymbols);
    // An early terminator makes the count below 0 if the conversion writes nothing. The ok flag is
    // not consulted; the ids present decide the result.
    ids[0] = 0;
    bool ok = false;
    MIRTPhoneSeam::PhoneStringToIds(ctx, voice, text, alphabet, ids, kPhoneStringSymbols, ok, false);
    count = 0;
    while (count < kPhoneStringSymbols && ids[count] != 0) ++count;
    return ids;
}

}  // namespace

void PhoneStringToPhoneList(InstanceContext* ctx, MemKind memKind, const KD::VoiceKnowledge* voice,
                            std::string_view text, int32_t alphabet, PhoneEle*& head, PhoneEle*& tail) {
    WorkingMark mark(ctx);
    int32_t count = 0;
    const uint16_t* ids = ReadPhoneString(ctx, voice, text, alphabet, count);
    for (int32_t k = 0; k < count; ++k) NewPhoneEle(ctx, memKind, head, tail, true, ids[k]);
    mark.Release(Switches(ctx).peak[kPeakData]);
}

void PhoneStringToPhoneLists(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view text,
                             int32_t alphabet, int32_t language, PhoneListNode*& head, PhoneListNode*& tail) {
    WorkingMark mark(ctx);
    int32_t count = 0;
    const uint16_t* ids = ReadPhoneString(ctx, voice, text, alphabet, count);
    const KD::SymTable* phones = PhoneTable(voice);
    const int32_t voiceLanguage =
        MIRTKnowl::AlphabetSymId(ctx, phones, voice != nullptr ? View(voice->language, KD::kLanguageLen) : "");
    const bool foreign = language != voiceLanguage;
    // Without the slot table the separator is 0, which no counted id can equal, so the whole
    // string becomes one node.
    const int32_t separator =
        voice != nullptr && voice->tables != nullptr && voice->tables->implIds != nullptr
            ? voice->tables->implIds->slots[13]
            : 0;
    // A null node means that the next phone starts a word. Nodes are made only when a phone
    // arrives, so ids 7, separator, separator, 8 give two nodes, and separators at either end add
    // none.
    PhoneListNode* node = nullptr;
    PhoneEle* last = nullptr;
    for (int32_t k = 0; k < count; ++k) {
        if (ids[k] == separator) {
            node = nullptr;
            continue;
        }
        if (node == nullptr) {
            node = MIRTMem::NewRecord<PhoneListNode>(ctx, MemKind::dynamic);
            AppendItem(ctx, head, tail, node);
            // Each word has its own element list, so the tail of the previous word must not carry
            // over.
            last = nullptr;
        }
        NewPhoneEle(ctx, MemKind::dynamic, node->phones, last, true, ids[k]);
        if (foreign) {
            // last is the element just appended, so the command is attached to that phone alone.
            NewCommandRec(ctx, MemKind::dynamic, last->commands);
            last->commands->kind = CommandKind::INPUTLANGUAGE;
            last->commands->val1 = -1;
        }
    }
    mark.Release(Switches(ctx).peak[kPeakData]);
}

void TakeFirstPhoneList(InstanceContext* ctx, MemKind memKind, PhoneListNode*& lists, PhoneEle*& phoneList) {
    phoneList = nullptr;
    PhoneListNode* first = lists;
    if (first == nullptr) return;
    lists = first->next;
    phoneList = first->phones;
    // CopyPhoneList redirects phoneList to the copy while first->phones still holds the original,
    // which can then be freed.
    CopyPhoneList(ctx, memKind, phoneList);
    DisposePhoneList(ctx, first->phones);
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, first);
}

void DisposePhoneListList(InstanceContext* ctx, PhoneListNode*& lists) {
    while (lists != nullptr) {
        PhoneListNode* next = lists->next;
        DisposePhoneList(ctx, lists->phones);
        MIRTMem::FreeRecord(ctx, MemKind::dynamic, lists);
        lists = next;
    }
}

}  // namespace mirt::MIRTData
