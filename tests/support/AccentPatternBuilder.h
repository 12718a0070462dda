// Builds accent patterns, the tree values of the category property table that
// the accentuation stage matches: a node's left link is its next sibling, its
// right link its first child, value1 its symbol (a category, a special symbol
// or 0 for a word) and value2 its value (the accent a word must have).
#pragma once

#include <cstdint>
#include <vector>

#include "lingware/MIRTSymTabDef.h"
#include "runtime/MIRTMem.h"

namespace mirt::testsupport {

// One pattern node with its child sequence.
struct PatternNode {
    int32_t symbol;
    int32_t value = 0;
    std::vector<PatternNode> children = {};
};

// The value tree of a sibling sequence of pattern nodes (nullptr when empty).
const MIRTSymTabDef::ValueTree* BuildPattern(InstanceContext* ctx, const std::vector<PatternNode>& sequence,
                                            MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

}  // namespace mirt::testsupport
