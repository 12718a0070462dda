// Writes the seed corpus of every fuzz target that has a seed writer:
//   seed_writer <out>   gives <out>/seeds-<target>/ for each of them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz/seeds/SeedWriter.h"
#include "runtime/platform/Platform.h"

namespace mirt::fuzzseeds {
namespace {

// The map is a function-local static, so it exists by the time the first Registration constructor
// uses it, whatever the order in which static objects of different source files are built.
std::map<std::string, SeedWriter>& Writers() {
    static std::map<std::string, SeedWriter> writers;
    return writers;
}

}  // namespace

// Registering a target name twice keeps the later writer.
Registration::Registration(const char* target, SeedWriter writer) { Writers()[target] = writer; }

// Binary mode keeps line-end bytes unchanged; a second seed of the same name overwrites the first.
void SeedDir::Add(std::string_view name, std::string_view bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, not an error.
std::string SeedDir::Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace mirt::fuzzseeds

int main(int argc, char** argv) {
    using namespace mirt;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    for (const auto& entry : fuzzseeds::Writers()) {
        const std::string& target = entry.first;
        const fuzzseeds::SeedWriter writer = entry.second;
        const std::filesystem::path dir = std::filesystem::path(argv[1]) / ("seeds-" + target);
        // Clears the seeds of an earlier run, so that renamed ones do not linger and the count
        // below covers this run only.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        InstanceContext* ctx = m2_defs::NewInstance();
        int32_t status = 0;
        {
            // The inner block ends the capture before the messages below are printed.
            platform::ConsoleCapture quiet;
            status = m2_defs::RunExport(ctx, "SeedWriter",
                                        [&](InstanceContext* c) { writer(c, fuzzseeds::SeedDir(dir.string())); });
        }
        m2_defs::DisposeInstance(ctx);
        const auto count = static_cast<int>(
            std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
        // A writer that succeeds but leaves no file also counts as failed. The first failure ends
        // the run, so later targets are not written.
        if (status != 0 || count == 0) {
            std::fprintf(stderr, "seeds of %s: status %d, %d seeds\n", target.c_str(), static_cast<int>(status), count);
            return 1;
        }
        std::printf("seeds of %s: %d\n", target.c_str(), count);
    }
    return 0;
}
