// Arbitrary bytes read as a lingware file, as the resource manager reads one:
// opened, read into a permanent partition of the size the file announces
// (at most 64 MB), turned into its KB list and freed. Seeded with the
// voice and corpus KBs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/ReadPil.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MemName.h"

using namespace mirt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTKnowlLink::Init(ctx);
    uint32_t length = static_cast<uint32_t>(size);
    const std::string name = lingwrite::MemName(data, &length, size);
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        MIRTKnowlDef::KbListNode* list = fuzzing::ReadKbList(c, name);
        MIRTPIL::DisposeKbList(c, list);
    });
    m2_defs::DisposeInstance(ctx);
    return 0;
}
