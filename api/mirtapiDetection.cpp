// The low-level exports of language detection on an engine: rank the
// languages of a text, then read the candidates one by one.
#include <cstdint>
#include <string>
#include <string_view>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/MIRTApplic.h"
#include "runtime/MIRTOS.h"

namespace {

using namespace mirt;
namespace Api = MIRTApiCommon;
using MIRTApiHandles::OnEngine;

// The UTF-16 units up to the zero unit (NULL: none).
std::u16string_view Utf16Text(const void* text) {
    if (text == nullptr) return {};
    return std::u16string_view(static_cast<const char16_t*>(text));
}

// The bytes up to the zero byte (NULL: none).
std::string_view ByteText(const void* text) { return Api::InText(static_cast<const char*>(text)); }

}  // namespace

MIRT_Status MIRT_DetectLanguage(MIRT_Engine engine, const void* text, int32_t encoding,
                                int32_t* outNrOfCandidates) noexcept {
    constexpr std::string_view kName = "MIRT_DetectLanguage";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outNrOfCandidates, "outNrOfCandidates")) return;
        *outNrOfCandidates = 0;
        int32_t count = 0;
        switch (encoding) {
            case MIRT_STRING_BYTES: MIRTApplic::DetectLanguageUTF8(c, ByteText(text), count); break;
            case MIRT_STRING_UTF16: MIRTApplic::DetectLanguageUTF16(c, Utf16Text(text), count); break;
            default: Api::ReportInvalidValue(c, encoding, "string", kName); return;
        }
        *outNrOfCandidates = count;
    });
}

MIRT_Status MIRT_GetDetectedLanguage(MIRT_Engine engine, int32_t index, char outLanguage[MIRT_TEXT_SIZE],
                                     int32_t* outProbability) noexcept {
    return OnEngine(engine, "MIRT_GetDetectedLanguage", [=](InstanceContext* c) {
        Api::CheckOutArg(c, outLanguage, "outLanguage");
        Api::CheckOutArg(c, outProbability, "outProbability");
        if (MIRTOS::GetErrorCode(c) != 0) return;
        outLanguage[0] = '\0';
        *outProbability = 0;
        MIRTApplic::GetDetectedLanguage(c, index, outLanguage, Api::kTextSize, *outProbability);
        outLanguage[Api::kTextSize - 1] = '\0';
    });
}
