// Writes the minimal lingware into the directory given (ending in '/'; made
// when missing), for
// the hosts that start engines on it.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/MinimalLingware.h"

int main(int argc, char** argv) {
    using namespace mirt;
    if (argc != 2) {
        std::fprintf(stderr, "usage: lingware_writer DIR/\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    const std::string dir = argv[1];
    const bool ok = testsupport::WriteMinimalLingware(dir);
    if (!ok) std::fprintf(stderr, "lingware_writer: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
