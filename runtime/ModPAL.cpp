#include "runtime/ModPAL.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "runtime/DecimalDigits.h"
#include "runtime/ModPALAudio.h"
#include "runtime/ModPALExt.h"
#include "runtime/platform/Platform.h"

namespace mirt::ModPAL {

namespace {

constexpr int32_t kFlushAbove = 995;  // more bytes than this: flush before a lead byte
constexpr int32_t kLineBytesMax = 2048;
constexpr int32_t kPollSleepMs = 5;
constexpr int64_t kPollIntervalMs = 15;
constexpr int32_t kRandomModulus = 100000000;
constexpr int32_t kRandomHalf = 10000;
constexpr int32_t kRandomMultiplier = 31415821;
constexpr int64_t kExponentLimit = 100000;  // far beyond any finite REAL

struct Vars {
    char buffer[kConsoleBufferSize];
    int32_t count;
    bool done;
    bool echo;
    std::FILE* log;
    bool owned;
    int64_t lastSleep;  // 0: no sleep during the current playback
};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::ModPAL); }

// Text left in the buffer when the instance ends still reaches the console.
void Terminate(InstanceContext* ctx) { FlushConsole(ctx); }

// Stores a converted number when it has 1 to bufCap characters and fewer
// than 200; sets Done.
void StoreNumber(InstanceContext* ctx, const char* text, int32_t len, char* buf, int32_t bufCap) {
    const bool ok = len >= 1 && len <= bufCap && len < kMaxNumberText && buf != nullptr;
    V(ctx).done = ok;
    if (ok) BoundedText(buf, bufCap).Assign(std::string_view(text, static_cast<std::size_t>(len)));
}

// Right-aligns text (in out, len characters) to width with blanks. The
// caller keeps width below the size of out.
int32_t PadLeft(char* out, int32_t len, int32_t width) {
    if (width <= len) return len;
    const int32_t pad = width - len;
    std::memmove(out + pad, out, static_cast<std::size_t>(len));
    std::memset(out, ' ', static_cast<std::size_t>(pad));
    return width;
}

template <class T>
void IntegerToStr(InstanceContext* ctx, T value, int32_t width, char* buf, int32_t bufCap) {
    if (width >= kMaxNumberText) {  // the text could never be stored
        V(ctx).done = false;
        return;
    }
    char out[kMaxNumberText];
    const auto r = std::to_chars(out, out + kMaxNumberText, value);
    const int32_t len = PadLeft(out, static_cast<int32_t>(r.ptr - out), width);
    StoreNumber(ctx, out, len, buf, bufCap);
}

// Reads text up to its end or first zero.
struct Scanner {
    std::string_view s;
    std::size_t i = 0;
    char Peek() const { return i < s.size() ? s[i] : '\0'; }
    bool IsDigit() const { return Peek() >= '0' && Peek() <= '9'; }
    void SkipBlanks() {
        while (Peek() != '\0' && static_cast<unsigned char>(Peek()) <= 32) ++i;
    }
    bool Accept(char c) {
        if (Peek() != c) return false;
        ++i;
        return true;
    }
    // value := the digits' number, wrapping at 32 bits; the number of digits read.
    int32_t Digits(uint32_t& value) {
        const DigitRun run = ReadDigits(s, i);
        value = static_cast<uint32_t>(run.value);
        return run.count;
    }
    bool AtEnd() {
        SkipBlanks();
        return Peek() == '\0';
    }
};

template <class T>
T Fail(InstanceContext* ctx) {
    V(ctx).done = false;
    return T{0};
}

