/*
 * Runs encoded frames through the decoder and checks mode selection, reset and refused input. The
 * fixture owns one instance context and one decoder pointer, which StartDecoder fills and
 * FinishDecoder sets back to null. Test signals are encoded by the lingwrite helpers, and
 * DecodeAll joins the decoded frames so that whole outputs can be compared.
 */
#include <gtest/gtest.h>

#include <vector>

#include "acoustic/MIRTPELUDec.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/CorpusSections.h"

namespace mirt {
namespace {

namespace PD = MIRTPELUDec;
using Samples = std::vector<int16_t>;

class PELUDec : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        PD::Init(ctx);
    }
    // The decoder is finished while its context still exists, so this order matters. A test that
    // has already finished its decoder is fine, since finishing a null one does nothing.
    void TearDown() override {
        PD::FinishDecoder(ctx, decoder);
        m2_defs::DisposeInstance(ctx);
    }

    // The decoder's output for every frame of c, in order.
    Samples DecodeAll(const lingwrite::CodecSection& c) {
        Samples out;
        Samples frame(static_cast<std::size_t>(c.frameSamples));
        for (const lingwrite::SectionBytes& f : c.frames) {
            // A refused frame is reported but does not stop the loop; its samples are still
            // appended, so the output keeps its full length.
            EXPECT_TRUE(PD::DecodeFrame(ctx, decoder, f.data(), static_cast<int32_t>(f.size()), frame.data(),
                                        static_cast<int32_t>(frame.size())));
            out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    }

    InstanceContext* ctx = nullptr;
    PD::PELUDecoderRecord* decoder = nullptr;
    platform::ConsoleCapture console;
};

TEST_F(PELUDec, EveryModeHasTheCodecsFrameSize) {
    struct Case {
        int32_t mode;
        int32_t used;
        int32_t frameSize;
    };
    // Modes other than 0, 1 and 2 fall back to mode 1. 0x10000 has zero low 16 bits, so it would
    // pass for mode 0 if the value were cut to 16 bits.
    const Case cases[] = {{0, 0, 160}, {1, 1, 320}, {2, 2, 640}, {3, 1, 320}, {-1, 1, 320}, {0x10000, 1, 320}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        PD::FinishDecoder(ctx, decoder);
        PD::StartDecoder(ctx, c.mode, true, false, decoder);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(PD::Mode(decoder), c.used);
        EXPECT_EQ(PD::FrameSize(decoder), c.frameSize);
    }
    PD::FinishDecoder(ctx, decoder);
    EXPECT_EQ(decoder, nullptr);
    PD::FinishDecoder(ctx, decoder);  // nothing for no decoder
}

TEST_F(PELUDec, AResetDecoderDecodesAsAFreshOne) {
    const lingwrite::CodecSection c =
        lingwrite::EncodeCodecSection(lingwrite::SyntheticSignal(1000, 16000), PD::kWideband, true);
    PD::StartDecoder(ctx, PD::kWideband, false, true, decoder);
    ASSERT_NE(decoder, nullptr);
    const Samples first = DecodeAll(c);
    // State left from the last frame would alter the start of the next run, so the second pass
    // equals the first only if the reset clears it.
    PD::ResetDecoder(ctx, decoder);
    EXPECT_EQ(DecodeAll(c), first);
    Samples direct = lingwrite::DecodeDirectly(c, false);
    // The decoder's output still contains the codec's delay at the front, while the direct
    // decoding starts after it, so c.delay samples are skipped.
    EXPECT_EQ(Samples(first.begin() + c.delay, first.end()), direct);
}

TEST_F(PELUDec, RefusedFramesGiveZeros) {
    PD::StartDecoder(ctx, PD::kNarrowband, false, false, decoder);
    ASSERT_NE(decoder, nullptr);
    const lingwrite::CodecSection c =
        lingwrite::EncodeCodecSection(lingwrite::SyntheticSignal(160, 8000), PD::kNarrowband, false);
    const lingwrite::SectionBytes& f = c.frames[0];
    // The 7s act as guards: a refused frame must zero exactly the stated output length, and the
    // sample after it must keep its 7.
    Samples out(200, 7);
    // A frame of no bytes, and an array too small for a frame.
    EXPECT_FALSE(PD::DecodeFrame(ctx, decoder, nullptr, 0, out.data(), 160));
    EXPECT_EQ(Samples(out.begin(), out.begin() + 160), Samples(160, 0));
    EXPECT_EQ(out[160], 7);
    out.assign(200, 7);
    EXPECT_FALSE(PD::DecodeFrame(ctx, decoder, f.data(), static_cast<int32_t>(f.size()), out.data(), 100));
    EXPECT_EQ(Samples(out.begin(), out.begin() + 100), Samples(100, 0));
    EXPECT_EQ(out[100], 7);
    out.assign(200, 7);
    // Without a decoder the output is still zeroed, so a caller that ignores the result plays
    // silence rather than old samples.
    EXPECT_FALSE(PD::DecodeFrame(ctx, nullptr, f.data(), static_cast<int32_t>(f.size()), out.data(), 160));
    EXPECT_EQ(out[0], 0);
}

}  // namespace
}  // namespace mirt
