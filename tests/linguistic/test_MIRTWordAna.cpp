#include <string>
#include <vector>

#include "runtime/MIRTOS.h"
#include "tests/linguistic/WordStageFixture.h"

namespace mirt {
namespace {

using MIRTData::CommandKind;
using MIRTData::SimpleTokenType;
using Lines = std::vector<std::string>;
const std::string kEnd = "READ -1 -1";

class WordAnaTest : public WordStageTest {};

TEST_F(WordAnaTest, TextBecomesReadingsThroughBothStages) {
    Start();
    PushToken({Stok("Hi"), Stok(" ", SimpleTokenType::STSPACE), Stok("you"), Finish()});
    EXPECT_EQ(tap.lines, (Lines{"READ 0 2: INTJ 1 [hi/2]", kEnd, "READ 0 3: PRON 1 [you/3]", kEnd, "FINISH"}));
}

TEST_F(WordAnaTest, FullFormsSeparatorsAndUnknownWords) {
    Start();
    const int32_t dot = words.Sym(".");
    const int32_t comma = words.Sym(",");
    struct Case {
        const char* token;
        Lines out;
    };
    const std::vector<Case> cases = {
        {"the", {"READ 0 3: DET 1 [the/3]", kEnd}},
        {".", {"CMD PUNCT " + std::to_string(dot), kEnd}},
        // A separator inside a token: words end and start beside it.
        {"cat,dog", {"READ 0 3: N 1 [cat/3]", "CMD PUNCT " + std::to_string(comma), "READ 4 7: N 1 [dog/3]", kEnd}},
        // An unknown word is spelled by the letter submorphemes.
        {"xyz", {"READ 0 3: SPELL 30 [x/1 y/1 z/1]", kEnd}},
        // Spelling stops at a separator; the word after it is analysed on its own.
        {"qv.a", {"READ 0 2: SPELL 20 [q/1 v/1]", "CMD PUNCT " + std::to_string(dot), "READ 3 4: DET 1 [a/1]", kEnd}},
        // The second word reuses the chart cells the first one freed.
        {"xy.qwrtzp", {"READ 0 2: SPELL 20 [x/1 y/1]", "CMD PUNCT " + std::to_string(dot),
                       "READ 3 9: SPELL 60 [q/1 w/1 r/1 t/1 z/1 p/1]", kEnd}},
    };
    for (const Case& c : cases) {
        tap.lines.clear();
        PushWordAna({Tok(c.token)});
        EXPECT_EQ(tap.lines, c.out) << c.token;
    }
}

TEST_F(WordAnaTest, SeparatorWithAFullFormIsPunctuationOnlyAtTheTokenStart) {
    words.AddFullForm(".", "PUNCT", 1, "");
    Start();
    PushWordAna({Tok("."), Tok("a.")});
    EXPECT_EQ(tap.lines, (Lines{"CMD PUNCT " + std::to_string(words.Sym(".")), kEnd, "READ 0 1: DET 1 [a/1]",
                                "READ 1 2: PUNCT 1 [./1]", kEnd}));
}

TEST_F(WordAnaTest, PhoneticInputSuppressesPunctuationCommands) {
    Start();
    PushWordAna({Command(CommandKind::PHONEMESTART, 0, 1), Tok("."), Command(CommandKind::PHONEMEEND, 0), Tok(".")});
    const std::string punct = "CMD PUNCT " + std::to_string(words.Sym("."));
    EXPECT_EQ(tap.lines, (Lines{"CMD PHONEMESTART 0", kEnd, "CMD PHONEMEEND 0", punct, kEnd}));
}

TEST_F(WordAnaTest, ReadingsWithinTheMarginOfTheBestSurvive) {
    for (int32_t cost : {26, 5, 25, 20}) words.AddFullForm("ox", "N", cost, "Qks");
    Start();
    PushWordAna({Tok("ox")});
    ASSERT_EQ(tap.lines.size(), 2u);
    // The kept list comes out in the reverse of the order the entries were found in.
    EXPECT_EQ(tap.lines[0], "READ 0 2: N 20 [ox/2] | N 25 [ox/2] | N 5 [ox/2]");
}

TEST_F(WordAnaTest, UserFullFormsHideInternalReadings) {
    words.AddMorpheme("cat", "N", 3, "k{t");
    words.AddTransition("START", "N", "N", 0);
    words.AddTransition("N", "END", "", 0);
    Start();
    // Without user words, the full form and the morpheme reading compete.
    PushWordAna({Tok("cat")});
    EXPECT_EQ(tap.lines, (Lines{"READ 0 3: N 1 [cat/3] | N 3 [cat/3]", kEnd}));
    MIRTLex::Lexicon* user = lingwrite::BuildLexicon(ctx, {{"cat", words.Cat("V"), 2, "kat"}},
                                                       MIRTMem::MemKind::permanent);
    voice.userFullForm[3] = {user, false};
    tap.lines.clear();
    PushWordAna({Tok("cat")});
    EXPECT_EQ(tap.lines, (Lines{"READ 0 3: N 1 [cat/3] | N 3 [cat/3]", kEnd})) << "an inactive slot is passed over";
    voice.userFullForm[3].active = true;
    tap.lines.clear();
    PushWordAna({Tok("cat")});
    EXPECT_EQ(tap.lines, (Lines{"READ 0 3: V 2 [cat/3]", kEnd}));
    // Active user morpheme slots join the voice's morpheme lexicons.
    MIRTLex::Lexicon* userMorphs = lingwrite::BuildLexicon(ctx, {{"cow", words.Cat("N"), 4, "kaU"}},
                                                             MIRTMem::MemKind::permanent);
    voice.userMorpheme[0] = {userMorphs, true};
    tap.lines.clear();
    PushWordAna({Tok("cow")});
    EXPECT_EQ(tap.lines, (Lines{"READ 0 3: N 4 [cow/3]", kEnd}));
}

class WordEndTest : public WordAnaTest {
protected:
    void SetUp() override {
        WordAnaTest::SetUp();
        words.AddMorpheme("th", "N", 1, "T");
        words.AddMorpheme("e", "N", 1, "i:");
        words.AddTransition("START", "N", "N", 0);
        words.AddTransition("N", "N", "N", 0);
        words.AddTransition("N", "END", "", 0);
    }
};

TEST_F(WordEndTest, InModeZeroWordsEndOnlyAtTokenEndsAndSeparators) {
    Start(0);
    // Neither "the" nor "th" + "e" may end inside the token: the whole is spelled.
    PushWordAna({Tok("thea"), Tok("the,a")});
    EXPECT_EQ(tap.lines, (Lines{"READ 0 4: SPELL 40 [t/1 h/1 e/1 a/1]", kEnd, "READ 0 3: DET 1 [the/3] | N 2 [th/2 e/1]",
                                "CMD PUNCT " + std::to_string(words.Sym(",")), "READ 4 5: DET 1 [a/1]", kEnd}));
}

TEST_F(WordEndTest, ReadingsOfOneStartLeaveByEndPosition) {
    // In output mode 1 a word may end anywhere: "thea" is "the" + "a" or spelled; "a" starts a word at 3.
    Start(1);
    PushWordAna({Tok("thea")});
    EXPECT_EQ(tap.lines, (Lines{"READ 0 2: N 1 [th/2]", "READ 0 3: DET 1 [the/3] | N 2 [th/2 e/1]",
                                "READ 2 3: N 1 [e/1]", "READ 3 4: DET 1 [a/1]", kEnd}));
}

TEST_F(WordAnaTest, OutputModeTwoSplitsAtSeparatorMorphemes) {
    words.AddProp("-", words.kPropSeparator, 1);
    words.AddCategory("HYPH");
    words.AddCategory("HST");
    words.AddMorpheme("ab", "N", 1, "{b");
    words.AddMorpheme("cd", "N", 1, "sid");
    words.AddMorpheme("-", "HYPH", 0, "");
    words.AddTransition("START", "N", "N", 0);
    words.AddTransition("N", "HST", "HYPH", 0);
    words.AddTransition("HST", "N", "N", 0);
    words.AddTransition("N", "END", "", 0);
    Start(2);
    PushWordAna({Tok("ab-cd")});
    EXPECT_EQ(tap.lines, (Lines{"READ 0 2: N 1 [ab/2]", "READ 3 5: N 2 [cd/2]", "READ 0 2: HYPH 0 [ab/2]",
                                "READ 3 5: N 1 [cd/2]", kEnd}));
}

TEST_F(WordAnaTest, TokensPassWithoutAutomatonOrTransducer) {
    Start();
    voiceKnowledge.nfa = nullptr;
    PushWordAna({Tok("the")});
    voiceKnowledge.nfa = words.nfa;
    voiceKnowledge.graphemicFstCount = 0;
    PushWordAna({Tok("cat")});
    EXPECT_EQ(tap.lines, (Lines{"TOK the", "TOK cat"}));
}

TEST_F(WordAnaTest, EmptyReadingsAreReportedAndDropped) {
    // The start state is final itself: the empty word is a reading, which also stops the spelling.
    words.AddTransition("START", "END", "", 0);
    Start();
    MIRTOS::SetTraceSwitch(ctx, true);
    const std::string printed = PushWordAna({Tok("xy")});
    EXPECT_EQ(tap.lines, (Lines{kEnd}));
    EXPECT_NE(printed.find("*** error: empty reading for word category START detected; check word grammar\n"
                           "   reverse lex cons list: \n"),
              std::string::npos)
        << printed;
}

TEST_F(WordAnaTest, LingwareLoopsAreCut) {
    // An epsilon pair of the transducer back to its own state, consuming nothing.
    const int32_t classes = static_cast<int32_t>(words.Graphemes().size()) + 1;
    // A negative-cost epsilon cycle of the automaton between two states.
    words.AddTransition("SPELL", "V", "", -5);
    words.AddTransition("V", "SPELL", "", -5);
    Start();
    std::vector<MIRTKnowlDef::FstPair> pairs;
    for (int32_t i = 1; i < classes; ++i) {
        pairs.push_back({nullptr, static_cast<int16_t>(i), static_cast<int16_t>(i), static_cast<int16_t>(i)});
    }
    pairs.push_back({nullptr, 0, 0, static_cast<int16_t>(classes)});
    voiceKnowledge.graphemicFsts[0] =
        testsupport::BuildFst(ctx, pairs, classes, std::vector<int16_t>(static_cast<size_t>(classes), 1));
    MIRTOS::SetTraceSwitch(ctx, true);
    const std::string printed = PushWordAna({Tok("xy"), Tok("the")});
    ASSERT_EQ(tap.lines.size(), 4u) << printed;
    EXPECT_EQ(tap.lines[1], kEnd);
    EXPECT_EQ(tap.lines[2], "READ 0 3: DET 1 [the/3]");
    EXPECT_NE(printed.find("*** word analysis: epsilon cycle of the transducer cut"), std::string::npos) << printed;
    EXPECT_NE(printed.find("*** word analysis: negative-cost cycle of the word automaton cut"), std::string::npos)
        << printed;
}

}  // namespace
}  // namespace mirt
