/*
 * Sends phone lists through sentence phonology (stage 9) and phonology-to-phonetics mapping (stage
 * 10) with small hand-made transducers and checks what comes out. A test fills the transducer
 * slots and counts of `voice`, sets limits or a protection level, and then either sends one phone
 * text with `Through` or opens a stage range with `Route`, pushes items and reads `tapped`. The
 * transducers have to be in place before anything is pushed. The last test goes round the stages
 * and calls `ApplyFstSequence` directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/MIRTDataFst.h"
#include "tests/linguistic/PhonoChannelFixture.h"
#include "tests/linguistic/TransFixture.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTData::ItemKind;
using lingwrite::FstArc;
namespace fx = lingwrite::fx;

// The identity transducer with the arcs of `from` replaced by from:to.
std::vector<FstArc> Rewrite(int16_t from, int16_t to) {
    // The old arc is left out before the new one goes in; otherwise `from` would have two possible
    // outputs. With `to` as 0 the phone is read and nothing is written, which later tests use to
    // empty an item.
    std::vector<FstArc> arcs;
    for (const FstArc& a : lingwrite::IdentityArcs()) {
        if (a.input != from) arcs.push_back(a);
    }
    arcs.push_back({1, from, to, 1});
    return arcs;
}

TEST_F(PhonoChannelTest, DarkLThroughTheChannel) {
    voice->phoToPhoFstCount = 1;
    voice->phoToPhoFsts[0] = Fst(lingwrite::DarkLArcs());
    EXPECT_EQ(Through(10, 10, "f i: l"), "f i: 5");
    // Position decides: the l becomes 5 after the vowel, stays l before it, and still changes when
    // a word boundary follows.
    EXPECT_EQ(Through(10, 10, "l i: f"), "l i: f");
    EXPECT_EQ(Through(10, 10, "f i: l # I t"), "f i: 5 # I t");
    // Drops earlier output, so that the exact comparison below sees only the report about x.
    Printed();
    // When the transducer has no pair for a phone, the whole list comes out unchanged and the
    // failure is only printed.
    EXPECT_EQ(Through(10, 10, "f x"), "f x");
    EXPECT_EQ(Printed(), "*** no pair found with input symbol 'x'\n***** no transduction found for input \nfx\n");
}

TEST_F(PhonoChannelTest, LimitsAndAbsentTransducers) {
    // f -> I, then I -> t.
    KD::FstRecord* toI = Fst(Rewrite(fx::kF, fx::kShortI));
    KD::FstRecord* toT = Fst(Rewrite(fx::kShortI, fx::kT));
    voice->sentPhonoFstCount = 2;
    voice->sentPhonoFsts[0] = toI;
    voice->sentPhonoFsts[1] = toT;
    struct Case {
        int32_t limit;
        const char* out;
    };
    for (const Case& c : {Case{-1, "t"}, Case{0, "f"}, Case{1, "I"}, Case{2, "t"}, Case{5, "t"}}) {
        channel->fstLimit[1] = c.limit;
        EXPECT_EQ(Through(9, 9, "f"), c.out) << c.limit;
    }
    channel->fstLimit[1] = -1;
    voice->sentPhonoFsts[0] = nullptr;
    EXPECT_EQ(Through(9, 9, "f I"), "f t");
    // Stage 10: the extra transducer of an optional corpus not in use runs whatever the limit.
    voice->phoToPhoFstCount = 1;
    voice->phoToPhoFsts[0] = toI;
    voice->corpFsts[3] = toT;
    knowledge->corpusSkipped[3] = 1;
    struct Case10 {
        int32_t limit;
        bool skipped;
        const char* out;
    };
    // "f I" becomes "I I" through the standard transducer and then "t t" through the corpus one.
    // With limit 0 only the corpus one runs, giving "f t"; with the corpus in use only the
    // standard one runs, giving "I I".
    for (const Case10& c : {Case10{-1, true, "t t"}, Case10{0, true, "f t"}, Case10{-1, false, "I I"}}) {
        channel->fstLimit[2] = c.limit;
        knowledge->corpusSkipped[3] = c.skipped ? 1 : 0;
        EXPECT_EQ(Through(10, 10, "f I"), c.out) << c.limit << " " << c.skipped;
    }
}

TEST_F(PhonoChannelTest, ProtectionLevelNamesThePointBeforeWhichForeignPhonesPass) {
    // i: -> I, then i: -> t: a foreign i: that the first passes unchanged meets the second.
    KD::FstRecord* first = Fst(Rewrite(fx::kI, fx::kShortI));
    KD::FstRecord* second = Fst(Rewrite(fx::kI, fx::kT));
    voice->sentPhonoFstCount = 2;
    voice->sentPhonoFsts[0] = first;
    voice->sentPhonoFsts[1] = second;
    voice->phoToPhoFstCount = 2;
    voice->phoToPhoFsts[0] = first;
    voice->phoToPhoFsts[1] = second;
    struct Case {
        int32_t level;
        int32_t index;
        StageId stage;
        const char* out;
    };
    // Level 8 points into stage 9 and level 9 into stage 10; the index is the first transducer
    // there that may change a foreign phone. With {8, 1} at stage 9 the first is passed unchanged
    // and the second gives t. With {9, 0} all of stage 9 lies before the point, so i: survives.
    // With {5, 3} the point is already behind, so the first gives I, which the second has no
    // rewrite for.
    const std::vector<Case> cases = {
        {8, 1, 9, "t"}, {8, 1, 10, "I"}, {8, 0, 9, "I"}, {9, 0, 9, "i:"},
        {9, 0, 10, "I"}, {9, 1, 10, "t"}, {10, 0, 10, "i:"}, {5, 3, 9, "I"},
    };
    for (const Case& c : cases) {
        voice->phonLevel = {c.level, c.index};
        Route(c.stage, c.stage);
        tapped.clear();
        MIRTData::Item* item = Phon("i:");
        // The input language mark makes the phone count as foreign; without it the protection
        // level would have nothing to act on.
        lingwrite::AddInputLanguage(ctx, item->data.phones, -1);
        Push({item});
        ASSERT_EQ(tapped.size(), 1u);
        EXPECT_EQ(tapped[0].phones, c.out) << c.level << "," << c.index << " stage " << c.stage;
    }
}

TEST_F(PhonoChannelTest, PhonelessResultsLeaveOnlyTheirCommands) {
    voice->phoToPhoFstCount = 1;
    voice->phoToPhoFsts[0] = Fst(Rewrite(fx::kF, 0));
    Route(10, 10);
    // Six items go in and five come out. The "# -" item has neither phones nor a marker and
    // vanishes, "#" and "f" shrink to commands carrying b and c, and "f i:" loses its f but stays
    // a phone item with d.
    Push({Marker("a"), Phon("#", {"b"}), Phon("# -"), Phon("f", {"c"}), Phon("f i:", {"d"}), Finish()});
    Printed();
    ASSERT_EQ(tapped.size(), 5u);
    EXPECT_EQ(tapped[0].kind, ItemKind::CMD);
    EXPECT_EQ(tapped[0].markers, (std::vector<std::string>{"a"}));
    EXPECT_EQ(tapped[1].kind, ItemKind::CMD);
    EXPECT_EQ(tapped[1].markers, (std::vector<std::string>{"b"}));
    EXPECT_EQ(tapped[2].kind, ItemKind::CMD);
    EXPECT_EQ(tapped[2].markers, (std::vector<std::string>{"c"}));
    EXPECT_EQ(tapped[3].kind, ItemKind::PHON);
    EXPECT_EQ(tapped[3].phones, "i:");
    EXPECT_EQ(tapped[3].markers, (std::vector<std::string>{"d"}));
    EXPECT_EQ(tapped[4].kind, ItemKind::FINISH);
    // Stage 9 keeps a list of boundaries as it is.
    EXPECT_EQ(Through(9, 9, "# -"), "# -");
}

TEST_F(PhonoChannelTest, AMarkerOfABoundaryOnlySentenceReachesTheHost) {
    // The callback below captures nothing, so it can reach this vector only because it is static.
    // Being static, it also outlives one run of the test and is cleared first.
    static std::vector<std::string> markers;
    markers.clear();
    channel->eventProc = [](InstanceContext*, ChannelRecord*, int32_t event, int32_t, int32_t, int32_t,
                            const char* text, int32_t) {
        if (event == MIRTApplic::kEventMarker) markers.push_back(text);
    };
    Route(9, 0);
    Push({Phon("#", {"m"}), Finish()});
    EXPECT_EQ(markers, (std::vector<std::string>{"m"}));
}

TEST_F(PhonoChannelTest, WorkingMemoryIsReleasedAndNothingLeaks) {
    voice->sentPhonoFstCount = 1;
    voice->sentPhonoFsts[0] = Fst(lingwrite::DarkLArcs());
    voice->phoToPhoFstCount = 1;
    voice->phoToPhoFsts[0] = Fst(Rewrite(fx::kF, 0));
    MIRTData::Switches(ctx).traceLevel = 2;
    Route(9, 10);
    // Both baselines are taken after the transducers, trace level and route are set up, so a
    // difference can come only from the items pushed next.
    const int64_t working = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working);
    const int64_t dynamic = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
    // One push covers the awkward cases: x has no pair in the stage 9 transducer, one marker is
    // empty, and the lone f is reduced to nothing at stage 10.
    Push({Phon("f i: l # l x", {"a", "", "b"}), Phon("f", {"c"})});
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working), working);
    // The collected results are dropped before dynamic memory is compared, so that nothing they
    // may hold counts as a leak.
    tapped.clear();
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), dynamic);
    EXPECT_GT(MIRTData::Switches(ctx).peak[MIRTSentPhono::kPeakSlot], 0);
    EXPECT_GT(MIRTData::Switches(ctx).peak[MIRTPhoToPho::kPeakSlot], 0);
    const std::string trace = Printed();
    for (const char* text : {"before sentence phonology changes: ", "after sentence phonology changes: ",
                             "before phonology-to-phonetics mapping: ",
                             "after standard phonology-to-phonetics mapping: "}) {
        EXPECT_NE(trace.find(text), std::string::npos) << text;
    }
}

// The item module's transducer sequence, through the seam the transducer module fills.
TEST_F(TransTest, TransducerSequenceWithLimitsAndProtection) {
    auto v = std::make_unique<KD::VoiceKnowledge>();
    v->tables = tables;
    // The empty middle slot keeps its place in the numbering: the second real transducer is number
    // 2, not 1.
    KD::FstRecord* fsts[KD::kVoiceFsts] = {Fst(Rewrite(fx::kI, fx::kShortI)), nullptr, Fst(Rewrite(fx::kI, fx::kT))};
    MIRTData::PhoneEle* in = Phones("f i:");
    // Only the i: is marked as foreign; the f before it stays native.
    lingwrite::AddInputLanguage(ctx, in->next, -1);
    struct Case {
        int32_t limit;
        int32_t protectLimit;
        const char* out;
    };
    // With protection limit 0 nothing is protected and i: becomes I. With 1 the first transducer
    // is passed and the last one gives t; with -1 the foreign phone passes them all. In the last
    // two cases the run limit stops the sequence after one transducer or before the first.
    for (const Case& c : {Case{-1, 0, "f I"}, Case{-1, 1, "f t"}, Case{-1, -1, "f i:"}, Case{1, 0, "f I"},
                          Case{0, 0, "f i:"}}) {
        MIRTData::PhoneEle* result = nullptr;
        MIRTData::ApplyFstSequence(ctx, in, result, v.get(), 3, fsts, c.limit, c.protectLimit, "G2P normalization");
        EXPECT_EQ(lingwrite::PhonesText(ctx, result), c.out) << c.limit << " " << c.protectLimit;
        // The result is a list of its own even when no transducer ran, so the input can be used
        // again for the next case.
        EXPECT_NE(result, in);
    }
    MIRTData::Switches(ctx).traceLevel = 1;
    MIRTData::PhoneEle* result = nullptr;
    Printed();
    // A count of 0 still prints both trace lines, and the language mark comes through unchanged.
    MIRTData::ApplyFstSequence(ctx, in, result, v.get(), 0, fsts, -1, -1, "G2P normalization");
    EXPECT_EQ(Printed(), "before G2P normalization: f<INPUTLANGUAGE;-1;>i:\nafter G2P normalization: "
                         "f<INPUTLANGUAGE;-1;>i:\n");
}

}  // namespace
}  // namespace mirt
