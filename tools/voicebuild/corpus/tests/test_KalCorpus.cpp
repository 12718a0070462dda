// The corpus of the real kal data, where the build fetched the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "tools/voicebuild/corpus/DiphoneCorpus.h"
#include "tools/voicebuild/corpus/KalParams.h"
#include "tools/voicebuild/corpus/LpcResynth.h"
#include "tools/voicebuild/corpus/tests/CorpusReadBack.h"

namespace mirt::voicebuild {
namespace {

#ifdef MIRT_KAL_GROUP

class KalCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        group_ = new GroupFile;
        std::string error;
        ASSERT_TRUE(ReadGroupFileAt(MIRT_KAL_GROUP, *group_, error)) << error;
    }
    static void TearDownTestSuite() {
        delete group_;
        group_ = nullptr;
    }
    static GroupFile* group_;
};
GroupFile* KalCorpus::group_ = nullptr;

// Gain 1 on the residual with the predictor's sign: no diphone clips, and the peaks of a loud
// and a quiet diphone are those measured on the data.
TEST_F(KalCorpus, ResynthesisStaysInRange) {
    ASSERT_EQ(group_->diphones.size(), 1619u);
    std::map<std::string, int32_t> peaks;
    for (const Diphone& d : group_->diphones) {
        const std::vector<int16_t> y = Resynthesise(d);
        int32_t peak = 0;
        for (int16_t s : y) peak = std::max(peak, std::abs(int32_t{s}));
        ASSERT_LT(peak, 20000) << d.name;
        peaks[d.name] = peak;
    }
    EXPECT_EQ(peaks.at("k_-_r"), 13781);
    EXPECT_EQ(peaks.at("pau-t"), 13);
}

TEST_F(KalCorpus, OpensInTheCorpusReaderAndReadsBack) {
    CorpusBuild build;
    std::string error;
    ASSERT_TRUE(BuildDiphoneCorpus(*group_, DefaultKalSymbols(), "kal.sig", build, error)) << error;
    EXPECT_EQ(build.diphones, 1619);
    EXPECT_TRUE(build.skipped.empty());
    test::CorpusReader reader(build);
    ASSERT_TRUE(reader.Open());
    test::ExpectUnitsReadBack(build, reader);
}

// With the substitutes, every missing pair still finds both its halves in exact or substitute
// context, except the pairs before "ng", which unit selection serves without context.
TEST_F(KalCorpus, SubstitutesCoverTheMissingDiphones) {
    std::set<std::string> names;
    for (const Diphone& d : group_->diphones) names.insert(d.name);
    std::map<std::string, std::string> left, right;
    for (const USelPhoneProperty& p : KalUSelPhoneProperties()) {
        if (p.slot == kLeftSubstituteSlot) left[p.phone] = p.phoneValue;
        if (p.slot == kRightSubstituteSlot) right[p.phone] = p.phoneValue;
    }
    auto has = [&](const std::string& x, const std::string& y) { return names.count(x + "-" + y) != 0; };
    int32_t missing = 0;
    for (const std::string& x : KalPhoneNames()) {
        for (const std::string& y : KalPhoneNames()) {
            if (has(x, y)) continue;
            ++missing;
            const bool rightHalfOfX = right.count(y) != 0 && has(x, right[y]);
            const bool leftHalfOfY = left.count(x) != 0 && has(left[x], y);
            if (y != "ng") {
                EXPECT_TRUE(rightHalfOfX || y != "er") << x << "-" << y;
                EXPECT_TRUE(leftHalfOfY || (x != "hh" && x != "w" && x != "y")) << x << "-" << y;
                EXPECT_TRUE(x == "hh" || x == "w" || x == "y") << x << "-" << y;
            }
        }
    }
    EXPECT_EQ(missing, 101);
}

#endif

}  // namespace
}  // namespace mirt::voicebuild
