// Arbitrary bytes as a lingware file, read as the resource manager reads one:
// open, fix permanent memory to the announced size, read, build and dispose
// of the KB list. No input may crash or touch memory out of bounds. An empty
// corpus directory given on the command line is first filled with fixtures.
#include <cstdint>
#include <cstring>
#include <string>

#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MemName.h"
#include "tests/support/PilSeeds.h"
#include "tools/lingwrite/PilWriter.h"

namespace {

using namespace mirt;

// Files announcing more permanent memory than this are not read further.
constexpr int32_t kMemLimit = 64 << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTKnowlLink::Init(ctx);
    for (int i = 1; i < *argc; ++i) {
        if ((*argv)[i][0] != '-') testsupport::WritePilSeedsIfEmpty(ctx, (*argv)[i]);
    }
    m2_defs::DisposeInstance(ctx);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTKnowlLink::Init(ctx);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    uint32_t length = static_cast<uint32_t>(size);
    const std::string name = lingwrite::MemName(bytes.data(), &length, bytes.size());
    MIRTPIL::KbEntry* kbArray = nullptr;
    lingwrite::LoadPil(ctx, name, ModFiles::NameOrigin::Host, kMemLimit, kbArray);
    MIRTKnowlDef::KbListNode* list = nullptr;
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) { MIRTPIL::BuildKbList(c, kbArray, list); });
    for (const MIRTKnowlDef::KbListNode* n = list; n != nullptr; n = n->next) {
        if (n->type == MIRTKnowlDef::KBType::KBTypeStrParams) (void)MIRTPIL::StrParamsText(n->words).size();
    }
    MIRTPIL::DisposeKbList(ctx, list);
    m2_defs::DisposeInstance(ctx);
    return 0;
}
