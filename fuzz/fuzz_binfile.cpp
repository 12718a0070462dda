// Arbitrary bytes as a binary data file: the header reader (from a file and
// from memory) and the typed-value readers must stop safely on anything.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace {

using namespace mirt;
namespace BF = MIRTBinFiles;

// Reads typed values in a fixed rotation until a read fails.
void ReadValues(InstanceContext* ctx, BF::BinFile* f) {
    char text[40];
    int16_t shorts[7];
    for (int32_t i = 0; i < 2000 && BF::Succeeded(ctx); ++i) {
        uint32_t card = 0;
        int32_t n = 0;
        int16_t s = 0;
        float x = 0;
        bool b = false;
        switch (i % 8) {
            case 0: BF::ReadCard(ctx, f, card); break;
            case 1: BF::ReadInt(ctx, f, n); break;
            case 2: BF::ReadShortInt(ctx, f, s); break;
            case 3: BF::ReadReal(ctx, f, x); break;
            case 4: BF::ReadBinString(ctx, f, text, sizeof text); break;
            case 5: BF::ReadCharSeq(ctx, f, text, sizeof text, n); break;
            case 6: BF::ReadOffsetInt16Array(ctx, f, shorts, 7); break;
            default: BF::ReadBool(ctx, f, b); BF::ReadOffsetInt32(ctx, f, n); break;
        }
    }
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
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        BF::BinFile* f = nullptr;
        int32_t offset = 0;
        BF::OpenBinFile(c, f, 0, "", path, fields, offset);
        if (f == nullptr) return;
        ReadValues(c, f);
        BF::Close(c, f);
    });
    return 0;
}
