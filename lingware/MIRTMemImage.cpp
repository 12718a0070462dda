/*
 * Loads images of linked records, from a file or from memory, and returns the address of their
 * root record. An image is a header, a frame with the base it was built for, a data block and a
 * list of the slots in it that hold addresses; loading adds the difference between new and old
 * base to each listed slot. LoadLingwareImage picks the source from the name and calls one of the
 * two loaders, which check header and frame before they give out a root. The fields argument
 * carries the expected header in and the actual one out. A block made on the way becomes permanent
 * memory on success and is freed on failure.
 */
#include "lingware/MIRTMemImage.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "lingware/MIRTKnowl.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModStrings.h"

namespace mirt::MIRTMemImage {
namespace {

namespace BF = MIRTBinFiles;
using MIRTMem::MemKind;

constexpr int32_t kMessagesLen = 300;
constexpr int32_t kNameLen = 512;
// The frame in front of the filler: check value, old base, size, root.
constexpr int32_t kFrameHead = 16;
// A header in memory ends within the banner's scan limit and the longest header text.
constexpr uint64_t kHeaderBound = BF::kBannerScanLimit + BF::kMaxHeaderText + 64;
constexpr std::string_view kAddrWord = "MIRTBINADDR";

Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTMemImage); }

// Builds the value byte by byte, so neither the alignment of p nor the machine's byte order
// matters.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Adds delta to the little-endian 64-bit slot at p (wrapping, as addresses do).
void MoveSlot(uint8_t* p, uint64_t delta) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // The slot's bytes are already in this machine's order: one load and one store.
        std::memcpy(&v, p, sizeof v);
        v += delta;
        std::memcpy(p, &v, sizeof v);
    } else {
        for (int32_t i = 7; i >= 0; --i) v = v << 8 | p[i];
        v += delta;
        for (int32_t i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The whole slot must end inside the block, not just begin there. Widening to 64 bits keeps the
// sum from wrapping for offsets near the top of the range.
bool ValidOffset(int32_t o, uint32_t size) { return o >= 0 && uint64_t(uint32_t(o)) + kSlotSize <= size; }

// A root of 0 is none; any other must lie in the old block.
bool ValidRoot(uint32_t root, uint32_t oldBase, uint32_t size) {
    // With old base 0x1000 and size 0x200, roots from 0x1000 to 0x11FF pass. The first comparison
    // has to come first, as the subtraction would wrap for a root below the base.
    return root == 0 || (root >= oldBase && uint64_t{root} - oldBase < size);
}

// Working memory for the lifetime of a file load.
class WorkBuffer {
public:
    explicit WorkBuffer(InstanceContext* ctx) : ctx_(ctx) {
        // The mark is taken before the buffer is allocated, so releasing it gives the buffer back
        // on whichever path the load returns.
        MIRTMem::GetMemState(ctx, MemKind::working, mark_);
        MIRTMem::Select(ctx, MemKind::working);
        MIRTMem::Allocate(ctx, data_, kWorkBufferSize);
    }
    ~WorkBuffer() { MIRTMem::ReleaseMark(ctx_, MemKind::working, mark_, ModVars(ctx_).peak); }
    // A copy would release the same mark a second time.
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    uint8_t* data() const { return data_; }

private:
    InstanceContext* ctx_;
    MIRTMem::MemState mark_;
    uint8_t* data_ = nullptr;
};

// Compares the image's header with the expected one; the image type is checked on its own.
bool HeaderFits(InstanceContext* ctx, const BF::HeaderTable& actual, const BF::HeaderTable& expected,
                char (&messages)[kMessagesLen + 1]) {
    BF::HeaderTable wanted = expected;
    // OtherLayout tests the type and has its own message, so the general comparison must not
    // report it as well.
    wanted[BF::kFieldFileType].checkMode = BF::kCheckNone;
    bool ok = false;
    BF::CheckLingwareHeader(ctx, actual, wanted, ok, messages, kMessagesLen);
    return ok;
}

// Also hands out the type found, with a terminating zero added, for the caller's error message.
bool OtherLayout(const BF::HeaderTable& actual, char (&type)[BF::kFieldLen + 1]) {
    std::memcpy(type, actual[BF::kFieldFileType].value, BF::kFieldLen);
    type[BF::kFieldLen] = '\0';
    return View(type, BF::kFieldLen) != kImageFileType;
}

// A missing or unreadable field counts as 0, which means an ordinary relocatable image.
int32_t FixAddrOf(InstanceContext* ctx, const BF::HeaderTable& fields) {
    int32_t fixAddr = 0;
    return BF::GetHeaderFieldInt(ctx, fields, BF::kFieldFixAddr, fixAddr) ? fixAddr : 0;
}

// Reads exactly n bytes; FALSE when fewer came.
bool ReadExact(InstanceContext* ctx, BF::BinFile* f, void* buffer, int32_t n) {
    // ReadBytes takes the wanted count in got and leaves the count it delivered there.
    int32_t got = n;
    BF::ReadBytes(ctx, f, buffer, got);
    return got == n;
}


// Places the data block of the file at its old base when the file can be mapped there: the
// block then needs no relocation and its pages are read only as they are used.
void* MapAtOldBase(InstanceContext* ctx, BF::BinFile* f, int64_t dataPos, uint32_t oldBase, uint32_t blockSize) {
    // An image with old base 0 or an empty block is not mapped. The nullptr sends the caller to
    // the heap, as does a mapping that fails.
    if (oldBase == 0 || blockSize == 0) return nullptr;
    return ModFiles::MapCopyAt(ctx, f->file, dataPos, uintptr_t{oldBase});
}

// The file part after the header, which ends at dataOffset; FALSE after recording an error.
bool ReadImageBody(InstanceContext* ctx, BF::BinFile* f, std::string_view name, int32_t dataOffset, uint8_t* work,
                   void*& base, uint32_t& size, uintptr_t& root) {
    uint8_t head[kFrameHead];
    // The frame is read strictly in sequence: check value, old base, size and root, filler, data
    // block, slot count, offsets, closing check value. On failure base may already be set, and the
    // caller frees it.
    if (!ReadExact(ctx, f, head, 4) || Le32(head) != uint32_t(kCheckValue)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted BIN file '%s' (initial check val error)", name);
        return false;
    }
    if (!ReadExact(ctx, f, head + 4, 12)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted BIN file '%s' (error reading nr of relocatable addresses)",
                           name);
        return false;
    }
    const uint32_t oldBase = Le32(head + 4);
    const uint32_t blockSize = Le32(head + 8);
    const uint32_t oldRoot = Le32(head + 12);
    const int64_t fileLength = std::max(BF::FileLength(ctx, f), 0);
    // The size is held against the file length before anything is allocated, so a damaged size
    // field cannot ask for more memory than the file has bytes.
    if (blockSize > uint32_t(std::numeric_limits<int32_t>::max()) || blockSize > fileLength) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "error reading BIN file '%s' (error reading main data block)", name);
        return false;
    }
    if (!ValidRoot(oldRoot, oldBase, blockSize)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted BIN file '%s' (illegal root address)", name);
        return false;
    }
    uint8_t filler = 0;
    // The filler byte counts itself, so one less is left to skip. With dataOffset 100 and filler 5
    // the byte sits at 116, four more follow, and the data starts at 121.
    const bool fillerRead = ReadExact(ctx, f, &filler, 1) && filler >= 1 && ReadExact(ctx, f, work, filler - 1);
    const int64_t dataPos = int64_t{dataOffset} + kFrameHead + filler;
    // Mapping is tried just when the file holds the complete block; a short file takes the reading
    // path and fails there.
    const bool whole = fillerRead && dataPos + blockSize <= fileLength;
    if (whole) base = MapAtOldBase(ctx, f, dataPos, oldBase, blockSize);
    const bool mapped = base != nullptr;
    // An empty block still gets one byte, so that nullptr can only mean a lack of memory.
    // FreeBlock applies the same minimum.
    if (!mapped) MIRTOS::HeapAllocate(ctx, base, std::max<uint32_t>(blockSize, 1));
    if (base == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kImageMemory, "insufficient memory to load BIN file '%s'", name);
        return false;
    }
    // Set as soon as the block exists, because the caller needs it to free the block if a later
    // step fails.
    size = blockSize;
    // Starts at the full size so that a mapped block, which is not read here, passes the length
    // test below.
    int32_t got = static_cast<int32_t>(blockSize);
    if (mapped) {
        // Mapping leaves the file position alone, so it is moved past the block to the slot count
        // that is read next.
        BF::SetPos(ctx, f, static_cast<int32_t>(dataPos + blockSize));
    } else if (fillerRead) {
        BF::ReadLargeBlock(ctx, f, base, got);
    }
    if (!fillerRead || got != static_cast<int32_t>(blockSize) || !MIRTOS::NoError(ctx)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "error reading BIN file '%s' (error reading main data block)", name);
        return false;
    }
    auto* block = static_cast<uint8_t*>(base);
    // May wrap when the new base is lower, and adding it wraps back to the right address. Old base
    // 0x1000, new base 0x7000 and root 0x1040 give delta 0x6000 and root 0x7040. A mapped block
    // has delta 0.
    const uint64_t delta = reinterpret_cast<uintptr_t>(base) - uint64_t{oldBase};
    // A root of 0 means none and must stay 0 instead of being shifted into a valid-looking
    // address.
    root = oldRoot != 0 ? static_cast<uintptr_t>(oldRoot + delta) : 0;
    uint8_t countBytes[4];
    const bool haveCount = ReadExact(ctx, f, countBytes, 4);
    const auto count = static_cast<int32_t>(Le32(countBytes));
    if (!haveCount || count < 0) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted BIN file '%s' (wrong number of relocation offsets)", name);
        return false;
    }
    Vars& v = ModVars(ctx);
    for (int32_t done = 0; done < count;) {
        // The list is taken in portions that go through the working buffer, so its length does not
        // decide how much memory is needed.
        const int32_t chunk = std::min(kOffsetChunk, count - done);
        ++v.chunkCount;
        v.lastChunk = chunk;
        if (!ReadExact(ctx, f, work, chunk * 4)) {
            MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "error reading BIN file '%s' (not enough values could be read)",
                               name);
            return false;
        }
        for (int32_t i = 0; i < chunk; ++i) {
            const auto o = static_cast<int32_t>(Le32(work + 4 * i));
            if (!ValidOffset(o, blockSize)) {
                MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "error reading BIN file '%s' (illegal relocation offset value)",
                                   name);
                // A bad offset is skipped without touching the block. The loop goes on, and the
                // recorded error makes the closing NoError return FALSE.
                continue;
            }
            // A slot moved by 0 stays as it is; not writing it leaves a mapped page untouched.
            if (delta != 0) MoveSlot(block + o, delta);
        }
        done += chunk;
    }
    uint8_t final[4];
    // A second check value right after the list shows that the count and the list agree.
    if (!ReadExact(ctx, f, final, 4) || Le32(final) != uint32_t(kCheckValue)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted BIN file '%s' (final check val error)", name);
        return false;
    }
    return MIRTOS::NoError(ctx);
}

