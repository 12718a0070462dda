// What both exported families share: the call protocol over the export frame,
// the reporting procedures and value checks, the status and warning getters,
// the text encodings of both families and their feeding to a channel, the
// closure-word layout of host callbacks, and the UTF-16/UTF-32 to UTF-8
// conversion of words.
//
// Everything runs in the thread of the export that uses the instance; the
// getters only read the instance's error record. Nothing here owns memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/MIRTCallState.h"
#include "engine/MIRTHandles.h"
#include "engine/MIRTInterrupt.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApiCommon {

// Sizes of the host's text buffers.
inline constexpr int32_t kTextSize = 200;
inline constexpr int32_t kTranscriptionSize = 1000;
inline constexpr int32_t kSpeechCreateSize = 200000;
// The buffer a UTF-16 or UTF-32 word is converted into.
inline constexpr int32_t kWordBufferSize = 100;

// Text encodings of the low-level family (any other value is refused).
inline constexpr int32_t kLowBytes = 0;
inline constexpr int32_t kLowUtf16 = 1;
// Text encodings of the high-level family (any other value feeds nothing).
inline constexpr int32_t kHighNative = 0;
inline constexpr int32_t kHighUtf8 = 1;
inline constexpr int32_t kHighUtf16 = 2;
inline constexpr int32_t kHighUtf32 = 3;

// --- host callbacks ------------------------------------------------------------

// The six closure words a channel keeps with each host procedure and hands
// back on every call: word 0 TRUE when the host gave a procedure, word 1 the
// procedure, word 3 the host's userData, the others zero.
struct ClosureWords {
    uintptr_t word[6];
};
// The closure words of a host procedure (nullptr: none) and its userData.
ClosureWords HostClosure(void (*proc)(), void* userData);
// TRUE when the words hold a host procedure.
inline bool HasHostProc(const ClosureWords& w) { return (w.word[0] & 0xFF) != 0; }
// The host procedure the words hold, as type P.
template <class P>
P HostProc(const ClosureWords& w) {
    return reinterpret_cast<P>(w.word[1]);
}
// The userData the words hold.
inline void* HostUserData(const ClosureWords& w) { return reinterpret_cast<void*>(w.word[3]); }

// --- call protocol ----------------------------------------------------------------

// Opens the error context of the export; id := its depth.
void BeginApiCall(InstanceContext* ctx, std::string_view exportName, int32_t& id);
// Closes the error context of the export.
void EndApiCall(InstanceContext* ctx, int32_t id);

// While the calling thread runs a host callback of the instance or of an
// instance it owns: records -9999 "%s: not allowed inside a callback" (exportName) and returns
// it; otherwise 0 and nothing recorded.
int32_t RefuseInsideCallback(InstanceContext* ctx, std::string_view exportName) noexcept;

// Runs body in the export's frame and error context (exportName) and returns
// the instance's status, which it also stores for the calls of other threads;
// a fatal error, std::bad_alloc or any other exception in body ends it with
// its status, frame and copy-stack top restored. A pending interrupt is
// handed to the host's procedure first. Also allowed inside a host callback:
// for the abort state and the decoder exchange.
template <class F>
int32_t CallInsideCallback(InstanceContext* ctx, std::string_view exportName, F&& body) noexcept {
    MIRTInterrupt::Poll();
    return MIRTCallState::PublishStatus(ctx, m2_defs::RunExport(ctx, exportName, static_cast<F&&>(body)));
}
// CallInsideCallback for every other export: inside a host callback on the
// instance or on one it owns, body is not run and the call is refused.
template <class F>
int32_t Call(InstanceContext* ctx, std::string_view exportName, F&& body) noexcept {
    if (const int32_t refused = RefuseInsideCallback(ctx, exportName); refused != 0) return refused;
    return CallInsideCallback(ctx, exportName, static_cast<F&&>(body));
}
// Runs body in a frame with no error context of its own (instance creation).
template <class F>
int32_t CallWithoutContext(InstanceContext* ctx, F&& body) noexcept {
    return m2_defs::RunExport(ctx, {}, static_cast<F&&>(body));
}

// Makes the instance of a new handle: no command-line arguments, init run in a
// frame without error context, the instance registered as a live handle of
// kind owned by owner. out := the instance, also when init failed (nullptr
// only when no instance could be made or registered: -109). Returns the status of init.
int32_t NewHandleInstance(MIRTHandles::HandleKind kind, void (*init)(InstanceContext*), InstanceContext*& out,
                          const void* owner = nullptr) noexcept;
// Ends the instance of a live handle that the caller has claimed (and no
// longer pins itself): end runs in the export's frame and context; when it
// returns TRUE the handle and everything it owns are forgotten and the
// instance is disposed of (the claim with it). Returns the frame's status.
int32_t EndHandleInstance(m2_defs::CallClaim& claim, InstanceContext* ctx, std::string_view exportName,
                          bool (*end)(InstanceContext*)) noexcept;
// Ends the instance's current resources when it holds any; TRUE (an end procedure of EndHandleInstance).
bool TerminateCurrentResources(InstanceContext* ctx);
// Records -9999 "%s: engine in use by another thread" (exportName) in ctx; returns the status.
int32_t ReportEngineInUse(InstanceContext* ctx, std::string_view exportName);
// Initialises the modules of the acoustic back end, which register their stages
// and fill the corpus hooks of the engine and the resource manager.
void InitBackEnd(InstanceContext* ctx);

