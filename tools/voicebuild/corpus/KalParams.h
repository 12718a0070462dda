// Unit-selection parameters of the kal diphone voice (selection mode 0). The
// corpus elements carry no prosodic context, so only the context match, the
// quality and the joins are priced: an element found with the exact
// neighbour costs nothing, every relaxation of the context costs much more
// than any join, and a join between halves of two different diphones costs
// more than a cluster diphone's lower quality. So the exact diphone of every
// phone pair wins wherever the corpus has it.
#pragma once

#include "lingware/MIRTKnowlDefVoice.h"

namespace mirt::voicebuild {

// W[k] of the parameter record, as unit selection numbers its words.
int32_t& USelWord(MIRTKnowlDef::USelParams& p, int32_t k);
// The record for the kal corpus.
MIRTKnowlDef::USelParams KalUSelParams();

}  // namespace mirt::voicebuild
