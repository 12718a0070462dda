// The common run of the template-prosody fuzz targets, inside one call: the phone
// list that makeList builds becomes records, change may alter them, and template
// prosody runs on them. Aborts when a record keeps a link into the released working
// memory, a context slot names a context the voice lacks, or anything stays in
// dynamic memory.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "acoustic/MIRTTmplProso.h"
#include "acoustic/MIRTUSelAux.h"
#include "runtime/MIRTMem.h"

namespace mirt::fuzzsupport {

template <class MakeList, class Change>
void RunTmplProso(InstanceContext* c, ChannelRecord& channel, int32_t contexts, MakeList makeList, Change change) {
    auto check = [](bool condition) {
        if (!condition) std::abort();
    };
    // The first dynamic allocation sets up the kind; count from after it.
    auto* warmUp = MIRTMem::NewRecord<MIRTUSelAux::FeatEle>(c, MIRTMem::MemKind::dynamic);
    MIRTMem::FreeRecord(c, MIRTMem::MemKind::dynamic, warmUp);
    const int64_t before = MIRTMem::BytesInUse(c, MIRTMem::MemKind::dynamic);
    MIRTData::PhoneEle* list = makeList();
    MIRTUSelAux::FeatEle* feats = nullptr;
    int32_t phones = 0;
    int32_t records = 0;
    MIRTUSelAux::PhonoListToFeat(c, list, feats, phones, records);
    MIRTData::DisposePhoneList(c, list);
    change(feats);
    MIRTTmplProso::ApplyTmplProso(c, &channel, feats);
    for (const MIRTUSelAux::FeatEle* r = feats; r != nullptr; r = r->next) check(r->tmplEle == nullptr);
    check(channel.tmplContexts[0] >= 0 && channel.tmplContexts[0] < contexts);
    check(channel.tmplContexts[1] >= 0 && channel.tmplContexts[1] < contexts);
    MIRTUSelAux::DisposeFeatList(c, feats);
    check(MIRTMem::BytesInUse(c, MIRTMem::MemKind::dynamic) == before);
}

}  // namespace mirt::fuzzsupport
