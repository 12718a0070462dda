#include <gtest/gtest.h>

#include "tools/voicebuild/corpus/DiphoneCorpus.h"
#include "tools/voicebuild/corpus/LpcResynth.h"
#include "tools/voicebuild/corpus/tests/CorpusReadBack.h"
#include "tools/voicebuild/corpus/tests/GroupFileWriter.h"

namespace mirt::voicebuild {
namespace {

namespace KD = MIRTKnowlDef;

// n frames every period samples from period on, with a residual pulse of 1000 at each mark
// when voiced, and one period of tail.
Diphone Made(const std::string& name, int32_t n, int32_t mid, int32_t period, bool pulses) {
    Diphone d;
    d.name = name;
    d.midFrame = mid;
    d.frames = test::Frames(n, period, period);
    d.residual.assign(static_cast<std::size_t>((n + 1) * period), 0);
    if (pulses) {
        for (int32_t i = 1; i <= n; ++i) d.residual[static_cast<std::size_t>(i * period - 8)] = 1000;
    }
    return d;
}

class DiphoneCorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        group.diphones = {Made("pau-aa", 6, 3, 160, true), Made("aa-b", 5, 2, 100, true),
                          Made("k-r", 4, 1, 128, false),   Made("zz-aa", 4, 1, 100, true),
                          Made("k_-_r", 4, 2, 128, false), Made("t-aa", 3, 1, 500, false)};
        std::string error;
        ASSERT_TRUE(BuildDiphoneCorpus(group, symbols, "test.sig", build, error)) << error;
    }
    int16_t Id(const char* phone) const { return symbols.ids.at(phone); }
    const KD::Element& Ele(int32_t number) const {
        for (const KD::Element& e : build.writer.memElements) {
            if (e.d0 == number) return e;
        }
        ADD_FAILURE() << "no element " << number;
        return build.writer.memElements.front();
    }
    const lingwrite::UnitSpec& Unit(int32_t number) const {
        for (const lingwrite::UnitSpec& u : build.writer.units) {
            if (u.number == number) return u;
        }
        ADD_FAILURE() << "no unit " << number;
        return build.writer.units.front();
    }

    GroupFile group;
    PhoneSymbols symbols = DefaultKalSymbols();
    CorpusBuild build;
};

TEST_F(DiphoneCorpusTest, SkipsUnknownPhonesAndOverlongPeriods) {
    EXPECT_EQ(build.diphones, 4);
    EXPECT_EQ(build.skipped, (std::vector<std::string>{"zz-aa: phone not in the phone table",
                                                       "t-aa: a period outside 1 .. 445 samples"}));
    std::vector<int32_t> numbers;
    for (const KD::Element& e : build.writer.memElements) numbers.push_back(e.d0);
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 4, 5, 7, 8, 13, 14}));
    EXPECT_EQ(build.writer.units.size(), numbers.size());
    EXPECT_EQ(build.writer.halfLengths.size(), numbers.size());
    EXPECT_EQ(build.writer.checkValue1, 8);
}

// X's right half: the lead-in and the periods up to the mid mark; Y's left half: the periods
// from it and the tail. Both carry the resynthesised speech of those samples.
TEST_F(DiphoneCorpusTest, SplitsEachDiphoneAtItsMidMark) {
    const std::vector<int16_t> speech = Resynthesise(group.diphones[0]);
    const lingwrite::UnitSpec& a = Unit(1);
    EXPECT_EQ(a.phone, Id("pau"));
    EXPECT_EQ(a.periods, (std::vector<int16_t>{-160, -160, -160, -160}));  // a pause is unvoiced
    EXPECT_EQ(a.left, 2);
    EXPECT_EQ(a.right, 3);
    EXPECT_EQ(a.flags, 2);  // no left corpus neighbour
    EXPECT_EQ(a.storedWords, std::vector<int16_t>(speech.begin(), speech.begin() + 640));
    const lingwrite::UnitSpec& b = Unit(2);
    EXPECT_EQ(b.phone, Id("aa"));
    EXPECT_EQ(b.periods, (std::vector<int16_t>{160, 160, 160}));
    EXPECT_EQ(b.left, 3);
    EXPECT_EQ(b.right, 1);
    EXPECT_EQ(b.flags, 1);  // no right corpus neighbour
    EXPECT_EQ(b.storedWords, std::vector<int16_t>(speech.begin() + 640, speech.end()));
    // k-r splits after its first frame: lead-in and one period, then two periods and the tail.
    EXPECT_EQ(Unit(7).periods, (std::vector<int16_t>{-128, -128}));
    EXPECT_EQ(Unit(8).periods, (std::vector<int16_t>{128, 128, 128}));  // r is voiced
    // b of aa-b is voiced where its periods repeat the pulse before them, not in its silent tail.
    EXPECT_EQ(Unit(5).periods, (std::vector<int16_t>{100, 100, -100}));
}

