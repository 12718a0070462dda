// Seeds of fuzz_sigsynth: a few voiced and unvoiced units of realistic
// periods, joined with and without neighbours, overlaps and F0 targets, with
// silences and pending phones between them.
#include <cstdint>
#include <string>

#include "fuzz/seeds/SeedBytes.h"
#include "fuzz/seeds/SeedWriter.h"

namespace {

using mirt::fuzzseeds::SeedBytes;

// A unit of n periods of length 5 * len (voiced when voiced) with its part boundary.
void Unit(SeedBytes& b, int32_t n, uint32_t len, bool voiced, uint32_t part) {
    b.U8(static_cast<uint32_t>(n)).U8(0);
    for (int32_t k = 0; k < n; ++k) b.U8((len + static_cast<uint32_t>(k % 3)) | (voiced ? 0 : 0x80));
    b.U8(part);
}

// Plays unit u between neighbours left and right (7: none).
void Play(SeedBytes& b, uint32_t u, uint32_t left, uint32_t right, uint32_t part, int32_t ms, int32_t f0a,
          int32_t f0b, uint32_t mode, int32_t overlapMs) {
    b.U8(0).U8(u).U8(left).U8(right).U8(part).Le32(ms).Le32(f0a).Le32(f0b).Le16(100);
    b.Le16(overlapMs).Le16(0).Le16(overlapMs).U8(mode).U8(0);
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_sigsynth) {
    for (uint32_t variant = 0; variant < 3; ++variant) {
        SeedBytes b;
        b.U8(40);      // lead-in period of 120 samples
        b.U8(3);       // four units
        Unit(b, 12, 32, true, 4);
        Unit(b, 8, 20, false, 0);
        Unit(b, 20, 28, true, 10);
        Unit(b, 3, 40, true, 1);
        b.U8(variant);                // trace level
        b.Le16(16000);                // sample rate
        b.Le16(variant == 1 ? 150 : 100).Le16(100).Le16(variant == 2 ? 20 : 0);
        b.U8(variant & 1).U8(variant);  // jitter, selector
        Play(b, 0, 7, 1, 0, 120, 110, 130, 0, 0);
        Play(b, 1, 0, 2, 1, 60, 0, 0, variant, 10);
        b.U8(1).Le16(200);  // a silence
        b.U8(2).Le16(4).Le32(80);
        Play(b, 2, 1, 3, 3, 300, 200, 90, variant + 2, 20);
        Play(b, 3, 2, 7, 2, 40, 150, 150, 4, 5);
        seeds.Add("units" + std::to_string(variant), b.Bytes());
    }
}
