// The high-level exports of synthesis modifiers (set and current value),
// position markers, abort and reset. Modifier changes travel in band, so they
// act at their place in the text.
#include <cstdint>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/MIRTApiModifiers.h"
#include "api/mirt.h"
#include "engine/MIRTAbort.h"
#include "engine/MIRTSynthChannel.h"
#include "engine/MIRTSynthInput.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace {

using namespace mirt;
namespace Api = MIRTApiCommon;
namespace Mod = MIRTApiModifiers;
namespace A = MIRTApplic;
using MIRTApiHandles::OnApi;

// Marker numbers as decimal text: at most 63 characters.
constexpr int32_t kMarkerTextSize = 64;

// Called inside the OnApi lambdas, so a channel handle is resolved to its record only once the API
// call has been entered.
ChannelRecord* Rec(MIRT_Channel chan) { return MIRTApiHandles::ChannelOf(chan); }

// The mask picks the modifier and value goes on as given, with no range test here.
// MIRT_TTS_SetSpeed with 120, for example, becomes Mod::SetIntModifier(c, record, A::kModSpeed,
// 120).
MIRT_Status SetInt(MIRT_TTS_Api api, MIRT_Channel chan, std::string_view exportName, uint32_t mask, int32_t value) {
    return OnApi(api, exportName, [=](InstanceContext* c) { Mod::SetIntModifier(c, Rec(chan), mask, value); });
}

MIRT_Status SetName(MIRT_TTS_Api api, MIRT_Channel chan, std::string_view exportName, uint32_t mask,
                    const char* name) {
    // The lambda captures the bare pointer, and Api::InText turns it into a view inside the call.
    // The host's string must therefore stay unchanged until the export returns.
    return OnApi(api, exportName,
                 [=](InstanceContext* c) { Mod::SetNameModifier(c, Rec(chan), mask, Api::InText(name)); });
}

MIRT_Status GetInt(MIRT_TTS_Api api, MIRT_Channel chan, std::string_view exportName, uint32_t mask, int32_t* out,
                   std::string_view outName) {
    // The integer counterpart of GetName. Each getter passes the name of its own out parameter, so
    // that a rejected pointer can be reported under the name the host knows.
    return OnApi(api, exportName, [=](InstanceContext* c) {
        // This test has to come before the first write through out. If it fails, nothing is
        // stored.
        if (!Api::CheckOutArg(c, out, outName)) return;
        *out = 0;
        // *out already holds 0 here, so the host reads a defined value even when the modifier
        // lookup stores nothing.
        Mod::GetIntModifier(c, Rec(chan), mask, *out);
    });
}

// The array bound in the exports' parameters is not enforced by the language, since the array
// decays to a pointer. The host must supply room for Api::kTextSize characters, because the last
// of them is written whatever the length of the name.
MIRT_Status GetName(MIRT_TTS_Api api, MIRT_Channel chan, std::string_view exportName, uint32_t mask, char* out,
                    std::string_view outName) {
    return OnApi(api, exportName, [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, out, outName)) return;
        // Leaves an empty string if the lookup below stores nothing.
        out[0] = '\0';
        Mod::GetNameModifier(c, Rec(chan), mask, out, Api::kTextSize);
        // Ends the text even if it fills the buffer: at most Api::kTextSize - 1 characters reach
        // the host.
        out[Api::kTextSize - 1] = '\0';
    });
}

// Abort and reset need no frame or context: they may come from another
// thread, which holds the API instance open meanwhile.
MIRT_Status AbortCall(MIRT_TTS_Api api, MIRT_Channel chan, int32_t (*proc)(InstanceContext*, ChannelRecord*)) {
    // The pin lasts until the function returns, so it covers the whole run of proc. It is declared
    // before the channel pin and is therefore released after it.
    const MIRTApiHandles::PinnedInstance pinned(api, MIRTHandles::HandleKind::ApiInstance);
    // Without an instance there is nothing to hand to proc, so the status is returned directly and
    // the channel handle is not looked at.
    if (pinned.get() == nullptr) return MIRTErr::kSystemHandle;
    const MIRTApiHandles::PinnedChannel record(chan);
    // The result of proc is the status of the export; unlike the modifier calls, nothing passes
    // through OnApi.
    return proc(pinned.get(), record.get());
}

}  // namespace

MIRT_Status MIRT_TTS_SetVoice(MIRT_TTS_Api api, MIRT_Channel chan, const char* voiceName) noexcept {
    return SetName(api, chan, "MIRT_TTS_SetVoice", A::kModVoice, voiceName);
}

// On success the buffer holds a terminated name; a null outvoiceName is reported under that name
// and nothing is written.
MIRT_Status MIRT_TTS_GetCurVoice(MIRT_TTS_Api api, MIRT_Channel chan, char outvoiceName[MIRT_TEXT_SIZE]) noexcept {
    return GetName(api, chan, "MIRT_TTS_GetCurVoice", A::kModVoice, outvoiceName, "outvoiceName");
}

