// The low-level exports of synthesis modifiers, position markers and external
// audio decoders on a channel. Modifiers are addressed by id; each set sends
// one in-band command, so it acts at its place in the text.
#include <cstdint>
#include <cstring>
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

ChannelRecord* Rec(MIRT_Channel chan) { return reinterpret_cast<ChannelRecord*>(chan); }

// The decoder procedure of an ending installed without one: returns 0 at once.
MIRT_Status NoDecoding(MIRT_Engine, MIRT_Channel, const char*, const char*, void*) { return MIRT_OK; }

enum class ModifKind { none, number, text };

// What a modifier id addresses: its kind, its mask bit and its field.
struct Modif {
    ModifKind kind = ModifKind::none;
    uint32_t mask = 0;
    int32_t SynthModifiers::* number = nullptr;
    char (SynthModifiers::* text)[kModifierNameLen] = nullptr;
};

Modif ModifOf(int32_t id) {
    switch (id) {
        case MIRT_MODIF_SPEED: return {ModifKind::number, kModSpeed, &SynthModifiers::speed, nullptr};
        case MIRT_MODIF_PITCH: return {ModifKind::number, kModPitch, &SynthModifiers::pitch, nullptr};
        case MIRT_MODIF_VOLUME: return {ModifKind::number, kModVolume, &SynthModifiers::volume, nullptr};
        case MIRT_MODIF_VOICE: return {ModifKind::text, kModVoice, nullptr, &SynthModifiers::voice};
        case MIRT_MODIF_PREPROC_CONTEXT:
            return {ModifKind::text, kModPreprocContext, nullptr, &SynthModifiers::preprocContext};
        case MIRT_MODIF_MARKUP_MODE: return {ModifKind::number, kModMarkupMode, &SynthModifiers::markupMode, nullptr};
        case MIRT_MODIF_PROSODY_CONTEXT:
            return {ModifKind::text, kModProsodyContext, nullptr, &SynthModifiers::prosodyContext};
        default: return {};
    }
}

// The modifier of id when it is of kind, else -901 and none.
Modif CheckModif(InstanceContext* ctx, int32_t id, ModifKind kind, std::string_view exportName) {
    const Modif m = ModifOf(id);
    if (m.kind == kind) return m;
    Api::ReportInvalidModifier(ctx, id, exportName);
    return {};
}

void PutModif(InstanceContext* ctx, MIRT_Channel channel, const Modif& m, int32_t number, std::string_view text) {
    SynthModifiers mods{};
    A::DefaultSynthModifiers(mods);
    mods.mask = m.mask;
    if (m.number != nullptr) mods.*m.number = number;
    if (m.text != nullptr) MIRTApiChannels::SetField(mods.*m.text, kModifierNameLen, text);
    A::SetSynthModifiers(ctx, Rec(channel), mods);
}

// The channel's current values; the defaults when the query fails (its error is recorded).
SynthModifiers CurrentModifs(InstanceContext* ctx, MIRT_Channel channel) {
    SynthModifiers mods{};
    A::GetSynthModifiers(ctx, Rec(channel), mods);
    return mods;
}

}  // namespace

MIRT_Status MIRT_PutSynthModifInt(MIRT_Engine engine, MIRT_Channel channel, int32_t id, int32_t value) noexcept {
    constexpr std::string_view kName = "MIRT_PutSynthModifInt";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        const Modif m = CheckModif(c, id, ModifKind::number, kName);
        if (m.kind != ModifKind::none) PutModif(c, channel, m, value, {});
    });
}

MIRT_Status MIRT_PutSynthModifStr(MIRT_Engine engine, MIRT_Channel channel, int32_t id, const char* value) noexcept {
    constexpr std::string_view kName = "MIRT_PutSynthModifStr";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        const Modif m = CheckModif(c, id, ModifKind::text, kName);
        if (m.kind != ModifKind::none) PutModif(c, channel, m, 0, Api::InText(value));
    });
}

MIRT_Status MIRT_GetSynthModifInt(MIRT_Engine engine, MIRT_Channel channel, int32_t id, int32_t* outModifVal) noexcept {
    constexpr std::string_view kName = "MIRT_GetSynthModifInt";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outModifVal, "outModifVal")) return;
        const Modif m = CheckModif(c, id, ModifKind::number, kName);
        if (m.kind == ModifKind::none) return;
        *outModifVal = 0;
        *outModifVal = CurrentModifs(c, channel).*m.number;
    });
}

MIRT_Status MIRT_GetSynthModifStr(MIRT_Engine engine, MIRT_Channel channel, int32_t id,
                                  char outModifVal[MIRT_TEXT_SIZE]) noexcept {
    constexpr std::string_view kName = "MIRT_GetSynthModifStr";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outModifVal, "outModifVal")) return;
        const Modif m = CheckModif(c, id, ModifKind::text, kName);
        if (m.kind == ModifKind::none) return;
        outModifVal[0] = '\0';
        const SynthModifiers mods = CurrentModifs(c, channel);
        // A name that fills its field has no terminator there.
        const char* name = mods.*m.text;
        const size_t n = strnlen(name, kModifierNameLen);
        std::memcpy(outModifVal, name, n);
        outModifVal[n] = '\0';
        outModifVal[Api::kTextSize - 1] = '\0';
    });
}

MIRT_Status MIRT_PutPosMarker(MIRT_Engine engine, MIRT_Channel channel, const char* marker, int32_t encoding) noexcept {
    constexpr std::string_view kName = "MIRT_PutPosMarker";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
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
        MIRTApiModifiers::InstallDecoder(c, Rec(channel), Api::InText(ending), reinterpret_cast<void (*)()>(host),
                                         userData);
    });
}

MIRT_Status MIRT_GetDecoderBytes(MIRT_Engine engine, MIRT_Channel channel, uint8_t* bytes,
                                 int32_t* inoutNrOfBytes) noexcept {
    constexpr std::string_view kName = "MIRT_GetDecoderBytes";
    // The decoder procedure calls it from inside its callback.
    return OnInstance(LiveEngine(engine), MIRTErr::kEngineHandle, true, kName, [=](InstanceContext* c) {
        MIRTApiModifiers::GetDecoderBytes(c, Rec(channel), bytes, inoutNrOfBytes, "inoutNrOfBytes", kName);
    });
}

MIRT_Status MIRT_PutDecoderSamples(MIRT_Engine engine, MIRT_Channel channel, const int16_t* samples,
                                   int32_t number) noexcept {
    constexpr std::string_view kName = "MIRT_PutDecoderSamples";
    return OnInstance(LiveEngine(engine), MIRTErr::kEngineHandle, true, kName, [=](InstanceContext* c) {
        MIRTApiModifiers::PutDecoderSamples(c, Rec(channel), samples, number, kName);
    });
}
