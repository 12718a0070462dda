/*
 * Keeps, per instance, the procedures that other modules install and gives the engine a fallback
 * for those left out. A stage without a step runs PassOn, which asks StageStep for the next one,
 * so items travel the chain across unregistered stages. Unit selection falls back to a default
 * that reports nothing, and phonetic conversions to a warning with empty output. The corpus calls
 * have no fallback: their callers must test for nullptr.
 */
#include "engine/MIRTHooks.h"

#include <array>

#include "engine/MIRTPhonConvSeam.h"
#include "lingware/MIRTKnowl.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTHooks {

namespace {

struct Vars {
    // Fifteen slots let ids 1 to 14 index directly; slot 0 stays empty because InRange rejects it.
    std::array<StageProcs, kLastStage + 1> stages{};
    CorpusCalls corpus{};
    USelParamsProc uselProc = &DefaultUSelParams;
    bool defaultInstalled = true;
    PhonConvCalls phonConv{};
};

Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTHooks); }

bool InRange(StageId id) { return id >= 1 && id <= kLastStage; }

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTHooks)) return;
    MIRTOS::Init(ctx);
    MIRTData::Init(ctx);
    MIRTKnowl::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTHooks", &m2_defs::EmptyTermination);
}

void RegisterStage(InstanceContext* ctx, StageId id, const StageProcs& procs) {
    if (!InRange(id)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "illegal stage id %d", {}, {}, {}, id);
        return;
    }
    // Replaces all three procedures at once, so one left nullptr in procs clears what an earlier
    // registration had set.
    ModVars(ctx).stages[static_cast<size_t>(id)] = procs;
}

StageProcs GetStage(InstanceContext* ctx, StageId id) {
    if (!InRange(id)) return {};
    return ModVars(ctx).stages[static_cast<size_t>(id)];
}

MIRTData::StepProc StageStep(InstanceContext* ctx, StageId id) {
    const StageProcs procs = GetStage(ctx, id);
    // Also covers a stage registered with only create and dispose.
    return procs.step != nullptr ? procs.step : &PassOn;
}

void PassOn(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item) {
    const StageId current = channel->currentStage;
    if (current >= kFirstStage && current <= kLastStage) {
        // Stage 13 hands on to 14, and 14 wraps to the final step 1; an item arriving with 1 as
        // current stage falls through to the disposal below.
        const StageId next = current == kLastStage ? 1 : current + 1;
        MIRTData::ForwardItems(ctx, channel, item, StageStep(ctx, next), next);
        return;
    }
    while (item != nullptr) {
        // Read before DisposeItem, which ends the item and its link.
        MIRTData::Item* rest = item->next;
        MIRTData::DisposeItem(ctx, item);
        item = rest;
    }
}

void SetCorpusCalls(InstanceContext* ctx, const CorpusCalls& calls) { ModVars(ctx).corpus = calls; }

// The reference points into the instance's variables, so a later SetCorpusCalls shows through it.
const CorpusCalls& GetCorpusCalls(InstanceContext* ctx) { return ModVars(ctx).corpus; }

bool GetHook(InstanceContext* ctx, USelParamsProc& proc) {
    const Vars& v = ModVars(ctx);
    // Never nullptr: the initial value and InstallUSelHook both put the default in its place.
    proc = v.uselProc;
    return !v.defaultInstalled;
}

void DefaultUSelParams(InstanceContext*, char*, int32_t, MIRTKnowlDef::USelParams&, bool& ok) { ok = false; }

void InstallUSelHook(InstanceContext* ctx, USelParamsProc proc) {
    Vars& v = ModVars(ctx);
    v.defaultInstalled = proc == nullptr;
    v.uselProc = proc != nullptr ? proc : &DefaultUSelParams;
}

// --- phonetic-alphabet conversions ---------------------------------------------------

namespace {

// What a voice without alphabet maps answers.
void NoConversion(InstanceContext* ctx, std::string_view alphabet, char* out, int32_t outCap, bool& ok) {
    MIRTOS::Warning(ctx, MIRTErr::kIllegalValue, "unknown phonetic alphabet '%s'", alphabet);
    // Leaves a terminated empty string for callers that read out despite ok; a capacity of 0 has
    // no room even for the terminator.
    if (out != nullptr && outCap > 0) out[0] = '\0';
    ok = false;
}

}  // namespace

void SetPhonConvCalls(InstanceContext* ctx, const PhonConvCalls& calls) { ModVars(ctx).phonConv = calls; }

void ConvertPhonString(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, PhonExceptions exceptions,
                       std::string_view sourceAlphabet, std::string_view text, std::string_view targetAlphabet,
                       char* out, int32_t outCap, bool& ok) {
    const ConvertPhonStringProc proc = ModVars(ctx).phonConv.convertPhonString;
    if (proc == nullptr) return NoConversion(ctx, sourceAlphabet, out, outCap, ok);
    proc(ctx, voice, exceptions, sourceAlphabet, text, targetAlphabet, out, outCap, ok);
}

void MapPhonText(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view alphabet,
                 std::string_view text, char* out, int32_t outCap, bool& ok) {
    const MapPhonTextProc proc = ModVars(ctx).phonConv.mapPhonText;
    if (proc == nullptr) return NoConversion(ctx, alphabet, out, outCap, ok);
    proc(ctx, voice, alphabet, text, out, outCap, ok);
}

}  // namespace mirt::MIRTHooks
