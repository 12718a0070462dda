#include "runtime/ModInOut.h"

#include "runtime/ModPAL.h"
#include "runtime/platform/Platform.h"

namespace mirt::ModInOut {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::ModInOut, "ModInOut")) return;
    ModPAL::Init(ctx);
    m2_defs::PrepTermination(ctx, "ModInOut", &m2_defs::EmptyTermination);
}

void WriteString(InstanceContext* /*ctx*/, std::string_view s) {
    platform::ConsoleWrite(s.data(), s.size());
    platform::ConsoleFlush();
}

void WriteLn(InstanceContext* ctx) { WriteString(ctx, "\n"); }

}  // namespace mirt::ModInOut
