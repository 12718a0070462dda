/*
 * Checks sampled sound streams from end to end: WAV, AU and raw files are written, compared byte
 * by byte and read back, and a fake audio device stands in for playing and recording. The file
 * name selects the kind of stream, and an empty name selects the device. Small byte-order helpers
 * build the expected headers independently of SDInOut, while SDConv supplies the expected samples
 * for the companded files. Taking the console capture empties it, so a stray message from one step
 * fails a later check. A written file has its final header and samples only after its stream is
 * closed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/SDConv.h"
#include "runtime/SDInOut.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

using SDInOut::SampleEncoding;
using SDInOut::SDStream;

// The braces build a string of exactly two characters, so zero bytes are kept instead of ending
// it.
std::string LE16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string LE32(uint32_t v) { return LE16(v & 0xFFFF) + LE16(v >> 16); }
std::string BE32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
            static_cast<char>(v & 0xFF)};
}
// Each char goes through uint8_t first, since a signed char of 0x80 or more would spread its sign
// over the higher bytes. The top byte is widened to unsigned before the shift by 24, which could
// otherwise run into the sign bit of int.
uint32_t GetLE32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint32_t GetBE32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 | static_cast<uint8_t>(b[at + 1]) << 16 |
           static_cast<uint8_t>(b[at + 2]) << 8 | static_cast<uint8_t>(b[at + 3]);
}

// A WAV header with the given fields; dataBytes follow in the caller's body.
std::string WavHeader(uint32_t tag, uint32_t channels, uint32_t align, uint32_t bits, uint32_t dataSize,
                      uint32_t fmtSize = 16, const std::string& beforeData = "") {
    // The RIFF size counts everything after its own field: 4 bytes for WAVE, 24 for a 16-byte fmt
    // chunk and 8 for the data chunk header make 36. fmtSize must be at least 16, as the padding
    // length is an unsigned difference.
    return "RIFF" + LE32(36 + dataSize) + "WAVE" + "fmt " + LE32(fmtSize) + LE16(tag) + LE16(channels) +
           LE32(16000) + LE32(16000 * align) + LE16(align) + LE16(bits) + std::string(fmtSize - 16, '\0') +
           beforeData + "data" + LE32(dataSize);
}

std::string SndHeader(uint32_t headerSize, uint32_t dataSize, uint32_t encoding, uint32_t channels = 1) {
    std::string h = ".snd" + BE32(headerSize) + BE32(dataSize) + BE32(encoding) + BE32(8000) + BE32(channels);
    // The six fixed fields take 24 bytes and annotation fills the rest. A smaller headerSize still
    // yields 24 bytes, which lets a test declare a size that is too low.
    if (headerSize > 24) h += std::string(headerSize - 24, 'a');
    return h;
}

class SDInOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        SDInOut::Init(ctx);
        fake.SetAutoPlay(true);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    std::string Path(const std::string& name) { return tmp.File(name); }
    std::string Read(const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    // Returns the stream still open, possibly with samples waiting in its buffer; the caller has
    // to close it before checking the finished file.
    SDStream* Write(const std::string& name, SampleEncoding enc, const std::vector<int16_t>& s) {
        SDStream* st = nullptr;
        bool ok = false;
        SDInOut::OpenOutput(ctx, Path(name), 16000, enc, st, ok);
        EXPECT_TRUE(ok);
        SDInOut::PutSamples(ctx, st, static_cast<int32_t>(s.size()), s.data(), ok);
        EXPECT_TRUE(ok);
        return st;
    }

    // Opens name for reading; nullptr when refused.
    SDStream* Open(const std::string& name, int32_t& rate, SampleEncoding& enc, int32_t& n) {
        SDStream* st = nullptr;
        bool ok = false;
        SDInOut::OpenInput(ctx, "", Path(name), "", "", rate, enc, n, st, ok);
        // Success and a non-null stream must go together, on refusal as well as on opening.
        EXPECT_EQ(ok, st != nullptr);
        return st;
    }

    std::vector<int16_t> ReadAll(SDStream* st, int32_t n) {
        // One spare element keeps the buffer non-empty even for n = 0. The final resize to the
        // delivered count makes a short read fail the caller's comparison.
        std::vector<int16_t> out(static_cast<size_t>(n) + 1);
        int32_t count = n;
        bool ok = false;
        SDInOut::GetSamples16(ctx, st, 0, count, out.data(), static_cast<int32_t>(out.size()), ok);
        out.resize(static_cast<size_t>(count));
        return out;
    }

    // What a file in the law enc gives back for the samples s.
    std::vector<int16_t> Companded(SampleEncoding enc, std::vector<int16_t> s) {
        // The vector is a by-value copy, so converting in place leaves the caller's samples intact
        // for the comparison.
        const int32_t n = static_cast<int32_t>(s.size());
        if (enc == SampleEncoding::MuLaw) {
            SDConv::EncodeMuLawArray(ctx, s.data(), n, n);
            SDConv::DecodeMuLawArray(ctx, s.data(), n, n);
        } else {
            SDConv::EncodeALawArray(ctx, s.data(), n, n);
            SDConv::DecodeALawArray(ctx, s.data(), n, n);
        }
        return s;
    }

    // TearDown runs before these members are destroyed, so the instance is disposed while the
    // directory, the fake device and the capture still exist.
    testsupport::TempDir tmp;
    testing::FakeAudioBackend fake;
    platform::ConsoleCapture cap;
    InstanceContext* ctx = nullptr;
};

TEST_F(SDInOutTest, WavFileCarriesThePlaceholderWhileOpenAndItsFinalHeaderAfterClose) {
    const std::vector<int16_t> s = {1, -2, 300, -32768, 32767};
    SDStream* st = Write("x.wav", SampleEncoding::Lin, s);
    // Even after a flush the file holds just the 44 header bytes: the five samples are still in
    // the stream's own buffer, and the data size is the placeholder 200000000, with 36 more in the
    // RIFF field.
    ModFiles::Flush(ctx, st->file);
    std::string b = Read("x.wav");
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(GetLE32(b, 40), 200000000u);
    EXPECT_EQ(GetLE32(b, 4), 200000036u);
    SDInOut::CloseOutput(ctx, st);
    EXPECT_EQ(st, nullptr);

    b = Read("x.wav");
    ASSERT_EQ(b.size(), 54u);
    // Closing replaced the placeholder: five samples of two bytes make 10 bytes of data, hence 54
    // in the file and 36 + 10 = 46 in the RIFF field.
    EXPECT_EQ(b.substr(0, 16), "RIFF" + LE32(46) + "WAVEfmt ");
    EXPECT_EQ(b.substr(16, 28), LE32(16) + LE16(1) + LE16(1) + LE32(16000) + LE32(32000) + LE16(2) + LE16(16) +
                                    "data" + LE32(10));
    EXPECT_EQ(b.substr(44), LE16(1) + LE16(0xFFFE) + LE16(300) + LE16(0x8000) + LE16(0x7FFF));

    int32_t rate = 0, n = 0;
    SampleEncoding enc{};
    SDStream* in = Open("x.wav", rate, enc, n);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(enc, SampleEncoding::Lin);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(ReadAll(in, 5), s);
    SDInOut::CloseInput(ctx, in);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(cap.Take(), "");
}

TEST_F(SDInOutTest, ALawAuFileIs33BytesBigEndianWithItsAnnotation) {
    const std::vector<int16_t> s = {0, 8, -9, 1000, -32768};
    SDStream* st = Write("x.au", SampleEncoding::ALaw, s);
    SDInOut::CloseOutput(ctx, st);
    const std::string b = Read("x.au");
    // The header is 24 fixed bytes plus 4 of annotation, and A-law takes one byte per sample: 28 +
    // 5 = 33.
    ASSERT_EQ(b.size(), 33u);
    EXPECT_EQ(b.substr(0, 4), ".snd");
    EXPECT_EQ(GetBE32(b, 4), 28u);
    EXPECT_EQ(GetBE32(b, 8), 5u);
    EXPECT_EQ(GetBE32(b, 12), 27u);
    EXPECT_EQ(GetBE32(b, 16), 16000u);
    EXPECT_EQ(GetBE32(b, 20), 1u);
    EXPECT_EQ(b.substr(24, 4), "TTS ");
    EXPECT_EQ(static_cast<uint8_t>(b[28]), 0xD5);
    EXPECT_EQ(static_cast<uint8_t>(b[29]), 0xD4);
    EXPECT_EQ(static_cast<uint8_t>(b[30]), 0x55);
    EXPECT_EQ(static_cast<uint8_t>(b[32]), 0x2A);

    int32_t rate = 0, n = 0;
    SampleEncoding enc{};
    SDStream* in = Open("x.au", rate, enc, n);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(enc, SampleEncoding::ALaw);
    EXPECT_EQ(n, 5);
    // A-law is lossy, so the samples read back are compared with a round trip through SDConv and
    // not with the originals.
    EXPECT_EQ(ReadAll(in, 5), Companded(SampleEncoding::ALaw, s));
    SDInOut::CloseInput(ctx, in);
}

TEST_F(SDInOutTest, TheNameSelectsTheFileKind) {
    struct Case {
        const char* name;
        SampleEncoding enc;
        size_t size;  // after two samples
    };
    // Letter case in the extension must not matter. The sizes are header plus two samples: 44 + 4
    // for linear WAV, 28 + 4 for linear AU, 44 + 2 for mu-law WAV, and no header at all for the
    // raw kinds.
    for (const Case& c : {Case{"a.WAV", SampleEncoding::Lin, 48}, Case{"b.Au", SampleEncoding::Lin, 32},
                          Case{"c.snd", SampleEncoding::Lin, 4}, Case{"d.pcm", SampleEncoding::Lin, 4},
                          Case{"e.wav", SampleEncoding::MuLaw, 46}, Case{"f.raw", SampleEncoding::ALaw, 2}}) {
        SDStream* st = Write(c.name, c.enc, {258, -1});
        SDInOut::CloseOutput(ctx, st);
        EXPECT_EQ(Read(c.name).size(), c.size) << c.name;
    }
    EXPECT_EQ(Read("c.snd"), LE16(258) + LE16(0xFFFF)) << "raw linear is stored little-endian";

    // Raw files are read with the default format.
    SDInOut::SetDefaultFormat(ctx, 8000, SampleEncoding::ALaw);
    int32_t rate = 0, n = 0;
    SampleEncoding enc{};
    SDStream* in = Open("c.snd", rate, enc, n);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(enc, SampleEncoding::ALaw);
    // A raw file carries no format, so the four bytes written as two linear samples now count as
    // four A-law samples.
    EXPECT_EQ(n, 4);
    SDInOut::CloseInput(ctx, in);
}

TEST_F(SDInOutTest, UnsupportedHeadersAreRefusedWithOneLine) {
    // The body matches the declared 20 data bytes, so that where it is appended the refusal comes
    // from the header and not from missing data.
    const std::string body(20, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        const char* kind;
    };
    // The rows cover a longer fmt chunk, a chunk between fmt and data, two channels, encodings or
    // sample widths that are not accepted, a truncated header, a zero rate, AU header sizes that
    // are too small or beyond the file's 28 bytes, and a wrong magic word.
    const Case cases[] = {
        {"fmt18.wav", WavHeader(1, 1, 2, 16, 20, 18) + body, "WAV"},
        {"list.wav", WavHeader(1, 1, 2, 16, 20, 16, "LIST" + LE32(4) + "abcd") + body, "WAV"},
        {"stereo.wav", WavHeader(1, 2, 2, 16, 20) + body, "WAV"},
        {"float.wav", WavHeader(3, 1, 4, 32, 20) + body, "WAV"},
        {"mulaw16.wav", WavHeader(7, 1, 2, 16, 20) + body, "WAV"},
        {"short.wav", WavHeader(1, 1, 2, 16, 20).substr(0, 30), "WAV"},
        {"norate.wav", "RIFF" + LE32(56) + "WAVEfmt " + LE32(16) + LE16(1) + LE16(1) + LE32(0) + LE32(0) +
                           LE16(2) + LE16(16) + "data" + LE32(20) + body, "WAV"},
        {"small.au", SndHeader(20, 20, 3) + body, "AU"},
        {"enc2.au", SndHeader(28, 20, 2) + body, "AU"},
        {"stereo.au", SndHeader(28, 20, 3, 2) + body, "AU"},
        {"huge.au", SndHeader(28, 20, 3).substr(0, 4) + BE32(5000) + SndHeader(28, 20, 3).substr(8), "AU"},
        {"notsnd.au", "RIFF" + body, "AU"},
    };
    for (const Case& c : cases) {
        WriteFile(c.name, c.bytes);
        // Starting n at 7 shows that a refused open really resets the sample count to 0.
        int32_t rate = 7, n = 7;
        SampleEncoding enc = SampleEncoding::ALaw;
        EXPECT_EQ(Open(c.name, rate, enc, n), nullptr) << c.name;
        EXPECT_EQ(n, 0);
        EXPECT_EQ(cap.Take(), std::string("*** unsupported ") + c.kind + " format encountered in '" + Path(c.name) +
                                  "'\n");
    }
    // A missing file fails quietly.
    int32_t rate = 0, n = 0;
    SampleEncoding enc{};
    EXPECT_EQ(Open("missing.wav", rate, enc, n), nullptr);
    EXPECT_EQ(cap.Take(), "");
}

TEST_F(SDInOutTest, HeaderCountsAboveTheDataAreLowered) {
    // The header declares 2000 bytes, or 1000 samples, but 100 bytes follow, so the count drops to
    // 50.
    WriteFile("long.wav", WavHeader(1, 1, 2, 16, 2000) + std::string(100, '\x01'));
    int32_t rate = 0, n = 0;
    SampleEncoding enc{};
    SDStream* in = Open("long.wav", rate, enc, n);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(n, 50);
    EXPECT_EQ(cap.Take(), "*** nr of samples in header of '" + Path("long.wav") +
                              "' is higher than actual file length; changed from 1000 to 50\n");
    SDInOut::CloseInput(ctx, in);

    // An AU header of 32 bytes: its 8 annotation bytes are skipped; a size field
    // above 2^31 counts as unsigned and is lowered too.
    WriteFile("ann.au", SndHeader(32, 0xFFFFFFF0u, 3) + BE32(0x00010002));
    in = Open("ann.au", rate, enc, n);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(cap.Take(), "*** nr of samples in header of '" + Path("ann.au") +
                              "' is higher than actual file length; changed from 2147483640 to 2\n");
    EXPECT_EQ(ReadAll(in, 2), (std::vector<int16_t>{1, 2}));
    SDInOut::CloseInput(ctx, in);
}

TEST_F(SDInOutTest, GetSamplesBoundsTheRequest) {
    std::vector<int16_t> s(50);
    // Each sample is three times its index, so a value read back tells its position in the file.
    for (int16_t i = 0; i < 50; ++i) s[static_cast<size_t>(i)] = static_cast<int16_t>(i * 3);
    SDStream* st = Write("fifty.wav", SampleEncoding::Lin, s);
    SDInOut::CloseOutput(ctx, st);
    int32_t rate = 0, n = 0;
    SampleEncoding enc{};
    SDStream* in = Open("fifty.wav", rate, enc, n);
    ASSERT_NE(in, nullptr);

    struct Case {
        int32_t start;
        int32_t count;
        int32_t delivered;
        bool ok;
        const char* message;
    };
    std::vector<int16_t> buf(100);
    // A request past the end is cut, not refused: from 10, only 50 - 10 = 40 of 100 samples are
    // left. Starting exactly at the end fails without a message, whereas 51 prints one. A count
    // above the buffer size fails with the count left as requested.
    for (const Case& c : {Case{10, 100, 40, true, ""}, Case{51, 10, 0, false, "*** GetSamples: start beyond end of file\n"},
                          Case{50, 10, 0, false, ""}, Case{-1, 10, 0, false, "*** GetSamples: start < 0\n"},
                          Case{0, 101, 101, false,
                               "*** GetSamples: too many samples requested for size of sample buffer\n"}}) {
        int32_t count = c.count;
        // Preset to the opposite of the expected result, so a call that leaves ok alone fails the
        // check.
        bool ok = !c.ok;
        SDInOut::GetSamples16(ctx, in, c.start, count, buf.data(), 100, ok);
        EXPECT_EQ(count, c.delivered) << c.start;
        EXPECT_EQ(ok, c.ok) << c.start;
        EXPECT_EQ(cap.Take(), c.message) << c.start;
    }
    int32_t count = 40;
    bool ok = false;
    SDInOut::GetSamples16(ctx, in, 10, count, buf.data(), 100, ok);
    EXPECT_EQ(buf[0], 30);
    EXPECT_EQ(buf[39], 147);
    std::vector<int32_t> ints(5);
    count = 5;
    // With the flag false the samples arrive in the 32-bit buffer, and the 16-bit one may be null
    // with size 0. Start 45 and count 5 end at sample 49, whose value is 147.
    SDInOut::GetSamples(ctx, in, 45, count, false, ints.data(), 5, nullptr, 0, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ints[4], 147);
    count = 3;
    // A null stream delivers nothing and reports failure, without needing a prior open.
    SDInOut::GetSamples16(ctx, nullptr, 0, count, buf.data(), 100, ok);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(ok);
    SDInOut::CloseInput(ctx, in);
}

TEST_F(SDInOutTest, LongFilesCrossTheBlockSizeInBothDirections) {
    std::vector<int16_t> s(5000);
    // The values climb by 13 and wrap in the cast to 16 bits, first at i = 4829, which gives
    // -32759. As 13 is odd, all 5000 differ, so a lost, repeated or swapped block cannot go
    // unnoticed.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i * 13 - 30000);
    for (const char* name : {"long.au", "long.wav"}) {
        SDStream* st = Write(name, SampleEncoding::Lin, s);
        SDInOut::CloseOutput(ctx, st);
        int32_t rate = 0, n = 0;
        SampleEncoding enc{};
        SDStream* in = Open(name, rate, enc, n);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(n, 5000);
        EXPECT_EQ(ReadAll(in, 5000), s) << name;
        SDInOut::CloseInput(ctx, in);
    }
    SDStream* st = Write("long_mu.wav", SampleEncoding::MuLaw, s);
    SDInOut::CloseOutput(ctx, st);
    int32_t rate = 0, n = 0;
    SampleEncoding enc{};
    SDStream* in = Open("long_mu.wav", rate, enc, n);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(enc, SampleEncoding::MuLaw);
    // The one-byte encoding gives the blocks a different ratio of samples to bytes than the linear
    // files above.
    EXPECT_EQ(ReadAll(in, 5000), Companded(SampleEncoding::MuLaw, s));
    SDInOut::CloseInput(ctx, in);
}

TEST_F(SDInOutTest, StoppedStreamsRefuseSamplesUntilRestarted) {
    SDStream* st = Write("stop.wav", SampleEncoding::Lin, {1, 2, 3});
    // The three samples from Write are still buffered at this point, and stopping discards them.
    SDInOut::StopOutput(ctx, st);
    bool ok = true;
    const int16_t more[2] = {4, 5};
    SDInOut::PutSamples(ctx, st, 2, more, ok);
    EXPECT_FALSE(ok);
    SDInOut::RestartOutput(ctx, st);
    SDInOut::PutSamples(ctx, st, 2, more, ok);
    EXPECT_TRUE(ok);
    SDInOut::StopOutput(ctx, st);
    SDInOut::CloseOutput(ctx, st);  // the buffered samples are dropped, the header is final
    const std::string b = Read("stop.wav");
    EXPECT_EQ(b.size(), 44u);
    // Neither batch reached the file: both were dropped by a stop while still buffered, so the
    // final header states a data size of 0.
    EXPECT_EQ(GetLE32(b, 40), 0u);
    SDStream* none = nullptr;
    SDInOut::PutSamples(ctx, none, 2, more, ok);
    EXPECT_FALSE(ok);
}

TEST_F(SDInOutTest, EncodingNames) {
    // Names match regardless of letter case. An unknown name is not an error for the caller: it
    // prints a line and falls back to linear.
    EXPECT_EQ(SDInOut::GetEncodingByName(ctx, "ULAW"), SampleEncoding::MuLaw);
    EXPECT_EQ(SDInOut::GetEncodingByName(ctx, "Alaw"), SampleEncoding::ALaw);
    EXPECT_EQ(SDInOut::GetEncodingByName(ctx, "lin"), SampleEncoding::Lin);
    EXPECT_EQ(cap.Take(), "");
    EXPECT_EQ(SDInOut::GetEncodingByName(ctx, "pcm"), SampleEncoding::Lin);
    EXPECT_EQ(cap.Take(), "*** unknown sampled data encoding 'pcm'; using linear\n");
}

TEST_F(SDInOutTest, DeviceStreamsPlayAndRecordThroughTheAudioLayer) {
    std::vector<int16_t> s(5000, 7);
    SDStream* st = nullptr;
    bool ok = false;
    // An empty name opens the device. Mu-law is requested on purpose: had the samples been
    // companded, 7 would come back as 4 in the blocks checked below.
    SDInOut::OpenOutput(ctx, "", 22050, SampleEncoding::MuLaw, st, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(fake.LastRate(), 22050);
    EXPECT_TRUE(m2_defs::IsAudioActive(ctx));
    SDInOut::PutSamples(ctx, st, 5000, s.data(), ok);
    SDInOut::CloseOutput(ctx, st);
    EXPECT_FALSE(m2_defs::IsAudioActive(ctx));
    size_t total = 0;
    for (const auto& block : fake.Written()) {
        total += block.size();
        EXPECT_EQ(block[0], 7) << "the device is always linear";
    }
    // The total is taken after the close, so it also proves that the last, partly filled block was
    // handed over.
    EXPECT_EQ(total, 5000u);
    // The fake keeps the blocks of earlier streams, so later checks count from here.
    const size_t played = fake.Written().size();

    // Stop drops what is queued; restart plays again on a fresh player.
    SDInOut::OpenOutput(ctx, "", 16000, SampleEncoding::Lin, st, ok);
    SDInOut::StopOutput(ctx, st);
    SDInOut::PutSamples(ctx, st, 5000, s.data(), ok);
    EXPECT_FALSE(ok);
    SDInOut::RestartOutput(ctx, st);
    EXPECT_TRUE(m2_defs::IsAudioActive(ctx));
    SDInOut::PutSamples(ctx, st, 10, s.data(), ok);
    EXPECT_TRUE(ok);
    SDInOut::CloseOutput(ctx, st);
    // Just one block is added, holding the 10 samples put after the restart; the 5000 refused
    // while stopped never reach the device.
    ASSERT_EQ(fake.Written().size(), played + 1);
    EXPECT_EQ(fake.Written().back().size(), 10u);

    fake.FailOpen(true, "busy");
    // A device that cannot be opened must leave the stream null and ok false, and the backend's
    // reason appears in the printed line.
    SDInOut::OpenOutput(ctx, "", 16000, SampleEncoding::Lin, st, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(cap.Take(), "SAPlayOpen: busy\n");
    fake.FailOpen(false);

    std::vector<int16_t> rec(3000);
    for (size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<int16_t>(i);
    fake.SupplyInput(rec);
    // The starting values differ from the expected ones, so each output parameter has to be set by
    // the open. A recording has no known length, which is why n comes back as 0.
    int32_t rate = 0, n = -1;
    SampleEncoding enc = SampleEncoding::ALaw;
    SDStream* in = nullptr;
    SDInOut::OpenInput(ctx, "", "", "", "", rate, enc, n, in, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(enc, SampleEncoding::Lin);
    EXPECT_EQ(n, 0);
    std::vector<int16_t> got(3000);
    int32_t count = 3000;
    // The start position has no effect on a device: despite 99, the result begins with the first
    // recorded sample.
    SDInOut::GetSamples16(ctx, in, 99, count, got.data(), 3000, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, rec);
    SDInOut::CloseInput(ctx, in);
    EXPECT_EQ(cap.Take(), "");
}

}  // namespace
}  // namespace mirt
