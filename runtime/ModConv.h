// Number conversion of the base library, over ModPAL (which holds the
// success flag Done that both modules report).
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::ModConv {

// Registers "ModConv" and initialises ModPAL.
void Init(InstanceContext* ctx);
// Signed decimal right-aligned to width into buf; sets Done.
void IntToStr(InstanceContext* ctx, int32_t value, int32_t width, char* buf, int32_t bufCap);
// Exponent notation for width into buf; sets Done.
void RealToStr(InstanceContext* ctx, float value, int32_t width, char* buf, int32_t bufCap);
// Parses an unsigned decimal; sets Done.
uint32_t StrToCard(InstanceContext* ctx, std::string_view s);
// Parses a signed decimal; sets Done.
int32_t StrToInt(InstanceContext* ctx, std::string_view s);
// Parses a real; sets Done.
float StrToReal(InstanceContext* ctx, std::string_view s);
// Success of the last number conversion.
bool Done(InstanceContext* ctx);

}  // namespace mirt::ModConv
