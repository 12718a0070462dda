// The high-level exports: making and ending API handles and their status getter.
#include "api/mirtttsapi.h"

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTApplicTranscr.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTData.h"
#include "engine/MIRTHandles.h"
#include "lingware/MIRTSysConf.h"
#include "resources/MIRTResources.h"
#include "runtime/MIRTErr.h"
#include "runtime/SDInOut.h"

namespace mirt::mirtttsapi {

void Init(InstanceContext* ctx) {
    // When the registration returns false, Init stops here and no termination is prepared.
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::mirtttsapi)) return;
    m2_defs::PrepTermination(ctx, ModuleName(ModuleId::mirtttsapi), &m2_defs::EmptyTermination);
}

// Passed to NewHandleInstance as the set-up of a new API instance. This module comes first and the
// back end last, after the configuration, resources, lexicon loaders, engine layer and output it
// follows.
void InitInstance(InstanceContext* ctx) {
    Init(ctx);
    MIRTSysConf::Init(ctx);
    MIRTResources::Init(ctx);
    MIRTData::InstallUserLexLoaders(ctx);
    MIRTApplic::Init(ctx);
    SDInOut::Init(ctx);
    MIRTApiCommon::InitBackEnd(ctx);
}

}  // namespace mirt::mirtttsapi

namespace {

using namespace mirt;
using MIRTHandles::HandleKind;
namespace Api = MIRTApiCommon;

using MIRTApiHandles::LiveApi;

}  // namespace

MIRT_Status MIRT_TTS_InitAPI(MIRT_TTS_Api* outApi) noexcept {
    // With nowhere to put the handle no instance is made, and the call still counts as successful.
    if (outApi == nullptr) return MIRTErr::kOk;
    InstanceContext* ctx = nullptr;
    // *outApi is written below whatever the status is. As ctx starts as nullptr, a failure that
    // leaves it so does not leave an old value in the host's variable.
    const MIRT_Status status = Api::NewHandleInstance(HandleKind::ApiInstance, &mirtttsapi::InitInstance, ctx);
    *outApi = MIRTApiHandles::HostHandle<MIRT_TTS_Api>(ctx);
    return status;
}

MIRT_Status MIRT_TTS_TerminateAPI(MIRT_TTS_Api* inOutApi) noexcept {
    // A successful end sets the handle to NULL, so ending the same variable twice is harmless and
    // returns kOk.
    if (inOutApi == nullptr || *inOutApi == nullptr) return MIRTErr::kOk;
    MIRTApiHandles::PinnedInstance pinned(*inOutApi, HandleKind::ApiInstance);
    InstanceContext* ctx = pinned.get();
    if (ctx == nullptr) return MIRTErr::kSystemHandle;
    // A callback runs within a call on this same instance, which would return into it after it had
    // ended.
    if (const int32_t refused = Api::RefuseInsideCallback(ctx, "MIRT_TTS_TerminateAPI"); refused != 0) return refused;
    // Not while another thread's call runs on the instance.
    m2_defs::CallClaim claim(ctx);
    if (!claim.held()) return MIRTErr::kInternal;
    // The last point at which the call can be refused. Until here the instance and the host's
    // handle are unchanged; past it the steps run through to the end.
    if (!mirtttsapi::BeginEndOfInstance(ctx, "MIRT_TTS_TerminateAPI")) return MIRTErr::kEngineState;
    mirtttsapi::DropLingwareUse(ctx);
    // From here on the claim, not the pin, is what this function holds on the instance.
    pinned.Release();
    // The engine is not shut down first: everything the instance holds goes
    // with it, and its channels and the transcription buffer, which live
    // outside the instance's memory, are freed.
    Api::EndHandleInstance(claim, ctx, "MIRT_TTS_TerminateAPI", [](InstanceContext* c) {
        MIRTApplic::CloseAllChannels(c);
        MIRTApplic::DisposeG2PBuffer(c);
        return Api::TerminateCurrentResources(c);
    });
    mirtttsapi::ForgetLingware(ctx);
    *inOutApi = nullptr;
    return MIRTErr::kOk;
}

MIRT_Status MIRT_TTS_GetStatusMessage(MIRT_TTS_Api api, char outMsg[MIRT_TEXT_SIZE]) noexcept {
    if (outMsg == nullptr) return MIRTErr::kOk;
    const MIRTApiHandles::PinnedInstance pinned(api, MIRTHandles::HandleKind::ApiInstance);
    InstanceContext* ctx = pinned.get();
    // An unknown handle is told by the status alone; outMsg is not written.
    if (ctx == nullptr) return MIRTErr::kSystemHandle;
    // One byte is held back for the zero: a text of kTextSize - 1 bytes fills indexes 0 to
    // kTextSize - 2, and the next line ends it at kTextSize - 1.
    Api::GetStatusText(ctx, outMsg, Api::kTextSize - 1);
    outMsg[Api::kTextSize - 1] = '\0';
    return MIRTErr::kOk;
}
