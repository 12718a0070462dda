/*
 * Checks ReadGroupFile against small group files that WriteGroup builds in memory from two
 * diphones. One test reads the intact file back; the others damage its text or its binary fields,
 * shorten the audio before writing, or cut the file, and expect a refusal. WriteGroup returns the
 * positions of the tracks and audio headers along with the bytes, which tells the tests where to
 * patch. MuLawToLinear is also checked by itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/voicebuild/corpus/KalGroup.h"
#include "tools/voicebuild/corpus/tests/GroupFileWriter.h"

namespace mirt::voicebuild {
namespace {

using test::GroupBytes;
using test::SynthDiphone;

// The two diphones differ in frame count and spacing, so a figure taken from the wrong one shows.
// The first audio bytes of pau-s cover both extremes, a zero and a small value; its frame 3 sets
// the first and last coefficients.
std::vector<SynthDiphone> TwoDiphones() {
    SynthDiphone a = test::Silent("pau-s", 5, 2, 160);
    a.frames[3].coeffs[0] = 1.5f;
    a.frames[3].coeffs[15] = -0.25f;
    a.mulaw[0] = 0x00;
    a.mulaw[1] = 0x80;
    a.mulaw[2] = 0x7F;
    a.mulaw[3] = 0xEF;
    SynthDiphone b = test::Silent("k_-_r", 12, 10, 100);
    return {a, b};
}

TEST(KalGroup, ReadsIndexTracksAndResidual) {
    const GroupBytes g = test::WriteGroup(TwoDiphones());
    GroupFile f;
    std::string error;
    ASSERT_TRUE(ReadGroupFile(g.bytes, f, error)) << error;
    ASSERT_EQ(f.diphones.size(), 2u);
    const Diphone& a = f.diphones[0];
    EXPECT_EQ(a.name, "pau-s");
    EXPECT_EQ(a.midFrame, 2);
    ASSERT_EQ(a.frames.size(), 5u);
    EXPECT_FLOAT_EQ(a.frames[1].time, 320.0f / 16000);
    EXPECT_FLOAT_EQ(a.frames[1].energy, 100.0f);
    EXPECT_FLOAT_EQ(a.frames[3].coeffs[0], 1.5f);
    EXPECT_FLOAT_EQ(a.frames[3].coeffs[15], -0.25f);
    // Five frames spaced 160 samples apart carry one more period of audio: 6 x 160 = 960 samples.
    ASSERT_EQ(a.residual.size(), 6u * 160);
    EXPECT_EQ((std::vector<int16_t>(a.residual.begin(), a.residual.begin() + 5)),
              (std::vector<int16_t>{-32124, 32124, 0, 132, 0}));
    EXPECT_EQ(f.diphones[1].name, "k_-_r");
    EXPECT_EQ(f.diphones[1].frames.size(), 12u);
    EXPECT_EQ(f.diphones[1].residual.size(), 13u * 100);
}

// Mu-law codes are stored inverted. 0xF0 becomes 0x0F, segment 0 and step 15, so (15 x 8 + 132) -
// 132 = 120; 0x70 differs in the sign bit alone and gives -120. Zero has two codes, 0xFF and 0x7F.
TEST(KalGroup, MuLawExpansion) {
    const std::pair<uint8_t, int16_t> cases[] = {{0xFF, 0}, {0x7F, 0}, {0x00, -32124}, {0x80, 32124},
                                                 {0xFE, 8}, {0x7E, -8}, {0xF0, 120}, {0x70, -120}};
    for (const auto& [code, value] : cases) EXPECT_EQ(MuLawToLinear(code), value) << int{code};
}

// Each fault is refused with a message that names it; the result stays empty.
TEST(KalGroup, RefusesDamagedFiles) {
    const GroupBytes good = test::WriteGroup(TwoDiphones());
    // Changes the first occurrence only and may change the length. The text must occur, since
    // std::string::replace throws when given npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good.bytes;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Overwrites in place, so the positions from WriteGroup stay valid.
    auto patched = [&](std::size_t pos, const std::string& bytes) {
        std::string s = good.bytes;
        s.replace(pos, bytes.size(), bytes);
        return s;
    };
    std::string nan;
    test::PutLe(nan, std::numeric_limits<float>::quiet_NaN());
    std::string late;
    test::PutLe(late, 0.0f);
    std::string mulaw2;
    test::PutBe(mulaw2, 2);
    std::string huge;
    test::PutBe(huge, 1u << 30);
    // The mid frame of pau-s is refused at 0 and at 4, the first and last of its five frames, so
    // it must lie between them. In the track patches a frame takes 76 bytes, which puts the time
    // of frame 2 at 76 * 2. The last case is infinity in little-endian order; its length is given
    // because the literal begins with NULs.
    const std::pair<std::string, std::string> cases[] = {
        {replaced("NumEntries 2", "NumEntries 3"), "index line"},
        {replaced("NumEntries 2", "NumEntries x"), "bad NumEntries"},
        {replaced("DataFormat grouped", "DataFormat single"), "DataFormat"},
        {replaced("EST_Header_End\n", "EST_Header_Ends\n"), "header"},
        {replaced("pau-s 0", "pau-s 99999999"), "offset of pau-s past the end"},
        {replaced(" 2\nk_-_r", " 0\nk_-_r"), "mid frame of pau-s"},
        {replaced(" 2\nk_-_r", " 4\nk_-_r"), "mid frame of pau-s"},
        {replaced("k_-_r", "pau-s"), "repeated diphone"},
        {replaced("pau-s", "paus"), "bad diphone name"},
        {replaced("NumChannels 17", "NumChannels 16"), "NumChannels"},
        {replaced("ByteOrder 01", "ByteOrder 10"), "ByteOrder"},
        {replaced("NumFrames 5", "NumFrames 2"), "fewer than 3 frames"},
        {replaced("NumFrames 5", "NumFrames 6"), "runs into its audio"},
        {patched(good.trackBody[0] + 76 * 2 + 12, nan), "finite"},
        {patched(good.trackBody[0] + 76 * 2, late), "do not increase"},
        {patched(good.snd[1], ".snx"), ".snd mark"},
        {patched(good.snd[0] + 12, mulaw2), "mu-law"},
        {patched(good.snd[1] + 8, huge), "past the end"},
        {patched(good.trackBody[1] + 76 * 11, std::string("\0\0\x80\x7f", 4)), "finite"},
    };
    for (const auto& [bytes, what] : cases) {
        GroupFile f;
        std::string error;
        EXPECT_FALSE(ReadGroupFile(bytes, f, error)) << what;
        EXPECT_NE(error.find(what), std::string::npos) << error;
        // This holds even when the fault sits in the second diphone, behind an intact first one.
        EXPECT_TRUE(f.diphones.empty());
    }
}

TEST(KalGroup, RefusesMarksOutsideTheAudio) {
    std::vector<SynthDiphone> ds = TwoDiphones();
    ds[0].mulaw.resize(4 * 160);  // the last mark falls at the end of the audio
    GroupFile f;
    std::string error;
    EXPECT_FALSE(ReadGroupFile(test::WriteGroup(ds).bytes, f, error));
    EXPECT_NE(error.find("marks of pau-s outside its audio"), std::string::npos) << error;
}

// A file cut anywhere is refused, never read past its end.
TEST(KalGroup, RefusesEveryTruncation) {
    const GroupBytes good = test::WriteGroup(TwoDiphones());
    // Starts with empty input and stops short of the whole file, which would be accepted.
    for (std::size_t n = 0; n < good.bytes.size(); n += 7) {
        GroupFile f;
        std::string error;
        EXPECT_FALSE(ReadGroupFile(std::string_view(good.bytes).substr(0, n), f, error)) << n;
    }
}

}  // namespace
}  // namespace mirt::voicebuild
