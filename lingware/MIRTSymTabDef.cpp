/*
 * Registers the module and sets an empty termination; a refused registration ends Init at once.
 */
#include "lingware/MIRTSymTabDef.h"

namespace mirt::MIRTSymTabDef {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::MIRTSymTabDef)) return;
    m2_defs::PrepTermination(ctx, "MIRTSymTabDef", &m2_defs::EmptyTermination);
}

}  // namespace mirt::MIRTSymTabDef
