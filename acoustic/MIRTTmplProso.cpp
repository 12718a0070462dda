#include "acoustic/MIRTTmplProso.h"

#include "acoustic/MIRTFastLib.h"
#include "engine/MIRTData.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTTmplProso {

namespace {

struct Vars {
    ChannelRecord* channel;
};

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTTmplProso)) return;
    MIRTOS::Init(ctx);
    MIRTFastLib::Init(ctx);
    MIRTData::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTTmplProso", &m2_defs::EmptyTermination);
}

// No template set is applied yet: the records keep their targets.
void ApplyTmplProso(InstanceContext*, ChannelRecord*, MIRTUSelAux::FeatEle*) {}

}  // namespace mirt::MIRTTmplProso
