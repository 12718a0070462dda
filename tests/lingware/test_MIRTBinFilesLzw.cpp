#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "lingware/MIRTBinFilesLzw.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

using Bytes = std::vector<uint8_t>;

// An in-memory byte channel; reads deliver at most readChunk bytes each.
class MemChannel final : public MIRTBinFiles::LzwChannel {
public:
    void Write(InstanceContext*, const uint8_t* bytes, int32_t n) override { data.insert(data.end(), bytes, bytes + n); }
    int32_t Read(InstanceContext*, uint8_t* bytes, int32_t n) override {
        int32_t k = std::min({n, readChunk, static_cast<int32_t>(data.size() - pos)});
        std::copy_n(data.begin() + pos, k, bytes);
        pos += static_cast<std::size_t>(k);
        return k;
    }
    Bytes data;
    std::size_t pos = 0;
    int32_t readChunk = 1 << 30;
};

class Lzw : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTOS::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    Bytes Encode(const Bytes& input) {
        MemChannel out;
        MIRTBinFiles::LzwStartCompression(ctx, *state);
        MIRTBinFiles::LzwCompress(ctx, out, *state, input.data(), static_cast<int32_t>(input.size()));
        MIRTBinFiles::LzwFinishCompression(ctx, out, *state);
        return out.data;
    }

    // Decodes the whole stream, asking for pieces of askSize bytes.
    Bytes Decode(const Bytes& stream, int32_t readChunk = 1 << 30, int32_t askSize = 4096) {
        MemChannel in;
        in.data = stream;
        in.readChunk = readChunk;
        MIRTBinFiles::LzwStartDecompression(ctx, *state);
        Bytes result;
        std::vector<uint8_t> piece(static_cast<std::size_t>(askSize));
        for (;;) {
            int32_t n = askSize;
            MIRTBinFiles::LzwDecompress(ctx, in, *state, piece.data(), n);
            result.insert(result.end(), piece.begin(), piece.begin() + n);
            if (n < askSize) return result;
        }
    }

    InstanceContext* ctx = nullptr;
    std::unique_ptr<MIRTBinFiles::LzwState> state = std::make_unique<MIRTBinFiles::LzwState>();
    platform::ConsoleCapture cap;
};

// Unpacks a stream into its 12-bit codes.
std::vector<int32_t> Codes(const Bytes& stream) {
    std::vector<int32_t> nibbles;
    for (uint8_t b : stream) {
        nibbles.push_back(b >> 4);
        nibbles.push_back(b & 15);
    }
    std::vector<int32_t> codes;
    for (std::size_t k = 0; k + 2 < nibbles.size(); k += 3) {
        codes.push_back(nibbles[k] | nibbles[k + 1] << 4 | nibbles[k + 2] << 8);
    }
    return codes;
}

