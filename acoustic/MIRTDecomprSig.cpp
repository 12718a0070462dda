#include "acoustic/MIRTDecomprSig.h"

#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTDecomprSig {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::MIRTDecomprSig)) return;
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTBinFiles::Init(ctx);
    MIRTMath::Init(ctx);
    m2_defs::VarBlock<Word>(ctx, ModuleId::MIRTDecomprSig).value = 0;
    m2_defs::PrepTermination(ctx, "MIRTDecomprSig", &m2_defs::EmptyTermination);
}

}  // namespace mirt::MIRTDecomprSig
