#include "acoustic/MIRTCorp.h"

#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTCorp {

namespace {

struct Vars {
    uintptr_t unused = 0;
};

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTCorp)) return;
    MIRTOS::Init(ctx);
    MIRTErr::Init(ctx);
    m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTCorp) = Vars{};
    m2_defs::PrepTermination(ctx, "MIRTCorp", &m2_defs::EmptyTermination);
}

}  // namespace mirt::MIRTCorp
