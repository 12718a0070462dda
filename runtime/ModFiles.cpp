/*
 * Opens, reads, writes and positions stdio files, host memory named by "$mem(...)" and archive
 * members, all behind one FileRecord. An open goes from OpenFile through OpenExact to PlainOpen,
 * CachedOpen or OpenArchiveMember; PlainOpen applies the name mappings and links the record into
 * the instance's openFiles list, which Terminate empties. Reads branch on the record's member and
 * cached flags and, for files that are not members, end in RawRead and RawSeek. Reading, writing
 * and positioning leave their success in the done flag, to be read through Done before a later
 * call overwrites it.
 */
#include "runtime/ModFiles.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "runtime/DecimalDigits.h"
#include "runtime/ModConv.h"
#include "runtime/ModFilesRecord.h"
#include "runtime/ModInOut.h"
#include "runtime/ModPAL.h"
#include "runtime/ModStorage.h"
#include "runtime/ModStrings.h"
#include "runtime/platform/Platform.h"

namespace mirt::ModFiles {

namespace {

// One replacement of a file name, matched by the whole name and not by a prefix.
struct Mapping {
    std::string name;
    std::string target;
    bool host = false;  // installed by the host: its target may be an in-memory name
};

// Per-instance state, reached through V(ctx), so two instances share neither mappings nor open
// files.
struct Vars {
    bool done = false;
    std::vector<Mapping> mappings;  // newest first
    // Head of a doubly linked list; PlainOpen adds at the front and DisposeRecord unlinks.
    FileRecord* openFiles = nullptr;
    char marker[10] = {};  // ".sar" and the path separator
};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::ModFiles); }

constexpr std::string_view kMemPrefix = "$mem(";
constexpr int32_t kMaxNumberToken = 31;

// A name after mapping, and whether an in-memory name is honoured in it.
struct Resolved {
    std::string_view name;
    bool memAllowed;
};

Resolved Map(InstanceContext* ctx, std::string_view name, NameOrigin origin) {
    const Vars& v = V(ctx);
    for (const Mapping& m : v.mappings) {
        // The target is not looked up again, so mappings do not chain. The mapping's own host flag
        // replaces the caller's origin: even a Host caller gets no in-memory file through a
        // mapping that the engine added.
        if (m.name == name) return {m.target, m.host};
    }
    bool allowed = origin == NameOrigin::Host;
    // The exact target of a host mapping stays the host's name, so a name
    // found through such a mapping can be opened again under its new name.
    for (const Mapping& m : v.mappings) {
        if (allowed) break;
        allowed = m.host && m.target == name;
    }
    return {name, allowed};
}

// One decimal number of an in-memory name: blanks around, an optional "+".
bool ParseNumber(std::string_view tok, uint64_t& value) {
    if (tok.size() > static_cast<std::size_t>(kMaxNumberToken)) return false;
    std::size_t i = 0;
    // Codes 1 to 32 count as blanks; a zero byte does not and makes the number invalid.
    auto blank = [&](std::size_t k) {
        return k < tok.size() && static_cast<unsigned char>(tok[k]) >= 1 && static_cast<unsigned char>(tok[k]) <= 32;
    };
    while (blank(i)) ++i;
    if (i < tok.size() && tok[i] == '+') ++i;
    const DigitRun run = ReadDigits(tok, i);
    value = run.value;
    while (blank(i)) ++i;
    // At least one digit is needed and nothing may follow but blanks: " +42 " gives 42, while "+",
    // "4 2" and "42x" fail.
    return run.count > 0 && !run.overflow && i == tok.size();
}

struct MemName {
    uint64_t data = 0;
    uint64_t lengthVar = 0;
    uint64_t capacity = 0;
};

