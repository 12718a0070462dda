/*
 * Translates single-value requests of the exports into the engine's record-based calls. A modifier
 * is set or read through a SynthModifiers record in which a mask picks the field, and decoders are
 * installed or removed through a ChannelProps record in the same way. The decoder exchange and the
 * law conversion check the host's count and buffer before the engine sees them. Results come back
 * as the instance's status.
 */
#include "api/MIRTApiModifiers.h"

#include "api/MIRTApiHandles.h"

#include "api/MIRTApiChannels.h"
#include "api/mirt.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTDecoders.h"
#include "engine/MIRTSynthModif.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTApiModifiers {

namespace A = MIRTApplic;
namespace Api = MIRTApiCommon;
namespace Ch = MIRTApiChannels;

namespace {

// Compares the mask as a whole, not bit by bit: it must equal exactly one of these constants, and
// anything else, a name modifier's mask included, gives nullptr. The pointer leads into m and is
// valid only as long as m.
int32_t* IntField(A::SynthModifiers& m, uint32_t mask) {
    switch (mask) {
        case A::kModSpeed:
            return &m.speed;
        case A::kModPitch:
            return &m.pitch;
        case A::kModVolume:
            return &m.volume;
        case A::kModMarkupMode:
            return &m.markupMode;
        default:
            return nullptr;
    }
}

char* NameField(A::SynthModifiers& m, uint32_t mask) {
    switch (mask) {
        case A::kModVoice:
            return m.voice;
        case A::kModPreprocContext:
            return m.preprocContext;
        case A::kModProsodyContext:
            return m.prosodyContext;
        default:
            return nullptr;
    }
}

// Fills in the defaults first and the mask after them, so that the mask given here is the one that
// stays. Fields the caller does not touch keep their default values.
A::SynthModifiers Request(uint32_t mask) {
    A::SynthModifiers m{};
    A::DefaultSynthModifiers(m);
    m.mask = mask;
    return m;
}

}  // namespace

int32_t SetIntModifier(InstanceContext* ctx, ChannelRecord* channel, uint32_t mask, int32_t value) {
    A::SynthModifiers m = Request(mask);
    // For a mask without an integer field the value is dropped, but the request still goes to the
    // engine with that mask, and its status is the answer.
    if (int32_t* field = IntField(m, mask); field != nullptr) *field = value;
    return A::SetSynthModifiers(ctx, channel, m);
}

int32_t SetNameModifier(InstanceContext* ctx, ChannelRecord* channel, uint32_t mask, std::string_view name) {
    A::SynthModifiers m = Request(mask);
    if (char* field = NameField(m, mask); field != nullptr) Ch::SetField(field, A::kModifierNameLen, name);
    return A::SetSynthModifiers(ctx, channel, m);
}

int32_t GetIntModifier(InstanceContext* ctx, ChannelRecord* channel, uint32_t mask, int32_t& value) {
    // The request starts with mask 0; the caller's mask is used only afterwards, to pick the field
    // to hand back.
    A::SynthModifiers m = Request(0);
    const int32_t status = A::GetSynthModifiers(ctx, channel, m);
    const int32_t* field = IntField(m, mask);
    // Written whatever the status, so the caller must look at the status before using the value. A
    // mask without an integer field gives 0.
    value = field != nullptr ? *field : 0;
    return status;
}

int32_t GetNameModifier(InstanceContext* ctx, ChannelRecord* channel, uint32_t mask, char* name, int32_t size) {
    A::SynthModifiers m = Request(0);
    const int32_t status = A::GetSynthModifiers(ctx, channel, m);
    const char* field = NameField(m, mask);
    // Reading is bounded by the field's length and writing by the host's size, as the two may
    // differ. A mask without a name field gives an empty name.
    Ch::SetField(name, size, field != nullptr ? View(field, A::kModifierNameLen) : std::string_view{});
    return status;
}

