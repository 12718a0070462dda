/*
 * Turns a lingware file, or a block given word by word, into the bytes of a memory image.
 * WriteLingwareImage loads the same file into two instances, compares the two blocks word by word,
 * and rewrites each word that follows its block's address as an address relative to oldBase.
 * BytesBeforeData makes the header, frame fields and filler; ImageBytes adds the data, the
 * relocation list and the closing check. PlaceForMapping has to run before the first Slot call,
 * because Slot adds oldBase to what it stores.
 */
#include "tools/lingwrite/MemImageWriter.h"

#include <cstdio>
#include <memory>

#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTMemImage.h"
#include "tools/lingwrite/ArchiveWriter.h"
#include "tools/lingwrite/MemName.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt::lingwrite {
namespace {

namespace BF = MIRTBinFiles;

// The lingware image's old base lies at this address plus the data block's position in
// the file modulo kMappedAlign (the largest page size the engine may meet).
constexpr uint32_t kMappedPlace = 0x60000000;
constexpr uint32_t kMappedAlign = 0x10000;

// Appends the low byte first whatever the host's byte order: 0x1653F4A becomes 4A 3F 65 01.
void Put32(std::string& out, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// The permanent memory that reading a lingware file fills, in an instance of its own.
struct LoadedBlock {
    InstanceContext* ctx = nullptr;
    void* block = nullptr;
    int32_t size = 0;
    uintptr_t root = 0;

    LoadedBlock() = default;
    LoadedBlock(const LoadedBlock&) = delete;
    LoadedBlock& operator=(const LoadedBlock&) = delete;
    // Frees the block before the instance, since HeapDeallocate still needs ctx. Copying is
    // deleted because a second owner would free both again.
    ~LoadedBlock() {
        if (ctx == nullptr) return;
        if (block != nullptr) MIRTOS::HeapDeallocate(ctx, block, static_cast<std::size_t>(size));
        m2_defs::DisposeInstance(ctx);
    }

    // Reads pilPath; FALSE when it cannot be read.
    bool Load(const std::string& pilPath) {
        // Kept in the member at once, so the destructor disposes of the instance on each failing
        // return below.
        ctx = m2_defs::NewInstance();
        if (ctx == nullptr) return false;
        MIRTKnowlLink::Init(ctx);
        MIRTMemImage::Init(ctx);
        MIRTPIL::KbEntry* kbArray = nullptr;
        if (LoadPil(ctx, pilPath, ModFiles::NameOrigin::Engine, INT32_MAX, kbArray) != 0) return false;
        // An address within the loaded memory; callers use it only as a distance from Start(),
        // which can be compared between two loads.
        root = reinterpret_cast<uintptr_t>(kbArray);
        // Hands the filled permanent memory over as block and size; from here on this object owns
        // it and the destructor frees it.
        const int32_t status = m2_defs::RunExport(ctx, "WriteLingwareImage", [&](InstanceContext* c) {
            MIRTMem::LiberateFixedPartition(c, block, size);
        });
        return status == 0 && block != nullptr && size > 0;
    }
    uintptr_t Start() const { return reinterpret_cast<uintptr_t>(block); }
};

}  // namespace

// With oldBase 0x10000, Slot(8, 0x20) stores 0x10020 in bytes 8 to 15 and appends 8 to offsets.
// The sum is taken in 64 bits, so it does not wrap at 32. The offset must not be negative, and
// calling twice for one offset lists it twice.
void ImageSpec::Slot(int32_t offset, uint32_t target) {
    const uint64_t v = uint64_t{oldBase} + target;
    // Grows the block with zeros just far enough for the slot; data that is already longer keeps
    // its size.
    if (data.size() < static_cast<std::size_t>(offset) + 8) data.resize(static_cast<std::size_t>(offset) + 8, '\0');
    for (int32_t i = 0; i < 8; ++i) data[static_cast<std::size_t>(offset + i)] = static_cast<char>(v >> (8 * i));
    offsets.push_back(offset);
}

// Assembles the value from single bytes, highest first, so the slot needs no alignment and the
// host's byte order does not matter.
uint64_t SlotValue(const void* block, int32_t offset) {
    const auto* p = static_cast<const uint8_t*>(block) + offset;
    uint64_t v = 0;
    for (int32_t i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Everything of the image in front of its data block.
static std::string BytesBeforeData(InstanceContext* ctx, const ImageSpec& spec) {
    BF::HeaderTable fields = ExpectedPilHeader(ctx);
    BF::SetHeaderField(ctx, fields, BF::kFieldFileType, "FILETYPE",
                       spec.fileType.empty() ? MIRTMemImage::kImageFileType : spec.fileType, BF::kCheckEqual);
    BF::SetHeaderFieldInt(ctx, fields, BF::kFieldFixAddr, "FIXADDR", spec.fixAddr, BF::kCheckNone);
    // The in-memory file is named by the raw addresses of this buffer and of length, so neither
    // may move or be resized until the file is closed.
    std::string header(BF::kBannerScanLimit + BF::kMaxHeaderText + 64, '\0');
    uint32_t length = 0;
    BF::BinFile* f = nullptr;
    int32_t dataOffset = 0;
    BF::CreateBinFile(ctx, f, MemName(header.data(), &length, header.size()), fields, BF::kNoCompression, dataOffset,
                      ModFiles::NameOrigin::Host);
    BF::CloseBinFile(ctx, false, f);
    // Cuts the oversized buffer down to the bytes the header really took.
    header.resize(length);

    std::string out = header;
    Put32(out, spec.firstCheck);
    Put32(out, spec.oldBase);
    Put32(out, static_cast<uint32_t>(spec.data.size()));
    Put32(out, spec.root);
    // The filler puts the data block on an 8-byte boundary of the image (plus misalign).
    const auto pos = static_cast<int32_t>(out.size() % 8);
    // Adding 16 keeps the left side of the remainder positive. With pos 5 and misalign 0, n is 3
    // and the data starts at a multiple of 8; with misalign 1, n is 4 and it starts one byte past.
    int32_t n = (spec.misalign - pos + 16) % 8;
    // The first filler byte holds the filler's own length, so there is at least one: n of 0
    // becomes a full 8 bytes.
    const auto filler = static_cast<uint8_t>(n == 0 ? 8 : n);
    out.push_back(static_cast<char>(filler));
    out.append(filler - 1u, '\0');
    return out;
}

// A prefix of 0x148 bytes gives oldBase 0x60000148. Changing oldBase does not alter the prefix
// length, as it is written in four fixed bytes; fileType, fixAddr and misalign go into the prefix
// and must be set before this call.
void PlaceForMapping(InstanceContext* ctx, ImageSpec& spec) {
    spec.oldBase = kMappedPlace + static_cast<uint32_t>(BytesBeforeData(ctx, spec).size() % kMappedAlign);
}

std::string ImageBytes(InstanceContext* ctx, const ImageSpec& spec) {
    std::string out = BytesBeforeData(ctx, spec);
    out += spec.data;
    // A relocCount that is set replaces only the number written; the offsets that follow are still
    // all of spec.offsets.
    Put32(out, static_cast<uint32_t>(spec.relocCount.value_or(static_cast<int32_t>(spec.offsets.size()))));
    for (int32_t o : spec.offsets) Put32(out, static_cast<uint32_t>(o));
    Put32(out, spec.finalCheck);
    return out;
}

std::string WriteLingwareImage(const std::string& pilPath, const std::string& binPath) {
    // Both blocks stay allocated together, so they lie at different addresses and distance cannot
    // be 0.
    LoadedBlock a, b;
    if (!a.Load(pilPath) || !b.Load(pilPath)) return pilPath + ": cannot be read";
    if (a.size != b.size || a.root - a.Start() != b.root - b.Start()) return pilPath + ": reads differ";
    // Unsigned, so it may wrap when b lies below a; vb - va below wraps the same way and the
    // comparison still holds.
    const uint64_t distance = uint64_t{b.Start()} - a.Start();
    const auto size = static_cast<uint64_t>(a.size);
    ImageSpec spec;
    // Must come before root and the slots, which are computed from oldBase.
    PlaceForMapping(a.ctx, spec);
    spec.data.assign(static_cast<const char*>(a.block), static_cast<std::size_t>(a.size));
    spec.root = spec.oldBase + static_cast<uint32_t>(a.root - a.Start());
    const auto* other = static_cast<const char*>(b.block);
    for (int32_t o = 0; static_cast<uint64_t>(o) + 8 <= size; o += 8) {
        // Read from spec.data, which Slot changes below; it overwrites only the eight bytes just
        // read, so later words still hold what was loaded.
        const uint64_t va = SlotValue(spec.data.data(), o);
        const uint64_t vb = SlotValue(other, o);
        if (va == vb) continue;
        // With a at 0x5000 and b at 0x3000, the words 0x5010 and 0x3010 differ by the distance and
        // give target 0x10. An address just past the block's end is refused too, as its offset
        // equals size.
        if (vb - va != distance || va < a.Start() || va - a.Start() >= size) {
            char where[64];
            std::snprintf(where, sizeof where, "%d", o);
            return pilPath + ": the word at offset " + where + " of its memory depends on where it lies";
        }
        spec.Slot(o, static_cast<uint32_t>(va - a.Start()));
    }
    if (spec.data.size() % 8 != 0) {
        // A tail shorter than a word holds no address; it must read the same both times.
        const std::size_t tail = spec.data.size() / 8 * 8;
        // Compared without relocation: a difference here cannot be expressed as a slot.
        if (spec.data.compare(tail, std::string::npos, other + tail, spec.data.size() - tail) != 0) {
            return pilPath + ": the end of its memory depends on where it lies";
        }
    }
    const std::string bytes = ImageBytes(a.ctx, spec);
    return WriteBytesToFile(binPath, bytes) ? "" : binPath + ": cannot be written";
}

}  // namespace mirt::lingwrite
