#include <gtest/gtest.h>

#include "tools/voicebuild/corpus/KalParams.h"

namespace mirt::voicebuild {
namespace {

// W[k] is the 32-bit word at byte 4k of the record, as unit selection reads it.
TEST(KalParams, WordsSitAtTheirByteOffsets) {
    MIRTKnowlDef::USelParams p{};
    const auto* base = reinterpret_cast<const uint8_t*>(&p);
    for (int32_t k : {0, 1, 5, 6, 8, 10, 13, 14, 36, 42, 57}) {
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&USelWord(p, k)) - base, 4 * k) << k;
    }
    EXPECT_DEATH(USelWord(p, 7), "");
    EXPECT_DEATH(USelWord(p, 58), "");
}

TEST(KalParams, ExactContextAndOwnDiphoneWin) {
    MIRTKnowlDef::USelParams p = KalUSelParams();
    EXPECT_EQ(USelWord(p, 0), 1);  // an exact candidate is enough
    // One relaxation step of the context costs more than the worst join between two diphones.
    const int32_t worstJoin = USelWord(p, 38) + USelWord(p, 42) + USelWord(p, 43) + USelWord(p, 44) +
                              USelWord(p, 45) * 255 * 4 / 100;
    EXPECT_GT(USelWord(p, 36), worstJoin);
    // A join between two diphones costs more than a cluster diphone's lower quality.
    EXPECT_GT(USelWord(p, 42), USelWord(p, 34));
    EXPECT_EQ(USelWord(p, 47), 0);  // no tone terms
}

}  // namespace
}  // namespace mirt::voicebuild
