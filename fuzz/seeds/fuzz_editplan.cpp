// Seeds of fuzz_editplan: plans of cuts, silences, amplification and fades in
// samples and in other unit rates, taken by arriving blocks and at the end.
#include "fuzz/seeds/SeedBytes.h"
#include "fuzz/seeds/SeedWriter.h"

namespace {

using mirt::fuzzseeds::SeedBytes;

// An AUDIO-EDIT command: op, start, length, unit rate (0: the plan's own) and value.
void Edit(SeedBytes& b, int32_t op, int32_t start, int32_t length, int32_t rate, int32_t value) {
    b.U8(0).U8(static_cast<uint32_t>(op)).Be32(start).Be32(length);
    if (rate == 0) {
        b.U8(0);
    } else {
        b.U8(1).Be32(rate);
    }
    b.Be32(value);
}

// n arriving samples (n < 4096).
void Arrive(SeedBytes& b, int32_t n) { b.U8(2).U8(static_cast<uint32_t>(n >> 4)).U8(static_cast<uint32_t>(n << 4)); }

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_editplan) {
    SeedBytes cuts;
    cuts.U8(1);  // 16000 Hz
    Edit(cuts, 0, 100, 300, 0, 0);
    Edit(cuts, 1, 500, 2000, 0, 0);
    Arrive(cuts, 1000);
    Arrive(cuts, 1000);
    cuts.U8(3);
    seeds.Add("cut-silence", cuts.Bytes());
    SeedBytes fades;
    fades.U8(0);  // 8000 Hz
    Edit(fades, 2, 0, 500, 0, 150);
    Edit(fades, 3, 200, 800, 16000, 100);
    Edit(fades, 7, 900, 400, 1000, 100);
    Arrive(fades, 700);
    Edit(fades, 5, 10, 100, 0, 0);
    Arrive(fades, 1024);
    fades.U8(3);
    Edit(fades, 1, 0, 50000, 0, 0);
    fades.U8(3);
    seeds.Add("fades", fades.Bytes());
}