// StrToCard and StrToInt: blanks, a sign ("-" only when signed), at least
// one digit, blanks, the end. A negative value wraps through unsigned.
uint32_t ParseInteger(InstanceContext* ctx, std::string_view s, bool signedValue) {
    Scanner sc{s};
    sc.SkipBlanks();
    const bool negative = signedValue && sc.Accept('-');
    if (!negative) sc.Accept('+');
    uint32_t value = 0;
    if (sc.Digits(value) == 0 || !sc.AtEnd()) return Fail<uint32_t>(ctx);
    V(ctx).done = true;
    return negative ? 0u - value : value;
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::ModPAL)) return;
    ModPALExt::Init(ctx);
    Vars& v = V(ctx);
    v.count = 0;
    v.done = true;
    v.echo = false;
    v.log = nullptr;
    v.owned = false;
    v.lastSleep = 0;
    m2_defs::PrepTermination(ctx, "ModPAL", &Terminate);
}

// --- console output -------------------------------------------------------

void ConsoleWriteChar(InstanceContext* ctx, char ch) {
    Vars& v = V(ctx);
    const auto b = static_cast<unsigned char>(ch);
    const bool continuation = b >= 128 && b <= 191;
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
    if (v.echo && v.log != nullptr) std::fwrite(v.buffer, 1, n, v.log);
    v.count = 0;
}

