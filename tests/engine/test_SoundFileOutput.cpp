// A channel's sound file when writing fails or the format is full: the call
// reports it, and the header describes only the samples in the file.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/engine/ChannelFixture.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

using namespace MIRTApplic;

uint32_t LE32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SoundFileOutputTest : public ChannelTest {
public:
    // A started channel writing into the sound file name.
    ChannelRecord* FileChannel(const std::string& name) {
        ChannelRecord* ch = Open();
        ChannelProps p;
        p.mask = kPropSoundFile;
        std::snprintf(p.soundFile, sizeof p.soundFile, "%s", name.c_str());
        EXPECT_EQ(SetChannelProperties(ctx, ch, p), 0);
        int32_t rate = 0;
        EXPECT_EQ(StartChannel(ctx, ch, rate), 0) << ErrorMessage();
        return ch;
    }
    void Feed(ChannelRecord* ch, int32_t n) {
        const std::vector<int16_t> samples(static_cast<size_t>(n), 1234);
        InternalSampOut(ctx, ch, n, samples.data(), n);
    }
};

TEST_F(SoundFileOutputTest, AFullDeviceFailsTheCallThatWroteOrTheClose) {
    // Few samples fail when the channel closes, many already while they are written.
    for (const int32_t n : {3000, 40000}) {
        SCOPED_TRACE(n);
        ChannelRecord* ch = FileChannel("/dev/full");
        const std::string message = "output sound file '/dev/full' could not be written: No space left on device";
        const std::string text = Console([&] {
            Feed(ch, n);
            if (n > 3000) {
                EXPECT_EQ(MIRTOS::GetErrorCode(ctx), -104);
                EXPECT_EQ(ErrorMessage(), message);
                CloseChannel(ctx, ch);
            } else {
                EXPECT_EQ(MIRTOS::GetErrorCode(ctx), 0);
                EXPECT_EQ(CloseChannel(ctx, ch), -104);
                EXPECT_EQ(ErrorMessage(), message);
            }
        });
        EXPECT_NE(text.find(message), std::string::npos) << text;
        MIRTOS::SetErrorInfo(ctx, false, 0, "", "", 0);
    }
}

TEST_F(SoundFileOutputTest, AFileWrittenInPartDescribesOnlyTheSamplesItHolds) {
    // An in-memory file of the host with room for the header and 5000 samples.
    std::vector<unsigned char> memory(44 + 10000);
    uint32_t length = 0;
    const std::string name = "$mem(" + std::to_string(reinterpret_cast<uintptr_t>(memory.data())) + ";" +
                             std::to_string(reinterpret_cast<uintptr_t>(&length)) + ";" +
                             std::to_string(memory.size()) + ").wav";
    ChannelRecord* ch = FileChannel(name);
    Feed(ch, 20000);
    EXPECT_EQ(MIRTOS::GetErrorCode(ctx), -104);
    EXPECT_NE(ErrorMessage().find("could not be written: No space left on device"), std::string::npos);
    CloseChannel(ctx, ch);
    const std::string b(memory.begin(), memory.end());
    ASSERT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(LE32(b, 40), 10000u);
    EXPECT_EQ(LE32(b, 4), 10036u);
}

TEST_F(SoundFileOutputTest, AWavFileEndsAtTheFormatsLimitWithAWarning) {
    testsupport::TempDir dir;
    const std::string name = dir.File("long.wav");
    ChannelRecord* ch = FileChannel(name);
    // The file has reached 100 samples below the most a WAV file holds.
    ch->output->stream->sampleCount = SDInOut::kMaxLinearSamples - 100;
    const std::string text = Console([&] {
        Feed(ch, 40000);
        EXPECT_EQ(CloseChannel(ctx, ch), 0);
    });
    EXPECT_NE(text.find("WARNING 101"), std::string::npos) << text;
    EXPECT_NE(text.find("ends at 2147483629 samples, the most its format holds"), std::string::npos) << text;
    const std::string b = ReadAll(name);
    EXPECT_EQ(b.size(), 44u + 200u);
    EXPECT_EQ(LE32(b, 40), 4294967258u);
    EXPECT_EQ(LE32(b, 4), 4294967294u);
}

}  // namespace
}  // namespace mirt
