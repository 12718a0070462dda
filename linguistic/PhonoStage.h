// The step both phonology stages share: each phone list that passes is run
// through the stage's transducers and handed on as a copy in dynamic memory;
// every other item passes unchanged. Scratch work lives in working memory
// between a mark taken on entry and its release before forwarding.
#pragma once

#include <cstdint>

#include "engine/MIRTChannels.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"

namespace mirt::PhonoStage {

// The sequence position before which the voice's protection level (level, index)
// protects the transducers of level: -1 all of them, 0 none, else the count protected.
inline int32_t ProtectLimit(const MIRTKnowlDef::VoiceKnowledge* voice, int32_t level) {
    const MIRTKnowlDef::TTSLevel p = voice->phonLevel;
    if (p.level > level) return -1;
    if (p.level < level) return 0;
    return p.index > 0 ? p.index : 0;
}

// TRUE when the list holds a phone element.
inline bool HasPhone(const MIRTData::PhoneEle* list) {
    for (; list != nullptr; list = list->next) {
        if (list->isBoundary == 0) return true;
    }
    return false;
}

// Runs apply (list, out result) on a PHON item; without a phone in the result and
// with dropPhoneless, only the result's commands go on, as a command item.
template <class Apply>
void Step(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item, StageId stage, int32_t peakSlot,
          bool dropPhoneless, Apply&& apply) {
    using MIRTData::Item;
    using MIRTData::ItemKind;
    MIRTData::WorkingMark mark(ctx);
    Item* head = nullptr;
    Item* tail = nullptr;
    if (item->kind == ItemKind::PHON) {
        MIRTData::PhoneEle* result = nullptr;
        apply(static_cast<const MIRTData::PhoneEle*>(item->data.phones), result);
        MIRTData::DisposeItem(ctx, item);
        Item* out = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::working, out);
        out->kind = ItemKind::PHON;
        out->data.phones = result;
        if (!dropPhoneless || HasPhone(result)) {
            MIRTData::AppendItemCopy(ctx, head, tail, out);
        } else {
            Item* commands = nullptr;
            MIRTData::CommandsOfItem(ctx, MIRTMem::MemKind::dynamic, out, commands);
            MIRTData::AppendItem(ctx, head, tail, commands);
        }
    } else {
        MIRTData::AppendItem(ctx, head, tail, item);
    }
    mark.Release(MIRTData::Switches(ctx).peak[peakSlot]);
    MIRTApplic::ForwardAfter(ctx, channel, stage, head);
}

}  // namespace mirt::PhonoStage
