// ModPAL, console: buffered output with its echo into a log file, and line input.
#include <cstring>
#include <string>

#include "runtime/ModPAL.h"
#include "runtime/ModPALVars.h"
#include "runtime/platform/Platform.h"

namespace mirt::ModPAL {

namespace {

// The limit is compared with the bytes already stored, before the new byte is added.
constexpr int32_t kFlushAbove = 995;  // more bytes than this: flush before a lead byte
constexpr int32_t kLineBytesMax = 2048;

}  // namespace

// --- console output -------------------------------------------------------

void ConsoleWriteChar(InstanceContext* ctx, char ch) {
    Vars& v = V(ctx);
    const auto b = static_cast<unsigned char>(ch);
    const bool continuation = b >= 128 && b <= 191;
    // A UTF-8 continuation byte (80 to BF hex) may still enter above the limit, so a character is
    // not split between two writes: with 996 bytes stored a lead byte flushes first, but a
    // continuation byte joins its lead. The second test keeps a long run of continuation bytes
    // inside the array.
    if ((v.count > kFlushAbove && !continuation) || v.count >= kConsoleBufferSize - 1) FlushConsole(ctx);
    v.buffer[v.count++] = ch;
    if (ch == '\n') FlushConsole(ctx);
}

void ConsoleWriteString(InstanceContext* ctx, const char* s, int32_t sLen) {
    if (s == nullptr) return;
    for (int32_t i = 0; i < sLen && s[i] != '\0'; ++i) ConsoleWriteChar(ctx, s[i]);
}

void ConsoleWriteLn(InstanceContext* ctx) { ConsoleWriteChar(ctx, '\n'); }

void FlushConsole(InstanceContext* ctx) {
    Vars& v = V(ctx);
    if (v.count == 0) return;
    const auto n = static_cast<std::size_t>(v.count);
    platform::ConsoleWrite(v.buffer, n);
    platform::ConsoleFlush();
    // The log gets the same bytes as the console, and only at a flush, so text still buffered is
    // missing from it.
    if (v.echo && v.log != nullptr) std::fwrite(v.buffer, 1, n, v.log);
    v.count = 0;
}

void SetLogFile(InstanceContext* ctx, std::FILE* file, bool owned) {
    Vars& v = V(ctx);
    // Buffered text belongs to the log installed so far, so it is flushed before the switch. With
    // no log installed, pending text goes to the new one at the next flush.
    if (v.log != nullptr) FlushConsole(ctx);
    const bool ownedInstalled = v.log != nullptr && v.owned;
    if (file != nullptr) {
        // An owned log is not replaced by another file. It has to be removed first, by a call with
        // no file and owned TRUE; removing it here does not close it.
        if (ownedInstalled) return;
        v.log = file;
        v.echo = true;
        v.owned = owned;
    } else if (!ownedInstalled || owned) {
        v.log = nullptr;
        v.echo = false;
        v.owned = false;
    }
}

int32_t CloseFile(InstanceContext* ctx, std::FILE* f) {
    if (f == nullptr) return EOF;
    if (f == stdin) return 0;
    Vars& v = V(ctx);
    if (f == v.log) {  // never leave the echo writing into a closed file
        // The flush has to come while the log is still set, or the last buffered text would miss
        // the file.
        FlushConsole(ctx);
        v.log = nullptr;
        v.echo = false;
        v.owned = false;
    }
    return std::fclose(f);
}

std::FILE* OpenTextOutput(InstanceContext* /*ctx*/, std::string_view name) {
    if (name.empty()) return nullptr;
    return std::fopen(std::string(name).c_str(), "w");
}

// --- console input --------------------------------------------------------

int32_t ConsoleReadLine(InstanceContext* ctx, char* buf, int32_t bufCap) {
    FlushConsole(ctx);
    std::string line;
    platform::ConsoleReadLine(line);
    // The line has been consumed by now, even if the caller's buffer cannot take it.
    if (buf == nullptr || bufCap < 1) return 0;
    int32_t n = line.size() < static_cast<std::size_t>(kLineBytesMax) ? static_cast<int32_t>(line.size())
                                                                      : kLineBytesMax;
    // One byte is kept for the closing zero. With bufCap 4 and a line of "ab" plus a two-byte
    // character, n is 3 and points at the second byte of that character; the loop below steps back
    // to 2 and "ab" is returned.
    if (n > bufCap - 1) n = bufCap - 1;
    if (static_cast<std::size_t>(n) < line.size()) {
        // Cut before a UTF-8 sequence that would not fit whole.
        while (n > 0 && (static_cast<unsigned char>(line[static_cast<std::size_t>(n)]) & 0xC0u) == 0x80u) --n;
    }
    if (n > 0) std::memcpy(buf, line.data(), static_cast<std::size_t>(n));
    buf[n] = '\0';
    return n;
}

void PromptReadLine(InstanceContext* ctx, std::string_view prompt, char* buf, int32_t bufCap) {
    FlushConsole(ctx);
    const std::size_t len = prompt.size() < static_cast<std::size_t>(INT32_MAX) ? prompt.size() : INT32_MAX;
    ConsoleWriteString(ctx, prompt.data(), static_cast<int32_t>(len));
    const int32_t n = ConsoleReadLine(ctx, buf, bufCap);
    Vars& v = V(ctx);
    // Typed text does not pass through the console buffer, so it is written to the log directly.
    // The prompt is already there, because ConsoleReadLine flushes before it reads.
    if (v.echo && v.log != nullptr && n > 0) std::fwrite(buf, 1, static_cast<std::size_t>(n), v.log);
}

}  // namespace mirt::ModPAL
