// The parts of MIRTPhonConv that its sources share: the mapping into IPA
// without its closing warning, the installed map transducers and the trace level.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/MIRTDataRecords.h"
#include "linguistic/MIRTPhonConv.h"

namespace mirt::MIRTPhonConv::detail {

// Steps of MapPhonString up to the IPA list: the map, normalisation, exceptions
// lexicons, language segments (defaultLanguage for text before the first switch).
// found := an input map was found (else warning 905 "unknown phonetic alphabet").
void MapToIPA(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const ExceptionLexica* lexica,
              std::string_view alphabet, std::string_view text, std::string_view defaultLanguage,
              MIRTMem::MemKind memKind, MIRTData::PhoneEle*& head, MIRTData::PhoneEle*& tail, bool& found, bool& ok);

// The map transducers installed in this instance.
const MapTransducers& Transducers(InstanceContext* ctx);

// The trace level of the instance.
int32_t TraceLevel(InstanceContext* ctx);

// Lower-case ASCII copy of s.
std::string Lower(std::string_view s);

}  // namespace mirt::MIRTPhonConv::detail
