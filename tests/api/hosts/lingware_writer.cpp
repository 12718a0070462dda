// Writes the minimal lingware into the directory given (ending in '/'; made
// when missing), for
// the hosts that start engines on it.
#include <cstdio>
#include <filesystem>
#include <string>

#include "resources/MIRTResources.h"
#include "runtime/m2_defs.h"
#include "tests/support/MinimalLingware.h"

int main(int argc, char** argv) {
    using namespace mirt;
    if (argc != 2) {
        std::fprintf(stderr, "usage: lingware_writer DIR/\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) return 1;
    bool ok = false;
    const std::string dir = argv[1];
    m2_defs::RunExport(ctx, "lingware_writer", [&](InstanceContext* c) {
        MIRTResources::Init(c);
        ok = testsupport::WriteMinimalLingware(c, dir);
    });
    m2_defs::DisposeInstance(ctx);
    if (!ok) std::fprintf(stderr, "lingware_writer: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
