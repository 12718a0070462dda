#include "api/EngineSeams.h"

#include <memory>
#include <string>

#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::ResourcesSeam {

struct ResourcesRecord {
    std::string dataPath;
};

namespace {

struct Vars {
    std::unique_ptr<ResourcesRecord> current;
};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTResources); }

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTResources)) return;
    MIRTOS::Init(ctx);
    m2_defs::PrepTermination(ctx, ModuleName(ModuleId::MIRTResources), &m2_defs::EmptyTermination);
}

int32_t StartupResources(InstanceContext* ctx, std::string_view dataPath, ResourcesRecord*& resources) {
    Vars& v = V(ctx);
    auto record = std::make_unique<ResourcesRecord>();
    if (dataPath.size() > static_cast<std::size_t>(kMaxDataPath)) {
        MIRTOS::Warning(ctx, MIRTErr::kTruncated, "system data path too long; truncated");
        dataPath = dataPath.substr(0, kMaxDataPath);
    }
    record->dataPath = dataPath;
    v.current = std::move(record);
    resources = v.current.get();
    return MIRTOS::GetErrorCode(ctx);
}

ResourcesRecord* GetResources(InstanceContext* ctx) {
    if (!m2_defs::IsRegistered(ctx, ModuleId::MIRTResources)) return nullptr;
    return V(ctx).current.get();
}

int32_t TerminateResources(InstanceContext* ctx, ResourcesRecord*& resources) {
    Vars& v = V(ctx);
    if (resources == nullptr || resources != v.current.get()) {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "invalid resources handle specified");
    } else {
        v.current.reset();
        resources = nullptr;
    }
    return MIRTOS::GetErrorCode(ctx);
}

void TerminateCurrent(InstanceContext* ctx) {
    ResourcesRecord* resources = GetResources(ctx);
    if (resources != nullptr) TerminateResources(ctx, resources);
}

}  // namespace mirt::ResourcesSeam

namespace mirt::ApplicSeam {

void Init(InstanceContext* ctx) { MIRTOS::Init(ctx); }

}  // namespace mirt::ApplicSeam
