/*
 * Registers this module, then initialises the four modules it includes; when RegisterTyped returns
 * false, neither those calls nor the termination entry are made.
 */
#include "runtime/ModCommArgs.h"

#include "runtime/ModInOut.h"
#include "runtime/ModPAL.h"
#include "runtime/ModStorage.h"
#include "runtime/ModStrings.h"

namespace mirt::ModCommArgs {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::ModCommArgs)) return;
    ModStorage::Init(ctx);
    ModPAL::Init(ctx);
    ModInOut::Init(ctx);
    ModStrings::Init(ctx);
    m2_defs::PrepTermination(ctx, "ModCommArgs", &m2_defs::EmptyTermination);
}

}  // namespace mirt::ModCommArgs
