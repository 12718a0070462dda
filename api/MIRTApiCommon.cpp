/*
 * Holds what the exported functions share: instances behind host handles, error reports, range
 * checks, text conversion into host buffers and the loops that feed text to a channel.
 * NewHandleInstance and EndHandleInstance belong together: one creates, initialises and registers
 * an instance, the other ends, unregisters and disposes of it. SynthUnits and FeedHighLevel choose
 * a loop by the encoding, and the loop calls the procedures of a ChannelFeed table, so the feeding
 * does not depend on the engine's channel type. Failures are recorded in the instance, and several
 * helpers also return a status or a usable substitute value.
 */
#include "api/MIRTApiCommon.h"

#include <cstring>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTPostproc.h"
#include "acoustic/MIRTSigSynth.h"
#include "acoustic/MIRTSigOutput.h"
#include "acoustic/MIRTUSel.h"
#include "engine/MIRTApplicUtil.h"
#include "linguistic/MIRTAccPhr.h"
#include "linguistic/MIRTMoPhon.h"
#include "linguistic/MIRTPreproc.h"
#include "linguistic/MIRTPhoToPho.h"
#include "linguistic/MIRTPhonConv.h"
#include "linguistic/MIRTSentAna.h"
#include "linguistic/MIRTSentPhono.h"
#include "linguistic/MIRTSimpleToken.h"
#include "linguistic/MIRTToken.h"
#include "linguistic/MIRTWordAna.h"
#include "resources/MIRTResources.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTApiCommon {

// Word 0 tells whether there is a procedure, word 1 holds it, word 2 stays 0 and word 3 holds
// userData, which is kept even without a procedure. Code that reads the words relies on these
// places.
ClosureWords HostClosure(void (*proc)(), void* userData) {
    ClosureWords w{};
    w.word[0] = proc != nullptr ? 1 : 0;
    w.word[1] = reinterpret_cast<uintptr_t>(proc);
    w.word[3] = reinterpret_cast<uintptr_t>(userData);
    return w;
}

// A failing init does not undo the instance: out is set and registered, and init's status is
// returned. The caller must therefore look at both, and a set out still has to be ended.
int32_t NewHandleInstance(MIRTHandles::HandleKind kind, void (*init)(InstanceContext*), InstanceContext*& out,
                          const void* owner) noexcept {
    out = m2_defs::NewInstance();
    if (out == nullptr) return MIRTErr::kMemory;
    m2_defs::SetCommandArgs(out, 0, nullptr);
    // init runs before the registration, so the handle cannot be looked up while the instance is
    // half initialised.
    const int32_t status = CallWithoutContext(out, init);
    if (!MIRTHandles::Register(out, kind, owner)) {
        // A handle the host could not end is never handed out.
        m2_defs::DisposeInstance(out);
        // Cleared so that the caller does not keep a pointer to the disposed instance.
        out = nullptr;
        return MIRTErr::kMemory;
    }
    return status;
}

int32_t EndHandleInstance(m2_defs::CallClaim& claim, InstanceContext* ctx, std::string_view exportName,
                          bool (*end)(InstanceContext*)) noexcept {
    bool ended = false;
    const int32_t status = Call(ctx, exportName, [&ended, end](InstanceContext* c) { ended = end(c); });
    // ended becomes true only when end returns true. Otherwise the instance stays registered and
    // alive, and the host can use the handle again.
    if (!ended) return status;
    // Exports of other threads that still pin the handle find it claimed and leave.
    MIRTHandles::UnregisterOwnedBy(ctx);
    // The handles owned by this instance went first; its own entry must go before the disposal, or
    // a lookup could still deliver a pointer to freed memory.
    MIRTHandles::Unregister(ctx);
    m2_defs::DisposeInstance(ctx);
    // The claim belongs to the caller and outlives the instance, so it has to be told that the
    // instance is gone.
    claim.Disposed();
    return status;
}

// Has the form of the end procedure EndHandleInstance takes. It returns true also when there are
// no resources, so the instance is disposed of in either case.
bool TerminateCurrentResources(InstanceContext* ctx) {
    MIRTResources::ResourcesRecord* resources = nullptr;
    MIRTResources::GetResources(ctx, resources);
    if (resources != nullptr) MIRTResources::TerminateResources(ctx, resources);
    return true;
}

