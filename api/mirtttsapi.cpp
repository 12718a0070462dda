// The high-level exports: making and ending API handles and their status getter.
#include "api/mirtttsapi.h"

#include "api/EngineSeams.h"
#include "api/MIRTApiCommon.h"
#include "api/mirt.h"
#include "engine/MIRTHandles.h"
#include "lingware/MIRTSysConf.h"
#include "resources/MIRTResources.h"
#include "runtime/MIRTErr.h"
#include "runtime/SDInOut.h"

namespace mirt::mirtttsapi {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::mirtttsapi)) return;
    m2_defs::PrepTermination(ctx, ModuleName(ModuleId::mirtttsapi), &m2_defs::EmptyTermination);
}

}  // namespace mirt::mirtttsapi

namespace {

using namespace mirt;
using MIRTHandles::HandleKind;
namespace Api = MIRTApiCommon;

// The instance of a live API handle, else nullptr.
InstanceContext* LiveApi(MIRT_TTS_Api api) {
    return MIRTHandles::IsLive(api, HandleKind::ApiInstance)
               ? static_cast<InstanceContext*>(static_cast<void*>(api))
               : nullptr;
}

}  // namespace

MIRT_Status MIRT_TTS_InitAPI(MIRT_TTS_Api* outApi) noexcept {
    if (outApi == nullptr) return MIRTErr::kOk;
    InstanceContext* ctx = nullptr;
    const MIRT_Status status = Api::NewHandleInstance(HandleKind::ApiInstance, [](InstanceContext* c) {
        mirtttsapi::Init(c);
        MIRTSysConf::Init(c);
        MIRTResources::Init(c);
        ApplicSeam::Init(c);
        SDInOut::Init(c);
    }, ctx);
    *outApi = reinterpret_cast<MIRT_TTS_Api>(ctx);
    return status;
}

MIRT_Status MIRT_TTS_TerminateAPI(MIRT_TTS_Api* inOutApi) noexcept {
    if (inOutApi == nullptr || *inOutApi == nullptr) return MIRTErr::kOk;
    InstanceContext* ctx = LiveApi(*inOutApi);
    if (ctx == nullptr) return MIRTErr::kSystemHandle;
    // The engine is not shut down first: everything the instance holds goes with it.
    Api::EndHandleInstance(ctx, "MIRT_TTS_TerminateAPI", &Api::TerminateCurrentResources);
    *inOutApi = nullptr;
    return MIRTErr::kOk;
}

MIRT_Status MIRT_TTS_GetStatusMessage(MIRT_TTS_Api api, char outMsg[MIRT_TEXT_SIZE]) noexcept {
    if (outMsg == nullptr) return MIRTErr::kOk;
    InstanceContext* ctx = LiveApi(api);
    if (ctx == nullptr) return MIRTErr::kSystemHandle;
    Api::GetStatusText(ctx, outMsg, Api::kTextSize - 1);
    outMsg[Api::kTextSize - 1] = '\0';
    return MIRTErr::kOk;
}
