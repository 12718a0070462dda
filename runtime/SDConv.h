// Companding of 16-bit linear samples to and from mu-law and A-law codes,
// in place on 16-bit arrays, through tables built per instance.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::SDConv {

// Registers "SDConv", initialises ModInOut, builds and checks the tables.
void Init(InstanceContext* ctx);
// Replaces each of the first n linear samples by its mu-law code (n is cut to cap).
void EncodeMuLawArray(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t n);
// Replaces each of the first n linear samples by its A-law code.
void EncodeALawArray(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t n);
// Replaces each of the first n mu-law codes by its linear value.
void DecodeMuLawArray(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t n);
// Replaces each of the first n A-law codes by its linear value.
void DecodeALawArray(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t n);
// The mu-law code of one linear sample.
int16_t EncodeMuLaw(InstanceContext* ctx, int16_t x);
// The A-law code of one linear sample.
int16_t EncodeALaw(InstanceContext* ctx, int16_t x);

}  // namespace mirt::SDConv
