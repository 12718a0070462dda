// The low-level speech creation export.
#include "api/MIRTApiHandles.h"
#include "api/MIRTApiSpeech.h"
#include "api/mirt.h"

MIRT_Status MIRT_SpeechCreate(MIRT_Engine engine, const char* text, const char* prosodyItems,
                              const char* signalItems, MIRT_Channel channel,
                              char outResult[MIRT_SPEECH_CREATE_SIZE]) noexcept {
    using namespace mirt;
    return MIRTApiHandles::OnEngine(engine, "MIRT_SpeechCreate", [=](InstanceContext* c) {
        if (!MIRTApiCommon::CheckOutArg(c, outResult, "outResult")) return;
        // The three texts go on as raw pointers, not through InText, so SpeechCreate has to deal
        // with NULL. No size is passed for outResult either: the host must supply the full
        // MIRT_SPEECH_CREATE_SIZE bytes.
        MIRTApiSpeech::SpeechCreate(c, text, prosodyItems, signalItems, MIRTApiHandles::ChannelOf(channel), nullptr,
                                    outResult);
    });
}
