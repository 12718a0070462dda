// Template prosody of the X-SAMPA kind over arbitrary transcriptions and phone
// lists of the English fixture voice. The input gives: the two alignment
// penalties, the scale of the similarity tables and whether hints exist; the
// recorded phrases of the set (IPA symbols), whether a second set serves de-DE,
// the trace level; then a phone list whose phones may carry PHONEMEXSAMPA
// commands with arbitrary text, PHONEMEEND and PROSODYCONTEXT commands, with
// syllable, word and phrase boundaries between them. Nothing may be left in
// dynamic memory, and no record may keep a link into the released working memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "acoustic/MIRTTmplProso.h"
#include "acoustic/MIRTUSel.h"
#include "acoustic/MIRTUSelAux.h"
#include "fuzz/TmplProsoRun.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/FixtureUSel.h"
#include "tests/support/FuzzBytes.h"
#include "tests/support/ItemBuilders.h"
#include "tools/lingwrite/PAMapBuilder.h"
#include "tests/support/TmplSetBuilder.h"

using namespace mirt;
namespace KD = MIRTKnowlDef;
using MIRTData::CommandKind;
using lingwrite::EnglishIPASym;
using lingwrite::EnglishPhoneSym;
using testsupport::FuzzBytes;

namespace {

// Pieces that transcriptions are made of; any other byte is taken as it is.
const char* const kPieces[] = {"(en-US)", "(de-DE)", "(en)", "(", ")", "t", "E", "n", "s", "k", "t_S", "<p>",
                               ".", "i:", "@", "eI", "_", ":", "3`", "r\\", "{", " ", "u"};
constexpr size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];
const char* const kIPA[] = {"t", "E", "n", "s", "k", "S", "i", ":", "@", "e", "I", "<p>", ".", "_"};
constexpr size_t kIPACount = sizeof kIPA / sizeof kIPA[0];

// Joins up to 63 draws into one text. A byte below 200 picks a piece by its remainder, so 45 gives
// 45 % 23 = 22, the last piece; 200 to 254 take a further byte as a raw character, and 255 adds a
// long run.
std::string Transcription(FuzzBytes& in) {
    std::string s;
    for (int32_t n = in.U8() % 64; n > 0; --n) {
        const uint8_t b = in.U8();
        if (b < 200) {
            s += kPieces[b % kPieceCount];
        } else if (b == 255) {
            // At most 255 * 4 = 1020 characters for one draw, far more than a piece adds, so that
            // the text can outgrow buffers meant for ordinary transcriptions.
            s.append(static_cast<size_t>(in.U8()) * 4, 't');  // long ones
        } else {
            // The result lies in 1..255 (a byte of 254 gives 255, a byte of 255 gives 1), so no
            // NUL can cut the text short.
            s += static_cast<char>(1 + in.U8() % 255);
        }
    }
    return s;
}

// Symbol numbers start at 1 here: with nrSyms 60, a byte of 59 gives 60 and a byte of 60 wraps to
// 1. nrSyms must be above 0, or the remainder divides by zero.
uint16_t Phone(FuzzBytes& in, int32_t nrSyms) {
    const uint8_t b = in.U8();
    if (b == 255) return static_cast<uint16_t>(in.U8());  // any number, also beyond the table
    return static_cast<uint16_t>(1 + b % nrSyms);
}

