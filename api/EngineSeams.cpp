/*
 * Passes the engine core's initialisation on to the runtime module MIRTOS.
 */
#include "api/EngineSeams.h"

#include "runtime/MIRTOS.h"

namespace mirt::ApplicSeam {

void Init(InstanceContext* ctx) { MIRTOS::Init(ctx); }

}  // namespace mirt::ApplicSeam
