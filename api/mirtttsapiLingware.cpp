// The high-level exports that load lingware into a lingware instance and end
// it, with the table of engines started on lingware instances.
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "api/mirtttsapi.h"
#include "engine/MIRTApplicUtil.h"
#include "engine/MIRTHandles.h"
#include "lingware/MIRTSysConf.h"
#include "resources/MIRTResources.h"
#include "resources/MIRTResourcesExport.h"
#include "runtime/MIRTErr.h"

namespace mirt::mirtttsapi {

// What the table keeps of one lingware instance.
struct LingwareState {
    std::mutex lock;  // start-ups and shutdowns on the instance, and its unloading
    // Goes up and down together with the entries of lingwareOf that name this instance.
    int32_t engines = 0;
    bool closed = false;  // being unloaded: no engine starts on it any more
    // Export records of the instance that no running engine holds any more.
    std::vector<MIRTResources::ResourceExport*> unheld;
};

namespace {

// The engine an API instance runs on a lingware instance.
struct LingwareUse {
    InstanceContext* lingware;
    // May be null, in which case there is nothing to keep when the engine ends.
    MIRTResources::ResourceExport* exportRec;
};

struct LingwareUses {
    // Guards both maps and is held only for short table work. The lock of an instance is taken
    // before this one, never while holding it; the opposite order could deadlock.
    std::mutex lock;
    std::unordered_map<InstanceContext*, LingwareUse> lingwareOf;                      // API instance -> its use
    // Shared ownership lets a thread that waits in LingwareLock keep the state alive after
    // ForgetLingware has erased the entry. That thread then finds closed set.
    std::unordered_map<InstanceContext*, std::shared_ptr<LingwareState>> states;  // lingware instance -> state
};

LingwareUses& Uses() {
    // A local static is built on first use, and C++ makes that safe when several threads arrive
    // together.
    static LingwareUses u;
    return u;
}

// Finds the state or creates it, so a first lock on an instance needs no registration. The table
// lock is free again once this returns.
std::shared_ptr<LingwareState> StateOf(InstanceContext* lingware) {
    LingwareUses& u = Uses();
    std::lock_guard g(u.lock);
    auto it = u.states.find(lingware);
    if (it == u.states.end()) it = u.states.emplace(lingware, std::make_shared<LingwareState>()).first;
    return it->second;
}

}  // namespace

// state_ is declared before guard_, so the state exists before its mutex is locked. Members are
// destroyed in reverse order, which unlocks the mutex before the last reference to it can go. Keep
// that declaration order.
LingwareLock::LingwareLock(InstanceContext* lingware) : state_(StateOf(lingware)), guard_(state_->lock) {}

LingwareLock::~LingwareLock() = default;

// Reliable because the lock is held: the flag is set under the same lock and is not cleared again.
bool LingwareLock::Closed() const { return state_->closed; }

void AddLingwareUse(InstanceContext* api, InstanceContext* lingware, MIRTResources::ResourceExport* exportRec) {
    LingwareUses& u = Uses();
    std::lock_guard g(u.lock);
    // An API instance has at most one use. Adding it twice leaves the count at 1, so a single drop
    // brings it back to 0.
    if (!u.lingwareOf.emplace(api, LingwareUse{lingware, exportRec}).second) return;
    auto it = u.states.find(lingware);
    // Repeats the lookup of StateOf instead of calling it, because StateOf would lock the same
    // non-recursive mutex again.
    if (it == u.states.end()) it = u.states.emplace(lingware, std::make_shared<LingwareState>()).first;
    ++it->second->engines;
}

void DropLingwareUse(InstanceContext* api) {
    LingwareUses& u = Uses();
    std::lock_guard g(u.lock);
    auto it = u.lingwareOf.find(api);
    // The normal case for an engine on its own lingware, since each shutdown that reaches its end
    // calls this.
    if (it == u.lingwareOf.end()) return;
    auto e = u.states.find(it->second.lingware);
    if (e != u.states.end()) {
        --e->second->engines;
        // The record is only filed here. The next start on the instance returns it to the export
        // code.
        if (it->second.exportRec != nullptr) e->second->unheld.push_back(it->second.exportRec);
    }
    u.lingwareOf.erase(it);
}

void AddUnheldExport(InstanceContext* lingware, MIRTResources::ResourceExport* exportRec) {
    // A failed export may have produced no record. The push happens after StateOf has released the
    // table lock, so the caller must hold the instance's LingwareLock.
    if (exportRec != nullptr) StateOf(lingware)->unheld.push_back(exportRec);
}

std::vector<MIRTResources::ResourceExport*> TakeUnheldExports(InstanceContext* lingware) {
    std::vector<MIRTResources::ResourceExport*> taken;
    // The swap empties the stored list in one step, so a second call gets nothing and no record is
    // given back twice.
    taken.swap(StateOf(lingware)->unheld);
    return taken;
}

InstanceContext* LingwareOf(InstanceContext* api) {
    LingwareUses& u = Uses();
    std::lock_guard g(u.lock);
    auto it = u.lingwareOf.find(api);
    return it != u.lingwareOf.end() ? it->second.lingware : nullptr;
}

bool UsesLingwareInstance(InstanceContext* api) { return LingwareOf(api) != nullptr; }

bool LingwareInUse(InstanceContext* lingware) {
    LingwareUses& u = Uses();
    std::lock_guard g(u.lock);
    // Looks up without creating, so asking about an unknown instance adds no entry and answers
    // false.
    auto it = u.states.find(lingware);
    return it != u.states.end() && it->second->engines > 0;
}

void ForgetLingware(InstanceContext* lingware) {
    LingwareUses& u = Uses();
    std::lock_guard g(u.lock);
    // The table is keyed by address. A later instance could be allocated at the same one, and a
    // leftover closed state would make it refuse every start.
    u.states.erase(lingware);
}

bool BeginEndOfInstance(InstanceContext* instance, std::string_view exportName) {
    const LingwareLock lock(instance);
    std::shared_ptr<LingwareState> state = StateOf(instance);
    if (state->engines > 0) {
        // The error is recorded in the instance itself, and its engines keep running.
        MIRTApiCommon::Call(instance, exportName, [](InstanceContext* c) {
            MIRTApplic::PostApiError(c, MIRTErr::kEngineState, "lingware instance still used by a running engine");
        });
        return false;
    }
    // Set while the lock is held, so a start that was waiting for it sees the flag as soon as it
    // gets in.
    state->closed = true;
    return true;
}

}  // namespace mirt::mirtttsapi

