/*
 * Runs phone lists through template prosody and compares the durations and F0 values that come
 * out. A test puts recorded phrases, syllable templates and phrase templates into the shared
 * builder, and Install makes them a context of the voice, so changes to the builder have to come
 * before the Install that is to use them. Apply then gives the finished targets of the phone
 * records, while Elements shows the working list from which they are derived, with its boundary
 * elements. Tests that look at trace output empty the console first, so that they search only what
 * their own run printed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "acoustic/MIRTTmplProso.h"
#include "acoustic/MIRTTmplProsoEle.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "tests/acoustic/TmplProsoFixture.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTData::BoundaryType;
using MIRTData::CommandKind;
using MIRTData::PhraseType;
using testsupport::EleView;
using testsupport::PhoneListBuilder;
using testsupport::Target;
using testsupport::TmplSyllable;
using V = testsupport::USelVoice;

// Supplies the recurring "t a n" material and reduces targets to plain vectors, so that one
// comparison covers a whole phone list. In the results -1 stands for a duration or F0 value that
// template prosody left unset.
class TmplProso : public testsupport::TmplProsoTest {
protected:
    // A set whose syllable "t a n" lasts 50, 100 and 50 ms and whose syllable template
    // rises from 100 to 200 in steps of 10.
    void RisingSyllable() {
        builder->AddPhrase({{{V::kT, 50}, {V::kA, 100}, {V::kN, 50}}});
        // Accent class 0 and sentence type 4. As the only template of the set it is used whatever
        // the syllable's own type is, because the last template serves when none fits.
        KD::TmplRecA r = testsupport::AnySyllTemplate(0, 4);
        // Targets come out at half the template's points, so this rise from 100 to 200 reaches the
        // phones as 50 to 100.
        testsupport::FillF0Points(r, [](int32_t k) { return 100 + 10 * k; });
        builder->syllTemplates = {r};
    }
    MIRTData::PhoneEle* Tan() { return PhoneListBuilder(ctx).Phone(V::kT).Phone(V::kA).Phone(V::kN).Take(); }

    static std::vector<int32_t> Durations(const std::vector<Target>& t) {
        std::vector<int32_t> d;
        for (const Target& x : t) d.push_back(x.duration);
        return d;
    }
    // Each row holds the F0 at the beginning, middle and end of one phone, in that order.
    static std::vector<std::vector<int32_t>> F0s(const std::vector<Target>& t) {
        std::vector<std::vector<int32_t>> f;
        for (const Target& x : t) f.push_back({x.f0[0], x.f0[1], x.f0[2]});
        return f;
    }
};

TEST_F(TmplProso, AVoiceWithOnlyNoneChangesNothing) {
    RisingSyllable();
    Install();
    // Install has already added a set, but with a count of 1 its index is out of range and no set
    // can be in force.
    voice->voice.tmplContextCount = 1;  // only "NONE"
    SetTraceLevel(2);
    console.Take();
    for (const Target& t : Apply(Tan())) {
        EXPECT_EQ(t.duration, -1);
        EXPECT_EQ(t.f0[0], -1);
        EXPECT_FALSE(t.flag);
    }
    // Level 2 would print the element list after each step, so the missing title shows that the
    // steps were not run, rather than run without effect.
    EXPECT_EQ(console.Take().find("TraceTPEleList"), std::string::npos);
}

TEST_F(TmplProso, PausesRestartTheForwardIndexAndMarkTheNeighbouringPhrases) {
    Install();
    const std::vector<EleView> e = Elements(TaNe()
                                                .Phrase(1, PhraseType::PHRAT)
                                                .Phone(V::kS)
                                                .Phone(V::kA)
                                                .Word()
                                                .Phone(V::kT)
                                                .Phone(V::kE)
                                                .Phrase(1, PhraseType::PHRAT)
                                                .Phone(V::kA)
                                                .Take());
    // t a | n e _ | s a || t e _ | a   (| syllable, || word boundary element; the pauses bring phrase starts)
    const std::vector<int32_t> symbols = {V::kT, V::kA, 0,    V::kN, V::kE, V::kPause, 0,      V::kS,
                                          V::kA, 0,     V::kT, V::kE, V::kPause, 0,    V::kA};
    // Boundary types are 1 for a syllable, 2 for a word and 3 for a phrase; 0 marks a phone or
    // pause. Elements 6 and 13 are the phrase starts that follow the two pauses.
    const std::vector<int32_t> bnd = {0, 0, 1, 0, 0, 0, 3, 0, 0, 2, 0, 0, 0, 3, 0};
    // The loop indexes the expected vectors by the element count, so a different length has to end
    // the test here.
    ASSERT_EQ(e.size(), symbols.size());
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].symbol, symbols[i]) << i;
        EXPECT_EQ(e[i].bndType, bnd[i]) << i;
        EXPECT_EQ(e[i].set, 1) << i;
    }
    struct Phone {
        size_t at;
        int32_t fw, bw;
        bool prev, next;
        int32_t len;
    };
    // Forward indices count syllables from the phrase start and backward indices count down to 0
    // at its last syllable. In "s a || t e" element 7 has 0 and 1, element 11 has 1 and 0. The
    // lone "a" at 14 is first and last at once, so both are 0, and no phrase follows it.
    for (const Phone& p : {Phone{0, 0, 1, false, true, 2}, Phone{4, 1, 0, false, true, 2},
                           Phone{7, 0, 1, true, true, 2}, Phone{11, 1, 0, true, true, 2},
                           Phone{14, 0, 0, true, false, 1}}) {
        EXPECT_EQ(e[p.at].fwInd, p.fw) << p.at;
        EXPECT_EQ(e[p.at].bwInd, p.bw) << p.at;
        EXPECT_EQ(e[p.at].hasPrev, p.prev) << p.at;
        EXPECT_EQ(e[p.at].hasNext, p.next) << p.at;
        EXPECT_EQ(e[p.at].syllLen, p.len) << p.at;
    }
}

// A boundary element between the last syllable and a pause does not make the
// backward indices of that phrase negative.
TEST_F(TmplProso, ABoundaryBeforeAPauseKeepsTheBackwardIndices) {
    Install();
    const std::vector<EleView> e = Elements(TaNe()
                                                .Syll()
                                                .Phrase(1, PhraseType::PHRAT)
                                                .Phone(V::kS)
                                                .Take());
    // Element 5 is the extra syllable boundary and 7 the phrase start after the pause. No phones
    // lie between 5 and the pause, so this empty stretch must not count as a syllable: "n e" keeps
    // 0 and "t a" keeps 1.
    ASSERT_EQ(e.size(), 9u);  // t a | n e | _ | s
    EXPECT_EQ(e[5].bndType, 1);
    EXPECT_EQ(e[6].symbol, V::kPause);
    EXPECT_EQ(e[0].bwInd, 1);
    EXPECT_EQ(e[4].bwInd, 0);
    EXPECT_EQ(e[8].bwInd, 0);
}

TEST_F(TmplProso, IPASymbolsMakeANucleusByClassAndModifiers) {
    constexpr int32_t kClass = 30;
    constexpr int32_t kModifier = 31;
    // The code finds the class and modifier properties through these two slots, so the numbers 30
    // and 31 are free choices as long as ipaProps uses the same ones.
    voice->ids.slots[90] = kClass;
    voice->ids.slots[98] = kModifier;
    enum : int16_t { kVowel = 50, kSyllabic = 51, kNonSyllabic = 52, kConsonant = 53 };
    // Each entry is symbol, property, value. Class 1 makes a vowel and class 2 a consonant; class
    // 3 symbols act on others, with modifier 6 adding syllabicity and 7 removing it.
    builder->ipaProps = {{kVowel, kClass, 1},        {kSyllabic, kClass, 3},   {kSyllabic, kModifier, 6},
                         {kNonSyllabic, kClass, 3}, {kNonSyllabic, kModifier, 7}, {kConsonant, kClass, 2}};
    Install();
    struct Case {
        std::vector<int16_t> symbols;
        int16_t set;
        bool nucleus;
    };
    // Order within the symbols matters: a vowel followed by the non-syllabic mark is no nucleus,
    // but the same mark in front of the vowel leaves it one.
    const Case cases[] = {
        {{kVowel}, 1, true},
        {{kConsonant}, 1, false},
        {{kConsonant, kSyllabic}, 1, true},
        {{kVowel, kNonSyllabic}, 1, false},
        {{kNonSyllabic, kVowel}, 1, true},
        {{kVowel}, 0, false},  // without a set the voice's table is read, and it has none
    };
    Call([&] {
        ASSERT_TRUE(MIRTTmplProso::TakeChannel(ctx, &channel->channel));
        MIRTData::WorkingMark mark(ctx);
        for (const Case& c : cases) {
            MIRTTmplProso::TPEle* e = MIRTTmplProso::NewTPEle(ctx);
            // Alphabet 1 marks IPA symbols, which sends the question to the set's ipaProps; with
            // set 0 there is no such table to ask.
            e->alphabet = 1;
            e->set = c.set;
            std::copy(c.symbols.begin(), c.symbols.end(), e->symbols);
            EXPECT_EQ(MIRTTmplProso::IsNucleus(ctx, e), c.nucleus) << c.symbols[0] << " " << c.symbols.size();
        }
    });
}

TEST_F(TmplProso, ContextCommandsSwitchTheSetFromTheirRecordOnAndStayForTheNextPhrase) {
    Install();
    // The same builder is built a second time under a new name, so contexts 1 and 2 differ in name
    // only and the element's set index tells which one was in force.
    builder->name = "calm";
    Install(2);
    // A function rather than a list, because the test needs a fresh list for each of its two runs.
    auto list = [&] {
        return PhoneListBuilder(ctx)
            .Phone(V::kT)
            .With({{CommandKind::PROSODYCONTEXT, 1, "calm"}})
            .Phone(V::kA)
            .Syll()
            .Phone(V::kN)
            .With({{CommandKind::PROSODYCONTEXT, 1, "nosuch"}})
            .Phone(V::kE)
            .Syll()
            .Phone(V::kS)
            .With({{CommandKind::PROSODYCONTEXT, 1, "NONE"}})
            .Syll()
            .Phone(V::kT)
            .With({{CommandKind::PROSODYCONTEXT, 1, "calm"}})
            .Take();
    };
    std::vector<int32_t> sets;
    for (const EleView& v : Elements(list())) sets.push_back(v.set);
    // An unknown context changes nothing; "NONE" clears slot 1, so slot 0 is in force again.
    EXPECT_EQ(sets, (std::vector<int32_t>{2, 2, 2, 2, 2, 1, 1, 2, 2}));
    // Cleared so that the value read below can only come from this Apply. The last command selects
    // "calm" again, which leaves 2 in slot 1, while slot 0 is never touched by the commands.
    channel->channel.tmplContexts[1] = 0;
    Apply(list());
    EXPECT_EQ(channel->channel.tmplContexts[0], 1);
    EXPECT_EQ(channel->channel.tmplContexts[1], 2);
}

TEST_F(TmplProso, ElementsWithoutATemplateSetKeepTheirTargets) {
    RisingSyllable();
    // A recording that would fit "n e" exactly, so the unset durations below are due to the "NONE"
    // command and not to missing material.
    builder->AddPhrase({{{V::kN, 30}, {V::kE, 40}}});
    Install();
    const std::vector<Target> t = Apply(PhoneListBuilder(ctx)
                                            .Phone(V::kT)
                                            .Phone(V::kA)
                                            .Phone(V::kN)
                                            .Syll()
                                            .Phone(V::kN)
                                            .With({{CommandKind::PROSODYCONTEXT, 0, "NONE"}})
                                            .Phone(V::kE)
                                            .Take());
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(Durations(t), (std::vector<int32_t>{50, 100, 50, -1, -1}));
    EXPECT_TRUE(t[0].flag);
    EXPECT_FALSE(t[3].flag);
    EXPECT_EQ(t[4].f0[1], -1);
}

TEST_F(TmplProso, TwoSyllablesRecordedTogetherComeFromOneStretch) {
    builder->AddPhrase({{{V::kT, 11}, {V::kA, 12}}});
    builder->AddPhrase({{{V::kN, 13}, {V::kE, 14}}});
    // Comes last on purpose: the single syllables before it would give 11, 12, 13 and 14, so the
    // result shows that the longer stretch is preferred over earlier, shorter ones.
    builder->AddPhrase({{{V::kT, 80}, {V::kA, 120}}, {{V::kN, 70}, {V::kE, 150}}});
    Install();
    SetTraceLevel(2);
    console.Take();
    const std::vector<Target> t = Apply(TaNe().Take());
    EXPECT_EQ(Durations(t), (std::vector<int32_t>{80, 120, 70, 150}));
    EXPECT_NE(console.Take().find("selected 2-syllables:, rate:20000"), std::string::npos);
}

TEST_F(TmplProso, HalfPhonesComeFromTheBestRatedEntries) {
    // "s" has no nucleus, so only half phones fit; the left half prefers an entry at a
    // syllable start, the right half one at a syllable end.
    builder->AddPhrase({{{V::kS, 71}, {V::kN, 40}}, {{V::kT, 30}, {V::kS, 60}}});
    Install();
    // Each half is divided on its own and truncated: 71 / 2 gives 35 from the first "s" and 60 / 2
    // gives 30 from the second.
    EXPECT_EQ(Durations(Apply(PhoneListBuilder(ctx).Phone(V::kS).Take())), (std::vector<int32_t>{35 + 30}));
}

TEST_F(TmplProso, OfEquallyRatedEntriesTheFirstInTheChainWins) {
    builder->AddPhrase({{{V::kS, 40}, {V::kN, 10}}});
    builder->AddPhrase({{{V::kS, 80}, {V::kN, 10}}});
    Install();
    // Both halves come from the first entry, 20 + 20. Taking the later one would give 80, and
    // mixing the two would give 60.
    EXPECT_EQ(Durations(Apply(PhoneListBuilder(ctx).Phone(V::kS).Take())), (std::vector<int32_t>{40}));
}

TEST_F(TmplProso, HalfPhoneRatingsWeighTheNearNeighbourFullAndTheSyllableLength) {
    builder->AddPhrase({{{V::kS, 50}, {V::kT, 40}}});
    Install();
    SetTraceLevel(2);
    console.Take();
    // The recording has "t" where the list has "n". For the left half the matching bound is the
    // near neighbour, for the right half it is the far one.
    const std::vector<Target> t = Apply(PhoneListBuilder(ctx).Phone(V::kS).Phone(V::kN).Take());
    const std::string trace = console.Take();
    // Bound matched (5000) and another phone (2000), the near one full, plus 10 for equal lengths.
    EXPECT_NE(trace.find("matched left half phone:, rate:5220"), std::string::npos) << trace;
    // The far neighbour counts a tenth: 5000 + 200 + 20 for the left half and 2000 + 500 + 20 for
    // the right. Swapping near and far thus costs 2700.
    EXPECT_NE(trace.find("matched right half phone:, rate:2520"), std::string::npos) << trace;
    EXPECT_NE(trace.find("   no entry found for n"), std::string::npos);
    // Both halves of "s" come from the 50 ms recording, 25 + 25. No "n" was recorded, so its
    // duration stays unset.
    EXPECT_EQ(Durations(t), (std::vector<int32_t>{50, -1}));
}

TEST_F(TmplProso, TheSyllableContourSpansOnsetNucleusAndCoda) {
    RisingSyllable();
    Install();
    const std::vector<Target> t = Apply(Tan());
    EXPECT_EQ(Durations(t), (std::vector<int32_t>{50, 100, 50}));
    // The onset covers 0 to 40 percent of the contour, the nucleus 40 to 60 and the coda 60 to
    // 100. For "t" that reads the template at 0, 20 and 40 percent: 100, 120 and 140, halved to
    // 50, 60 and 70.
    const std::vector<std::vector<int32_t>> contour = {{50, 60, 70}, {70, 75, 80}, {80, 90, 100}};
    EXPECT_EQ(F0s(t), contour);
    // One syllable with a template draws two random numbers, though it deviates by 0.
    int32_t seed = 0;
    // Replays the draws from seed 0, the channel's starting value. The comparison has to precede
    // the next Apply, which would advance the channel's seed further.
    MIRTOS::Random(ctx, seed);
    MIRTOS::Random(ctx, seed);
    EXPECT_EQ(channel->channel.randomSeed, seed);
    // A syllable without onset and coda takes 40 to 60 percent of the contour only.
    EXPECT_EQ(F0s(Apply(PhoneListBuilder(ctx).Phone(V::kA).Take())), (std::vector<std::vector<int32_t>>{{70, 75, 80}}));
}

TEST_F(TmplProso, SentenceTypesChooseTheSyllableTemplate) {
    // Template i has sentence type i (the accented one accent class 2) and F0 20 x (i + 1);
    // the last one, F0 2000, is taken when none fits.
    for (uint8_t sentT = 0; sentT <= 4; ++sentT) {
        KD::TmplRecA r = testsupport::AnySyllTemplate(sentT == 0 ? 2 : 0, sentT);
        // The points are flat, so the middle value identifies the template alone: type 1 gives 40
        // / 2 = 20, type 3 gives 80 / 2 = 40. The fallback would show up as 1000, which no case
        // expects.
        testsupport::FillF0Points(r, [&](int32_t) { return 20 * (sentT + 1); });
        builder->syllTemplates.push_back(r);
    }
    builder->AddPhrase({{{V::kA, 100}}, {{V::kT, 50}}});
    KD::TmplRecA fallback = testsupport::AnySyllTemplate(3, 3);
    testsupport::FillF0Points(fallback, [](int32_t) { return 2000; });
    builder->syllTemplates.push_back(fallback);
    Install();
    struct Case {
        PhraseType type;
        int16_t accent;
        bool wordFollows;
        int32_t f0;  // half the template's
    };
    const Case cases[] = {
        {PhraseType::PHRAP, 0, false, 20},                        // phrase type class 1 before the phrase end
        {PhraseType::PHRAT, 0, false, 30},                        // class 2
        {static_cast<PhraseType>(4), 0, false, 40},               // class 4
        {PhraseType::PHRANIL, 0, false, 50},                      // any other class
        {PhraseType::PHRAP, 0, true, 50},                         // an unaccented word before a word boundary
        {PhraseType::PHRAP, 1, true, 10},                         // an accented one
    };
    for (const Case& c : cases) {
        PhoneListBuilder b(ctx);
        b.Phrase(3, c.type, c.accent).Phone(V::kA);
        if (c.wordFollows) b.Word().Phone(V::kT);
        EXPECT_EQ(Apply(b.Take())[0].f0[1], c.f0) << static_cast<int32_t>(c.type) << " " << c.accent;
    }
}

TEST_F(TmplProso, ForwardIndicesAbove30MatchAs30) {
    KD::TmplRecB last30 = testsupport::AnyPhrTemplate(false, false, 300);
    // One bit stands for each forward index, and only bit 30 is set here. This template has to
    // come before the general one, since both fit from index 30 on and the first fitting one is
    // taken.
    last30.s0 = 1u << 30;
    builder->phrTemplates = {last30, testsupport::AnyPhrTemplate(false, false, 100)};
    Install();
    PhoneListBuilder b(ctx);
    for (int32_t i = 0; i < 46; ++i) {
        if (i > 0) b.Syll();
        b.Phone(V::kA);
    }
    const std::vector<Target> t = Apply(b.Take());
    ASSERT_EQ(t.size(), 46u);
    EXPECT_EQ(t[29].f0[0], 50);
    // Syllables 30 to 45 all use bit 30 and get 300 / 2 = 150. Syllable 29 is the last to miss it
    // and falls to the general template with 100 / 2 = 50.
    EXPECT_EQ(t[30].f0[0], 150);
    EXPECT_EQ(t[45].f0[0], 150);
}

TEST_F(TmplProso, UnsetDurationsStayUnsetThroughEveryScaling) {
    KD::TmplRecA r = testsupport::AnySyllTemplate(0, 4);
    // No phrase is recorded, so the durations are still -1 when the scaling values below are
    // applied. Scaling that mark, for instance doubling it to -2, would turn it into something
    // that no longer reads as unset.
    r.dursc = 200;
    r.rndd = 10;
    builder->syllTemplates = {r};
    KD::TmplRecB p = testsupport::AnyPhrTemplate(false, false, 200);
    p.h1 = 50;
    builder->phrTemplates = {p};
    Install();
    const std::vector<Target> t = Apply(Tan());
    EXPECT_EQ(Durations(t), (std::vector<int32_t>{-1, -1, -1}));
    // F0 does not depend on the durations being known: the phrase template's 200 still gives 100.
    EXPECT_EQ(t[0].f0[0], 100);
}

TEST_F(TmplProso, APhraseTemplateLevelIsAddedToTheContour) {
    RisingSyllable();
    builder->phrTemplates = {testsupport::AnyPhrTemplate(false, false, 200)};
    Install();
    // The level 200 adds 100 after halving, the same for every point: the first phone's 50, 60, 70
    // becomes 150, 160, 170.
    EXPECT_EQ(F0s(Apply(Tan())), (std::vector<std::vector<int32_t>>{{150, 160, 170}, {170, 175, 180}, {180, 190, 200}}));
}

TEST_F(TmplProso, RandomDeviationsAreTruncatedAndNeverNegative) {
    struct Case {
        int32_t range;
        float r;
        int32_t percent;
    };
    // The results follow 100 + range x (1 - 2r): 10 and 0.75 give 100 - 5 = 95, and r = 0 gives
    // the upper end, 120. A range of 150 with 0.99 would give -47 and is held at 0.
    for (const Case& c : {Case{10, 0.75f, 95}, Case{150, 0.99f, 0}, Case{0, 0.3f, 100}, Case{20, 0.0f, 120}}) {
        EXPECT_EQ(MIRTTmplProso::RandomPercent(c.range, c.r), c.percent) << c.range << " " << c.r;
    }
}

TEST_F(TmplProso, F0IsScaledFromTheSetsBaseToTheVoicesUnlessEitherIsZero) {
    builder->phrTemplates = {testsupport::AnyPhrTemplate(false, false, 120)};  // F0 60
    builder->baseF0 = 100;
    Install();
    // 60 x 120 / 100 gives 72. With a voice base of 0 there is nothing to scale to, and the 60
    // passes through unchanged. The voice's base is read on each Apply, so no new Install is
    // needed.
    for (auto [voiceF0, expected] : {std::pair{120, 72}, std::pair{0, 60}}) {
        voice->knowledge.baseF0 = voiceF0;
        EXPECT_EQ(Apply(PhoneListBuilder(ctx).Phone(V::kA).Take())[0].f0[1], expected) << voiceF0;
    }
}

TEST_F(TmplProso, PausesTakeTheirF0FromTheNeighbouringPhones) {
    RisingSyllable();
    Install();
    const std::vector<Target> t = Apply(PhoneListBuilder(ctx)
                                            .Phrase(1, PhraseType::PHRAT)
                                            .Phone(V::kT)
                                            .Phone(V::kA)
                                            .Phone(V::kN)
                                            .Phrase(1, PhraseType::PHRAT)
                                            .Phone(V::kT)
                                            .Phone(V::kA)
                                            .Phone(V::kN)
                                            .Take());
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[0].phone, V::kPause);
    // Nothing precedes the first pause, so it holds the 50 at which the following "t" begins.
    EXPECT_EQ(F0s(t)[0], (std::vector<int32_t>{50, 50, 50}));
    EXPECT_EQ(t[4].phone, V::kPause);
    // Between two phones the pause runs from the end of "n", 100, to the beginning of "t", 50,
    // with the mean 75 in the middle. Only F0 is filled in; its duration stays unset.
    EXPECT_EQ(F0s(t)[4], (std::vector<int32_t>{100, 75, 50}));
    EXPECT_EQ(t[4].duration, -1);
}

TEST_F(TmplProso, TransferMergesSplitRecordsAndKeepsGivenF0) {
    Install();
    WithFeats(PhoneListBuilder(ctx).Phone(V::kT).Phone(V::kA).Phone(V::kN).Take(), [&](MIRTUSelAux::FeatEle* t) {
        ASSERT_TRUE(MIRTTmplProso::TakeChannel(ctx, &channel->channel));
        MIRTData::WorkingMark mark(ctx);
        MIRTUSelAux::FeatEle* a = t->next;
        MIRTUSelAux::FeatEle* n = a->next;
        // With this flag the record's F0 has to survive the transfer, although its element below
        // brings 200 to 210. Its duration is still taken over.
        a->f0Given = 1;
        a->f0Beg = a->f0Mid = a->f0End = 44;
        using E = MIRTTmplProso::TPEle;
        E* tail = nullptr;
        E* head = nullptr;
        // An element of record r: duration d, F0 f0, f0 + 5, f0 + 10 (-1: unset).
        auto ele = [&](MIRTUSelAux::FeatEle* r, int32_t d, int32_t f0) {
            E* e = MIRTTmplProso::NewTPEle(ctx);
            e->feat = r;
            e->symbols[0] = r->phone;
            e->set = 1;
            e->duration = d;
            for (int32_t k = 0; k < 3; ++k) e->f0[k] = f0 < 0 ? -1 : f0 + 5 * k;
            (tail != nullptr ? tail->next : head) = e;
            // The elements form a doubly linked list in the order of the ele calls. Elements of
            // one record have to be neighbours, as the two for "t" are.
            e->prev = tail;
            tail = e;
        };
        ele(t, 40, 100);
        ele(t, 60, 130);  // the same record: merged
        ele(a, 20, 200);
        ele(n, -1, -1);
        MIRTTmplProso::TransferTPEleList(ctx, head);
        // Durations add up, 40 + 60. F0 begins with the first element's 100 and ends with the
        // second's 130 + 10 = 140; the middle, 120, lies halfway between.
        EXPECT_EQ(t->duration, 100);
        EXPECT_EQ(t->f0Beg, 100);
        EXPECT_EQ(t->f0Mid, 120);
        EXPECT_EQ(t->f0End, 140);
        EXPECT_EQ(t->tmplFlag, 1);
        EXPECT_EQ(a->duration, 20);
        EXPECT_EQ(a->f0Mid, 44);  // given by the text
        // The working list's -1 must be turned into the record's own unset mark, and an element
        // that brought nothing leaves the template flag at 0.
        EXPECT_EQ(n->duration, MIRTUSelAux::kNotSet);
        EXPECT_EQ(n->f0Beg, MIRTUSelAux::kNotSet);
        EXPECT_EQ(n->tmplFlag, 0);
    });
}

TEST_F(TmplProso, TraceLevelsChooseTheElementLists) {
    RisingSyllable();
    Install();
    auto titles = [&](int16_t level) {
        SetTraceLevel(level);
        console.Take();
        Apply(Tan());
        const std::string trace = console.Take();
        std::vector<std::string> found;
        for (size_t p = trace.find("TraceTPEleList: "); p != std::string::npos;
             p = trace.find("TraceTPEleList: ", p + 1)) {
            // The title starts after the 16 characters of "TraceTPEleList: " and runs to the end
            // of the line.
            found.push_back(trace.substr(p + 16, trace.find('\n', p) - p - 16));
        }
        return found;
    };
    EXPECT_EQ(titles(0), std::vector<std::string>{});
    EXPECT_EQ(titles(1), std::vector<std::string>{"after TransferTPEleList"});
    // This is also the order of the steps: pauses take their F0 from finished neighbours, and
    // scaling comes after that, so it covers the pauses too.
    EXPECT_EQ(titles(2), (std::vector<std::string>{"after BuildTPEleList", "after ApplyDurTemplate",
                                                   "after ApplyF0PhrTemplate", "after ApplyF0SyllTemplate",
                                                   "after SetF0InPauses", "after ApplyF0Scaling",
                                                   "after TransferTPEleList"}));
}

TEST_F(TmplProso, AMissingPhraseTemplateIsReportedOnlyWhileDiagnosticsAreOn) {
    RisingSyllable();
    // Neither template fits a single phrase without neighbours. Their different levels show which
    // one was used: 100 gives 50 + 50 = 100 for the first point, while 300 would give 200.
    builder->phrTemplates = {testsupport::AnyPhrTemplate(true, false, 300), testsupport::AnyPhrTemplate(true, true, 100)};
    Install();
    const std::string message = "no matching phrase template found; using last template\n";
    console.Take();
    EXPECT_EQ(F0s(Apply(Tan()))[0], (std::vector<int32_t>{100, 110, 120}));  // the last template
    // The fallback works the same with diagnostics off; only the message depends on the switch.
    EXPECT_EQ(console.Take().find(message), std::string::npos);
    MIRTOS::SetTraceSwitch(ctx, true);
    Apply(Tan());
    EXPECT_NE(console.Take().find(message), std::string::npos);
}

TEST_F(TmplProso, TheUnitSelectionStageGivesThePhrasesTheTemplateTargets) {
    RisingSyllable();
    Install();
    SetTraceLevel(1);
    console.Take();
    // Goes through the whole unit selection stage instead of calling template prosody directly, so
    // it also checks that the stage hands over the channel's context and the phone records.
    ASSERT_EQ(Run(testsupport::PhoneItem(ctx, Tan())), 0) << message;
    const std::string trace = console.Take();
    const size_t list = trace.find("TraceTPEleList: after TransferTPEleList\n");
    ASSERT_NE(list, std::string::npos) << trace;
    // Cut off at the title, so that the lines searched for cannot be found in trace output printed
    // before this list.
    const std::string lines = trace.substr(list);
    EXPECT_NE(lines.find("  t t:1 l:3 dur:50 f0:50/60/70"), std::string::npos) << lines;
    EXPECT_NE(lines.find("  a t:1 l:3 dur:100 f0:70/75/80"), std::string::npos) << lines;
    EXPECT_NE(lines.find("  n t:1 l:3 dur:50 f0:80/90/100"), std::string::npos) << lines;
}

}  // namespace
}  // namespace mirt
