#include "runtime/ModPALAudio.h"

namespace mirt::ModPALAudio {

namespace {
struct Vars {
    int32_t queued = 0;
};
}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::ModPALAudio, "ModPALAudio")) return;
    m2_defs::PrepTermination(ctx, "ModPALAudio", &m2_defs::EmptyTermination);
}

bool PlaybackDone(InstanceContext* ctx) {
    if (!m2_defs::IsRegistered(ctx, "ModPALAudio")) return true;
    return m2_defs::VarBlock<Vars>(ctx, ModuleId::ModPALAudio).queued == 0;
}

}  // namespace mirt::ModPALAudio
