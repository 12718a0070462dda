#include "runtime/ModErr.h"

#include "runtime/ModPAL.h"

namespace mirt::ModErr {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::ModErr)) return;
    ModPAL::Init(ctx);
    m2_defs::PrepTermination(ctx, "ModErr", &m2_defs::EmptyTermination);
}

void BeginErrorContext(InstanceContext* ctx, std::string_view funcName, int32_t& id) {
    ModPAL::BeginErrorContext(ctx, funcName, id);
}

void EndErrorContext(InstanceContext* ctx, int32_t id) { ModPAL::EndErrorContext(ctx, id); }

void RaiseError(InstanceContext* ctx, int32_t code, std::string_view message) {
    ModPAL::RaiseError(ctx, code, message);
}

void Halt(InstanceContext* ctx, int32_t code, std::string_view message) { ModPAL::Halt(ctx, code, message); }

void AddWarning(InstanceContext* ctx, int32_t code, std::string_view message) {
    ModPAL::AddWarning(ctx, code, message);
}

void SetErrorInfo(InstanceContext* ctx, bool fatal, int32_t code, std::string_view funcName,
                  std::string_view message, int32_t extra) {
    ModPAL::SetErrorInfo(ctx, fatal, code, funcName, message, extra);
}

void GetErrorInfo(InstanceContext* ctx, bool& fatal, int32_t& code, char* funcName, int32_t funcNameLen,
                  char* message, int32_t messageLen, int32_t& extra) {
    ModPAL::GetErrorInfo(ctx, fatal, code, funcName, funcNameLen, message, messageLen, extra);
}

int32_t GetErrorCode(InstanceContext* ctx) { return ModPAL::GetErrorCode(ctx); }

int32_t GetWarningCount(InstanceContext* ctx) { return ModPAL::GetWarningCount(ctx); }

void GetWarning(InstanceContext* ctx, int32_t index, int32_t& code, char* funcName, int32_t funcNameLen,
                char* message, int32_t messageLen) {
    ModPAL::GetWarning(ctx, index, code, funcName, funcNameLen, message, messageLen);
}

}  // namespace mirt::ModErr
