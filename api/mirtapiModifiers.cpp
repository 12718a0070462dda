// The low-level exports of synthesis modifiers, position markers and external
// audio decoders on a channel. Modifiers are addressed by id; each set sends
// one in-band command, so it acts at its place in the text.
#include <cstdint>
#include <string_view>

#include "api/MIRTApiChannels.h"
#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/MIRTApiModifiers.h"
#include "api/mirt.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTApplicUtil.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTDecoders.h"
#include "engine/MIRTSynthInput.h"
#include "engine/MIRTSynthModif.h"
#include "runtime/MIRTErr.h"

namespace {

using namespace mirt;
namespace Api = MIRTApiCommon;
namespace A = MIRTApplic;
using MIRTApiHandles::LiveEngine;
using MIRTApiHandles::OnEngine;
using MIRTApiHandles::OnInstance;
using namespace MIRTApplic;

ChannelRecord* Rec(MIRT_Channel chan) { return MIRTApiHandles::ChannelOf(chan); }

// The decoder procedure of an ending installed without one: returns 0 at once.
MIRT_Status NoDecoding(MIRT_Engine, MIRT_Channel, const char*, const char*, void*) { return MIRT_OK; }

// none serves both as the kind of an unknown id and as the result of a failed check, so the
// exports need to test for one value only.
enum class ModifKind { none, number, text };

// What a modifier id addresses: its kind and its mask bit (which names the field).
struct Modif {
    // These defaults make an empty Modif mean "no modifier", which is what the plain {} returns
    // below rely on.
    ModifKind kind = ModifKind::none;
    uint32_t mask = 0;
};

// The one place that ties the public ids to mask bits and value kinds. The kind decides which
// exports accept an id: number goes with the Int pair, text with the Str pair. A new modifier
// needs its case here before any of the four can reach it.
Modif ModifOf(int32_t id) {
    switch (id) {
        case MIRT_MODIF_SPEED: return {ModifKind::number, kModSpeed};
        case MIRT_MODIF_PITCH: return {ModifKind::number, kModPitch};
        case MIRT_MODIF_VOLUME: return {ModifKind::number, kModVolume};
        case MIRT_MODIF_VOICE: return {ModifKind::text, kModVoice};
        case MIRT_MODIF_PREPROC_CONTEXT: return {ModifKind::text, kModPreprocContext};
        case MIRT_MODIF_MARKUP_MODE: return {ModifKind::number, kModMarkupMode};
        case MIRT_MODIF_PROSODY_CONTEXT: return {ModifKind::text, kModProsodyContext};
        // An unknown id matches neither number nor text, so CheckModif reports it in the same way
        // as an id of the wrong kind.
        default: return {};
    }
}

// The modifier of id when it is of kind, else -901 and none.
Modif CheckModif(InstanceContext* ctx, int32_t id, ModifKind kind, std::string_view exportName) {
    // For example, MIRT_MODIF_SPEED asked for as text yields number, which differs, so the id is
    // reported and the caller gets none. Callers have to ask for number or text: asking for none
    // would let an unknown id through without a report.
    const Modif m = ModifOf(id);
    if (m.kind == kind) return m;
    Api::ReportInvalidModifier(ctx, id, exportName);
    return {};
}

}  // namespace

MIRT_Status MIRT_PutSynthModifInt(MIRT_Engine engine, MIRT_Channel channel, int32_t id, int32_t value) noexcept {
    constexpr std::string_view kName = "MIRT_PutSynthModifInt";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        // The id is settled before the channel is looked up, and a refused id sends nothing. The
        // range of value is not examined here; it goes on to SetIntModifier as given.
        const Modif m = CheckModif(c, id, ModifKind::number, kName);
        if (m.kind != ModifKind::none) MIRTApiModifiers::SetIntModifier(c, Rec(channel), m.mask, value);
    });
}

MIRT_Status MIRT_PutSynthModifStr(MIRT_Engine engine, MIRT_Channel channel, int32_t id, const char* value) noexcept {
    constexpr std::string_view kName = "MIRT_PutSynthModifStr";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        const Modif m = CheckModif(c, id, ModifKind::text, kName);
        // The mask tells SetNameModifier which of the text modifiers is meant, so voice,
        // preprocessing context and prosody context share this one path.
        if (m.kind != ModifKind::none) MIRTApiModifiers::SetNameModifier(c, Rec(channel), m.mask, Api::InText(value));
    });
}

