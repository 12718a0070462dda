// Seeds of fuzz_knowl_link: lingware files of voice packages (embedded parts,
// referenced parts, two voices, the disk test voice) and of the part packages,
// behind mode bytes that link them both ways.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "fuzz/seeds/SeedWriter.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "tools/lingwrite/KbListBuilder.h"
#include "tools/lingwrite/KbListPil.h"
#include "tests/support/TempDir.h"
#include "tests/support/VoiceLingware.h"

namespace {

using namespace mirt;
namespace TS = testsupport;

// The lingware file of the list that build makes.
std::string PilOf(InstanceContext* ctx, const fuzzseeds::SeedDir& seeds,
                  const std::function<void(mirt::lingwrite::KbListBuilder&)>& build) {
    // The package is built in memory, written to disk and read back, so a seed holds just what the
    // file writer produces. If the file is missing on reading, Slurp gives "" and the seed keeps
    // nothing but its mode byte.
    mirt::lingwrite::KbListBuilder builder(ctx);
    build(builder);
    // The list taken from the builder is released here by DisposeKbList, after the file has been
    // written from it.
    MIRTKnowlDef::KbListNode* list = builder.Take();
    const std::string path = seeds.PathOf("scratch");
    mirt::lingwrite::WriteKbListAsPil(ctx, list, path);
    MIRTPIL::DisposeKbList(ctx, list);
    const std::string bytes = fuzzseeds::SeedDir::Slurp(path);
    // The scratch file lies in the seed directory itself, so leaving it there would add a stray
    // seed without a mode byte. Removing it also frees the name for the next call.
    std::remove(path.c_str());
    return bytes;
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_knowl_link) {
    MIRTKnowlLink::Init(ctx);
    mirt::lingwrite::VoiceListSpec plain;
    plain.corpora = 1;
    // Copies plain, so the one corpus carries over; second below starts from the defaults instead.
    mirt::lingwrite::VoiceListSpec refs = plain;
    refs.refTextAna = refs.refSigGen = refs.refInvar = true;
    mirt::lingwrite::VoiceListSpec second;
    second.voiceName = "Bert";
    second.refSigGen = true;
    mirt::lingwrite::VoiceListSpec lexica = plain;
    lexica.fullformLexica = 2;
    lexica.morphemeLexica = 1;
    lexica.graphemicFsts = 2;
    // Voice packages take each fixture part (modes 1, 3, 5 with voice 0 and 1).
    const std::string voices[] = {
        PilOf(ctx, seeds, [&](mirt::lingwrite::KbListBuilder& b) { b.VoicePackage(plain); }),
        PilOf(ctx, seeds, [&](mirt::lingwrite::KbListBuilder& b) { b.VoicePackage(refs); }),
        PilOf(ctx, seeds, [&](mirt::lingwrite::KbListBuilder& b) {
            // One file with two voices: NextVoice continues the package that VoicePackage began,
            // so the order of the calls matters.
            b.VoicePackage(refs);
            b.NextVoice(second);
        }),
    };
    int32_t n = 0;
    for (const std::string& v : voices) {
        // 1 | 8 is 9 and 3 | 8 is 11, so the first package gives voice0-1, voice0-3, voice0-5,
        // voice0-9 and voice0-11. Three packages make 15 seeds.
        for (const uint8_t mode : {1, 3, 5, 1 | 8, 3 | 8}) {
            seeds.Add("voice" + std::to_string(n) + "-" + std::to_string(mode), std::string(1, static_cast<char>(mode)) + v);
        }
        ++n;
    }
    // Part packages link into the fixture voice (mode 0).
    seeds.Add("textana", std::string(1, '\0') + PilOf(ctx, seeds, [&](mirt::lingwrite::KbListBuilder& b) { b.TextAnaPackage(lexica); }));
    // The zero byte is made with the count constructor, because a "\0" literal would convert to an
    // empty string and lose the mode.
    seeds.Add("siggen", std::string(1, '\0') + PilOf(ctx, seeds, [&](mirt::lingwrite::KbListBuilder& b) { b.SigGenPackage(plain); }));
    seeds.Add("invar", std::string(1, '\0') + PilOf(ctx, seeds, [&](mirt::lingwrite::KbListBuilder& b) { b.InvarPackage(lexica); }));
    seeds.Add("user", std::string(1, '\0') + PilOf(ctx, seeds, [&](mirt::lingwrite::KbListBuilder& b) {
                  b.PkgStart(6);
                  b.Names("user", "lex");
                  b.Lex(MIRTKnowlDef::KBUse::KBUseFullformLex);
              }));
    TS::TempDir disk;
    // When the disk voice can't be written, its two seeds are skipped and those added above
    // remain.
    if (TS::WriteVoiceLingware(ctx, disk.Entry())) {
        const std::string pil = fuzzseeds::SeedDir::Slurp(disk.File("mirt.pil"));
        seeds.Add("disk-voice", std::string(1, '\1') + pil);
        seeds.Add("disk-voice-invar", std::string(1, '\5') + pil);
    }
}
