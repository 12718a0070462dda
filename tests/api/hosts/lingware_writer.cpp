// Writes the minimal lingware into the directory given (ending in '/'; made
// when missing), and with a second directory the voice lingware into that
// one, for the hosts that start engines and make channels on them.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lingwrite/MinimalLingware.h"
#include "tests/support/VoiceLingware.h"

namespace {

bool Write(const std::string& dir, bool (*writer)(const std::string&)) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (writer(dir)) return true;
    std::fprintf(stderr, "lingware_writer: cannot write into %s\n", dir.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mirt::testsupport;
    using namespace mirt::lingwrite;
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: lingware_writer DIR/ [VOICE_DIR/]\n");
        return 2;
    }
    bool ok = Write(argv[1], &WriteMinimalLingware);
    if (argc == 3) ok = Write(argv[2], &WriteVoiceLingware) && ok;
    return ok ? 0 : 1;
}
