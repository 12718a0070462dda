/*
 * Checks accentuation and phrasing by pushing small syntax trees and comparing the emitted phone
 * lists, written as text, with expected lines. A sentence is held back until sentence punctuation,
 * another tree or a FINISH settles how it ends, so the tests push one of these before they read
 * lines. In the expected text the last number of a boundary is the accent that begins there, with
 * 1 for the nucleus and 0 for none. Fixture changes are made before Start; later ones go straight
 * into knowledge. The domain tests at the end add a rule set and watch which prosody domain a
 * sentence gets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lingware/MIRTKnowlDefGrammar.h"
#include "tests/linguistic/AccPhrFixture.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

using testsupport::Cmd;
using testsupport::FixtureAccent;
using testsupport::PatternNode;
using lingwrite::StrCat;

// Written from the symbol number, because the expected lines show a punctuation command that way.
// Callers get the number from Sym, so no expectation is tied to a particular numbering.
std::string PunctText(int32_t sym) { return StrCat({"<PUNCT ", std::to_string(sym), ">"}); }

TEST_F(AccPhrTest, CommandsWithoutASentenceAreCutAfterTheSentenceEnd) {
    Start();
    // One item with two commands comes out as two, with the silence between them: the punctuation
    // closes a sentence that has no words, and the marker already belongs to what follows. No
    // FINISH is needed to bring them out.
    Push({Commands({Punct("."), {CommandKind::MARKER, 0, "m"}})});
    EXPECT_EQ(lines, (Lines{StrCat({"CMD ", PunctText(Sym("."))}), "SIL 500", "CMD <MARKER m>"}));
}

TEST_F(AccPhrTest, TheSentenceEndTravelsOnTheFinalBoundaryAndLaterCommandsFollowTheList) {
    Start();
    Push({Tree(C("S", {W("N", "' d O: g")}))});
    EXPECT_TRUE(lines.empty()) << "the sentence waits for what follows it";
    // The punctuation rides on the closing boundary of the waiting list, while the marker behind
    // it becomes an item of its own ahead of FINISH.
    Push({Commands({Punct("."), {CommandKind::MARKER, 0, "m"}}), Finish()});
    EXPECT_EQ(lines, (Lines{StrCat({"P(0,PHRAT,1) d O: g P(0,PHRANIL,0)", PunctText(Sym("."))}), "CMD <MARKER m>", "FINISH"}));
}

TEST_F(AccPhrTest, ANewTreeFinishesThePendingSentence) {
    Start();
    Push({Tree(C("S", {W("N", "' d O: g")})), Tree(C("S", {W("V", "' b A: k s")}))});
    // Only the first sentence is out. It had no punctuation and gets the type PHRAT, the same as
    // one that ends in a period.
    EXPECT_EQ(lines, (Lines{"P(0,PHRAT,1) d O: g P(0,PHRANIL,0)"}));
    lines.clear();
    Push({Finish()});
    EXPECT_EQ(lines, (Lines{"P(0,PHRAT,1) b A: k s P(0,PHRANIL,0)", "FINISH"}));
}

// Each word's phones in the phone-list form: syllable boundaries, stress on
// the boundary that begins the syllable, the word's commands on its first element.
TEST_F(AccPhrTest, TheTransferOfOneWord) {
    // In phones, "-" separates syllables and a stress mark stands before the syllable it applies
    // to. The mark leaves the phones and becomes the accent of the boundary in front: ' gives 1
    // and " gives 4, so "h @ - ' l @_U" has 0 on the phrase boundary and 1 on the syllable
    // boundary. Commands go to the word's first element left in the list, which is the syllable
    // boundary for "- ' d O: g"; a lone stress mark leaves none, so they go to the phrase
    // boundary.
    const struct {
        const char* category;
        const char* phones;
        std::vector<Cmd> commands;
        const char* list;
    } cases[] = {
        {"N", "h @ - ' l @_U", {}, "P(0,PHRAT,0) h @ S(-1,1) l @_U"},
        {"N", "' d O: g", {}, "P(0,PHRAT,1) d O: g"},
        {"N", "\" d O: g", {}, "P(0,PHRAT,4) d O: g"},
        // An unaccented word alone is its phrase's nucleus.
        {"DET", "' D @", {}, "P(0,PHRAT,1) D @"},
        {"N", "d O: - g", {{CommandKind::MARKER, 0, "x"}}, "P(0,PHRAT,0) d<MARKER x> O: S(-1,0) g"},
        {"N", "- ' d O: g", {{CommandKind::MARKER, 0, "x"}}, "P(0,PHRAT,0) S(-1,1)<MARKER x> d O: g"},
        {"N", "'", {{CommandKind::MARKER, 0, "x"}}, "P(0,PHRAT,1)<MARKER x>"},
    };
    Start();
    for (const auto& c : cases) {
        // The channel is shared by all cases; each one ends with a FINISH, so nothing waits over
        // into the next.
        lines.clear();
        Push({Tree(C("S", {W(c.category, c.phones, c.commands)})), Finish()});
        EXPECT_EQ(lines, (Lines{std::string(c.list) + " P(0,PHRANIL,0)", "FINISH"})) << c.phones;
    }
}

TEST_F(AccPhrTest, PhonesAreCopiedWhole) {
    Start();
    Item* tree = Tree(C("S", {W("N", "d O: g")}));
    MIRTData::PhoneEle* d = tree->data.tree->child->phones;
    // Three different values, so that a field which is dropped or mixed up with another is
    // noticed.
    d->secondSymbol = 7;
    d->sourceAlphabet = 8;
    d->sourceLanguage = 9;
    Push({tree});
    // Replaces the tap while the sentence is still waiting; the FINISH below brings the list out
    // into this function. It checks the fields directly and, being the end of the chain, has to
    // dispose of the items itself.
    channel.stageTable[MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(MIRTAccPhr::kStage))] =
        [](InstanceContext* c, ChannelRecord*, Item* item) {
            if (item->kind == ItemKind::PHON) {
                // The first element is the phrase boundary, so the phone d is the second one.
                const MIRTData::PhoneEle* e = item->data.phones != nullptr ? item->data.phones->next : nullptr;
                EXPECT_TRUE(e != nullptr && e->isBoundary == 0 && e->secondSymbol == 7 && e->sourceAlphabet == 8 &&
                            e->sourceLanguage == 9);
            }
            MIRTData::DisposeItem(c, item);
        };
    Push({Finish()});
}

TEST_F(AccPhrTest, AWordWithoutPhonesPutsItsCommandsOnItsBoundary) {
    Start();
    const std::string trace = Push({Tree(C("S", {W("N", "", {{CommandKind::MARKER, 0, "x"}})})), Finish()});
    EXPECT_EQ(lines, (Lines{"P(0,PHRAT,0)<MARKER x> P(0,PHRANIL,0)", "FINISH"}));
    // Nothing is printed: a word without phones is accepted without a message.
    EXPECT_EQ(trace, "");
}

TEST_F(AccPhrTest, CommandsOfConstituentsGoToTheNextWord) {
    Start();
    NodeSpec np = C("NP", {W("N", "d O: g", {{CommandKind::MARKER, 0, "w"}})});
    np.commands = {{CommandKind::MARKER, 0, "np"}};
    // A constituent without words. No word follows its command, so the marker lands on the final
    // boundary, ahead of the sentence's punctuation.
    NodeSpec empty = C("VP", {});
    empty.commands = {{CommandKind::MARKER, 0, "end"}};
    Push({Tree(C("S", {np, empty})), Commands({Punct(".")}), Finish()});
    // The command of the NP comes before the word's own command on d, so the order runs from the
    // outer node to the inner one.
    EXPECT_EQ(lines, (Lines{StrCat({"P(0,PHRAT,0) d<MARKER np><MARKER w> O: g P(0,PHRANIL,0)<MARKER end>", PunctText(Sym("."))}),
                            "FINISH"}));
}

// The accentuation of S(NP(the big dog) VP(barks)): the default pattern marks
// the rightmost accented word of each constituent, the rhythmic shift moves
// the clash of "dog" onto "big", and the unaccentable "the" stays unaccented.
TEST_F(AccPhrTest, TheRightmostAccentedWordIsTheNucleus) {
    Start();
    Push({Tree(C("S", {C("NP", {W("DET", "' D @"), W("ADJ", "' b I g"), W("N", "' d O: g")}),
                       C("VP", {W("V", "' b A: k s")})})),
          Finish()});
    // Read as accents, the words are: the 0, big 2, dog 3, barks 1. The nucleus of S is barks, its
    // rightmost accented word, and dog directly before it is the one that goes down to 3.
    EXPECT_EQ(lines, (Lines{"P(0,PHRAT,0) D @ W(-1,2) b I g W(-1,3) d O: g W(-1,1) b A: k s P(0,PHRANIL,0)",
                            "FINISH"}));
}

TEST_F(AccPhrTest, TheRhythmicShiftTurnsTwoTwoOneIntoTwoThreeOne) {
    Start();
    Push({Tree(C("S", {C("NP", {W("N", "' d O: g"), W("N", "' d O: g"), W("N", "' d O: g")})})), Finish()});
    // The "no shift" case further down has the same tree and gives 2 2 1. With the shift the
    // middle word goes to 3, so neighbouring accents differ.
    EXPECT_EQ(lines, (Lines{"P(0,PHRAT,2) d O: g W(-1,3) d O: g W(-1,1) d O: g P(0,PHRANIL,0)", "FINISH"}));
}

TEST_F(AccPhrTest, ACategoryPatternComesBeforeTheDefaultAndTheNucleusDeletesTheBoundariesAfterIt) {
    // S's own pattern marks its leftmost accented word; PP forces a boundary of index 2.
    accent.AddPattern("S", {{accent.Cat("S"), 0, {{accent.Contains(), 0, {{0, 1}}}, {accent.Seq()}}}});
    accent.AddProp("PP", FixtureAccent::kPropForced, 0);
    // The nucleus is the left word, so the boundary forced by PP lies after it and is deleted,
    // which leaves one phrase with accents 1 and 2. With deletion switched off the boundary of
    // index 2 stays, each phrase has a nucleus of its own, and the first one becomes PHRAP because
    // another follows.
    const struct {
        bool noDeletion;
        const char* list;
    } cases[] = {
        {false, "P(0,PHRAT,1) d O: g W(-1,2) d O: g P(0,PHRANIL,0)"},
        {true, "P(0,PHRAP,1) d O: g P(2,PHRAT,1) d O: g P(0,PHRANIL,0)"},
    };
    Start();
    // Keeps rhythmic melting away from index 2; with a value of 2 the forced boundary would vanish
    // even without the deletion under test.
    knowledge.phrParam = 1;
    for (const auto& c : cases) {
        if (c.noDeletion) {
            // The property stays in the list for good, so the case without it has to run first.
            // The table is built from the list and must be built again after the change.
            grammar.consProps.push_back({accent.Any(), FixtureAccent::kPropNoDeletion, 1});
            knowledge.consProp = lingwrite::BuildPropTable(ctx, grammar.consProps);
        }
        lines.clear();
        Push({Tree(C("S", {W("N", "' d O: g"), C("PP", {W("N", "' d O: g")})})), Finish()});
        EXPECT_EQ(lines, (Lines{c.list, "FINISH"})) << "no deletion " << c.noDeletion;
    }
}

TEST_F(AccPhrTest, TheSwitchesOfTheAnyConstituentSymbolAndTheNoShiftProperty) {
    Start();
    // The properties as they are after Start. Each case begins from this copy, so no switch
    // carries over from the case before.
    const std::vector<lingwrite::PropSpec> base = grammar.consProps;
    const int32_t np = accent.Cat("NP");
    const NodeSpec three = C("S", {C("NP", {W("N", "' d O: g"), W("N", "' d O: g"), W("N", "' d O: g")})});
    const NodeSpec two = C("S", {C("NP", {W("N", "' d O: g"), W("N", "' d O: g")})});
    const NodeSpec twoAndThe = C("S", {C("NP", {W("N", "' d O: g"), W("N", "' d O: g")}), C("VP", {W("DET", "D @")})});
    // NP's patterns: one that marks nothing, one that marks the leftmost word when NP is taken alone.
    const std::vector<PatternNode> none = {{np, 0, {{accent.Seq()}}}, {accent.Seq()}};
    // Unlike the pattern above, this one has nothing after the NP node and so does not fit an NP
    // with a sibling. In twoAndThe the VP stands beside the NP: the default then gives 2 1, and
    // only kPropAlone lets this pattern apply and give 1 2.
    const std::vector<PatternNode> leftmost = {{np, 0, {{accent.Contains(), 0, {{0, 1}}}, {accent.Seq()}}}};
    // Where the pattern marks no word, the nucleus falls to the last accented word, or to the
    // first one with kPropFirstNucleus, which turns 2 1 into 1 2.
    const struct {
        const char* name;
        int32_t anyProp;       // a switch of the any-constituent symbol, 0 none
        bool noShift;          // NP has no rhythmic shift
        const std::vector<PatternNode>* pattern;
        const NodeSpec* tree;
        const char* list;
    } cases[] = {
        {"no shift", 0, true, nullptr, &three, "P(0,PHRAT,2) d O: g W(-1,2) d O: g W(-1,1) d O: g"},
        {"last nucleus", 0, false, &none, &two, "P(0,PHRAT,2) d O: g W(-1,1) d O: g"},
        {"first nucleus", FixtureAccent::kPropFirstNucleus, false, &none, &two, "P(0,PHRAT,1) d O: g W(-1,2) d O: g"},
        {"with siblings", 0, false, &leftmost, &twoAndThe, "P(0,PHRAT,2) d O: g W(-1,1) d O: g W(-1,0) D @"},
        {"alone", FixtureAccent::kPropAlone, false, &leftmost, &twoAndThe,
         "P(0,PHRAT,1) d O: g W(-1,2) d O: g W(-1,0) D @"},
    };
    for (const auto& c : cases) {
        grammar.consProps = base;
        if (c.anyProp != 0) grammar.consProps.push_back({accent.Any(), c.anyProp, 1});
        if (c.noShift) grammar.consProps.push_back({np, FixtureAccent::kPropNoShift, 1});
        if (c.pattern != nullptr) {
            grammar.consProps.insert(grammar.consProps.begin(), {np, FixtureAccent::kPropPatterns, 0, std::nullopt, 0,
                                                                 testsupport::BuildPattern(ctx, *c.pattern)});
        }
        knowledge.consProp = lingwrite::BuildPropTable(ctx, grammar.consProps);
        lines.clear();
        Push({Tree(*c.tree), Finish()});
        EXPECT_EQ(lines, (Lines{std::string(c.list) + " P(0,PHRANIL,0)", "FINISH"})) << c.name;
    }
}

TEST_F(AccPhrTest, RhythmicMeltingAtIndexTwoNeedsRAboveOne) {
    accent.AddProp("PP", FixtureAccent::kPropForced, 0);
    // At R 1 the forced boundary stays and there are two phrases, each with a nucleus of 1. At R 2
    // it melts into a word boundary, the left word goes down to 2, and the single phrase left is
    // the last one, hence PHRAT and not PHRAP.
    const struct {
        int32_t r;
        const char* list;
    } cases[] = {
        {1, "P(0,PHRAP,1) d O: g P(2,PHRAT,1) d O: g P(0,PHRANIL,0)"},
        {2, "P(0,PHRAT,2) d O: g W(-1,1) d O: g P(0,PHRANIL,0)"},
    };
    Start();
    for (const auto& c : cases) {
        // Takes effect with the next sentence; unlike a changed property, it needs no new table.
        knowledge.phrParam = c.r;
        lines.clear();
        Push({Tree(C("S", {W("N", "' d O: g"), C("PP", {W("N", "' d O: g")})})), Finish()});
        EXPECT_EQ(lines, (Lines{c.list, "FINISH"})) << "R " << c.r;
    }
}

TEST_F(AccPhrTest, AnUnaccentedWordBeforeAStrongerBoundaryMeltsIntoItsLeftNeighbour) {
    accent.AddProp("PP", FixtureAccent::kPropForced, 0);
    Start();
    knowledge.phrParam = 1;
    // The unaccented word stands right before the forced boundary of index 2. It joins the phrase
    // on its left behind a plain word boundary with accent 0 and does not form a phrase of its
    // own; R 1 keeps the forced boundary in place.
    Push({Tree(C("S", {W("N", "' d O: g"), C("NP", {W("DET", "D @")}), C("PP", {W("N", "' d O: g")})})), Finish()});
    EXPECT_EQ(lines, (Lines{"P(0,PHRAP,1) d O: g W(-1,0) D @ P(2,PHRAT,1) d O: g P(0,PHRANIL,0)", "FINISH"}));
}

TEST_F(AccPhrTest, PhraseEndingPunctuationBeforeAWordStartsAPhrase) {
    Start();
    // The comma is a command of the word after the break, so the new boundary falls before that
    // word and carries the comma. It has index 1, where a boundary forced by a property has 2.
    Push({Tree(C("S", {C("NP", {W("N", "' d O: g")}), C("VP", {W("V", "' b A: k s", {Punct(",")})})})), Finish()});
    EXPECT_EQ(lines, (Lines{StrCat({"P(0,PHRAP,1) d O: g P(1,PHRAT,1)", PunctText(Sym(",")), " b A: k s P(0,PHRANIL,0)"}),
                            "FINISH"}));
}

TEST_F(AccPhrTest, TheSentencePunctuationAndItsWordsGiveThePhraseType) {
    // The category has to exist before a property can be given to it.
    words.AddCategory("CONJ");
    accent.AddProp("CONJ", FixtureAccent::kPropQuestion, 3);
    Start();
    const NodeSpec dogBarks = C("S", {C("NP", {W("N", "' d O: g")}), C("VP", {W("V", "' b A: k s")})});
    const NodeSpec whatBarks = C("S", {C("NP", {W("WH", "w A: t")}), C("VP", {W("V", "' b A: k s")})});
    const NodeSpec dogOrDog = C("S", {W("N", "' d O: g"), W("CONJ", "O: r"), W("N", "' d O: g")});
    // For dogBarks the mark alone decides the type, PHRAT, PHRAE or PHRAY, and the accents stay 2
    // 1. A WH word turns the question into PHRAW. A conjunction with the question property 3
    // splits it into PHRAAI before the conjunction and PHRAAF from it onwards.
    const struct {
        const NodeSpec* tree;
        const char* mark;
        const char* list;
    } cases[] = {
        {&dogBarks, ".", "P(0,PHRAT,2) d O: g W(-1,1) b A: k s"},
        {&dogBarks, "!", "P(0,PHRAE,2) d O: g W(-1,1) b A: k s"},
        {&dogBarks, "?", "P(0,PHRAY,2) d O: g W(-1,1) b A: k s"},
        {&whatBarks, "?", "P(0,PHRAW,0) w A: t W(-1,1) b A: k s"},
        {&dogOrDog, "?", "P(0,PHRAAI,1) d O: g P(2,PHRAAF,0) O: r W(-1,1) d O: g"},
    };
    for (const auto& c : cases) {
        lines.clear();
        Push({Tree(*c.tree), Commands({Punct(c.mark)}), Finish()});
        EXPECT_EQ(lines, (Lines{StrCat({c.list, " P(0,PHRANIL,0)", PunctText(Sym(c.mark))}), "FINISH"}))
            << c.list;
    }
}

TEST_F(AccPhrTest, BeforeAQuestionPhraseSecondaryAccentsAreReduced) {
    Start();
    // The comma on the third word divides the four words into two phrases of two.
    const NodeSpec tree = C("S", {W("N", "' d O: g"), W("N", "' d O: g"), W("N", "' d O: g", {Punct(",")}),
                                  W("N", "' d O: g")});
    // The two lists differ in two places: the type of the last phrase, and the first word's
    // accent, which is 2 before a statement and 3 before a question. The question phrase itself
    // keeps its secondary accent of 2.
    for (const auto& [mark, list] : {std::pair{".", "P(0,PHRAP,2) d O: g W(-1,1) d O: g P(1,PHRAT,2)"},
                                     std::pair{"?", "P(0,PHRAP,3) d O: g W(-1,1) d O: g P(1,PHRAY,2)"}}) {
        lines.clear();
        Push({Tree(tree), Commands({Punct(mark)}), Finish()});
        EXPECT_EQ(lines, (Lines{StrCat({list, PunctText(Sym(",")), " d O: g W(-1,1) d O: g P(0,PHRANIL,0)",
                                        PunctText(Sym(mark))}),
                                "FINISH"}))
            << mark;
    }
}

TEST_F(AccPhrTest, TracesOnlyAboveLevelZero) {
    Start();
    const NodeSpec tree = C("S", {C("NP", {W("N", "' d O: g")}), C("VP", {W("V", "' b A: k s")})});
    EXPECT_EQ(Push({Tree(tree), Finish()}), "");
    // The same tree again, now at trace level 1; the push above used the default level and had to
    // print nothing.
    const std::string trace = Push({Tree(tree), Finish()}, 1);
    // Each title is looked for by itself, so their order is not checked. The first one also fixes
    // the result of accentuation, 2 on the noun and 1 on the verb.
    for (const char* title : {"after accentuation of S: S(NP(N(2)) VP(V(1)))", "initial phrasing: ",
                              "after clitic melting", "after rhythmic melting", "after postcyclic deletion: ",
                              "after setting phrase types: ", "accent normalization and accent limitation: ",
                              "reduction of pitch accents: ", "phonological representation: "}) {
        EXPECT_NE(trace.find(title), std::string::npos) << title;
    }
}

// The prosody domains of a voice with a rule set whose domains are "calm" (1) and "news" (2).
class AccPhrDomainTest : public AccPhrTest {
protected:
    void StartWithRules(int32_t defaultId, bool disabled = false) {
        if (!started) Start();
        auto* rules = MIRTMem::NewRecord<MIRTKnowlDef::AccPhrRules>(ctx, MIRTMem::MemKind::permanent);
        rules->disabled = disabled ? 1 : 0;
        // Points at the field that receives the next record, so the domains are appended and
        // "calm" stays first with 1, followed by "news" with 2. The order matters, because the
        // first domain is the fallback for an unknown identifier.
        MIRTKnowlDef::NamedList** link = &rules->namedList2;
        int32_t id = 1;
        for (const char* name : {"calm", "news"}) {
            auto* d = MIRTMem::NewRecord<MIRTKnowlDef::NamedList>(ctx, MIRTMem::MemKind::permanent);
            std::snprintf(d->name, sizeof d->name, "%s", name);
            d->value = id++;
            *link = d;
            link = &d->next;
        }
        knowledge.accPhrRules = rules;
        knowledge.accPhrDefDomain = defaultId;
    }
    // A fresh channel record: no domain chosen yet.
    void Reset() {
        MIRTAccPhr::DisposeAccPhrChannel(ctx, &channel);
        MIRTAccPhr::NewAccPhrChannel(ctx, &channel);
    }
    // Gives the domain of the sentence processed last, so it is read after a push. A null result,
    // as with a disabled rule set, reads "none".
    std::string Domain() {
        const MIRTAccPhr::Domain* d = MIRTAccPhr::SentenceDomain(ctx);
        return d != nullptr ? d->name : "none";
    }
    // The level travels in val1: 1 is the paragraph, 2 the sentence, and 0 goes back to the
    // default. An empty name withdraws the choice made at its level.
    Item* Domain(int32_t level, const char* name) { return Commands({{CommandKind::PROSDOMAIN, level, name}}); }
    Item* Sentence(std::vector<Cmd> firstWord = {}) { return Tree(C("S", {W("N", "' d O: g", std::move(firstWord))})); }
};

TEST_F(AccPhrDomainTest, TheDefaultDomainHasTheVoicesIdentifierOrComesFirst) {
    StartWithRules(2);
    // No domain has the identifier 7, so the first one, "calm", is expected.
    for (const auto& [id, name] : {std::pair{2, "news"}, std::pair{1, "calm"}, std::pair{7, "calm"}}) {
        knowledge.accPhrDefDomain = id;
        Reset();
        Push({Sentence(), Finish()});
        EXPECT_EQ(Domain(), name) << id;
    }
}

TEST_F(AccPhrDomainTest, DomainCommandsChooseTheSentencesDomain) {
    // The sentence's choice wins over the paragraph's, and a name that is not found falls back to
    // the next wider choice: "missing" at level 2 leaves the paragraph's "calm", at level 1 the
    // default "news". Level 3 is passed over without a message. The messages are compared letter
    // by letter, so a new wording in the stage needs the same change here.
    const struct {
        std::vector<std::pair<int32_t, const char*>> before;  // command items before the sentence
        std::vector<Cmd> firstWord;
        const char* domain;
        const char* messages;
    } cases[] = {
        {{{1, "calm"}}, {}, "calm", "Setting paragraph domain to 'calm'\n"},
        {{{1, "calm"}, {2, "news"}}, {}, "news",
         "Setting paragraph domain to 'calm'\nSetting sentence domain to 'news'\n"},
        {{{1, "calm"}}, {{CommandKind::PROSDOMAIN, 2, "missing"}}, "calm",
         "Setting paragraph domain to 'calm'\nSetting sentence domain to 'missing'\n"
         "Didn't find sentecnce domain 'missing'\n"},
        {{{1, "missing"}}, {}, "news",
         "Setting paragraph domain to 'missing'\nDidn't find paragraph domain 'missing'\n"},
        {{{1, "calm"}, {1, ""}}, {}, "news", "Setting paragraph domain to 'calm'\nResetting paragraph domain\n"},
        {{{1, "calm"}, {2, ""}}, {}, "calm", "Setting paragraph domain to 'calm'\nResetting sentence domain\n"},
        {{{2, "calm"}, {0, ""}}, {}, "news", "Setting sentence domain to 'calm'\nResetting default domain\n"},
        {{{3, "calm"}}, {}, "news", ""},
    };
    // The default is "news" and not the first domain, so falling back to the default can be told
    // apart from taking "calm".
    StartWithRules(2);
    for (const auto& c : cases) {
        std::string printed;
        // Both levels must lead to the same domain; only level 1 may print the messages. The reset
        // keeps a choice from an earlier run out of this one.
        for (int16_t level : {0, 1}) {
            Reset();
            printed.clear();
            for (const auto& [lvl, name] : c.before) printed += Push({Domain(lvl, name)}, level);
            printed += Push({Sentence(c.firstWord), Finish()}, level);
            EXPECT_EQ(Domain(), c.domain) << c.messages;
            // The rule path traces after the domain messages.
            EXPECT_EQ(printed.substr(0, printed.find("[AccPhr] ")), level > 0 ? c.messages : "");
        }
    }
}

TEST_F(AccPhrDomainTest, ADisabledRuleSetHasNoDomainsAndThePatternsRun) {
    StartWithRules(2, true);
    Push({Domain(1, "calm"), Sentence(), Finish()});
    EXPECT_EQ(Domain(), "none");
    // The domain command is passed on as an item of its own ahead of the sentence, and the accents
    // are those the patterns give.
    EXPECT_EQ(lines, (Lines{"CMD <PROSDOMAIN 1>", "P(0,PHRAT,1) d O: g P(0,PHRANIL,0)", "FINISH"}));
}

}  // namespace
}  // namespace mirt
