/*
 * Forwards console output, line input and log file control to ModPAL, which holds the console
 * buffer, the log and the result flag of conversions. The number writers share one path: convert
 * into a local buffer, then let WriteNumber check that flag before it prints. Init brings up
 * ModPAL as well, so it has to run before the other calls.
 */
#include "runtime/ModInOut.h"

#include "runtime/ModPAL.h"

namespace mirt::ModInOut {

namespace {

// Numbers are converted into a 100-character buffer that always keeps room
// for its terminator: a text of 100 characters or more is not written.
constexpr int32_t kNumberBuffer = 100;
constexpr int32_t kNumberCap = kNumberBuffer - 1;

// Writes the converted number unless the conversion failed.
void WriteNumber(InstanceContext* ctx, const char* buf) {
    // Done reflects the latest conversion on ctx, so no other conversion may come between. The
    // callers leave buf uninitialised, and a failed conversion need not have stored a text in it.
    if (ModPAL::Done(ctx)) ModPAL::ConsoleWriteString(ctx, buf, kNumberCap);
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::ModInOut)) return;
    ModPAL::Init(ctx);
    m2_defs::PrepTermination(ctx, "ModInOut", &m2_defs::EmptyTermination);
}

void Write(InstanceContext* ctx, char ch) { ModPAL::ConsoleWriteChar(ctx, ch); }

void WriteString(InstanceContext* ctx, std::string_view s) {
    // The length parameter is a signed 32-bit number, so longer views are cut to INT32_MAX; a
    // plain cast of 2147483648 would turn negative.
    const std::size_t n = s.size() < static_cast<std::size_t>(INT32_MAX) ? s.size() : INT32_MAX;
    ModPAL::ConsoleWriteString(ctx, s.data(), static_cast<int32_t>(n));
}

void WriteLn(InstanceContext* ctx) { ModPAL::ConsoleWriteLn(ctx); }

void WriteCard(InstanceContext* ctx, uint32_t value, int32_t width) {
    char buf[kNumberBuffer];
    ModPAL::CardToStr(ctx, value, width, buf, kNumberCap);
    WriteNumber(ctx, buf);
}

void WriteInt(InstanceContext* ctx, int32_t value, int32_t width) {
    char buf[kNumberBuffer];
    // For example, -5 with width 4 prints two blanks and then -5.
    ModPAL::IntToStr(ctx, value, width, buf, kNumberCap);
    WriteNumber(ctx, buf);
}

void WriteReal(InstanceContext* ctx, float value, int32_t width) {
    char buf[kNumberBuffer];
    ModPAL::RealToStr(ctx, value, width, buf, kNumberCap);
    WriteNumber(ctx, buf);
}

// A failed open overwrites file with nullptr, so a handle still held there must be closed
// beforehand.
void OpenOutputFile(InstanceContext* ctx, std::string_view name, std::FILE*& file, bool& ok) {
    file = ModPAL::OpenTextOutput(ctx, name);
    ok = file != nullptr;
}

void SetLogFile(InstanceContext* ctx, std::FILE* file, bool owned) { ModPAL::SetLogFile(ctx, file, owned); }

int32_t CloseFile(InstanceContext* ctx, std::FILE* f) { return ModPAL::CloseFile(ctx, f); }

int32_t ReadLine(InstanceContext* ctx, char* buf, int32_t bufCap) { return ModPAL::ConsoleReadLine(ctx, buf, bufCap); }

void PromptReadLine(InstanceContext* ctx, std::string_view prompt, char* buf, int32_t bufCap) {
    ModPAL::PromptReadLine(ctx, prompt, buf, bufCap);
}

}  // namespace mirt::ModInOut
