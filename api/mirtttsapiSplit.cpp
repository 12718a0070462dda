// The high-level split channels and speech creation. A server channel takes
// text and writes the items that leave unit selection into an item text file
// instead of speaking them; a client channel takes such files in at signal
// synthesis and speaks them into a sound file or to the host's procedures.
// Both kinds are started inside the export.
#include <cstdint>

#include "api/MIRTApiChannels.h"
#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/MIRTApiSpeech.h"
#include "api/mirt.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTSynthInput.h"
#include "lingware/MIRTKnowl.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace {

using namespace mirt;
namespace Api = MIRTApiCommon;
namespace Ch = MIRTApiChannels;
namespace A = MIRTApplic;
using MIRTApiHandles::OnApi;

constexpr StageId kUSelStage = 11;
constexpr StageId kSigSynthStage = 12;

// A client channel: items enter signal synthesis, the voice and encoding as given.
A::ChannelProps ClientProps(const char* voiceName, int32_t encoding) {
    A::ChannelProps p;
    p.mask = A::kPropEncoding | A::kPropVoice | A::kPropInputStage;
    p.encoding = encoding;
    Ch::SetField(p.voice, A::kPropVoiceLen, Api::InText(voiceName));
    p.inputStage = kSigSynthStage;
    return p;
}

// Makes a client channel. An invalid encoding (reported before) leaves the
// channel made but neither configured nor started; any other failure after
// creation closes it again. out := the channel left to the host.
void MakeClient(InstanceContext* c, const A::ChannelProps& p, MIRT_Channel* outchan, int32_t* outSF) {
    ChannelRecord* chan = nullptr;
    if (MIRTOS::GetErrorCode(c) != 0) {
        A::NewChannel(c, chan);
    } else {
        Ch::MakeChannel(c, p, true, chan, outSF);
    }
    *outchan = MIRTApiHandles::HostHandle<MIRT_Channel>(chan);
}

}  // namespace

MIRT_Status MIRT_TTS_NewDorikServerFileChannel(MIRT_TTS_Api api, const char* voiceName, const char* itemFileName,
                                               MIRT_Channel* outchan) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_NewDorikServerFileChannel";
    return OnApi(api, kName, [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outchan, "outchan")) return;
        *outchan = nullptr;
        const std::string_view name = Api::InText(itemFileName);
        int32_t level = 0;
        // A name that opens no item file would drop the text unseen; the empty name is the console.
        if (!name.empty() && !MIRTKnowl::ItemFileLevel(c, name, level)) {
            MIRTOS::RaiseError(c, MIRTErr::kArgument, "invalid item file name '%s' in function '%s'", name, kName);
            return;
        }
        A::ChannelProps p;
        p.mask = A::kPropVoice | A::kPropItemFile;
        Ch::SetField(p.voice, A::kPropVoiceLen, Api::InText(voiceName));
        p.itemStage = kUSelStage;
        Ch::SetField(p.itemFile, A::kPropFileLen, name);
        p.itemBinary = false;
        ChannelRecord* chan = nullptr;
        Ch::MakeChannel(c, p, true, chan, nullptr);
        *outchan = MIRTApiHandles::HostHandle<MIRT_Channel>(chan);
    });
}

MIRT_Status MIRT_TTS_NewDorikClientFileChannel(MIRT_TTS_Api api, const char* voiceName, const char* soundFileName,
                                               int32_t encoding, MIRT_Channel* outchan) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_NewDorikClientFileChannel";
    return OnApi(api, kName, [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outchan, "outchan")) return;
        Api::CheckEncoding(c, encoding, kName);
        *outchan = nullptr;
        A::ChannelProps p = ClientProps(voiceName, encoding);
        p.mask |= A::kPropSoundFile;
        Ch::SetField(p.soundFile, A::kPropFileLen, Api::InText(soundFileName));
        MakeClient(c, p, outchan, nullptr);
    });
}

MIRT_Status MIRT_TTS_NewDorikClientGenChannel(MIRT_TTS_Api api, const char* voiceName,
                                              MIRT_TTS_SamplesProc samplesProc, MIRT_TTS_MarkerProc markerProc,
                                              void* userData, int32_t encoding, MIRT_Channel* outchan,
                                              int32_t* outSF) noexcept {
    constexpr std::string_view kName = "MIRT_TTS_NewDorikClientGenChannel";
    return OnApi(api, kName, [=](InstanceContext* c) {
        Api::CheckOutArg(c, outchan, "outchan");
        Api::CheckOutArg(c, outSF, "outSF");
        if (MIRTOS::GetErrorCode(c) != 0) return;
        Api::CheckEncoding(c, encoding, kName);
        *outchan = nullptr;
        *outSF = 0;
        A::ChannelProps p = ClientProps(voiceName, encoding);
        Ch::SetTtsGenericOutput(p, reinterpret_cast<void (*)()>(samplesProc), reinterpret_cast<void (*)()>(markerProc),
                                userData);
        MakeClient(c, p, outchan, outSF);
    });
}

MIRT_Status MIRT_TTS_SynthesizeDorikFile(MIRT_TTS_Api api, MIRT_Channel chan, const char* itemFileName) noexcept {
    return OnApi(api, "MIRT_TTS_SynthesizeDorikFile", [=](InstanceContext* c) {
        A::SynthesizeItemFile(c, MIRTApiHandles::ChannelOf(chan), Api::InText(itemFileName));
    });
}

MIRT_Status MIRT_TTS_SpeechCreate(MIRT_TTS_Api api, const char* text, const char* prosodyItems,
                                  const char* signalItems, MIRT_Channel chan, const char* fileName,
                                  char result[MIRT_SPEECH_CREATE_SIZE]) noexcept {
    return OnApi(api, "MIRT_TTS_SpeechCreate", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, result, "result")) return;
        MIRTApiSpeech::SpeechCreate(c, text, prosodyItems, signalItems, MIRTApiHandles::ChannelOf(chan), fileName,
                                    result);
    });
}
