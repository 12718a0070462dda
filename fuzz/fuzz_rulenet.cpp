// Arbitrary bytes loaded as a user preprocessing rule file (a network file
// when it begins with NETWORK, else a plain word list): both passes, the
// compiler, and everything freed. A syntax error unwinds as a fatal error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "resources/MIRTUserKnowl.h"
#include "resources/MIRTUserKnowlNet.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MemName.h"
#include "tests/support/RuleLingwareBuilder.h"

using namespace mirt;
namespace UK = MIRTUserKnowl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    UK::Init(ctx);
    const UK::RuleLingware lingware = testsupport::BuildRuleLingware(ctx, testsupport::StandardGraphemes());
    uint32_t length = static_cast<uint32_t>(size);
    const std::string name = lingwrite::MemName(data, &length, size);
    MIRTKnowlDef::PreprocKnowledge* k = nullptr;
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        bool ok = false;
        UK::LoadPreprocNetwork(c, "", name, "words", false, MIRTMem::MemKind::dynamic, lingware, k, ok,
                               ModFiles::NameOrigin::Host);
    });
    UK::DisposePreprocKnowledge(ctx, k);
    m2_defs::DisposeInstance(ctx);
    return 0;
}
