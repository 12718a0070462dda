/*
 * Checks that a decompressor delivers the right samples from raw and codec sections, whether the
 * bytes lie in memory or in a file. Make builds the bytes into a decompressor held in state, and
 * Read then asks it for a range of samples through DecompressData. Decoded samples stay in a ring
 * between reads, so the order of reads decides whether a section has to be started again, which
 * SectionStarts counts. Failed reads are checked for their status, their message and the zeros
 * left in the output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acoustic/MIRTDecomprSig.h"
#include "acoustic/MIRTPELUDec.h"
#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/ArchiveWriter.h"
#include "tools/lingwrite/CorpusSections.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

namespace DS = MIRTDecomprSig;
using lingwrite::SectionBytes;
using Samples = std::vector<int16_t>;

// Fills output arrays before a read, so a write past the requested samples shows up.
constexpr int16_t kUntouched = 0x5555;

class DecomprSig : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        DS::Init(ctx);
    }
    void TearDown() override {
        // The decompressor goes before the file it reads from.
        DS::DisposeDecompressor(ctx, state);
        if (file != nullptr) MIRTBinFiles::Close(ctx, file);
        m2_defs::DisposeInstance(ctx);
    }

    // Runs f as one call; returns its status, with the message in message.
    template <class F>
    int32_t Call(F&& f) {
        const int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext*) { f(); });
        message = testsupport::ErrorMessage(ctx);
        return status;
    }

    // Drops the decompressor and file of an earlier case, then makes a
    // decompressor over bytes in a file or in memory; returns the status.
    int32_t Make(bool inFile, const SectionBytes& bytes, int32_t codingType, DS::FrameParams frames,
                 int32_t mode = 1, bool enhancement = false) {
        DS::DisposeDecompressor(ctx, state);
        if (file != nullptr) MIRTBinFiles::Close(ctx, file);
        // Kept in a member because the memory decompressor is given a pointer to these bytes,
        // which must stay valid for later reads. They are replaced after the old decompressor is
        // gone.
        data = bytes;
        const std::string path = dir.File("signal.bin");
        if (inFile) {
            EXPECT_TRUE(lingwrite::WriteBytesToFile(path, std::string(bytes.begin(), bytes.end())));
        }
        const DS::CodingParams coding{mode, 0, 0, 0, 0};
        const DS::DecoderParams decoding{enhancement ? 1 : 0, 0, 0};
        return Call([&] {
            if (!inFile) {
                DS::NewMemDecompressor(ctx, data.data(), static_cast<int32_t>(data.size()), codingType, coding,
                                       frames, decoding, state);
                return;
            }
            MIRTBinFiles::OpenRawFile(ctx, file, MIRTOS::kCacheFiveBlocks, "", path);
            DS::NewFileDecompressor(ctx, file, codingType, coding, frames, decoding, state);
        });
    }

    // Reads n samples at startSample of section into an array of capacity
    // (plus one guard element); returns the status.
    int32_t Read(int32_t section, int32_t startSample, int32_t n, Samples& out, int32_t capacity = -1) {
        // By default the array has exactly the size of the request; tests of a too small array
        // pass their own capacity.
        if (capacity < 0) capacity = n;
        // The extra element at index capacity is not announced to DecompressData, so it must keep
        // its value.
        out.assign(static_cast<std::size_t>(capacity) + 1, kUntouched);
        return Call([&] { DS::DecompressData(ctx, state, section, startSample, n, out.data(), capacity); });
    }

    // Samples first .. first + n - 1 of expected.
    static Samples Slice(const Samples& expected, int32_t first, int32_t n) {
        return Samples(expected.begin() + first, expected.begin() + first + n);
    }
    static Samples Head(const Samples& got, int32_t n) { return Samples(got.begin(), got.begin() + n); }

    InstanceContext* ctx = nullptr;
    DS::Decompressor* state = nullptr;
    MIRTBinFiles::BinFile* file = nullptr;
    SectionBytes data;
    std::string message;
    testsupport::TempDir dir;
    platform::ConsoleCapture console;
};

TEST_F(DecomprSig, RawPairsAreOffsetBinaryInReverseTimeOrder) {
    // Pairs P0 = 0x34 0x92 (4660), P1 = 0xFF 0x7F (-1), P2 = 0x00 0x80 (0) give P2 P1 P0.
    const SectionBytes section{'I', 0x34, 0x92, 0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00, 0xFE, 0xFF, 0x00, 0x00};
    for (bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "file" : "memory");
        ASSERT_EQ(Make(inFile, section, DS::kRawSections, {3, 0, 0, 0}), 0);
        Samples out;
        EXPECT_EQ(Read(0, 0, 6, out), 0) << message;
        // Each pair is a low and a high byte with 32768 added: 0x9234 - 0x8000 = 4660. In the
        // second frame 0x0001, 0xFFFE and 0x0000 give -32767, 32766 and -32768, and the reversal
        // inside the frame turns them round.
        EXPECT_EQ(Head(out, 6), (Samples{0, -1, 4660, -32768, 32767 - 1, -32767}));
        EXPECT_EQ(out[6], kUntouched);
    }
}

TEST_F(DecomprSig, ReadsAtAnyPositionOfTheSection) {
    const Samples signal = lingwrite::SyntheticSignal(700, 16000);
    // Five filler bytes put the section mark at byte 5, so the section position must be honoured.
    SectionBytes bytes(5, 'x');
    const SectionBytes section = lingwrite::RawSection(signal, 64);
    bytes.insert(bytes.end(), section.begin(), section.end());
    ASSERT_EQ(Make(false, bytes, DS::kRawSections, {64, 0, 0, 0}), 0);
    Samples out;
    // With frames of 64 samples the request starts inside frame 1 and ends inside frame 8, at
    // sample 567.
    EXPECT_EQ(Read(5, 123, 445, out), 0) << message;
    EXPECT_EQ(Head(out, 445), Slice(signal, 123, 445));
}

TEST_F(DecomprSig, ASectionWithoutItsMarkGivesZeros) {
    const SectionBytes good = lingwrite::RawSection(lingwrite::SyntheticSignal(20, 8000), 10);
    SectionBytes badMark = good;
    badMark[0] = 'J';
    struct Case {
        const char* name;
        SectionBytes bytes;
        // Byte position of the section mark. 20 samples of two bytes each end well before position
        // 100.
        int32_t section;
        const char* message;
    };
    const Case cases[] = {
        {"wrong mark", badMark, 0, "corrupted signal file or illegal section start position"},
        {"no section", good, -1, "corrupted signal file or illegal section start position"},
        {"past the end", good, 100, "corrupted signal file or illegal section start position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Make(false, c.bytes, DS::kRawSections, {10, 0, 0, 0}), 0);
        Samples out;
        EXPECT_EQ(Read(c.section, 0, 8, out), -302);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(Head(out, 8), Samples(8, 0));
        EXPECT_EQ(out[8], kUntouched);
    }
}

TEST_F(DecomprSig, RefusedRequestsGiveZerosAndTheirMessage) {
    const Samples signal = lingwrite::SyntheticSignal(3000, 8000);
    ASSERT_EQ(Make(false, lingwrite::RawSection(signal, 100), DS::kRawSections, {100, 0, 0, 0}), 0);
    Samples out;
    // The whole output becomes zero, although samples 0 to 4 of the request do exist.
    EXPECT_EQ(Read(0, -5, 10, out), -9999);
    EXPECT_EQ(message, "MIRTDecomprSig.DecompressData: startSample < 0\n");
    EXPECT_EQ(Head(out, 10), Samples(10, 0));

    // 2000 samples into a 1500-sample array: 1500 are filled, nothing beyond.
    EXPECT_EQ(Read(0, 0, 2000, out, 1500), -9999);
    EXPECT_EQ(message, "MIRTDecomprSig.DecompressData: output data array too small to hold 2000 samples\n");
    EXPECT_EQ(Head(out, 1500), Slice(signal, 0, 1500));
    EXPECT_EQ(out[1500], kUntouched);

    // A request of nothing, or into no array, changes nothing.
    EXPECT_EQ(Read(0, 0, 0, out), 0);
    // A missing array is an error, whereas the missing decompressor in the next check is passed
    // over with status 0.
    EXPECT_EQ(Call([&] { DS::DecompressData(ctx, state, 0, 0, 10, nullptr, 10); }), -9999);
    EXPECT_EQ(Call([&] { DS::DecompressData(ctx, nullptr, 0, 0, 10, out.data(), 10); }), 0);
}

TEST_F(DecomprSig, RestartsOnlyWhenTheRingNoLongerHoldsTheRequest) {
    const Samples signal = lingwrite::SyntheticSignal(6000, 8000);
    SectionBytes bytes = lingwrite::RawSection(signal, 100);
    const int32_t second = static_cast<int32_t>(bytes.size());
    // This section begins with sample 3000 of the signal, so its sample 500 is expected to equal
    // signal sample 3500.
    const SectionBytes other = lingwrite::RawSection(Slice(signal, 3000, 3000), 100);
    bytes.insert(bytes.end(), other.begin(), other.end());
    ASSERT_EQ(Make(false, bytes, DS::kRawSections, {100, 0, 0, 0}), 0);

    struct Step {
        int32_t section;
        int32_t first;
        int32_t n;
        int32_t starts;  // section starts after the step
        int32_t expectedFrom;
    };
    // The steps form one sequence, as each depends on what the ones before left in the ring. After
    // decoding up to 1500 sample 100 is still there, but after 1610 sample 0 is gone. The ring
    // serves one section at a time, so every change of section costs a start, even back to one
    // read before.
    const Step steps[] = {
        {0, 0, 100, 1, 0},        {0, 50, 100, 1, 50},       // overlapping forward: no restart
        {0, 1000, 500, 1, 1000},  {0, 100, 10, 1, 100},      // back, still held in the ring
        {0, 1600, 10, 1, 1600},   {0, 0, 10, 2, 0},          // more than the ring decoded: restart
        {0, 500, 10, 2, 500},     {0, 200, 10, 2, 200},      // forward again, then back within the ring
        {second, 500, 10, 3, 3500},                          // another section
        {second, 200, 10, 4, 3200},                          // before the first sample asked for
        {0, 210, 10, 5, 210},                                // and back
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "section " << s.section << " from " << s.first);
        Samples out;
        EXPECT_EQ(Read(s.section, s.first, s.n, out), 0) << message;
        EXPECT_EQ(Head(out, s.n), Slice(signal, s.expectedFrom, s.n));
        EXPECT_EQ(DS::SectionStarts(state), s.starts);
    }
}

TEST_F(DecomprSig, DecodingStopsAtTheFirstFailedRead) {
    const Samples signal = lingwrite::SyntheticSignal(400, 8000);
    SectionBytes bytes = lingwrite::RawSection(signal, 100);
    // The missing 50 bytes are 25 samples, but a frame is read as a whole, so all of samples 300
    // to 399 are lost.
    bytes.resize(bytes.size() - 50);  // the last frame is cut
    for (bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "file" : "memory");
        ASSERT_EQ(Make(inFile, bytes, DS::kRawSections, {100, 0, 0, 0}), 0);
        Samples out;
        EXPECT_EQ(Read(0, 250, 100, out), -302);
        EXPECT_EQ(message, "error reading corpus data");
        // Samples 250 to 299 come from the last complete frame and the other 50 of the request are
        // zeros.
        Samples expected = Slice(signal, 250, 50);
        expected.resize(100, 0);
        EXPECT_EQ(Head(out, 100), expected);
        // The section starts again on the next request, which still decodes.
        EXPECT_EQ(Read(0, 10, 10, out), 0) << message;
        EXPECT_EQ(Head(out, 10), Slice(signal, 10, 10));
        EXPECT_EQ(DS::SectionStarts(state), 2);
    }
}

TEST_F(DecomprSig, TheSharedFileIsPositionedBeforeEveryRead) {
    const Samples signal = lingwrite::SyntheticSignal(2000, 8000);
    ASSERT_EQ(Make(true, lingwrite::RawSection(signal, 50), DS::kRawSections, {50, 0, 0, 0}), 0);
    Samples out;
    // Stops in the middle of the second frame of 50. The next read takes samples 75 to 99 from the
    // ring and then needs the file again.
    ASSERT_EQ(Read(0, 0, 75, out), 0) << message;
    // Another user of the file reads elsewhere.
    uint8_t buffer[300];
    int32_t n = sizeof buffer;
    MIRTBinFiles::SetPos(ctx, file, 1000);
    ASSERT_TRUE(MIRTBinFiles::ReadBytes(ctx, file, buffer, n));
    EXPECT_EQ(Read(0, 75, 445, out), 0) << message;
    EXPECT_EQ(Head(out, 445), Slice(signal, 75, 445));
    // Still one start: decoding went on from its own file position instead of beginning again.
    EXPECT_EQ(DS::SectionStarts(state), 1);
}

TEST_F(DecomprSig, CodingParametersAreCheckedBeforeUse) {
    // The mark alone is enough, since the parameters are checked when the decompressor is made and
    // no sample is read.
    const SectionBytes section{'I'};
    struct Case {
        const char* name;
        int32_t codingType;
        DS::FrameParams frames;
        int32_t mode;
        bool accepted;
    };
    // The pairs around each limit fix the accepted ranges: raw frames of 1 to 1000 samples, 0 to
    // 2000 frame bytes and a delay of 0 to kMaxDelay. Codec frames must match the mode, 160
    // samples for mode 0 and 320 for mode 1.
    const Case cases[] = {
        {"stored periods", 6, {100, 0, 0, 0}, 1, false},
        {"no frame samples", DS::kRawSections, {0, 0, 0, 0}, 1, false},
        {"largest raw frame", DS::kRawSections, {1000, 0, 0, 0}, 1, true},
        {"raw frame too long", DS::kRawSections, {1001, 0, 0, 0}, 1, false},
        {"wideband frames", DS::kCodecSections, {320, 0, 143, 0}, 1, true},
        {"unknown mode is wideband", DS::kCodecSections, {320, 0, 0, 0}, 0x70009, true},
        {"narrowband frames", DS::kCodecSections, {160, 40, 0, 0}, 0, true},
        {"not the codec's frame size", DS::kCodecSections, {160, 0, 0, 0}, 1, false},
        {"frame bytes negative", DS::kCodecSections, {320, -1, 0, 0}, 1, false},
        {"frame bytes largest", DS::kCodecSections, {320, 2000, 0, 0}, 1, true},
        {"frame bytes too many", DS::kCodecSections, {320, 2001, 0, 0}, 1, false},
        {"delay negative", DS::kCodecSections, {320, 0, -1, 0}, 1, false},
        {"delay largest", DS::kCodecSections, {320, 0, DS::kMaxDelay, 0}, 1, true},
        {"delay too long", DS::kCodecSections, {320, 0, DS::kMaxDelay + 1, 0}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t status = Make(false, section, c.codingType, c.frames, c.mode);
        // A refusal has to leave state at nullptr, not at a half-made decompressor.
        EXPECT_EQ(state != nullptr, c.accepted);
        EXPECT_EQ(status, c.accepted ? 0 : -305);
        if (!c.accepted) {
            EXPECT_EQ(message, "wrong coding parameters of compressed corpus signal data\n");
        }
    }
}

TEST_F(DecomprSig, CodecSectionsDecodeAsTheCodecItself) {
    for (int32_t mode : {0, 1, 2}) {
        // Modes 0, 1 and 2 run at 8000, 16000 and 32000 samples per second.
        const int32_t rate = 8000 << mode;
        const Samples signal = lingwrite::SyntheticSignal(3000, rate, static_cast<uint32_t>(mode + 1));
        for (bool lengthBytes : {false, true}) {
            for (bool enhancement : {false, true}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << (lengthBytes ? " length bytes" : " fixed")
                                                << (enhancement ? " enhanced" : ""));
                const lingwrite::CodecSection c = lingwrite::EncodeCodecSection(signal, mode, lengthBytes);
                const Samples expected = lingwrite::DecodeDirectly(c, enhancement);
                ASSERT_GE(expected.size(), signal.size());
                const DS::FrameParams frames{c.frameSamples, c.frameBytes, c.delay, 0};
                // lengthBytes also chooses between file and memory, so both sources are covered
                // without more rounds.
                ASSERT_EQ(Make(lengthBytes, c.bytes, DS::kCodecSections, frames, mode, enhancement), 0) << message;
                Samples out;
                // Six reads, the last ending at sample 2669. They follow each other without a gap,
                // so the codec state carries over from frame to frame and one section start is
                // enough.
                for (int32_t first = 0; first + 445 <= 3000; first += 445) {
                    ASSERT_EQ(Read(0, first, 445, out), 0) << message;
                    ASSERT_EQ(Head(out, 445), Slice(expected, first, 445)) << "from " << first;
                }
                // Going back before the ring restarts with a fresh codec state.
                ASSERT_EQ(Read(0, 100, 445, out), 0) << message;
                EXPECT_EQ(Head(out, 445), Slice(expected, 100, 445));
                EXPECT_EQ(DS::SectionStarts(state), 2);
            }
        }
    }
}

TEST_F(DecomprSig, AFrameTheCodecRefusesGivesZeros) {
    // Narrowband with length bytes: an empty frame between two real ones.
    const lingwrite::CodecSection c =
        lingwrite::EncodeCodecSection(lingwrite::SyntheticSignal(160, 8000), 0, true);
    ASSERT_GE(c.frames.size(), 2u);
    // The zero after the mark is the length byte of an empty first frame. The real frames follow,
    // each behind its own length byte.
    SectionBytes bytes{'I', 0};
    for (const SectionBytes& f : c.frames) {
        bytes.push_back(static_cast<uint8_t>(f.size()));
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    ASSERT_EQ(Make(false, bytes, DS::kCodecSections, {160, 0, 0, 0}, 0), 0);
    Samples out;
    // 320 samples are two frames. Unlike a failed read, a refused frame does not stop the
    // decoding: its 160 samples become zeros, the next frame is still decoded, and the call
    // reports -302.
    EXPECT_EQ(Read(0, 0, 320, out), -302);
    EXPECT_EQ(message, "error decoding codec frame of corpus data");
    EXPECT_EQ(Head(out, 160), Samples(160, 0));
    EXPECT_NE(Slice(out, 160, 160), Samples(160, 0));
}

}  // namespace
}  // namespace mirt