// The frame of an image in memory, checked against the bytes available.
struct MemFrame {
    uint32_t oldBase;
    uint32_t size;
    uint32_t root;
    const uint8_t* data;
    int32_t relocCount;
    const uint8_t* offsets;
};

// Unlike the file path, this checks the complete frame before a byte is copied, so the caller can
// apply the offsets without further tests. Positions are 64-bit sums and cannot wrap.
bool ReadMemFrame(InstanceContext* ctx, const uint8_t* p, uint64_t avail, MemFrame& frame) {
    if (avail < kFrameHead + 1 || Le32(p) != uint32_t(kCheckValue)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted memory-located BIN file (initial check val error)");
        return false;
    }
    frame.oldBase = Le32(p + 4);
    frame.size = Le32(p + 8);
    frame.root = Le32(p + 12);
    const uint8_t filler = p[kFrameHead];
    // filler, data block, count, offsets and the final check value must all lie in the image
    const uint64_t dataAt = uint64_t{kFrameHead} + filler;
    const uint64_t countAt = dataAt + frame.size;
    // The count may be read only once its four bytes are known to lie within avail.
    bool fits = filler >= 1 && frame.size <= uint32_t(std::numeric_limits<int32_t>::max()) && countAt + 4 <= avail;
    if (fits) {
        frame.relocCount = static_cast<int32_t>(Le32(p + countAt));
        // With filler 8 and size 100 the data starts at 24, the count is at 124, two offsets
        // follow at 128 and the final check value is at 136, so the image needs 140 bytes.
        const uint64_t finalAt = countAt + 4 + 4 * uint64_t(uint32_t(frame.relocCount));
        // The tests run from left to right: a negative count or a position past avail stops before
        // the final value is read.
        fits = frame.relocCount >= 0 && finalAt + 4 <= avail && Le32(p + finalAt) == uint32_t(kCheckValue);
    }
    if (!fits) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted,
                           "error in memory-located BIN file length calculation or final check value");
        return false;
    }
    frame.data = p + dataAt;
    frame.offsets = p + countAt + 4;
    if (!ValidRoot(frame.root, frame.oldBase, frame.size)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted memory-located BIN file (illegal root address)");
        return false;
    }
    for (int32_t i = 0; i < frame.relocCount; ++i) {
        if (!ValidOffset(static_cast<int32_t>(Le32(frame.offsets + 4 * i)), frame.size)) {
            MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted,
                               "corrupted memory-located BIN file (illegal relocation offset value)");
            return false;
        }
    }
    return true;
}

