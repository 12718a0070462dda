// Writes memory images (".bin"): the binary data-file header, then the frame
// around a data block with its relocation offsets, either from a block given
// word by word (tests) or from a lingware file as the engine reads it (the
// demo voice). The engine itself only reads images. Every call works in the
// instances it is given or makes; none shares state with another thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/m2_defs.h"

namespace mirt::lingwrite {

struct ImageSpec {
    std::string data;         // the data block as it lay at oldBase
    uint32_t oldBase = 0x10000;
    uint32_t root = 0;        // address in the old block, 0 for none
    std::vector<int32_t> offsets;  // relocation offsets of 8-byte slots
    int32_t fixAddr = 0;
    std::string fileType;     // empty: the engine's image type
    uint32_t firstCheck = 0x1653F4A;
    uint32_t finalCheck = 0x1653F4A;
    std::optional<int32_t> relocCount;  // the count written; none: offsets.size()
    // Places the data block this many bytes past an 8-byte boundary of the image.
    int32_t misalign = 0;

    // Writes the old address oldBase + target into the slot at offset and lists it.
    void Slot(int32_t offset, uint32_t target);
};

// Sets oldBase to a place where the engine can map the image file so that its
// data block lies at oldBase and needs no relocation; call before Slot.
void PlaceForMapping(InstanceContext* ctx, ImageSpec& spec);
// The bytes of the image file.
std::string ImageBytes(InstanceContext* ctx, const ImageSpec& spec);
// The 8-byte little-endian slot at offset of a block.
uint64_t SlotValue(const void* block, int32_t offset);

// Writes the image of the permanent memory that reading the lingware file
// pilPath fills into binPath. The file is read twice, into blocks at two
// addresses: a word whose two values differ by exactly the blocks' distance and
// point into the blocks is an address slot; any other difference (an address
// outside the block, contents that depend on where the block lies) refuses the
// image. Returns an empty text on success, else what went wrong.
std::string WriteLingwareImage(const std::string& pilPath, const std::string& binPath);

}  // namespace mirt::lingwrite
