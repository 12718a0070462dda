// Arbitrary bytes read as a sound file: as a WAV, an AU and a raw file (in
// memory), each read whole in small and large requests and from a start
// taken from the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/SDInOut.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MemName.h"

using namespace mirt;

namespace {

void ReadAs(InstanceContext* ctx, const std::string& bytes, const char* ending) {
    uint32_t length = static_cast<uint32_t>(bytes.size());
    int32_t rate = 0;
    int32_t n = 0;
    SDInOut::SampleEncoding enc{};
    SDInOut::SDStream* s = nullptr;
    bool ok = false;
    SDInOut::OpenInput(ctx, "", lingwrite::MemName(bytes.data(), &length, bytes.size()) + ending, "", "", rate, enc, n, s, ok,
                       ModFiles::NameOrigin::Host);
    if (!ok) return;
    std::vector<int16_t> shorts(3000);
    std::vector<int32_t> ints(700);
    const int32_t start = bytes.empty() ? 0 : static_cast<uint8_t>(bytes.back()) - 8;
    for (int32_t from = 0; from <= n; from += 2999) {
        int32_t count = 3000;
        SDInOut::GetSamples16(ctx, s, from, count, shorts.data(), 3000, ok);
        if (count == 0) break;
    }
    int32_t count = 700;
    SDInOut::GetSamples(ctx, s, start, count, false, ints.data(), 700, nullptr, 0, ok);
    SDInOut::CloseInput(ctx, s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    SDInOut::Init(ctx);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ReadAs(ctx, bytes, ".wav");
    ReadAs(ctx, bytes, ".au");
    SDInOut::SetDefaultFormat(ctx, 8000, SDInOut::SampleEncoding::MuLaw);
    ReadAs(ctx, bytes, ".raw");
    m2_defs::DisposeInstance(ctx);
    return 0;
}
