/*
 * Turns an asynchronous interrupt into an ordinary call: the signal handler or Raise sets one
 * flag, and a later Poll clears it and runs the stored procedure.
 */
#include "engine/MIRTInterrupt.h"

#include <atomic>

#include "runtime/platform/Platform.h"

namespace mirt::MIRTInterrupt {

namespace {

std::atomic<bool> pending{false};
std::atomic<HostHandler> hostHandler{nullptr};

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void OnSignal(int) { pending.store(true, std::memory_order_relaxed); }

}  // namespace

void Install(HostHandler handler) {
    hostHandler.store(handler);
    pending.store(false);
    platform::InstallInterruptHandler(handler != nullptr ? &OnSignal : nullptr);
}

void Raise() { pending.store(true); }

void Poll() {
    if (!pending.load(std::memory_order_relaxed)) return;
    // The exchange lets a single thread win, so polls racing on one flag make one call.
    if (!pending.exchange(false)) return;
    if (HostHandler h = hostHandler.load()) h(kInterruptSignal);
}

}  // namespace mirt::MIRTInterrupt