// Parses "$mem(data;length-variable;capacity)"; text after ")" is ignored.
bool ParseMemName(std::string_view s, MemName& m) {
    // For "$mem(4096;8192;100)x" this yields data 4096, lengthVar 8192 and capacity 100. A missing
    // ")" or semicolon fails the parse, and m may then be partly filled.
    if (s.substr(0, kMemPrefix.size()) != kMemPrefix) return false;
    s.remove_prefix(kMemPrefix.size());
    const std::size_t close = s.find(')');
    if (close == std::string_view::npos) return false;
    s = s.substr(0, close);
    uint64_t* out[3] = {&m.data, &m.lengthVar, &m.capacity};
    for (int k = 0; k < 3; ++k) {
        // The third number runs to the end of the text, so a further semicolon ends up inside it
        // and ParseNumber refuses it.
        const std::size_t semi = k < 2 ? s.find(';') : s.size();
        if (semi == std::string_view::npos) return false;
        if (!ParseNumber(s.substr(0, semi), *out[k])) return false;
        s.remove_prefix(k < 2 ? semi + 1 : semi);
    }
    // The limit lets later code hold the capacity in 32-bit fields and counts.
    return m.capacity <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
}

// --- the block cache --------------------------------------------------------

void MoveToFront(File f, int32_t idx) {
    // order lists block indices from most to least recently used. With {2, 0, 1} and idx 1, k
    // stops at 2, the entries before it shift right and the list becomes {1, 2, 0}. idx must occur
    // in order, or the shift would write past its end.
    int32_t k = 0;
    while (k < f->cacheBlocks && f->order[k] != idx) ++k;
    for (; k > 0; --k) f->order[k] = f->order[k - 1];
    f->order[0] = idx;
}

// Makes pos the next byte to be delivered, from a loaded block if one covers it. Otherwise it only
// prepares a block, and the next CachedRead fills it.
bool PositionCache(InstanceContext* ctx, File f, int64_t pos) {
    if (pos < 0) return false;
    for (int32_t k = f->cacheBlocks - 1; k >= 0; --k) {
        CacheBlock& b = f->blocks[f->order[k]];
        // A block covers filePos to filePos + fill - 1: one at 2048 with fill 2048 serves 2048 to
        // 4095, and 4096 misses.
        if (b.fill > 0 && b.filePos <= pos && pos <= b.filePos + b.fill - 1) {
            b.offset = static_cast<int32_t>(pos - b.filePos);
            f->cachePos = pos;
            MoveToFront(f, f->order[k]);
            return true;
        }
    }
    // The least recently used block is given up, unless the loop finds one without data, which
    // costs nothing to reuse.
    int32_t chosen = f->order[f->cacheBlocks - 1];
    for (int32_t k = 0; k < f->cacheBlocks; ++k) {
        if (f->blocks[f->order[k]].fill <= 0) {
            chosen = f->order[k];
            break;
        }
    }
    const bool ok = RawSeek(ctx, f, pos);
    CacheBlock& b = f->blocks[chosen];
    b.filePos = pos;
    b.offset = 0;
    // -1 marks a block still to be loaded. It must differ from 0, which CachedRead takes as end of
    // file.
    b.fill = -1;
    f->cachePos = pos;
    MoveToFront(f, chosen);
    return ok;
}

// Delivers up to n bytes from cachePos on, using the front block and loading further ones as
// needed. With 2048-byte blocks and a front block marked -1 at position 0, a read of 3000 bytes of
// a longer file copies 2048, loads the block at 2048, copies 952 and leaves cachePos at 3000.
void CachedRead(InstanceContext* ctx, File f, unsigned char* buf, int32_t& n) {
    int32_t delivered = 0;
    bool failed = false;
    int32_t idx = f->order[0];
    while (delivered < n) {
        CacheBlock* b = &f->blocks[idx];
        if (b->fill == 0 || f->cachePos >= f->size) break;
        if (!(b->fill > 0 && b->offset < b->fill)) {
            // A used-up block keeps its data for later jumps back, so the oldest block is taken
            // instead; a block marked -1 is loaded in place.
            if (b->fill > 0) idx = f->order[f->cacheBlocks - 1];
            MoveToFront(f, idx);
            b = &f->blocks[idx];
            // position is where the file itself stands, cachePos where the caller stands. They
            // part when PositionCache finds its target in a loaded block, so the file must be
            // moved before loading.
            if (f->position != f->cachePos && !RawSeek(ctx, f, f->cachePos)) {
                failed = true;
                break;
            }
            b->filePos = f->position;
            const int32_t got = RawRead(ctx, f, b->buffer, f->blockSize);
            if (got < 0) {
                b->fill = -1;
                failed = true;
                break;
            }
            b->fill = got;
            b->offset = 0;
            // Going round again lets the test at the top catch a load of 0 bytes as end of file.
            continue;
        }
        const int32_t k = std::min(n - delivered, b->fill - b->offset);
        std::memcpy(buf + delivered, b->buffer + b->offset, static_cast<std::size_t>(k));
        b->offset += k;
        delivered += k;
        f->cachePos += k;
    }
    SetDone(ctx, !failed && delivered == n);
    // A short read at end of file reports the bytes delivered with Done FALSE; a failed seek or
    // load reports 0, even if some bytes were already copied.
    n = failed ? 0 : delivered;
}

