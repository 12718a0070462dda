// The high-level channel and synthesis exports and the viseme procedure of a
// channel. File and generic channels are started inside the export.
#include <cstdint>

#include "api/MIRTApiChannels.h"
#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTSynthInput.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace {

using namespace mirt;
namespace Api = MIRTApiCommon;
namespace Ch = MIRTApiChannels;
namespace A = MIRTApplic;

// The result is handed on untested by the exports below, so a handle that does not resolve is left
// to the engine call that receives it.
ChannelRecord* Rec(MIRT_Channel chan) { return MIRTApiHandles::ChannelOf(chan); }

using MIRTApiHandles::OnApi;

// The encoding and voice of a file or generic channel.
A::ChannelProps StartedProps(const char* voiceName, int32_t encoding) {
    A::ChannelProps p;
    // The mask names the properties filled in here. A caller that sets another one must add its
    // bit, as MIRT_TTS_NewFileChannel does for the sound file.
    p.mask = A::kPropEncoding | A::kPropVoice;
    p.encoding = encoding;
    Ch::SetField(p.voice, A::kPropVoiceLen, Api::InText(voiceName));
    return p;
}

// Feeds Windows-1252 bytes one by one, stopping at the first failure (its status, else 0).
int32_t FeedNative(InstanceContext* c, ChannelRecord* chan, const char* text) {
    // Null text counts as empty. The terminating zero ends the loop without being sent, so the
    // engine is not told that the text is complete.
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        // The cast keeps bytes above 127 positive where char is signed: 0xE9 goes in as 233, not
        // as -23.
        const int32_t status = A::SynthesizeChar(c, chan, static_cast<uint8_t>(*p), false);
        // UnitFailed decides whether to stop, rather than a plain test for nonzero. A status it
        // lets pass does not cut the text short, and the result is then still 0.
        if (Api::UnitFailed(c, status)) return status;
    }
    return 0;
}

}  // namespace

MIRT_Status MIRT_TTS_GetNrFreeChannels(MIRT_TTS_Api api, int32_t* outnrFreeChannels) noexcept {
    return OnApi(api, "MIRT_TTS_GetNrFreeChannels", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outnrFreeChannels, "outnrFreeChannels")) return;
        *outnrFreeChannels = 0;
        // The output was zeroed first, so the host reads 0 if the engine returns without storing a
        // count.
        A::GetNrFreeChannels(c, *outnrFreeChannels);
    });
}

MIRT_Status MIRT_TTS_NewChannel(MIRT_TTS_Api api, MIRT_Channel* outchan) noexcept {
    return OnApi(api, "MIRT_TTS_NewChannel", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outchan, "outchan")) return;
        *outchan = nullptr;
        ChannelRecord* chan = nullptr;
        // The handle is published only on status 0; after a failure the host keeps the null stored
        // above.
        if (A::NewChannel(c, chan) == 0) *outchan = MIRTApiHandles::HostHandle<MIRT_Channel>(chan);
    });
}

MIRT_Status MIRT_TTS_NewFileChannel(MIRT_TTS_Api api, const char* voiceName, const char* soundFileName,
                                    int32_t encoding, MIRT_Channel* outchan) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_NewFileChannel";
    return OnApi(api, kName, [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outchan, "outchan")) return;
        // The outcome is read from the instance's error code, not from a return value. A refused
        // encoding leaves before *outchan is cleared, so the host's variable keeps its old value.
        Api::CheckEncoding(c, encoding, kName);
        if (MIRTOS::GetErrorCode(c) != 0) return;
        *outchan = nullptr;
        A::ChannelProps p = StartedProps(voiceName, encoding);
        p.mask |= A::kPropSoundFile;
        Ch::SetField(p.soundFile, A::kPropFileLen, Api::InText(soundFileName));
        ChannelRecord* chan = nullptr;
        // chan starts as null and is converted below whatever the outcome, so the handle depends
        // only on what MakeChannel leaves in it. The last argument is null because this export has
        // no outSF to fill.
        Ch::MakeChannel(c, p, true, chan, nullptr);
        *outchan = MIRTApiHandles::HostHandle<MIRT_Channel>(chan);
    });
}

MIRT_Status MIRT_TTS_NewGenChannel(MIRT_TTS_Api api, const char* voiceName, MIRT_TTS_SamplesProc samplesProc,
                                   MIRT_TTS_MarkerProc markerProc, void* userData, int32_t encoding,
                                   MIRT_Channel* outchan, int32_t* outSF) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_NewGenChannel";
    return OnApi(api, kName, [=](InstanceContext* c) {
        // Both pointers are checked before the error code is read, so neither is written through
        // unless both have passed.
        Api::CheckOutArg(c, outchan, "outchan");
        Api::CheckOutArg(c, outSF, "outSF");
        if (MIRTOS::GetErrorCode(c) != 0) return;
        Api::CheckEncoding(c, encoding, kName);
        if (MIRTOS::GetErrorCode(c) != 0) return;
        *outchan = nullptr;
        *outSF = 0;
        A::ChannelProps p = StartedProps(voiceName, encoding);
        // The two callbacks are stored under one common function pointer type. C++ allows that
        // conversion, but each must be cast back to its exact type before it is called.
        Ch::SetTtsGenericOutput(p, reinterpret_cast<void (*)()>(samplesProc), reinterpret_cast<void (*)()>(markerProc),
                                userData);
        ChannelRecord* chan = nullptr;
        // outSF goes straight through to MakeChannel and already holds 0, which the host sees if
        // nothing is stored there.
        Ch::MakeChannel(c, p, true, chan, outSF);
        *outchan = MIRTApiHandles::HostHandle<MIRT_Channel>(chan);
    });
}

