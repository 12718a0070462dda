/*
 * Rewrites phone lists from phonology to phonetics with the transducers of the channel's voice.
 * Each step first stores voice, instance and limit in the module's variable block, then gives
 * PhonoStage::Step a callback that runs ApplyPhoToPhoFsts on a list. That function takes no voice
 * argument and reads the block instead, so the values must be set before it is called.
 */
#include "linguistic/MIRTPhoToPho.h"

#include "engine/MIRTDataFst.h"
#include "engine/MIRTHooks.h"
#include "lingware/MIRTKnowl.h"
#include "linguistic/MIRTTrans.h"
#include "linguistic/PhonoStage.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPhoToPho {

namespace KD = MIRTKnowlDef;
using MIRTData::PhoneEle;

namespace {

// The voice, its instance and the channel's transducer limit of the running step.
struct Vars {
    const KD::VoiceKnowledge* voice;
    const MIRTData::VoiceInstance* instance;
    int32_t limit;
};

Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTPhoToPho); }

void TraceResult(InstanceContext* ctx, const Vars& v, std::string_view title, const PhoneEle* list, bool twoLines) {
    MIRTOS::WriteStr(ctx, title);
    MIRTData::WriteVoicePhoneList(ctx, v.voice, list);
    MIRTOS::WriteLn(ctx);
    if (twoLines) MIRTOS::WriteLn(ctx);
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTPhoToPho)) return;
    MIRTKnowl::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTTrans::Init(ctx);
    MIRTData::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTHooks::RegisterStage(ctx, kStage, {nullptr, nullptr, &PhoToPhoStep});
    m2_defs::PrepTermination(ctx, "MIRTPhoToPho", &m2_defs::EmptyTermination);
}

void ApplyPhoToPhoFsts(InstanceContext* ctx, const PhoneEle* list, PhoneEle*& result) {
    const Vars& v = ModVars(ctx);
    const int32_t traceLevel = MIRTData::Switches(ctx).traceLevel;
    if (traceLevel > 0) TraceResult(ctx, v, "before phonology-to-phonetics mapping: ", list, false);
    if (v.voice == nullptr) {
        // The copy call takes the list head by reference, so result first points at the caller's
        // list and then at its working-memory copy.
        result = const_cast<PhoneEle*>(list);
        MIRTData::CopyPhoneList(ctx, MIRTMem::MemKind::working, result);
        return;
    }
    MIRTData::ApplyFsts(ctx, list, result, v.voice, v.voice->phoToPhoFstCount, v.voice->phoToPhoFsts, v.limit,
                        PhonoStage::ProtectLimit(v.voice, kStage - 1));
    if (traceLevel > 0) TraceResult(ctx, v, "after standard phonology-to-phonetics mapping: ", result, true);
    // The extra transducers of optional corpora not in use run whatever the limit, without protection.
    for (int32_t i = 0; i < KD::kVoiceCorpora; ++i) {
        const KD::FstRecord* fst = v.voice->corpFsts[i];
        // A corpus transducer runs only if its corpusSkipped entry is nonzero: with entries 0 and
        // 1 and a transducer for both, just the second runs.
        if (fst == nullptr || v.instance == nullptr || v.instance->knowledge == nullptr ||
            v.instance->knowledge->corpusSkipped[i] == 0) {
            continue;
        }
        PhoneEle* tail = nullptr;
        // result is both input and output, so each extra transducer works on what the one before
        // it left.
        MIRTTrans::ApplyFst(ctx, v.voice, fst, result, false, result, tail);
        if (traceLevel > 1) TraceResult(ctx, v, "", result, false);
    }
}

void PhoToPhoStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item) {
    Vars& v = ModVars(ctx);
    // The block belongs to the instance, not the channel, so every step overwrites what the
    // previous one left.
    v.instance = channel->voice;
    v.voice = MIRTData::VoiceOf(channel->voice);
    v.limit = channel->fstLimit[2];
    PhonoStage::Step(ctx, channel, item, kStage, kPeakSlot, true,
                     [ctx](const PhoneEle* list, PhoneEle*& result) { ApplyPhoToPhoFsts(ctx, list, result); });
}

}  // namespace mirt::MIRTPhoToPho
