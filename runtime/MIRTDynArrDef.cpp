/*
 * Only registers the module, since its header holds just types and constants.
 */
#include "runtime/MIRTDynArrDef.h"

namespace mirt::MIRTDynArrDef {

void Init(InstanceContext* ctx) { m2_defs::RegisterTyped<Word, Word>(ctx, ModuleId::MIRTDynArrDef); }

}  // namespace mirt::MIRTDynArrDef