int32_t ReportEngineInUse(InstanceContext* ctx, std::string_view exportName) {
    return MIRTApplic::PostApiError(ctx, MIRTErr::kInternal, "%s: engine in use by another thread", exportName);
}

// The linguistic modules are initialised before the acoustic ones, and MIRTCorp before MIRTUSel,
// whose state points to corpus records.
void InitBackEnd(InstanceContext* ctx) {
    MIRTPhonConv::Init(ctx);
    MIRTSimpleToken::Init(ctx);
    MIRTPreproc::Init(ctx);
    MIRTToken::Init(ctx);
    MIRTWordAna::Init(ctx);
    MIRTSentAna::Init(ctx);
    MIRTMoPhon::Init(ctx);
    MIRTAccPhr::Init(ctx);
    MIRTSentPhono::Init(ctx);
    MIRTPhoToPho::Init(ctx);
    MIRTCorp::Init(ctx);
    MIRTUSel::Init(ctx);
    MIRTSigSynth::Init(ctx);
    MIRTPostproc::Init(ctx);
    MIRTSigOutput::Init(ctx);
}

// A result of 0 lets the export go on; inside a callback the status of the refusal comes back
// instead.
int32_t RefuseInsideCallback(InstanceContext* ctx, std::string_view exportName) noexcept {
    if (!MIRTCallState::InsideCallback(ctx)) return 0;
    // The running call keeps its frame: the refusal is recorded in one of its own.
    return MIRTCallState::PublishStatus(ctx, m2_defs::RunExport(ctx, exportName, [exportName](InstanceContext* c) {
        // Raised as a refusal, not as an ordinary error: UnitFailed tells the two apart, so a
        // forbidden call made in a callback does not cut short the text being fed.
        m2_defs::RaiseRefusal(c, MIRTErr::kInternal, std::string(exportName) + ": not allowed inside a callback");
    }));
}

// The id set here identifies the error context and must be handed to the matching EndApiCall.
void BeginApiCall(InstanceContext* ctx, std::string_view exportName, int32_t& id) {
    MIRTOS::BeginErrorContext(ctx, exportName, id);
}

void EndApiCall(InstanceContext* ctx, int32_t id) { MIRTOS::EndErrorContext(ctx, id); }

int32_t ReportMissingOutArg(InstanceContext* ctx, std::string_view argName) {
    MIRTApplic::PostApiError(ctx, MIRTErr::kArgument, "invalid return argument '%s' (forgotten '&' ?)", argName);
    return MIRTApplic::GetErrorCode(ctx);
}

// The texts stand before the numbers in the argument list, whatever their order in the format. %s
// takes what and then exportName, %d takes value, and {} fills the unused text place. Age 9 thus
// gives "invalid voice age 9 in function ...".
void ReportInvalidValue(InstanceContext* ctx, int32_t value, std::string_view what, std::string_view exportName) {
    MIRTApplic::PostApiError(ctx, MIRTErr::kArgument, "invalid %s %d in function '%s'", what, exportName, {}, value);
}

void ReportInvalidModifier(InstanceContext* ctx, int32_t modifierId, std::string_view exportName) {
    MIRTApplic::PostApiError(ctx, MIRTErr::kArgument, "invalid modifier id %d in function '%s'", exportName, {}, {},
                             modifierId);
}

int32_t ReportInvalidLingware(InstanceContext* ctx) {
    return MIRTApplic::PostApiError(ctx, MIRTErr::kArgument, "invalid lingware handle");
}

int32_t ReportInvalidEngine(InstanceContext* ctx) {
    return MIRTApplic::PostApiError(ctx, MIRTErr::kArgument, "invalid engine handle");
}

int32_t ReportOutputMismatch(InstanceContext* ctx, std::string_view exportName) {
    MIRTApplic::PostApiError(ctx, MIRTErr::kArgument,
                             "mismatch between output type and output file name in function '%s'", exportName);
    return MIRTErr::kArgument;
}

