#include "api/MIRTApiHandles.h"

namespace mirt::MIRTApiHandles {

ChannelRecord* ChannelOf(MIRT_Channel channel) {
    if (channel == nullptr) return nullptr;
    // Never registered and never written: the engine finds it not live.
    static ChannelRecord notLive{};
    const void* record = MIRTHandles::Find(channel, MIRTHandles::HandleKind::Channel);
    return record != nullptr ? static_cast<ChannelRecord*>(const_cast<void*>(record)) : &notLive;
}

}  // namespace mirt::MIRTApiHandles