// Looks up the host's handle values for the instance and the channel instead of passing their
// addresses, because the host can only use handles in its calls back into the exports. An object
// that is no longer live is passed as nullptr.
int32_t DecoderAdapter(InstanceContext* ctx, ChannelRecord* channel, const char* fileName, const char* ending,
                       const ClosureWords& words) {
    const Api::ClosureWords w = Ch::Words(words);
    if (!Api::HasHostProc(w)) return MIRTErr::kArgument;
    // Both families' decoder procedures take the instance's handle first.
    return Api::HostProc<MIRT_DecoderProc>(w)(MIRTApiHandles::HostHandle<MIRT_Engine>(ctx),
                                              MIRTApiHandles::HostHandle<MIRT_Channel>(channel),
                                              fileName != nullptr ? fileName : "", ending != nullptr ? ending : "",
                                              Api::HostUserData(w));
}

int32_t InstallDecoder(InstanceContext* ctx, ChannelRecord* channel, std::string_view ending, void (*hostProc)(),
                       void* userData) {
    A::ChannelProps p;
    p.mask = A::kPropInstallDecoder;
    Ch::SetField(p.decoderEnding, A::kPropEndingLen, ending);
    // The engine is given DecoderAdapter as the procedure to call; hostProc and userData go along
    // for the closure words, from which the adapter takes them at each call.
    p.decoder = Ch::Group<DecoderProc>(&DecoderAdapter, hostProc, userData);
    return A::SetChannelProperties(ctx, channel, p);
}

int32_t RemoveDecoder(InstanceContext* ctx, ChannelRecord* channel, std::string_view ending) {
    A::ChannelProps p;
    p.mask = A::kPropRemoveDecoder;
    Ch::SetField(p.removeEnding, A::kPropEndingLen, ending);
    return A::SetChannelProperties(ctx, channel, p);
}

namespace {

// A count and its buffer from the host: -901 for a negative count, or for a
// missing buffer when there is something to read or write.
bool CheckBuffer(InstanceContext* ctx, const void* buffer, int32_t number, std::string_view bufferName,
                 std::string_view what, std::string_view exportName) {
    // The sign is tested before the buffer, so a count of -1 with a null buffer is reported as an
    // invalid number, not as a missing argument.
    if (number < 0) {
        Api::ReportInvalidValue(ctx, number, what, exportName);
        return false;
    }
    // A count of 0 passes even with a null buffer; a count of 5 with a null buffer is reported
    // under bufferName.
    return number == 0 || Api::CheckOutArg(ctx, buffer, bufferName);
}

}  // namespace

int32_t GetDecoderBytes(InstanceContext* ctx, ChannelRecord* channel, uint8_t* bytes, int32_t* inoutNumber,
                        std::string_view numberName, std::string_view exportName) {
    // Must come before the buffer check, which already reads *inoutNumber. The status returned is
    // the one the report has just recorded.
    if (!Api::CheckOutArg(ctx, inoutNumber, numberName)) return MIRTOS::GetErrorCode(ctx);
    if (!CheckBuffer(ctx, bytes, *inoutNumber, "bytes", "number of bytes", exportName)) {
        return MIRTOS::GetErrorCode(ctx);
    }
    // The engine works on a copy, so the host's number changes only after the call. If the host
    // asks for 4096 and the engine sets count to 1000 with status 0, the host reads 1000; with any
    // other status it reads 0.
    int32_t count = *inoutNumber;
    const int32_t status = A::GetDecoderBytes(ctx, channel, bytes, *inoutNumber, count);
    *inoutNumber = status == 0 ? count : 0;
    return status;
}

int32_t PutDecoderSamples(InstanceContext* ctx, ChannelRecord* channel, const int16_t* samples, int32_t number,
                          std::string_view exportName) {
    if (!CheckBuffer(ctx, samples, number, "samples", "number of samples", exportName)) {
        return MIRTOS::GetErrorCode(ctx);
    }
    return A::PutDecoderBytes(ctx, channel, samples, number);
}

int32_t ConvertLaw(InstanceContext* ctx, int32_t (*proc)(InstanceContext*, int16_t*, int32_t, int32_t),
                   int16_t* samples, int32_t number, std::string_view exportName) {
    if (!CheckBuffer(ctx, samples, number, "samples", "number of samples", exportName)) {
        return MIRTOS::GetErrorCode(ctx);
    }
    // With nothing to convert, proc is not called and the instance's current status is returned.
    return number > 0 ? proc(ctx, samples, number, number) : MIRTOS::GetErrorCode(ctx);
}

}  // namespace mirt::MIRTApiModifiers
