// Seeds of fuzz_binfile: binary data files with a header and typed values,
// plain and LZW-compressed, one with bytes before its banner.
#include <string>

#include "fuzz/seeds/SeedWriter.h"
#include "lingware/MIRTBinFiles.h"

namespace {

namespace BF = mirt::MIRTBinFiles;

void WriteFile(mirt::InstanceContext* ctx, const std::string& path, BF::BinCompression compression) {
    BF::HeaderTable fields{};
    BF::ClearHeaderFields(ctx, fields);
    BF::FixHeaderDate(ctx, 26, 12, 2026);
    BF::SetDefaultHeaderFields(ctx, "PIL", fields, 1);
    BF::SetHeaderField(ctx, fields, 11, "SUBREV", "2", 2);
    BF::BinFile* f = nullptr;
    int32_t offset = 0;
    BF::CreateBinFile(ctx, f, path, fields, compression, offset);
    if (f == nullptr) return;
    // One value of each kind, in the rotation the target reads them, twice.
    for (int32_t round = 0; round < 2; ++round) {
        BF::WriteCard(ctx, f, 300);
        BF::WriteInt(ctx, f, -65);
        BF::WriteInt(ctx, f, 1234);
        BF::WriteReal(ctx, f, -0.75F);
        BF::WriteBinString(ctx, f, "voice");
        BF::WriteBinString(ctx, f, "chars");
        for (int32_t k = 0; k < 14; ++k) BF::WriteByte(ctx, f, static_cast<uint8_t>(k * 19));
        BF::WriteByte(ctx, f, 1);
        for (uint8_t b : {0x00, 0x00, 0x00, 0x80}) BF::WriteByte(ctx, f, b);
        BF::WriteSet(ctx, f, 0x80000005u);
    }
    BF::Close(ctx, f);
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_binfile) {
    BF::Init(ctx);
    WriteFile(ctx, seeds.PathOf("plain"), BF::kNoCompression);
    WriteFile(ctx, seeds.PathOf("lzw"), BF::kLzwCompression);
    seeds.Add("junk-before-banner", std::string(100, 'J') + mirt::fuzzseeds::SeedDir::Slurp(seeds.PathOf("plain")));
}