bool IsBinName(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view end = name.substr(name.size() - 4);
    // Setting bit 0x20 folds upper case to lower, so ".BIN" and ".bin" both match. A name that
    // consists of the extension alone passes too.
    return end[0] == '.' && (end[1] | 0x20) == 'b' && (end[2] | 0x20) == 'i' && (end[3] | 0x20) == 'n';
}

// The first and second word of name (characters above 32).
void Words(std::string_view name, std::string_view& first, std::string_view& second) {
    // Bytes up to 32 separate words. The unsigned cast makes bytes from 128 up count as letters
    // instead of negative values. "MIRTBINADDR 4096" gives the two words; anything after them is
    // ignored, and a missing word is empty.
    auto word = [&name](std::size_t& pos) {
        while (pos < name.size() && static_cast<uint8_t>(name[pos]) <= 32) ++pos;
        std::size_t start = pos;
        while (pos < name.size() && static_cast<uint8_t>(name[pos]) > 32) ++pos;
        return name.substr(start, pos - start);
    };
    std::size_t pos = 0;
    first = word(pos);
    second = word(pos);
}

void CopyName(InstanceContext* ctx, std::string_view name, char* dst, int32_t dstCap) {
    // The result flag is dropped: a name that could not be copied does not make the load fail.
    bool ok = false;
    ModStrings::AssignVal(ctx, name, dst, dstCap, ok);
}

}  // namespace