// Copes with a cache set up only in part, as deleting a null pointer does nothing; cacheBlocks
// must not exceed the length of blocks.
void FreeCache(File f) {
    if (f->blocks != nullptr) {
        for (int32_t k = 0; k < f->cacheBlocks; ++k) delete[] f->blocks[k].buffer;
    }
    delete[] f->blocks;
    delete[] f->order;
    f->blocks = nullptr;
    f->order = nullptr;
    f->cacheBlocks = 0;
}

File CachedOpen(InstanceContext* ctx, std::string_view name, int32_t cacheBlocks, int32_t blockSize,
                NameOrigin origin) {
    File f = PlainOpen(ctx, name, 0, origin);
    if (f == nullptr) return nullptr;
    f->blocks = new (std::nothrow) CacheBlock[static_cast<std::size_t>(cacheBlocks)];
    f->order = new (std::nothrow) int32_t[static_cast<std::size_t>(cacheBlocks)];
    bool ok = f->blocks != nullptr && f->order != nullptr;
    // Must be set before the buffers are allocated, so that FreeCache can release those already
    // made if a later one fails. It then also deletes the buffers not reached, which relies on a
    // CacheBlock starting with a null buffer.
    f->cacheBlocks = ok ? cacheBlocks : 0;
    for (int32_t k = 0; ok && k < cacheBlocks; ++k) {
        f->order[k] = k;
        f->blocks[k].buffer = new (std::nothrow) unsigned char[static_cast<std::size_t>(blockSize)];
        ok = f->blocks[k].buffer != nullptr;
    }
    if (!ok) {
        // PlainOpen has already linked the record and opened the file, so a plain delete would
        // leave a dangling list entry.
        DisposeRecord(ctx, f);
        SetDone(ctx, false);
        return nullptr;
    }
    f->cached = true;
    f->blockSize = blockSize;
    f->cachePos = 0;
    return f;
}

File OpenForWriting(InstanceContext* ctx, std::string_view name, int32_t mode, NameOrigin origin) {
    File f = PlainOpen(ctx, name, mode, origin);
    SetDone(ctx, f != nullptr);
    return f;
}

// Overwriting earlier bytes leaves the size alone. When an in-memory file grows, the new size is
// also stored in the host's length variable.
void UpdateSizeAfterWrite(File f) {
    if (f->position > f->size) {
        f->size = f->position;
        if (f->inMemory) *f->memLength = static_cast<uint32_t>(f->size);
    }
}

}  // namespace

// --- shared helpers -----------------------------------------------------------

void SetDone(InstanceContext* ctx, bool done) { V(ctx).done = done; }

