// Builds the kal diphone corpus signal file:
//   mirt_kal_corpus <kallpc16k.group> <out.sig>
// The phones take the default symbol numbers (DefaultKalSymbols); a voice
// with another phone table builds its corpus through BuildDiphoneCorpus.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "tests/support/MinimalLingware.h"
#include "tools/voicebuild/corpus/DiphoneCorpus.h"

int main(int argc, char** argv) {
    using namespace mirt;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <group file> <corpus signal file>\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    voicebuild::GroupFile group;
    std::string error;
    if (!voicebuild::ReadGroupFileAt(argv[1], group, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string out = argv[2];
    const std::string leaf = out.substr(out.find_last_of('/') + 1);
    voicebuild::CorpusBuild build;
    if (!voicebuild::BuildDiphoneCorpus(group, voicebuild::DefaultKalSymbols(), leaf, build, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const std::string& s : build.skipped) std::fprintf(stderr, "skipped %s\n", s.c_str());
    const bool written = testsupport::WriteInOwnInstance(
        "mirt_kal_corpus", [&](InstanceContext* ctx) { return build.writer.WriteSignalFile(ctx, out); });
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d diphones, %" PRId64 " samples (%.1f s of speech), %zu elements, %zu context pairs, %.2f s\n",
                out.c_str(), build.diphones, build.samples,
                static_cast<double>(build.samples) / voicebuild::kKalSampleRate, build.writer.memElements.size(),
                build.writer.memPairs.size(), seconds);
    return 0;
}
