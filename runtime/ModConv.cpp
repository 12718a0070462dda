/*
 * Passes number conversions straight to ModPAL and keeps no flag of its own, so a conversion made
 * directly through ModPAL also changes what Done reports here.
 */
#include "runtime/ModConv.h"

#include "runtime/ModPAL.h"

namespace mirt::ModConv {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::ModConv)) return;
    ModPAL::Init(ctx);
    m2_defs::PrepTermination(ctx, "ModConv", &m2_defs::EmptyTermination);
}

void IntToStr(InstanceContext* ctx, int32_t value, int32_t width, char* buf, int32_t bufCap) {
    ModPAL::IntToStr(ctx, value, width, buf, bufCap);
}

void RealToStr(InstanceContext* ctx, float value, int32_t width, char* buf, int32_t bufCap) {
    ModPAL::RealToStr(ctx, value, width, buf, bufCap);
}

uint32_t StrToCard(InstanceContext* ctx, std::string_view s) { return ModPAL::StrToCard(ctx, s); }

int32_t StrToInt(InstanceContext* ctx, std::string_view s) { return ModPAL::StrToInt(ctx, s); }

float StrToReal(InstanceContext* ctx, std::string_view s) { return ModPAL::StrToReal(ctx, s); }

// Read it right after a conversion, since the next one replaces the flag.
bool Done(InstanceContext* ctx) { return ModPAL::Done(ctx); }

}  // namespace mirt::ModConv
