// Per-instance state of MIRTResources, shared by its source files.
#pragma once

#include "resources/MIRTResources.h"
#include "resources/MIRTResourcesExport.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTResources {

struct Vars {
    ResourcesRecord* current;      // the instance's resources, nullptr when there are none
    CorpusCheckProc corpusCheck;   // installed by the corpus module; nullptr: every corpus passes
    UserLexLoaders userLexLoaders;  // installed by the engine core
};

inline Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTResources); }

// Opens the error context "MIRTResources." + name for the lifetime of the object.
class EntryContext {
public:
    EntryContext(InstanceContext* ctx, std::string_view name);
    ~EntryContext();
    EntryContext(const EntryContext&) = delete;
    EntryContext& operator=(const EntryContext&) = delete;

private:
    InstanceContext* ctx_;
    int32_t id_ = 0;
};

}  // namespace mirt::MIRTResources