MIRT_Status MIRT_GetSynthModifInt(MIRT_Engine engine, MIRT_Channel channel, int32_t id, int32_t* outModifVal) noexcept {
    constexpr std::string_view kName = "MIRT_GetSynthModifInt";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        // The pointer is tested first because GetIntModifier receives it as a reference, and
        // dereferencing NULL to form one would be undefined.
        if (!Api::CheckOutArg(c, outModifVal, "outModifVal")) return;
        const Modif m = CheckModif(c, id, ModifKind::number, kName);
        // With a refused id this body writes nothing to *outModifVal, so the host finds its
        // earlier value there and has to go by the status.
        if (m.kind != ModifKind::none) MIRTApiModifiers::GetIntModifier(c, Rec(channel), m.mask, *outModifVal);
    });
}

MIRT_Status MIRT_GetSynthModifStr(MIRT_Engine engine, MIRT_Channel channel, int32_t id,
                                  char outModifVal[MIRT_TEXT_SIZE]) noexcept {
    constexpr std::string_view kName = "MIRT_GetSynthModifStr";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outModifVal, "outModifVal")) return;
        const Modif m = CheckModif(c, id, ModifKind::text, kName);
        if (m.kind != ModifKind::none) {
            // The full kTextSize is passed as the room in the buffer, so the host's array must
            // have MIRT_TEXT_SIZE bytes; the bound in the parameter list is not enforced by the
            // language.
            MIRTApiModifiers::GetNameModifier(c, Rec(channel), m.mask, outModifVal, Api::kTextSize);
        }
    });
}

MIRT_Status MIRT_PutPosMarker(MIRT_Engine engine, MIRT_Channel channel, const char* marker, int32_t encoding) noexcept {
    constexpr std::string_view kName = "MIRT_PutPosMarker";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        // Markers are taken as bytes only. There is no UTF-16 conversion on this path, so any
        // other encoding is refused before a marker is put into the channel.
        if (encoding != MIRT_STRING_BYTES) {
            Api::ReportInvalidValue(c, encoding, "string encoding", kName);
            return;
        }
        A::PutPosMarker(c, Rec(channel), Api::InText(marker));
    });
}

MIRT_Status MIRT_AddExternalAudioDecoder(MIRT_Engine engine, MIRT_Channel channel, const char* ending,
                                         MIRT_DecoderProc decoderProc, void* userData) noexcept {
    return OnEngine(engine, "MIRT_AddExternalAudioDecoder", [=](InstanceContext* c) {
        // An ending installed without a procedure plays its files as nothing, without an error.
        MIRT_DecoderProc host = decoderProc != nullptr ? decoderProc : &NoDecoding;
        // The procedure travels as a plain void (*)() pointer. It has to be cast back to
        // MIRT_DecoderProc before it is called, since calling it through another type is
        // undefined. userData is passed along untouched for the procedure's own use.
        MIRTApiModifiers::InstallDecoder(c, Rec(channel), Api::InText(ending), reinterpret_cast<void (*)()>(host),
                                         userData);
    });
}

MIRT_Status MIRT_GetDecoderBytes(MIRT_Engine engine, MIRT_Channel channel, uint8_t* bytes,
                                 int32_t* inoutNrOfBytes) noexcept {
    constexpr std::string_view kName = "MIRT_GetDecoderBytes";
    // The decoder procedure calls it from inside its callback.
    return OnInstance(engine, MIRTHandles::HandleKind::Engine, MIRTErr::kEngineHandle, true, kName, [=](InstanceContext* c) {
        // The pointers are not tested here; the argument and export names go along so that
        // GetDecoderBytes can name them in a report.
        MIRTApiModifiers::GetDecoderBytes(c, Rec(channel), bytes, inoutNrOfBytes, "inoutNrOfBytes", kName);
    });
}

MIRT_Status MIRT_PutDecoderSamples(MIRT_Engine engine, MIRT_Channel channel, const int16_t* samples,
                                   int32_t number) noexcept {
    constexpr std::string_view kName = "MIRT_PutDecoderSamples";
    // Entered through OnInstance with the same arguments as MIRT_GetDecoderBytes, because a
    // decoder procedure reads bytes and delivers samples within the same callback. The two exports
    // should keep the same entry conditions.
    return OnInstance(engine, MIRTHandles::HandleKind::Engine, MIRTErr::kEngineHandle, true, kName, [=](InstanceContext* c) {
        MIRTApiModifiers::PutDecoderSamples(c, Rec(channel), samples, number, kName);
    });
}
