// Joins texts by appending them in order. Tests use it where a literal is put
// before a temporary string ("p" + std::to_string(i)): GCC 12 at -O3 reports a
// false -Wrestrict overlap in that operator+ (it inserts at the front).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mirt::lingwrite {

inline std::string StrCat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (const std::string_view p : parts) s += p;
    return s;
}

}  // namespace mirt::lingwrite