TEST_F(DiphoneCorpusTest, ElementsCarryPhonesNeighboursF0AndEnergy) {
    const KD::Element& pauRight = Ele(1);
    EXPECT_EQ(pauRight.d3, Id("pau"));
    EXPECT_EQ(pauRight.d4, symbols.noPhone);
    EXPECT_EQ(pauRight.d5, Id("aa"));
    EXPECT_EQ(pauRight.d6, 2 * 480);  // the whole phone: twice the half
    EXPECT_EQ(pauRight.d7, 50);       // unvoiced: the diphone's mean F0 (100 Hz)
    EXPECT_EQ(pauRight.d1 >> 23 & 7u, 0u);
    const KD::Element& aaLeft = Ele(2);
    EXPECT_EQ(aaLeft.d3, Id("aa"));
    EXPECT_EQ(aaLeft.d4, Id("pau"));
    EXPECT_EQ(aaLeft.d5, symbols.noPhone);
    EXPECT_EQ(aaLeft.d6, 2 * 320);
    EXPECT_EQ(aaLeft.d7, 50);
    EXPECT_EQ(aaLeft.d8, 50);
    EXPECT_EQ(aaLeft.d1 >> 23 & 7u, 7u);  // F0 present at start, middle and end
    EXPECT_EQ(aaLeft.d9, 114);            // RMS 79 (a pulse of 1000 per 160 samples): 3 per dB
    EXPECT_EQ(Ele(4).d7, 80);             // aa at 160 Hz
    EXPECT_EQ(Ele(7).d9, 0);              // silence
    for (const KD::Element& e : build.writer.memElements) {
        EXPECT_EQ(e.d1 >> 26 & 1u, 1u) << e.d0;    // element flag
        EXPECT_EQ(e.d2, 0u);                       // no prosodic context
        const uint32_t quality = e.d1 >> 21 & 3u;  // quality + 2: clusters -1, others 0
        EXPECT_EQ(quality, e.d0 == 13 || e.d0 == 14 ? 1u : 2u) << e.d0;
    }
    EXPECT_EQ(build.writer.halfLengths[0], 30 << 16 | 30);
}

// Y's left halves are chained by (Y, X); the cluster diphone shares the chain of its phones.
TEST_F(DiphoneCorpusTest, ChainsLeftHalvesByContextPair) {
    std::map<std::pair<int16_t, int16_t>, lingwrite::PairSpec> pairs;
    for (const lingwrite::PairSpec& p : build.writer.memPairs) pairs[{p.a, p.b}] = p;
    EXPECT_EQ(pairs.size(), 3u);
    const lingwrite::PairSpec& rk = pairs.at({Id("r"), Id("k")});
    EXPECT_EQ(rk.leftStart, 5);
    EXPECT_EQ(rk.rightStart, 5);
    EXPECT_EQ(rk.leftCount, 2);
    EXPECT_EQ(rk.rightCount, 2);
    const auto& eles = build.writer.memElements;
    EXPECT_EQ(eles[5].d1 & 0xFFFFFu, 8u);  // next: index 7, plus 1
    EXPECT_EQ(eles[7].d1 & 0xFFFFFu, 0u);
    EXPECT_EQ(eles[7].d0, 14);
    const lingwrite::PairSpec& aaPau = pairs.at({Id("aa"), Id("pau")});
    EXPECT_EQ(aaPau.leftStart, 1);
    EXPECT_EQ(aaPau.leftCount, 1);
    for (std::size_t i = 0; i < eles.size(); i += 2) EXPECT_EQ(eles[i].d1 & 0xFFFFFu, 0u);  // right halves
}

TEST_F(DiphoneCorpusTest, ReadsBackThroughTheCorpusReader) {
    test::CorpusReader reader(build);
    ASSERT_TRUE(reader.Open());
    test::ExpectUnitsReadBack(build, reader);
    EXPECT_EQ(reader.HalfLength(1, 2), 30);
    EXPECT_EQ(reader.HalfLength(2, 1), 20);
}

TEST(DiphoneCorpus, NothingLeftIsAnError) {
    GroupFile g;
    g.diphones = {Made("zz-aa", 4, 1, 100, true)};
    CorpusBuild build;
    std::string error;
    EXPECT_FALSE(BuildDiphoneCorpus(g, DefaultKalSymbols(), "x.sig", build, error));
    EXPECT_EQ(error, "no diphone could be made into corpus elements");
}

}  // namespace
}  // namespace mirt::voicebuild