namespace {
// The range runs from 0 to last inclusive. An outside value is reported and replaced, so the
// caller can go on with a valid number although the error is recorded.
int32_t CheckRange(InstanceContext* ctx, int32_t value, int32_t last, int32_t fallback, std::string_view what,
                   std::string_view exportName) {
    if (value >= 0 && value <= last) return value;
    ReportInvalidValue(ctx, value, what, exportName);
    return fallback;
}
}  // namespace

int32_t CheckAudioEncoding(InstanceContext* ctx, int32_t value, std::string_view exportName) {
    return CheckRange(ctx, value, 2, 0, "audio encoding", exportName);
}

// The substitute is the last value here, but 0 for an audio encoding: 5 is reported in both cases
// and becomes 2 here, 0 there.
int32_t CheckVoiceGender(InstanceContext* ctx, int32_t value, std::string_view exportName) {
    return CheckRange(ctx, value, 2, 2, "voice gender", exportName);
}

int32_t CheckVoiceAge(InstanceContext* ctx, int32_t value, std::string_view exportName) {
    return CheckRange(ctx, value, 4, 4, "voice age", exportName);
}

int32_t CheckEncoding(InstanceContext* ctx, int32_t value, std::string_view exportName) {
    if (value >= 0 && value <= 2) return value;
    MIRTApplic::PostApiError(ctx, MIRTErr::kArgument, "invalid encoding %d in function '%s'", exportName, {}, {},
                             value);
    return 0;
}

