/*
 * Runs small finite-state transducers over lists of phones and boundaries and compares the
 * resulting list, the printed messages and the markers attached to the elements. Most tests turn a
 * text into a list with Phones, build a transducer from arcs with Fst and pass both to Run, which
 * returns the output as text. Run also leaves the list in out and the messages in console, so
 * checks on these must come before the next Run. The last test takes its transducer through a
 * lingware file instead of building it in memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTPIL.h"
#include "linguistic/MIRTTrans.h"
#include "tests/linguistic/TransFixture.h"
#include "tools/lingwrite/MemName.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using lingwrite::AddInputLanguage;
using lingwrite::AddMarker;
using lingwrite::FstArc;
using lingwrite::MarkersOf;
namespace fx = lingwrite::fx;

// The identity transducer with the arcs of the symbols in `replaced` swapped for `extra`.
std::vector<FstArc> Identity(std::vector<int16_t> replaced = {}, std::vector<FstArc> extra = {}) {
    // An arc reads {state, input, output, next state}, and 0 as input or output stands for
    // nothing: {1, kT, 0, 1} deletes a t and stays in state 1.
    std::vector<FstArc> arcs;
    for (const FstArc& a : lingwrite::IdentityArcs()) {
        bool keep = true;
        for (int16_t r : replaced) keep = keep && a.input != r;
        if (keep) arcs.push_back(a);
    }
    // An extra arc for a symbol that is not in `replaced` becomes a second choice beside the
    // identity arc, which is how the ambiguous case below is made.
    arcs.insert(arcs.end(), extra.begin(), extra.end());
    return arcs;
}

TEST_F(TransTest, DarkLBeforeABoundaryOrTheEnd) {
    const KD::FstRecord* fst = Fst(lingwrite::DarkLArcs());
    struct Case {
        const char* in;
        const char* out;
    };
    // The l changes at the end of the input or before a boundary. In "l l - t" the first l is
    // followed by a phone and stays, so the choice depends on the symbol after it.
    for (const Case& c : {Case{"f i: l", "f i: 5"}, Case{"l i: f", "l i: f"}, Case{"f i: l # I t", "f i: 5 # I t"},
                          Case{"l l - t", "l 5 - t"}, Case{"", ""}}) {
        const MIRTData::PhoneEle* in = Phones(c.in);
        EXPECT_EQ(Run(fst, in), c.out) << c.in;
        EXPECT_EQ(console, "") << c.in;
        // The result must be a new list even when nothing changed. The empty text gives no list to
        // compare with, hence the guard.
        if (in != nullptr) {
            EXPECT_NE(out, in);
        }
    }
}

// Each transduction starts from an empty lattice, whatever the transducer before it left behind.
TEST_F(TransTest, TransducersOfDifferentSizesInTurn) {
    const KD::FstRecord* darkL = Fst(lingwrite::DarkLArcs());
    const KD::FstRecord* identity = Fst(Identity());
    // The second round runs the dark l transducer after the identity one too, so both orders of
    // change are covered.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Run(darkL, "f i: l"), "f i: 5") << round;
        EXPECT_EQ(Run(darkL, "l l - t"), "l 5 - t") << round;
        EXPECT_EQ(Run(identity, "f i: l"), "f i: l") << round;
    }
    EXPECT_EQ(console, "");
}

TEST_F(TransTest, APhoneWithoutPairLeavesTheInputUnchanged) {
    const KD::FstRecord* fst = Fst(lingwrite::DarkLArcs());
    MIRTData::PhoneEle* in = Phones("f x");
    AddMarker(ctx, in->next, "m");
    EXPECT_EQ(Run(fst, in), "f x");
    EXPECT_EQ(console,
              "*** no pair found with input symbol 'x'\n"
              "***** no transduction found for input \n"
              "f<MARKER;0;m>x\n");
    // A deep copy: the commands too.
    ASSERT_NE(out->next, in->next);
    // A missing command list would also differ from the input's, so the inequality below proves a
    // copy only once this holds.
    ASSERT_NE(out->next->commands, nullptr);
    EXPECT_NE(out->next->commands, in->next->commands);
    EXPECT_EQ(MarkersOf(out), (std::vector<std::string>{"", "m"}));
}

TEST_F(TransTest, Messages) {
    struct Case {
        const char* name;
        std::vector<FstArc> arcs;
        int32_t mode;
        const char* in;
        const char* out;
        const char* console;
        int32_t marked = -1;  // the element given a marker
    };
    // Several rows report a problem and still transduce: mode 7 falls back to the default, and
    // accent -2 counts as 0, which prints as a plain boundary. A boundary that would turn into a
    // phone is dropped. In plain mode an accented boundary also feeds an accent symbol; without an
    // arc for that symbol the whole transduction fails and the input comes back unchanged.
    const std::vector<Case> cases = {
        {"unknown mode", Identity(), 7, "f # t", "f # t",
         "***** unknown transduction mode: 7; using default instead\n"},
        {"negative accent", Identity(), 1, "f #[-2] t", "f # t", "***** negative accent -2; using 0 instead\n"},
        {"ambiguous", Identity({}, {{1, fx::kF, fx::kT, 1}}), 0, "f i:", "f i:",
         "***** ambiguous transducer solution\n"},
        {"boundary to phone", Identity({fx::kWord}, {{1, fx::kWord, fx::kF, 1}}), 0, "i: # t", "i: t",
         "*** transduction error: boundary \"f\" changed to phone\n"},
        {"accent symbol fed", Identity({fx::kAccent}), 0, "f #[3] t", "f #[3] t",
         "*** no pair found with input symbol '''\n***** no transduction found for input \nf [3]t\n"},
        // f is deleted and nothing is left to carry its marker: it stays with an empty boundary.
        {"remaining commands", Identity({fx::kF}, {{1, fx::kF, 0, 1}}), 0, "f", "0",
         "***** remaining commands after transduction\n", 0},
    };
    for (const Case& c : cases) {
        MIRTData::PhoneEle* in = Phones(c.in);
        // The marker goes on the first element, which is what the one row with a marker asks for
        // with index 0.
        if (c.marked >= 0) AddMarker(ctx, in, "m");
        EXPECT_EQ(Run(Fst(c.arcs, c.mode), in), c.out) << c.name;
        EXPECT_EQ(console, c.console) << c.name;
        if (c.marked >= 0) {
            EXPECT_EQ(MarkersOf(out), (std::vector<std::string>{"m"})) << c.name;
        }
    }
}

TEST_F(TransTest, RemainingCommandsGoToTheFirstElement) {
    // A deleted boundary at the start has no element before it.
    MIRTData::PhoneEle* in = Phones("# f");
    AddMarker(ctx, in, "b");
    EXPECT_EQ(Run(Fst(Identity({fx::kWord}, {{1, fx::kWord, 0, 1}})), in), "f");
    EXPECT_EQ(console, "***** remaining commands after transduction\n");
    EXPECT_EQ(MarkersOf(out), (std::vector<std::string>{"b"}));
}

TEST_F(TransTest, ModeDigitsAndAccentLevels) {
    // Digits count from the right: 21 has 1 at position 0, 2 at position 1 and 0 beyond its
    // length. A negative mode keeps its sign in the digit, so -21 gives -2 at position 1.
    const KD::FstRecord* fst = Fst(Identity(), 21);
    EXPECT_EQ(MIRTTrans::GetFstModeDigit(ctx, fst, 0), 1);
    EXPECT_EQ(MIRTTrans::GetFstModeDigit(ctx, fst, 1), 2);
    EXPECT_EQ(MIRTTrans::GetFstModeDigit(ctx, fst, 2), 0);
    EXPECT_EQ(MIRTTrans::GetFstModeDigit(ctx, Fst(Identity(), -21), 1), -2);
    // Accent mode: an accent above 4 feeds level 4 silently, and the output accent
    // is the level the transducer writes.
    EXPECT_EQ(Run(fst, "f #[7] t"), "f #[4] t");
    EXPECT_EQ(console, "");
    // Accent 7 is fed as level 4, the arc rewrites level 4 to level 1, and the boundary leaves
    // with accent 1. The mode here is 1, the low digit of the 21 used above.
    EXPECT_EQ(Run(Fst(Identity({fx::kLevel0 + 4}, {{1, fx::kLevel0 + 4, fx::kLevel0 + 1, 1}}), 1), "f #[7] t"),
              "f #[1] t");
    // Plain mode: the boundary keeps its own accent whatever the accent symbol becomes.
    EXPECT_EQ(Run(Fst(Identity({fx::kAccent}, {{1, fx::kAccent, 0, 1}})), "f #[3] t"), "f #[3] t");
}

TEST_F(TransTest, BoundaryRewrites) {
    struct Case {
        std::vector<FstArc> arcs;
        const char* in;
        const char* out;
    };
    // A rewritten boundary takes the standard index of its new symbol: minor gives #1 and major
    // gives #2. The last row shows the difference from a rewrite: #3 is fed as major and comes
    // back as major, yet stays #3 instead of becoming #2.
    const std::vector<Case> cases = {
        {Identity({fx::kWord}, {{1, fx::kWord, fx::kMinor, 1}}), "f # t", "f #1 t"},
        {Identity({fx::kWord}, {{1, fx::kWord, fx::kSyll, 1}}), "f # t", "f - t"},
        // A phrase boundary of index 0 keeps what it is; index 3 feeds the major symbol.
        {Identity({fx::kMinor}, {{1, fx::kMinor, fx::kMajor, 1}}), "f #0 t #1", "f #0 t #2"},
        {Identity({fx::kMajor}, {{1, fx::kMajor, fx::kWord, 1}}), "f #3 t", "f # t"},
        // Mapped to its own symbol: kept as it is.
        {Identity(), "f #3 t", "f #3 t"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(Fst(c.arcs), c.in), c.out) << c.in;
}

TEST_F(TransTest, CommandsOfDeletedElementsMove) {
    const std::vector<FstArc> deleteT = Identity({fx::kT}, {{1, fx::kT, 0, 1}});
    const std::vector<FstArc> deleteWord = Identity({fx::kWord}, {{1, fx::kWord, 0, 1}});
    struct Case {
        const char* name;
        std::vector<FstArc> arcs;
        const char* in;
        int32_t marked;  // index of the element given the marker
        const char* out;
        std::vector<std::string> markers;
    };
    // Commands of a deleted phone move forward and those of a deleted boundary move back, while an
    // empty boundary in the input passes its commands forward. Where no element follows, they go
    // to the previous one. In "f # t" the marker of the deleted boundary therefore ends on f, at
    // index 0 of the output.
    const std::vector<Case> cases = {
        {"deleted phone: the next element", deleteT, "f t i:", 1, "f i:", {"", "m"}},
        {"deleted final phone: the previous one", deleteT, "f i: t", 2, "f i:", {"", "m"}},
        {"deleted boundary: the previous one", deleteWord, "f # t", 1, "f t", {"m", ""}},
        {"empty boundary: the next element", Identity(), "f 0 t", 1, "f t", {"", "m"}},
        {"final empty boundary: the previous one", Identity(), "f t 0", 2, "f t", {"", "m"}},
        {"end-symbol phone: the next element", Identity(), "f </s> t", 1, "f t", {"", "m"}},
        {"kept phone keeps its own", Identity(), "f t", 1, "f t", {"", "m"}},
    };
    for (const Case& c : cases) {
        MIRTData::PhoneEle* in = Phones(c.in);
        MIRTData::PhoneEle* e = in;
        // The index must lie inside the list, since the walk does not check for its end.
        for (int32_t i = 0; i < c.marked; ++i) e = e->next;
        AddMarker(ctx, e, "m");
        EXPECT_EQ(Run(Fst(c.arcs), in), c.out) << c.name;
        EXPECT_EQ(MarkersOf(out), c.markers) << c.name;
        EXPECT_EQ(console, "") << c.name;
    }
    // Carried commands go in front of those of the element they join.
    MIRTData::PhoneEle* in = Phones("0 t");
    AddMarker(ctx, in, "first");
    AddMarker(ctx, in->next, "second");
    EXPECT_EQ(Run(Fst(Identity()), in), "t");
    EXPECT_EQ(MarkersOf(out), (std::vector<std::string>{"first second"}));
}

TEST_F(TransTest, ForeignPhonesAreProtected) {
    const KD::FstRecord* fst = Fst(Identity({fx::kI}, {{1, fx::kI, fx::kShortI, 1}}));
    MIRTData::PhoneEle* in = Phones("f i: t");
    AddInputLanguage(ctx, in->next, 3);
    // This second entry overrides the 3 before it, and -1 marks the phone as foreign. With
    // protection on, i: survives the arc that turns it into I; with protection off the same input
    // is rewritten. The marker is kept either way.
    AddInputLanguage(ctx, in->next, -1);
    AddMarker(ctx, in->next, "m");
    EXPECT_EQ(Run(fst, in, true), "f i: t");
    EXPECT_EQ(MarkersOf(out), (std::vector<std::string>{"", "m", ""}));
    EXPECT_EQ(MIRTData::GetInputLanguage(ctx, out->next->commands), -1);
    EXPECT_EQ(Run(fst, in, false), "f I t");
    EXPECT_EQ(MarkersOf(out), (std::vector<std::string>{"", "m", ""}));
    // Only the last INPUTLANGUAGE counts.
    MIRTData::PhoneEle* native = Phones("i:");
    AddInputLanguage(ctx, native, -1);
    AddInputLanguage(ctx, native, 2);
    EXPECT_EQ(Run(fst, native, true), "I");
}

TEST_F(TransTest, SourceFieldsComeFromTheNeighbours) {
    // t becomes f t: the inserted f takes the source of the phone before it.
    const KD::FstRecord* fst = Fst(Identity({fx::kT}, {{1, fx::kT, fx::kF, 2}, {2, 0, fx::kT, 1}}));
    MIRTData::PhoneEle* in = Phones("i: t");
    in->sourceAlphabet = 7;
    in->sourceLanguage = 8;
    // A source alphabet of 0 counts as not set, so this t must end up with the 7 and 8 of the i:
    // before it, as the inserted f does.
    in->next->sourceAlphabet = 0;
    EXPECT_EQ(Run(fst, in), "i: f t");
    for (const MIRTData::PhoneEle* e = out; e != nullptr; e = e->next) {
        EXPECT_EQ(e->sourceAlphabet, 7);
        EXPECT_EQ(e->sourceLanguage, 8);
    }
}

TEST_F(TransTest, SimpleTransductionIntoIPA) {
    const KD::FstRecord* fst = Fst({{1, fx::kIPAStart, fx::kIPAStart, 1},
                                    {1, fx::kIPAEnd, fx::kIPAEnd, 1},
                                    {1, fx::kF, fx::kShortI, 1},
                                    {1, fx::kI, fx::kI, 1}});
    MIRTData::PhoneEle* in = Phones("f # i:");
    AddMarker(ctx, in, "m");
    MIRTData::PhoneEle* tail = nullptr;
    // Unlike the transductions through Run, this one drops the boundary together with its marker.
    // It is called directly, so its messages are fetched with Printed, and the second check
    // expects just those of the second call.
    MIRTTrans::TransduceIPA(ctx, tables, fst, in, out, tail);
    EXPECT_EQ(lingwrite::PhonesText(ctx, out), "I i:");
    EXPECT_EQ(MarkersOf(out), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Printed(), "***** ignoring boundary element in simple transduction\n");
    MIRTTrans::TransduceIPA(ctx, tables, fst, Phones("f l"), out, tail);
    EXPECT_EQ(lingwrite::PhonesText(ctx, out), "f l");
    EXPECT_EQ(Printed(), "*** no pair found with input symbol 'l'\n***** no transduction found for input \nfl\n");
}

TEST_F(TransTest, CorruptTablesGiveNoTransition) {
    KD::FstRecord* fst = Fst(lingwrite::DarkLArcs());
    // A pair class beyond the table and a negative symbol slot.
    fst->pairLists[fx::kF]->pairClass = static_cast<int16_t>(fst->nrPairClasses + 1);
    EXPECT_EQ(Run(fst, "f"), "f");
    EXPECT_NE(console.find("*** transducer pair class"), std::string::npos) << console;
    EXPECT_NE(console.find("***** no transduction found for input"), std::string::npos);
    // This changes the shared symbol table, not a transducer, so it stays in force for the rest of
    // the test and has to come after the pair class check.
    tables->implIds->slots[MIRTTrans::kStartSlot] = -7;
    EXPECT_EQ(Run(Fst(lingwrite::DarkLArcs()), "i:"), "i:");
    EXPECT_NE(console.find("*** no pair found with input symbol"), std::string::npos);
}

TEST_F(TransTest, TraceShowsInputAndOutput) {
    MIRTData::Switches(ctx).traceLevel = 1;
    EXPECT_EQ(Run(Fst(lingwrite::DarkLArcs()), "f l # t"), "f 5 # t");
    EXPECT_EQ(console, "transduction input: fl | t\ntransduction output: f5 | t\n\n");
    MIRTData::Switches(ctx).traceLevel = 2;
    Run(Fst(lingwrite::DarkLArcs()), "l");
    EXPECT_NE(console.find("--- treating input symbol l"), std::string::npos) << console;
    EXPECT_NE(console.find("trying pos/state 1/1 and pair \"l\"/\"5\""), std::string::npos);
    EXPECT_NE(console.find("inserted pos/state element 2/2"), std::string::npos);
}

TEST_F(TransTest, TransducerReadFromALingwareFile) {
    lingwrite::PilWriter w(ctx);
    w.KbArray(2);
    w.Entry(0, KD::KBType::KBTypeFST);
    ASSERT_TRUE(lingwrite::WriteTransducer(w, lingwrite::DarkLArcs(), 0));
    w.NilEntry();
    // The name passed to OpenPil is built from pointers to these bytes and to the length, so both
    // must stay alive and unmoved while the file is read.
    std::string file = w.Bytes();
    uint32_t length = static_cast<uint32_t>(file.size());
    KD::KbListNode* list = nullptr;
    ASSERT_EQ(m2_defs::RunExport(ctx, "Read",
                                 [&](InstanceContext* c) {
                                     MIRTPIL::Init(c);
                                     int32_t memSize = 0;
                                     if (lingwrite::OpenPil(c, lingwrite::MemName(file.data(), &length, file.size()),
                                                              ModFiles::NameOrigin::Host, memSize)) {
                                         MIRTPIL::KbEntry* kbArray = nullptr;
                                         MIRTPIL::ReadPIL(c, kbArray);
                                         MIRTPIL::BuildKbList(c, kbArray, list);
                                     }
                                 }),
              0);
    // When the file cannot be opened, the steps inside are skipped and the list stays null, so the
    // return value of 0 is not enough.
    ASSERT_NE(list, nullptr);
    const auto* fst = reinterpret_cast<const KD::FstRecord*>(list->words[0]);
    EXPECT_EQ(Run(fst, "f i: l # I t"), "f i: 5 # I t");
    EXPECT_EQ(Run(fst, "l i: f"), "l i: f");
    // The transducer is part of this list, so the list may be released only after the last Run
    // that uses it.
    MIRTPIL::DisposeKbList(ctx, list);
}

}  // namespace
}  // namespace mirt
