// The corpus of the real kal data, where the build fetched the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "tools/voicebuild/corpus/DiphoneCorpus.h"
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

#endif

}  // namespace
}  // namespace mirt::voicebuild