// Judges names that come from program text: relative ones without a ".." component pass, in-memory
// names do not. "data/a..b" passes because components are compared whole; "data/../b" fails.
bool TextNameAllowed(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (name.substr(0, kMemPrefix.size()) == kMemPrefix || name.substr(0, 11) == "MIRTBINADDR") return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// Makes the record for a stdio or in-memory file, or returns nullptr with nothing left allocated.
// It does not set Done; its callers do.
File PlainOpen(InstanceContext* ctx, std::string_view name, int32_t mode, NameOrigin origin) {
    // The check must see the name before mapping, so a mapping may still lead a text name to a
    // place it could not name itself.
    if (origin == NameOrigin::Text && !TextNameAllowed(name)) return nullptr;
    const Resolved r = Map(ctx, name, origin);
    if (r.name.empty() || r.name.size() > static_cast<std::size_t>(kNameLen)) return nullptr;
    File f = new (std::nothrow) FileRecord;
    if (f == nullptr) return nullptr;
    BoundedText(f->name, kNameLen).Assign(r.name);
    f->forWriting = mode == 1 || mode == 3;
    MemName mem;
    if (r.memAllowed && ParseMemName(r.name, mem)) {
        // Address 0 is refused, and writing also needs the length variable, because
        // UpdateSizeAfterWrite stores through it.
        if (mem.data == 0 || (f->forWriting && mem.lengthVar == 0)) {
            delete f;
            return nullptr;
        }
        f->inMemory = true;
        f->memData = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(mem.data));
        f->memLength = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(mem.lengthVar));
        f->memCapacity = static_cast<uint32_t>(mem.capacity);
        // For reading, the third number is the length of the data; for writing, it is the room,
        // and the file starts empty.
        f->size = f->forWriting ? 0 : static_cast<int64_t>(mem.capacity);
    } else {
        f->stdio = ModPAL::OpenFile(ctx, r.name, mode);
        if (f->stdio == nullptr) {
            delete f;
            return nullptr;
        }
        f->size = ModPAL::FileLength(ctx, f->stdio);
    }
    Vars& v = V(ctx);
    f->next = v.openFiles;
    if (v.openFiles != nullptr) v.openFiles->prev = f;
    v.openFiles = f;
    return f;
}

// Unlinks and frees the record even when closing fails, so f is invalid afterwards in either case.
// The result reports the stdio close alone.
bool DisposeRecord(InstanceContext* ctx, File f) {
    Vars& v = V(ctx);
    if (f->prev != nullptr) f->prev->next = f->next;
    else v.openFiles = f->next;
    if (f->next != nullptr) f->next->prev = f->prev;
    bool ok = true;
    platform::UnmapFile(f->mapped);
    f->mapped = nullptr;
    if (f->stdio != nullptr) ok = ModPAL::CloseFile(ctx, f->stdio) == 0;
    FreeCache(f);
    delete f;
    return ok;
}

int32_t RawRead(InstanceContext* ctx, File f, unsigned char* buf, int32_t n) {
    if (n <= 0) return 0;
    int32_t got = 0;
    if (f->inMemory) {
        // With size 100 and position 90, a request for 20 bytes gets 10, and the next one gets 0.
        const int64_t avail = std::max<int64_t>(0, f->size - f->position);
        got = static_cast<int32_t>(std::min<int64_t>(n, avail));
        if (got > 0) std::memcpy(buf, f->memData + f->position, static_cast<std::size_t>(got));
    } else {
        got = ModPAL::ReadFile(ctx, f->stdio, buf, 1, n);
    }
    // position has to follow each transfer, since RawSeek skips the real seek when it already
    // equals the target.
    f->position += got;
    return got;
}

bool RawSeek(InstanceContext* ctx, File f, int64_t pos) {
    if (pos < 0) return false;
    if (f->inMemory) {
        // The end itself is allowed, so a read there returns 0 bytes, but no gap beyond the data
        // can arise.
        if (pos > f->size) return false;
        f->position = pos;
        return true;
    }
    if (pos == f->position) return true;
    if (ModPAL::SetFilePos(ctx, f->stdio, pos, SEEK_SET) != 0) return false;
    f->position = pos;
    return true;
}

// --- lifecycle ----------------------------------------------------------------

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::ModFiles)) return;
    ModStorage::Init(ctx);
    ModPAL::Init(ctx);
    ModStrings::Init(ctx);
    ModInOut::Init(ctx);
    ModConv::Init(ctx);
    Vars& v = V(ctx);
    v.done = false;
    v.marker[0] = '.';
    v.marker[1] = 's';
    v.marker[2] = 'a';
    v.marker[3] = 'r';
    // The separator is part of the marker, so an archive name alone, without a member after it,
    // does not match.
    v.marker[4] = ModPAL::GetPathSeparator(ctx);
    v.marker[5] = '\0';
    m2_defs::PrepTermination(ctx, "ModFiles", &Terminate);
}

// DisposeRecord moves openFiles on to the next record, which is what ends the loop.
void Terminate(InstanceContext* ctx) {
    Vars& v = V(ctx);
    while (v.openFiles != nullptr) DisposeRecord(ctx, v.openFiles);
    v.mappings.clear();
}

// --- opening and closing --------------------------------------------------------

