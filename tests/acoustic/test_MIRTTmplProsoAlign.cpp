// Template prosody with template sets of IPA symbols: X-SAMPA transcriptions of
// phoneme markup aligned with the phones of the English fixture voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "acoustic/MIRTTmplProso.h"
#include "acoustic/MIRTTmplProsoEle.h"
#include "acoustic/MIRTUSel.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTPhonConv.h"
#include "runtime/BoundedText.h"
#include "runtime/ModPAL.h"
#include "tests/acoustic/CorpusFixture.h"
#include "tests/acoustic/TmplProsoFixture.h"
#include "tools/lingwrite/CorpusWriter.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/FixtureUSel.h"
#include "tests/support/ItemBuilders.h"
#include "tools/lingwrite/PAMapBuilder.h"
#include "tools/lingwrite/StrCat.h"
#include "tests/support/TmplSetBuilder.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTData::CommandKind;
using MIRTTmplProso::TPEle;
using lingwrite::EnglishIPASym;
using lingwrite::EnglishPhoneSym;
using testsupport::PhoneListBuilder;
using lingwrite::StrCat;

// What one working element holds: its symbol's name, the index of its record (-1 none).
struct Ele {
    std::string name;
    int32_t record;
    int32_t set;
    int32_t bndType;
    int32_t alphabet;
    int32_t language;

    bool operator==(const Ele&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ele& e) {
    return os << "{" << e.name << " r" << e.record << " s" << e.set << " b" << e.bndType << " a" << e.alphabet
              << " l" << e.language << "}";
}

int16_t Ipa(std::string_view name) { return EnglishIPASym(name); }
uint16_t Ph(std::string_view name) { return static_cast<uint16_t>(EnglishPhoneSym(name)); }

class TmplAlign : public testsupport::CorpusTest {
protected:
    static constexpr int32_t kDistanceUnit = 1000;

