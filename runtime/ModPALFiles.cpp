// ModPAL, stdio files: opening, positioning, reading and writing.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "runtime/ModPAL.h"

namespace mirt::ModPAL {

// --- stdio files ----------------------------------------------------------

std::FILE* OpenFile(InstanceContext* ctx, std::string_view name, int32_t mode) {
    // mode is the index into this table: even modes read and odd modes write, 0 and 1 in binary, 2
    // and 3 as text.
    static constexpr const char* kModes[] = {"rb", "wb", "r", "w"};
    if (mode < 0 || mode > 3) return nullptr;
    // Only the reading modes turn the special name into stdin; in a writing mode it is an ordinary
    // file name.
    if ((mode == 0 || mode == 2) && IsStdinName(ctx, name)) return stdin;
    std::FILE* f = std::fopen(std::string(name).c_str(), kModes[mode]);
    // glibc opens a directory for reading; it is no file, so the open fails.
    struct stat st {};
    if (f != nullptr && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool IsStdinName(InstanceContext* /*ctx*/, std::string_view name) { return name == kStdinName; }

// Finds the length by seeking to the end and then back to the old position. A result of 0 can mean
// an empty file, but also stdin, no file, or a stream that cannot be positioned, such as a pipe.
int64_t FileLength(InstanceContext* /*ctx*/, std::FILE* f) {
    if (f == nullptr || f == stdin) return 0;
    const off_t old = ftello(f);
    if (old < 0 || fseeko(f, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(f);
    fseeko(f, old, SEEK_SET);
    return end < 0 ? 0 : static_cast<int64_t>(end);
}

int32_t SetFilePos(InstanceContext* /*ctx*/, std::FILE* f, int64_t offset, int32_t origin) {
    if (f == nullptr) return -1;
    return fseeko(f, static_cast<off_t>(offset), origin);
}

int32_t ReadFile(InstanceContext* /*ctx*/, std::FILE* f, void* buf, int32_t size, int32_t count) {
    if (f == nullptr || buf == nullptr || size < 1 || count < 1) return 0;
    // The result counts whole items, not bytes: with 10 bytes left and size 4 it is 2. A short
    // count does not tell the end of the file from an error.
    return static_cast<int32_t>(std::fread(buf, static_cast<std::size_t>(size), static_cast<std::size_t>(count), f));
}

int32_t WriteFile(InstanceContext* /*ctx*/, std::FILE* f, const void* buf, int32_t size, int32_t count) {
    if (f == nullptr || buf == nullptr || size < 1 || count < 1) return 0;
    return static_cast<int32_t>(std::fwrite(buf, static_cast<std::size_t>(size), static_cast<std::size_t>(count), f));
}

int32_t FlushFile(InstanceContext* /*ctx*/, std::FILE* f) { return f == nullptr ? EOF : std::fflush(f); }

int32_t PutByte(InstanceContext* /*ctx*/, std::FILE* f, uint8_t byte) {
    return f == nullptr ? EOF : std::fputc(byte, f);
}

void Move(InstanceContext* /*ctx*/, const void* src, void* dst, int32_t n) {
    // memmove keeps the data right when source and target overlap.
    if (n > 0) std::memmove(dst, src, static_cast<std::size_t>(n));
}

bool IsNil(InstanceContext* /*ctx*/, const void* p) { return p == nullptr; }

}  // namespace mirt::ModPAL