void OpenFile(InstanceContext* ctx, File& file, std::string_view searchPath, std::string_view name,
              std::string_view key, std::string_view access, int32_t cacheBlocks, int32_t blockSize,
              NameOrigin origin) {
    // The unchanged name comes first and path entries are tried in order until one opens. Done
    // then tells of the last attempt.
    OpenExact(ctx, file, name, key, access, cacheBlocks, blockSize, origin);
    // Without this test a refused text name would be tried along the path, where the joined name
    // is opened as an Engine name.
    if (origin == NameOrigin::Text && !TextNameAllowed(name)) return;
    std::string joined;
    while (file == nullptr && !searchPath.empty()) {
        const std::size_t eol = searchPath.find(ModPAL::GetEOL(ctx));
        const std::string_view entry = searchPath.substr(0, eol);
        // The last entry needs no line end: find then gives npos, substr takes the whole rest and
        // searchPath becomes empty.
        searchPath.remove_prefix(eol == std::string_view::npos ? searchPath.size() : eol + 1);
        if (entry.empty()) continue;
        joined.assign(entry);
        // No separator is put between the two, so entries must end in one: "lib/" and "a.txt" give
        // "lib/a.txt".
        joined.append(name);
        // Engine is passed because the name has passed its check and the path entry may be
        // absolute, which the text rule would refuse.
        OpenExact(ctx, file, joined, key, access, cacheBlocks, blockSize, NameOrigin::Engine);
    }
}

void OpenExact(InstanceContext* ctx, File& file, std::string_view name, std::string_view /*key*/,
               std::string_view access, int32_t cacheBlocks, int32_t blockSize, NameOrigin origin) {
    if (origin == NameOrigin::Text && !TextNameAllowed(name)) {
        file = nullptr;
        SetDone(ctx, false);
        return;
    }
    const std::string_view marker = View(V(ctx).marker, 10);
    const std::size_t at = name.find(marker);
    MemName mem;
    // A valid in-memory name goes to the plain or cached open even if the marker occurs in it.
    if (at != std::string_view::npos && !ParseMemName(name, mem)) {
        // With "/" as separator, "lib/a.sar/x/y.mo" has the marker at 5: the archive is the first
        // 9 characters, "lib/a.sar", and the member is "x/y.mo".
        const std::string_view archive = name.substr(0, at + marker.size() - 1);
        std::string member(name.substr(at + marker.size()));
        // Members are looked up with "/" whatever the platform's separator is; GetName turns it
        // back.
        std::replace(member.begin(), member.end(), ModPAL::GetPathSeparator(ctx), '/');
        file = OpenArchiveMember(ctx, archive, member, access, origin);
    } else if (cacheBlocks > 0 && blockSize > 0) {
        file = CachedOpen(ctx, name, cacheBlocks, blockSize, origin);
    } else {
        file = PlainOpen(ctx, name, 0, origin);
    }
    SetDone(ctx, file != nullptr);
}

void OpenWrite(InstanceContext* ctx, File& file, std::string_view name, std::string_view /*key*/,
               NameOrigin origin) {
    file = OpenForWriting(ctx, name, 1, origin);
}

void OpenWriteText(InstanceContext* ctx, File& file, std::string_view name, std::string_view /*key*/,
                   NameOrigin origin) {
    file = OpenForWriting(ctx, name, 3, origin);
}

void Close(InstanceContext* ctx, File& file) {
    if (file == nullptr) {
        SetDone(ctx, false);
        return;
    }
    const bool ok = DisposeRecord(ctx, file);
    file = nullptr;
    SetDone(ctx, ok);
}

// --- reading and writing --------------------------------------------------------

const unsigned char* MapContents(InstanceContext*, File file) {
    // The pointer stays usable until the file is closed, when DisposeRecord unmaps it. Repeated
    // calls return the same mapping, and an in-memory file gives the host's own data without a
    // copy.
    if (file == nullptr || file->forWriting || file->member) return nullptr;
    if (file->inMemory) return file->memData;
    if (file->mapped == nullptr) file->mapped = platform::MapFile(file->stdio, file->size);
    return file->mapped;
}