    void SetUp() override {
        CorpusTest::SetUp();
        m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTUSel::Init(c); });
        knowledge = lingwrite::BuildEnglishVoice(ctx);
        knowledge->phonSimFunc = lingwrite::BuildPhonSimFunc(ctx, SimTables(), Hints());
        SetPenalties(100, 100);
        lw.voice = knowledge;
        voice.knowledge = &lw;
        voice.tmplContextCount = 1;
        channel = std::make_unique<testsupport::USelChannel>(ctx, &voice);
        MIRTUSelAux::SetUSelKnowledge(ctx, knowledge);
        MIRTUSelAux::SetUSelParams(ctx, &params);
        builder = NewBuilder("en-US");
    }
    void TearDown() override {
        builders.clear();
        builder = nullptr;
        channel.reset();
        CorpusTest::TearDown();
    }

    // The voice's similarity tables with distances in whole alignment units: kinds 1000
    // apart, one step of a graded feature 10, a differing element 5.
    static KD::PhonSimFunc SimTables() {
        KD::PhonSimFunc sim = lingwrite::EnglishSimTables();
        for (int16_t& w : sim.tabF) w = static_cast<int16_t>(w * kDistanceUnit);
        sim.w0 = static_cast<int16_t>(sim.w0 * kDistanceUnit);
        return sim;
    }
    // "r\" lists "l"; "n" lists "@ n"; "u" lists "w".
    static std::vector<lingwrite::HintDef> Hints() {
        return {{{Ipa("r\\")}, {{Ipa("l")}}}, {{Ipa("n")}, {{Ipa("@"), Ipa("n")}}}, {{Ipa("u")}, {{Ipa("w")}}}};
    }

    void SetPenalties(int32_t phoneWithoutSegment, int32_t segmentWithoutPhone) {
        knowledge->tmplParams[0] = phoneWithoutSegment;
        knowledge->tmplParams[1] = segmentWithoutPhone;
    }

    // A builder of a set "news" of the X-SAMPA kind for a language; nuclei are the IPA vowels.
    testsupport::TmplSetBuilder* NewBuilder(std::string_view language) {
        builders.push_back(std::make_unique<testsupport::TmplSetBuilder>(ctx));
        testsupport::TmplSetBuilder* b = builders.back().get();
        b->kind = 1;
        b->alphabetSym = EnglishPhoneSym("{V:x-MIRT-x-sampa}");
        b->languageSym = EnglishPhoneSym(StrCat({"{L:", language, "}"}));
        b->nucleusProp = lingwrite::EnglishImplIds().slots[90];
        for (const char* v : {"i", "I", "e", "E", "{", "a", "A", "O", "U", "u", "V", "@", "3`"}) b->nuclei.insert(Ipa(v));
        b->phrTemplates = {testsupport::AnyPhrTemplate()};
        return b;
    }

    // Builds b's set as context index of the voice; slot 0 selects context 1.
    void Install(testsupport::TmplSetBuilder* b, int32_t index = 1) {
        const KD::ProsoTmplSet* set = b->Build();
        ASSERT_NE(set, nullptr);
        voice.tmplContexts[index] = set;
        voice.tmplContextCount = std::max(voice.tmplContextCount, index + 1);
        channel->channel.tmplContexts[0] = 1;
    }

    void SetTraceLevel(int16_t level) { MIRTData::Switches(ctx).traceLevel = level; }

    std::string Console() {
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }
    // The trace of the element list of the phones with the transcription.
    std::string TraceOf(std::string_view xsampa, const std::vector<std::string>& phones, int16_t level) {
        SetTraceLevel(level);
        Console();
        Elements(Transcribed(xsampa, phones).Take());
        SetTraceLevel(0);
        return Console();
    }

    // Phones of the own alphabet; the first carries the transcription.
    PhoneListBuilder Transcribed(std::string_view xsampa, const std::vector<std::string>& phones) {
        PhoneListBuilder b(ctx);
        for (size_t i = 0; i < phones.size(); ++i) {
            b.Phone(Ph(phones[i]));
            if (i == 0) b.With({{CommandKind::PHONEMEXSAMPA, 0, xsampa}});
        }
        return b;
    }

    // Calls f with the records of list in one call (list and records are freed afterwards).
    template <class F>
    void WithFeats(MIRTData::PhoneEle* list, F f) {
        EXPECT_EQ(Call([&] { testsupport::WithFeatList(ctx, list, f); }), 0) << message;
    }

    // The element list that template prosody builds of list.
    std::vector<Ele> Elements(MIRTData::PhoneEle* list) {
        std::vector<Ele> result;
        WithFeats(list, [&](MIRTUSelAux::FeatEle* feats) {
            MIRTData::WorkingMark mark(ctx);
            ASSERT_TRUE(MIRTTmplProso::TakeChannel(ctx, &channel->channel));
            std::vector<const MIRTUSelAux::FeatEle*> records;
            for (MIRTUSelAux::FeatEle* f = feats; f != nullptr; f = f->next) {
                MIRTFastLib::UnpackFeatWord(f->context, f->features);
                records.push_back(f);
            }
            TPEle* head = nullptr;
            MIRTTmplProso::BuildTPEleList(ctx, feats, head);
            for (const TPEle* e = head; e != nullptr; e = e->next) {
                const auto at = std::find(records.begin(), records.end(), e->feat);
                result.push_back({Name(e), at == records.end() ? -1 : static_cast<int32_t>(at - records.begin()),
                                  e->set, e->bndType, e->alphabet, e->language});
            }
        });
        return result;
    }

    // The durations template prosody gives the records of list (-1 unset).
    std::vector<int32_t> Durations(MIRTData::PhoneEle* list) {
        std::vector<int32_t> result;
        WithFeats(list, [&](MIRTUSelAux::FeatEle* feats) {
            MIRTTmplProso::ApplyTmplProso(ctx, &channel->channel, feats);
            for (const MIRTUSelAux::FeatEle* r = feats; r != nullptr; r = r->next) {
                result.push_back(r->duration == MIRTUSelAux::kNotSet ? -1 : r->duration);
            }
        });
        return result;
    }

    std::string Name(const TPEle* e) {
        if (MIRTTmplProso::IsBoundary(e)) return "|";
        if (e->symbols[0] == 0) return "";
        const KD::SymTable* table = e->alphabet == 1 ? knowledge->tables->symTab5 : knowledge->tables->symTab2;
        std::string s;
        for (int32_t k = 0; k < MIRTTmplProso::kSymbols && e->symbols[k] != 0; ++k) {
            char text[32] = {};
            MIRTSymTab::SymString(ctx, table, e->symbols[k], text, sizeof text);
            s += text;
        }
        return s;
    }

    int32_t Distance(std::string_view phone, const std::vector<std::string>& segment) {
        int32_t d = -1;
        Call([&] {
            ASSERT_TRUE(MIRTTmplProso::TakeChannel(ctx, &channel->channel));
            int16_t s[MIRTTmplProso::kSymbols] = {};
            for (size_t k = 0; k < segment.size(); ++k) s[k] = Ipa(segment[k]);
            d = MIRTTmplProso::PhoneDistance(ctx, Ph(phone), s);
        });
        return d;
    }

    // An IPA segment element linked to record r with the set and language of the fixture's context 1.
    static Ele Seg(std::string name, int32_t r, int32_t set = 1) {
        return {std::move(name), r, set, 0, 1, EnglishPhoneSym("{L:en-US}")};
    }
    static Ele Own(std::string name, int32_t r, int32_t set = 1) {
        return {std::move(name), r, set, 0, 0, EnglishPhoneSym("{L:en-US}")};
    }
    // A boundary element of a type among the segments.
    static Ele Bnd(int32_t type) { return {"|", -1, 1, type, 1, EnglishPhoneSym("{L:en-US}")}; }
    // Segments of a whole phrase: its first and last records have phrase boundaries before and after.
    static std::vector<Ele> Phrase(std::vector<Ele> inner) {
        inner.insert(inner.begin(), Bnd(3));
        inner.push_back(Bnd(3));
        return inner;
    }

    KD::VoiceKnowledge* knowledge = nullptr;
    KD::USelParams params{};
    MIRTData::LwKnowledge lw{};
    MIRTData::VoiceInstance voice{};
    std::unique_ptr<testsupport::USelChannel> channel;
    std::vector<std::unique_ptr<testsupport::TmplSetBuilder>> builders;
    testsupport::TmplSetBuilder* builder = nullptr;
};

