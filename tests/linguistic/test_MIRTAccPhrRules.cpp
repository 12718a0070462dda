/*
 * Checks the accentuation and phrasing rules by building small rule sets in code, running them
 * over bracketed trees and comparing the resulting phone list as text. Most tests go through one
 * rig, which first takes a rule set with Use and then runs a tree with the sentence's commands and
 * a domain name. Table cases fill a new rule set through a lambda, so rules don't carry over
 * between cases, although the rig and its instance stay the same within a test. The last test
 * needs no rig: it compares ChooseStretches with a brute-force search over random candidates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTAccPhrRules.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/AccPhrRuleSet.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

using namespace testsupport;

using namespace mirt::lingwrite;
using namespace MIRTAccPhrRules;
using MIRTAccPhrRules::ScenarioChain;
using MIRTAccPhrRules::Stretch;

// The start and end codes of prosody level 1 and 2.
constexpr const char* kPitch1 = "<PITCH -2147481648>";
// Codes fall by one for each level, and an end code lies 1000 below its start: level 2 runs from
// -2147481649 to -2147482649, and level 4 in the rate test from -2147481651 to -2147482651.
constexpr const char* kVolume2 = "<VOLUME -2147481649>";
constexpr const char* kVolume2End = "<VOLUME -2147482649>";

// Owns one instance and the rig that works on it. The modules are initialised before the rig is
// built, and the rig is released before the instance is disposed of, because it was made with that
// instance.
class AccPhrRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        AccPhrRig::InitModules(ctx);
        rig = std::make_unique<AccPhrRig>(ctx);
    }
    void TearDown() override {
        rig.reset();
        m2_defs::DisposeInstance(ctx);
    }

    // Installs the rule set and gives the phone list for the tree. A refused set is reported but
    // doesn't end the test, so the comparison in the caller still runs.
    std::string Run(AccPhrRuleSet& set, std::string_view tree, const std::vector<Cmd>& sentence = {},
                    std::string_view domain = {}) {
        EXPECT_TRUE(rig->Use(set));
        return rig->Run(tree, sentence, domain);
    }
    // Runs with the trace level set and gives what was printed.
    std::string Traced(AccPhrRuleSet& set, std::string_view tree, int16_t level) {
        EXPECT_TRUE(rig->Use(set));
        MIRTData::Switches(ctx).traceLevel = level;
        // Throws away what was printed earlier, so that the text returned belongs to this run.
        console.Take();
        rig->Run(tree);
        // Console output has to be flushed before it is taken, or buffered trace lines could be
        // missing from the result. The level then goes back to 0 to keep later runs quiet.
        ModPAL::FlushConsole(ctx);
        MIRTData::Switches(ctx).traceLevel = 0;
        return console.Take();
    }
    // Category numbers come from the rig, so tests can ask for them as soon as SetUp is done,
    // before a rule set is installed.
    int16_t Cat(std::string_view name) const { return rig->Cat(name); }
    Cmd Punct(std::string_view mark) const { return {MIRTData::CommandKind::PUNCT, rig->words.Sym(mark)}; }

    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture console;
    std::unique_ptr<AccPhrRig> rig;
};

// Square brackets hold a word's phones, and ' marks its main stress. In the output that mark
// becomes a level such as ^1 or ^3 at the word's start, while D @, which has no stress mark, gets
// no level.
constexpr const char* kDogBarks = "S(NP(DET[D @] N[' d O: g]) VP(V[' b A: k s]))";
// A word's tests look at the outermost node it covers: here V is no VP.
constexpr const char* kDogBarksUnderS = "S(NP(DET[D @] N[' d O: g]) V[' b A: k s])";

TEST_F(AccPhrRulesTest, WithoutRulesTheLastWordIsTheNucleusAndTheSentenceAStatement) {
    AccPhrRuleSet set;
    // In the expected text | opens or closes a phrase and # separates words. Here ^1 is the
    // nucleus, ^3 the level of the other stressed word, and T marks the statement.
    EXPECT_EQ(Run(set, kDogBarks), "|0T D @ #^3 d O: g #^1 b A: k s |0.");
}

// The cases the rule engine must get right, each with its rule set.
TEST_F(AccPhrRulesTest, EdgeCases) {
    const int16_t np = Cat("NP"), n = Cat("N"), vp = Cat("VP");
    struct Case {
        const char* name;
        std::function<void(AccPhrRuleSet&)> rules;
        const char* tree;
        std::vector<Cmd> sentence;
        const char* domain;
        std::string expected;
    };
    // A priority-2 rule on N that emphasises it when rule 7 matched its parent.
    const auto deferred = [=](int32_t npWords) {
        // The word count is captured by value because the inner lambda outlives this call. The NP
        // of the tree has two words, so with 2 rule 7 matches and the nucleus moves to the noun;
        // with 3 it fails and the verb keeps ^1.
        return [=](AccPhrRuleSet& s) {
            PilAccPhrRule r7 = NewRule(7, np);
            SetWords(r7, npWords, npWords);
            PilAccPhrRule r8 = NewRule(8, n);
            SetPriority(r8, 2);
            r8.terms[1] = RuleDef(7);
            r8.props = {Instruction(kEmphasis, 1)};
            // Rule 8 is added ahead of rule 7 although it depends on it, so the result can't come
            // from the order in the set; priority 2 makes it wait.
            s.Add(r8);
            s.Add(r7);
            s.Scenario("main", 1, {7, 8});
        };
    };
    // Rule 1 (scenario A) raises the pitch, rule 2 (scenario B) the volume of NP's first word.
    const auto twoScenarios = [=](AccPhrRuleSet& s) {
        PilAccPhrRule r1 = NewRule(1, np);
        r1.props = {Instruction(kPitch, 1, false, kWordScope)};
        PilAccPhrRule r2 = NewRule(2, np);
        r2.props = {Instruction(kVolume, 2, false, kWordScope)};
        s.Add(r1);
        s.Add(r2);
        s.Scenario("A", 1, {1});
        s.Scenario("B", 2, {2});
        // Pairs are scenario number and cost. Under cheapB scenario 2 costs 3 against 5 for
        // scenario 1, so the volume mark appears. Under onlyA scenario 2 has no entry, and
        // scenario 1 wins with its pitch mark despite costing 5.
        s.Domain("cheapB", 1, {{1, 5}, {2, 3}});
        s.Domain("onlyA", 2, {{1, 5}});
    };
    // An end code stands at the start of the following word, after that word's level and before
    // its first phone.
    const std::string volumeOnDet = StrCat({"|0T", kVolume2, " D @ #^3", kVolume2End, " d O: g #^1 b A: k s |0."});
    const std::string pitchOnDet = StrCat({"|0T", kPitch1, " D @ #^3<PITCH -2147482648> d O: g #^1 b A: k s |0."});
    const Case cases[] = {
        {"deferred rule sees its parent's match", deferred(2), kDogBarks, {}, "",
         "|0T D @ #^1 d O: g #^3 b A: k s |0."},
        {"deferred rule without the parent's match", deferred(3), kDogBarks, {}, "",
         "|0T D @ #^3 d O: g #^1 b A: k s |0."},
        {"word range 2 to 3 leaves a four-word NP",
         [=](AccPhrRuleSet& s) {
             PilAccPhrRule r = NewRule(1, np);
             // The NP in this tree has four words, outside the range 2 to 3, so the emphasis is
             // not applied and the output equals that of a run without rules.
             SetWords(r, 2, 3);
             r.props = {Instruction(kEmphasis, 1)};
             s.Add(r);
             s.Scenario("main", 1, {1});
         },
         "S(NP(DET[D @] ADJ[' b I g] ADJ[' b I g] N[' d O: g]) VP(V[' b A: k s]))", {}, "",
         "|0T D @ #^3 b I g #^3 b I g #^3 d O: g #^1 b A: k s |0."},
        {"the cheaper scenario wins", twoScenarios, kDogBarks, {}, "cheapB", volumeOnDet},
        {"a scenario without cost loses", twoScenarios, kDogBarks, {}, "onlyA", pitchOnDet},
        {"nucleus on the last word of each phrase", [](AccPhrRuleSet& s) { s.nucleus = 2; },
         "S(NP(ADJ[' b I g] N[' d O: g]) VP(V[' b A: k s]<,> N[' p A: k]))", {}, "",
         "|0P^3 b I g #^1 d O: g |1T^3<PUNCT ,> b A: k s #^1 p A: k |0."},
        {"br 1 is a pause of 5",
         [=](AccPhrRuleSet& s) {
             PilAccPhrRule r = NewRule(1, vp);
             // The boundary on VP splits the sentence in front of the verb. Each of the two
             // phrases then finds its own nucleus, which is why both the noun and the verb show
             // ^1; the first phrase is marked P because another follows.
             r.props = {Instruction(kBoundary, 1)};
             s.Add(r);
             s.Scenario("main", 1, {1});
         },
         kDogBarks, {}, "", "|0P D @ #^1 d O: g |1T^1<SYMBOLICSIL 5> b A: k s |0."},
        {"a question", [](AccPhrRuleSet&) {}, kDogBarks, {Punct("?")}, "",
         "|0Y D @ #^3 d O: g #^1 b A: k s |0.<PUNCT ?>"},
        {"an exclamation", [](AccPhrRuleSet&) {}, kDogBarks, {Punct("!")}, "",
         "|0E D @ #^3 d O: g #^1 b A: k s |0.<PUNCT !>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The set is made anew in each round, so a case can't inherit rules or settings from the
        // one before it.
        AccPhrRuleSet set;
        c.rules(set);
        EXPECT_EQ(Run(set, c.tree, c.sentence, c.domain), c.expected);
    }
}

// The words before which a rule on NP or VP put its pitch mark: the first phone after each mark.
std::string Marked(const std::string& out) {
    // Only the start code is searched for; the end code is different text and so isn't counted.
    // The search for a space begins behind the whole mark because the mark contains a space
    // itself. For "<PITCH -2147481648> D @" it lands on D, and two marked nodes give a list such
    // as "D b".
    std::string marked;
    size_t at = 0;
    while ((at = out.find(kPitch1, at)) != std::string::npos) {
        at = out.find(' ', at + std::string_view(kPitch1).size()) + 1;
        if (!marked.empty()) marked += " ";
        marked += out.substr(at, out.find(' ', at) - at);
    }
    return marked;
}

TEST_F(AccPhrRulesTest, DefinitionsOfParentsContextsAndChildren) {
    const int16_t np = Cat("NP"), vp = Cat("VP"), s = Cat("S"), det = Cat("DET"), n = Cat("N"), v = Cat("V"),
                  adj = Cat("ADJ");
    // Adding kTransitive follows a relation beyond the direct neighbour. With the parent term, S
    // as direct parent fits just the first NP, whereas S as some ancestor also fits the NP inside
    // VP.
    constexpr uint32_t kFurther = kNeighbours | kTransitive;
    // The first phones tell the nodes apart: D is the NP under S, s is the VP, and b is the NP
    // inside that VP. An expected "D b" therefore means that both NPs matched, and an empty string
    // that no node did.
    constexpr const char* kTree = "S(NP(DET[D @] N[' d O: g]) VP(V[' s i: z] NP(ADJ[' b I g] N[' p A: k])))";
    struct Case {
        const char* name;
        int16_t category;
        std::function<void(PilAccPhrRule&)> define;
        const char* marked;  // the first phones of the nodes that matched
        const char* tree = kTree;
        bool question = false;
    };
    // Term 1 constrains the parent or the node itself, term 2 the left side and term 3 the right.
    // In alternatives the leading number sets how the children are compared: 0 looks for a match
    // among them, 1 wants them in a row, and 2 wants the row to reach the last child. One matching
    // entry is enough. The ADJ inside VP lies below its NP child, so VP finds it only with
    // kFurther.
    const Case cases[] = {
        {"no constraint", np, [](PilAccPhrRule&) {}, "D b"},
        {"parent VP", np, [=](PilAccPhrRule& r) { r.terms[1] = CatDef(vp); }, "b"},
        {"parent S", np, [=](PilAccPhrRule& r) { r.terms[1] = CatDef(s); }, "D"},
        {"some ancestor S", np, [=](PilAccPhrRule& r) { r.terms[1] = CatDef(s, kFurther); }, "D b"},
        {"parent not VP", np, [=](PilAccPhrRule& r) { r.terms[1] = CatDef(vp, kNeighbours, true); }, "D"},
        {"itself or its parent NP", np, [=](PilAccPhrRule& r) { r.terms[1] = CatDef(np, kSelf | kNeighbours); },
         "D b"},
        {"itself VP", np, [=](PilAccPhrRule& r) { r.terms[1] = CatDef(vp, kSelf); }, ""},
        {"left V", np, [=](PilAccPhrRule& r) { r.terms[2] = CatDef(v); }, "b"},
        {"left DET further on", np, [=](PilAccPhrRule& r) { r.terms[2] = CatDef(det, kFurther); }, "b"},
        {"right VP", np, [=](PilAccPhrRule& r) { r.terms[3] = CatDef(vp); }, "D"},
        {"sentence begin", np, [](PilAccPhrRule& r) { r.terms[2] = PropDef(kBOS); }, "D"},
        {"sentence end", np, [](PilAccPhrRule& r) { r.terms[3] = PropDef(kEOS); }, "b"},
        {"break mark to the right", np, [](PilAccPhrRule& r) { r.terms[3] = PropDef(kOBR); }, "D",
         "S(NP(DET[D @] N[' d O: g]) VP(V[' s i: z]<,> NP(ADJ[' b I g] N[' p A: k])))"},
        {"question end", np, [](PilAccPhrRule& r) { r.terms[3] = PropDef(kQOS); }, "b", kTree, true},
        {"a child ADJ", np, [=](PilAccPhrRule& r) { r.alternatives = {{0, {CatDef(adj)}}}; }, "b"},
        {"children DET N in a row", np, [=](PilAccPhrRule& r) { r.alternatives = {{1, {CatDef(det), CatDef(n)}}}; },
         "D"},
        {"children ending in N", np, [=](PilAccPhrRule& r) { r.alternatives = {{2, {CatDef(n)}}}; }, "D b"},
        {"children ending in DET", np, [=](PilAccPhrRule& r) { r.alternatives = {{2, {CatDef(det)}}}; }, ""},
        {"one of two entries", np,
         [=](PilAccPhrRule& r) { r.alternatives = {{2, {CatDef(det)}}, {0, {CatDef(adj)}}}; }, "b"},
        {"V then deeper ADJ N to the end", vp,
         [=](PilAccPhrRule& r) { r.alternatives = {{2, {CatDef(v), CatDef(adj, kFurther), CatDef(n, kFurther)}}}; },
         "s"},
        {"V then ADJ, not deeper", vp, [=](PilAccPhrRule& r) { r.alternatives = {{1, {CatDef(v), CatDef(adj)}}}; },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccPhrRuleSet set;
        PilAccPhrRule r = NewRule(1, c.category);
        // The pitch instruction is a probe: it shows which nodes matched by marking their first
        // word. It is set before define, which then adds the constraint under test.
        r.props = {Instruction(kPitch, 1, false, kWordScope)};
        c.define(r);
        set.Add(r);
        set.Scenario("main", 1, {1});
        // Ends the test if the set is refused, since matches read after that would say nothing
        // about this rule.
        ASSERT_TRUE(rig->Use(set));
        const std::string out = c.question ? rig->Run(c.tree, {Punct("?")}) : rig->Run(c.tree);
        EXPECT_EQ(Marked(out), c.marked) << out;
    }
}

// Where the rules leave the behaviour open, the engine's choices.
TEST_F(AccPhrRulesTest, ChoicesWhereTheRulesAreOpen) {
    const int16_t np = Cat("NP"), vp = Cat("VP"), s = Cat("S"), v = Cat("V");
    struct Case {
        const char* name;
        std::function<void(AccPhrRuleSet&)> rules;
        const char* tree;
        std::string expected;
    };
    const Case cases[] = {
        {"a negative maximum leaves the range open",
         [=](AccPhrRuleSet& set) {
             PilAccPhrRule r = NewRule(1, np);
             // With a minimum of 4 and no upper limit the four-word NP matches. The word scope
             // keeps the pitch mark to its first word, D @.
             SetWords(r, 4, -1);
             r.props = {Instruction(kPitch, 1, false, kWordScope)};
             set.Add(r);
             set.Scenario("main", 1, {1});
         },
         "S(NP(DET[D @] ADJ[' b I g] ADJ[' b I g] N[' d O: g]) VP(V[' b A: k s]))",
         StrCat({"|0T", kPitch1, " D @ #^3<PITCH -2147482648> b I g #^3 b I g #^3 d O: g #^1 b A: k s |0."})},
        {"a stretch continues with the node that reaches furthest",
         [=](AccPhrRuleSet& set) {
             PilAccPhrRule r1 = NewRule(1, np);
             PilAccPhrRule r2 = NewRule(2, s);
             PilAccPhrRule r3 = NewRule(3, vp);
             r3.props = {Instruction(kPitch, 1, false, kWordScope)};
             set.Add(r1);
             set.Add(r2);
             set.Add(r3);
             // Rules 1 and 2 both begin at the first word, but S reaches over three words and NP
             // over two. Scenario A thus covers the whole sentence alone at cost 1. Had its
             // stretch stopped after NP, scenario B could have joined for the verb and left a
             // pitch mark there.
             set.Scenario("A", 1, {1, 2});
             set.Scenario("B", 2, {3});
             set.Domain("d", 1, {{1, 1}, {2, 1}});
         },
         kDogBarks, "|0T D @ #^3 d O: g #^1 b A: k s |0."},
        {"the word scope takes the edge word of the side",
         [=](AccPhrRuleSet& set) {
             PilAccPhrRule r = NewRule(1, np);
             // The third argument, true, chooses the right side, so the mark goes on the noun, the
             // last word of the NP, and its end code on the verb.
             r.props = {Instruction(kVolume, 2, true, kWordScope)};
             set.Add(r);
             set.Scenario("main", 1, {1});
         },
         kDogBarks, StrCat({"|0T D @ #^3", kVolume2, " d O: g #^1", kVolume2End, " b A: k s |0."})},
        {"the nucleus passes over a no-accent word",
         [=](AccPhrRuleSet& set) { set.noAccent = {PilCat{v}}; }, kDogBarksUnderS,
         "|0T D @ #^1 d O: g # b A: k s |0."},
        {"a phrase of no-accent words has no nucleus",
         [=](AccPhrRuleSet& set) {
             set.noAccent = {PilCat{v}};
             PilAccPhrRule r = NewRule(1, v);
             // Boundary 0 still splits before the verb, but no pause command is written, unlike
             // boundary 1. The verb's phrase has no word that may be accented and so shows no
             // level at all.
             r.props = {Instruction(kBoundary, 0)};
             set.Add(r);
             set.Scenario("main", 1, {1});
         },
         kDogBarksUnderS, "|0P D @ #^1 d O: g |2T b A: k s |0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccPhrRuleSet set;
        c.rules(set);
        EXPECT_EQ(Run(set, c.tree, {}, "d"), c.expected);
    }
}

TEST_F(AccPhrRulesTest, NucleusSettingPreferenceAndSeveralNuclei) {
    const int16_t adj = Cat("ADJ"), n = Cat("N"), np = Cat("NP");
    constexpr const char* kBigDog = "S(NP(ADJ[' b I g] N[' d O: g]) VP(V[' b A: k s]))";
    struct Case {
        const char* name;
        // 1 takes the first word that can carry the nucleus, 0 the middle one and 2 the last.
        int32_t nucleus;
        std::vector<PilCat> preference;
        std::vector<PilCat> noAccent;
        bool emphasiseBoth;
        const char* expected;
    };
    // Where rules give no nucleus, the preference list is tried before the setting. Where they
    // give two, the setting decides which stays: 2 keeps the later and 1 the earlier, and the
    // loser drops to ^3. A no-accent word loses its level entirely, as with the ADJ in the fifth
    // case.
    const Case cases[] = {
        {"first", 1, {}, {}, false, "|0T^1 b I g #^3 d O: g #^3 b A: k s |0."},
        {"middle", 0, {}, {}, false, "|0T^3 b I g #^1 d O: g #^3 b A: k s |0."},
        {"preference before the setting", 2, {PilCat{n}}, {}, false, "|0T^3 b I g #^1 d O: g #^3 b A: k s |0."},
        {"the later of two nuclei stays", 2, {}, {}, true, "|0T^3 b I g #^1 d O: g #^3 b A: k s |0."},
        {"the earlier no-accent nucleus goes", 2, {}, {PilCat{adj}}, true, "|0T b I g #^1 d O: g #^3 b A: k s |0."},
        {"setting 1 keeps the first nucleus", 1, {}, {}, true, "|0T^1 b I g #^3 d O: g #^3 b A: k s |0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccPhrRuleSet set;
        set.nucleus = c.nucleus;
        set.preference = c.preference;
        set.noAccent = c.noAccent;
        if (c.emphasiseBoth) {
            PilAccPhrRule r = NewRule(1, np);
            // The two emphases fall on opposite edges of the NP, its first word and its last,
            // which yields two competing nuclei in one phrase.
            r.props = {Instruction(kEmphasis, 1), Instruction(kEmphasis, 1, true)};
            set.Add(r);
            set.Scenario("main", 1, {1});
        }
        EXPECT_EQ(Run(set, kBigDog), c.expected);
    }
}

TEST_F(AccPhrRulesTest, TemplatesGiveEachWordItsProminence) {
    AccPhrRuleSet set;
    PilAccPhrRule r = NewRule(1, Cat("NP"));
    const PilValueTerm det = CatDef(Cat("DET")), noun = CatDef(Cat("N"));
    // Too short for two words, then one that fails on the noun, then one with an entry to spare.
    r.alternatives2 = {{0, {Prom(det, 2)}}, {0, {Prom(det, 2), Prom(det, 2)}},
                       {0, {Prom(det, 0), Prom(noun, 2), Prom(AnyDef(), 4)}}};
    set.Add(r);
    set.Scenario("main", 1, {1});
    // The third template applies: 0 leaves the DET without a level and 2 gives the noun ^2 in
    // place of the usual ^3. The 4 of the spare entry appears nowhere, and the verb outside the NP
    // remains the nucleus.
    EXPECT_EQ(Run(set, kDogBarks), "|0T D @ #^2 d O: g #^1 b A: k s |0.");
}

TEST_F(AccPhrRulesTest, RateMarksEveryWordWithTheStartAndEndOfItsLevel) {
    AccPhrRuleSet set;
    PilAccPhrRule r = NewRule(1, Cat("NP"));
    // Without kWordScope the level is opened and closed for both words of the NP, so the end code
    // of the first and the start code of the second stand side by side before d.
    r.props = {Instruction(kRate, 4)};
    set.Add(r);
    set.Scenario("main", 1, {1});
    EXPECT_EQ(Run(set, kDogBarks),
              "|0T<SPEED -2147481651> D @ #^3<SPEED -2147482651><SPEED -2147481651> d O: g "
              "#^1<SPEED -2147482651> b A: k s |0.");
}

TEST_F(AccPhrRulesTest, FailedConstraintsAreTracedAboveLevelOne) {
    AccPhrRuleSet set;
    PilAccPhrRule r = NewRule(1, Cat("NP"));
    // The NP has two words, so a range of exactly 3 must fail. No syllable limit is set, which the
    // trace prints as (0,-1).
    SetWords(r, 3, 3);
    set.Add(r);
    set.Scenario("main", 1, {1});
    constexpr const char* kLine = "[AccPhr] Rule doesn't match: constraints definition.\n";
    const std::string detailed = Traced(set, kDogBarks, 2);
    EXPECT_NE(detailed.find(StrCat({"[AccPhr] <wordrange(3,3)>\n[AccPhr] <syllrange(0,-1)>\n"})), std::string::npos)
        << detailed;
    EXPECT_NE(detailed.find(kLine), std::string::npos) << detailed;
    // At level 1 the reason for the mismatch is left out, but the outcome is still reported: no
    // scenario covers words 0 to 3, where 3 is the position after the last word.
    const std::string plain = Traced(set, kDogBarks, 1);
    EXPECT_EQ(plain.find(kLine), std::string::npos);
    EXPECT_NE(plain.find("[AccPhr] No scenario covering: (0-3)"), std::string::npos) << plain;
}

TEST_F(AccPhrRulesTest, WordsSyllablesAndCommandsInThePhoneList) {
    AccPhrRuleSet set;
    // One empty rule set serves the runs below, so what they show comes from the default behaviour
    // and not from a rule.
    ASSERT_TRUE(rig->Use(set));
    // Syllables, a secondary stress, and the word's commands on its first element.
    EXPECT_EQ(rig->Run("S(NP(DET[D @] N[' d O: g]<M m>) V[' b A: - \" k s])"),
              "|0T D @ #^3 d<MARKER m> O: g #^1 b A: -^4 k s |0.");
    // A word without phones hands its punctuation to the position and its other commands on.
    EXPECT_EQ(rig->Run("S(NP(DET[D @] N<,><M x>) VP(V[' b A: k s]<M y>))", {Punct(".")}),
              "|0P D @ |1T^1<PUNCT ,> b<MARKER x><MARKER y> A: k s |0.<PUNCT .>");
    // Commands of a constituent go to its first word.
    EXPECT_EQ(rig->Run("S(NP(DET[D @] N[' d O: g])<M n> VP(V[' b A: k s])<M v>)"),
              "|0T D<MARKER n> @ #^3 d O: g #^1 b<MARKER v> A: k s |0.");
    // The sentence's commands go before those of words without phones at the end.
    EXPECT_EQ(rig->Run("S(V[' b A: k s] N<M z>)", {Punct(".")}), "|0T^1 b A: k s |0.<PUNCT .><MARKER z>");
    // When no word has phones there is no list to attach commands to. The result is empty, and the
    // commands come back here in word order, with the sentence's own at the end.
    std::string leftover;
    EXPECT_EQ(rig->Run("S(N<M a> N<,>)", {Punct(".")}, {}, &leftover), "");
    EXPECT_EQ(leftover, "<MARKER a><PUNCT ,><PUNCT .>");
}

// --- scenario choice ---------------------------------------------------------------------

struct Judged {
    int32_t covered;
    int64_t cost;
    int32_t distinct;
    bool operator==(const Judged&) const = default;
};

// Every chain of non-overlapping stretches, judged as the dynamic choice judges them.
Judged Exhaustive(const std::vector<Stretch>& candidates, int32_t last) {
    // Starting at -1 lets the first finished chain replace this value even when it covers nothing,
    // so an empty candidate list gives {0, 0, 0}.
    Judged best{-1, 0, 0};
    std::vector<int32_t> chain;
    // Here p is the first word not yet decided. Each call either leaves that word uncovered or
    // takes a candidate starting there and goes on from its end, so overlaps can't arise. With
    // [0,2) at cost 5 and [0,1) at cost 0 over two words, the first wins, because coverage counts
    // before cost.
    std::function<void(int32_t)> walk = [&](int32_t p) {
        if (p >= last) {
            Judged j{0, 0, 0};
            std::vector<int32_t> ids;
            for (int32_t i : chain) {
                j.covered += candidates[static_cast<size_t>(i)].words;
                j.cost += candidates[static_cast<size_t>(i)].cost;
                ids.push_back(candidates[static_cast<size_t>(i)].scenario);
            }
            // Sorting puts equal ids side by side, which unique needs to count them: scenarios 1,
            // 2, 1 become 1, 1, 2 and give 2.
            std::sort(ids.begin(), ids.end());
            j.distinct = static_cast<int32_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
            const bool better = j.covered > best.covered || (j.covered == best.covered && j.cost < best.cost) ||
                                (j.covered == best.covered && j.cost == best.cost && j.distinct < best.distinct);
            if (better) best = j;
            return;
        }
        walk(p + 1);
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].start != p) continue;
            chain.push_back(static_cast<int32_t>(i));
            walk(candidates[i].end);
            // Takes the candidate off again, so that the next one is tried on the same chain as
            // before.
            chain.pop_back();
        }
    };
    walk(0);
    return best;
}

TEST(AccPhrScenarioChoice, DynamicChoiceEqualsTheExhaustiveOneUpToTwelveWords) {
    // The fixed seed produces the same rounds each time, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 random(58);
    for (int32_t round = 0; round < 3000; ++round) {
        const int32_t last = 1 + static_cast<int32_t>(random() % 12);
        std::vector<Stretch> candidates;
        // Between 0 and 11 candidates are drawn, so the empty list is tried as well.
        const auto count = static_cast<int32_t>(random() % 12);
        for (int32_t i = 0; i < count; ++i) {
            const auto start = static_cast<int32_t>(random() % static_cast<uint32_t>(last));
            // The end lies past the start and at most at last: with last 12 and start 10 it is 11
            // or 12. No stretch is empty, which the exhaustive walk relies on to move forward.
            const int32_t end = start + 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(last - start));
            // Three scenarios and the costs 0, 5, 10 and 15 make ties frequent, so that the
            // lower-ranking measures also get to decide.
            candidates.push_back({start, end, 1 + static_cast<int32_t>(random() % 3), end - start,
                                  static_cast<int32_t>(random() % 4) * 5});
        }
        const ScenarioChain chain = MIRTAccPhrRules::ChooseStretches(candidates, last);
        // The scores are compared and not the chains themselves, since different chains can be
        // equally good.
        ASSERT_EQ((Judged{chain.covered, chain.cost, chain.distinct}), Exhaustive(candidates, last))
            << "round " << round;
        // The chain is what it claims: ordered, without overlaps, adding up.
        Judged own{0, 0, 0};
        int32_t at = 0;
        std::vector<int32_t> ids;
        for (int32_t i : chain.stretches) {
            const Stretch& c = candidates[static_cast<size_t>(i)];
            // A start equal to the previous end is allowed because the end is exclusive; gaps are
            // allowed too, and their words simply count as uncovered.
            ASSERT_GE(c.start, at);
            at = c.end;
            own.covered += c.words;
            own.cost += c.cost;
            if (std::find(ids.begin(), ids.end(), c.scenario) == ids.end()) ids.push_back(c.scenario);
        }
        own.distinct = static_cast<int32_t>(ids.size());
        // Recomputes the totals from the returned stretches, which catches a chain that doesn't
        // belong to its own, otherwise correct, score.
        ASSERT_EQ(own, (Judged{chain.covered, chain.cost, chain.distinct}));
    }
}

}  // namespace
}  // namespace mirt
