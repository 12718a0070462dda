// The low-level exports that make and close engines. An engine is an instance
// of its own, registered as owned by its system; it works on an export record
// the system builds and locks, and the system's record shows the outcome of
// the engine's start-up and shutdown.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "api/mirtapi.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTHandles.h"
#include "lingware/MIRTSysConf.h"
#include "resources/MIRTResourcesExport.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDInOut.h"

namespace {

using namespace mirt;
using MIRTApiHandles::Instance;
using MIRTApiHandles::CurrentResources;
using MIRTApiHandles::OnSystem;
using MIRTHandles::HandleKind;
using MIRTResources::ResourceExport;
using MIRTResources::ResourcesRecord;
namespace Api = MIRTApiCommon;

void InitEngineInstance(InstanceContext* ctx) {
    mirtapi::Init(ctx);
    MIRTApplic::Init(ctx);
    SDInOut::Init(ctx);
    Api::InitBackEnd(ctx);
}

// Copies the engine's error record into the system's, so the system's getters show it.
void CopyErrorRecord(InstanceContext* engine, InstanceContext* system) {
    bool fatal = false;
    int32_t code = 0;
    int32_t extra = 0;
    char funcName[Api::kTextSize];
    char message[Api::kTextSize];
    MIRTOS::GetErrorInfo(engine, fatal, code, funcName, Api::kTextSize, message, Api::kTextSize, extra);
    MIRTOS::SetErrorInfo(system, fatal, code, funcName, message, extra);
}

// Forgets and disposes of an engine instance and everything registered under it.
void DisposeEngine(InstanceContext* engine) {
    MIRTHandles::UnregisterOwnedBy(engine);
    MIRTHandles::Unregister(engine);
    m2_defs::DisposeInstance(engine);
}

// Shuts the engine down (in its own frame, context exportName), carries its
// outcome into the system's record, disposes of it and gives its export back.
// The caller holds the engine's claim; it goes with the engine.
void CloseClaimedEngine(InstanceContext* system, InstanceContext* engine, m2_defs::CallClaim& claim,
                        std::string_view exportName) {
    ResourceExport* back = nullptr;
    Api::Call(engine, exportName, [&back](InstanceContext* e) { MIRTApplic::ShutdownEngine(e, back); });
    CopyErrorRecord(engine, system);
    DisposeEngine(engine);
    claim.Disposed();
    if (back != nullptr) MIRTResources::ReturnAndUnlockResources(system, CurrentResources(system), back);
}

}  // namespace

namespace mirt::mirtapi {

bool CloseOwnedEngines(InstanceContext* system, std::string_view exportName) {
    // Every engine is claimed first: one that another thread's call runs on keeps them all.
    std::vector<std::pair<InstanceContext*, std::unique_ptr<m2_defs::CallClaim>>> engines;
    for (const void* object : MIRTHandles::OwnedBy(system, HandleKind::Engine)) {
        InstanceContext* engine = Instance(object);
        engines.emplace_back(engine, std::make_unique<m2_defs::CallClaim>(engine));
        if (!engines.back().second->held()) {
            Api::ReportEngineInUse(system, exportName);
            return false;
        }
    }
    for (auto& [engine, claim] : engines) CloseClaimedEngine(system, engine, *claim, "MIRT_CloseEngine");
    return true;
}

}  // namespace mirt::mirtapi

MIRT_Status MIRT_NewEngine(MIRT_System system, const char* pathList, MIRT_Engine* outEngine) noexcept {
    return OnSystem(system, "MIRT_NewEngine", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outEngine, "outEngine")) return;
        *outEngine = nullptr;
        ResourcesRecord* resources = CurrentResources(c);
        ResourceExport* exportRec = nullptr;
        if (MIRTResources::ExportAndLockResources(c, resources, Api::InText(pathList), exportRec) != 0) {
            // An export made despite a failed user file is still locked: give it back.
            if (exportRec != nullptr) MIRTResources::ReturnAndUnlockResources(c, resources, exportRec);
            return;
        }
        InstanceContext* engine = nullptr;
        int32_t status = Api::NewHandleInstance(HandleKind::Engine, &InitEngineInstance, engine, c);
        if (engine == nullptr) {
            MIRTResources::ReturnAndUnlockResources(c, resources, exportRec);
            MIRTOS::RaiseError(c, MIRTErr::kMemory, "no memory for the engine");
            return;
        }
        if (status == 0) {
            status = Api::Call(engine, "MIRT_NewEngine", [exportRec](InstanceContext* e) {
                MIRTSysConf::SysConf conf{};
                MIRTSysConf::DefaultSysConf(e, conf);
                MIRTApplic::StartupEngine(e, exportRec, conf);
            });
        }
        if (status == 0) {
            *outEngine = MIRTApiHandles::HostHandle<MIRT_Engine>(engine);
            return;
        }
        // Nothing stays behind: the engine's error goes to the system, the export back.
        CopyErrorRecord(engine, c);
        ResourceExport* back = nullptr;
        Api::Call(engine, "MIRT_NewEngine", [&back](InstanceContext* e) { MIRTApplic::DoShutdownEngine(e, back); });
        DisposeEngine(engine);
        MIRTResources::ReturnAndUnlockResources(c, resources, exportRec);
    });
}

MIRT_Status MIRT_CloseEngine(MIRT_System system, MIRT_Engine* inOutEngine) noexcept {
    return OnSystem(system, "MIRT_CloseEngine", [=](InstanceContext* c) {
        // An engine of another system is not this one's to close.
        InstanceContext* engine =
            inOutEngine != nullptr ? Instance(MIRTHandles::FindOwned(*inOutEngine, HandleKind::Engine, c)) : nullptr;
        if (engine == nullptr) {
            Api::ReportInvalidEngine(c);
            return;
        }
        // Not while another thread's call runs on the engine: nothing is ended then.
        m2_defs::CallClaim claim(engine);
        if (!claim.held()) {
            Api::ReportEngineInUse(c, "MIRT_CloseEngine");
            return;
        }
        CloseClaimedEngine(c, engine, claim, "MIRT_CloseEngine");
        *inOutEngine = nullptr;
    });
}
