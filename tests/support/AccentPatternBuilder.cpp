/*
 * Turns nested pattern nodes into linked value trees, calling itself for each child sequence; an
 * empty sequence gives nullptr, which ends the recursion at a leaf.
 */
#include "tests/support/AccentPatternBuilder.h"

namespace mirt::testsupport {

const MIRTSymTabDef::ValueTree* BuildPattern(InstanceContext* ctx, const std::vector<PatternNode>& sequence,
                                            MIRTMem::MemKind memKind) {
    MIRTSymTabDef::ValueTree* head = nullptr;
    // Points at the field that takes the next node, so the first needs no special case.
    MIRTSymTabDef::ValueTree** link = &head;
    for (const PatternNode& n : sequence) {
        auto* node = MIRTMem::NewRecord<MIRTSymTabDef::ValueTree>(ctx, memKind);
        node->value1 = static_cast<int16_t>(n.symbol);
        node->value2 = static_cast<int16_t>(n.value);
        node->right = const_cast<MIRTSymTabDef::ValueTree*>(BuildPattern(ctx, n.children, memKind));
        *link = node;
        link = &node->left;
    }
    return head;
}

}  // namespace mirt::testsupport
