/*
 * Turns a channel handle from the host into a record pointer, with or without a pin.
 */
#include "api/MIRTApiHandles.h"

namespace mirt::MIRTApiHandles {

namespace {

// Never registered and never written: the engine finds it not live.
ChannelRecord* NotLive() {
    static ChannelRecord notLive{};
    return &notLive;
}

ChannelRecord* RecordOf(MIRT_Channel channel, const void* record) {
    if (channel == nullptr) return nullptr;
    return record != nullptr ? static_cast<ChannelRecord*>(const_cast<void*>(record)) : NotLive();
}

}  // namespace

ChannelRecord* ChannelOf(MIRT_Channel channel) {
    return RecordOf(channel, MIRTHandles::Find(channel, MIRTHandles::HandleKind::Channel));
}

PinnedChannel::PinnedChannel(MIRT_Channel channel)
    : pinned_(MIRTHandles::Pin(channel, MIRTHandles::HandleKind::Channel)) {
    // Set in the body because record_ is declared before pinned_: an initialiser for it would run
    // first and read pinned_ unset.
    record_ = RecordOf(channel, pinned_);
}

PinnedChannel::~PinnedChannel() {
    // Tests pinned_, since record_ may be the placeholder, which holds no pin.
    if (pinned_ != nullptr) MIRTHandles::Unpin(pinned_);
}

}  // namespace mirt::MIRTApiHandles
