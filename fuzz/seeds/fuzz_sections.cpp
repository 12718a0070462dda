// Seeds of fuzz_sections: a raw section and codec sections of each codec
// mode (constant and variable bit rate) holding a synthetic signal, with
// requests inside, across and beyond them.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seeds/SeedBytes.h"
#include "fuzz/seeds/SeedWriter.h"
#include "tools/lingwrite/CorpusSections.h"

namespace {

using mirt::fuzzseeds::SeedBytes;

// The requests: section 0 from the start, from the middle, a long one and one past the end.
void Requests(SeedBytes& b) {
    b.U8(3);
    const int32_t starts[] = {0, 700, 0, 3000};
    const int32_t counts[] = {320, 500, 2900, 200};
    for (int32_t k = 0; k < 4; ++k) b.U8(1).Le16(starts[k] + 100).Le16(counts[k]).Le16(1999);
}

std::string Bytes(const mirt::lingwrite::SectionBytes& s) { return std::string(s.begin(), s.end()); }

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_sections) {
    const std::vector<int16_t> raw = mirt::lingwrite::SyntheticSignal(1500, 16000);
    SeedBytes r;
    r.U8(0).U8(0).Le16(159).Le16(0).Le16(0);  // raw, frames of 160 samples
    Requests(r);
    seeds.Add("raw", r.Raw(Bytes(mirt::lingwrite::RawSection(raw, 160))).Bytes());
    const int32_t rates[] = {8000, 16000, 32000};
    for (int32_t mode = 0; mode < 3; ++mode) {
        const std::vector<int16_t> signal = mirt::lingwrite::SyntheticSignal(1200 * (mode + 1), rates[mode]);
        for (const bool lengthBytes : {false, true}) {
            const mirt::lingwrite::CodecSection s = mirt::lingwrite::EncodeCodecSection(signal, mode, lengthBytes);
            SeedBytes b;
            b.U8(1 | (lengthBytes ? 2 : 0) | (mode == 1 ? 4 : 0)).U8(static_cast<uint32_t>(mode));
            if (!lengthBytes) b.Le16(s.frameBytes);
            b.Le16(s.delay);
            Requests(b);
            seeds.Add("codec" + std::to_string(mode) + (lengthBytes ? "-vbr" : "-cbr"), b.Raw(Bytes(s.bytes)).Bytes());
        }
    }
}
