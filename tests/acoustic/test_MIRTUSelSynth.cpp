/*
 * Checks how a linked path of unit halves becomes signal elements: first the F0 and duration
 * targets, then their conversion to factors of the unit's own pitch, then the emitted list of
 * start, phone, unit, silence, command and end elements. The fixture builds halves by hand, links
 * them and turns the resulting list into one line of text to compare. One test instead sends
 * phones through selection and reads only the phone durations. Settings made through SetByte, SetW
 * or the channel carry over to later calls in the same test, so the order of the calls matters.
 */
#include <string>
#include <vector>

#include "acoustic/MIRTUSelSynth.h"
#include "tests/acoustic/USelSearchFixture.h"

namespace mirt {
namespace {

using MIRTData::CommandKind;
using MIRTData::SigSynthKind;
using MIRTUSel::PathEle;
using V = testsupport::USelVoice;

class USelSynth : public testsupport::USelRecordedTest {
protected:
    // A half of record f with a unit of element n (corpus 0) of length samples and F0 bytes.
    PathEle Half(MIRTUSelAux::FeatEle* f, bool left, int32_t n, uint16_t length = 1000, uint8_t f0 = 100) {
        // Zeroed first, so the synthesis targets, join flags, commands and links are unset until a
        // test or Link fills them in.
        PathEle p{};
        p.feat = f;
        p.corpus = 0;
        p.element = n;
        p.length = length;
        // A byte step is 2 Hz: the default 100 gives the unit a flat 200 Hz, the base of the
        // factors expected further down.
        p.f0Beg = p.f0Mid = p.f0End = f0;
        p.phone = f->phone;
        p.side = left ? 1 : 0;
        return p;
    }
    // The links point into the vector's own storage, so link only once the path is complete;
    // growing or copying the vector afterwards leaves them pointing at the old elements.
    static void Link(std::vector<PathEle>& path) {
        for (size_t i = 0; i < path.size(); ++i) {
            path[i].prev = i > 0 ? &path[i - 1] : nullptr;
            path[i].next = i + 1 < path.size() ? &path[i + 1] : nullptr;
        }
    }
    std::vector<std::pair<int32_t, int32_t>> F0s(const std::vector<PathEle>& path) {
        std::vector<std::pair<int32_t, int32_t>> f0;
        for (const PathEle& p : path) f0.push_back({p.synF0Start, p.synF0End});
        return f0;
    }
    // The elements DoSynthesis appends for the path, as text: "PPS(phone,ms)", "USEL(w1..w14)", ...
    std::string Synthesis(std::vector<PathEle>& path) {
        Link(path);
        MIRTUSel::detail::Vars& v = MIRTUSel::detail::ModVars(ctx);
        // Start from an empty list, so that the walk below sees only what this path appends.
        v.sigHead = v.sigTail = nullptr;
        std::string text;
        Call([&] {
            MIRTUSel::DoSynthesis(ctx, nullptr, nullptr, path.empty() ? nullptr : &path[0]);
            for (const MIRTData::SigSynthEle* e = v.sigHead; e != nullptr; e = e->next) {
                switch (e->kind) {
                    case SigSynthKind::SYNSTART: text += "START "; break;
                    case SigSynthKind::SYNFIN: text += "FIN "; break;
                    case SigSynthKind::SYNSIL: text += "SIL(" + std::to_string(e->word[1]) + ") "; break;
                    case SigSynthKind::CMD: text += "CMD "; break;
                    case SigSynthKind::SYNPPS:
                        text += "PPS(" + std::to_string(MIRTData::PPSPhone(e->word[1])) + "," +
                                std::to_string(MIRTData::PPSDuration(e->word[1])) + ") ";
                        break;
                    case SigSynthKind::SYNUSEL:
                        text += "USEL(";
                        // Word 0 is not printed; the text starts at word 1, and the last word
                        // closes the bracket.
                        for (int32_t k = 1; k <= 14; ++k) text += std::to_string(e->word[k]) + (k < 14 ? "," : ") ");
                        break;
                    default: text += "? "; break;
                }
            }
            // Each element adds a trailing space; drop the last one so expected strings can end at
            // FIN.
            if (!text.empty()) text.pop_back();
            MIRTData::DisposeSigSynthList(ctx, v.sigHead);
            // The tail pointed into the list just disposed of.
            v.sigTail = nullptr;
        });
        return text;
    }
};

TEST_F(USelSynth, TargetsOrUnitValuesThenOptionalSmoothing) {
    auto f1 = Target(V::kA, V::kT, V::kT);
    auto f2 = Target(V::kE, V::kT, V::kT);
    auto f3 = Target(V::kA, V::kT, V::kT);
    for (auto* f : {&f1, &f2, &f3}) f->f0Given = 1;
    // A left half runs from f0Beg to f0Mid and a right half from f0Mid to f0End, so only the two
    // bytes that each half reads are set: 50 becomes 100 Hz and 100 becomes 200 Hz.
    f1.f0Beg = f1.f0Mid = 50;
    f2.f0Mid = f2.f0End = 100;
    f3.f0Beg = f3.f0Mid = 50;
    auto unset = Target(V::kT, V::kA, V::kA);  // a half of it takes the unit's values
    unset.duration = 50;
    std::vector<PathEle> path = {Half(&f1, true, 1), Half(&f2, false, 2), Half(&f3, true, 3)};
    Link(path);
    Call([&] { MIRTUSel::SetSynthF0(ctx, &path[0]); });
    EXPECT_EQ(F0s(path), (std::vector<std::pair<int32_t, int32_t>>{{100, 100}, {200, 200}, {100, 100}}));
    EXPECT_EQ(path[0].synDuration, 500);  // no duration target: half the unit's length
    SetByte(28, 1);
    SetByte(37, 1);
    Call([&] { MIRTUSel::SetSynthF0(ctx, &path[0]); });
    // Unsmoothed, the joins jump between 100 and 200; now both sides of each join meet at 133 and
    // the outer ends move to 125.
    EXPECT_EQ(F0s(path), (std::vector<std::pair<int32_t, int32_t>>{{125, 133}, {133, 133}, {133, 125}}));
    // Least squares: the contour stays continuous; a half without a unit keeps zeros and is passed over.
    SetByte(37, 0);
    // Byte 28 is still 1 here. Element -1 marks the half without a unit, so the contour must join
    // gap[0] directly to gap[2].
    std::vector<PathEle> gap = {Half(&f1, true, 1), Half(&f2, false, -1), Half(&f2, false, 2),
                                Half(&unset, true, 4, 900, 60)};
    Link(gap);
    Call([&] { MIRTUSel::SetSynthF0(ctx, &gap[0]); });
    EXPECT_EQ(gap[1].synF0Start, 0);
    EXPECT_EQ(gap[0].synF0End, gap[2].synF0Start);
    EXPECT_EQ(gap[2].synF0End, gap[3].synF0Start);
    // 50 ms are 800 samples, so 400 for the half; the unit's own length of 900 would have given
    // 450.
    EXPECT_EQ(gap[3].synDuration, 400);  // 50 ms at 16 kHz, halved
    // The half holds a pointer to this record, so the change reaches it without rebuilding the
    // path. 5000 ms are 80000 samples; cut to 16 bits before halving they would give 7232 instead
    // of 40000.
    unset.duration = 5000;  // more samples than 16 bits hold
    Call([&] { MIRTUSel::SetSynthF0(ctx, &gap[0]); });
    EXPECT_EQ(gap[3].synDuration, 40000);
}

TEST_F(USelSynth, FactorsOfTheUnitsOwnPitch) {
    recorded.Record({V::kT, V::kA});
    ASSERT_TRUE(Install(0, true));
    auto f = Target(V::kA, V::kT, V::kT);
    std::vector<PathEle> path = {Half(&f, true, 0), Half(&f, false, 0), Half(&f, true, 0), Half(&f, true, 1)};
    path[0].synF0Start = 220;
    path[0].synF0End = 300;
    path[1].synF0Start = 220;
    path[1].f0Mid = 0;  // unvoiced there: the unit's own F0
    path[2].synF0End = 220;  // no target at the start: the unit's own F0
    path[3].synF0Start = 220;
    path[3].synF0End = 220;
    Link(path);
    Call([&] { MIRTUSel::SetF0Factors(ctx, &path[0]); });
    // A negative value is a factor in thousandths: 220 Hz over the unit's 200 Hz gives -1100, and
    // 300 gives -1500. Zero leaves the unit's F0 alone.
    EXPECT_EQ(F0s(path), (std::vector<std::pair<int32_t, int32_t>>{{-1100, -1500}, {0, 0}, {0, -1100}, {-1100, -1100}}));
    // The voice's scale and offset apply first; byte 36 keeps Hz for a part voiced throughout.
    SetByte(36, 1);
    voice->knowledge.f0Fact[0] = 2.0f;
    voice->knowledge.f0Fact[1] = 10.0f;
    std::vector<PathEle> voiced = {Half(&f, true, 1)};
    voiced[0].synF0Start = 220;
    Link(voiced);
    Call([&] { MIRTUSel::SetF0Factors(ctx, &voiced[0]); });
    // 2 * 220 + 10 = 450; the unset end gets the offset alone, 10.
    EXPECT_EQ(F0s(voiced), (std::vector<std::pair<int32_t, int32_t>>{{450, 10}}));
    SetByte(36, 0);
    // SetF0Factors overwrites the targets in place, so the start must be restored before the
    // second call. 450 Hz over 200 Hz then gives -2250.
    voiced[0].synF0Start = 220;
    Call([&] { MIRTUSel::SetF0Factors(ctx, &voiced[0]); });
    EXPECT_EQ(voiced[0].synF0Start, -2250);
}

TEST_F(USelSynth, PhoneDurationsJoinsAndNeighbours) {
    SetW(8, 10);
    SetUSelProps({{V::kA, kSonProp, 1}});
    auto a = Target(V::kA, V::kT, V::kT);
    auto t = Target(V::kT, V::kA, V::kA);
    std::vector<PathEle> path = {Half(&a, true, 7, 1600), Half(&a, false, 7, 1600), Half(&t, true, 8, 1600),
                                 Half(&t, false, 8, 1600)};
    for (PathEle& p : path) p.synDuration = 800;
    // The flags bring in the neighbouring element numbers: 6 before unit 7 in word 2, and 9 after
    // unit 8 in word 3. Without a flag the word is -1.
    path[0].leftFlag = 1;
    path[2].rightFlag = 1;
    path[0].synF0Start = -1000;
    const std::string a3 = std::to_string(V::kA);
    const std::string t3 = std::to_string(V::kT);
    // The two halves of 800 samples add up to 100 ms for each PPS. W8 appears as the 10s in words
    // 9 to 12, except that words 9 and 10 are 0 right after START.
    EXPECT_EQ(Synthesis(path), "START PPS(" + a3 + ",100) USEL(7,6,-1,1,-1,-1000,0,100,0,0,10,10,3,1) " +
                                   "USEL(7,-1,-1,2,-1,0,0,100,10,10,10,10,3,1) PPS(" + t3 +
                                   ",100) USEL(8,-1,9,1,-1,0,0,100,10,10,10,10,0,1) "
                                   "USEL(8,-1,-1,2,-1,0,0,100,10,10,10,10,0,1) FIN");
    channel->channel.speed = 200;
    channel->channel.pitch = 50;
    const std::string fast = Synthesis(path);
    // Double speed halves the phone to 50 ms, and pitch 50 halves the factor from -1000 to -500.
    EXPECT_NE(fast.find("PPS(" + a3 + ",50) USEL(7,6,-1,1,25,-500,0,100,"), std::string::npos) << fast;
}

// A speed change among a phrase's commands holds from the phone that carries it.
TEST_F(USelSynth, ASpeedCommandActsFromThePhoneThatCarriesIt) {
    RecordPhrase({V::kS, V::kT, V::kA, V::kN, V::kE, V::kS});
    ASSERT_TRUE(Install(0, true));
    SetW(0, 1);
    SetW(1, 10);
    auto pps = [&](uint16_t fastFrom, int32_t speed) {
        // A speed command changes the channel itself, so each run has to begin at 100 again.
        channel->channel.speed = 100;
        testsupport::PhoneListBuilder b(ctx);
        for (uint16_t phone : {V::kT, V::kA, V::kN, V::kE}) {
            b.Phone(phone);
            if (phone == fastFrom) b.With({{CommandKind::SPEED, speed}});
        }
        std::vector<int32_t> ms;
        for (const auto& list : Select(b.Take())) {
            for (const MIRTData::SigSynthEle& e : list) {
                if (e.kind == SigSynthKind::SYNPPS) ms.push_back(MIRTData::PPSDuration(e.word[1]));
            }
        }
        return ms;
    };
    const std::vector<int32_t> normal = pps(0, 0);
    // Guards the loop below, which would pass without checking anything if no durations came back.
    ASSERT_EQ(normal.size(), 4u);
    // Negative speeds are factors in thousandths of the current speed, so -2000 doubles it.
    const std::vector<int32_t> fast = pps(V::kT, -2000);  // twice the speed from the first phone on
    const std::vector<int32_t> slow = pps(V::kN, -500);   // half the speed from n on
    for (size_t k = 0; k < normal.size(); ++k) {
        EXPECT_EQ(fast[k], normal[k] / 2) << k;
        // The phones at 0 and 1, T and A, precede the command on N and keep their normal length.
        EXPECT_EQ(slow[k], k < 2 ? normal[k] : 2 * normal[k]) << k;
    }
    // The last run scaled 100 by 500 / 1000, and the channel keeps that result afterwards.
    EXPECT_EQ(channel->channel.speed, 50);
}

TEST_F(USelSynth, SilencesAndSignalCommands) {
    SetW(8, 20);
    // The pauses get no synDuration, so their lengths in the expected text come from the silence
    // rules and not from a target.
    auto pause = Target(V::kPause, V::kNoPhone, V::kT);
    auto t = Target(V::kT, V::kPause, V::kPause);
    auto last = Target(V::kPause, V::kT, V::kNoPhone);
    std::vector<PathEle> path = {Half(&pause, true, 1), Half(&pause, false, 1), Half(&t, true, 2), Half(&t, false, 2),
                                 Half(&last, true, 3), Half(&last, false, 3)};
    // The command sits on the left half of T, hence FIN, CMD and a new START come before that
    // phone's PPS.
    path[2].commands = testsupport::MakeCommands(ctx, {{CommandKind::SIL, 200}});
    path[2].synDuration = path[3].synDuration = 800;
    const std::string t3 = std::to_string(V::kT);
    const std::string p3 = std::to_string(V::kPause);
    // The first pause lasts W8 / 2, the last 300 ms; a signal command closes the group before its phone.
    EXPECT_EQ(Synthesis(path), "START PPS(" + p3 + ",20) SIL(10) SIL(10) FIN CMD START PPS(" + t3 +
                                   ",100) USEL(2,-1,-1,1,-1,0,0,100,0,0,20,20,0,1) "
                                   "USEL(2,-1,-1,2,-1,0,0,100,20,20,20,20,0,1) PPS(" + p3 +
                                   ",600) SIL(300) SIL(300) FIN");
    // The path does not own its commands, so the test disposes of the list once synthesis is done
    // with it.
    Call([&] { MIRTData::DisposeCommandList(ctx, path[2].commands); });
}

}  // namespace
}  // namespace mirt
