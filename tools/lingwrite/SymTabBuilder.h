// Builds symbol and property tables for tests in the layout the lingware
// reader makes: every record in the given memory kind, each entry appended at
// the end of its chain in the order given, symbol entries indexed by number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lingware/MIRTSymTabDef.h"
#include "runtime/MIRTMem.h"

namespace mirt::lingwrite {

// A table whose symbol i + 1 has the text texts[i]; nrSyms is texts.size() + 1.
MIRTSymTabDef::SymTable* BuildSymTable(InstanceContext* ctx, const std::vector<std::string>& texts,
                                       MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

// One property entry; a condition holds the count and the values (at most 9 are stored).
struct PropSpec {
    int32_t sym;
    int32_t prop;
    int32_t value;
    std::optional<std::vector<int16_t>> cond = std::nullopt;
    uint16_t condCount = 0;  // count of the condition when above its number of values
    const MIRTSymTabDef::ValueTree* tree = nullptr;  // set: a tree-valued entry
};

// A property table holding the entries in chain order as given.
MIRTSymTabDef::PropTable* BuildPropTable(InstanceContext* ctx, const std::vector<PropSpec>& entries,
                                         bool flag = false, MIRTMem::MemKind memKind = MIRTMem::MemKind::permanent);

// A feature vector with these values (the first 9 stored), count := count or their number.
MIRTSymTabDef::FeatVec MakeFeatVec(const std::vector<int16_t>& values, uint16_t count = 0);

}  // namespace mirt::lingwrite