MIRT_Status MIRT_TTS_SetPreprocContext(MIRT_TTS_Api api, MIRT_Channel chan, const char* context) noexcept {
    return SetName(api, chan, "MIRT_TTS_SetPreprocContext", A::kModPreprocContext, context);
}

MIRT_Status MIRT_TTS_GetCurPreprocContext(MIRT_TTS_Api api, MIRT_Channel chan,
                                          char outcontext[MIRT_TEXT_SIZE]) noexcept {
    return GetName(api, chan, "MIRT_TTS_GetCurPreprocContext", A::kModPreprocContext, outcontext, "outcontext");
}

MIRT_Status MIRT_TTS_SetProsodyContext(MIRT_TTS_Api api, MIRT_Channel chan, const char* context) noexcept {
    return SetName(api, chan, "MIRT_TTS_SetProsodyContext", A::kModProsodyContext, context);
}

MIRT_Status MIRT_TTS_GetCurProsodyContext(MIRT_TTS_Api api, MIRT_Channel chan,
                                          char outcontext[MIRT_TEXT_SIZE]) noexcept {
    return GetName(api, chan, "MIRT_TTS_GetCurProsodyContext", A::kModProsodyContext, outcontext, "outcontext");
}

// The mode is not checked against a list of valid modes here; it goes to Mod::SetIntModifier as
// the host gave it.
MIRT_Status MIRT_TTS_SetMarkupHandlingMode(MIRT_TTS_Api api, MIRT_Channel chan, int32_t mode) noexcept {
    return SetInt(api, chan, "MIRT_TTS_SetMarkupHandlingMode", A::kModMarkupMode, mode);
}

MIRT_Status MIRT_TTS_GetCurMarkupHandlingMode(MIRT_TTS_Api api, MIRT_Channel chan, int32_t* outmode) noexcept {
    return GetInt(api, chan, "MIRT_TTS_GetCurMarkupHandlingMode", A::kModMarkupMode, outmode, "outmode");
}

MIRT_Status MIRT_TTS_SetSpeed(MIRT_TTS_Api api, MIRT_Channel chan, int32_t speed) noexcept {
    return SetInt(api, chan, "MIRT_TTS_SetSpeed", A::kModSpeed, speed);
}

MIRT_Status MIRT_TTS_GetCurSpeed(MIRT_TTS_Api api, MIRT_Channel chan, int32_t* outspeed) noexcept {
    return GetInt(api, chan, "MIRT_TTS_GetCurSpeed", A::kModSpeed, outspeed, "outspeed");
}

MIRT_Status MIRT_TTS_SetPitch(MIRT_TTS_Api api, MIRT_Channel chan, int32_t pitch) noexcept {
    return SetInt(api, chan, "MIRT_TTS_SetPitch", A::kModPitch, pitch);
}

MIRT_Status MIRT_TTS_GetCurPitch(MIRT_TTS_Api api, MIRT_Channel chan, int32_t* outpitch) noexcept {
    return GetInt(api, chan, "MIRT_TTS_GetCurPitch", A::kModPitch, outpitch, "outpitch");
}

MIRT_Status MIRT_TTS_SetVolume(MIRT_TTS_Api api, MIRT_Channel chan, int32_t volume) noexcept {
    return SetInt(api, chan, "MIRT_TTS_SetVolume", A::kModVolume, volume);
}

MIRT_Status MIRT_TTS_GetCurVolume(MIRT_TTS_Api api, MIRT_Channel chan, int32_t* outvolume) noexcept {
    return GetInt(api, chan, "MIRT_TTS_GetCurVolume", A::kModVolume, outvolume, "outvolume");
}

MIRT_Status MIRT_TTS_PutPosMarker(MIRT_TTS_Api api, MIRT_Channel chan, int32_t marker) noexcept {
    return OnApi(api, "MIRT_TTS_PutPosMarker", [=](InstanceContext* c) {
        // Zeroed, so the text is terminated wherever the digits end. The longest int32_t,
        // -2147483648, needs 11 characters and fits easily.
        char text[kMarkerTextSize] = {};
        MIRTOS::IntToStr(c, marker, 0, text, kMarkerTextSize);
        // The marker travels as text, so marker 17 is put as "17". The view points into the local
        // buffer and is valid only during this call.
        A::PutPosMarker(c, Rec(chan), View(text, kMarkerTextSize));
    });
}

// Differs from MIRT_TTS_ResetAbort only in the engine procedure handed to AbortCall; both use the
// pinned path instead of OnApi.
MIRT_Status MIRT_TTS_Abort(MIRT_TTS_Api api, MIRT_Channel chan) noexcept {
    return AbortCall(api, chan, &A::Abort);
}

MIRT_Status MIRT_TTS_ResetAbort(MIRT_TTS_Api api, MIRT_Channel chan) noexcept {
    return AbortCall(api, chan, &A::ResetAbort);
}
