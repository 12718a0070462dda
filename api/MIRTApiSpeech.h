// Speech creation as both families export it: the result buffer of the host
// is emptied, filled by the engine and terminated at its last byte.
//
// Runs in the thread of the export that drives the engine.
#pragma once

#include "api/MIRTApiCommon.h"
#include "engine/ChannelRecord.h"
#include "engine/MIRTApplicSpeech.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApiSpeech {

// Runs speech creation into result (kSpeechCreateSize bytes; NULL texts are empty).
inline void SpeechCreate(InstanceContext* ctx, const char* text, const char* prosodyItems, const char* signalItems,
                         ChannelRecord* channel, const char* fileName, char* result) {
    using MIRTApiCommon::InText;
    result[0] = '\0';
    MIRTApplic::SpeechCreate(ctx, InText(text), InText(prosodyItems), InText(signalItems), channel,
                             InText(fileName), result, MIRTApiCommon::kSpeechCreateSize);
    result[MIRTApiCommon::kSpeechCreateSize - 1] = '\0';
}

}  // namespace mirt::MIRTApiSpeech