namespace {

using namespace mirt;
using MIRTHandles::HandleKind;
namespace Api = MIRTApiCommon;

}  // namespace

MIRT_Status MIRT_TTS_LoadLingware(const char* lingwarePath, const char* lingwareName,
                                  MIRT_TTS_Api* outLingware) noexcept {
    // Without a place for the handle nothing is created, and the call still reports success.
    if (outLingware == nullptr) return MIRTErr::kOk;
    InstanceContext* ctx = nullptr;
    MIRT_Status status = Api::NewHandleInstance(HandleKind::ApiInstance, &mirtttsapi::InitInstance, ctx);
    // Creation can fail with an instance already made, so that one is ended through its handle
    // before the status is returned.
    if (ctx == nullptr || status != 0) {
        MIRT_TTS_Api failed = MIRTApiHandles::HostHandle<MIRT_TTS_Api>(ctx);
        MIRT_TTS_TerminateAPI(&failed);
        *outLingware = nullptr;
        return status;
    }
    const std::string_view path = Api::InText(lingwarePath);
    const std::string_view name = Api::InText(lingwareName);
    // No error context of its own: a message names the resource operation that failed.
    status = Api::CallWithoutContext(ctx, [path, name](InstanceContext* c) {
        MIRTSysConf::SysConf conf{};
        MIRTSysConf::DefaultSysConf(c, conf);
        MIRTResources::ResourcesRecord* resources = nullptr;
        if (MIRTResources::StartupResources(c, "", resources) != 0) return;
        MIRTResources::LingwareRecord* handle = nullptr;
        // A failed load does not end the instance. The host receives the handle together with the
        // error status and still has to unload it.
        MIRTResources::LoadLingware(c, resources, path, name, handle);
    });
    *outLingware = MIRTApiHandles::HostHandle<MIRT_TTS_Api>(ctx);
    return status;
}

MIRT_Status MIRT_TTS_UnloadLingware(MIRT_TTS_Api* inOutLingware) noexcept {
    if (inOutLingware == nullptr || *inOutLingware == nullptr) return MIRTErr::kSystemHandle;
    MIRTApiHandles::PinnedInstance pinned(*inOutLingware, HandleKind::ApiInstance);
    InstanceContext* ctx = pinned.get();
    if (ctx == nullptr) return MIRTErr::kSystemHandle;
    if (const int32_t refused = Api::RefuseInsideCallback(ctx, "MIRT_TTS_UnloadLingware"); refused != 0) return refused;
    m2_defs::CallClaim claim(ctx);
    if (!claim.held()) return MIRTErr::kInternal;
    // A refusal leaves the host's handle as it was, so the unload can be repeated once the engines
    // are shut down.
    if (!mirtttsapi::BeginEndOfInstance(ctx, "MIRT_TTS_UnloadLingware")) return MIRTErr::kEngineState;
    // The pin is given up before the instance is ended; from here the claim is what holds it.
    pinned.Release();
    Api::EndHandleInstance(claim, ctx, "MIRT_TTS_UnloadLingware", &Api::TerminateCurrentResources);
    // ctx serves only as a table key here and must not be dereferenced any more.
    mirtttsapi::ForgetLingware(ctx);
    *inOutLingware = nullptr;
    return MIRTErr::kOk;
}
