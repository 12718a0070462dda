// Arbitrary bytes read as a lingware file, as the resource manager reads one:
// opened, read into a permanent partition of the size the file announces
// (at most 64 MB), turned into its KB list and freed. Seeded with the
// voice and corpus KBs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "runtime/MIRTMem.h"
#include "runtime/platform/Platform.h"
#include "tests/support/MemName.h"

using namespace mirt;
namespace BF = MIRTBinFiles;

constexpr int32_t kMaxMemory = 64 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTKnowlLink::Init(ctx);
    uint32_t length = static_cast<uint32_t>(size);
    const std::string name = testsupport::MemName(data, &length, size);
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        BF::HeaderTable fields{};
        BF::ClearHeaderFields(c, fields);
        BF::SetDefaultHeaderFields(c, "PIL", fields, BF::kCheckNone);
        MIRTKnowl::SetLingwareVersionFields(c, fields, "0", "0", "");
        char fullName[MIRTPIL::kNameLen];
        int32_t memSize = 0;
        if (MIRTPIL::OpenPIL(c, "", name, fields, fullName, sizeof fullName, memSize, ModFiles::NameOrigin::Host) != 0) {
            return;
        }
        MIRTMem::FixMemKindSize(c, MIRTMem::MemKind::permanent, std::min(memSize, kMaxMemory));
        MIRTPIL::KbEntry* kbArray = nullptr;
        MIRTPIL::ReadPIL(c, kbArray);
        MIRTKnowlDef::KbListNode* list = nullptr;
        MIRTPIL::BuildKbList(c, kbArray, list);
        MIRTPIL::DisposeKbList(c, list);
    });
    m2_defs::DisposeInstance(ctx);
    return 0;
}