void FreeBlock(InstanceContext* ctx, void*& block, int32_t size) {
    if (block == nullptr) return;
    // UnmapCopy is asked first because a block may be a file mapping or heap memory, and the
    // pointer does not tell which. The heap is given the size as it was allocated, at least 1.
    if (!ModFiles::UnmapCopy(ctx, block)) MIRTOS::HeapDeallocate(ctx, block, std::max<std::size_t>(std::max(size, 0), 1));
    block = nullptr;
}

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTMemImage)) return;
    MIRTOS::Init(ctx);
    BF::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTMem::Init(ctx);
    // The state is reset only after registration succeeded, since ModVars looks up the block that
    // was registered.
    ModVars(ctx) = Vars{};
    m2_defs::PrepTermination(ctx, "MIRTMemImage", &MIRTKnowl::NoTermProc);
}

int32_t LoadBinImageFromFile(InstanceContext* ctx, std::string_view name, std::string_view pathList,
                             ModFiles::NameOrigin origin, void*& base, int32_t& size, uintptr_t& root,
                             char* foundName, int32_t foundNameCap, BF::HeaderTable& fields) {
    base = nullptr;
    size = 0;
    root = 0;
    Vars& v = ModVars(ctx);
    v.chunkCount = 0;
    v.lastChunk = 0;
    // Lives until this function returns, so ReadImageBody can use it for filler and offsets.
    WorkBuffer work(ctx);
    BF::HeaderTable actual{};
    BF::BinFile* f = nullptr;
    int32_t dataOffset = 0;
    BF::OpenBinFile(ctx, f, 0, pathList, name, actual, dataOffset, origin);
    if (f == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound, "MIRT BIN file '%s' using path '%s' not opened", name, pathList);
        return MIRTOS::GetErrorCode(ctx);
    }
    char found[kNameLen];
    BF::GetFileName(ctx, f, found, kNameLen);
    const std::string_view foundText = View(found, kNameLen);
    CopyName(ctx, foundText, foundName, foundNameCap);
    char messages[kMessagesLen + 1];
    char type[BF::kFieldLen + 1];
    uint32_t blockSize = 0;
    // A fixed-address image is usable only at its predefined place in memory, which loading from a
    // file does not provide.
    if (FixAddrOf(ctx, actual) > 0) {
        MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "fixed-address BIN file '%s' cannot be loaded from file",
                           foundText);
    } else if (OtherLayout(actual, type)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "BIN file '%s' holds records of another layout (%s)", foundText,
                           View(type, BF::kFieldLen));
    } else {
        const bool fits = HeaderFits(ctx, actual, fields, messages);
        // Must come after the comparison, which still needs the expected values. It also happens
        // when the header does not fit, so the caller can see what the file contains.
        fields = actual;
        if (!fits) {
            MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "error in BIN file '%s': \\n%s", foundText,
                               View(messages, kMessagesLen));
        } else if (f->compression != BF::kNoCompression) {
            MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted BIN file '%s' (compressed data)", foundText);
        } else {
            ReadImageBody(ctx, f, foundText, dataOffset, work.data(), base, blockSize, root);
        }
    }
    // Reached from each branch above, failed or not. The error test comes afterwards, so an error
    // recorded while closing also discards the block.
    BF::Close(ctx, f);
    if (!MIRTOS::NoError(ctx)) {
        FreeBlock(ctx, base, static_cast<int32_t>(blockSize));
        base = nullptr;
        root = 0;
        return MIRTOS::GetErrorCode(ctx);
    }
    size = static_cast<int32_t>(blockSize);
    return MIRTOS::GetErrorCode(ctx);
}

