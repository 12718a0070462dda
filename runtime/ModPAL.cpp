// ModPAL: initialisation, mathematics, random numbers, time and polling,
// platform facts, error-record forwarding and allocation. Console, stdio
// files and number conversion are in ModPALConsole.cpp, ModPALFiles.cpp and
// ModPALNumbers.cpp.
#include "runtime/ModPAL.h"

#include <cmath>

#include "runtime/ModPALAudio.h"
#include "runtime/ModPALExt.h"
#include "runtime/ModPALVars.h"
#include "runtime/platform/Platform.h"

namespace mirt::ModPAL {

namespace {

constexpr int32_t kPollSleepMs = 5;
// Counted from the end of the previous sleep, not from its start.
constexpr int64_t kPollIntervalMs = 15;
constexpr int32_t kRandomModulus = 100000000;
// Splits a number below the modulus into two four-digit halves; its square must equal
// kRandomModulus for the arithmetic in Random to hold.
constexpr int32_t kRandomHalf = 10000;
constexpr int32_t kRandomMultiplier = 31415821;

// Text left in the buffer when the instance ends still reaches the console.
void Terminate(InstanceContext* ctx) { FlushConsole(ctx); }

}  // namespace

void Init(InstanceContext* ctx) {
    // When registration returns false the variables stay untouched, so buffered text and an
    // installed log are not reset.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::ModPAL)) return;
    ModPALExt::Init(ctx);
    Vars& v = V(ctx);
    v.count = 0;
    v.done = true;
    v.echo = false;
    v.log = nullptr;
    v.owned = false;
    // Zero means that no sleep is on record, so the first PollWait during playback sleeps at once.
    v.lastSleep = 0;
    m2_defs::PrepTermination(ctx, "ModPAL", &Terminate);
}

// --- mathematics ----------------------------------------------------------

float Sin(InstanceContext* /*ctx*/, float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }

float Cos(InstanceContext* /*ctx*/, float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

float Exp(InstanceContext* /*ctx*/, float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }

// A negative x gives NaN; no error is raised.
float Sqrt(InstanceContext* /*ctx*/, float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

// Zero gives minus infinity and a negative x gives NaN, again without an error.
float Ln(InstanceContext* /*ctx*/, float x) { return static_cast<float>(std::log(static_cast<double>(x))); }

// --- random numbers -------------------------------------------------------

float Random(InstanceContext* /*ctx*/, int32_t& seed) {
    // A seed outside 0..99999999 is first brought into that range.
    int32_t p = seed % kRandomModulus;
    // The % operator keeps the sign of the dividend: a seed of -1 leaves -1 here and becomes
    // 99999999.
    if (p < 0) p += kRandomModulus;
    // p * M modulo 10^8 from the four-digit halves; no term exceeds 32 bits.
    const int32_t p1 = p / kRandomHalf;
    const int32_t p0 = p % kRandomHalf;
    const int32_t q1 = kRandomMultiplier / kRandomHalf;
    const int32_t q0 = kRandomMultiplier % kRandomHalf;
    // The product p1 * q1 is left out because it counts whole multiples of 10^8, which vanish in
    // the modulus. The sum stays at or below 9999 * (3141 + 5821) = 89611038.
    const int32_t cross = (p0 * q1 + p1 * q0) % kRandomHalf;
    // Seed 12345678 splits into 1234 and 5678, giving cross 7712; 77120000 + 33051638 = 110171638
    // reduces to 10171638, and the new seed is 10171639.
    const int32_t product = (cross * kRandomHalf + p0 * q0) % kRandomModulus;
    // The second reduction turns 99999999 + 1 into 0, which keeps the seed in range.
    seed = (product + 1) % kRandomModulus;
    const auto r = static_cast<float>(static_cast<double>(seed) / kRandomModulus);
    // Rounding to float can reach 1: seed 99999999 gives 0.99999999, which rounds to 1.0f. The
    // largest float below 1 is returned instead, so callers may scale the result to an index.
    return r < 1.0f ? r : std::nextafter(1.0f, 0.0f);
}

// --- time, polling and platform facts -------------------------------------

void PollWait(InstanceContext* ctx) {
    if (!m2_defs::IsAudioActive(ctx)) return;
    Vars& v = V(ctx);
    if (ModPALAudio::PlaybackDone(ctx)) {
        // Forgetting the last sleep lets the next playback start with an immediate sleep instead
        // of waiting out an old interval.
        v.lastSleep = 0;
        return;
    }
    // If the last sleep ended at 1000 ms, calls up to 1014 return at once and a call at 1015
    // sleeps again.
    if (v.lastSleep != 0 && platform::MonotonicMillis() - v.lastSleep < kPollIntervalMs) return;
    platform::SleepMillis(kPollSleepMs);
    const int64_t now = platform::MonotonicMillis();
    // A clock reading of 0 is stored as 1, since 0 is reserved for no sleep on record.
    v.lastSleep = now != 0 ? now : 1;
}

void GetDate(InstanceContext* /*ctx*/, int32_t& day, int32_t& month, int32_t& year) {
    // One snapshot supplies all three values, so they belong to the same day even around midnight.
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
    // Any nonzero kind counts as fatal; code, texts and extra are delivered either way.
    fatal = kind != 0;
    // The core hands out pointers to its texts; copying them here gives the caller text in its own
    // arrays, bounded by the given lengths.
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

// Exhaustion shows only as nullptr in p, so the caller has to test it before use.
void ALLOCATE(InstanceContext* /*ctx*/, void*& p, std::size_t size) { p = m2_defs::Allocate(size, "ModPAL"); }

void AllocateNoHalt(InstanceContext* ctx, void*& p, std::size_t size) { ALLOCATE(ctx, p, size); }

void DEALLOCATE(InstanceContext* /*ctx*/, void*& p, std::size_t size) {
    m2_defs::Deallocate(p, size, "ModPAL");
    // Only the caller's variable is cleared; other copies of the pointer still refer to the
    // released block.
    p = nullptr;
}

}  // namespace mirt::ModPAL
