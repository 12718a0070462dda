// The accentuation stage with a voice whose lingware has a rule set: the rules
// make the phone list, under the domain that PROSDOMAIN commands choose.
#include <gtest/gtest.h>

#include "lingware/MIRTPIL.h"
#include "tests/linguistic/AccPhrFixture.h"
#include "tests/support/AccPhrRuleSet.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

using namespace testsupport;

using namespace mirt::lingwrite;
using MIRTAccPhrRules::kBoundary;

class AccPhrRulesStageTest : public AccPhrTest {
protected:
    void TearDown() override {
        if (list_ != nullptr) MIRTPIL::DisposeKbList(ctx, list_);
        AccPhrTest::TearDown();
    }
    // Rule 1 on VP puts a pause of 3 before it (scenario "pause", 1), rule 2
    // a weak boundary (scenario "plain", 2); domain "calm" prefers the pause,
    // domain "news" the plain one.
    void StartWithRules() {
        Start();
        AccPhrRuleSet set;
        PilAccPhrRule pause = NewRule(1, static_cast<int16_t>(accent.Cat("VP")));
        pause.props = {Instruction(kBoundary, 3)};
        PilAccPhrRule plain = NewRule(2, static_cast<int16_t>(accent.Cat("VP")));
        plain.props = {Instruction(kBoundary, 0)};
        set.Add(pause);
        set.Add(plain);
        set.Scenario("pause", 1, {1});
        set.Scenario("plain", 2, {2});
        set.Domain("calm", 1, {{1, 1}, {2, 9}});
        set.Domain("news", 2, {{1, 9}, {2, 1}});
        knowledge.accPhrRules = const_cast<MIRTKnowlDef::AccPhrRules*>(ReadAccPhrRules(ctx, set.Pil(), list_));
        ASSERT_NE(knowledge.accPhrRules, nullptr);
        knowledge.accPhrDefDomain = 1;
    }
    NodeSpec DogBarks() { return C("S", {C("NP", {W("N", "' d O: g")}), C("VP", {W("V", "' b A: k s")})}); }

    MIRTKnowlDef::KbListNode* list_ = nullptr;
};

TEST_F(AccPhrRulesStageTest, TheRulesOfTheDomainsScenarioMakeThePhoneList) {
    StartWithRules();
    Push({Tree(DogBarks()), Commands({Punct(".")}), Finish()});
    Push({Commands({{CommandKind::PROSDOMAIN, 1, "news"}}), Tree(DogBarks()), Commands({Punct(".")}), Finish()});
    const std::string stop = StrCat({"<PUNCT ", std::to_string(Sym(".")), ">"});
    EXPECT_EQ(lines, (Lines{StrCat({"P(0,PHRAP,1) d O: g P(1,PHRAT,1)<SYMBOLICSIL 3> b A: k s P(0,PHRANIL,0)", stop}),
                            "FINISH", "CMD <PROSDOMAIN 1>",
                            StrCat({"P(0,PHRAP,1) d O: g P(2,PHRAT,1) b A: k s P(0,PHRANIL,0)", stop}), "FINISH"}));
}

TEST_F(AccPhrRulesStageTest, ASentenceWithoutWordsLeavesItsCommands) {
    StartWithRules();
    Push({Tree(C("S", {W("N", "", {{CommandKind::MARKER, 0, "x"}})})), Commands({Punct(".")}), Finish()});
    EXPECT_EQ(lines, (Lines{StrCat({"CMD <MARKER x><PUNCT ", std::to_string(Sym(".")), ">"}), "SIL 500", "FINISH"}));
}

TEST_F(AccPhrRulesStageTest, TheSentencesOwnPunctuationGivesTheLastPhraseItsType) {
    StartWithRules();
    // A trailing word without phones leaves its comma on the last position; the
    // question mark that ends the sentence still decides the type.
    Push({Tree(C("S", {C("NP", {W("N", "' d O: g")}), C("VP", {W("V", "' b A: k s")}),
                       W("N", "", {Punct(",")})})),
          Commands({Punct("?")}), Finish()});
    EXPECT_EQ(lines, (Lines{StrCat({"P(0,PHRAP,1) d O: g P(1,PHRAY,1)<SYMBOLICSIL 3> b A: k s P(0,PHRANIL,0)<PUNCT ",
                                    std::to_string(Sym("?")), "><PUNCT ", std::to_string(Sym(",")), ">"}),
                            "FINISH"}));
}

}  // namespace
}  // namespace mirt
