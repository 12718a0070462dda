// Stand-ins for the stages that hand syntax trees to morpho-phonology, for
// tests of what taps after it see:
// - PhoneTextStep at stage 2 reads the text as phone strings of the voice's own
//   alphabet, words separated by blanks;
// - ReadingTreeStep at stage 6 takes, for every word, the phones of the first
//   reading that word analysis gave (its morphemes' phonetic strings in the
//   own alphabet).
// At FINISH either sends one tree (a root with one word node per word, each
// carrying its phones) and then FINISH. Collected text and words are per
// thread; the steps run in the thread that feeds the channel.
#pragma once

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "runtime/m2_defs.h"

namespace mirt::testsupport {

// The text "!fatal" ends the call with a fatal error instead.
void PhoneTextStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
void ReadingTreeStep(InstanceContext* ctx, ChannelRecord* channel, MIRTData::Item* item);
// Forgets what either step collected.
void ResetTreeStages();

}  // namespace mirt::testsupport
