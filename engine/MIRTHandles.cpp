#include "engine/MIRTHandles.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace mirt::MIRTHandles {

namespace {

struct Entry {
    HandleKind kind;
    const void* owner;
    int32_t pins = 0;
};

struct Registry {
    std::mutex lock;
    std::condition_variable unpinned;
    std::unordered_map<const void*, Entry> live;
};

Registry& TheRegistry() {
    static Registry r;
    return r;
}

}  // namespace

bool Register(const void* handle, HandleKind kind, const void* owner) noexcept {
    if (handle == nullptr) return false;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    try {
        return r.live.emplace(handle, Entry{kind, owner}).second;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool Unregister(const void* handle) {
    Registry& r = TheRegistry();
    std::unique_lock g(r.lock);
    r.unpinned.wait(g, [&] {
        auto it = r.live.find(handle);
        return it == r.live.end() || it->second.pins == 0;
    });
    return r.live.erase(handle) == 1;
}

bool Pin(const void* handle, HandleKind kind) {
    if (handle == nullptr) return false;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.live.find(handle);
    if (it == r.live.end() || it->second.kind != kind) return false;
    ++it->second.pins;
    return true;
}

void Unpin(const void* handle) {
    Registry& r = TheRegistry();
    {
        std::lock_guard g(r.lock);
        auto it = r.live.find(handle);
        if (it == r.live.end() || it->second.pins == 0 || --it->second.pins > 0) return;
    }
    r.unpinned.notify_all();
}

bool IsLive(const void* handle, HandleKind kind) {
    if (handle == nullptr) return false;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.live.find(handle);
    return it != r.live.end() && it->second.kind == kind;
}

bool IsLiveOwned(const void* handle, HandleKind kind, const void* owner) {
    if (handle == nullptr) return false;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.live.find(handle);
    return it != r.live.end() && it->second.kind == kind && it->second.owner == owner;
}

const void* OwnerOf(const void* handle) {
    if (handle == nullptr) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.live.find(handle);
    return it != r.live.end() ? it->second.owner : nullptr;
}

std::vector<const void*> OwnedBy(const void* owner, HandleKind kind) {
    std::vector<const void*> found;
    if (owner == nullptr) return found;
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    for (const auto& [handle, entry] : r.live) {
        if (entry.owner == owner && entry.kind == kind) found.push_back(handle);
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
                it = r.live.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace mirt::MIRTHandles
