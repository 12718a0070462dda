// The high-level exports of language detection by voice, law conversion,
// external audio decoders, encoding names and file-name mappings: thin
// layers over the engine and its utilities.
#include <cstdint>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/MIRTApiModifiers.h"
#include "api/mirt.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTApplicUtil.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace {

using namespace mirt;
namespace Api = MIRTApiCommon;
namespace Mod = MIRTApiModifiers;
namespace A = MIRTApplic;
using MIRTApiHandles::LiveApi;
using MIRTApiHandles::OnApi;
using MIRTApiHandles::OnInstance;

// The exports call this within their lambdas, so the channel is looked up after the instance has
// been entered.
ChannelRecord* Rec(MIRT_Channel chan) { return MIRTApiHandles::ChannelOf(chan); }

// -901 for a negative start or length of the text part to detect.
bool CheckPart(InstanceContext* ctx, int32_t value, std::string_view what, std::string_view exportName) {
    // Zero passes, so a part that starts at the first character or has no length is not an error
    // here.
    if (value >= 0) return true;
    Api::ReportInvalidValue(ctx, value, what, exportName);
    return false;
}

}  // namespace

// Finds the voice that suits a part of the text and returns its name in outvoiceToUse, a buffer
// that must hold Api::kTextSize characters.
MIRT_Status MIRT_TTS_DetectLanguageByVoice(MIRT_TTS_Api api, MIRT_Channel chan, const char* text, int32_t start,
                                           int32_t length, char outvoiceToUse[MIRT_TEXT_SIZE]) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_DetectLanguageByVoice";
    return OnApi(api, kName, [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outvoiceToUse, "outvoiceToUse")) return;
        // Cleared before the part is checked, so a negative start or length leaves an empty name
        // and not the buffer's old content.
        outvoiceToUse[0] = '\0';
        // The || stops at the first bad value: with start -1 and length -5 only the start position
        // is reported. Only the sign is tested here; how the part lies within the text is left to
        // the engine.
        if (!CheckPart(c, start, "start position", kName) || !CheckPart(c, length, "length", kName)) return;
        A::DetectLanguageByVoice(c, Rec(chan), Api::InText(text), start, length, outvoiceToUse, Api::kTextSize);
        // Guarantees a terminator even if the voice name fills the buffer.
        outvoiceToUse[Api::kTextSize - 1] = '\0';
    });
}

MIRT_Status MIRT_TTS_LinToULaw(MIRT_TTS_Api api, int16_t* samples, int32_t number) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_LinToULaw";
    // The law conversions share Mod::ConvertLaw and differ in the engine function passed to it.
    // There is no separate output buffer, so the converted values come back through samples.
    return OnApi(api, kName, [=](InstanceContext* c) { Mod::ConvertLaw(c, &A::LinToMuLaw, samples, number, kName); });
}

MIRT_Status MIRT_TTS_LinToALaw(MIRT_TTS_Api api, int16_t* samples, int32_t number) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_LinToALaw";
    return OnApi(api, kName, [=](InstanceContext* c) { Mod::ConvertLaw(c, &A::LinToALaw, samples, number, kName); });
}

MIRT_Status MIRT_TTS_InstallExternalAudioDecoder(MIRT_TTS_Api api, MIRT_Channel chan, const char* ending,
                                                 MIRT_TTS_DecoderProc decoderProc, void* userData) noexcept {
    return OnApi(api, "MIRT_TTS_InstallExternalAudioDecoder", [=](InstanceContext* c) {
        // The procedure is stored under a neutral function type. It must be cast back to
        // MIRT_TTS_DecoderProc before it is called, since calling it through another type is
        // undefined behaviour. The userData pointer is passed along untouched.
        Mod::InstallDecoder(c, Rec(chan), Api::InText(ending), reinterpret_cast<void (*)()>(decoderProc), userData);
    });
}

// The file ending alone names the decoder to remove on the channel, so it should be the one given
// at installation.
MIRT_Status MIRT_TTS_DeinstallExternalAudioDecoder(MIRT_TTS_Api api, MIRT_Channel chan, const char* ending) noexcept {
    return OnApi(api, "MIRT_TTS_DeinstallExternalAudioDecoder",
                 [=](InstanceContext* c) { Mod::RemoveDecoder(c, Rec(chan), Api::InText(ending)); });
}

MIRT_Status MIRT_TTS_GetDecoderBytes(MIRT_TTS_Api api, MIRT_Channel chan, uint8_t* bytes,
                                     int32_t* inoutNrOfBytes) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_GetDecoderBytes";
    // The decoder procedure calls it from inside its callback.
    return OnInstance(api, MIRTHandles::HandleKind::ApiInstance, MIRTErr::kSystemHandle, true, kName, [=](InstanceContext* c) {
        Mod::GetDecoderBytes(c, Rec(chan), bytes, inoutNrOfBytes, "inoutNrOfBytes", kName);
    });
}

MIRT_Status MIRT_TTS_PutDecoderSamples(MIRT_TTS_Api api, MIRT_Channel chan, const int16_t* samples,
                                       int32_t number) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_PutDecoderSamples";
    // Enters with the same OnInstance arguments as MIRT_TTS_GetDecoderBytes, so both calls work
    // from the same places. Changing one to OnApi would split the pair.
    return OnInstance(api, MIRTHandles::HandleKind::ApiInstance, MIRTErr::kSystemHandle, true, kName,
                      [=](InstanceContext* c) { Mod::PutDecoderSamples(c, Rec(chan), samples, number, kName); });
}

MIRT_Status MIRT_TTS_StringToEncoding(MIRT_TTS_Api api, const char* encodingName, int32_t* outenc) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_StringToEncoding";
    return OnApi(api, kName, [=](InstanceContext* c) {
        // Has to precede the first write through outenc; a rejected pointer ends the call before
        // the name is read.
        if (!Api::CheckOutArg(c, outenc, "outenc")) return;
        *outenc = 0;
        // The engine fills this local and not *outenc. The host's variable stays 0 until
        // Api::CheckEncoding has seen the number, and then receives the result of that check.
        int32_t encoding = 0;
        A::StringToEncoding(c, Api::InText(encodingName), encoding);
        *outenc = Api::CheckEncoding(c, encoding, kName);
    });
}

// Takes no channel: the mapping is handed over with the instance context alone.
MIRT_Status MIRT_TTS_SetFileNameMapping(MIRT_TTS_Api api, const char* fileName, const char* mappedName) noexcept {
    return OnApi(api, "MIRT_TTS_SetFileNameMapping", [=](InstanceContext* c) {
        A::AddFileNameMapping(c, Api::InText(fileName), Api::InText(mappedName));
    });
}

MIRT_Status MIRT_TTS_DeleteFileNameMapping(MIRT_TTS_Api api, const char* fileName, const char* mappedName) noexcept {
    return OnApi(api, "MIRT_TTS_DeleteFileNameMapping", [=](InstanceContext* c) {
        // Both names are passed, so the pair given to MIRT_TTS_SetFileNameMapping identifies the
        // entry to delete.
        A::DeleteFileNameMapping(c, Api::InText(fileName), Api::InText(mappedName));
    });
}