// Copies at most size - 1 characters: with size 4, "abcdef" becomes "abc". A null src gives an
// empty string, and without a usable dst nothing is written.
void CopyCString(char* dst, const char* src, int32_t size) {
    if (dst == nullptr || size < 1) return;
    int32_t n = 0;
    if (src != nullptr) {
        while (n < size - 1 && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = '\0';
    // Written for short texts too, so dst must really have size bytes. Bytes between the
    // terminator and this one keep their old content.
    dst[size - 1] = '\0';
}

void GetStatusText(InstanceContext* ctx, char* buf, int32_t size) { m2_defs::ReportMessage(ctx, buf, size); }

void GetNrWarnings(InstanceContext* ctx, int32_t& count) { count = m2_defs::ReportWarningCount(ctx); }

void GetWarningText(InstanceContext* ctx, int32_t index, int32_t& code, char* buf, int32_t size) {
    m2_defs::ReportWarning(ctx, index, code, buf, size);
}

namespace {

// Appends the UTF-8 of code point c; a code point above 0x10FFFF gives no bytes.
void AppendCodePoint(InstanceContext* ctx, uint32_t c, char* buffer, int32_t& written) {
    // ok is only there for the call; a code point without an encoding leaves written as it was.
    // The caller must guarantee 4 free bytes behind written.
    bool ok = false;
    written += ModUnicode::UTF32ToUTF8(ctx, c, buffer + written, 4, ok);
}

}  // namespace

int32_t Utf16ToUtf8(InstanceContext* ctx, const char16_t* units, char* buffer, int32_t capacity) {
    if (buffer == nullptr || capacity < 1) return 0;
    int32_t written = 0;
    if (units != nullptr) {
        // Each round needs room for the longest sequence, 4 bytes, plus the terminator, so a
        // character is never cut. With capacity 8 a round starts only while written is at most 3,
        // and the terminator lands at index 7 at the latest. A capacity of 4 or less gives an
        // empty string.
        for (int32_t i = 0; units[i] != 0 && written + 4 < capacity; ++i) {
            uint32_t c = units[i];
            // Reading units[i + 1] is within the text: units[i] is not 0, so the next unit is at
            // worst the terminator, which fails the test. An unpaired surrogate is passed on as it
            // is.
            if (c >= 0xD800 && c <= 0xDBFF && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                // For 0xD83D 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(units[i + 1]) - 0xDC00);
                // The second half of the pair is used up and must not be converted again.
                ++i;
            }
            AppendCodePoint(ctx, c, buffer, written);
        }
    }
    buffer[written] = '\0';
    return written;
}

int32_t Utf32ToUtf8(InstanceContext* ctx, const char32_t* units, char* buffer, int32_t capacity) {
    if (buffer == nullptr || capacity < 1) return 0;
    int32_t written = 0;
    if (units != nullptr) {
        // The same room rule as in Utf16ToUtf8, but each unit is a whole code point. One that
        // gives no bytes is skipped and the loop goes on.
        for (int32_t i = 0; units[i] != 0 && written + 4 < capacity; ++i) {
            AppendCodePoint(ctx, static_cast<uint32_t>(units[i]), buffer, written);
        }
    }
    buffer[written] = '\0';
    return written;
}

// A refusal leaves a status other than 0 but does not count as a failure, so the loops below go on
// with the next unit.
bool UnitFailed(InstanceContext* ctx, int32_t status) { return status != 0 && !m2_defs::ErrorIsRefusal(ctx); }

namespace {

// Bytes go over one at a time, so a multi-byte UTF-8 character takes several calls. The first
// failing byte ends the loop and its status is returned; an empty text makes no call and returns
// 0.
int32_t FeedBytes(InstanceContext* ctx, const ChannelFeed& feed, void* channel, const char* text, bool raw) {
    for (int32_t i = 0; text[i] != '\0'; ++i) {
        const int32_t status = feed.synthChar(ctx, channel, text[i], raw);
        if (UnitFailed(ctx, status)) return status;
    }
    return 0;
}

// Surrogate pairs are not joined here: both halves go to synthUtf16 in separate calls, in text
// order.
int32_t FeedUtf16(InstanceContext* ctx, const ChannelFeed& feed, void* channel, const char16_t* text) {
    for (int32_t i = 0; text[i] != 0; ++i) {
        const int32_t status = feed.synthUtf16(ctx, channel, static_cast<uint16_t>(text[i]));
        if (UnitFailed(ctx, status)) return status;
    }
    return 0;
}

int32_t FeedUtf32(InstanceContext* ctx, const ChannelFeed& feed, void* channel, const char32_t* text) {
    for (int32_t i = 0; text[i] != 0; ++i) {
        const int32_t status = feed.synthUtf32(ctx, channel, static_cast<uint32_t>(text[i]));
        if (UnitFailed(ctx, status)) return status;
    }
    return 0;
}

}  // namespace

int32_t SynthUnits(InstanceContext* ctx, const ChannelFeed& feed, void* channel, const void* text,
                   int32_t encoding, std::string_view exportName) {
    // The check comes before the test for a null text, so a bad channel is reported even when
    // there is nothing to feed.
    const int32_t status = feed.checkChannel(ctx, channel, exportName);
    if (status != 0) return status;
    if (text == nullptr) return 0;
    switch (encoding) {
        case kLowBytes:
            return FeedBytes(ctx, feed, channel, static_cast<const char*>(text), true);
        case kLowUtf16:
            return FeedUtf16(ctx, feed, channel, static_cast<const char16_t*>(text));
        default:
            // Reached only with a text: a null text has already returned 0, whatever its encoding.
            ReportInvalidValue(ctx, encoding, "string encoding", exportName);
            return MIRTErr::kArgument;
    }
}

// Neither checks the channel nor reports an unknown encoding. The 0 it then returns looks like
// success, so Feed still sends the end of input when asked to finish.
int32_t FeedHighLevel(InstanceContext* ctx, const ChannelFeed& feed, void* channel, const void* text,
                      int32_t encoding) {
    if (text == nullptr) return 0;
    switch (encoding) {
        case kHighNative:
            return FeedBytes(ctx, feed, channel, static_cast<const char*>(text), false);
        case kHighUtf8:
            // UTF-8 differs from the native encoding only in the raw flag handed on with each
            // byte.
            return FeedBytes(ctx, feed, channel, static_cast<const char*>(text), true);
        case kHighUtf16:
            return FeedUtf16(ctx, feed, channel, static_cast<const char16_t*>(text));
        case kHighUtf32:
            return FeedUtf32(ctx, feed, channel, static_cast<const char32_t*>(text));
        default:
            return 0;
    }
}

}  // namespace mirt::MIRTApiCommon
