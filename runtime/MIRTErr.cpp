/*
 * Only registers the module, since the status codes are compile-time constants.
 */
#include "runtime/MIRTErr.h"

namespace mirt::MIRTErr {

void Init(InstanceContext* ctx) { m2_defs::RegisterTyped<Word, Word>(ctx, ModuleId::MIRTErr); }

}  // namespace mirt::MIRTErr