void SetLogFile(InstanceContext* ctx, std::FILE* file, bool owned) {
    Vars& v = V(ctx);
    if (v.log != nullptr) FlushConsole(ctx);
    const bool ownedInstalled = v.log != nullptr && v.owned;
    if (file != nullptr) {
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
    if (buf == nullptr || bufCap < 1) return 0;
    int32_t n = line.size() < static_cast<std::size_t>(kLineBytesMax) ? static_cast<int32_t>(line.size())
                                                                      : kLineBytesMax;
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
    if (v.echo && v.log != nullptr && n > 0) std::fwrite(buf, 1, static_cast<std::size_t>(n), v.log);
}

// --- stdio files ----------------------------------------------------------

std::FILE* OpenFile(InstanceContext* ctx, std::string_view name, int32_t mode) {
    static constexpr const char* kModes[] = {"rb", "wb", "r", "w"};
    if (mode < 0 || mode > 3) return nullptr;
    if ((mode == 0 || mode == 2) && IsStdinName(ctx, name)) return stdin;
    std::FILE* f = std::fopen(std::string(name).c_str(), kModes[mode]);
    // glibc opens a directory for reading; it is no file, so the open fails.
    struct stat st {};
    if (f != nullptr && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool IsStdinName(InstanceContext* /*ctx*/, std::string_view name) { return name == kStdinName; }

int64_t FileLength(InstanceContext* /*ctx*/, std::FILE* f) {
    if (f == nullptr || f == stdin) return 0;
    const off_t old = ftello(f);
    if (old < 0 || fseeko(f, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(f);
    fseeko(f, old, SEEK_SET);
    return end < 0 ? 0 : static_cast<int64_t>(end);
}

int32_t SetFilePos(InstanceContext* /*ctx*/, std::FILE* f, int64_t offset, int32_t origin) {
    if (f == nullptr) return -1;
    return fseeko(f, static_cast<off_t>(offset), origin);
}

int32_t ReadFile(InstanceContext* /*ctx*/, std::FILE* f, void* buf, int32_t size, int32_t count) {
    if (f == nullptr || buf == nullptr || size < 1 || count < 1) return 0;
    return static_cast<int32_t>(std::fread(buf, static_cast<std::size_t>(size), static_cast<std::size_t>(count), f));
}

int32_t WriteFile(InstanceContext* /*ctx*/, std::FILE* f, const void* buf, int32_t size, int32_t count) {
    if (f == nullptr || buf == nullptr || size < 1 || count < 1) return 0;
    return static_cast<int32_t>(std::fwrite(buf, static_cast<std::size_t>(size), static_cast<std::size_t>(count), f));
}

int32_t FlushFile(InstanceContext* /*ctx*/, std::FILE* f) { return f == nullptr ? EOF : std::fflush(f); }

int32_t PutByte(InstanceContext* /*ctx*/, std::FILE* f, uint8_t byte) {
    return f == nullptr ? EOF : std::fputc(byte, f);
}

void Move(InstanceContext* /*ctx*/, const void* src, void* dst, int32_t n) {
    if (n > 0) std::memmove(dst, src, static_cast<std::size_t>(n));
}

bool IsNil(InstanceContext* /*ctx*/, const void* p) { return p == nullptr; }

// --- number conversion ----------------------------------------------------

void IntToStr(InstanceContext* ctx, int32_t value, int32_t width, char* buf, int32_t bufCap) {
    IntegerToStr(ctx, value, width, buf, bufCap);
}

void CardToStr(InstanceContext* ctx, uint32_t value, int32_t width, char* buf, int32_t bufCap) {
    IntegerToStr(ctx, value, width, buf, bufCap);
}

void RealToStr(InstanceContext* ctx, float value, int32_t width, char* buf, int32_t bufCap) {
    if (width >= kMaxNumberText) {
        V(ctx).done = false;
        return;
    }
    const int32_t digits = width <= 8 ? 6 : width - 8;
    char out[kMaxNumberText + 16];
    const auto r = std::to_chars(out, out + sizeof out, static_cast<double>(value), std::chars_format::scientific,
                                 digits);
    int32_t len = static_cast<int32_t>(r.ptr - out);
    for (int32_t k = 0; k < len; ++k) {
        if (out[k] >= 'a' && out[k] <= 'z') out[k] = static_cast<char>(out[k] - 'a' + 'A');
    }
    if (width > 8) len = PadLeft(out, len, width);
    StoreNumber(ctx, out, len, buf, bufCap);
}

uint32_t StrToCard(InstanceContext* ctx, std::string_view s) { return ParseInteger(ctx, s, false); }

int32_t StrToInt(InstanceContext* ctx, std::string_view s) {
    return static_cast<int32_t>(ParseInteger(ctx, s, true));
}

float StrToReal(InstanceContext* ctx, std::string_view s) {
    Scanner sc{s};
    sc.SkipBlanks();
    const bool negative = sc.Accept('-');
    if (!negative) sc.Accept('+');
    double intPart = 0.0;
    int32_t nDigits = 0;
    for (; sc.IsDigit(); ++sc.i, ++nDigits) intPart = intPart * 10.0 + (sc.Peek() - '0');
    double fraction = 0.0;
    if (sc.Accept('.')) {
        const std::size_t first = sc.i;
        while (sc.IsDigit()) ++sc.i;
        for (std::size_t k = sc.i; k > first; --k) fraction = (fraction + (s[k - 1] - '0')) / 10.0;
        nDigits += static_cast<int32_t>(sc.i - first);
    }
    if (nDigits == 0) return Fail<float>(ctx);
    int64_t exponent = 0;
    bool negativeExp = false;
    if (sc.Accept('e') || sc.Accept('E')) {
        negativeExp = sc.Accept('-');
        if (!negativeExp) sc.Accept('+');
        const DigitRun run = ReadDigits(s, sc.i);
        if (run.count == 0) return Fail<float>(ctx);
        exponent = static_cast<int64_t>(SaturatedValue(run, kExponentLimit));
    }
    if (!sc.AtEnd()) return Fail<float>(ctx);
    double value = intPart + fraction;
    if (value != 0.0 && exponent != 0) {
        // The power is rounded to REAL; beyond the REAL range (exponents of
        // 39 and more) the double power is used, so that "1000e-41" gives
        // 1e-38 and not 0. A zero mantissa is left alone: 0 * inf is NaN.
        const double pd = std::exp(std::log(10.0) * static_cast<double>(exponent));
        const auto pf = static_cast<float>(pd);
        const double p = std::isfinite(pf) && pf > 0.0f ? static_cast<double>(pf) : pd;
        value = negativeExp ? value / p : value * p;
    }
    V(ctx).done = true;
    return static_cast<float>(negative ? -value : value);
}

bool Done(InstanceContext* ctx) { return V(ctx).done; }

// --- mathematics ----------------------------------------------------------

float Sin(InstanceContext* /*ctx*/, float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }

float Cos(InstanceContext* /*ctx*/, float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

float Exp(InstanceContext* /*ctx*/, float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }

float Sqrt(InstanceContext* /*ctx*/, float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

float Ln(InstanceContext* /*ctx*/, float x) { return static_cast<float>(std::log(static_cast<double>(x))); }

// --- random numbers -------------------------------------------------------

float Random(InstanceContext* /*ctx*/, int32_t& seed) {
    // A seed outside 0..99999999 is first brought into that range.
    int32_t p = seed % kRandomModulus;
    if (p < 0) p += kRandomModulus;
    // p * M modulo 10^8 from the four-digit halves; no term exceeds 32 bits.
    const int32_t p1 = p / kRandomHalf;
    const int32_t p0 = p % kRandomHalf;
    const int32_t q1 = kRandomMultiplier / kRandomHalf;
    const int32_t q0 = kRandomMultiplier % kRandomHalf;
    const int32_t cross = (p0 * q1 + p1 * q0) % kRandomHalf;
    const int32_t product = (cross * kRandomHalf + p0 * q0) % kRandomModulus;
    seed = (product + 1) % kRandomModulus;
    const auto r = static_cast<float>(static_cast<double>(seed) / kRandomModulus);
    return r < 1.0f ? r : std::nextafter(1.0f, 0.0f);
}

// --- time, polling and platform facts -------------------------------------

void PollWait(InstanceContext* ctx) {
    if (!m2_defs::IsAudioActive(ctx)) return;
    Vars& v = V(ctx);
    if (ModPALAudio::PlaybackDone(ctx)) {
        v.lastSleep = 0;
        return;
    }
    if (v.lastSleep != 0 && platform::MonotonicMillis() - v.lastSleep < kPollIntervalMs) return;
    platform::SleepMillis(kPollSleepMs);
    const int64_t now = platform::MonotonicMillis();
    v.lastSleep = now != 0 ? now : 1;
}

void GetDate(InstanceContext* /*ctx*/, int32_t& day, int32_t& month, int32_t& year) {
    const platform::LocalDate d = platform::GetLocalDate();
    day = d.day;
    month = d.month;
    year = d.year;
}

void GetOSInfo(InstanceContext* /*ctx*/, int32_t& osKind, char* name, int32_t nameCap, int32_t& osNumber) {
    osKind = kOSKind;
    BoundedText(name, nameCap).Assign(kOSName);
    osNumber = kOSNumber;
}

char GetPathSeparator(InstanceContext* /*ctx*/) { return '/'; }

char GetEOL(InstanceContext* /*ctx*/) { return '\n'; }

// --- error record forwarding ----------------------------------------------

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
    BoundedText(funcName, funcNameLen).AssignTerminated(fn);
    BoundedText(message, messageLen).AssignTerminated(msg);
}

int32_t GetErrorCode(InstanceContext* ctx) { return m2_defs::GetErrorCode(ctx); }

int32_t GetWarningCount(InstanceContext* ctx) { return m2_defs::GetWarningCount(ctx); }

void GetWarning(InstanceContext* ctx, int32_t index, int32_t& code, char* funcName, int32_t funcNameLen,
                char* message, int32_t messageLen) {
    const char* fn = nullptr;
    const char* msg = nullptr;
    m2_defs::GetWarning(ctx, index, code, fn, msg);
    BoundedText(funcName, funcNameLen).AssignTerminated(fn);
    BoundedText(message, messageLen).AssignTerminated(msg);
}

void ALLOCATE(InstanceContext* /*ctx*/, void*& p, std::size_t size) { p = m2_defs::Allocate(size, "ModPAL"); }

void AllocateNoHalt(InstanceContext* ctx, void*& p, std::size_t size) { ALLOCATE(ctx, p, size); }

void DEALLOCATE(InstanceContext* /*ctx*/, void*& p, std::size_t size) {
    m2_defs::Deallocate(p, size, "ModPAL");
    p = nullptr;
}

}  // namespace mirt::ModPAL
