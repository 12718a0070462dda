// Conversion between alphabets through IPA: input maps, language switches,
// syllable separators, exceptions lexicons, output maps and the X-SAMPA and
// single-phone services.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTPIL.h"
#include "runtime/MIRTMem.h"
#include "tests/linguistic/PhonConvFixture.h"
#include "tools/lingwrite/PAMapBuilder.h"
#include "tools/lingwrite/PilWriter.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

namespace PC = MIRTPhonConv;
using lingwrite::EnglishIPASym;
using lingwrite::EnglishPhoneSym;
using testsupport::PhonConvTest;

using MapsTest = PhonConvTest;
using Names = std::vector<std::string>;

TEST_F(MapsTest, SampaBecomesIPATextAndIPA) {
    const Text text = PhonText("x-MIRT-sampa_en-US", "h@-l@U");
    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.text, "(en-US)h@.l@U");
    const Text ipa = Convert("x-MIRT-sampa_en-US", "h@-l@U", "ipa_en-US");
    EXPECT_TRUE(ipa.ok);
    EXPECT_EQ(ipa.text, "h\u0259.l\u0259\u028A");
    // The text may be converted in its own buffer.
    char buffer[100] = "h@-l@U";
    bool inPlace = false;
    PC::ConvertPhonString(ctx, voice, nullptr, "x-MIRT-sampa_en-US", buffer, "ipa_en-US", buffer, 100, inPlace);
    EXPECT_TRUE(inPlace);
    EXPECT_EQ(std::string(buffer), ipa.text);
    // A bare target name takes the voice's language; X-SAMPA text reads back what MapPhonText wrote.
    EXPECT_EQ(Convert("x-MIRT-x-sampa", text.text, "ipa").text, ipa.text);
    EXPECT_EQ(Console(), "");
}

TEST_F(MapsTest, XSampaToPhonesSwitchesLanguages) {
    int16_t ipa[10];
    int16_t lang[10];
    bool ok = false;
    // "(de)" is the language de-de, which has no symbol here.
    PC::XSampaToPhones(ctx, voice, "(en-US)D@(de)aU", ipa, 10, lang, 10, ok);
    EXPECT_TRUE(ok);
    const int16_t en = EnglishPhoneSym("{L:en-US}");
    const int16_t de = -1;
    EXPECT_EQ(std::vector<int16_t>(ipa, ipa + 5),
              (std::vector<int16_t>{EnglishIPASym("D"), EnglishIPASym("@"), EnglishIPASym("a"), EnglishIPASym("U"), 0}));
    EXPECT_EQ(std::vector<int16_t>(lang, lang + 5), (std::vector<int16_t>{en, en, de, de, 0}));
    // Text before the first switch has the empty language; the capacity less one is filled.
    PC::XSampaToPhones(ctx, voice, "D@aU", ipa, 3, lang, 10, ok);
    EXPECT_EQ(std::vector<int16_t>(ipa, ipa + 3), (std::vector<int16_t>{EnglishIPASym("D"), EnglishIPASym("@"), 0}));
    EXPECT_EQ(std::vector<int16_t>(lang, lang + 3), (std::vector<int16_t>{-1, -1, 0}));
}

TEST_F(MapsTest, LanguageSwitchesFollowTheirGrammar) {
    struct Case {
        const char* text;
        int16_t language;  // of the phone a
        bool ok;
    };
    const int16_t gb = EnglishPhoneSym("{L:en-GB}");
    const int16_t de = EnglishPhoneSym("{L:de-DE}");
    const std::vector<Case> cases = {
        {"(en-GB)a", gb, true}, {"(en_GB)a", gb, true},  {"(de)a", -1, true},  // de-de: no symbol
        {"(d)a", 0, false},     {"(deuu)a", 0, false},   {"(de-G)a", 0, false}, {"(deu-GB)a", -1, true},
        {"(de-DE)a", de, true},
    };
    for (const Case& c : cases) {
        int16_t ipa[10] = {};
        int16_t lang[10] = {};
        bool ok = !c.ok;
        PC::XSampaToPhones(ctx, voice, c.text, ipa, 10, lang, 10, ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ipa[0], EnglishIPASym("a")) << c.text;
            EXPECT_EQ(lang[0], c.language) << c.text;
        }
    }
    EXPECT_NE(Console().find("*** unknown x-MIRT-x-sampa phone '('"), std::string::npos);
}

