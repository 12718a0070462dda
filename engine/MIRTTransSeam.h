// The engine's seam to the phonological transducer: the linguistic layer's
// transducer module registers this record as its second block when it
// initialises, so that the engine runs transducers without including it.
//
// Per instance; filled at initialisation and read from the instance's thread.
// What the transducer returns lives in the instance's working memory.
#pragma once

#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTKnowlDefGrammar.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/ModuleId.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTData {

struct TransCalls {
    // (head, tail) := the list run through the voice's transducer (working memory);
    // protect: foreign-language phones pass unchanged.
    void (*applyFst)(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice,
                     const MIRTKnowlDef::FstRecord* fst, const PhoneEle* list, bool protect, PhoneEle*& head,
                     PhoneEle*& tail) = nullptr;
};

// The transducer calls of the instance; nullptr while no transducer module is registered.
inline const TransCalls* FindTransCalls(InstanceContext* ctx) {
    if (!m2_defs::IsRegistered(ctx, ModuleId::MIRTTrans)) return nullptr;
    const TransCalls& calls = m2_defs::SharedBlock<TransCalls>(ctx, ModuleId::MIRTTrans);
    return calls.applyFst != nullptr ? &calls : nullptr;
}

}  // namespace mirt::MIRTData
