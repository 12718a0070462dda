// The low-level exports that load and unload lingware files and
// configurations of a system. The records the resource manager hands out are
// registered as handles owned by the system; a handle is taken only while it
// is registered and still in the system's record list.
#include <cstdint>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/MIRTApplicUtil.h"
#include "engine/MIRTHandles.h"
#include "resources/MIRTResources.h"
#include "resources/MIRTResourcesExport.h"
#include "runtime/MIRTErr.h"

namespace {

using namespace mirt;
using MIRTApiHandles::CurrentResources;
using MIRTApiHandles::OnSystem;
using MIRTHandles::HandleKind;
using MIRTResources::LingwareRecord;
using MIRTResources::ResourcesRecord;
namespace Api = MIRTApiCommon;

// Registers a record handed out to the host (a record loaded twice is one handle).
void Hand(InstanceContext* ctx, LingwareRecord* record, MIRT_Lingware* out) {
    *out = nullptr;
    if (record == nullptr) return;
    const HandleKind kind = record->kind == MIRTResources::LwRecordKind::configuration ? HandleKind::Configuration
                                                                                      : HandleKind::Lingware;
    if (!MIRTHandles::IsLiveOwned(record, kind, ctx) && !MIRTHandles::Register(record, kind, ctx)) {
        MIRTApplic::PostApiError(ctx, MIRTErr::kMemory, "no memory for the lingware handle");
        return;
    }
    *out = MIRTApiHandles::HostHandle<MIRT_Lingware>(record);
}

bool InList(const ResourcesRecord* resources, const void* handle) {
    if (resources == nullptr) return false;
    for (const LingwareRecord* r = resources->firstLw; r != nullptr; r = r->next) {
        if (r == handle) return true;
    }
    return false;
}

}  // namespace

namespace mirt::MIRTApiHandles {

LingwareRecord* LiveLingware(InstanceContext* system, MIRT_Lingware handle) {
    const void* record = MIRTHandles::FindOwned(handle, HandleKind::Lingware, system);
    if (record == nullptr) record = MIRTHandles::FindOwned(handle, HandleKind::Configuration, system);
    if (record == nullptr) return nullptr;
    if (!InList(CurrentResources(system), record)) {
        // The record was freed by a collecting pass: forget the handle.
        MIRTHandles::Unregister(record);
        return nullptr;
    }
    return static_cast<LingwareRecord*>(const_cast<void*>(record));
}

}  // namespace mirt::MIRTApiHandles

namespace {

using UnloadProc = int32_t (*)(InstanceContext*, ResourcesRecord*, LingwareRecord*&);

void Unload(InstanceContext* c, MIRT_Lingware* inOutHandle, UnloadProc unload) {
    if (inOutHandle == nullptr || *inOutHandle == nullptr) {
        Api::ReportInvalidLingware(c);
        return;
    }
    LingwareRecord* record = MIRTApiHandles::LiveLingware(c, *inOutHandle);
    if (record == nullptr) {
        Api::ReportInvalidLingware(c);
        return;
    }
    ResourcesRecord* resources = CurrentResources(c);
    LingwareRecord* handle = record;
    unload(c, resources, handle);
    if (handle != nullptr) return;  // refused: the handle stays as it was
    // A record another load or an engine still holds stays listed, and its handle live.
    if (!InList(resources, record)) MIRTHandles::Unregister(record);
    *inOutHandle = nullptr;
}

}  // namespace

MIRT_Status MIRT_LoadLingware(MIRT_System system, const char* lingwarePath, const char* lingwareName,
                              MIRT_Lingware* outLingware) noexcept {
    return OnSystem(system, "MIRT_LoadLingware", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outLingware, "outLingware")) return;
        LingwareRecord* record = nullptr;
        MIRTResources::LoadLingware(c, CurrentResources(c), Api::InText(lingwarePath), Api::InText(lingwareName),
                                    record);
        Hand(c, record, outLingware);
    });
}

MIRT_Status MIRT_LoadConfiguration(MIRT_System system, const char* configName, MIRT_Lingware* outConfig) noexcept {
    return OnSystem(system, "MIRT_LoadConfiguration", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outConfig, "outConfig")) return;
        LingwareRecord* record = nullptr;
        MIRTResources::LoadConfiguration(c, CurrentResources(c), Api::InText(configName), record);
        Hand(c, record, outConfig);
    });
}

MIRT_Status MIRT_UnloadLingware(MIRT_System system, MIRT_Lingware* inOutLingware) noexcept {
    return OnSystem(system, "MIRT_UnloadLingware",
                    [=](InstanceContext* c) { Unload(c, inOutLingware, &MIRTResources::UnloadLingware); });
}

MIRT_Status MIRT_UnloadConfiguration(MIRT_System system, MIRT_Lingware* inOutConfig) noexcept {
    return OnSystem(system, "MIRT_UnloadConfiguration",
                    [=](InstanceContext* c) { Unload(c, inOutConfig, &MIRTResources::UnloadConfiguration); });
}