TEST_F(TmplAlign, PhoneDistanceOfPausesMapsAndHints) {
    // The IPA pause is the symbol of the pause slot (20), as in the phone table; no other slot names it.
    knowledge->tables->implIds->slots[36] = lingwrite::EnglishIPASym("t");
    struct Case {
        const char* phone;
        std::vector<std::string> segment;
        int32_t distance;
    };
    const Case cases[] = {
        {"_", {"<p>"}, 0},          // both pauses
        {"_", {"t"}, 100000},       // only one is a pause
        {"t", {"<p>"}, 100000},
        {"t", {"t"}, 0},
        {"t", {"d"}, 5},            // voicing
        {"t", {"k"}, 30},           // three places apart
        {"t", {"E"}, 1000},         // consonant and vowel
        {"t_S", {"S"}, 0},          // the nearer part of a two-part phone counts
        {"t_S", {"t", "_", "S"}, 0},
        {"r", {"l"}, 1},            // the hint of the phone's IPA lists the segment
        {"n", {"@"}, 5},            // a hint sequence of the phone's IPA holds the segment
        {"w", {"u"}, 1},            // the hint of the segment lists the phone's IPA
        {"t", {":"}, 100000},       // a modifier alone is no segment
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Distance(c.phone, c.segment), c.distance) << c.phone << " " << c.segment[0];
    }
}

