/*
 * Only the registration needs code here; the error calls come from ModPAL by using-declarations.
 */
#include "runtime/ModErr.h"

namespace mirt::ModErr {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::ModErr)) return;
    ModPAL::Init(ctx);
    m2_defs::PrepTermination(ctx, "ModErr", &m2_defs::EmptyTermination);
}

}  // namespace mirt::ModErr
