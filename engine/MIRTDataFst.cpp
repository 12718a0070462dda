/*
 * Runs a phone list through a voice's transducers in sequence and traces the list on the way.
 * ApplyFstSequence wraps ApplyFsts with a before and after trace, and ApplyFsts hands the output
 * of one transducer to the next. The trace writers take their symbol names from the voice's tables
 * through VoiceTraceKnowledge.
 */
#include "engine/MIRTDataFst.h"

#include <string>

#include "engine/MIRTTransSeam.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTData {

namespace KD = MIRTKnowlDef;

TraceKnowledge VoiceTraceKnowledge(const KD::VoiceKnowledge* voice) {
    TraceKnowledge k;
    const KD::LingTables* t = voice != nullptr ? voice->tables : nullptr;
    if (t != nullptr) {
        k.phones = t->symTab2;
        k.categories = t->symTab3;
    }
    return k;
}

void WriteVoicePhoneList(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const PhoneEle* list) {
    WritePhoneList(ctx, VoiceTraceKnowledge(voice), list);
}

void ApplyFsts(InstanceContext* ctx, const PhoneEle* list, PhoneEle*& result, const KD::VoiceKnowledge* knowledge,
               int32_t count, KD::FstRecord* const (&transducers)[KD::kVoiceFsts], int32_t limit,
               int32_t protectLimit) {
    // The const_cast only seeds the in/out parameter: CopyPhoneList replaces result with a copy,
    // so the transducers work on that and not on the caller's list.
    result = const_cast<PhoneEle*>(list);
    CopyPhoneList(ctx, MemKind::working, result);
    // Clamping to kVoiceFsts keeps the loop inside the array. A negative limit sets no limit,
    // while limit 0 runs no transducer and returns the plain copy.
    int32_t n = count < 0 ? 0 : (count > KD::kVoiceFsts ? KD::kVoiceFsts : count);
    if (limit >= 0 && limit < n) n = limit;
    const TransCalls* calls = FindTransCalls(ctx);
    if (calls == nullptr) return;
    const bool detail = Switches(ctx).traceLevel > 1;
    for (int32_t i = 0; i < n; ++i) {
        if (transducers[i] == nullptr) continue;
        PhoneEle* tail = nullptr;
        // result is both input and output, so skipping a nullptr entry simply carries the list on
        // to the next transducer.
        calls->applyFst(ctx, knowledge, transducers[i], result, protectLimit < 0 || i < protectLimit, result, tail);
        if (detail) {
            WriteVoicePhoneList(ctx, knowledge, result);
            MIRTOS::WriteLn(ctx);
        }
    }
}

void ApplyFstSequence(InstanceContext* ctx, const PhoneEle* list, PhoneEle*& result,
                      const KD::VoiceKnowledge* knowledge, int32_t count,
                      KD::FstRecord* const (&transducers)[KD::kVoiceFsts], int32_t limit, int32_t protectLimit,
                      std::string_view name) {
    const bool trace = Switches(ctx).traceLevel > 0;
    if (trace) {
        MIRTOS::WriteStr(ctx, "before " + std::string(name) + ": ");
        WriteVoicePhoneList(ctx, knowledge, list);
        MIRTOS::WriteLn(ctx);
    }
    ApplyFsts(ctx, list, result, knowledge, count, transducers, limit, protectLimit);
    if (trace) {
        MIRTOS::WriteStr(ctx, "after " + std::string(name) + ": ");
        WriteVoicePhoneList(ctx, knowledge, result);
        MIRTOS::WriteLn(ctx);
    }
}

}  // namespace mirt::MIRTData
