/*
 * Checks the search that looks for the cheapest reading of the buffered tokens: which reading
 * wins, what it costs, when the search waits for more input and what makes it stop. Rules are
 * compiled or built by hand, the channel is started, tokens are added, and `Run` is called with
 * false to allow waiting or true to flush. The outcome is read from the state it returns and from
 * the best path. The figures show a base of 100000 per reading, minus 10 for a token read, plus
 * the costs given in the rules; the lowest sum wins.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/MIRTData.h"
#include "runtime/MIRTOS.h"
#include "tests/linguistic/PreprocFixture.h"
#include "tests/support/PreprocNetBuilder.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTPreproc::kSearchFound;
using MIRTPreproc::kSearchNoReading;
using MIRTPreproc::kSearchWaiting;

// Turns an attribute or flag number into its mask, as the hand-built terms below need it.
constexpr uint32_t Bit(int32_t b) { return 1u << b; }

// The text of the first string output on the best path; empty when none.
std::string FirstOutput(const MIRTPreproc::PreprocChannel& pc) {
    // Path elements are counted from 1, so the last one is at `length` itself.
    for (int32_t i = 1; i <= pc.best->length; ++i) {
        const MIRTPreproc::PathElement& e = pc.best->elements[i];
        // An element carries its own network, since a path can cross from one network into another
        // and node numbers hold only within their own.
        const KD::PreprocKnowledge& k = *e.network;
        const KD::PreprocTerm& t = k.terms[e.node];
        if (!MIRTPreproc::HasAttr(t, KD::kAttrOutput)) continue;
        const KD::PreprocOutNode& n = k.outNodes[MIRTPreproc::AttrValue(k, t, KD::kAttrOutput)];
        // Outputs of another kind are skipped, and the walk goes on to the next element.
        if (n.kind == 0) return std::string(MIRTPreproc::PoolString(k, n.value));
    }
    return "";
}

TEST_F(PreprocTest, NoContextOrAnEmptyOneEndsAtOnce) {
    for (const char* context : {"NONE", "EMPTY"}) {
        SCOPED_TRACE(context);
        Restart();
        rig->AddUserNetwork(rig->Compile("NETWORK net PRODUCTIONS Pa = L . CONTEXTS CONTEXT DEFAULT = ENABLE net Pa ."
                                         " CONTEXT EMPTY = ."));
        MIRTPreproc::PreprocChannel& pc = rig->Start(context);
        rig->Token(Type::STLETTER, "a");
        // A single step without flushing is enough: with no production to try there is nothing to
        // wait for, and the path stays empty.
        MIRTPreproc::SearchStep(ctx, pc, false);
        EXPECT_EQ(pc.searchState, kSearchNoReading);
        EXPECT_EQ(pc.current->length, 0);
    }
}

TEST_F(PreprocTest, MoreTokensReadCheaperAndEveryCompletePathIsCosted) {
    StartWith(Network("Pa = L W [ L ] .", "net", "NETWORKCOST = 5"));
    rig->Text("new york");
    MIRTData::Switches(ctx).traceLevel = 1;
    console.Take();
    EXPECT_EQ(rig->Run(true), kSearchFound);
    EXPECT_EQ(rig->BestTokens(), 3);
    // The base plus the network cost of 5, less 10 for each of three tokens, gives 99975. The
    // reading without the optional last word takes two tokens and costs 99985, so it loses, but it
    // is traced as well.
    EXPECT_EQ(rig->BestCost(), 100000 + 5 - 30);
    EXPECT_EQ(console.Take(), "pp cost: 99985 Pa\npp cost: 99975 Pa\n");
}

TEST_F(PreprocTest, PathCostsOfProductionsTermsAndWordEntries) {
    struct Case {
        std::string rules;
        const char* text;
        int32_t cost;
    };
    // Network and term costs are added once and may be negative. The third case reads three tokens
    // and adds 3, giving 99973, and its output term adds nothing. A word list entry brings its own
    // reduction of 20, so "Dr" costs 99970.
    const Case cases[] = {
        {Network("Pa = L .", "net", "NETWORKCOST = - 3"), "a", 100000 - 3 - 10},
        {Network("Pa = L<cost<7>> ."), "a", 100000 + 7 - 10},
        {Network("Pa = L W L<cost<3>> Out<\"x\"> ."), "a b", 100000 - 10 - 10 + 3 - 10},
        {"WORDCI \"dr\" \"doctor\"", "Dr", 100000 - 20 - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        Restart();
        StartWith(c.rules);
        rig->Text(c.text);
        EXPECT_EQ(rig->Run(true), kSearchFound);
        EXPECT_EQ(rig->BestCost(), c.cost);
    }
}

TEST_F(PreprocTest, OnEqualCostTheReadingFoundFirstStays) {
    // Successor before alternative within a production.
    StartWith(Network("Pa = L Out<\"a\"> | L Out<\"b\"> ."));
    rig->Token(Type::STLETTER, "x");
    EXPECT_EQ(rig->Run(true), kSearchFound);
    EXPECT_EQ(FirstOutput(rig->Record()), "a");
    // The user's network before the voice's own, whichever order the context lists them in;
    // a cheaper reading of the voice's network still wins.
    for (const char* own : {"Pa = L Out<\"own\"> .", "Pa = L W L Out<\"own\"> ."}) {
        SCOPED_TRACE(own);
        Restart();
        rig->SetOwnNetwork(rig->Compile(Network(own, "voice"), true));
        rig->AddUserNetwork(rig->Compile(Network("Pa = L Out<\"user\"> .", "user")));
        rig->Start();
        rig->Text("a b");
        EXPECT_EQ(rig->Run(true), kSearchFound);
        // The length of the rule text tells the two cases apart: the short rule has 19 characters
        // and the long one more than 20.
        EXPECT_EQ(FirstOutput(rig->Record()), std::string(own).size() < 20 ? "user" : "own");
    }
}

TEST_F(PreprocTest, WaitingSearchResumesOnTheNextToken) {
    StartWith(Network("Pa = L W L ."));
    rig->Token(Type::STLETTER, "new");
    EXPECT_EQ(rig->Run(false), kSearchWaiting);
    rig->Token(Type::STSPACE, " ");
    EXPECT_EQ(rig->Run(false), kSearchWaiting);
    rig->Token(Type::STLETTER, "york");
    // Nothing can follow the last letter in this rule, so the search ends without a flush as soon
    // as the third token arrives.
    EXPECT_EQ(rig->Run(false), kSearchFound);
    EXPECT_EQ(rig->BestTokens(), 3);
}

TEST_F(PreprocTest, FlushPopsTheWaitingElementButNotOneThatFindsNoToken) {
    // The same rule and token end differently depending on whether the search had already stopped
    // at W. If it had, the flush removes that element together with its alternative; if the flush
    // comes first, W simply fails and the output alternative is tried.
    const std::string rules = Network("Pa = L ( W | Out<\"x\"> ) .");
    StartWith(rules);
    rig->Token(Type::STLETTER, "new");
    EXPECT_EQ(rig->Run(false), kSearchWaiting);
    EXPECT_EQ(rig->Run(true), kSearchNoReading);  // the waiting W goes without its alternative
    Restart();
    StartWith(rules);
    rig->Token(Type::STLETTER, "new");
    EXPECT_EQ(rig->Run(true), kSearchFound);  // W finds no token while flushing: the alternative reads
    EXPECT_EQ(rig->BestTokens(), 1);
    EXPECT_EQ(FirstOutput(rig->Record()), "x");
}

TEST_F(PreprocTest, FullPathStopsGrowing) {
    MIRTPreproc::PreprocChannel& pc = StartWith(Network("Pa = { L } ."));
    // More tokens than one path can hold: the path passes 120 elements before 60 tokens are read,
    // so a round of the repetition takes more than two elements.
    for (int32_t i = 0; i < 60; ++i) rig->Token(Type::STLETTER, "a");
    MIRTOS::SetTraceSwitch(ctx, true);
    console.Take();
    EXPECT_EQ(rig->Run(true), kSearchFound);
    EXPECT_NE(console.Take().find("*** max path len reached (1)\n"), std::string::npos);
    EXPECT_GT(pc.best->length, 120);
    EXPECT_LE(pc.best->length, MIRTPreproc::kMaxPathLen);
    // The reading found when the path is full is kept, so part of the tokens is read rather than
    // none. Bounds are used because the exact number depends on the maximum path length.
    EXPECT_GT(rig->BestTokens(), 30);
    EXPECT_LT(rig->BestTokens(), 60);
}

TEST_F(PreprocTest, FailedLexiconContinuationEndsItsMatch) {
    rig->AddUserLexicon({{"new_york", 5}});
    const std::string rules = Network("Pa = ( M<c, lex<city>> | W ) Out<\"X\"> .");
    StartWith(rules);
    for (const char* word : {"new", " ", "jersey"}) {
        rig->Token(word[0] == ' ' ? Type::STSPACE : Type::STLETTER, word);
        // The results are ignored on purpose: "new" and the blank leave the lexicon match open,
        // and only "jersey" settles that no entry fits.
        rig->Run(false);
    }
    EXPECT_EQ(rig->Record().searchState, kSearchNoReading);
    Restart();
    // `Restart` takes the lexicon away along with the rest, so it has to be added again before the
    // network is started.
    rig->AddUserLexicon({{"new_york", 5}});
    StartWith(rules);
    rig->Text("new york");
    EXPECT_EQ(rig->Run(true), kSearchFound);
    EXPECT_EQ(rig->BestTokens(), 3);
}

TEST_F(PreprocTest, EachLexiconMatchOfAPathCostsOnce) {
    rig->AddUserLexicon({{"new_york", 5}, {"los_angeles", 5}});
    StartWith(Network("Pa = M<lex<city>, cost<5>> W M<lex<city>, cost<5>> ."));
    rig->Text("new york los angeles");
    EXPECT_EQ(rig->Run(true), kSearchFound);
    EXPECT_EQ(rig->BestTokens(), 7);
    // Each match reads three tokens and adds its cost of 5 once, giving 5 - 30 = -25. Two of them
    // and the blank between make 99940. Charging the cost for each token would add 15 per match
    // instead.
    EXPECT_EQ(rig->BestCost(), 100000 + 2 * (5 - 30) - 10);
}

TEST_F(PreprocTest, RepetitionOfNothingEndsWithTheBestReadingSoFar) {
    // Two ways through the body that read nothing: a tree of paths that doubles per round.
    StartWith(Network("Pa = L { [ W ] | [ D ] } ."));
    // The letter and the blank are both read, and after that the repetition could go round without
    // reading anything. The step limit ends this, and the reading of two tokens found by then is
    // returned.
    rig->Text("a ");
    console.Take();
    EXPECT_EQ(rig->Run(true), kSearchFound);
    EXPECT_EQ(rig->BestTokens(), 2);
    EXPECT_NE(console.Take().find("*** preproc search step limit reached"), std::string::npos);
}

TEST_F(PreprocTest, CallsIntoAnotherNetworkByName) {
    for (const char* target : {"other.Px", "other.Py", "none.Px"}) {
        SCOPED_TRACE(target);
        Restart();
        testsupport::PreprocNetBuilder b("caller");
        const int32_t name = b.AddText("Pc");
        const int32_t context = b.AddText("DEFAULT");
        const int32_t network = b.AddText("caller");
        KD::PreprocTerm call{};
        // The call is marked as external and given its target as text, network name and production
        // name joined by a full stop.
        call.attrMask = Bit(KD::kAttrProduction) | Bit(KD::kAttrExternal);
        call.termFlags = Bit(KD::kTermNextValid);
        // The step to term 2 counts only together with the flag set above it; term 2 is the end of
        // the production.
        call.next = 2;
        b.AddTerm(call, {0, b.AddText(target)});
        KD::PreprocTerm end{};
        end.termFlags = Bit(KD::kTermEnd);
        b.AddTerm(end, {});
        b.AddProduction({0, name, 1, 2});
        b.AddContext({context, network, name});
        rig->AddUserNetwork(b.Build(ctx, MIRTMem::MemKind::permanent));
        // The default context of this network enables nothing, so Px can be reached only through
        // the call. It is also the only production there, which leaves other.Py without a target,
        // just like a network that does not exist.
        rig->AddUserNetwork(rig->Compile("NETWORK other PRODUCTIONS EXPORT Px = L . CONTEXTS CONTEXT DEFAULT = ."));
        rig->Start();
        rig->Token(Type::STLETTER, "a");
        // A target that cannot be found is no error for the search; the path fails and the token
        // stays unread.
        EXPECT_EQ(rig->Run(true), std::string(target) == "other.Px" ? kSearchFound : kSearchNoReading);
    }
}

}  // namespace
}  // namespace mirt
