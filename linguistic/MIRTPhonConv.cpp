#include "linguistic/MIRTPhonConv.h"

#include "engine/MIRTData.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTPhonConvVars.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPhonConv {

namespace KD = MIRTKnowlDef;
using detail::Vars;

const KD::SymTable* PhoneTable(const KD::VoiceKnowledge* voice) {
    return voice != nullptr && voice->tables != nullptr ? voice->tables->symTab1 : nullptr;
}

const KD::SymTable* IPATable(const KD::VoiceKnowledge* voice) {
    return voice != nullptr && voice->tables != nullptr ? voice->tables->symTab6 : nullptr;
}

void Init(InstanceContext* ctx) {
    // The second block holds the engine's phone calls (MIRTPhoneSeam reads it).
    if (!m2_defs::RegisterTyped<Vars, MIRTPhoneSeam::PhoneCalls>(ctx, ModuleId::MIRTPhonConv)) return;
    MIRTKnowl::Init(ctx);
    MIRTLex::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTBinFiles::Init(ctx);
    MIRTData::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTPhoneSeam::SetPhoneCalls(ctx, {&PhoneStringToIds, &PhonesToString, &ConvertPhonString, &GetPAName});
    m2_defs::PrepTermination(ctx, "MIRTPhonConv", &m2_defs::EmptyTermination);
}

void SetMapTransducers(InstanceContext* ctx, const MapTransducers& calls) {
    Init(ctx);
    m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTPhonConv).transducers = calls;
}

}  // namespace mirt::MIRTPhonConv