// Packs codes the way the stream stores them (for hand-made streams).
Bytes Pack(const std::vector<int32_t>& codes) {
    std::vector<int32_t> nibbles;
    for (int32_t c : codes) {
        nibbles.insert(nibbles.end(), {c & 15, (c >> 4) & 15, c >> 8});
    }
    if (nibbles.size() % 2 != 0) nibbles.push_back(0);
    Bytes out;
    for (std::size_t i = 0; i < nibbles.size(); i += 2) out.push_back(static_cast<uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
    return out;
}

// Follows the dictionary growth of a code sequence by string lengths only.
struct CodeStats {
    int32_t longestCode = 0;
    std::vector<int32_t> nextCodeAtReset;
};
CodeStats Analyse(const std::vector<int32_t>& codes) {
    std::vector<int32_t> length(4095, 1);
    int32_t next = 256;
    int32_t prev = 0;
    CodeStats stats;
    for (int32_t c : codes) {
        if (c == 4095) {
            stats.nextCodeAtReset.push_back(next);
            next = 256;
            prev = 0;
            continue;
        }
        if (prev > 0 && next < 4095) length[static_cast<std::size_t>(next++)] = prev + 1;
        prev = length[static_cast<std::size_t>(c)];
        stats.longestCode = std::max(stats.longestCode, prev);
    }
    return stats;
}

Bytes RandomBytes(std::size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
}

TEST_F(Lzw, StreamsPackThreeNibblesPerCodeLowestFirst) {
    EXPECT_EQ(Encode({}), Bytes{});
    EXPECT_EQ(Decode({}), Bytes{});
    // One code: its three nibbles and a zero nibble.
    EXPECT_EQ(Encode({'a'}), (Bytes{0x16, 0x00}));
    // Codes 0x061, 0x062, 0x100 ("ab" was added as 256); the zero nibble after them is dropped.
    EXPECT_EQ(Encode({'a', 'b', 'a', 'b'}), (Bytes{0x16, 0x02, 0x60, 0x00, 0x10}));

    // Bytes 0..67 add "65 66" as code 0x141; "65 66" then 0xAB ends the stream with 0x141, 0x0AB.
    Bytes input;
    for (int32_t b = 0; b <= 67; ++b) input.push_back(static_cast<uint8_t>(b));
    input.insert(input.end(), {65, 66, 0xAB});
    Bytes stream = Encode(input);
    ASSERT_EQ(stream.size(), 105u);
    EXPECT_EQ(Bytes(stream.end() - 3, stream.end()), (Bytes{0x14, 0x1B, 0xA0}));
    EXPECT_EQ(Decode(stream), input);
}

TEST_F(Lzw, LongInputsRoundTripThroughBothKindsOfReset) {
    // A run of zeros adds long duplicate strings until the pool is full.
    Bytes zeros(100000, 0);
    Bytes stream = Encode(zeros);
    CodeStats stats = Analyse(Codes(stream));
    EXPECT_EQ(stats.longestCode, 49);
    ASSERT_FALSE(stats.nextCodeAtReset.empty());
    EXPECT_LT(stats.nextCodeAtReset.front(), 4095);
    EXPECT_EQ(Decode(stream), zeros);

    // Random bytes use up the 4,095 codes first.
    Bytes noise = RandomBytes(100000, 7);
    stream = Encode(noise);
    stats = Analyse(Codes(stream));
    ASSERT_FALSE(stats.nextCodeAtReset.empty());
    EXPECT_EQ(stats.nextCodeAtReset.front(), 4095);
    EXPECT_EQ(Decode(stream), noise);
    EXPECT_EQ(MIRTOS::GetErrorCode(ctx), 0);
}

TEST_F(Lzw, ShortReadsKeepTheirLeftoverNibbles) {
    Bytes text;
    for (int32_t i = 0; i < 3000; ++i) text.push_back(static_cast<uint8_t>("the quick brown fox "[i % 20] + i / 700));
    Bytes stream = Encode(text);
    for (int32_t chunk : {1, 7, 299, 300}) {
        EXPECT_EQ(Decode(stream, chunk, 13), text) << "read chunk " << chunk;
    }
}

TEST_F(Lzw, StreamsTheCoderCannotWriteAreCorruption) {
    std::vector<int32_t> tooLong = {0};
    for (int32_t c = 256; c <= 304; ++c) tooLong.push_back(c);  // code 304 stands for 50 zeros
    tooLong.push_back(0);
    std::vector<int32_t> poolOverflow = {0};
    for (int32_t c = 256; c <= 303; ++c) poolOverflow.push_back(c);  // code 303 stands for 49 zeros
    poolOverflow.insert(poolOverflow.end(), 700, 303);  // each adds 50 pool bytes, never reset

    struct Case {
        const char* what;
        Bytes stream;
        std::size_t bytesBefore;
    };
    const Case cases[] = {
        {"code above the next free code", {0x14, 0x1B, 0xA0}, 0},
        {"next free code with no previous string", Pack({256}), 0},
        {"string above the length limit", Pack(tooLong), 1 + (2 + 50) * 49 / 2},
        {"pool overflow", Pack(poolOverflow), 0},
    };
    for (const Case& c : cases) {
        int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext*) {
            Bytes out = Decode(c.stream);
            if (c.bytesBefore > 0) {
                EXPECT_EQ(out.size(), c.bytesBefore) << c.what;
            }
            EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<std::ptrdiff_t>(out.size())) << c.what;
        });
        EXPECT_EQ(status, -302) << c.what;
    }
    // Everything decoded before the pool would overflow is delivered, nothing after.
    m2_defs::RunExport(ctx, "Test", [&](InstanceContext*) {
        Bytes out = Decode(Pack(poolOverflow));
        EXPECT_GT(out.size(), 20000u);
        EXPECT_LT(out.size(), 1 + 49 * 50 / 2 + 700u * 49);
    });
}

TEST_F(Lzw, ResetCodesAloneDoNotEndTheStream) {
    // 300 resets fill more than one read; the data behind them still comes.
    std::vector<int32_t> codes(300, 4095);
    codes.insert(codes.end(), {'o', 'k'});
    EXPECT_EQ(Decode(Pack(codes)), (Bytes{'o', 'k'}));
}

}  // namespace
}  // namespace mirt
