// Builds the kal diphone corpus signal file from the unpacked package:
//   mirt_kal_corpus <kal_diphone folder> <out.sig>
// The phones take the default symbol numbers (DefaultKalSymbols); a voice
// with another phone table builds its parts through BuildKalVoiceParts.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "tools/lingwrite/MinimalLingware.h"
#include "tools/voicebuild/corpus/KalVoiceParts.h"

int main(int argc, char** argv) {
    using namespace mirt;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <kal_diphone folder> <corpus signal file>\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string dir = argv[1];
    const voicebuild::KalSources sources{dir + "/group/kallpc16k.group", dir + "/festvox/kaldurtreeZ.scm"};
    const std::string out = argv[2];
    voicebuild::KalVoiceParts parts;
    std::string error;
    const bool built = lingwrite::WriteInOwnInstance("mirt_kal_corpus", [&](InstanceContext* ctx) {
        return voicebuild::BuildKalVoiceParts(ctx, sources, voicebuild::DefaultKalSymbols(), {}, out, parts, error);
    });
    if (!built) {
        std::fprintf(stderr, "%s\n", error.empty() ? "the corpus could not be built" : error.c_str());
        return 1;
    }
    for (const std::string& s : parts.skipped) std::fprintf(stderr, "skipped %s\n", s.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d diphones, %" PRId64 " samples (%.1f s of speech), %zu elements, %zu context pairs, %.2f s\n",
                out.c_str(), parts.diphones, parts.samples,
                static_cast<double>(parts.samples) / voicebuild::kKalSampleRate, parts.corpus.elements.eles.size(),
                parts.corpus.elements.memPairs.size(), seconds);
    return 0;
}
