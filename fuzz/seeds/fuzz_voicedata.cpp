// Seeds of fuzz_voicedata: phone-string files with the matching signature,
// another one and none, and the disk test voice's corpus signal file.
#include <cstdio>
#include <string>

#include "fuzz/seeds/SeedWriter.h"
#include "lingware/MIRTBinFiles.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/VoiceLingware.h"

MIRT_FUZZ_SEEDS(fuzz_voicedata) {
    namespace TS = mirt::testsupport;
    mirt::MIRTBinFiles::Init(ctx);
    mirt::MIRTBinFiles::FixHeaderDate(ctx, 26, 12, 2026);
    const struct {
        const char* name;
        mirt::lingwrite::PhoneStringSignature kind;
    } phones[] = {{"phone-matching", mirt::lingwrite::PhoneStringSignature::matching},
                  {"phone-other", mirt::lingwrite::PhoneStringSignature::other},
                  {"phone-missing", mirt::lingwrite::PhoneStringSignature::missing}};
    for (const auto& p : phones) {
        // The scratch file lies in the seed directory itself, so it has to be removed after
        // reading or it would stay behind as one more seed.
        const std::string path = seeds.PathOf("scratch");
        if (!mirt::lingwrite::WritePhoneStringFile(ctx, path, 424242, p.kind)) continue;
        // The first byte tells the two file kinds apart: 0 for phone strings, 1 for the corpus
        // signal. The count constructor is needed because a "\0" literal would convert to an empty
        // string.
        seeds.Add(p.name, std::string(1, '\0') + mirt::fuzzseeds::SeedDir::Slurp(path));
        std::remove(path.c_str());
    }
    // Must outlive the Slurp below, which reads from this directory.
    TS::TempDir dir;
    if (TS::WriteVoiceLingware(dir.Entry())) {
        seeds.Add("corpus", std::string(1, '\1') + mirt::fuzzseeds::SeedDir::Slurp(dir.File("corpus.sig")));
    }
}
