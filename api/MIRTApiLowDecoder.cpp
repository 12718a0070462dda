/*
 * Connects the engine's decoder call to a host procedure carried in closure words. DecoderGroup
 * pairs the adapter with that procedure, and the adapter unpacks it again on each call.
 */
#include "api/MIRTApiLowDecoder.h"

#include "api/MIRTApiChannels.h"
#include "api/MIRTApiCommon.h"
#include "runtime/MIRTErr.h"

namespace mirt::MIRTApiLowDecoder {

namespace Api = MIRTApiCommon;

int32_t DecoderAdapter(InstanceContext* ctx, ChannelRecord* channel, const char* fileName, const char* ending,
                       const ClosureWords& words) {
    const Api::ClosureWords w = MIRTApiChannels::Words(words);
    if (!Api::HasHostProc(w)) return MIRTErr::kArgument;
    // Null names are passed as empty strings, so the host's procedure can read both without a
    // test.
    return Api::HostProc<MIRT_DecoderProc>(w)(reinterpret_cast<MIRT_Engine>(ctx),
                                              reinterpret_cast<MIRT_Channel>(channel),
                                              fileName != nullptr ? fileName : "", ending != nullptr ? ending : "",
                                              Api::HostUserData(w));
}

MIRT_Status NoDecoding(MIRT_Engine, MIRT_Channel, const char*, const char*, void*) { return MIRT_OK; }

ProcGroup<DecoderProc> DecoderGroup(MIRT_DecoderProc proc, void* userData) {
    MIRT_DecoderProc host = proc != nullptr ? proc : &NoDecoding;
    return MIRTApiChannels::Group<DecoderProc>(&DecoderAdapter, reinterpret_cast<void (*)()>(host), userData);
}

}  // namespace mirt::MIRTApiLowDecoder