// Unlike MapContents this leaves no trace in the record, so Close does not undo the mapping;
// UnmapCopy does.
void* MapCopyAt(InstanceContext*, File file, int64_t at, uintptr_t place) {
    if (file == nullptr || file->forWriting || file->member || file->inMemory) return nullptr;
    return platform::MapFileCopyAt(file->stdio, file->size, at, place);
}

bool UnmapCopy(InstanceContext*, const void* place) { return platform::UnmapFileCopy(place); }

void ReadBytes(InstanceContext* ctx, File file, void* buf, int32_t bufCap, int32_t& n) {
    if (file == nullptr || buf == nullptr) {
        n = 0;
        SetDone(ctx, false);
        return;
    }
    // n is both request and result; it is cut to the buffer, and a negative n or capacity becomes
    // 0.
    n = std::clamp(n, 0, std::max(bufCap, 0));
    unsigned char* out = static_cast<unsigned char*>(buf);
    if (file->member) {
        ReadMember(ctx, file, out, n);
    } else if (file->cached) {
        CachedRead(ctx, file, out, n);
    } else {
        const int32_t got = RawRead(ctx, file, out, n);
        SetDone(ctx, got == n);
        n = std::max(got, 0);
    }
}

// Reads straight into buf, bypassing the blocks, and keeps the cache in step. Files without a
// cache, and members, take the normal route.
void ReadBytesUncached(InstanceContext* ctx, File file, void* buf, int32_t bufCap, int32_t& n) {
    if (file == nullptr || !file->cached || file->member) {
        ReadBytes(ctx, file, buf, bufCap, n);
        return;
    }
    n = std::clamp(n, 0, std::max(bufCap, 0));
    // Blocks are loaded whole, so the file usually stands beyond the caller: after 100 bytes of a
    // 2048-byte block it is at 2048 and must go back to 100.
    if (buf == nullptr || !RawSeek(ctx, file, file->cachePos)) {
        n = 0;
        SetDone(ctx, false);
        return;
    }
    const int32_t got = RawRead(ctx, file, static_cast<unsigned char*>(buf), n);
    // The next cached read must go on behind these bytes: after 50 bytes from 100 the cache is set
    // to 150, which the loaded block still covers.
    const bool positioned = PositionCache(ctx, file, file->position);
    SetDone(ctx, got == n && positioned);
    n = std::max(got, 0);
}

// Done is the sign that a byte was read, since the count is not handed on.
void ReadByte(InstanceContext* ctx, File file, char& ch) {
    int32_t n = 1;
    ReadBytes(ctx, file, &ch, 1, n);
}

void WriteBytes(InstanceContext* ctx, File file, const void* buf, int32_t bufCap, int32_t& n) {
    // Files open for reading are never written: an in-memory one is the host's data.
    if (file == nullptr || file->member || !file->forWriting || buf == nullptr) {
        n = 0;
        SetDone(ctx, false);
        return;
    }
    n = std::clamp(n, 0, std::max(bufCap, 0));
    int32_t written = 0;
    if (file->inMemory) {
        // With capacity 100 and position 90, a write of 20 bytes stores 10, returns n = 10 and
        // sets Done to FALSE.
        const int64_t room = std::max<int64_t>(0, static_cast<int64_t>(file->memCapacity) - file->position);
        written = static_cast<int32_t>(std::min<int64_t>(n, room));
        if (written > 0) std::memcpy(file->memData + file->position, buf, static_cast<std::size_t>(written));
    } else {
        written = ModPAL::WriteFile(ctx, file->stdio, buf, 1, n);
    }
    file->position += written;
    UpdateSizeAfterWrite(file);
    SetDone(ctx, written == n);
    n = written;
}

void WriteByte(InstanceContext* ctx, File file, char ch) {
    int32_t n = 1;
    WriteBytes(ctx, file, &ch, 1, n);
}

// Single-byte counterpart of WriteBytes; when memory is full or the write fails, position and size
// stay as they were.
void WriteChar(InstanceContext* ctx, File file, char ch) {
    if (file == nullptr || file->member || !file->forWriting) {
        SetDone(ctx, false);
        return;
    }
    if (file->inMemory) {
        if (file->position >= static_cast<int64_t>(file->memCapacity)) {
            SetDone(ctx, false);
            return;
        }
        file->memData[file->position] = static_cast<unsigned char>(ch);
    } else if (ModPAL::PutByte(ctx, file->stdio, static_cast<uint8_t>(ch)) == EOF) {
        SetDone(ctx, false);
        return;
    }
    file->position += 1;
    UpdateSizeAfterWrite(file);
    SetDone(ctx, true);
}

