// Seeds of fuzz_lzw: LZW streams of text and of a long run, as the coder writes them.
#include <memory>
#include <string>

#include "fuzz/seeds/SeedWriter.h"
#include "lingware/MIRTBinFilesLzw.h"

namespace {

// Gathers the coder's output in memory, appending each block in the order it arrives.
class Collect final : public mirt::MIRTBinFiles::LzwChannel {
public:
    void Write(mirt::InstanceContext*, const uint8_t* bytes, int32_t n) override { out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)); }
    // Encode only compresses, so there is no input to hand out here.
    int32_t Read(mirt::InstanceContext*, uint8_t*, int32_t) override { return 0; }
    std::string out;
};

std::string Encode(mirt::InstanceContext* ctx, const std::string& data) {
    namespace BF = mirt::MIRTBinFiles;
    auto state = std::make_unique<BF::LzwState>();
    Collect channel;
    BF::LzwStartCompression(ctx, *state);
    BF::LzwCompress(ctx, channel, *state, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()));
    // Finishing takes the channel too, so out is complete only after this call and must not be
    // read before it.
    BF::LzwFinishCompression(ctx, channel, *state);
    return channel.out;
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_lzw) {
    std::string text;
    // The lines differ just in their number, which gives the coder long repeats: 10 lines of 46
    // bytes and 30 of 47, 1870 in all.
    for (int32_t i = 0; i < 40; ++i) text += "the quick brown fox jumps over the lazy dog " + std::to_string(i) + "\n";
    seeds.Add("text", Encode(ctx, text));
    seeds.Add("run", Encode(ctx, std::string(2000, '\0')));
}
