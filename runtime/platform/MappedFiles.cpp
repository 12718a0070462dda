// Read-only mappings of whole files, one per unchanged file for the process.
#include <sys/mman.h>
#include <sys/stat.h>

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

}  // namespace mirt::platform
