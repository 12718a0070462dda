// Transducer sequences over phone lists and the voice's phone-list trace: the
// services of the item module that the phonology stages and the transcription
// use. The transducers run through the seam of MIRTTransSeam.h.
//
// Runs in the thread that drives the engine. Results live in working memory:
// callers mark it before and copy what they keep before releasing the mark.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"

namespace mirt::MIRTData {

// The symbol tables of the voice that the trace writers name symbols from.
TraceKnowledge VoiceTraceKnowledge(const MIRTKnowlDef::VoiceKnowledge* voice);
// Writes the list in mode 0 with the voice's symbol names.
void WriteVoicePhoneList(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const PhoneEle* list);

// result := a working copy of list run through transducers 0 to n - 1 (n := count, or
// limit when 0 <= limit < count; nullptr transducers skipped); transducer i protects
// foreign phones when protectLimit < 0 or i < protectLimit. Trace level above 1:
// the list after each transducer. Without a transducer module the copy is the result.
void ApplyFsts(InstanceContext* ctx, const PhoneEle* list, PhoneEle*& result,
               const MIRTKnowlDef::VoiceKnowledge* knowledge, int32_t count,
               MIRTKnowlDef::FstRecord* const (&transducers)[MIRTKnowlDef::kVoiceFsts], int32_t limit,
               int32_t protectLimit);
// ApplyFsts, with trace level above 0 "before " name and the list, "after " name and the result.
void ApplyFstSequence(InstanceContext* ctx, const PhoneEle* list, PhoneEle*& result,
                      const MIRTKnowlDef::VoiceKnowledge* knowledge, int32_t count,
                      MIRTKnowlDef::FstRecord* const (&transducers)[MIRTKnowlDef::kVoiceFsts], int32_t limit,
                      int32_t protectLimit, std::string_view name);

}  // namespace mirt::MIRTData
