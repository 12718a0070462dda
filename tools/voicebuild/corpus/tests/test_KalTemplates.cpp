#include <gtest/gtest.h>

#include <algorithm>

#include "tools/voicebuild/corpus/KalTemplates.h"

namespace mirt::voicebuild {
namespace {

namespace KD = MIRTKnowlDef;

lingwrite::ProsoTmplSpec SmallSet() {
    PhoneSymbols phones;
    phones.ids = {{"pau", 1}, {"aa", 5}, {"t", 1018}, {"b", 7}};  // aa and t share bucket 5
    const std::map<std::string, PhoneDuration, std::less<>> durations = {
        {"pau", {0.2, 0.1}}, {"aa", {0.094, 0.037}}, {"t", {0.070, 0.020}}, {"zz", {0.05, 0.01}}};
    TemplateOptions o;
    o.alphabetSymbol = 3;
    o.languageSymbol = 4;
    return KalTemplateSet(durations, phones, o);
}

// One entry per phone with a duration (mean x 1.1 in ms), chained by bucket in array order.
TEST(KalTemplates, DurationEntriesPerPhone) {
    const lingwrite::ProsoTmplSpec s = SmallSet();
    EXPECT_STREQ(s.scalars.name, "kal");
    EXPECT_EQ(s.scalars.s0, 3);
    EXPECT_EQ(s.scalars.s1, 4);
    EXPECT_EQ(s.scalars.i1, 100);
    EXPECT_EQ(s.seq3, (std::vector<int16_t>{-1, -103, 5, 5, -1, -77, 0, 1018, -1}));
    // The buckets in the file's form: positions with 32768 added.
    EXPECT_EQ(s.tab4[5], 32768 + 1);
    EXPECT_EQ(s.tab4[1], 32768);  // no template for the pause
    EXPECT_EQ(s.tab4[7], 32768);  // nor for a phone without figures
    EXPECT_TRUE(s.pairs.empty());
}

const KD::TmplRecA* FirstSyllable(const lingwrite::ProsoTmplSpec& s, SentencePosition pos, int32_t accCl,
                                  uint8_t coda = 2) {
    for (const KD::TmplRecA& t : s.recs1) {
        if (t.accCl == accCl && t.sentT == static_cast<uint8_t>(pos) && t.coda == coda) return &t;
    }
    return nullptr;
}

// Every accent class in every sentence position finds a template of its own, one for a
// syllable without coda before one for any syllable; accents peak in the nucleus (in its
// middle, or where it begins when it ends the syllable), statements fall and questions rise at
// their ends (without coda: at the nucleus's end).
TEST(KalTemplates, SyllableContours) {
    const lingwrite::ProsoTmplSpec s = SmallSet();
    for (const auto pos : {SentencePosition::Inside, SentencePosition::Continuation, SentencePosition::Statement,
                           SentencePosition::Question, SentencePosition::Unaccented}) {
        for (int32_t accCl = 0; accCl <= 2; ++accCl) {
            const KD::TmplRecA* bare = FirstSyllable(s, pos, accCl, 0);
            const KD::TmplRecA* any = FirstSyllable(s, pos, accCl, 2);
            ASSERT_NE(bare, nullptr);
            ASSERT_NE(any, nullptr);
            EXPECT_LT(bare, any);
            for (const KD::TmplRecA* t : {bare, any}) {
                EXPECT_EQ(t->onset, 2);
                EXPECT_EQ(t->toneMask & 0x80000000u, 0x80000000u);
                EXPECT_EQ(t->rndd, 0);
                EXPECT_EQ(t->rndf, 0);
            }
            EXPECT_EQ(bare->f0Points[6], bare->f0Points[10]);
        }
    }
    for (const auto pos : {SentencePosition::Inside, SentencePosition::Statement}) {
        const auto* peak = FirstSyllable(s, pos, 2);
        EXPECT_EQ(*std::max_element(peak->f0Points, peak->f0Points + 11), peak->f0Points[5]);
        EXPECT_GT(peak->f0Points[5], peak->f0Points[4]);
        EXPECT_GT(peak->f0Points[5], peak->f0Points[6]);
        EXPECT_GT(peak->f0Points[5], peak->f0Points[0] + 20);
        const auto* bare = FirstSyllable(s, pos, 2, 0);
        EXPECT_EQ(*std::max_element(bare->f0Points, bare->f0Points + 11), bare->f0Points[4]);
        EXPECT_GT(bare->f0Points[4], bare->f0Points[3]);
    }
    const auto* inside = FirstSyllable(s, SentencePosition::Inside, 2);
    EXPECT_GT(inside->f0Points[5], inside->f0Points[10] + 20);
    for (int32_t accCl = 0; accCl <= 2; ++accCl) {
        for (uint8_t coda : {0, 2}) {
            const auto* fall = FirstSyllable(s, SentencePosition::Statement, accCl, coda);
            const auto* rise = FirstSyllable(s, SentencePosition::Question, accCl, coda);
            EXPECT_LT(fall->f0Points[10], fall->f0Points[0] - 20);
            EXPECT_GT(rise->f0Points[10], rise->f0Points[0] + 40);
        }
    }
    EXPECT_EQ(s.recs1.back().f0Points[5], 0);  // what matches nothing is flat
}

// The level of a phrase's syllables falls towards its end whatever phrases surround it.
TEST(KalTemplates, PhraseLevelsDecline) {
    const lingwrite::ProsoTmplSpec s = SmallSet();
    for (uint8_t prev : {0, 1}) {
        for (uint8_t next : {0, 1}) {
            std::vector<int16_t> levels;
            for (const KD::TmplRecB& t : s.recs2) {
                if (t.f0 == prev && t.f1 == next) levels.push_back(t.h0);
            }
            ASSERT_EQ(levels.size(), 8u);
            for (std::size_t i = 1; i < levels.size(); ++i) EXPECT_GT(levels[i], levels[i - 1]);
        }
    }
    EXPECT_EQ(s.recs2.front().s1, 1u);  // the last syllable
    EXPECT_EQ(s.recs2.front().h1, 115);
    EXPECT_EQ(s.recs2.back().s1, 0x80000000u);
}

}  // namespace
}  // namespace mirt::voicebuild