// Makes a list of at most 64 steps, fewer when the input runs out. The texts of the transcriptions
// go into the caller's vector, which has to live as long as the list is in use.
MIRTData::PhoneEle* PhoneList(InstanceContext* ctx, FuzzBytes& in, int32_t nrSyms, std::vector<std::string>& texts) {
    testsupport::PhoneListBuilder b(ctx);
    bool any = false;
    for (int32_t n = 0; n < 64 && in.More(); ++n) {
        const uint8_t kind = in.U8() % 8;
        // The first step adds a phone whatever its kind, so a boundary can't open the list. Kinds
        // 3 and up bring a phone of their own, which means that a command drawn below comes right
        // after a new phone; kinds 0 to 2 later in the list add just a boundary, so several may
        // follow one another.
        if (!any || kind >= 3) {
            b.Phone(Phone(in, nrSyms));
            any = true;
        }
        switch (kind) {
            case 0: b.Syll(static_cast<int16_t>(in.U8() % 5)); break;
            case 1: b.Word(static_cast<int16_t>(in.U8() % 5)); break;
            case 2:
                b.Phrase(static_cast<int16_t>(in.U8() % 4), static_cast<MIRTData::PhraseType>(in.U8() % 10));
                break;
            case 3:
            case 4:
                texts.push_back(Transcription(in));
                b.With({{CommandKind::PHONEMEXSAMPA, 0, texts.back()}});
                break;
            case 5: b.With({{CommandKind::PHONEMEEND}}); break;
            case 6:
                // The slot number runs from -1 to 1, so one of the three values lies below the
                // first slot.
                b.With({{CommandKind::PROSODYCONTEXT, static_cast<int32_t>(in.U8() % 3) - 1,
                         in.U8() % 2 == 0 ? "news" : "NONE"}});
                break;
            default: break;
        }
    }
    return b.Take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzBytes in(data, size);
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTUSel::Init(c); });
    {
        KD::VoiceKnowledge* k = nullptr;
        KD::USelParams params{};
        MIRTData::LwKnowledge lw{};
        MIRTData::VoiceInstance voice{};
        testsupport::TmplSetBuilder en(ctx);
        testsupport::TmplSetBuilder de(ctx);
        m2_defs::RunExport(ctx, "Voice", [&](InstanceContext* c) {
            k = lingwrite::BuildEnglishVoice(c);
            k->tmplParams[0] = in.I16();
            k->tmplParams[1] = in.I16();
            KD::PhonSimFunc sim = lingwrite::EnglishSimTables();
            // The voice's own tables, or distances in whole alignment units.
            const int16_t unit = in.U8() % 2 == 0 ? 1 : 1000;
            // The tables and w0 are scaled by the same unit, which keeps their proportions. With
            // unit 1000 an entry fits 16 bits up to 32 (32000); 33 would already give 33000.
            for (int16_t& w : sim.tabF) w = static_cast<int16_t>(w * unit);
            sim.w0 = unit;
            std::vector<lingwrite::HintDef> hints;
            if (in.U8() % 2 != 0) {
                // The first hint pairs t with two sequences, t S and k alone; the second pairs E
                // with the single sequence e I. Otherwise the list stays empty and the function is
                // built without hints.
                hints = {{{EnglishIPASym("t")}, {{EnglishIPASym("t"), EnglishIPASym("S")}, {EnglishIPASym("k")}}},
                         {{EnglishIPASym("E")}, {{EnglishIPASym("e"), EnglishIPASym("I")}}}};
            }
            k->phonSimFunc = lingwrite::BuildPhonSimFunc(c, sim, hints);
        });
        // k is null until the Voice run above has set it, so the chain from voice through lw to k
        // can't be closed earlier.
        lw.voice = k;
        voice.knowledge = &lw;
        testsupport::USelChannel ch(ctx, &voice);
        // Both sets draw their phrases from the input, also when de is not attached to the voice
        // afterwards, so the meaning of the following bytes doesn't depend on that choice.
        for (testsupport::TmplSetBuilder* b : {&en, &de}) {
            b->kind = 1;
            b->alphabetSym = EnglishPhoneSym("{V:x-MIRT-x-sampa}");
            b->nucleusProp = lingwrite::EnglishImplIds().slots[90];
            // These are the five vowels among the symbols of kIPA. The phones of a syllable are
            // drawn freely, so a recorded syllable may have no nucleus or more than one.
            for (const char* v : {"i", "I", "e", "E", "@"}) b->nuclei.insert(EnglishIPASym(v));
            b->phrTemplates = {testsupport::AnyPhrTemplate()};
            b->syllTemplates = {testsupport::AnySyllTemplate(0, 4)};
            for (int32_t p = in.U8() % 3; p > 0; --p) {
                // A phrase may have no syllables at all, but a syllable gets one to four phones
                // and is never empty.
                std::vector<testsupport::TmplSyllable> syllables(in.U8() % 4);
                for (auto& s : syllables) {
                    s.resize(1 + in.U8() % 4);
                    for (auto& phone : s) {
                        phone = {EnglishIPASym(kIPA[in.U8() % kIPACount]), static_cast<int16_t>(in.U8())};
                    }
                }
                b->AddPhrase(syllables);
            }
        }
        // The language is what tells the two sets apart, and it has to be set before Build is
        // called on them.
        en.languageSym = EnglishPhoneSym("{L:en-US}");
        de.languageSym = EnglishPhoneSym("{L:de-DE}");
        // Slot 0 keeps its zero from the initialisation of voice, and the count is one above the
        // highest slot filled: 2 with en alone, 3 once de sits in slot 2.
        voice.tmplContexts[1] = en.Build();
        voice.tmplContextCount = 2;
        if (in.U8() % 2 != 0) {
            voice.tmplContexts[2] = de.Build();
            voice.tmplContextCount = 3;
        }
        ch.channel.tmplContexts[0] = 1;
        // Slot 0 of the channel names en; slot 1 takes any index below the count, thus 0 or 1
        // without de and 0 to 2 with it. It must be drawn after the count is final.
        ch.channel.tmplContexts[1] = in.U8() % voice.tmplContextCount;
        const int16_t level = static_cast<int16_t>(in.U8() % 3);
        m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
            MIRTData::Switches(c).traceLevel = level;
            MIRTUSelAux::SetUSelKnowledge(c, k);
            MIRTUSelAux::SetUSelParams(c, &params);
            std::vector<std::string> texts;
            // The phone list is made by a callback inside the run and takes what input is left, so
            // all settings have been drawn before it. The second callback leaves the feature
            // records as they are.
            fuzzsupport::RunTmplProso(
                c, ch.channel, voice.tmplContextCount,
                [&] { return PhoneList(c, in, MIRTSymTab::NrSyms(c, k->tables->symTab2), texts); },
                [](MIRTUSelAux::FeatEle*) {});
        });
    }
    // The builders and the channel were made with ctx, so the block above ends their lives before
    // the instance goes.
    m2_defs::DisposeInstance(ctx);
    return 0;
}