int32_t UseBinImageInMemory(InstanceContext* ctx, const uint8_t* address, uint64_t length, uintptr_t& root,
                            BF::HeaderTable& fields, void*& copy, int32_t& copySize) {
    root = 0;
    copy = nullptr;
    copySize = 0;
    const auto a = reinterpret_cast<uintptr_t>(address);
    // An image the host named by its address alone is trusted to be whole.
    const uint64_t avail = length != kUnknownLength ? length : std::numeric_limits<uintptr_t>::max() - a;
    const uint8_t* p = address;
    BF::HeaderTable actual{};
    bool found = false;
    // The search for the header is limited to kHeaderBound bytes, even if avail reaches to the end
    // of the address space. On success p has moved past the header to the frame.
    if (address != nullptr) BF::ReadMemHeader(ctx, p, address + std::min(avail, kHeaderBound), actual, found);
    if (!found) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "erroneous header in memory-located BIN file");
        return MIRTOS::GetErrorCode(ctx);
    }
    char messages[kMessagesLen + 1];
    char type[BF::kFieldLen + 1];
    if (OtherLayout(actual, type)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "memory-located BIN file holds records of another layout (%s)",
                           View(type, BF::kFieldLen));
        return MIRTOS::GetErrorCode(ctx);
    }
    if (!HeaderFits(ctx, actual, fields, messages)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "error in memory-located BIN file: \\n%s",
                           View(messages, kMessagesLen));
        return MIRTOS::GetErrorCode(ctx);
    }
    fields = actual;
    const int32_t fixAddr = FixAddrOf(ctx, actual);
    // A positive value is the exact address the whole image, header included, must have.
    if (fixAddr > 0 && a != uintptr_t(uint32_t(fixAddr))) {
        MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "fixed-address BIN file is not positioned at predefined address %d",
                           {}, {}, {}, fixAddr);
        return MIRTOS::GetErrorCode(ctx);
    }
    // An invariant image may lie anywhere as long as its start is a multiple of 8.
    if (fixAddr == kInvariantFixAddr && a % 8 != 0) {
        MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "invariant BIN file is not properly %d-byte aligned", {}, {}, {},
                           8);
        return MIRTOS::GetErrorCode(ctx);
    }
    MemFrame frame{};
    // The header has used up p - address bytes, so the frame is checked against the rest.
    if (!ReadMemFrame(ctx, p, avail - uint64_t(p - address), frame)) return MIRTOS::GetErrorCode(ctx);
    // Any nonzero value means the records are used where they are. The copy then stays nullptr and
    // root points into the caller's image, which must remain in place while root is in use.
    const bool inPlace = fixAddr != 0;
    const uintptr_t dataAddr = reinterpret_cast<uintptr_t>(frame.data);
    if (dataAddr % 8 != 0) {
        if (inPlace) {
            MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible,
                               "fixed-address or invariant BIN file contents are not properly aligned");
            return MIRTOS::GetErrorCode(ctx);
        }
        // An aligned image whose data is misaligned was laid out wrongly and is refused. If the
        // image itself starts at an odd place, such as 0x1001 with its data at 0x1041, it is
        // accepted, because the data is copied to a new block.
        if (a % 8 == 0) {
            MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "relocateable BIN file is not properly aligned");
            return MIRTOS::GetErrorCode(ctx);
        }
    }
    if (inPlace) {
        const uint64_t delta = dataAddr - uint64_t{frame.oldBase};
        // Slots to relocate would have to be written, which is ruled out for an image used in
        // place.
        if (frame.relocCount > 0) {
            MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible,
                               "fixed-address or invariant BIN file contains relocation information");
        } else if (fixAddr > 0 && delta != 0) {
            MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "fixed-address BIN file with non-zero relocation shift");
        } else {
            // For an invariant image only the root moves: old base 0x1000, root 0x1010 and data at
            // 0x9000 give 0x9010.
            root = frame.root != 0 ? static_cast<uintptr_t>(frame.root + delta) : 0;
        }
        return MIRTOS::GetErrorCode(ctx);
    }
    // A relocatable image is never written: it is relocated into a block of our own.
    MIRTOS::HeapAllocate(ctx, copy, std::max<uint32_t>(frame.size, 1));
    if (copy == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kImageMemory, "insufficient memory to load memory-located BIN file");
        return MIRTOS::GetErrorCode(ctx);
    }
    std::memcpy(copy, frame.data, frame.size);
    auto* block = static_cast<uint8_t*>(copy);
    const uint64_t delta = reinterpret_cast<uintptr_t>(copy) - uint64_t{frame.oldBase};
    // ReadMemFrame has already checked each offset against the block, so they are used directly
    // here.
    for (int32_t i = 0; i < frame.relocCount; ++i) MoveSlot(block + Le32(frame.offsets + 4 * i), delta);
    root = frame.root != 0 ? static_cast<uintptr_t>(frame.root + delta) : 0;
    copySize = static_cast<int32_t>(frame.size);
    return MIRTOS::GetErrorCode(ctx);
}

