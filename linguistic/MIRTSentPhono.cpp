/*
 * Applies the voice's sentence-phonology transducers to a phone list. SentPhonoStep stores the
 * channel's voice and limit in the module's variable block, then gives PhonoStage::Step a callback
 * to ApplySentPhono, which reads both back. ApplySentPhono therefore needs the step to have set
 * them first.
 */
#include "linguistic/MIRTSentPhono.h"

#include "engine/MIRTDataFst.h"
#include "engine/MIRTHooks.h"
#include "lingware/MIRTKnowl.h"
#include "linguistic/MIRTTrans.h"
#include "linguistic/PhonoStage.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTSentPhono {

using MIRTData::PhoneEle;

namespace {

// The voice and the channel's transducer limit of the running step.
struct Vars {
    const MIRTKnowlDef::VoiceKnowledge* voice;
    int32_t limit;
};

Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTSentPhono); }

}  // namespace

void Init(InstanceContext* ctx) {
    // A false result ends Init before a dependency is initialised or the stage is registered.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTSentPhono)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTData::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTTrans::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTHooks::RegisterStage(ctx, kStage, {nullptr, nullptr, &SentPhonoStep});
    m2_defs::PrepTermination(ctx, "MIRTSentPhono", &m2_defs::EmptyTermination);
}

void ApplySentPhono(InstanceContext* ctx, const PhoneEle* list, PhoneEle*& result) {
    const Vars& v = ModVars(ctx);
    const bool trace = MIRTData::Switches(ctx).traceLevel > 0;
    if (trace) {
        MIRTOS::WriteStr(ctx, "before sentence phonology changes: ");
        MIRTData::WriteVoicePhoneList(ctx, v.voice, list);
        MIRTOS::WriteLn(ctx);
    }
    if (v.voice != nullptr) {
        // The last argument is the protection limit computed for stage 8, the one before this.
        MIRTData::ApplyFsts(ctx, list, result, v.voice, v.voice->sentPhonoFstCount, v.voice->sentPhonoFsts, v.limit,
                            PhonoStage::ProtectLimit(v.voice, kStage - 1));
    } else {
        // Without a voice the phones stay as they are but are still copied, so the result lies in
        // working memory on this path too. The cast only lets the pointer enter the in-out
        // parameter.
        result = const_cast<PhoneEle*>(list);
        MIRTData::CopyPhoneList(ctx, MIRTMem::MemKind::working, result);
    }
    if (trace) {
        MIRTOS::WriteStr(ctx, "after sentence phonology changes: ");
        MIRTData::WriteVoicePhoneList(ctx, v.voice, result);
        MIRTOS::WriteLn(ctx);
        MIRTOS::WriteLn(ctx);
    }
}

void SentPhonoStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item) {
    Vars& v = ModVars(ctx);
    v.voice = MIRTData::VoiceOf(channel->voice);
    // Both fields are rewritten at each step, so a change of voice or limit on the channel takes
    // effect with the next item.
    v.limit = channel->fstLimit[1];
    PhonoStage::Step(ctx, channel, item, kStage, kPeakSlot, false,
                     [ctx](const PhoneEle* list, PhoneEle*& result) { ApplySentPhono(ctx, list, result); });
}

}  // namespace mirt::MIRTSentPhono
