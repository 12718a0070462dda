#include "engine/MIRTCallState.h"

#include "engine/MIRTHandles.h"

namespace mirt::MIRTCallState {

int32_t PublishStatus(InstanceContext* ctx, int32_t status) {
    m2_defs::Runtime(ctx).publishedStatus.store(status, std::memory_order_release);
    return status;
}

int32_t PublishedStatus(InstanceContext* ctx) {
    return m2_defs::Runtime(ctx).publishedStatus.load(std::memory_order_acquire);
}

bool InsideCallback(InstanceContext* ctx) {
    return ctx != nullptr && m2_defs::Runtime(ctx).callbackDepth.load(std::memory_order_acquire) > 0;
}

CallbackScope::CallbackScope(InstanceContext* ctx) {
    // The owners of an instance (an engine's system) are instances themselves.
    for (InstanceContext* c = ctx; c != nullptr && count_ < kMaxMarked;
         c = static_cast<InstanceContext*>(const_cast<void*>(MIRTHandles::OwnerOf(c)))) {
        m2_defs::Runtime(c).callbackDepth.fetch_add(1, std::memory_order_acq_rel);
        marked_[count_++] = c;
    }
}

CallbackScope::~CallbackScope() {
    for (int32_t i = 0; i < count_; ++i) m2_defs::Runtime(marked_[i]).callbackDepth.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace mirt::MIRTCallState
