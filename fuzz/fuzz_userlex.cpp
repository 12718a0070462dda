// Arbitrary bytes read as a user lexicon file and as a phonetic-exceptions
// lexicon file (an in-memory file the host mapped to a plain name), for the
// English fixture voice with a full-form and a morpheme category and its
// alphabets, so that alphabet lines and phonetic strings in SAMPA and the own
// alphabet are read; the lexicons made are freed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/MIRTData.h"
#include "linguistic/MIRTPhonConv.h"
#include "lingware/MIRTLex.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tools/lingwrite/MemName.h"

using namespace mirt;
namespace KD = MIRTKnowlDef;

namespace {

// One instance with the voice for every run: building the fixture voice costs more than a run.
struct Setup {
    InstanceContext* ctx = m2_defs::NewInstance();
    KD::VoiceKnowledge voice{};
    Setup() {
        platform::ConsoleCapture quiet;
        MIRTData::Init(ctx);
        MIRTLex::Init(ctx);
        MIRTPhonConv::Init(ctx);
        lingwrite::FillEnglishVoice(ctx, voice);
        voice.userLexCatCount = 2;
        BoundedText(voice.userLexCatName[0]).Assign("N");
        voice.userLexCatValue[0] = 3;
        BoundedText(voice.userLexCatText3[0]).Assign("[");
        BoundedText(voice.userLexCatName[1]).Assign("PRE");
        voice.userLexCatFlag[1] = 1;
        BoundedText(voice.userLexCatText1[1]).Assign("+");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Setup setup;
    InstanceContext* ctx = setup.ctx;
    KD::VoiceKnowledge& voice = setup.voice;
    platform::ConsoleCapture quiet;
    uint32_t length = static_cast<uint32_t>(size);
    const std::string mapped = lingwrite::MemName(data, &length, size);
    MIRTOS::AddFileNameMapping(ctx, "user.txt", mapped, ModFiles::NameOrigin::Host);
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        bool fullMade = false, morphMade = false, made = false, opened = false, read = false;
        MIRTLex::Lexicon* full = nullptr;
        MIRTLex::Lexicon* morph = nullptr;
        MIRTLex::Lexicon* phon = nullptr;
        MIRTData::LoadUserLexicon(c, &voice, fullMade, full, morphMade, morph, "", "user.txt", opened, read);
        MIRTData::LoadPhonExceptionsLexicon(c, &voice, made, phon, "", "user.txt", opened, read);
        MIRTLex::DisposeLexicon(c, full);
        MIRTLex::DisposeLexicon(c, morph);
        MIRTLex::DisposeLexicon(c, phon);
    });
    MIRTOS::DeleteFileNameMapping(ctx, "user.txt", mapped);
    return 0;
}