int32_t LoadLingwareImage(InstanceContext* ctx, std::string_view pathList, std::string_view name,
                          ModFiles::NameOrigin origin, uintptr_t& root, BF::HeaderTable& fields, char* foundName,
                          int32_t foundNameCap, bool& loaded) {
    loaded = false;
    root = 0;
    // An empty name is no error: the header fields are cleared, loaded stays FALSE and root stays
    // 0.
    if (name.empty()) {
        BF::ClearHeaderFields(ctx, fields);
        return MIRTOS::GetErrorCode(ctx);
    }
    void* block = nullptr;
    int32_t size = 0;
    std::string_view first;
    std::string_view second;
    Words(name, first, second);
    uintptr_t memAddress = 0;
    uint32_t memLength = 0;
    // An address is accepted only in a name that comes from the host. With another origin the same
    // text is treated as an ordinary name.
    if (origin == ModFiles::NameOrigin::Host && first == kAddrWord) {
        uint64_t address = 0;
        const auto [end, ec] = std::from_chars(second.data(), second.data() + second.size(), address);
        // The whole second word must be a decimal number: "4096" passes, "4096x" and a missing
        // word do not. The last test matters where addresses are narrower than 64 bits.
        if (ec != std::errc{} || end != second.data() + second.size() || second.empty() ||
            address > std::numeric_limits<uintptr_t>::max()) {
            MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound, "illegal memory address '%s' specified in string '%s'",
                               second, name);
            return MIRTOS::GetErrorCode(ctx);
        }
        CopyName(ctx, name, foundName, foundNameCap);
        UseBinImageInMemory(ctx, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)), kUnknownLength,
                            root, fields, block, size);
    } else if (IsBinName(name) && ModFiles::IsMemFile(ctx, name, memAddress, memLength, origin)) {
        CopyName(ctx, name, foundName, foundNameCap);
        UseBinImageInMemory(ctx, reinterpret_cast<const uint8_t*>(memAddress), memLength, root, fields, block, size);
    } else {
        LoadBinImageFromFile(ctx, name, pathList, origin, block, size, root, foundName, foundNameCap, fields);
    }
    // The return codes of the three calls above are not used; the recorded error state decides for
    // all of them alike.
    if (!MIRTOS::NoError(ctx)) {
        FreeBlock(ctx, block, size);
        root = 0;
        return MIRTOS::GetErrorCode(ctx);
    }
    // From here the block belongs to permanent memory and is no longer freed by this module. An
    // image used in place has no block to hand over.
    if (block != nullptr) MIRTMem::CreateFixedPartition(ctx, MemKind::permanent, block, size);
    loaded = true;
    return MIRTOS::GetErrorCode(ctx);
}

}  // namespace mirt::MIRTMemImage
