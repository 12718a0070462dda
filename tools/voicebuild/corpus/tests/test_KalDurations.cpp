/*
 * Checks that ReadKalDurations turns the text of a kal_durs list into a map from phone to mean and
 * deviation. Short texts cover the accepted form and the refusals, and where the build names the
 * package's file, its real figures are read too. A refusal means a false return, an error that
 * says why and a map left empty.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tools/voicebuild/corpus/KalDurations.h"

namespace mirt::voicebuild {
namespace {

using Durations = std::map<std::string, PhoneDuration, std::less<>>;

TEST(KalDurations, ReadsTheListSkippingComments) {
    // Two traps: another list comes first and must not add x, and the commented-out l line must
    // not supply 0.056. With both passed over, three phones remain.
    const std::string text =
        ";; phone durations\n(set! other '((x 1 2)))\n(set! kal_durs\n'(\n  (uh 0.067 0.025)\n"
        ";  (l 0.056 0.026)\n  (l 0.066 0.026) ; the active one\n  (pau 0.200 0.104)\n))\n";
    Durations d;
    std::string error;
    ASSERT_TRUE(ReadKalDurations(text, d, error)) << error;
    ASSERT_EQ(d.size(), 3u);
    EXPECT_DOUBLE_EQ(d.at("uh").mean, 0.067);
    EXPECT_DOUBLE_EQ(d.at("uh").deviation, 0.025);
    EXPECT_DOUBLE_EQ(d.at("l").mean, 0.066);
    EXPECT_DOUBLE_EQ(d.at("pau").mean, 0.2);
}

TEST(KalDurations, RefusesMalformedLists) {
    // The second text lacks the quote before the list, which is enough for it not to count as
    // kal_durs.
    const std::pair<std::string, std::string> cases[] = {
        {"(set! kal_dur '((a 1 2)))", "no kal_durs list"},
        {"(set! kal_durs ((a 1 2)))", "no kal_durs list"},
        {"(set! kal_durs '((a 1)))", "malformed"},
        {"(set! kal_durs '((a 1 -2)))", "malformed"},
        {"(set! kal_durs '((a 1 x)))", "malformed"},
        {"(set! kal_durs '((a 1 2) (b 1 2 3)))", "malformed"},
        {"(set! kal_durs '((a 1 2)", "without end"},
    };
    for (const auto& [text, what] : cases) {
        Durations d;
        std::string error;
        EXPECT_FALSE(ReadKalDurations(text, d, error)) << text;
        EXPECT_NE(error.find(what), std::string::npos) << text << ": " << error;
        EXPECT_TRUE(d.empty());
    }
}

#ifdef MIRT_KAL_DURATIONS
TEST(KalDurations, ReadsThePackagesFigures) {
    std::ifstream in(MIRT_KAL_DURATIONS, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Durations d;
    std::string error;
    ASSERT_TRUE(ReadKalDurations(text, d, error)) << error;
    EXPECT_EQ(d.size(), 50u);
    EXPECT_DOUBLE_EQ(d.at("l").mean, 0.066);
    EXPECT_DOUBLE_EQ(d.at("er").deviation, 0.010);
    EXPECT_DOUBLE_EQ(d.at("pau").mean, 0.200);
}
#endif

}  // namespace
}  // namespace mirt::voicebuild
