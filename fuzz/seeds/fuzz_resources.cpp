// Seeds of fuzz_resources: the test voice's package with configurations that
// name "user.txt" as a user lexicon, rule file or phonetic-exceptions lexicon
// (each with a matching file), and the language-detection package with its
// configuration.
#include <string>

#include "fuzz/seeds/SeedBytes.h"
#include "fuzz/seeds/SeedWriter.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tests/support/TempDir.h"
#include "tests/support/VoiceLingware.h"

namespace {

using mirt::fuzzseeds::SeedBytes;

// Config and package each follow their own 16-bit length, so neither may exceed 65535 bytes. The
// user file comes last and has no length: it is whatever remains.
std::string Input(const std::string& config, const std::string& package, const std::string& user) {
    SeedBytes b;
    b.Le16(static_cast<int32_t>(config.size())).Raw(config);
    b.Le16(static_cast<int32_t>(package.size())).Raw(package);
    return b.Raw(user).Bytes();
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_resources) {
    namespace TS = mirt::testsupport;
    TS::TempDir voiceDir;
    TS::TempDir detDir;
    // If either package cannot be written, no seed is added at all, not even those that need only
    // the other one.
    if (!TS::WriteVoiceLingware(voiceDir.Entry()) || !mirt::lingwrite::WriteMinimalLingware(detDir.Entry())) return;
    // Both packages are read into strings here, so the seeds do not depend on the temporary
    // directories any more.
    const std::string voice = mirt::fuzzseeds::SeedDir::Slurp(voiceDir.File("mirt.pil"));
    const std::string det = mirt::fuzzseeds::SeedDir::Slurp(detDir.File("mirt.pil"));
    const struct {
        const char* name;
        const char* kind;
        const char* user;
    } users[] = {
        {"userlex", "USERLEX", "! words\nN Haus haUs\nN ( Boot bo:t\nX foo bar\n"},
        {"preproc", "USERPREPROC", "NETWORK net PRODUCTIONS Pa = W . CONTEXTS CONTEXT DEFAULT = ENABLE net Pa ."},
        {"phonlex", "USERPHONLEX", "! exceptions\nXX 'a:' 'a'\nXX 'e' 'i'\n"},
    };
    for (const auto& u : users) {
        // The kind goes into two setting names: USERLEX gives MIRTAUTOUSERLEX = 'OFF' and
        // MIRTUSERLEX0 = 'user.txt'. The kind must therefore be spelled as in the setting names.
        const std::string config = std::string("cfg 'voice' (\n MIRTMAINFILE = 'mirt.pil'\n MIRTAUTO") + u.kind +
                                   " = 'OFF'\n MIRT" + u.kind + "0 = 'user.txt'\n)\n";
        seeds.Add(u.name, Input(config, voice, u.user));
    }
    seeds.Add("plain", Input("cfg 'voice' ( MIRTMAINFILE = 'mirt.pil' )\n", voice, ""));
    seeds.Add("det", Input("cfg 'det' ( MIRTMAINFILE = 'mirt.pil' )\nMIRTLINGWAREPATH = './'\n", det, ""));
}
