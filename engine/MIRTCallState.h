// What other threads and host callbacks see of the call that runs on an
// instance: the status the last export returned, and the host callbacks
// running on it. While a host procedure runs (samples, markers, phone
// boundaries, binary items, item texts, decoders), the instance that calls it
// and every instance that owns it count the callback, so the export frame can
// refuse the calls that could free what the running call uses.
//
// The status and the callback counts are atomics: PublishedStatus and
// InsideCallback are safe from any thread. A CallbackScope belongs to the
// thread that calls the host. Nothing here owns memory.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::MIRTCallState {

// Stores the status an export or input call returns, for the other threads. Returns it.
int32_t PublishStatus(InstanceContext* ctx, int32_t status);
// The status last stored. Any thread.
int32_t PublishedStatus(InstanceContext* ctx);
// TRUE while a host callback runs on ctx or on an instance ctx owns. Any thread.
bool InsideCallback(InstanceContext* ctx);

// Counts a host callback on ctx and on the instances that own it, for its lifetime.
class CallbackScope {
public:
    explicit CallbackScope(InstanceContext* ctx);
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    static constexpr int32_t kMaxMarked = 4;  // an instance and its owners
    InstanceContext* marked_[kMaxMarked] = {};
    int32_t count_ = 0;
};

}  // namespace mirt::MIRTCallState