TEST_F(MapsTest, UnmappableTextAndUnknownAlphabetsWarn) {
    bool ok = true;
    EXPECT_EQ(IPANames("x-MIRT-x-sampa", "(deu)a", ok), Names{});
    EXPECT_FALSE(ok);
    EXPECT_EQ(Console(),
              "*** unknown x-MIRT-x-sampa phone '('\n"
              "----- WARNING 905: cannot map phonetic string; unknown phones encountered\n");
    IPANames("x-MIRT-cyrillic", "a", ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Console(), "----- WARNING 905: unknown phonetic alphabet 'x-MIRT-cyrillic'\n");
    const Text text = PhonText("x-MIRT-sampa_en-US", "h@x");
    EXPECT_FALSE(text.ok);
    EXPECT_NE(Console().find("WARNING 905: cannot map phonetic string"), std::string::npos);
}

TEST_F(MapsTest, EverySegmentNeedsAMapOfItsLanguage) {
    bool ok = false;
    // A bare name finds its map by the alphabet and reads language switches.
    EXPECT_EQ(IPANames("x-MIRT-sampa", "h@", ok), (Names{"h", "@"}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(IPANames("x-MIRT-sampa", "h@(de-DE)a", ok), (Names{}));
    EXPECT_FALSE(ok);
    // A name with its language reads "(" as text.
    IPANames("x-MIRT-sampa_en-US", "(en-US)h@", ok);
    EXPECT_FALSE(ok);
    // "ipa" found by its alphabet serves every language of the text.
    std::strcpy(voice->paInpMaps->maps[3]->rec->alphabet, "ipa_en-US");
    EXPECT_EQ(IPANames("ipa", "a(en-GB)b", ok), (Names{"a", "b"}));
    EXPECT_TRUE(ok);
}

TEST_F(MapsTest, SyllableSeparatorsAreCleanedInSwitchedText) {
    struct Case {
        const char* text;
        Names ipa;
    };
    const std::vector<Case> cases = {
        {".a", {"a"}},
        {"a..b", {"a", "{#WB}", "b"}},
        {"a.b", {"a", ".", "b"}},
        {"a..", {"a"}},
        {"a.", {"a"}},
        {"a.(de)..b", {"a", "{#WB}", "b"}},
    };
    // The text of (de) maps through "ipa" like the rest; only its language differs.
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(IPANames("ipa", c.text, ok), c.ipa) << c.text;
        EXPECT_TRUE(ok) << c.text;
    }
    // Text of a map without switches keeps its separators.
    bool ok = false;
    EXPECT_EQ(IPANames("x-MIRT-sampa_en-US", "-@--", ok), (Names{".", "@", ".", "."}));
}

TEST_F(MapsTest, TheFirstExceptionsLexiconThatMatchesWins) {
    MIRTLex::Lexicon* first = nullptr;
    MIRTLex::Lexicon* second = nullptr;
    MIRTLex::NewLexicon(ctx, MIRTMem::MemKind::dynamic, first);
    MIRTLex::NewLexicon(ctx, MIRTMem::MemKind::dynamic, second);
    MIRTLex::InsertEntry(ctx, first, 0, 0, "h", "D");
    MIRTLex::InsertEntry(ctx, second, 0, 0, "h@", "V");
    PC::ExceptionLexica lexica;
    lexica.lexica[2] = first;
    lexica.lexica[5] = second;
    bool ok = false;
    EXPECT_EQ(IPANames("x-MIRT-sampa_en-US", "h@ h@", ok, &lexica), (Names{"D", "@", ".", "D", "@"}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Console(), "");
    // Only the second matches here; a word with two entries uses the first with a message.
    MIRTLex::InsertEntry(ctx, second, 0, 0, "l", "n");
    MIRTLex::InsertEntry(ctx, second, 0, 0, "l", "m");
    EXPECT_EQ(IPANames("x-MIRT-sampa_en-US", "@l", ok, &lexica), (Names{"@", "m"}));
    EXPECT_EQ(Console(), "*** ambiguous entries in phonetic exceptions lexicon\n");
}

TEST_F(MapsTest, SyllableMarksNeedAnExactTarget) {
    // An alphabet with h and @ only: its nearest symbol for "." is a phone, so syllable marks go.
    auto entry = [&](const char* ipa) {
        lingwrite::PAOutDef d;
        d.value = EnglishPhoneSym(ipa);
        d.seq = {EnglishIPASym(ipa)};
        MIRTKnowl::PhoneFeat f{};
        MIRTKnowl::GetIPAPhoneFeatures(ctx, voice->ipaProp, voice->tables->implIds, EnglishIPASym(ipa), f);
        d.item1 = f;
        return d;
    };
    voice->paOutMaps->maps[4] = lingwrite::BuildPAOutMap(ctx, "small_en-US", {entry("h"), entry("@")});
    const Text t = Convert("x-MIRT-sampa_en-US", "h@-h@", "small_en-US");
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.text, "h@h@");
    // The fixture's own alphabet has "-": the mark stays.
    EXPECT_EQ(Convert("x-MIRT-sampa_en-US", "h@-h@", "x-MIRT-mirtpa_en-US").text, "h@-h@");
    EXPECT_FALSE(Convert("x-MIRT-sampa_en-US", "h@", "nomap_en-US").ok);
}

TEST_F(MapsTest, MapPhoneByNameGivesAtMostSixIPASymbols) {
    int16_t ids[PC::kPhoneIPAIds];
    PC::MapPhoneByName(ctx, voice, "en-US", static_cast<uint16_t>(EnglishPhoneSym("t_S")), ids);
    EXPECT_EQ(std::vector<int16_t>(ids, ids + 4),
              (std::vector<int16_t>{EnglishIPASym("t"), EnglishIPASym("_"), EnglishIPASym("S"), 0}));
    // A language whose own map spells p with seven IPA symbols: six, no 0.
    const int16_t p = EnglishIPASym("p");
    voice->paInpMaps->maps[4] =
        lingwrite::BuildPAInpMap(ctx, "x-MIRT-mirtpa_en-GB", {{"p", {p, p, p, p, p, p, EnglishIPASym("b")}}});
    std::fill_n(ids, PC::kPhoneIPAIds, int16_t{-5});
    PC::MapPhoneByName(ctx, voice, "en-GB", static_cast<uint16_t>(EnglishPhoneSym("p")), ids);
    EXPECT_EQ(std::vector<int16_t>(ids, ids + 6), (std::vector<int16_t>(6, p)));
}

TEST_F(MapsTest, MapIPAToPAStrGivesTargetSymbols) {
    MIRTData::PhoneEle* head = nullptr;
    MIRTData::PhoneEle* tail = nullptr;
    bool ok = false;
    PC::MapPhonString(ctx, voice, nullptr, "ipa", "t\u0361\u0283a\u026A", MIRTMem::MemKind::working, head, tail, ok);
    ASSERT_TRUE(ok);
    uint16_t syms[3] = {0, 0, 7};
    int32_t count = 0;
    PC::MapIPAToPAStr(ctx, voice, head, "", syms, 2, count, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(count, 2);
    std::vector<uint16_t> expected = Phones({"t_S", "a_I"});
    expected.push_back(7);
    EXPECT_EQ(std::vector<uint16_t>(syms, syms + 3), expected);
    // Template prosody's service: IPA ids to the own alphabet.
    const int16_t ipa[] = {EnglishIPASym("i"), EnglishIPASym(":"), 0};
    PC::MapPhoneIdsToPAStr(ctx, voice, ipa, syms, 3);
    EXPECT_EQ(syms[0], EnglishPhoneSym("i:"));
}

TEST_F(MapsTest, EveryPhoneSurvivesTheRoundOfAlphabets) {
    const char* round[] = {"x-MIRT-mirtpa_en-US", "x-MIRT-sampa_en-US", "ipa", "x-MIRT-x-sampa",
                           "x-MIRT-mirtpa_en-US"};
    const int64_t before = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working);
    for (const lingwrite::EnglishPhone& p : lingwrite::EnglishPhones()) {
        // Between two m, so that syllable and word marks stand inside the text.
        std::string text = std::string("m") + p.own + "m";
        const std::string start = text;
        for (int32_t k = 0; k + 1 < 5; ++k) {
            const Text t = Convert(round[k], text, round[k + 1]);
            ASSERT_TRUE(t.ok) << p.own << " " << round[k] << " -> " << round[k + 1] << ": " << text;
            text = t.text;
        }
        EXPECT_EQ(text, start) << p.own;
    }
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working), before);
    EXPECT_EQ(Console(), "");
}

