#include "engine/MIRTHandles.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace mirt::MIRTHandles {

namespace {

// Handle values carry a tag in the bits above any user-space address, so that
// neither an address nor a small integer a host passes can match one.
constexpr uintptr_t kHandleTag = uintptr_t{0x4D49} << 48;

struct Entry {
    HandleKind kind;
    uintptr_t handle;
    const void* owner;
    int32_t pins = 0;
};

struct Registry {
    std::mutex lock;
    std::condition_variable unpinned;
    std::unordered_map<const void*, Entry> live;           // by object
    std::unordered_map<uintptr_t, const void*> objectOf;  // by handle value
    uintptr_t issued = 0;
};

// The registry outlives every static destructor: hosts may end their handles
// from static destructors that run late, and the leak check at exit must still
// reach, through its tables, the objects hosts hold only by handle.
Registry*& RegistrySlot() {
    static Registry* r = new Registry;
    return r;
}

Registry& TheRegistry() {
    Registry*& r = RegistrySlot();
    if (r == nullptr) r = new Registry;  // only a destructor after the release below gets here
    return *r;
}

// When the library is unloaded (or the process ends) with nothing registered,
// the registry is freed, so a host that closed everything leaves no memory
// behind; while objects are live it stays, and keeps them reachable.
struct RegistryRelease {
    ~RegistryRelease() {
        Registry*& r = RegistrySlot();
        if (r != nullptr && r->live.empty() && r->objectOf.empty()) {
            delete r;
            r = nullptr;
        }
    }
} registryRelease;

// The entry of a live handle of this kind; nullptr otherwise (the lock is held).
Entry* EntryOfHandle(Registry& r, const void* handle, HandleKind kind, const void*& object) {
    auto h = r.objectOf.find(reinterpret_cast<uintptr_t>(handle));
    if (h == r.objectOf.end()) return nullptr;
    auto it = r.live.find(h->second);
    if (it == r.live.end() || it->second.kind != kind) return nullptr;
    object = h->second;
    return &it->second;
}

}  // namespace

bool Register(const void* object, HandleKind kind, const void* owner) noexcept {
    if (object == nullptr) return false;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    try {
        const uintptr_t handle = kHandleTag | (r.issued + 1);
        if (!r.live.emplace(object, Entry{kind, handle, owner}).second) return false;
        try {
            r.objectOf.emplace(handle, object);
        } catch (const std::bad_alloc&) {
            r.live.erase(object);
            return false;
        }
        ++r.issued;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool Unregister(const void* object) {
    Registry& r = TheRegistry();
    std::unique_lock g(r.lock);
    r.unpinned.wait(g, [&] {
        auto it = r.live.find(object);
        return it == r.live.end() || it->second.pins == 0;
    });
    auto it = r.live.find(object);
    if (it == r.live.end()) return false;
    r.objectOf.erase(it->second.handle);
    r.live.erase(it);
    return true;
}

const void* HandleOf(const void* object) {
    if (object == nullptr) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.live.find(object);
    return it != r.live.end() ? reinterpret_cast<const void*>(it->second.handle) : nullptr;
}

const void* Find(const void* handle, HandleKind kind) {
    if (handle == nullptr) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    const void* object = nullptr;
    return EntryOfHandle(r, handle, kind, object) != nullptr ? object : nullptr;
}

const void* FindOwned(const void* handle, HandleKind kind, const void* owner) {
    if (handle == nullptr) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    const void* object = nullptr;
    const Entry* e = EntryOfHandle(r, handle, kind, object);
    return e != nullptr && e->owner == owner ? object : nullptr;
}

const void* Pin(const void* handle, HandleKind kind) {
    if (handle == nullptr) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    const void* object = nullptr;
    Entry* e = EntryOfHandle(r, handle, kind, object);
    if (e == nullptr) return nullptr;
    ++e->pins;
    return object;
}

void Unpin(const void* object) {
    Registry& r = TheRegistry();
    {
        std::lock_guard g(r.lock);
        auto it = r.live.find(object);
        if (it == r.live.end() || it->second.pins == 0 || --it->second.pins > 0) return;
    }
    r.unpinned.notify_all();
}

bool IsLive(const void* object, HandleKind kind) {
    if (object == nullptr) return false;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.live.find(object);
    return it != r.live.end() && it->second.kind == kind;
}

bool IsLiveOwned(const void* object, HandleKind kind, const void* owner) {
    if (object == nullptr) return false;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.live.find(object);
    return it != r.live.end() && it->second.kind == kind && it->second.owner == owner;
}

const void* OwnerOf(const void* object) {
    if (object == nullptr) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.live.find(object);
    return it != r.live.end() ? it->second.owner : nullptr;
}

std::vector<const void*> OwnedBy(const void* owner, HandleKind kind) {
    std::vector<const void*> found;
    if (owner == nullptr) return found;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    for (const auto& [object, entry] : r.live) {
        if (entry.owner == owner && entry.kind == kind) found.push_back(object);
    }
    return found;
}

void UnregisterOwnedBy(const void* owner) {
    if (owner == nullptr) return;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    std::vector<const void*> pending{owner};
    while (!pending.empty()) {
        const void* o = pending.back();
        pending.pop_back();
        for (auto it = r.live.begin(); it != r.live.end();) {
            if (it->second.owner == o) {
                pending.push_back(it->first);
                r.objectOf.erase(it->second.handle);
                it = r.live.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace mirt::MIRTHandles
