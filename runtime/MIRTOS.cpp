#include "runtime/MIRTOS.h"

#include <string>

#include "runtime/MIRTErr.h"
#include "runtime/ModErr.h"
#include "runtime/ModInOut.h"
#include "runtime/ModPAL.h"
#include "runtime/ModStorage.h"
#include "runtime/ModStrings.h"

namespace mirt::MIRTOS {

namespace {

struct Vars {
    char message[kMessageBufferSize];
    bool traceSwitch;
};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTOS); }

// Formats into the message buffer and returns its text.
std::string_view FormatMessage(InstanceContext* ctx, std::string_view fmt, std::string_view s1,
                               std::string_view s2, std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    Vars& v = V(ctx);
    ModStrings::Format(ctx, fmt, s1, s2, s3, i1, i2, i3, v.message, kMessageBufferSize);
    return View(v.message, kMessageBufferSize);
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTOS, "MIRTOS")) return;
    ModInOut::Init(ctx);
    ModStrings::Init(ctx);
    ModStorage::Init(ctx);
    ModErr::Init(ctx);
    ModPAL::Init(ctx);
    MIRTErr::Init(ctx);
    Vars& v = V(ctx);
    v.message[0] = '\0';
    v.traceSwitch = false;
    m2_defs::PrepTermination(ctx, "MIRTOS", &m2_defs::EmptyTermination);
}

void BeginErrorContext(InstanceContext* ctx, std::string_view procName, int32_t& id) {
    ModErr::BeginErrorContext(ctx, procName, id);
}

void EndErrorContext(InstanceContext* ctx, int32_t id) { ModErr::EndErrorContext(ctx, id); }

void RaiseError(InstanceContext* ctx, int32_t code, std::string_view fmt, std::string_view s1,
                std::string_view s2, std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    ModErr::RaiseError(ctx, code, FormatMessage(ctx, fmt, s1, s2, s3, i1, i2, i3));
}

void Halt(InstanceContext* ctx, int32_t code, std::string_view fmt, std::string_view s1, std::string_view s2,
          std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    ModErr::Halt(ctx, code, FormatMessage(ctx, fmt, s1, s2, s3, i1, i2, i3));
}

void Warning(InstanceContext* ctx, int32_t code, std::string_view fmt, std::string_view s1,
             std::string_view s2, std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    ModErr::AddWarning(ctx, code, FormatMessage(ctx, fmt, s1, s2, s3, i1, i2, i3));
}

bool NoError(InstanceContext* ctx) { return ModErr::GetErrorCode(ctx) == 0; }

bool IsError(InstanceContext* ctx) { return ModErr::GetErrorCode(ctx) != 0; }

int32_t GetErrorCode(InstanceContext* ctx) { return ModErr::GetErrorCode(ctx); }

int32_t GetWarningCount(InstanceContext* ctx) { return ModErr::GetWarningCount(ctx); }

void SetErrorInfo(InstanceContext* ctx, bool fatal, int32_t code, std::string_view funcName,
                  std::string_view message, int32_t extra) {
    ModErr::SetErrorInfo(ctx, fatal, code, funcName, message, extra);
}

void GetErrorInfo(InstanceContext* ctx, bool& fatal, int32_t& code, char* funcName, int32_t funcNameLen,
                  char* message, int32_t messageLen, int32_t& extra) {
    ModErr::GetErrorInfo(ctx, fatal, code, funcName, funcNameLen, message, messageLen, extra);
}

void GetErrorMessage(InstanceContext* ctx, char* msg, int32_t msgLen) {
    bool fatal = false;
    int32_t code = 0;
    int32_t extra = 0;
    ModErr::GetErrorInfo(ctx, fatal, code, nullptr, 0, msg, msgLen, extra);
}

void GetWarning(InstanceContext* ctx, int32_t index, int32_t& code, char* msg, int32_t msgLen) {
    ModErr::GetWarning(ctx, index, code, nullptr, 0, msg, msgLen);
}

void Format(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
            std::string_view s3, int32_t i1, int32_t i2, int32_t i3, char* out, int32_t outCap) {
    ModStrings::Format(ctx, fmt, s1, s2, s3, i1, i2, i3, out, outCap);
}

void WriteMsg(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
              std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    ModInOut::WriteString(ctx, FormatMessage(ctx, fmt, s1, s2, s3, i1, i2, i3));
}

void TraceMsg(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
              std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    if (V(ctx).traceSwitch) WriteMsg(ctx, fmt, s1, s2, s3, i1, i2, i3);
}

void SetTraceSwitch(InstanceContext* ctx, bool on) { V(ctx).traceSwitch = on; }

bool GetTraceSwitch(InstanceContext* ctx) { return V(ctx).traceSwitch; }

void WriteStr(InstanceContext* ctx, std::string_view s) { ModInOut::WriteString(ctx, s); }

void WriteLn(InstanceContext* ctx) { ModInOut::WriteLn(ctx); }

void WriteStrLn(InstanceContext* ctx, std::string_view s) {
    ModInOut::WriteString(ctx, s);
    ModInOut::WriteLn(ctx);
}

void Write3StrLn(InstanceContext* ctx, std::string_view s1, std::string_view s2, std::string_view s3) {
    ModInOut::WriteString(ctx, s1);
    ModInOut::WriteString(ctx, s2);
    ModInOut::WriteString(ctx, s3);
    ModInOut::WriteLn(ctx);
}

void WriteStrIntStrLn(InstanceContext* ctx, std::string_view s1, int32_t i, std::string_view s2) {
    ModInOut::WriteString(ctx, s1);
    ModInOut::WriteString(ctx, std::to_string(i));
    ModInOut::WriteString(ctx, s2);
    ModInOut::WriteLn(ctx);
}

void HeapAllocate(InstanceContext* ctx, void*& p, std::size_t size) { ModPAL::AllocateNoHalt(ctx, p, size); }

void HeapDeallocate(InstanceContext* ctx, void*& p, std::size_t size) { ModPAL::DEALLOCATE(ctx, p, size); }

}  // namespace mirt::MIRTOS
