// Arbitrary bytes as a memory image: used in memory as the host would hand it
// over (exactly as long as the input, so any read past it is caught), and read
// as an image file from an in-memory file. Neither may crash, read or write out
// of bounds, or hold memory after a failure.
#include <cstdint>
#include <cstring>
#include <vector>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTMemImage.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MemName.h"

namespace {

using namespace mirt;
namespace BF = MIRTBinFiles;
namespace MI = MIRTMemImage;

// Expected header of a lingware image: nothing but the version is checked.
BF::HeaderTable Expected(InstanceContext* ctx) {
    BF::HeaderTable fields{};
    BF::ClearHeaderFields(ctx, fields);
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ConsoleCapture quiet;
    std::vector<uint8_t> bytes(data, data + size);
    {
        InstanceContext* ctx = m2_defs::NewInstance();
        MI::Init(ctx);
        m2_defs::RunExport(ctx, "UseImage", [&](InstanceContext* c) {
            BF::HeaderTable fields = Expected(c);
            uintptr_t root = 0;
            void* copy = nullptr;
            int32_t copySize = 0;
            MI::UseBinImageInMemory(c, bytes.data(), bytes.size(), root, fields, copy, copySize);
            if (copy != nullptr) MIRTOS::HeapDeallocate(c, copy, static_cast<std::size_t>(copySize > 0 ? copySize : 1));
        });
        m2_defs::DisposeInstance(ctx);
    }
    {
        InstanceContext* ctx = m2_defs::NewInstance();
        MI::Init(ctx);
        uint32_t length = static_cast<uint32_t>(bytes.size());
        m2_defs::RunExport(ctx, "LoadImage", [&](InstanceContext* c) {
            BF::HeaderTable fields = Expected(c);
            uintptr_t root = 0;
            bool loaded = false;
            char found[512];
            MI::LoadLingwareImage(c, "", lingwrite::MemName(bytes.data(), &length, bytes.size()),
                                  ModFiles::NameOrigin::Host, root, fields, found, sizeof found, loaded);
            if (loaded) {
                void* block = nullptr;
                int32_t blockSize = 0;
                MIRTMem::LiberateFixedPartition(c, block, blockSize);
                MI::FreeBlock(c, block, blockSize);
            }
        });
        m2_defs::DisposeInstance(ctx);
    }
    return 0;
}
