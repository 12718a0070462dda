// Read-only mappings of whole files, one per unchanged file for the process,
// and private copy-on-write mappings of whole files at a chosen address.
#include <sys/mman.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#include "runtime/platform/Platform.h"

namespace mirt::platform {

namespace {

// A file's identity: a file rewritten in place gets a new size or time and so its own mapping.
using FileKey = std::tuple<dev_t, ino_t, int64_t, int64_t, int64_t>;

struct Mapping {
    const unsigned char* data = nullptr;
    std::size_t length = 0;
    int32_t users = 0;
};

struct Mappings {
    std::mutex lock;
    std::map<FileKey, Mapping> byFile;
};

Mappings& TheMappings() {
    static Mappings m;
    return m;
}

// The private mappings by their place: where the mapping starts and its length.
struct Copies {
    std::mutex lock;
    std::map<uintptr_t, std::pair<void*, std::size_t>> byPlace;
};

Copies& TheCopies() {
    static Copies c;
    return c;
}

}  // namespace

const unsigned char* MapFile(std::FILE* f, int64_t size) {
    if (f == nullptr || size <= 0) return nullptr;
    const int fd = fileno(f);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) return nullptr;
    const FileKey key{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    Mappings& m = TheMappings();
    std::lock_guard<std::mutex> g(m.lock);
    auto it = m.byFile.find(key);
    if (it == m.byFile.end()) {
        void* p = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) return nullptr;
        it = m.byFile.emplace(key, Mapping{static_cast<const unsigned char*>(p), static_cast<std::size_t>(size), 0})
                 .first;
    }
    ++it->second.users;
    return it->second.data;
}

void UnmapFile(const unsigned char* data) {
    if (data == nullptr) return;
    Mappings& m = TheMappings();
    std::lock_guard<std::mutex> g(m.lock);
    for (auto it = m.byFile.begin(); it != m.byFile.end(); ++it) {
        if (it->second.data != data) continue;
        if (--it->second.users == 0) {
            munmap(const_cast<unsigned char*>(it->second.data), it->second.length);
            m.byFile.erase(it);
        }
        return;
    }
}

void* MapFileCopyAt(std::FILE* f, int64_t size, int64_t at, uintptr_t place) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (f == nullptr || size <= 0 || at < 0 || at >= size || pageSize <= 0) return nullptr;
    const auto page = static_cast<uintptr_t>(pageSize);
    if ((place - static_cast<uintptr_t>(at)) % page != 0 || place < static_cast<uintptr_t>(at) + page) return nullptr;
    const int fd = fileno(f);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) return nullptr;
    void* start = reinterpret_cast<void*>(place - static_cast<uintptr_t>(at));
    const auto length = static_cast<std::size_t>(size);
    // MAP_FIXED_NOREPLACE never replaces what lies there; a kernel without it may map elsewhere.
    void* p = mmap(start, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    if (p != start) {
        munmap(p, length);
        return nullptr;
    }
    Copies& c = TheCopies();
    std::lock_guard<std::mutex> g(c.lock);
    c.byPlace[place] = {p, length};
    return reinterpret_cast<void*>(place);
}

bool UnmapFileCopy(const void* place) {
    Copies& c = TheCopies();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.byPlace.find(reinterpret_cast<uintptr_t>(place));
    if (it == c.byPlace.end()) return false;
    munmap(it->second.first, it->second.second);
    c.byPlace.erase(it);
    return true;
}

}  // namespace mirt::platform
