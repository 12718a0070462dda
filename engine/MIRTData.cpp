#include "engine/MIRTData.h"

#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTData {
namespace {

struct Vars {
    int32_t reserved = 0;
};

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars, TraceSwitches>(ctx, ModuleId::MIRTData)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    TraceSwitches& sw = m2_defs::SharedBlock<TraceSwitches>(ctx, ModuleId::MIRTData);
    sw.traceLevel = 0;
    sw.traceStop = 0;
    m2_defs::PrepTermination(ctx, "MIRTData", &m2_defs::EmptyTermination);
}

}  // namespace mirt::MIRTData
