/*
 * Feeds small hand-made sentences through word analysis into the sentence parser and compares the
 * text lines that come out: TREE for a parsed sentence, CMD for a command that stands alone,
 * FINISH for the end item. New words, categories and grammar rules are set up before Start, while
 * limits, table contents and user lexicons are changed after it. Output gathers in the shared
 * `lines`, so a test that pushes several sentences clears it in between. The later tests cover
 * limits, damaged readings and changes to a lexicon during a sentence.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "lingware/MIRTLex.h"
#include "tests/linguistic/SentenceStageFixture.h"
#include "tools/lingwrite/KnowlBuilders.h"
#include "tools/lingwrite/LexiconBuilder.h"

namespace mirt {
namespace {

using Lines = std::vector<std::string>;

class SentAnaTest : public SentenceStageTest {
protected:
    // Pushes the words (blank-separated tokens) and then the items given.
    Lines Sentence(std::string_view text, std::initializer_list<Item*> after) {
        // The result is everything gathered in `lines` so far, not just what this call added. An
        // empty text pushes the extra items alone.
        std::vector<Item*> items = Words(text);
        items.insert(items.end(), after.begin(), after.end());
        PushAll(items);
        return lines;
    }
    // The number printed for a mark is its symbol in the fixture's word table, so it is looked up
    // instead of being written into the expected lines.
    std::string PunctLine(std::string_view mark) { return "CMD PUNCT " + std::to_string(words.Sym(mark)); }
};

TEST_F(SentAnaTest, SentenceEndPunctuationEmitsTheTreeBeforeItsCommand) {
    withMorphemes = true;
    Start(MIRTSentAna::kStage);
    // With morphemes switched on, each leaf carries its morpheme list in braces. The tree is
    // already out when FINISH arrives, which is why FINISH adds no second tree below.
    EXPECT_EQ(Sentence("the dog barks", {Punct(".")}),
              (Lines{"TREE S(NP(DET[D @]{DET} N[d O: g]{N}) VP(V[b A: k s]{V}))", PunctLine(".")}));
    lines.clear();
    Push({Finish()});
    EXPECT_EQ(lines, Lines{"FINISH"});
}

TEST_F(SentAnaTest, APhraseSeparatorDoesNotEndTheSentenceAndHangsOnTheNextWord) {
    Start(MIRTSentAna::kStage);
    // No line may appear yet: after the comma and "barks" the sentence is still open, and its
    // words wait in the parser.
    EXPECT_EQ(Sentence("the dog", {Punct(","), Tok("barks")}), Lines{});
    // A full stop after a comma at one position still ends the sentence.
    EXPECT_EQ(Sentence("", {Punct(","), Punct(".")}).size(), 2u);
    // The full stop above has closed the waiting sentence, so the same words can now be parsed
    // afresh, this time ended by FINISH.
    lines.clear();
    Sentence("the dog", {Punct(","), Tok("barks")});
    Push({Finish()});
    EXPECT_EQ(lines, (Lines{"TREE S(NP(DET[D @] N[d O: g]) VP(V[b A: k s]<PUNCT " +
                                std::to_string(words.Sym(",")) + ">))",
                            "FINISH"}));
}

TEST_F(SentAnaTest, CommandsGoToTheFollowingWordOrAfterTheTree) {
    Start(MIRTSentAna::kStage);
    // A command waits for the next word and is printed in that word's leaf, with its text. If no
    // word follows, it comes out as a CMD line, which shows the value 0 and not the text: "<b>"
    // after "barks" gives "CMD MARKER 0" behind the tree.
    const struct {
        std::vector<std::string> input;  // words, or "<m>" for a marker m
        Lines expected;
    } cases[] = {
        {{}, {"FINISH"}},
        {{"<m>"}, {"CMD MARKER 0", "FINISH"}},
        {{"the", "<m>", "dog"}, {"TREE S(NP(DET[D @] N[d O: g]<MARKER m>))", "FINISH"}},
        {{"<a>", "dog", "barks", "<b>"}, {"TREE S(NP(N[d O: g]<MARKER a>) VP(V[b A: k s]))", "CMD MARKER 0", "FINISH"}},
    };
    for (const auto& c : cases) {
        lines.clear();
        std::vector<Item*> items;
        // Taking size - 2 characters from position 1 strips both angle brackets, so "<m>" becomes
        // a marker with the text "m".
        for (const std::string& w : c.input) items.push_back(w[0] == '<' ? Marker(w.substr(1, w.size() - 2)) : Tok(w));
        items.push_back(Finish());
        PushAll(items);
        // The input counts 0, 1, 3 and 4 differ, so the count in the message is enough to identify
        // the failing case.
        EXPECT_EQ(lines, c.expected) << c.input.size() << " inputs";
    }
}

TEST_F(SentAnaTest, WithoutACompleteAnalysisTheCheapestConstituentsMakeAnArtificialTree) {
    Start(MIRTSentAna::kStage);
    // FINISH has to be pushed inside the captured call, because the parser gives up on a full
    // analysis only when the sentence ends. The trace level is raised for these three items alone.
    const std::string printed = Run([&] {
        MIRTData::Switches(ctx).traceLevel = 1;
        for (Item* item : {Tok("dog"), Tok("the"), Finish()}) MIRTWordAna::WordAnaStep(ctx, &channel, item);
        MIRTData::Switches(ctx).traceLevel = 0;
    });
    EXPECT_NE(printed.find("no syntactic analysis found; creating artificial tree"), std::string::npos);
    // "dog the" has its noun before the determiner, so no NP can be built. Both words hang
    // directly under S in their input order.
    EXPECT_EQ(lines, (Lines{"TREE S(N[d O: g] DET[D @])", "FINISH"}));
}

TEST_F(SentAnaTest, APhonCommandGivesTheWordItsPhonesFromTheStringOnly) {
    Start(MIRTSentAna::kStage);
    // The command's string replaces the phones of the next word: "dog" keeps its category N from
    // the lexicon but is spoken as k æ t instead of d O: g.
    Sentence("the", {Command(CommandKind::PHON, 0, "k\u00E6t"), Tok("dog"), Finish()});
    EXPECT_EQ(lines, (Lines{"TREE S(NP(DET[D @] N[k \u00E6 t]<PHON 0>))", "FINISH"}));
}

TEST_F(SentAnaTest, EmptyConstituentsCompleteRulesOnEitherSide) {
    const int16_t opt = static_cast<int16_t>(words.AddCategory("OPT"));
    const int16_t end = static_cast<int16_t>(words.AddCategory("EMPTY"));
    // A rule lists the mother, the first and second daughter and the cost. A zero second daughter
    // makes it unary, and two zeros make an empty constituent. OPT is empty on the left of N and
    // EMPTY on the right of V, so both sides of a binary rule are tried with a daughter that
    // covers no input.
    grammar.spec.rules = {{grammar.Cat("S"), grammar.Cat("NP"), grammar.Cat("VP"), 1},
                          {opt, 0, 0, 1},
                          {end, 0, 0, 1},
                          {grammar.Cat("NP"), opt, grammar.Cat("N"), 1},
                          {grammar.Cat("VP"), grammar.Cat("V"), end, 1}};
    Start(MIRTSentAna::kStage);
    Sentence("dog barks", {Finish()});
    EXPECT_EQ(lines, (Lines{"TREE S(NP(OPT N[d O: g]) VP(V[b A: k s] EMPTY))", "FINISH"}));
}

TEST_F(SentAnaTest, ATransparentRuleBuildsNoNodeOfItsOwn) {
    grammar.spec.rules[1].transparent = true;  // NP -> DET N
    Start(MIRTSentAna::kStage);
    // Measured after Start and before the first word, so that the comparison below shows whether
    // the parse gave back all its working memory.
    const int64_t working = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working);
    Sentence("the dog barks", {Finish()});
    // DET and N take the place that the NP would have had under S.
    EXPECT_EQ(lines, (Lines{"TREE S(DET[D @] N[d O: g] VP(V[b A: k s]))", "FINISH"}));
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working), working);
    EXPECT_GT(MIRTData::Switches(ctx).peak[MIRTSentAna::kPeakSentAna], 0);
}

TEST_F(SentAnaTest, FeaturesMustUnifyAndPassToTheMother) {
    // Reading categories map to (category, number): "the" agrees with anything.
    constexpr int16_t kSg = -1, kPl = -2;
    const int16_t det = grammar.Cat("DET"), n = grammar.Cat("N");
    const int16_t detSg = static_cast<int16_t>(words.AddCategory("DETSG"));
    const int16_t nPl = static_cast<int16_t>(words.AddCategory("NPL"));
    words.AddFullForm("one", "DETSG", 1, "wVn");
    words.AddFullForm("dogs", "NPL", 1, "dO:gz");
    const int16_t np = grammar.Cat("NP");
    // The lists after the flag hold the feature variables of the mother, the first and the second
    // daughter. Variable 0 stands in all three lists of the NP rule, so DET and N must agree on
    // one value, which NP then carries.
    grammar.spec.rules = {{grammar.Cat("S"), np, 0, 1, false, {}, {0}}, {np, det, n, 1, false, {0}, {0}, {0}}};
    Start(MIRTSentAna::kStage);
    // One extra element makes the highest category number a valid subscript. The data begins with
    // a filler, so real entries start at offset 1 and an index of 0 can mean that a category has
    // no entry. Each entry takes three numbers, which puts the four entries at offsets 1, 4, 7 and
    // 10.
    std::vector<int32_t> index(static_cast<size_t>(words.Categories().size()) + 1, 0);
    std::vector<int16_t> data = {0};
    for (const auto& [reading, cat, value] : std::vector<std::array<int16_t, 3>>{
             {det, det, 0}, {detSg, det, kSg}, {n, n, kSg}, {nPl, n, kPl}}) {
        index[static_cast<size_t>(reading)] = static_cast<int32_t>(data.size());
        data.insert(data.end(), {cat, 1, value});
    }
    knowledge.tables->catSeq1 = lingwrite::BuildIntArr(ctx, index);
    knowledge.tables->catSeq2 = lingwrite::BuildShortArr(ctx, data);
    // "the" has the value 0 and goes with -1 as well as -2. "one" (-1) and "dogs" (-2) clash, so
    // the last case gets no NP and falls back to the artificial tree.
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {"the dog", "TREE S(NP(DET[D @] N[d O: g]))"},
        {"the dogs", "TREE S(NP(DET[D @] N[d O: g z]))"},
        {"one dog", "TREE S(NP(DET[w V n] N[d O: g]))"},
        {"one dogs", "TREE S(DET[w V n] N[d O: g z])"},
    };
    for (const auto& c : cases) {
        lines.clear();
        Sentence(c.text, {Finish()});
        EXPECT_EQ(lines, (Lines{c.tree, "FINISH"})) << c.text;
    }
}

TEST_F(SentAnaTest, ANegativeUnaryCycleEnds) {
    const int16_t a = static_cast<int16_t>(words.AddCategory("A"));
    // N and A derive each other at cost -1, so every further round would be cheaper by 2. A parser
    // that kept accepting the cheaper edge would never stop; the expected tree has A above N just
    // once.
    grammar.spec.rules = {{grammar.Cat("S"), a, 0, 0}, {a, grammar.Cat("N"), 0, -1}, {grammar.Cat("N"), a, 0, -1}};
    Start(MIRTSentAna::kStage);
    Sentence("dog", {Finish()});
    EXPECT_EQ(lines, (Lines{"TREE S(A(N[d O: g]))", "FINISH"}));
}

// The parameter pairs the category that may stand before a verb with the tree expected under that
// restriction.
class FollowPairTest : public SentAnaTest, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// NP -> DET N is dear, so the best path at "dog" runs through N; the NP edge
// survives only when the follow pairs let an NP precede a verb.
TEST_P(FollowPairTest, TheBeamKeepsTheBestPathAndEdgesThatMayPrecedeTheNextWord) {
    grammar.spec.rules[1].cost = 5000;
    grammar.spec.withFollowPairs = true;
    // This is the sole pair allowed before V. With N, the NP edge is gone when "barks" arrives, no
    // full analysis is left and the three words come out as pieces. With NP, the edge survives its
    // cost of 5000 and the sentence parses completely.
    grammar.spec.followPairs = {{grammar.Cat(GetParam().first), grammar.Cat("V")}};
    Start(MIRTSentAna::kStage);
    Sentence("the dog barks", {Finish()});
    EXPECT_EQ(lines, (Lines{GetParam().second, "FINISH"}));
}

INSTANTIATE_TEST_SUITE_P(Pairs, FollowPairTest,
                         ::testing::Values(std::pair{"N", "TREE S(DET[D @] N[d O: g] V[b A: k s])"},
                                           std::pair{"NP", "TREE S(NP(DET[D @] N[d O: g]) VP(V[b A: k s]))"}));

TEST_F(SentAnaTest, TheDefaultEdgeLimitCutsTheSentenceOnceNineTenthsAreUsed) {
    // X -> X X makes an edge for every span: 95 words make more than 4500.
    const int16_t x = static_cast<int16_t>(words.AddCategory("X"));
    grammar.spec.startCat = x;
    grammar.spec.rules = {{x, x, x, 0}, {x, grammar.Cat("DET"), 0, 0}};
    Start(MIRTSentAna::kStage);
    // A negative limit selects the built-in default, which the message below gives as 5000. Nine
    // tenths of it are 4500 edges.
    knowledge.parseEdgeLimit = -1;
    std::vector<Item*> items;
    for (int32_t i = 0; i < 100; ++i) items.push_back(Tok("a"));
    items.push_back(Finish());
    const std::string printed = PushAll(items, true);
    const std::string message = "*** parsing memory limit (5000 edges) exceeded; forced treatment\n";
    ASSERT_NE(printed.find(message), std::string::npos) << printed;
    // The first and last places found are the same, so the message was printed exactly once: the
    // remainder after the cut stays under the limit.
    EXPECT_EQ(printed.find(message), printed.rfind(message));
    ASSERT_EQ(lines.size(), 3u);
    // The cut sentence covers the words parsed while fewer than 4500 edges existed.
    const auto wordsIn = [](const std::string& tree) {
        size_t n = 0;
        for (size_t at = tree.find("DET["); at != std::string::npos; at = tree.find("DET[", at + 1)) ++n;
        return n;
    };
    // The two trees together must hold all 100 words, so the cut neither loses nor repeats one.
    EXPECT_EQ(wordsIn(lines[0]) + wordsIn(lines[1]), 100u);
    EXPECT_GT(wordsIn(lines[0]), 80u);
    EXPECT_EQ(lines[2], "FINISH");
}

TEST_F(SentAnaTest, ZeroWidthReadingsAndReadingsOutsideTheChartEndTheWalk) {
    Start(MIRTSentAna::kStage);
    // Builds a reading with freely chosen positions, which word analysis would not deliver. Those
    // without positive width cost 0, so the empty DET looks attractive to a search for the
    // cheapest path.
    const auto reading = [&](int32_t first, int32_t last, const char* category) {
        Item* item = testsupport::MakeItem(ctx, ItemKind::READ);
        item->data.read = {first, last, MIRTMem::NewRecord<MIRTData::ReadingNode>(ctx, MIRTMem::MemKind::dynamic)};
        item->data.read.readings->category = words.Cat(category);
        item->data.read.readings->cost = first < last ? 1 : 0;
        return item;
    };
    const std::string printed = Run(
        [&] {
            // The empty DET reading at 3 is no piece of the cheapest path, which keeps both nouns.
            for (Item* item : {reading(0, 3, "N"), reading(3, 3, "DET"), reading(2, 1, "V"), reading(0, 1501, "V"),
                               reading(3, 6, "N"), Finish()}) {
                MIRTSentAna::SentAnaStep(ctx, &channel, item);
            }
        },
        true);
    // What remains are the nouns at 0 to 3 and 3 to 6. The brackets are empty because these
    // readings were given no phones.
    EXPECT_EQ(lines, (Lines{"TREE S(N[] N[])", "FINISH"}));
    EXPECT_NE(printed.find("***** MIRTSentAna: input readings longer than sentence chart; ignored\n"),
              std::string::npos);
}

TEST_F(SentAnaTest, DeletingAUserEntryWhileItsReadingWaitsKeepsTheReading) {
    Start(MIRTSentAna::kStage);
    MIRTLex::Lexicon* user = lingwrite::BuildLexicon(ctx, {{"dog", words.Cat("N"), 0, "dO:g"}});
    voice.userFullForm[0] = {user, true};
    // Without FINISH the reading of "dog" stays in the open sentence while its lexicon entry is
    // deleted.
    Sentence("the dog", {});
    ASSERT_EQ(Run([&] {
                  int32_t count = 0;
                  MIRTLex::DeleteEntries(ctx, user, words.Cat("N"), "dog", count);
                  EXPECT_EQ(count, 1);
                  // A new entry may take the freed cell.
                  MIRTLex::InsertEntry(ctx, user, words.Cat("N"), 0, "cat", "k\u00E6t");
              }),
              "");
    Push({Finish()});
    EXPECT_EQ(lines, (Lines{"TREE S(NP(DET[D @] N[d O: g]))", "FINISH"}));
    MIRTLex::DisposeLexicon(ctx, user);
    // The voice must not keep a pointer to the disposed lexicon.
    voice.userFullForm[0] = {};
}

TEST_F(SentAnaTest, OverlongSentencesAreForcedToEndAtTheLastPunctuationOrTheCurrentWord) {
    // "dog" has four phone characters: the phone limit comes at word 250; the
    // ten letters of "abcdefghij" fill the 1500 chart positions at word 151.
    words.AddFullForm("abcdefghij", "N", 1, "@");
    Start(MIRTSentAna::kStage);
    const struct {
        const char* word;
        const char* message;
        // Index of the word that is followed by a semicolon; -1 matches no index, so that case has
        // no punctuation to fall back on.
        int32_t punctAfter;
    } cases[] = {
        {"dog", "*** too many phones in sentence; forced treatment\n", 100},
        {"abcdefghij", "*** too many characters in sentence; forced treatment\n", -1},
    };
    for (const auto& c : cases) {
        lines.clear();
        std::vector<Item*> items;
        // 520 words exceed both limits, so each case is cut at least once.
        for (int32_t i = 0; i < 520; ++i) {
            items.push_back(Tok(c.word));
            if (i == c.punctAfter) items.push_back(Punct(";"));
        }
        items.push_back(Finish());
        const std::string printed = PushAll(items, true);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed.substr(0, 300);
        // The punctuation message must appear exactly in the case that contains a semicolon.
        EXPECT_EQ(printed.find("    forced treatment at punctuation mark\n") != std::string::npos, c.punctAfter >= 0);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.back(), "FINISH");
        size_t found = 0;
        for (const std::string& l : lines) {
            for (size_t at = l.find("N["); at != std::string::npos; at = l.find("N[", at + 1)) ++found;
        }
        // Summed over all trees, every input word must still be there once, wherever the cuts
        // fell.
        EXPECT_EQ(found, 520u) << c.word;
    }
}

}  // namespace
}  // namespace mirt
