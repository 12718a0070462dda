// The search of unit selection outside a stage step: the stage's variables set as a
// step over the fixture voice sets them, with a parameter record of the caller's.
//
// The records stay the caller's; one instance, one thread.
#pragma once

#include <cstdint>

#include "lingware/MIRTKnowlDefVoice.h"
#include "runtime/m2_defs.h"
#include "tests/support/FixtureUSel.h"

namespace mirt::testsupport {

// The stage's variables over voice and channel, with params in use (also as the voice's first record).
void UseSearchVars(InstanceContext* ctx, USelVoice& voice, USelChannel& channel, MIRTKnowlDef::USelParams& params);
// W[k] := value.
void SetParamWord(MIRTKnowlDef::USelParams& params, int32_t k, int32_t value);

}  // namespace mirt::testsupport
