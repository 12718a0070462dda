// The process-wide registry of every live handle a host can pass: API
// instances, systems, engines, channels, lingware and configuration records
// and text files, each with its kind and its owner. The library works with
// its objects; the host gets an opaque handle value for each, drawn from a
// counter and never handed out twice in the process's life, so a stale handle
// can never name a newer object. An export looks each handle up once at
// entry; a handle that is not registered, is of another kind or belongs to
// another owner is an invalid handle. Handle values are only compared, never
// read.
//
// Every procedure is safe from any thread: one mutex guards the table. An
// object another thread has pinned stays registered (Unregister waits) until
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

// Records object as live with its kind and owner (an object, nullptr: none)
// and gives it a new handle value. FALSE when object is nullptr, already
// registered (the entry stays as it was) or the table cannot grow.
bool Register(const void* object, HandleKind kind, const void* owner) noexcept;
// Removes object; FALSE when it was not registered. Waits while the object is pinned.
bool Unregister(const void* object);
// The handle value of a live object, for the host; nullptr when it is not live.
const void* HandleOf(const void* object);
// The object of a live handle of this kind; nullptr otherwise.
const void* Find(const void* handle, HandleKind kind);
// The object of a live handle of this kind owned by owner; nullptr otherwise.
const void* FindOwned(const void* handle, HandleKind kind, const void* owner);
// Keeps the object of a live handle of this kind registered until Unpin, so
// that a call from another thread can use it while its owner's thread ends
// it; returns the object, nullptr (nothing kept) when the handle is not live.
// Pins of one object nest.
const void* Pin(const void* handle, HandleKind kind);
// Ends one Pin of object.
void Unpin(const void* object);
// TRUE when object is registered with this kind.
bool IsLive(const void* object, HandleKind kind);
// TRUE when object is registered with this kind and owned by owner.
bool IsLiveOwned(const void* object, HandleKind kind, const void* owner);
// The owner of a live object; nullptr when it has none or is not live.
const void* OwnerOf(const void* object);
// The live objects of this kind that owner owns, in no particular order.
std::vector<const void*> OwnedBy(const void* owner, HandleKind kind);
// Removes every object owned by owner, and recursively what they own.
void UnregisterOwnedBy(const void* owner);

}  // namespace mirt::MIRTHandles
