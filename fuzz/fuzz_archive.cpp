// Opens arbitrary bytes as a protected archive held in memory and reads the
// member the input names: no crash and no access outside the bytes.
// Input: one byte n, then n bytes of member name, then the archive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MemName.h"

using namespace mirt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::size_t nameLen = std::min<std::size_t>(data[0] % 64, size - 1);
    const std::string member(reinterpret_cast<const char*>(data + 1), nameLen);
    // A private copy, so that any read past the archive's end is caught.
    const std::vector<uint8_t> archive(data + 1 + nameLen, data + size);
    const uint8_t* bytes = archive.empty() ? data : archive.data();

    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) return 0;
    ModFiles::Init(ctx);
    const std::string mem = lingwrite::MemName(bytes, nullptr, archive.size());
    ModFiles::AddFileNameMapping(ctx, "fuzz.sar", mem, ModFiles::NameOrigin::Host);

    ModFiles::File f = nullptr;
    ModFiles::OpenExact(ctx, f, "fuzz.sar/" + member, "", ModFiles::FileKey(), 0, 0);
    if (f != nullptr) {
        char buf[700];
        const int32_t length = ModFiles::GetLength(ctx, f);
        for (int32_t pos : {0, length / 2, length - 1, length, length + 1}) {
            ModFiles::SetPos(ctx, f, pos);
            int32_t n = static_cast<int32_t>(sizeof buf);
            ModFiles::ReadBytes(ctx, f, buf, n, n);
        }
        ModFiles::Close(ctx, f);
    }
    ModFiles::OpenExact(ctx, f, "fuzz.sar", "", "", 1, 64);
    if (f != nullptr) {
        char header[1100], os[32], type[32], info[32];
        int32_t plang, day, month, year, maj, min;
        ModFiles::ReadArchiveHeader(ctx, f, header, sizeof header, os, sizeof os, plang, day, month, year, type,
                                    sizeof type, maj, min, info, sizeof info);
    }
    m2_defs::DisposeInstance(ctx);  // closes what is left open
    return 0;
}
