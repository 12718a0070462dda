// Arbitrary bytes as an LZW stream: the decoder must stop safely on anything.
// The same bytes as plain data must come back unchanged through coder and decoder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lingware/MIRTBinFilesLzw.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace {

using namespace mirt;

// An in-memory channel for the coder and decoder. Writes append to data and reads only move pos,
// so a channel filled by the coder can go straight to DecodeAll, and data stays whole for the
// comparison at the end.
class Channel final : public MIRTBinFiles::LzwChannel {
public:
    void Write(InstanceContext*, const uint8_t* bytes, int32_t n) override { data.insert(data.end(), bytes, bytes + n); }
    int32_t Read(InstanceContext*, uint8_t* bytes, int32_t n) override {
        // A read gives at most chunk bytes, and 0 once the data is used up. With chunk 9 and 20
        // bytes left, requests for 100 bytes get 9, 9 and 2.
        int32_t k = std::min({n, chunk, static_cast<int32_t>(data.size() - pos)});
        if (k > 0) std::memcpy(bytes, data.data() + pos, static_cast<std::size_t>(k));
        pos += static_cast<std::size_t>(k);
        return k;
    }
    std::vector<uint8_t> data;
    std::size_t pos = 0;
    int32_t chunk = 1 << 30;
};

std::vector<uint8_t> DecodeAll(InstanceContext* ctx, MIRTBinFiles::LzwState& state, Channel& in) {
    MIRTBinFiles::LzwStartDecompression(ctx, state);
    std::vector<uint8_t> out;
    uint8_t piece[777];
    for (;;) {
        // n goes in as the room and comes back as the bytes produced. Exactly 777 bytes of output
        // take a second call, which gives 0 and ends the loop.
        int32_t n = sizeof piece;
        MIRTBinFiles::LzwDecompress(ctx, in, state, piece, n);
        out.insert(out.end(), piece, piece + n);
        if (n < static_cast<int32_t>(sizeof piece)) return out;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InstanceContext* ctx = [] {
        InstanceContext* c = m2_defs::NewInstance();
        MIRTOS::Init(c);
        return c;
    }();
    static auto state = std::make_unique<MIRTBinFiles::LzwState>();
    platform::ConsoleCapture quiet;

    Channel in;
    in.data.assign(data, data + size);
    // Between 1 and 64 bytes per read, so codes get split across reads; a first byte of 200 gives
    // 1 + 8 = 9.
    in.chunk = size > 0 ? 1 + data[0] % 64 : 1;
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) { DecodeAll(c, *state, in); });

    Channel packed;
    MIRTBinFiles::LzwStartCompression(ctx, *state);
    MIRTBinFiles::LzwCompress(ctx, packed, *state, data, static_cast<int32_t>(size));
    MIRTBinFiles::LzwFinishCompression(ctx, packed, *state);
    if (DecodeAll(ctx, *state, packed) != in.data) std::abort();
    return 0;
}
