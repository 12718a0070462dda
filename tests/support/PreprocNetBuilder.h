// Builds compiled preprocessing networks for tests: the seven arrays grow as
// vectors, each starting with its empty entry 0 and the pool with the
// network's name, and Build lays them out as the engine's record.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "lingware/MIRTKnowlDefPreproc.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt::testsupport {

class PreprocNetBuilder {
public:
    explicit PreprocNetBuilder(std::string_view name);

    // Each returns the index of what it added.
    int32_t AddText(std::string_view text);
    int32_t AddSymList(const std::vector<uint16_t>& symbols);  // the 0 that ends it is added
    int32_t AddTerm(MIRTKnowlDef::PreprocTerm term, const std::vector<int32_t>& attrValues);  // sets attrIndex
    int32_t AddOutNode(const MIRTKnowlDef::PreprocOutNode& node);
    int32_t AddProduction(const MIRTKnowlDef::PreprocProduction& production);
    int32_t AddContext(const MIRTKnowlDef::PreprocContextEntry& entry);

    // The record and its arrays in memKind (the caller frees them with the kind).
    MIRTKnowlDef::PreprocKnowledge* Build(InstanceContext* ctx, MIRTMem::MemKind memKind) const;

private:
    int32_t nameIndex_ = 0;
    std::vector<uint8_t> chars_{0};
    std::vector<uint16_t> symLists_{0};
    std::vector<int32_t> attrValues_{0};
    std::vector<MIRTKnowlDef::PreprocTerm> terms_{MIRTKnowlDef::PreprocTerm{}};
    std::vector<MIRTKnowlDef::PreprocOutNode> outNodes_{MIRTKnowlDef::PreprocOutNode{}};
    std::vector<MIRTKnowlDef::PreprocProduction> productions_{MIRTKnowlDef::PreprocProduction{}};
    std::vector<MIRTKnowlDef::PreprocContextEntry> contexts_{MIRTKnowlDef::PreprocContextEntry{}};
};

}  // namespace mirt::testsupport