TEST_F(TmplAlign, SegmentsAlignWithTheirPhones) {
    Install(builder);
    struct Case {
        const char* what;
        const char* xsampa;
        std::vector<std::string> phones;
        std::vector<Ele> elements;
    };
    const Case cases[] = {
        {"one segment per phone", "(en-US)tEn", {"t", "E", "n"}, {Seg("t", 0), Seg("E", 1), Seg("n", 2)}},
        // The leftover segment is near the phone before it and joins its record.
        {"a segment more", "(en-US)tEEn", {"t", "E", "n"}, {Seg("t", 0), Seg("E", 1), Seg("E", 1), Seg("n", 2)}},
        // "h" is 50 from "t" and joins it; "m" is 55 from "t" and 1000 from "E": it stays without record.
        {"a segment 50 away", "(en-US)thE", {"t", "E"}, {Seg("t", 0), Seg("h", 0), Seg("E", 1)}},
        {"a segment 55 away", "(en-US)tmE", {"t", "E"}, {Seg("t", 0), Seg("m", -1), Seg("E", 1)}},
        // A phone without segment gets an empty element with the set and language of the next one.
        {"a phone missing", "(en-US)tn", {"t", "E", "n"}, {Seg("t", 0), Seg("", 1), Seg("n", 2)}},
        {"the last phone missing", "(en-US)tE", {"t", "E", "n"}, {Seg("t", 0), Seg("E", 1), Seg("", 2)}},
        // The tie is no phone; both parts of the affricate join its record.
        {"an affricate", "(en-US)t_SE", {"t_S", "E"}, {Seg("t", 0), Seg("S", 0), Seg("E", 1)}},
        // Syllable separators and pauses of the transcription make no segments.
        {"separators", "(en-US)tE.<p>n", {"t", "E", "n"}, {Seg("t", 0), Seg("E", 1), Seg("n", 2)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Elements(Transcribed(c.xsampa, c.phones).Take()), Phrase(c.elements)) << c.what;
    }
}

TEST_F(TmplAlign, TheStretchEndsAtPhonemeEndAndOrdinaryElementsFollow) {
    Install(builder);
    const std::vector<Ele> e = Elements(Transcribed("(en-US)tE", {"t", "E"})
                                            .Word()
                                            .Phone(Ph("n"))
                                            .With({{CommandKind::PHONEMEEND}})
                                            .Phone(Ph("s"))
                                            .Take());
    // The word boundary after "E" comes from both sides: the last segment's record and the next record.
    const Ele own{"|", -1, 1, 2, 0, EnglishPhoneSym("{L:en-US}")};
    EXPECT_EQ(e, (std::vector<Ele>{Bnd(3), Seg("t", 0), Seg("E", 1), Bnd(2), own, Own("n", 2), Own("s", 3)}));
}

TEST_F(TmplAlign, BoundariesOfTheRecordsEnterTheSegments) {
    Install(builder);
    const std::vector<Ele> e =
        Elements(Transcribed("(en-US)tEns", {"t", "E"}).Syll().Phone(Ph("n")).Phone(Ph("s")).Take());
    // The syllable boundary is put once, after "E" (bAft) and not again before "n" (bBef).
    EXPECT_EQ(e, Phrase({Seg("t", 0), Seg("E", 1), Bnd(1), Seg("n", 2), Seg("s", 3)}));
}

TEST_F(TmplAlign, TranscriptionsThatAreNotAlignedLeaveTheOrdinaryElements) {
    Install(builder);
    const std::vector<Ele> ordinary = {Own("t", 0), Own("E", 1)};
    // Not X-SAMPA, PHONEMEEND at once (no phones), and a set of the phone kind.
    EXPECT_EQ(Elements(Transcribed("(en-US)tE&", {"t", "E"}).Take()), ordinary);
    console.Take();
    EXPECT_EQ(Elements(PhoneListBuilder(ctx)
                           .Phone(Ph("t"))
                           .With({{CommandKind::PHONEMEXSAMPA, 0, "(en-US)tE"}, {CommandKind::PHONEMEEND}})
                           .Phone(Ph("E"))
                           .Take()),
              ordinary);
    testsupport::TmplSetBuilder* own = NewBuilder("en-US");
    own->kind = 0;
    Install(own);
    EXPECT_EQ(Elements(Transcribed("(en-US)tE", {"t", "E"}).Take()), ordinary);
}

TEST_F(TmplAlign, MoreThanAThousandPhonesAreRefused) {
    Install(builder);
    std::vector<std::string> phones(1001, "t");
    const std::vector<Ele> e = Elements(Transcribed("(en-US)t", phones).Take());
    ASSERT_EQ(e.size(), phones.size());
    EXPECT_EQ(e[0], Own("t", 0));
    EXPECT_NE(Console().find("*** MapAndAlignPhones: more than 1000"), std::string::npos);
    // A thousand phones are aligned.
    phones.pop_back();
    const std::vector<Ele> aligned = Elements(Transcribed("(en-US)t", phones).Take());
    ASSERT_FALSE(aligned.empty());
    EXPECT_EQ(aligned.back().alphabet, 1);
}

TEST_F(TmplAlign, ALanguageSwitchTakesTheSetOfThatLanguage) {
    Install(builder);
    const auto list = [&] {
        return Transcribed("(en-US)tE(de-DE)n", {"t", "E", "n"})
            .Phone(Ph("s"))
            .With({{CommandKind::PHONEMEEND}})
            .Take();
    };
    // No set for de-DE: none from "n" on, also for the phone after the stretch.
    const int16_t de = EnglishPhoneSym("{L:de-DE}");
    std::vector<Ele> e = Elements(list());
    EXPECT_EQ(e, (std::vector<Ele>{Bnd(3), Seg("t", 0), Seg("E", 1), {"n", 2, 0, 0, 1, de}, Own("s", 3, 0)}));
    Install(NewBuilder("de-DE"), 2);
    e = Elements(list());
    EXPECT_EQ(e, (std::vector<Ele>{Bnd(3), Seg("t", 0), Seg("E", 1), {"n", 2, 2, 0, 1, de}, Own("s", 3, 2)}));
}

TEST_F(TmplAlign, EqualCostsOfAMatchAndOfSkippingChooseTheMatch) {
    Install(builder);
    // "t" and "k" are 30 apart: as much as a phone without segment and a segment without phone.
    SetPenalties(10, 20);
    SetTraceLevel(1);
    console.Take();
    // A record with a boundary before it gets no boundary after it.
    EXPECT_EQ(Elements(Transcribed("(en-US)k", {"t"}).Take()), (std::vector<Ele>{Bnd(3), Seg("k", 0)}));
    EXPECT_NE(Console().find("aligning:\n  't' 'k'\n"), std::string::npos);
    // "t" and "g" are 35 apart: skipping both is cheaper; the connection then joins them.
    console.Take();
    EXPECT_EQ(Elements(Transcribed("(en-US)g", {"t"}).Take()), (std::vector<Ele>{Bnd(3), Seg("", 0), Seg("g", 0)}));
    EXPECT_NE(Console().find("aligning:\n  't' -\n  - 'g'\n"), std::string::npos);
}

TEST_F(TmplAlign, TracesTheMatricesAndEverySubStep) {
    Install(builder);
    SetPenalties(10, 20);
    const std::string out = TraceOf("(en-US)t", {"t"}, 2);
    // Row -1 starts at D(-2, -2) = 0; columns -1, 0 and 1.
    EXPECT_NE(out.find("summed distances:\n    - t -\n  -: 0 20 40\n  t: 10 0 20\n  -: 20 10 0\n"),
              std::string::npos)
        << out;
    for (const char* title : {"after mapping to XSAMPA", "distances:", "aligning:", "after backward phase",
                              "after connecting low distance phones", "after transfering feature element values",
                              "before inserting boundary elements", "after inserting boundary elements"}) {
        EXPECT_NE(out.find(title), std::string::npos) << title;
    }
}

TEST_F(TmplAlign, CellsOutsideTheBandCountAHundredThousand) {
    Install(builder);
    SetPenalties(10, 20);
    // One phone, six segments: row -1 lies outside the grid's band (k(-1) = -6), so row 0
    // starts at 100000 instead of the phone-without-segment penalty.
    const std::string out = TraceOf("(en-US)tttttt", {"t"}, 2);
    EXPECT_NE(out.find("summed distances:\n    - t t t t t t -\n  -: . . . . . . . .\n  t: 100000 100000 "),
              std::string::npos)
        << out;
}

TEST_F(TmplAlign, TemplateDurationsReachThePhonesThroughTheirSegments) {
    builder->AddPhrase({{{Ipa("t"), 30}, {Ipa("S"), 70}, {Ipa("E"), 100}, {Ipa("n"), 60}}});
    builder->AddPhrase({{{Ipa("t"), 35}, {Ipa("n"), 65}}});
    Install(builder);
    // The two segments of the affricate add up; without the transcription nothing matches.
    EXPECT_EQ(Durations(Transcribed("(en-US)t_SEn", {"t_S", "E", "n"}).Take()),
              (std::vector<int32_t>{100, 100, 60}));
    // A phone missing from the transcription keeps what its record had; the templates pass over it.
    EXPECT_EQ(Durations(Transcribed("(en-US)tn", {"t", "E", "n"}).Take()), (std::vector<int32_t>{35, -1, 65}));
    EXPECT_EQ(Durations(PhoneListBuilder(ctx).Phone(Ph("t_S")).Phone(Ph("E")).Phone(Ph("n")).Take()),
              (std::vector<int32_t>{-1, -1, -1}));
}

// Neighbours of IPA segments are compared as phones of the voice: "t" has "d" as its
// next-best phone, so the "E" recorded after "d" (120 ms) wins over the one after "k" (80 ms).
TEST_F(TmplAlign, NeighboursAreRatedAsPhonesOfTheVoice) {
    constexpr int32_t kNextBestProp = 700;
    knowledge->tables->implIds->slots[83] = kNextBestProp;
    builder->AddPhrase({{{Ipa("k"), 40}, {Ipa("E"), 80}}});
    builder->AddPhrase({{{Ipa("d"), 40}, {Ipa("E"), 120}}});
    const auto list = [&] { return Transcribed("(en-US)tE", {"t", "E"}).Take(); };
    Install(builder);
    EXPECT_EQ(Durations(list()), (std::vector<int32_t>{-1, 80}));  // equal ratings: the first recording
    builder->classProps = {{Ph("t"), kNextBestProp, Ph("d")}};
    Install(builder);
    EXPECT_EQ(Durations(list()), (std::vector<int32_t>{-1, 120}));
}

// The unit-selection stage with the sample corpus as the voice's corpus 0: a phone
// list item carrying a transcription, as the phonology stages hand it on.
class TmplAlignStage : public TmplAlign {
protected:
    void SetUp() override {
        TmplAlign::SetUp();
        const KD::CorpusDescr& d = sample.writer.Description(ctx, true);
        knowledge->corpora[0] = const_cast<KD::CorpusDescr*>(&d);
        knowledge->sampleRates[0] = knowledge->sampleRates[1] = 16000;
        ASSERT_EQ(Call([&] {
                      MIRTCorp::NewCorpus(ctx, 0, &d, "", ModFiles::NameOrigin::Engine, {0, 0, 0}, "",
                                          knowledge->tables->symTab2, corpus);
                      bool ok = false;
                      MIRTCorp::OpenCorpus(ctx, corpus, false, ok);
                      ASSERT_TRUE(ok);
                  }),
                  0)
            << message;
        voice.corpora[0] = corpus;
        knowledge->uselParams = &params;
    }

    lingwrite::SampleCorpus sample{0};
};

// The transcription is written as phoneme markup writes it for ph="tSEn" in SAMPA.
TEST_F(TmplAlignStage, APhoneListWithATranscriptionGetsTheTemplateDurationsInUnitSelection) {
    builder->AddPhrase({{{Ipa("t"), 30}, {Ipa("S"), 70}, {Ipa("E"), 100}, {Ipa("n"), 60}}});
    Install(builder);
    char xsampa[MIRTPhonConv::kTextLen] = {};
    bool ok = false;
    Call([&] { MIRTPhonConv::MapPhonText(ctx, knowledge, "x-MIRT-sampa_en-US", "tSEn", xsampa, sizeof xsampa, ok); });
    ASSERT_TRUE(ok);
    ASSERT_EQ(View(xsampa, sizeof xsampa), "(en-US)t_SEn");
    SetTraceLevel(1);
    Console();
    MIRTData::Item* item = testsupport::PhoneItem(ctx, Transcribed(xsampa, {"t_S", "E", "n"}).Take());
    ASSERT_EQ(Call([&] { MIRTData::ForwardItems(ctx, &channel->channel, item, &MIRTUSel::USelStep, 11); }), 0)
        << message;
    SetTraceLevel(0);
    const std::string out = Console();
    // "t" is left over and then joins the affricate, whose record holds both its segments.
    EXPECT_NE(out.find("aligning:\n  - 't'\n  't_S' 'S'\n  'E' 'E'\n  'n' 'n'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  t t:1 l:4 dur:30 "), std::string::npos) << out;
    EXPECT_NE(out.find("  S t:1 l:4 dur:70 "), std::string::npos) << out;
    EXPECT_NE(out.find("  n t:1 l:4 dur:60 "), std::string::npos) << out;
    EXPECT_FALSE(channel->out.empty());
}

}  // namespace
}  // namespace mirt
