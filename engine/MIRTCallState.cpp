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

namespace {

// The instances whose host callbacks run on this thread: for each running
// callback its instance and the instances that own it, innermost last.
constexpr int32_t kMaxMarks = 64;
struct ThreadCallbacks {
    InstanceContext* marked[kMaxMarks];
    int32_t count = 0;
};
thread_local ThreadCallbacks tCallbacks;

}  // namespace

bool InsideCallback(InstanceContext* ctx) {
    if (ctx == nullptr) return false;
    for (int32_t i = 0; i < tCallbacks.count; ++i) {
        if (tCallbacks.marked[i] == ctx) return true;
    }
    return false;
}

CallbackScope::CallbackScope(InstanceContext* ctx) {
    // The owners of an instance (an engine's system) are instances themselves.
    for (InstanceContext* c = ctx; c != nullptr && count_ < kMaxMarked && tCallbacks.count < kMaxMarks;
         c = static_cast<InstanceContext*>(const_cast<void*>(MIRTHandles::OwnerOf(c)))) {
        tCallbacks.marked[tCallbacks.count++] = c;
        ++count_;
    }
}

CallbackScope::~CallbackScope() { tCallbacks.count -= count_; }

}  // namespace mirt::MIRTCallState
