// The high-level exports that start and shut down the engine of an API
// handle, on lingware of its own or on a lingware instance's.
#include <cstdint>
#include <optional>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "api/mirtttsapi.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTHandles.h"
#include "lingware/MIRTSysConf.h"
#include "resources/MIRTResourcesExport.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace {

using namespace mirt;
using MIRTApiHandles::CurrentResources;
using MIRTResources::ResourceExport;
using MIRTResources::ResourcesRecord;
namespace Api = MIRTApiCommon;

// -102 when the instance holds resources (and so an engine, or what a failed start left).
bool RefuseSecondStart(InstanceContext* ctx) {
    if (CurrentResources(ctx) == nullptr) return false;
    MIRTApplic::PostApiError(ctx, MIRTErr::kEngineState, "attempt to start up more than one engine");
    return true;
}

void EndResources(InstanceContext* ctx) {
    ResourcesRecord* resources = CurrentResources(ctx);
    if (resources != nullptr) MIRTResources::TerminateResources(ctx, resources);
}

void StartOnOwnLingware(InstanceContext* c, std::string_view path, std::string_view name) {
    MIRTSysConf::SysConf conf{};
    MIRTSysConf::DefaultSysConf(c, conf);
    if (RefuseSecondStart(c)) return;
    ResourcesRecord* resources = nullptr;
    MIRTResources::LingwareRecord* handle = nullptr;
    ResourceExport* exportRec = nullptr;
    if (MIRTResources::StartupResources(c, path, resources) != 0 ||
        MIRTResources::LoadLingware(c, resources, path, name, handle) != 0 ||
        MIRTResources::ExportAndLockResources(c, resources, path, exportRec) != 0) {
        EndResources(c);
        return;
    }
    if (MIRTApplic::StartupEngine(c, exportRec, conf) != 0) {
        ResourceExport* back = nullptr;
        MIRTApplic::DoShutdownEngine(c, back);
        EndResources(c);
    }
}

}  // namespace

MIRT_Status MIRT_TTS_StartupEngine(MIRT_TTS_Api api, const char* lingwarePath, const char* lingwareName) noexcept {
    const std::string_view path = Api::InText(lingwarePath);
    const std::string_view name = Api::InText(lingwareName);
    return MIRTApiHandles::OnApi(api, "MIRT_TTS_StartupEngine",
                                 [path, name](InstanceContext* c) { StartOnOwnLingware(c, path, name); });
}

MIRT_Status MIRT_TTS_StartupEngineWithLingware(MIRT_TTS_Api api, MIRT_TTS_Api lingware) noexcept {
    const MIRTApiHandles::PinnedInstance pinnedApi(api, MIRTHandles::HandleKind::ApiInstance);
    const MIRTApiHandles::PinnedInstance pinned(lingware, MIRTHandles::HandleKind::ApiInstance);
    InstanceContext* ctx = pinnedApi.get();
    InstanceContext* lw = pinned.get();
    if (ctx == nullptr || lw == nullptr || lw == ctx) return MIRTErr::kSystemHandle;
    constexpr std::string_view kName = "MIRT_TTS_StartupEngineWithLingware";
    // A running engine keeps running: nothing is exported for a second one.
    const MIRT_Status refused = Api::Call(ctx, kName, [](InstanceContext* c) { RefuseSecondStart(c); });
    if (refused != 0) return refused;
    // Engines of other API handles start and shut down on the same instance one at a time.
    const mirtttsapi::LingwareLock lock(lw);
    if (lock.Closed()) return MIRTErr::kSystemHandle;
    // The export and its locks belong to the lingware instance, and so do its
    // errors. Shutdowns leave their records there; a start gives back those
    // that no running engine holds, so the instance's memory is bounded by
    // the engines running at once.
    ResourceExport* exportRec = nullptr;
    const MIRT_Status exported = Api::Call(lw, kName, [&exportRec](InstanceContext* c) {
        for (ResourceExport* unheld : mirtttsapi::TakeUnheldExports(c)) {
            MIRTResources::ReturnAndUnlockResources(c, CurrentResources(c), unheld);
        }
        MIRTResources::ExportAndLockResources(c, CurrentResources(c), "", exportRec);
    });
    if (exported != 0) {
        mirtttsapi::AddUnheldExport(lw, exportRec);
        return exported;
    }
    const MIRT_Status status = Api::Call(ctx, kName, [exportRec](InstanceContext* c) {
        MIRTSysConf::SysConf conf{};
        MIRTSysConf::DefaultSysConf(c, conf);
        ResourcesRecord* resources = nullptr;
        if (MIRTResources::StartupResources(c, "", resources) != 0) return;
        MIRTApplic::StartupEngine(c, exportRec, conf);
    });
    if (status == 0) {
        mirtttsapi::AddLingwareUse(ctx, lw, exportRec);
    } else {
        mirtttsapi::AddUnheldExport(lw, exportRec);
    }
    return status;
}

MIRT_Status MIRT_TTS_ShutdownEngine(MIRT_TTS_Api api) noexcept {
    const MIRTApiHandles::PinnedInstance pinned(api, MIRTHandles::HandleKind::ApiInstance);
    InstanceContext* ctx = pinned.get();
    if (ctx == nullptr) return MIRTErr::kSystemHandle;
    // An engine on a lingware instance shuts down while no other engine starts or ends there.
    InstanceContext* lw = mirtttsapi::LingwareOf(ctx);
    std::optional<mirtttsapi::LingwareLock> lock;
    if (lw != nullptr) lock.emplace(lw);
    return Api::Call(ctx, "MIRT_TTS_ShutdownEngine", [](InstanceContext* c) {
        ResourceExport* back = nullptr;
        MIRTApplic::ShutdownEngine(c, back);
        ResourcesRecord* resources = CurrentResources(c);
        // An export of the instance's own lingware is given back before its
        // resources end; a lingware instance's export stays with it.
        if (back != nullptr && resources != nullptr && !mirtttsapi::UsesLingwareInstance(c)) {
            MIRTResources::ReturnAndUnlockResources(c, resources, back);
        }
        EndResources(c);
        // Only a shutdown that ran gives up the engine's use of a lingware instance.
        mirtttsapi::DropLingwareUse(c);
    });
}
