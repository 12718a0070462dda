// Resource loading from files the input makes: two 16-bit lengths (low byte
// first) split the rest into "mirtconfig.txt", "mirt.pil" and "user.txt",
// written into a scratch directory that also holds the test voice's corpus
// signal file. The resources start on that directory, load a few
// configurations and the default lingware, export them to an engine (which
// loads the user files the configuration names) and end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "acoustic/MIRTCorp.h"
#include "engine/MIRTData.h"
#include "resources/MIRTResources.h"
#include "resources/MIRTResourcesExport.h"
#include "runtime/platform/Platform.h"
#include "tests/support/TempDir.h"
#include "tests/support/VoiceLingware.h"

using namespace mirt;
namespace R = MIRTResources;

namespace {

void Write(const std::string& path, const uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The scratch directory (removed when the process ends) with the test voice written into it.
const testsupport::TempDir& Dir() {
    static const testsupport::TempDir dir;
    static const bool written = [] {
        platform::ConsoleCapture quiet;
        return testsupport::WriteVoiceLingware(dir.Entry());
    }();
    (void)written;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const testsupport::TempDir& dir = Dir();
    std::size_t pos = 0;
    // The next part: its 16-bit length, then its bytes (cut to what is left).
    auto part = [&](const uint8_t*& bytes) {
        std::size_t n = pos + 1 < size ? static_cast<std::size_t>(data[pos] | data[pos + 1] << 8) : 0;
        pos = std::min(pos + 2, size);
        n = std::min(n, size - pos);
        bytes = data + pos;
        pos += n;
        return n;
    };
    const uint8_t* config = nullptr;
    const uint8_t* package = nullptr;
    const std::size_t configSize = part(config);
    const std::size_t packageSize = part(package);
    Write(dir.File("mirtconfig.txt"), config, configSize);
    Write(dir.File("mirt.pil"), package, packageSize);
    Write(dir.File("user.txt"), data + pos, size - pos);

    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    R::ResourcesRecord* resources = nullptr;
    m2_defs::RunExport(ctx, "Init", [&](InstanceContext* c) {
        R::Init(c);
        MIRTData::Init(c);
        MIRTCorp::Init(c);
        MIRTData::InstallUserLexLoaders(c);
    });
    m2_defs::RunExport(ctx, "Start", [&](InstanceContext* c) { R::StartupResources(c, dir.Entry(), resources); });
    if (resources != nullptr) {
        for (const std::string_view name : {"voice", "det", "a"}) {
            m2_defs::RunExport(ctx, "Load", [&](InstanceContext* c) {
                R::LingwareRecord* handle = nullptr;
                R::LoadConfiguration(c, resources, name, handle);
            });
        }
        m2_defs::RunExport(ctx, "Load", [&](InstanceContext* c) {
            R::LingwareRecord* handle = nullptr;
            R::LoadLingware(c, resources, "", "", handle);
        });
        m2_defs::RunExport(ctx, "Export", [&](InstanceContext* c) {
            R::ResourceExport* exportRec = nullptr;
            R::ExportAndLockResources(c, resources, dir.Entry(), exportRec);
            if (exportRec != nullptr) R::ReturnAndUnlockResources(c, resources, exportRec);
        });
        m2_defs::RunExport(ctx, "End", [&](InstanceContext* c) { R::TerminateResources(c, resources); });
    }
    m2_defs::DisposeInstance(ctx);
    return 0;
}
