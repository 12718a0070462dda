// Looking up the handles a host passes: each is found in the handle registry
// (with its kind and, where the call names one, its owner) before anything of
// it is read, and the objects handed to the host leave as their handle
// values. Safe from any thread; the registry is guarded.
#pragma once

#include <string_view>

#include "api/MIRTApiCommon.h"
#include "api/mirt.h"
#include "engine/ChannelRecord.h"
#include "runtime/MIRTErr.h"
#include "engine/MIRTHandles.h"
#include "resources/MIRTResources.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApiHandles {

// The instance a registered object is.
inline InstanceContext* Instance(const void* object) {
    return static_cast<InstanceContext*>(const_cast<void*>(object));
}

// The host's handle value of a live object, as the handle type H; nullptr when it is not live.
template <class H>
H HostHandle(const void* object) {
    return reinterpret_cast<H>(const_cast<void*>(MIRTHandles::HandleOf(object)));
}

// The instance of a live handle of this kind, else nullptr.
inline InstanceContext* LiveInstance(const void* handle, MIRTHandles::HandleKind kind) {
    return Instance(MIRTHandles::Find(handle, kind));
}

// The instance of a live system handle, else nullptr.
inline InstanceContext* LiveSystem(MIRT_System system) {
    return LiveInstance(system, MIRTHandles::HandleKind::System);
}

// The instance of a live engine handle, else nullptr.
inline InstanceContext* LiveEngine(MIRT_Engine engine) {
    return LiveInstance(engine, MIRTHandles::HandleKind::Engine);
}

// The record of a live channel handle; NULL stays nullptr, and any other
// handle that is not live gives a record that is never registered (so the
// engine reports an invalid channel where NULL may mean "none"). Whose
// channel it is, the engine checks.
ChannelRecord* ChannelOf(MIRT_Channel channel);

// The instance of a live handle of this kind, kept from being disposed of
// while the guard lives (for the exports other threads may make: closing the
// handle on its own thread waits for them); nullptr when the handle is not live.
class PinnedInstance {
public:
    PinnedInstance(const void* handle, MIRTHandles::HandleKind kind)
        : ctx_(Instance(MIRTHandles::Pin(handle, kind))) {}
    PinnedInstance(const PinnedInstance&) = delete;
    PinnedInstance& operator=(const PinnedInstance&) = delete;
    InstanceContext* get() const { return ctx_; }
    // Ends the pin early (before the handle is ended on this thread); get() stays the instance.
    void Release() {
        if (ctx_ != nullptr && !released_) MIRTHandles::Unpin(ctx_);
        released_ = true;
    }
    ~PinnedInstance() { Release(); }

private:
    InstanceContext* ctx_;
    bool released_ = false;
};

// The record of a channel handle as ChannelOf gives it, kept registered while
// the guard lives, so that closing the channel on its owner's thread waits and
// its memory cannot become another channel's meanwhile (for abort and its
// state, which other threads call).
class PinnedChannel {
public:
    explicit PinnedChannel(MIRT_Channel channel);
    ~PinnedChannel();
    PinnedChannel(const PinnedChannel&) = delete;
    PinnedChannel& operator=(const PinnedChannel&) = delete;
    ChannelRecord* get() const { return record_; }

private:
    ChannelRecord* record_;
    const void* pinned_;
};

// The instance of a live API (or lingware-instance) handle, else nullptr.
inline InstanceContext* LiveApi(MIRT_TTS_Api api) { return LiveInstance(api, MIRTHandles::HandleKind::ApiInstance); }

// The instance's current resources, nullptr when it has none.
inline MIRTResources::ResourcesRecord* CurrentResources(InstanceContext* ctx) {
    MIRTResources::ResourcesRecord* resources = nullptr;
    MIRTResources::GetResources(ctx, resources);
    return resources;
}

// The record of a live lingware or configuration handle of the system, else
// nullptr (a handle whose record is gone is forgotten).
MIRTResources::LingwareRecord* LiveLingware(InstanceContext* system, MIRT_Lingware handle);

// Runs body (taking the instance) as the export exportName on the instance
// of a live handle of this kind, in MIRTApiCommon::Call's frame (refused
// inside a host callback) or, with insideCallback, in CallInsideCallback's;
// invalidStatus without any record when the handle is not live. The handle
// stays pinned during the call, so that ending it on another thread waits.
template <class F>
int32_t OnInstance(const void* handle, MIRTHandles::HandleKind kind, int32_t invalidStatus, bool insideCallback,
                   std::string_view exportName, F&& body) noexcept {
    const PinnedInstance pinned(handle, kind);
    InstanceContext* ctx = pinned.get();
    if (ctx == nullptr) return invalidStatus;
    if (insideCallback) return MIRTApiCommon::CallInsideCallback(ctx, exportName, static_cast<F&&>(body));
    return MIRTApiCommon::Call(ctx, exportName, static_cast<F&&>(body));
}

// OnInstance on a live system handle; -902 for a NULL or dead one.
template <class F>
int32_t OnSystem(MIRT_System system, std::string_view exportName, F&& body) noexcept {
    return OnInstance(system, MIRTHandles::HandleKind::System, MIRTErr::kSystemHandle, false, exportName,
                      static_cast<F&&>(body));
}

// The same on a live engine handle; -907 for a NULL or dead one.
template <class F>
int32_t OnEngine(MIRT_Engine engine, std::string_view exportName, F&& body) noexcept {
    return OnInstance(engine, MIRTHandles::HandleKind::Engine, MIRTErr::kEngineHandle, false, exportName,
                      static_cast<F&&>(body));
}

// The same on a live API handle; -902 for a NULL or dead one.
template <class F>
int32_t OnApi(MIRT_TTS_Api api, std::string_view exportName, F&& body) noexcept {
    return OnInstance(api, MIRTHandles::HandleKind::ApiInstance, MIRTErr::kSystemHandle, false, exportName,
                      static_cast<F&&>(body));
}

}  // namespace mirt::MIRTApiHandles