MIRT_Status MIRT_TTS_CloseChannel(MIRT_TTS_Api api, MIRT_Channel* inoutchan) noexcept {
    return OnApi(api, "MIRT_TTS_CloseChannel", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, inoutchan, "inoutchan")) return;
        // The handle is read from the host's variable, which is set to null only after a close
        // that UnitFailed accepts. Otherwise the host keeps its handle.
        ChannelRecord* chan = Rec(*inoutchan);
        // Closed also when a callback of its last phone made a refused call.
        if (!Api::UnitFailed(c, A::CloseChannel(c, chan))) *inoutchan = nullptr;
    });
}

MIRT_Status MIRT_TTS_ChannelUserData(MIRT_TTS_Api api, MIRT_Channel chan, void** outuserData) noexcept {
    return OnApi(api, "MIRT_TTS_ChannelUserData", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outuserData, "outuserData")) return;
        *outuserData = nullptr;
        A::ChannelProps p;
        // The user data is taken from the words stored with the samples procedure. If the
        // properties cannot be read, the output stays null.
        if (A::GetChannelProperties(c, Rec(chan), p) == 0) {
            *outuserData = Api::HostUserData(Ch::Words(p.samples.words));
        }
    });
}

MIRT_Status MIRT_TTS_SynthesizeChar(MIRT_TTS_Api api, MIRT_Channel chan, int32_t character) noexcept {
    return OnApi(api, "MIRT_TTS_SynthesizeChar", [=](InstanceContext* c) {
        // Only the low eight bits count: 0x141 is sent as 0x41. A value whose low byte is 0 makes
        // the same engine call as MIRT_TTS_SynthFinish.
        A::SynthesizeChar(c, Rec(chan), static_cast<uint8_t>(character & 0xFF), false);
    });
}

MIRT_Status MIRT_TTS_SynthesizeStr(MIRT_TTS_Api api, MIRT_Channel chan, const char* text) noexcept {
    // No closing 0 is sent, so a further call can continue the same text; MIRT_TTS_SynthFinish
    // sends the 0 that ends it.
    return OnApi(api, "MIRT_TTS_SynthesizeStr", [=](InstanceContext* c) { FeedNative(c, Rec(chan), text); });
}

MIRT_Status MIRT_TTS_SynthesizeString(MIRT_TTS_Api api, MIRT_Channel chan, const char* text) noexcept {
    return OnApi(api, "MIRT_TTS_SynthesizeString", [=](InstanceContext* c) {
        // The closing 0 follows only when the whole text was fed. After a failure the text stays
        // unfinished on this path.
        if (FeedNative(c, Rec(chan), text) == 0) A::SynthesizeChar(c, Rec(chan), 0, false);
    });
}

MIRT_Status MIRT_TTS_SynthStr(MIRT_TTS_Api api, MIRT_Channel chan, const void* text, int32_t encoding) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_SynthStr";
    return OnApi(api, kName, [=](InstanceContext* c) {
        // The text is untyped because its encoding settles the width of a unit. The false flag is
        // the one argument that differs from MIRT_TTS_SynthString.
        Ch::Feed(c, Ch::kHighLevel, Rec(chan), text, encoding, false, kName);
    });
}

MIRT_Status MIRT_TTS_SynthString(MIRT_TTS_Api api, MIRT_Channel chan, const void* text, int32_t encoding) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_SynthString";
    return OnApi(api, kName, [=](InstanceContext* c) {
        Ch::Feed(c, Ch::kHighLevel, Rec(chan), text, encoding, true, kName);
    });
}

MIRT_Status MIRT_TTS_SynthFinish(MIRT_TTS_Api api, MIRT_Channel chan) noexcept {
    return OnApi(api, "MIRT_TTS_SynthFinish",
                 [=](InstanceContext* c) { A::SynthesizeChar(c, Rec(chan), 0, false); });
}

MIRT_Status MIRT_TTS_SynthesizeTextFile(MIRT_TTS_Api api, MIRT_Channel chan, const char* fileName) noexcept {
    return OnApi(api, "MIRT_TTS_SynthesizeTextFile",
                 [=](InstanceContext* c) { A::SynthesizeText(c, Rec(chan), Api::InText(fileName)); });
}

MIRT_Status MIRT_TTS_SetVisemeBoundProc(MIRT_TTS_Api api, MIRT_Channel chan, MIRT_TTS_VisemeProc visemeProc) noexcept {
    return OnApi(api, "MIRT_TTS_SetVisemeBoundProc", [=](InstanceContext* c) {
        A::ChannelProps p;
        p.mask = A::kPropPhoneBoundary;
        // The engine is given VisemeBoundAdapter as its phone boundary procedure, and the host's
        // visemeProc travels with it in the group, with null as the user data. The adapter has to
        // cast visemeProc back to its real type before calling it.
        p.phoneBoundary = Ch::Group<A::PhoneBoundaryProc>(&Ch::VisemeBoundAdapter,
                                                          reinterpret_cast<void (*)()>(visemeProc), nullptr);
        A::SetPhoneBoundProcCompat(c, Rec(chan), p);
    });
}
