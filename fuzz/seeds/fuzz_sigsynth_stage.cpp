// Seeds of fuzz_sigsynth_stage: signal lists of groups holding the sample
// corpus's units (with neighbours, durations, F0 targets and volumes),
// silences, phone marks, selectors and commands, and command items between them.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "fuzz/seeds/SeedBytes.h"
#include "fuzz/seeds/SeedWriter.h"

namespace {

using mirt::fuzzseeds::SeedBytes;

// Command kinds in the target's order.
enum Cmd : uint32_t { SPEED, PITCH, VOLUME, SIGSPEED, SIGPITCH, SIGF0JITTER, SIL, MARKER };
// Units of the sample corpus in the target's choice: 900, 42, 5.
enum Unit : uint32_t { U900 = 0, U42 = 1, U5 = 2 };

void Command(SeedBytes& b, Cmd kind, int32_t v1, int32_t v2) {
    b.U8(kind).Le32(v1).Le16(v2).Le16(800).U8(6).U8(3);
    if (kind == SIGSPEED) b.Le16(v1);
}

// A group: start, the units (each with its neighbour before it), a silence, a phone mark and the end.
void Group(SeedBytes& b, std::initializer_list<Unit> units, int32_t ms, int32_t f0) {
    b.U8(1).U8(static_cast<uint32_t>(4 + 2 * units.size()));
    b.U8(0).Le32(0).U8(1);  // start at 16000 Hz
    for (int w = 2; w <= 14; ++w) b.Le16(0);
    b.U8(6).Le32(1);  // selector
    for (int w = 2; w <= 14; ++w) b.Le16(0);
    Unit before = U5;
    bool first = true;
    for (const Unit u : units) {
        b.U8(2).U8(u);
        const int32_t words[] = {0, 0, 1, ms, f0, f0 + 20, 100, 10, 0, 5, 10, 0, 0};  // words 2 to 14
        for (const int32_t w : words) b.Le16(w);
        if (first) {
            b.U8(0);
        } else {
            b.U8(1).U8(before);
        }
        b.U8(0);
        before = u;
        first = false;
        b.U8(7);
        Command(b, MARKER, 7, 0);
    }
    b.U8(4).Le32(120);
    for (int w = 2; w <= 14; ++w) b.Le16(0);
    b.U8(1).Le32(0);  // end
    for (int w = 2; w <= 14; ++w) b.Le16(0);
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_sigsynth_stage) {
    for (uint32_t variant = 0; variant < 2; ++variant) {
        SeedBytes b;
        b.U8(variant);  // as if a played item file sent it
        b.U8(0).U8(3);  // a command item of four commands
        Command(b, SPEED, 130, 0);
        Command(b, PITCH, 80, 0);
        Command(b, SIGPITCH, 110, 5);
        Command(b, SIGF0JITTER, 1, 0);
        Group(b, {U900, U42, U5}, 80, 120);
        b.U8(0).U8(1);
        Command(b, SIGSPEED, 150, 0);
        Command(b, SIL, 50, 0);
        Group(b, {U42, U42}, variant == 0 ? -1 : 200, 200);
        seeds.Add("groups" + std::to_string(variant), b.Bytes());
    }
}