void SetPos(InstanceContext* ctx, File file, int32_t pos) {
    if (file == nullptr) {
        SetDone(ctx, false);
    } else if (file->member) {
        SetMemberPos(ctx, file, pos);
    } else if (file->cached) {
        SetDone(ctx, PositionCache(ctx, file, pos));
    } else if (file->inMemory) {
        // Stricter than RawSeek: the position just past the last byte is refused, so an empty
        // in-memory file does not even accept 0.
        const bool ok = pos >= 0 && pos < file->size;
        if (ok) file->position = pos;
        SetDone(ctx, ok);
    } else {
        SetDone(ctx, RawSeek(ctx, file, pos));
    }
}

int32_t GetLength(InstanceContext* ctx, File file) {
    SetDone(ctx, file != nullptr);
    if (file == nullptr) return 0;
    const int64_t size = file->member ? file->memberSize : file->size;
    // Sizes are kept in 64 bits; a file of 3000000000 bytes reports 2147483647.
    return static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max()));
}

void Flush(InstanceContext* ctx, File file) {
    if (file == nullptr || !file->forWriting) {
        SetDone(ctx, false);
    } else {
        // In-memory writes are already in place, so there is nothing to flush.
        SetDone(ctx, file->inMemory || ModPAL::FlushFile(ctx, file->stdio) == 0);
    }
}

void GetName(InstanceContext* ctx, File file, char* name, int32_t nameCap) {
    if (file == nullptr) {
        BoundedText(name, nameCap).Assign({});
        SetDone(ctx, false);
        return;
    }
    // This is the name after mapping, as PlainOpen stored it, not necessarily the one the caller
    // passed.
    std::string text(View(file->name, kNameLen));
    if (file->member) std::replace(text.begin(), text.end(), '/', ModPAL::GetPathSeparator(ctx));
    BoundedText(name, nameCap).Assign(text);
    SetDone(ctx, true);
}

bool IsMemFile(InstanceContext* ctx, std::string_view name, uintptr_t& address, uint32_t& length,
               NameOrigin origin) {
    const Resolved r = Map(ctx, name, origin);
    MemName mem;
    // On FALSE, address and length keep their old values. The length is the third number of the
    // name, not the content of the length variable.
    if (!r.memAllowed || !ParseMemName(r.name, mem)) return false;
    address = static_cast<uintptr_t>(mem.data);
    length = static_cast<uint32_t>(mem.capacity);
    return true;
}

bool CanReposition(InstanceContext* /*ctx*/) { return true; }

bool Done(InstanceContext* ctx) { return V(ctx).done; }

char GetEOL(InstanceContext* ctx) { return ModPAL::GetEOL(ctx); }

// --- file-name mappings -----------------------------------------------------------

void AddFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped,
                        NameOrigin origin) {
    Vars& v = V(ctx);
    const bool host = origin == NameOrigin::Host;
    for (Mapping& m : v.mappings) {
        // Replacing in place keeps each name unique, which lets DeleteFileNameMapping stop at the
        // first match. The host flag is replaced too, so an engine call withdraws the in-memory
        // right of an earlier host mapping.
        if (m.name == name) {
            m.target.assign(mapped);
            m.host = host;
            return;
        }
    }
    v.mappings.insert(v.mappings.begin(), Mapping{std::string(name), std::string(mapped), host});
}

void DeleteFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped) {
    Vars& v = V(ctx);
    for (auto it = v.mappings.begin(); it != v.mappings.end(); ++it) {
        if (it->name != name) continue;
        // A different target is only reported; the mapping is removed all the same. An unknown
        // name is ignored silently.
        if (it->target != mapped) {
            ModInOut::WriteString(ctx, "#### warning: DeleteFileNameMapping: mapped file name does not match");
            ModInOut::WriteLn(ctx);
        }
        v.mappings.erase(it);
        // Leaving at once matters, because erase invalidates the iterator.
        return;
    }
}

}  // namespace mirt::ModFiles
