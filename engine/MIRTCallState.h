// What other threads and host callbacks see of the call that runs on an
// instance: the status the last export returned, and the host callbacks
// running on it. While a host procedure runs (samples, markers, phone
// boundaries, binary items, item texts, decoders), the thread that calls it
// marks the instance and every instance that owns it, so the export frame can
// refuse the calls on that thread that could free what the running call uses.
// Other threads are not refused for it.
//
// The status is an atomic: PublishStatus and PublishedStatus are safe from any
// thread. The callback marks belong to the thread: InsideCallback answers for
// the calling thread, and a CallbackScope lives on the thread that calls the
// host. Nothing here owns memory.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::MIRTCallState {

// Stores the status an export or input call returns, for the other threads. Returns it.
int32_t PublishStatus(InstanceContext* ctx, int32_t status);
// The status last stored. Any thread.
int32_t PublishedStatus(InstanceContext* ctx);
// TRUE while a host callback that the calling thread runs belongs to ctx or
// to an instance ctx owns.
bool InsideCallback(InstanceContext* ctx);

// Marks a host callback of the calling thread on ctx and on the instances that own it, for its lifetime.
class CallbackScope {
public:
    explicit CallbackScope(InstanceContext* ctx);
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    static constexpr int32_t kMaxMarked = 4;  // an instance and its owners
    int32_t count_ = 0;
};

}  // namespace mirt::MIRTCallState
