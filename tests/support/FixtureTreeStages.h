// A stand-in for the front end, for tests of what taps after morpho-phonology
// see: PhoneTextStep at stage 2 reads the text as phone strings of the voice's
// own alphabet, words separated by blanks. At FINISH it sends one tree (a root
// with one word node per word, each carrying its phones) and then FINISH. The
// collected text is per thread; the step runs in the thread that feeds the channel.
#pragma once

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "runtime/m2_defs.h"

namespace mirt::testsupport {

// The text "!fatal" ends the call with a fatal error instead.
void PhoneTextStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Forgets the collected text.
void ResetTreeStages();

}  // namespace mirt::testsupport
