// Memory images (".bin"): the knowledge of a lingware file written out as one
// block with the list of its address slots, loaded by reading the block and
// moving every slot by the distance between the old and the new address.
// Three kinds, told by the header field "FIXADDR": relocatable (0),
// fixed-address (the address the image must lie at) and invariant (-1: no
// addresses inside, any 8-byte aligned place).
//
// Per instance, from the instance's thread. A block loaded from a file, and the
// copy made of a relocatable image handed over in memory, become the instance's
// permanent memory (MIRTMem.CreateFixedPartition); the resource manager takes
// them back with MIRTMem.LiberateFixedPartition and returns them with FreeBlock.
// Such a block comes from the process heap, or, for a file whose data block can
// lie at its old base, is a private copy-on-write mapping of the file there
// (nothing to relocate, pages read as they are used). Fixed-address and
// invariant images are used in place, never written, and stay the host's.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTBinFiles.h"
#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTMemImage {

// The check values in front of and behind the frame.
inline constexpr int32_t kCheckValue = 0x1653F4A;
// Relocation offsets read from a file at a time.
inline constexpr int32_t kOffsetChunk = 20000;
// Working memory a file load takes (header table, messages and one chunk of offsets).
inline constexpr int32_t kWorkBufferSize = 83424;
// Header field "FIXADDR" of an invariant image.
inline constexpr int32_t kInvariantFixAddr = -1;
// Bytes of an address slot named by a relocation offset.
inline constexpr int32_t kSlotSize = 8;
// "FILETYPE" of the images this engine reads: it names the record layout (64-bit
// pointers, this version of the records), so an image of another layout is refused.
inline constexpr std::string_view kImageFileType = "BIN-LP64-1";
// Length of a memory image whose end the host did not give.
inline constexpr uint64_t kUnknownLength = 0;

struct Vars {
    int32_t peak;        // working memory
    int32_t chunkCount;  // chunks of relocation offsets read by the last file load
    int32_t lastChunk;   // offsets in its last chunk
};

// Registers "MIRTMemImage" and initialises the modules it uses.
void Init(InstanceContext* ctx);

// Loads the image name: "MIRTBINADDR <address>" (from the host only), an in-memory
// file name ending in ".bin" (from the host only), or a file along pathList. fields
// holds the expected header on entry (its "FILETYPE" is checked against the
// image type here) and the image's header on return; foundName receives the name
// it was found under. An empty name only clears fields. On success loaded := TRUE
// and root := the root object. Returns the instance's status.
int32_t LoadLingwareImage(InstanceContext* ctx, std::string_view pathList, std::string_view name,
                          ModFiles::NameOrigin origin, uintptr_t& root, MIRTBinFiles::HeaderTable& fields,
                          char* foundName, int32_t foundNameCap, bool& loaded);

// Reads a relocatable or invariant image file into a new block (base, size) and
// relocates it; after a failure nothing is held (base nullptr).
int32_t LoadBinImageFromFile(InstanceContext* ctx, std::string_view name, std::string_view pathList,
                             ModFiles::NameOrigin origin, void*& base, int32_t& size, uintptr_t& root,
                             char* foundName, int32_t foundNameCap, MIRTBinFiles::HeaderTable& fields);

// Returns a block of a lingware load (of an image or a lingware file) to where it came from.
void FreeBlock(InstanceContext* ctx, void*& block, int32_t size);

// Uses the image at address (length bytes, or kUnknownLength). A relocatable image
// is relocated into a new process-heap block (copy, copySize); the others are used
// in place (copy nullptr). Everything is checked before anything is touched.
int32_t UseBinImageInMemory(InstanceContext* ctx, const uint8_t* address, uint64_t length, uintptr_t& root,
                            MIRTBinFiles::HeaderTable& fields, void*& copy, int32_t& copySize);

}  // namespace mirt::MIRTMemImage