// What the map transducers of the test saw, and the IPA symbol the input map's one replaces.
std::vector<std::string> g_seen;
uint16_t g_from = 0;
uint16_t g_to = 0;

TEST_F(MapsTest, MapTransducersRewriteTheListsAndMayAskForMarkers) {
    PC::MapTransducers calls;
    calls.transduceIPA = [](InstanceContext*, const MIRTKnowlDef::VoiceKnowledge*, const MIRTKnowlDef::FstRecord*,
                            MIRTMem::MemKind, MIRTData::PhoneEle*& list) {
        for (MIRTData::PhoneEle* e = list; e != nullptr; e = e->next) {
            if (e->symbol == g_from) e->symbol = g_to;
        }
    };
    calls.transduce = [](InstanceContext*, const MIRTKnowlDef::VoiceKnowledge*, const MIRTKnowlDef::FstRecord*,
                         MIRTMem::MemKind, MIRTData::PhoneEle*& list) {
        for (const MIRTData::PhoneEle* e = list; e != nullptr; e = e->next) {
            g_seen.push_back(lingwrite::EnglishPhoneNames().at(e->symbol - 1u));
        }
    };
    PC::SetMapTransducers(ctx, calls);
    MIRTKnowlDef::FstRecord inFst{};
    MIRTKnowlDef::FstRecord outFst{};
    outFst.modeDigits = 10;  // asks for alphabet and language markers
    voice->paInpMaps->maps[0]->fst = &inFst;
    voice->paOutMaps->maps[1]->fst = &outFst;
    g_from = static_cast<uint16_t>(EnglishIPASym("@"));
    g_to = static_cast<uint16_t>(EnglishIPASym("V"));
    g_seen.clear();
    const Text t = Convert("x-MIRT-mirtpa_en-US", "D@", "x-MIRT-sampa_en-US");
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.text, "DV");
    EXPECT_EQ(g_seen, (Names{"{V:x-MIRT-mirtpa}", "{L:en-US}", "D", "{V:x-MIRT-mirtpa}", "{L:en-US}", "V"}));
    // Without the tens digit the output transducer sees the symbols alone.
    outFst.modeDigits = 1;
    g_seen.clear();
    Convert("x-MIRT-mirtpa_en-US", "D", "x-MIRT-sampa_en-US");
    EXPECT_EQ(g_seen, (Names{"D"}));
}

