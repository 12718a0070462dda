// Character classes for rule-file tests: a grapheme symbol table and a
// property table giving each character its simple-token type and sub-type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/MIRTUserKnowl.h"
#include "runtime/MIRTMem.h"

namespace mirt::testsupport {

// Property ids of the simple-token type and sub-type in the built tables.
inline constexpr int32_t kStokenTypeProp = 7;
inline constexpr int32_t kStokenSubTypeProp = 8;

// Characters (each a UTF-8 character of chars) with one type and sub-type;
// a negative type gives them no type property.
struct GraphemeClass {
    std::string chars;
    int32_t type;
    int32_t subType;
};

// Latin letters (type 2, "y" and "Y" type 1) and a few accented ones, sub-type 0;
// Greek letters of sub-type 1; digits (3); ".,;:!?()-'" (5); "$%&*+/" (4);
// "@" without a type.
std::vector<GraphemeClass> StandardGraphemes();

// The tables for these classes, in memKind; no category tables.
MIRTUserKnowl::RuleLingware BuildRuleLingware(InstanceContext* ctx, const std::vector<GraphemeClass>& classes,
                                              MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

}  // namespace mirt::testsupport
