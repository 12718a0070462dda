// Arbitrary bytes as a binary data file: the header readers (from a file, from
// memory and header-only), the typed-value and byte readers, positioning and
// block reads, and the same bytes as a raw file, must stop safely on anything.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace {

using namespace mirt;
namespace BF = MIRTBinFiles;

// Reads typed values and bytes in a fixed rotation until a read fails.
void ReadValues(InstanceContext* ctx, BF::BinFile* f) {
    char text[40];
    int16_t shorts[7];
    uint8_t bytes[13];
    for (int32_t i = 0; i < 2000 && BF::Succeeded(ctx); ++i) {
        uint32_t card = 0;
        int32_t n = 0;
        int16_t s = 0;
        float x = 0;
        bool b = false;
        switch (i % 11) {
            case 0: BF::ReadCard(ctx, f, card); break;
            case 1: BF::ReadInt(ctx, f, n); break;
            case 2: BF::ReadShortInt(ctx, f, s); break;
            case 3: BF::ReadReal(ctx, f, x); break;
            case 4: BF::ReadBinString(ctx, f, text, sizeof text); break;
            case 5: BF::ReadCharSeq(ctx, f, text, sizeof text, n); break;
            case 6: BF::ReadOffsetInt16Array(ctx, f, shorts, 7); break;
            case 7: BF::ReadBool(ctx, f, b); BF::ReadOffsetInt32(ctx, f, n); break;
            case 8: BF::ReadSet(ctx, f, card); break;
            case 9: BF::ReadBytesExact(ctx, f, bytes, 5); break;
            default: BF::ReadRawBytes(ctx, f, bytes, sizeof bytes); break;
        }
    }
}

// Moves to positions in and around the file and reads blocks there, then
// reads from the data offset to beyond the end in one large block; a
// compressed file refuses all of it.
void ReadBlocks(InstanceContext* ctx, BF::BinFile* f, int32_t dataOffset, int32_t size) {
    uint8_t block[64];
    for (int32_t pos : {dataOffset, size / 2, size - 1, size, size + 1, -1, 0}) {
        BF::SetPos(ctx, f, pos);
        int32_t n = 0;
        BF::ReadBlock(ctx, f, block, static_cast<int32_t>(sizeof block), n);
    }
    BF::SetPos(ctx, f, dataOffset);
    std::vector<uint8_t> large(static_cast<std::size_t>(size) + 16);
    int32_t n = static_cast<int32_t>(large.size());
    BF::ReadLargeBlock(ctx, f, large.data(), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InstanceContext* ctx = [] {
        InstanceContext* c = m2_defs::NewInstance();
        BF::Init(c);
        return c;
    }();
    static const std::string path = [] {
        std::string p = "/tmp/mirt-fuzz-binfile-" + std::to_string(getpid()) + ".bin";
        std::atexit([] { std::remove(("/tmp/mirt-fuzz-binfile-" + std::to_string(getpid()) + ".bin").c_str()); });
        return p;
    }();
    platform::ConsoleCapture quiet;
    BF::HeaderTable fields{};

    const uint8_t* p = data;
    bool found = false;
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) { BF::ReadMemHeader(c, p, data + size, fields, found); });

    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    const auto length = static_cast<int32_t>(size);
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        BF::BinFile* f = nullptr;
        int32_t offset = 0;
        BF::OpenBinFile(c, f, 0, "", path, fields, offset);
        if (f == nullptr) return;
        ReadValues(c, f);
        ReadBlocks(c, f, offset, length);
        BF::Close(c, f);
    });
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        BF::BinFile* f = nullptr;
        BF::OpenRawFile(c, f, 0, "", path);
        if (f == nullptr) return;
        ReadBlocks(c, f, length / 3, length);
        BF::SetPos(c, f, 0);
        ReadValues(c, f);
        BF::Close(c, f);
    });
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        char fullName[300];
        BF::ReadBinHeaderOnly(c, "", path, fullName, sizeof fullName, fields);
    });
    return 0;
}
