// The high-level information exports: the engine software's version, lingware
// files on disk, the voices of the loaded lingware and its version ids. Every
// text output is terminated at index 199.
#include <cstdint>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/MIRTApiInfo.h"
#include "api/mirt.h"
#include "resources/MIRTResourcesInfo.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"

namespace {

using namespace mirt;
using MIRTApiHandles::CurrentResources;
namespace Api = MIRTApiCommon;
namespace R = MIRTResources;

using MIRTApiInfo::Out;
using MIRTApiInfo::Terminate;

using MIRTApiHandles::OnApi;

}  // namespace

MIRT_Status MIRT_TTS_GetEngineInfo(MIRT_TTS_Api api, char outplatform[MIRT_TEXT_SIZE], int32_t* outmajor,
                                   int32_t* outminor, int32_t* outrevision, char outsubrevision[MIRT_TEXT_SIZE],
                                   int32_t* outengineId) noexcept {
    return OnApi(api, "MIRT_TTS_GetEngineInfo", [=](InstanceContext* c) {
        // The names stand in the same order as the output pointers that follow them; a change to
        // one list must be made in the other.
        MIRTApiInfo::VersionInfo(c, {"outplatform", "outmajor", "outminor", "outrevision", "outsubrevision",
                                     "outengineId"},
                                 outplatform, outmajor, outminor, outrevision, outsubrevision, outengineId);
    });
}

MIRT_Status MIRT_TTS_FindLingwareFile(MIRT_TTS_Api api, const char* fileName, const char* path,
                                      char outfullFileName[MIRT_TEXT_SIZE], int32_t* outDone) noexcept {
    return OnApi(api, "MIRT_TTS_FindLingwareFile", [=](InstanceContext* c) {
        // Both input strings are passed on as the host gave them, without InText, so null handling
        // is left to FindLingware. The two names belong to the two output pointers at the end.
        MIRTApiInfo::FindLingware(c, "outfullFileName", "outDone", fileName, path, outfullFileName, outDone);
    });
}

MIRT_Status MIRT_TTS_GetLingwareInfo(MIRT_TTS_Api api, const char* fileName, char outplatform[MIRT_TEXT_SIZE],
                                     int32_t* outmajor, int32_t* outminor, int32_t* outrevision,
                                     char outsubrevision[MIRT_TEXT_SIZE], int32_t* outlingwareId,
                                     char outvoices[MIRT_TEXT_SIZE]) noexcept {
    return OnApi(api, "MIRT_TTS_GetLingwareInfo", [=](InstanceContext* c) {
        // The chain stops at the first pointer that is refused. No output has been written by
        // then, so a refused call leaves the host's buffers as they were.
        if (!Api::CheckOutArg(c, outplatform, "outplatform") || !Api::CheckOutArg(c, outmajor, "outmajor") ||
            !Api::CheckOutArg(c, outminor, "outminor") || !Api::CheckOutArg(c, outrevision, "outrevision") ||
            !Api::CheckOutArg(c, outsubrevision, "outsubrevision") ||
            !Api::CheckOutArg(c, outlingwareId, "outlingwareId") || !Api::CheckOutArg(c, outvoices, "outvoices")) {
            return;
        }
        // The texts are emptied first so that a lookup that stores nothing yields empty strings
        // rather than the host's old bytes.
        outplatform[0] = outsubrevision[0] = outvoices[0] = '\0';
        // The lookup needs a place for the voice count, but this export has no output for it and
        // drops the value.
        int32_t voiceCount = 0;
        R::GetLingwareInfo(c, CurrentResources(c), Api::InText(fileName), Out(outplatform), *outmajor, *outminor,
                           *outrevision, Out(outsubrevision), *outlingwareId, Out(outvoices), voiceCount);
        // These run whatever the lookup returned, so a text that fills its whole buffer still ends
        // inside it.
        Terminate(outplatform);
        Terminate(outsubrevision);
        Terminate(outvoices);
    });
}

MIRT_Status MIRT_TTS_GetNrVoices(MIRT_TTS_Api api, int32_t* outnrvoices) noexcept {
    return OnApi(api, "MIRT_TTS_GetNrVoices", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outnrvoices, "outnrvoices")) return;
        *outnrvoices = 0;
        // With the output already 0, the host reads no voices if the lookup stores nothing.
        R::GetNrVoices(c, CurrentResources(c), *outnrvoices);
    });
}

MIRT_Status MIRT_TTS_GetVoiceName(MIRT_TTS_Api api, int32_t voice, char outvoice[MIRT_TEXT_SIZE]) noexcept {
    return OnApi(api, "MIRT_TTS_GetVoiceName", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outvoice, "outvoice")) return;
        // Each early return below leaves this empty string as the answer.
        outvoice[0] = '\0';
        R::ResourcesRecord* resources = CurrentResources(c);
        int32_t count = 0;
        // Valid indexes run from 0 to count - 1. With two voices, 0 and 1 go on, while -1 and 2
        // return an empty name without an error being posted here. The count is fetched on each
        // call, so the range follows the resources the instance holds now.
        if (R::GetNrVoices(c, resources, count) != 0 || voice < 0 || voice >= count) return;
        // The code, language, gender, age and sample rate only give GetVoiceInfo somewhere to
        // write; the name alone reaches the host.
        char code[8];
        char language[Api::kTextSize];
        int32_t gender = 0, age = 0, sampleRate = 0;
        // At most 198 characters of the name.
        R::GetVoiceInfo(c, resources, voice, BoundedText(outvoice, Api::kTextSize - 1), BoundedText(code),
                        Out(language), gender, age, sampleRate);
        // The name was given a buffer one byte shorter than the other texts, so its last byte is
        // at index 198 of 200. Characters can fill indexes 0 to 197.
        outvoice[Api::kTextSize - 2] = '\0';
    });
}

MIRT_Status MIRT_TTS_GetLingwareVersId(MIRT_TTS_Api api, int32_t index, char outVersId[MIRT_TEXT_SIZE]) noexcept {
    return OnApi(api, "MIRT_TTS_GetLingwareVersId", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outVersId, "outVersId")) return;
        outVersId[0] = '\0';
        // The index is not checked here; range handling belongs to the called function. The text
        // is emptied before and terminated after, so the host gets a proper string in either case.
        R::GetLingwareVersId(c, CurrentResources(c), nullptr, index, Out(outVersId));
        Terminate(outVersId);
    });
}
