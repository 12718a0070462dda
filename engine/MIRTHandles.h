// The process-wide registry of every live handle a host can pass: API
// instances, systems, engines, channels, lingware and configuration records
// and text files, each with its kind and its owner. An export looks each
// handle up once at entry; a handle that is not registered, is of another
// kind or belongs to another owner is an invalid handle. Addresses are only
// compared, never read, so a freed handle is never dereferenced.
//
// Every procedure is safe from any thread: one mutex guards the table. A
// handle another thread has pinned stays registered (Unregister waits) until
// that thread unpins it.
#pragma once

#include <cstdint>
#include <vector>

namespace mirt::MIRTHandles {

enum class HandleKind : int32_t {
    ApiInstance,
    System,
    Engine,
    Channel,
    Lingware,
    Configuration,
    TextFile,
};

// Records handle as live with its kind and owner (nullptr: none). FALSE when
// handle is nullptr, already registered (the entry stays as it was) or the
// table cannot grow.
bool Register(const void* handle, HandleKind kind, const void* owner) noexcept;
// Removes handle; FALSE when it was not registered. Waits while the handle is pinned.
bool Unregister(const void* handle);
// Keeps a live handle of this kind registered until Unpin, so that a call from
// another thread can use the object while its owner's thread ends it; FALSE
// (nothing kept) when it is not live. Pins of one handle nest.
bool Pin(const void* handle, HandleKind kind);
// Ends one Pin of handle.
void Unpin(const void* handle);
// TRUE when handle is registered with this kind.
bool IsLive(const void* handle, HandleKind kind);
// TRUE when handle is registered with this kind and owned by owner.
bool IsLiveOwned(const void* handle, HandleKind kind, const void* owner);
// The owner of a live handle; nullptr when it has none or is not live.
const void* OwnerOf(const void* handle);
// The live handles of this kind that owner owns, in no particular order.
std::vector<const void*> OwnedBy(const void* owner, HandleKind kind);
// Removes every handle owned by owner, and recursively what they own.
void UnregisterOwnedBy(const void* owner);

}  // namespace mirt::MIRTHandles
