// The low-level exports: making and ending system handles, and the status and
// warning getters of systems and engines.
#include "api/mirtapi.h"

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/MIRTData.h"
#include "engine/MIRTHandles.h"
#include "resources/MIRTResources.h"
#include "runtime/MIRTErr.h"

namespace mirt::mirtapi {

// Registers this module with the instance, then installs its termination hook. If RegisterTyped
// returns false, the hook step is skipped, so PrepTermination runs only after a registration that
// returned true.
void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::mirtapi)) return;
    m2_defs::PrepTermination(ctx, ModuleName(ModuleId::mirtapi), &m2_defs::EmptyTermination);
}

}  // namespace mirt::mirtapi

namespace {

using namespace mirt;
using MIRTHandles::HandleKind;
namespace Api = MIRTApiCommon;

using MIRTApiHandles::LiveSystem;

// Shared body of the system and engine status getters; a null ctx means the handle did not
// resolve. In that case the caller still gets invalidText if it passed a buffer, and invalidStatus
// is returned even when outMsg is null. With a live ctx, a null outMsg is an argument error
// instead.
MIRT_Status StatusMessage(InstanceContext* ctx, const char* invalidText, MIRT_Status invalidStatus, char* outMsg) {
    if (ctx == nullptr) {
        if (outMsg != nullptr) Api::CopyCString(outMsg, invalidText, Api::kTextSize);
        return invalidStatus;
    }
    if (outMsg == nullptr) return MIRTErr::kArgument;
    Api::GetStatusText(ctx, outMsg, Api::kTextSize);
    // Forces a terminator into the last byte, so the caller can read at most kTextSize - 1
    // characters however long the status text was.
    outMsg[Api::kTextSize - 1] = '\0';
    return MIRTErr::kOk;
}

// A null outNr is accepted: the call then only tests the handle and returns kOk for a live one.
MIRT_Status NrWarnings(InstanceContext* ctx, MIRT_Status invalidStatus, int32_t* outNr) {
    if (ctx == nullptr) return invalidStatus;
    if (outNr != nullptr) Api::GetNrWarnings(ctx, *outNr);
    return MIRTErr::kOk;
}

MIRT_Status Warning(InstanceContext* ctx, MIRT_Status invalidStatus, int32_t index, int32_t* outCode,
                    char* outMsg) {
    if (ctx == nullptr) return invalidStatus;
    // Both outputs are reset before the lookup, so a caller passing just one of them gets 0 or an
    // empty string, never stale data. The lookup needs both pointers: with index 3 and a null
    // outMsg, *outCode ends as 0 and the result is still kOk.
    if (outCode != nullptr) *outCode = 0;
    if (outMsg != nullptr) outMsg[0] = '\0';
    if (outCode != nullptr && outMsg != nullptr) {
        Api::GetWarningText(ctx, index, *outCode, outMsg, Api::kTextSize);
        outMsg[Api::kTextSize - 1] = '\0';
    }
    return MIRTErr::kOk;
}

}  // namespace

MIRT_Status MIRT_Initialize(const char* systemDataPath, MIRT_System* outSystem) noexcept {
    if (outSystem == nullptr) return MIRTErr::kOk;
    InstanceContext* ctx = nullptr;
    // The modules are set up inside the instance's creation, before StartupResources runs on it
    // below.
    MIRT_Status status = Api::NewHandleInstance(HandleKind::System, [](InstanceContext* c) {
        mirtapi::Init(c);
        MIRTResources::Init(c);
        MIRTData::InstallUserLexLoaders(c);
        Api::InitBackEnd(c);
    }, ctx);
    // Resources are loaded only into an instance that was created without error; otherwise the
    // creation status is returned as it is.
    if (status == 0) {
        const std::string_view path = Api::InText(systemDataPath);
        status = Api::Call(ctx, "MIRT_Initialize", [path](InstanceContext* c) {
            MIRTResources::ResourcesRecord* resources = nullptr;
            MIRTResources::StartupResources(c, path, resources);
        });
    }
    *outSystem = MIRTApiHandles::HostHandle<MIRT_System>(ctx);
    return status;
}

