// The high-level exports that load lingware into a lingware instance and end
// it, with the table of engines started on lingware instances.
#include <mutex>
#include <unordered_map>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "api/mirtttsapi.h"
#include "engine/MIRTApplicUtil.h"
#include "engine/MIRTHandles.h"
#include "lingware/MIRTSysConf.h"
#include "resources/MIRTResources.h"
#include "runtime/MIRTErr.h"

namespace mirt::mirtttsapi {

namespace {

struct LingwareUses {
    std::mutex lock;
    std::unordered_map<InstanceContext*, InstanceContext*> lingwareOf;  // API instance -> lingware instance
    std::unordered_map<InstanceContext*, int32_t> engines;             // lingware instance -> engines on it
};

LingwareUses& Uses() {
    static LingwareUses u;
    return u;
}

}  // namespace

void AddLingwareUse(InstanceContext* api, InstanceContext* lingware) {
    LingwareUses& u = Uses();
    std::lock_guard g(u.lock);
    if (!u.lingwareOf.emplace(api, lingware).second) return;
    // emplace of a key and a value: operator[] would leave std::piecewise_construct
    // among the library's exported symbols in unoptimised builds.
    ++u.engines.emplace(lingware, 0).first->second;
}

void DropLingwareUse(InstanceContext* api) {
    LingwareUses& u = Uses();
    std::lock_guard g(u.lock);
    auto it = u.lingwareOf.find(api);
    if (it == u.lingwareOf.end()) return;
    auto e = u.engines.find(it->second);
    if (e != u.engines.end() && --e->second == 0) u.engines.erase(e);
    u.lingwareOf.erase(it);
}

bool UsesLingwareInstance(InstanceContext* api) {
    LingwareUses& u = Uses();
    std::lock_guard g(u.lock);
    return u.lingwareOf.count(api) != 0;
}

bool LingwareInUse(InstanceContext* lingware) {
    LingwareUses& u = Uses();
    std::lock_guard g(u.lock);
    return u.engines.count(lingware) != 0;
}

bool RefuseEndWhileInUse(InstanceContext* lingware, std::string_view exportName) {
    if (!LingwareInUse(lingware)) return false;
    MIRTApiCommon::Call(lingware, exportName, [](InstanceContext* c) {
        MIRTApplic::PostApiError(c, MIRTErr::kEngineState, "lingware instance still used by a running engine");
    });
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
    if (outLingware == nullptr) return MIRTErr::kOk;
    InstanceContext* ctx = nullptr;
    MIRT_Status status = Api::NewHandleInstance(HandleKind::ApiInstance, &mirtttsapi::InitInstance, ctx);
    if (ctx == nullptr || status != 0) {
        MIRT_TTS_Api failed = reinterpret_cast<MIRT_TTS_Api>(ctx);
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
        MIRTResources::LoadLingware(c, resources, path, name, handle);
    });
    *outLingware = reinterpret_cast<MIRT_TTS_Api>(ctx);
    return status;
}

MIRT_Status MIRT_TTS_UnloadLingware(MIRT_TTS_Api* inOutLingware) noexcept {
    if (inOutLingware == nullptr || *inOutLingware == nullptr) return MIRTErr::kSystemHandle;
    InstanceContext* ctx = MIRTApiHandles::LiveApi(*inOutLingware);
    if (ctx == nullptr) return MIRTErr::kSystemHandle;
    if (const int32_t refused = Api::RefuseInsideCallback(ctx, "MIRT_TTS_UnloadLingware"); refused != 0) return refused;
    if (mirtttsapi::RefuseEndWhileInUse(ctx, "MIRT_TTS_UnloadLingware")) return MIRTErr::kEngineState;
    Api::EndHandleInstance(ctx, "MIRT_TTS_UnloadLingware", &Api::TerminateCurrentResources);
    *inOutLingware = nullptr;
    return MIRTErr::kOk;
}
