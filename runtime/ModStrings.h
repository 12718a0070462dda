// Bounded strings: text in character arrays with a capacity, terminated only
// when shorter than the array.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::ModStrings {

// Registers "ModStrings" and initialises ModPAL.
void Init(InstanceContext* ctx);

// Formats fmt into result: "%s" takes s1..s3 in turn, "%d"/"%i" i1..i3, "\n"
// (backslash, n) is a line end; cut silently at the capacity of result.
void Format(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
            std::string_view s3, int32_t i1, int32_t i2, int32_t i3, char* result, int32_t resultCap);

}  // namespace mirt::ModStrings
