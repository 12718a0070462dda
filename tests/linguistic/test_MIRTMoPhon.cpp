/*
 * Drives the stage that turns parsed words into trees of phones, and compares the text lines it
 * emits with expected ones. Each test calls Start(), pushes items such as words, punctuation,
 * markers and phoneme commands, and reads the result from lines. That list keeps growing, so tests
 * clear it between pushes they check separately. Grammar boundaries and extra word forms are added
 * before Start(), while transducers and limits are changed on the running channel. Commands appear
 * in angle brackets behind the word that carries them, or as a CMD line when they travel alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/linguistic/SentenceStageFixture.h"
#include "tools/voicebuild/english/EnglishTransducer.h"

namespace mirt {
namespace {

using Lines = std::vector<std::string>;
using lingwrite::EnglishPhoneSym;

class MoPhonTest : public SentenceStageTest {
protected:
    // A transducer that copies every phone of the English table but maps from to to.
    MIRTKnowlDef::FstRecord* Replace(std::string_view from, std::string_view to) {
        std::vector<lingwrite::FstArc> arcs;
        const auto n = static_cast<int16_t>(lingwrite::EnglishPhoneNames().size());
        // Phone symbols run from 1 to the table size, so the loop starts at 1 and includes n.
        // Replace("g", "k") makes one arc per phone, and only the arc reading g writes another
        // symbol.
        for (int16_t s = 1; s <= n; ++s) {
            arcs.push_back({1, s, s == EnglishPhoneSym(from) ? EnglishPhoneSym(to) : s, 1});
        }
        return lingwrite::BuildTransducer(ctx, arcs, 0);
    }
    Item* PhonemeStart(std::string_view phones) { return Command(CommandKind::PHONEMESTART, 0, phones); }
    Item* PhonemeEnd() { return Command(CommandKind::PHONEMEEND, 0); }
    std::string PunctLine(std::string_view mark) { return "CMD PUNCT " + std::to_string(words.Sym(mark)); }
};

TEST_F(MoPhonTest, TheReducedTreeWaitsForTheNextItemAndLeavesBeforeASentenceEnd) {
    Start();
    for (Item* item : Words("the dog barks")) Push({item});
    Push({Punct(".")});
    // The period pushes the waiting tree out and follows it, so the tree line must come first.
    // FINISH then arrives alone, because nothing is left pending.
    EXPECT_EQ(lines, (Lines{"TREE S(NP(DET[D @] N[d O: g]) VP(V[b A: k s]))", PunctLine(".")}));
    lines.clear();
    Push({Finish()});
    EXPECT_EQ(lines, Lines{"FINISH"});
}

TEST_F(MoPhonTest, TheStageLimitSaysHowManyTransducersRun) {
    Start();
    knowledge.phonemicFstCount = 2;
    knowledge.phonemicFsts[0] = Replace("g", "k");
    knowledge.phonemicFsts[1] = Replace("d", "t");
    // With limit 0 no transducer runs, with 1 only g to k, and with -1 both, so "d O: g" ends as
    // "t O: k".
    const struct {
        int32_t limit;
        const char* tree;
    } cases[] = {
        {0, "TREE S(N[d O: g])"},
        {1, "TREE S(N[d O: k])"},
        {-1, "TREE S(N[t O: k])"},
    };
    for (const auto& c : cases) {
        lines.clear();
        channel.fstLimit[0] = c.limit;
        Push({Tok("dog"), Finish()});
        EXPECT_EQ(lines, (Lines{c.tree, "FINISH"})) << "limit " << c.limit;
    }
}

TEST_F(MoPhonTest, TransducersBeforeTheProtectionLevelPassForeignPhones) {
    Start();
    knowledge.phonemicFstCount = 2;
    knowledge.phonemicFsts[0] = Replace("g", "k");
    knowledge.phonemicFsts[1] = Replace("d", "t");
    // The pair is a level and a transducer index. At {7, 0} neither transducer touches the foreign
    // phones, at {6, 1} only index 1 does (d to t), and at {6, 0} both do.
    const struct {
        MIRTKnowlDef::TTSLevel level;
        const char* tree;
    } cases[] = {
        {{7, 0}, "TREE S(N[d O: g]<PHONEMESTART 0>)"},
        {{6, 1}, "TREE S(N[t O: g]<PHONEMESTART 0>)"},
        {{6, 0}, "TREE S(N[t O: k]<PHONEMESTART 0>)"},
    };
    for (const auto& c : cases) {
        lines.clear();
        knowledge.phonLevel = c.level;
        Item* start = PhonemeStart("dO:g");
        // The language symbol in val3 is what marks these phones as foreign. The phones dO:g then
        // replace those of "cat".
        start->data.commands->val3 = EnglishPhoneSym("{L:de-DE}");
        Push({start, Tok("cat"), PhonemeEnd(), Finish()});
        EXPECT_EQ(lines, (Lines{c.tree, "CMD PHONEMEEND 0", "FINISH"})) << c.level.level << "," << c.level.index;
    }
}

TEST_F(MoPhonTest, ConstituentBoundaryPhonesJoinItsFirstAndLastWords) {
    // The flag picks the side: true puts "_" before the first phone of the NP, false puts "-"
    // after its last. They land in different words, DET and N, and the VP stays unchanged.
    grammar.AddBoundary("NP", true, "_");
    grammar.AddBoundary("NP", false, "-");
    Start();
    Push({Tok("the"), Tok("dog"), Tok("barks"), Finish()});
    EXPECT_EQ(lines, (Lines{"TREE S(NP(DET[_ D @] N[d O: g -]) VP(V[b A: k s]))", "FINISH"}));
}

TEST_F(MoPhonTest, LeftOverPhoneticWordsBecomeDummyWordsAfterTheLastWord) {
    Start();
    // Three phonetic words over two text words: the third follows the second
    // at PHONEMEEND, with the commands that came before it.
    Push({PhonemeStart("h@#l@_U#w\u025Dld"), Tok("the"), Tok("dog"), Marker("m"), PhonemeEnd(), Finish()});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "TREE S(NP(DET[h @]<PHONEMESTART 0> N[l @_U] N[w \u025D l d]<MARKER m>))");
    EXPECT_EQ(lines[1], "CMD PHONEMEEND 0");
    EXPECT_EQ(lines[2], "FINISH");
}

TEST_F(MoPhonTest, PhoneticWordsEndedBeforeAnyWordStandBeforeIt) {
    Start();
    // No text word can take the two phonetic words before PHONEMEEND, so each becomes an N of its
    // own. "dog" keeps its own phones and carries the PHONEMEEND.
    Push({PhonemeStart("h@#l@_U"), PhonemeEnd(), Tok("dog"), Finish()});
    EXPECT_EQ(lines, (Lines{"TREE S(N[h @]<PHONEMESTART 0> N[l @_U] N[d O: g]<PHONEMEEND 0>)", "FINISH"}));
}

TEST_F(MoPhonTest, TextWordsBeyondThePhoneticWordsAreDropped) {
    Start();
    // "the" uses up the only phonetic word, so "dog" has no phones to take and its N is missing
    // from the NP.
    Push({PhonemeStart("h@"), Tok("the"), Tok("dog"), PhonemeEnd(), Finish()});
    EXPECT_EQ(lines, (Lines{"TREE S(NP(DET[h @]<PHONEMESTART 0>))", "CMD PHONEMEEND 0", "FINISH"}));
}

TEST_F(MoPhonTest, ClosingTheChannelFreesWaitingPhoneticWordsAndThePendingTree) {
    Start();
    // "the" takes h@ and no PHONEMEEND follows, so the other two phonetic words are still waiting
    // when the test ends.
    Push({PhonemeStart("h@#l@_U#w"), Tok("the"), Punct(".")});
    EXPECT_EQ(lines, (Lines{"TREE S(DET[h @]<PHONEMESTART 0>)", PunctLine(".")}));
    // Hands a tree straight to the stage with no item after it, so nothing pushes it out.
    Run([&] {
        MIRTData::Item* tree = testsupport::MakeItem(ctx, ItemKind::TREE);
        MIRTData::NewTreeNode(ctx, MIRTMem::MemKind::dynamic, static_cast<uint16_t>(grammar.Cat("N")), {},
                              tree->data.tree);
        tree->data.tree->mark = 1;
        MIRTData::PhoneEle* tail = nullptr;
        MIRTData::NewPhoneEle(ctx, MIRTMem::MemKind::dynamic, tree->data.tree->phones, tail, true, EnglishPhoneSym("d"));
        MIRTMoPhon::MoPhonStep(ctx, &channel, tree);
    });
    // Confirms that a tree really is held here; otherwise closing the channel would have no
    // pending tree to free.
    EXPECT_NE(static_cast<MIRTMoPhon::MoPhonChannel*>(channel.stageRecords[MIRTMoPhon::kStage])->pending, nullptr);
}

TEST_F(MoPhonTest, PhonelessWordsPassTheirCommandsOnOrLeaveAsACommandItem) {
    words.AddFullForm("uh", "INTJ", 1, "");
    Start();
    // "uh" has an empty phone string and drops out of the tree; the marker in front of it moves on
    // to "dog".
    Push({Tok("the"), Marker("m"), Tok("uh"), Tok("dog"), Finish()});
    EXPECT_EQ(lines, (Lines{"TREE S(DET[D @] N[d O: g]<MARKER m>)", "FINISH"}));
    lines.clear();
    // With no other word to carry the marker, it leaves as a command item and no tree is emitted.
    Push({Marker("n"), Tok("uh"), Finish()});
    EXPECT_EQ(lines, (Lines{"CMD MARKER 0", "FINISH"}));
    // The commands of a dropped word are run once: its PHONEMESTART does not start again at "dog".
    lines.clear();
    // "uh" must not use up h@ either: "dog" takes it, and would be dropped if no phonetic word
    // were left.
    Push({Tok("the"), PhonemeStart("h@"), Tok("uh"), Tok("dog"), PhonemeEnd(), Finish()});
    EXPECT_EQ(lines, (Lines{"TREE S(DET[D @] N[h @]<PHONEMESTART 0>)", "CMD PHONEMEEND 0", "FINISH"}));
}

TEST_F(MoPhonTest, AMarkerAfterTheLastSentenceReachesTheEnd) {
    Start();
    // No word follows the marker, so it must come out as its own command before FINISH instead of
    // being lost.
    Push({Tok("hello"), Punct("."), Marker("m"), Finish()});
    EXPECT_EQ(lines, (Lines{"TREE S(INTJ[h @ l @_U])", PunctLine("."), "CMD MARKER 0", "FINISH"}));
}

}  // namespace
}  // namespace mirt
