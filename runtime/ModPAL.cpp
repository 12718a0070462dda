#include "runtime/ModPAL.h"

#include <cstring>

namespace mirt::ModPAL {

namespace {

struct Vars {
    int32_t unused = 0;
};

// Copies text into dst with at most len - 1 characters and a terminator.
void CopyOut(const char* src, char* dst, int32_t len) {
    if (dst == nullptr || len < 1) return;
    std::size_t n = std::strlen(src);
    if (n > static_cast<std::size_t>(len - 1)) n = static_cast<std::size_t>(len - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::ModPAL, "ModPAL")) return;
    m2_defs::PrepTermination(ctx, "ModPAL", &m2_defs::EmptyTermination);
}

void BeginErrorContext(InstanceContext* ctx, std::string_view funcName, int32_t& id) {
    m2_defs::BeginErrorContext(ctx, funcName, id, false);
}

void EndErrorContext(InstanceContext* ctx, int32_t id) { m2_defs::EndErrorContext(ctx, id); }

void RaiseError(InstanceContext* ctx, int32_t code, std::string_view message) {
    m2_defs::RaiseError(ctx, code, message);
}

void Halt(InstanceContext* ctx, int32_t code, std::string_view message) { m2_defs::Halt(ctx, code, message); }

void AddWarning(InstanceContext* ctx, int32_t code, std::string_view message) {
    m2_defs::AddWarning(ctx, code, message);
}

void SetErrorInfo(InstanceContext* ctx, bool fatal, int32_t code, std::string_view funcName,
                  std::string_view message, int32_t extra) {
    m2_defs::SetErrorInfo(ctx, fatal ? m2_defs::kErrorKindFatal : m2_defs::kErrorKindNone, code, funcName,
                          message, extra);
}

void GetErrorInfo(InstanceContext* ctx, bool& fatal, int32_t& code, char* funcName, int32_t funcNameLen,
                  char* message, int32_t messageLen, int32_t& extra) {
    int32_t kind = 0;
    const char* fn = nullptr;
    const char* msg = nullptr;
    m2_defs::GetErrorInfo(ctx, kind, code, fn, msg, extra);
    fatal = kind != 0;
    CopyOut(fn, funcName, funcNameLen);
    CopyOut(msg, message, messageLen);
}

int32_t GetErrorCode(InstanceContext* ctx) { return m2_defs::GetErrorCode(ctx); }

int32_t GetWarningCount(InstanceContext* ctx) { return m2_defs::GetWarningCount(ctx); }

void GetWarning(InstanceContext* ctx, int32_t index, int32_t& code, char* funcName, int32_t funcNameLen,
                char* message, int32_t messageLen) {
    const char* fn = nullptr;
    const char* msg = nullptr;
    m2_defs::GetWarning(ctx, index, code, fn, msg);
    CopyOut(fn, funcName, funcNameLen);
    CopyOut(msg, message, messageLen);
}

void ALLOCATE(InstanceContext* /*ctx*/, void*& p, std::size_t size) { p = m2_defs::Allocate(size, "ModPAL"); }

void AllocateNoHalt(InstanceContext* ctx, void*& p, std::size_t size) { ALLOCATE(ctx, p, size); }

void DEALLOCATE(InstanceContext* /*ctx*/, void*& p, std::size_t size) {
    m2_defs::Deallocate(p, size, "ModPAL");
    p = nullptr;
}

}  // namespace mirt::ModPAL