// Ending a null handle is a no-op that returns kOk, so a second call on the same variable after a
// successful one does nothing.
MIRT_Status MIRT_Terminate(MIRT_System* inOutSystem) noexcept {
    if (inOutSystem == nullptr || *inOutSystem == nullptr) return MIRTErr::kOk;
    MIRTApiHandles::PinnedInstance pinned(*inOutSystem, HandleKind::System);
    InstanceContext* ctx = pinned.get();
    if (ctx == nullptr) return MIRTErr::kSystemHandle;
    // Refused before the claim is taken, leaving the system and the caller's handle untouched.
    if (const int32_t refused = Api::RefuseInsideCallback(ctx, "MIRT_Terminate"); refused != 0) return refused;
    m2_defs::CallClaim claim(ctx);
    if (!claim.held()) return MIRTErr::kInternal;
    // The pin is given up only once the claim is held, and before the instance is ended.
    pinned.Release();
    // Engines borrow the system's knowledge: they are closed before anything is freed.
    const MIRT_Status status = Api::EndHandleInstance(claim, ctx, "MIRT_Terminate", [](InstanceContext* c) {
        // A false result stops the sequence here: text files stay open and the resources that
        // engines borrow are not terminated.
        if (!mirtapi::CloseOwnedEngines(c, "MIRT_Terminate")) return false;
        mirtapi::CloseOwnedTextFiles(c);
        return Api::TerminateCurrentResources(c);
    });
    // On failure the caller's handle keeps its value; it is cleared only after the instance has
    // ended successfully.
    if (status != 0) return status;
    *inOutSystem = nullptr;
    return MIRTErr::kOk;
}

MIRT_Status MIRT_GetSystemStatusMessage(MIRT_System system, char outMsg[MIRT_TEXT_SIZE]) noexcept {
    // The pin is a local, so it lasts until the status text has been copied out. A handle that
    // does not resolve as a System gives a null pointer, which StatusMessage turns into
    // kSystemHandle.
    const MIRTApiHandles::PinnedInstance pinned(system, HandleKind::System);
    return StatusMessage(pinned.get(), "invalid system handle", MIRTErr::kSystemHandle, outMsg);
}

MIRT_Status MIRT_GetEngineStatusMessage(MIRT_Engine engine, char outMsg[MIRT_TEXT_SIZE]) noexcept {
    const MIRTApiHandles::PinnedInstance pinned(engine, HandleKind::Engine);
    return StatusMessage(pinned.get(), "invalid engine handle", MIRTErr::kEngineHandle, outMsg);
}

MIRT_Status MIRT_GetNrSystemWarnings(MIRT_System system, int32_t* outNr) noexcept {
    const MIRTApiHandles::PinnedInstance pinned(system, HandleKind::System);
    return NrWarnings(pinned.get(), MIRTErr::kSystemHandle, outNr);
}

MIRT_Status MIRT_GetNrEngineWarnings(MIRT_Engine engine, int32_t* outNr) noexcept {
    const MIRTApiHandles::PinnedInstance pinned(engine, HandleKind::Engine);
    return NrWarnings(pinned.get(), MIRTErr::kEngineHandle, outNr);
}

// The index goes to the lookup unchecked by this layer, and the code and text are filled in only
// when both outputs are supplied.
MIRT_Status MIRT_GetSystemWarning(MIRT_System system, int32_t index, int32_t* outCode,
                                  char outMsg[MIRT_TEXT_SIZE]) noexcept {
    const MIRTApiHandles::PinnedInstance pinned(system, HandleKind::System);
    return Warning(pinned.get(), MIRTErr::kSystemHandle, index, outCode, outMsg);
}

MIRT_Status MIRT_GetEngineWarning(MIRT_Engine engine, int32_t index, int32_t* outCode,
                                  char outMsg[MIRT_TEXT_SIZE]) noexcept {
    const MIRTApiHandles::PinnedInstance pinned(engine, HandleKind::Engine);
    return Warning(pinned.get(), MIRTErr::kEngineHandle, index, outCode, outMsg);
}
