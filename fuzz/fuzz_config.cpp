// Arbitrary bytes loaded as a configuration file, then a few lookups from the
// blocks a file is likely to name, with references substituted, and the table freed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "resources/MIRTUserKnowl.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MemName.h"

using namespace mirt;
namespace UK = MIRTUserKnowl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    UK::Init(ctx);
    uint32_t length = static_cast<uint32_t>(size);
    const std::string name = lingwrite::MemName(data, &length, size);
    UK::ConfigTable* config = nullptr;
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        UK::LoadConfigFile(c, "", name, config, ModFiles::NameOrigin::Host);
        char value[2048];
        bool found = false;
        for (std::string_view block : {"***ROOT***", "a", "b", "en"}) {
            for (std::string_view param : {"a", "B", "MIRTCONFIGPATH"}) {
                UK::GetConfigParam(c, config, block, param, value, sizeof value, found);
            }
            UK::ConfigParamEquals(c, config, block, "a", "OFF");
            UK::ConfigBlockExists(c, config, block);
        }
        UK::DisposeConfig(c, config);
    });
    m2_defs::DisposeInstance(ctx);
    return 0;
}
