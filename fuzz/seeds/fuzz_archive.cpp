// Seeds of fuzz_archive: one byte n, n bytes of member name, then a protected
// archive with two members, for each bucket count the reader accepts.
#include <string>

#include "fuzz/seeds/SeedWriter.h"
#include "tools/lingwrite/ArchiveWriter.h"

MIRT_FUZZ_SEEDS(fuzz_archive) {
    using mirt::lingwrite::ArchiveLayout;
    for (uint32_t buckets : {101u, 1731u}) {
        ArchiveLayout layout;
        layout.buckets = buckets;
        layout.members = {{"lw/de.pil", "German lingware bytes"}, {"corpus.sig", std::string(700, 'x')}};
        const std::string archive = mirt::lingwrite::BuildArchive(ctx, layout);
        for (const std::string member : {"lw/de.pil", "corpus.sig"}) {
            std::string seed(1, static_cast<char>(member.size()));
            seeds.Add("buckets" + std::to_string(buckets) + "-" + member.substr(0, 2), seed + member + archive);
        }
    }
}