TEST_F(MapsTest, DetailedTracesShowEachMapping) {
    MIRTData::Switches(ctx).traceLevel = 2;
    Convert("x-MIRT-sampa_en-US", "h@-@U#", "x-MIRT-x-sampa_en-US");
    const std::string trace = Console();
    for (const char* line : {"phone mapping: IPA ( h @ . @ U {#WB} )\n", "phone mapping: IPA(h) -> h (dist 0)\n",
                             "phone mapping: IPA(.) -> syllsep\n", "phone mapping: IPA(@ U) -> @U (dist 0)\n",
                             "phone mapping: IPA(#) -> wordsep\n"}) {
        EXPECT_NE(trace.find(line), std::string::npos) << line << trace;
    }
}

TEST_F(MapsTest, TheLingwareFileHoldsTheSameVoice) {
    testsupport::TempDir dir;
    ASSERT_TRUE(lingwrite::WriteEnglishVoiceLingware(ctx, dir.Entry()));
    // Loaded and linked in an instance of its own, as the resource manager does.
    InstanceContext* lw = m2_defs::NewInstance();
    MIRTPhonConv::Init(lw);
    MIRTPIL::Init(lw);
    MIRTKnowlLink::Init(lw);
    MIRTPIL::KbEntry* kbs = nullptr;
    ASSERT_EQ(lingwrite::LoadPil(lw, dir.File("mirt.pil"), ModFiles::NameOrigin::Engine, 1 << 26, kbs), 0);
    MIRTKnowlDef::KbListNode* list = nullptr;
    ASSERT_EQ(MIRTPIL::BuildKbList(lw, kbs, list), 0);
    MIRTKnowlDef::LwPackageDescr descr{};
    MIRTKnowlLink::InitLwPackageDescr(lw, descr);
    ASSERT_EQ(MIRTKnowlLink::LinkLingwarePackage(lw, list, false, descr), 0);
    const MIRTKnowlDef::VoiceKnowledge* loaded = MIRTKnowlLink::FirstVoice(descr);
    ASSERT_NE(loaded, nullptr);
    char out[100] = {};
    bool ok = false;
    MIRTPhonConv::ConvertPhonString(lw, loaded, nullptr, "x-MIRT-sampa_en-US", "tSi:z#h@-l@U", "ipa", out, 100, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(out), Convert("x-MIRT-sampa_en-US", "tSi:z#h@-l@U", "ipa").text);
    MIRTPhonConv::MapPhonText(lw, loaded, "x-MIRT-mirtpa_en-US", "Dæt", out, 100, ok);
    EXPECT_EQ(std::string(out), "(en-US)D{t");
    MIRTKnowlLink::DisposeLwPackage(lw, descr);
    m2_defs::DisposeInstance(lw);
}

}  // namespace
}  // namespace mirt
