/*
 * Produces three seeds in memory: an array holding nothing but its nil entry, a package with many
 * kinds of entry, and that same package compressed. The writer functions only append to a
 * PilWriter, whose bytes are taken at the end, and the directory function then puts each seed into
 * a numbered file.
 */
#include "tests/support/PilSeeds.h"

#include <filesystem>
#include <fstream>

#include "lingware/MIRTKnowlDef.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;
namespace {

using KT = MIRTKnowlDef::KBType;

// A package with every attribute and inline KB, a shared record and its back-reference.
PilWriter Package(InstanceContext* ctx) {
    PilWriter w(ctx);
    // Counts the 13 entries below plus the closing nil entry; adding or removing an entry means
    // changing this number too.
    w.KbArray(14);
    w.Entry(0, KT::KBTypePkgStart);
    w.PkgRef(4, "voice");
    w.Entry(0, KT::KBTypePkgAttrib);
    w.NewShared(90, 1);
    w.String("name");
    w.Entry(0, KT::KBTypePkgAttrib);
    // Names the same pair, 90 and 1, as the record above, which has to be written first for the
    // reference to have a target.
    w.BackRef(90, 1);
    w.Entry(0, KT::KBTypePkgRef);
    w.PkgRef(9, "text");
    w.Entry(0, KT::KBTypeVoiceAttrib);
    w.VoiceAttrib("Anna", "an", "de");
    w.Entry(0, KT::KBTypeGenderAge);
    w.GenderAge("female", "adult");
    w.Entry(0, KT::KBTypePathList);
    w.PathList("a/\nb/");
    w.Entry(26, KT::KBTypeUserDataName);
    w.UserDataNames({"a", "b", "c", "d"});
    w.Entry(0, KT::KBTypeUserLexCons);
    w.UserLexCons({{"noun", 1, true, {"a", "b", "c", "d"}}});
    w.Entry(0, KT::KBTypeExternPhonStr);
    w.ExternPhonStr("phon.str", 3);
    w.Entry(22, KT::KBTypeNumParams);
    w.NumParams(1, -2, 0.5F, 1e6F);
    w.Entry(25, KT::KBTypeStrParams);
    w.StrParams("abcdefghijklmnopqrstu");
    w.Entry(0, KT::KBTypeTTSLevel);
    w.TTSLevel(3, 1);
    w.NilEntry();
    return w;
}

}  // namespace

std::vector<std::string> PilSeedFiles(InstanceContext* ctx) {
    std::vector<std::string> seeds;
    PilWriter empty(ctx);
    empty.KbArray(1);
    empty.NilEntry();
    seeds.push_back(empty.Bytes());
    PilWriter package = Package(ctx);
    seeds.push_back(package.Bytes());
    PilOptions lzw;
    lzw.compression = MIRTBinFiles::kLzwCompression;
    // Taken from the same writer as the plain seed, so the two differ only in the options.
    seeds.push_back(package.Bytes(lzw));
    return seeds;
}

bool WritePilSeedsIfEmpty(InstanceContext* ctx, const std::string& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return false;
    // A directory that already holds something is left as it is and counts as success.
    if (!std::filesystem::is_empty(dir, ec)) return true;
    int n = 0;
    for (const std::string& seed : PilSeedFiles(ctx)) {
        std::ofstream out(std::filesystem::path(dir) / ("seed-" + std::to_string(n++) + ".pil"), std::ios::binary);
        out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
    }
    return true;
}

}  // namespace mirt::testsupport
