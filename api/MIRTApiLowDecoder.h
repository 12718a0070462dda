// The external audio decoders of the low-level family: the adapter that hands
// a file to be played to the host's decoder procedure, and the procedure that
// stands in when the host installs an ending without one (it succeeds at once,
// so such a file adds no samples and no error).
//
// The adapter runs inside the synthesis call that plays the file, in its
// thread; the host's procedure calls the byte and sample exports on the same
// engine from there. Nothing here owns memory.
#pragma once

#include <cstdint>

#include "api/mirt.h"
#include "engine/ChannelRecord.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApiLowDecoder {

// Calls the host's decoder procedure (engine handle, channel, file name,
// ending, userData) and returns its status; -901 when the words hold none.
int32_t DecoderAdapter(InstanceContext* ctx, ChannelRecord* channel, const char* fileName, const char* ending,
                       const ClosureWords& words);
// The decoder procedure of an ending installed without one: returns 0 at once.
MIRT_Status NoDecoding(MIRT_Engine engine, MIRT_Channel channel, const char* fileName, const char* ending,
                       void* userData);
// The decoder group of the host's procedure (nullptr: NoDecoding) and userData.
ProcGroup<DecoderProc> DecoderGroup(MIRT_DecoderProc proc, void* userData);

}  // namespace mirt::MIRTApiLowDecoder
