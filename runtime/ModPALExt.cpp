/*
 * Enters the module in the instance; Init prepares its termination only if RegisterTyped returns
 * TRUE.
 */
#include "runtime/ModPALExt.h"

namespace mirt::ModPALExt {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::ModPALExt)) return;
    m2_defs::PrepTermination(ctx, "ModPALExt", &m2_defs::EmptyTermination);
}

}  // namespace mirt::ModPALExt