// --- reporting ----------------------------------------------------------------

// -901 "invalid return argument '%s' (forgotten '&' ?)"; returns the status.
int32_t ReportMissingOutArg(InstanceContext* ctx, std::string_view argName);
// Reports argName when p is nullptr; TRUE when p is given.
inline bool CheckOutArg(InstanceContext* ctx, const void* p, std::string_view argName) {
    if (p != nullptr) return true;
    ReportMissingOutArg(ctx, argName);
    return false;
}
// -901 "invalid %s %d in function '%s'".
void ReportInvalidValue(InstanceContext* ctx, int32_t value, std::string_view what, std::string_view exportName);
// -901 "invalid modifier id %d in function '%s'".
void ReportInvalidModifier(InstanceContext* ctx, int32_t modifierId, std::string_view exportName);
// -901 "invalid lingware handle"; returns the status.
int32_t ReportInvalidLingware(InstanceContext* ctx);
// -901 "invalid engine handle"; returns the status.
int32_t ReportInvalidEngine(InstanceContext* ctx);
// -901 "mismatch between output type and output file name in function '%s'"; returns -901.
int32_t ReportOutputMismatch(InstanceContext* ctx, std::string_view exportName);

// --- value checks (the value when legal, else reported and the fallback) -----------

// 0 lin, 1 ulaw, 2 alaw; fallback 0.
int32_t CheckAudioEncoding(InstanceContext* ctx, int32_t value, std::string_view exportName);
// 0 to 2; fallback 2.
int32_t CheckVoiceGender(InstanceContext* ctx, int32_t value, std::string_view exportName);
// 0 to 4; fallback 4.
int32_t CheckVoiceAge(InstanceContext* ctx, int32_t value, std::string_view exportName);
// High-level text encoding 0 to 2; "invalid encoding %d in function '%s'", fallback 0.
int32_t CheckEncoding(InstanceContext* ctx, int32_t value, std::string_view exportName);

// --- texts --------------------------------------------------------------------

// Copies at most size-1 characters of src (nullptr: empty) and terminates
// after them and at index size-1.
void CopyCString(char* dst, const char* src, int32_t size);
// A text in-argument as a view; nullptr is the empty text.
inline std::string_view InText(const char* s) { return s == nullptr ? std::string_view{} : std::string_view{s}; }

// --- status and warning getters ---------------------------------------------------

// The status getters read the live record on the thread whose call runs, and
// from any other thread the copy the last export left (m2_defs::ReportMessage).
// The record's message ("OK" when none), cut to size-1 characters.
void GetStatusText(InstanceContext* ctx, char* buf, int32_t size);
// The warnings recorded during the last call (0 to 10).
void GetNrWarnings(InstanceContext* ctx, int32_t& count);
// Warning index (from 0); code 0 and an empty text out of range.
void GetWarningText(InstanceContext* ctx, int32_t index, int32_t& code, char* buf, int32_t size);

// --- word conversion ---------------------------------------------------------------

// Converts UTF-16 units up to a zero unit (a surrogate pair as one character)
// to UTF-8 while fewer than capacity-4 bytes are written; terminates the bytes
// and returns their number.
int32_t Utf16ToUtf8(InstanceContext* ctx, const char16_t* units, char* buffer, int32_t capacity);
// The same for UTF-32 units.
int32_t Utf32ToUtf8(InstanceContext* ctx, const char32_t* units, char* buffer, int32_t capacity);

// --- feeding a text to a channel -----------------------------------------------------

// How text reaches a channel: the engine's channel check and its per-unit
// input procedures (each returns the instance's status).
struct ChannelFeed {
    int32_t (*checkChannel)(InstanceContext* ctx, void* channel, std::string_view exportName);
    int32_t (*synthChar)(InstanceContext* ctx, void* channel, char byte, bool raw);
    int32_t (*synthUtf16)(InstanceContext* ctx, void* channel, uint16_t unit);
    int32_t (*synthUtf32)(InstanceContext* ctx, void* channel, uint32_t unit);
};
// TRUE when a unit's status stops the feeding: not 0, and not only a refusal of
// a call from inside a callback (the unit's work went on, and so does the text).
bool UnitFailed(InstanceContext* ctx, int32_t status);
// The low-level feeding: checks the channel, then bytes (encoding 0) or UTF-16
// units (1) up to the zero, stopping at the first unit that failed (UnitFailed)
// and giving its status, else 0; other encodings -901 with "string encoding".
int32_t SynthUnits(InstanceContext* ctx, const ChannelFeed& feed, void* channel, const void* text,
                   int32_t encoding, std::string_view exportName);
// The high-level feeding: native bytes (0), UTF-8 bytes (1), UTF-16 (2) or
// UTF-32 (3) units up to the zero; any other encoding feeds nothing and gives 0.
int32_t FeedHighLevel(InstanceContext* ctx, const ChannelFeed& feed, void* channel, const void* text,
                      int32_t encoding);

}  // namespace mirt::MIRTApiCommon
