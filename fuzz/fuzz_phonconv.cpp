// Arbitrary text as phonetic text of the English fixture voice: the own-alphabet
// reader, the conversion between every pair of its alphabets (with a phonetic
// exceptions lexicon), IPA text and X-SAMPA reading must stay inside their
// buffers, end, and give back all the working memory they take.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lingware/MIRTLex.h"
#include "linguistic/MIRTPhonConv.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"

namespace {

using namespace mirt;
namespace PC = MIRTPhonConv;

// Built once and kept for all runs. Get must be called before the working memory is measured, so
// that nothing taken while building counts against a run.
struct Fixture {
    InstanceContext* ctx = nullptr;
    MIRTKnowlDef::VoiceKnowledge* voice = nullptr;
    PC::ExceptionLexica lexica;
};

Fixture& Get() {
    static Fixture f = [] {
        Fixture x;
        x.ctx = m2_defs::NewInstance();
        PC::Init(x.ctx);
        x.voice = lingwrite::BuildEnglishVoice(x.ctx);
        MIRTLex::Lexicon* lex = nullptr;
        MIRTLex::NewLexicon(x.ctx, MIRTMem::MemKind::permanent, lex);
        MIRTLex::InsertEntry(x.ctx, lex, 0, 0, "h@", "hE");
        MIRTLex::InsertEntry(x.ctx, lex, 0, 0, "k", "g");
        // A second entry for "k", so that a lookup also meets a word with more than one
        // replacement.
        MIRTLex::InsertEntry(x.ctx, lex, 0, 0, "k", "t");
        x.lexica.lexica[1] = lex;
        return x;
    }();
    return f;
}

// Every source is paired with every target, 5 x 6 = 30 conversions a run. The lists differ on
// purpose: some names carry a language in one list and not in the other.
const char* const kSources[] = {"x-MIRT-mirtpa_en-US", "x-MIRT-sampa_en-US", "x-MIRT-x-sampa", "ipa", "x-MIRT-sampa"};
const char* const kTargets[] = {"x-MIRT-mirtpa_en-US", "x-MIRT-sampa_en-US", "x-MIRT-x-sampa_en-US", "ipa_en-US",
                                "ipa", ""};

// Compares for equality, so memory kept and memory freed twice over both abort. It runs after each
// group of calls, which keeps a failure close to its cause.
void CheckWorking(InstanceContext* ctx, int64_t before) {
    if (MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working) != before) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Fixture& f = Get();
    InstanceContext* ctx = f.ctx;
    platform::ConsoleCapture quiet;
    const uint8_t mode = data[0];
    // 1 to 64 ids, often too few for the text, so that the full-buffer paths run too; the text
    // buffer below has four bytes for each id.
    const int32_t cap = 1 + data[1] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const int64_t working = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working);

    std::vector<uint16_t> ids(static_cast<std::size_t>(cap));
    bool ok = false;
    PC::StringToPhones(ctx, PC::PhoneTable(f.voice), text, ids.data(), cap, ok, (mode & 1) != 0);
    std::vector<char> out(static_cast<std::size_t>(cap) * 4);
    const auto outCap = static_cast<int32_t>(out.size());
    // The whole id buffer goes in, whatever ok says; ids not written are still 0. The 6 must match
    // the length of kTargets. Mode 7 picks target 1 and, with its low three bits set, also the
    // reader's flag, the space and the lexica.
    PC::PhonesToString(ctx, f.voice, ids.data(), cap, kTargets[mode % 6], '-', (mode & 2) != 0 ? ' ' : '\0',
                       out.data(), outCap, ok);
    CheckWorking(ctx, working);

    const PC::ExceptionLexica* lexica = (mode & 4) != 0 ? &f.lexica : nullptr;
    for (const char* source : kSources) {
        for (const char* target : kTargets) {
            // The same out buffer serves every pair without being cleared, so each call starts on
            // what the last one left there.
            PC::ConvertPhonString(ctx, f.voice, lexica, source, text, target, out.data(), outCap, ok);
            CheckWorking(ctx, working);
        }
        PC::MapPhonText(ctx, f.voice, source, text, out.data(), outCap, ok);
        CheckWorking(ctx, working);
    }
    // Both arrays have exactly cap elements, so a write past either one is caught.
    std::vector<int16_t> ipa(static_cast<std::size_t>(cap));
    std::vector<int16_t> lang(static_cast<std::size_t>(cap));
    PC::XSampaToPhones(ctx, f.voice, text, ipa.data(), cap, lang.data(), cap, ok);
    uint16_t syms[4] = {};
    PC::MapPhoneIdsToPAStr(ctx, f.voice, ipa.data(), syms, 4);
    CheckWorking(ctx, working);
    return 0;
}
