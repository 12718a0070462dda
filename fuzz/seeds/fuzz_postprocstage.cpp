// Seeds of fuzz_postprocstage: utterances at equal and different voice and
// output rates, with and without channel resampling and echo, holding sample
// blocks, silences, other commands and audio edits.
#include <cstdint>

#include "fuzz/seeds/SeedBytes.h"
#include "fuzz/seeds/SeedWriter.h"

namespace {

using mirt::fuzzseeds::SeedBytes;

void Block(SeedBytes& b, int32_t n) { b.U8(0).U8(static_cast<uint32_t>(n >> 4)).U8(static_cast<uint32_t>(n << 4)); }

// An utterance: blocks, a silence, an edit (cut at the voice rate) and more blocks.
void Utterance(SeedBytes& b, bool edit) {
    Block(b, 1024);
    Block(b, 300);
    b.U8(3);
    b.U8(2).U8(1);  // a command other than an edit
    if (edit) b.U8(2).U8(0).U8(0).Be32(100).Be32(200).U8(0).Be32(0);
    Block(b, 777);
    b.U8(4);
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_postprocstage) {
    // Rates (indexes into 8000, 16000, 22050, 24000), then the resampling and echo bytes.
    const struct {
        const char* name;
        uint8_t voice, output, resamp, echo;
    } chains[] = {
        {"plain", 1, 1, 1, 1},         {"down", 1, 0, 1, 1},       {"up", 0, 2, 1, 1},
        {"channel-resampled", 1, 1, 30, 1}, {"echo", 3, 3, 1, 120}, {"all", 2, 1, 9, 50},
    };
    for (const auto& c : chains) {
        SeedBytes b;
        b.U8(c.voice).U8(c.output).U8(c.resamp).U8(c.echo);
        Utterance(b, false);
        Utterance(b, true);
        seeds.Add(c.name, b.Bytes());
    }
    // A fade and a silence longer than one pass of the editing step, through a resampler:
    // the fade tables and a further memory block stay with the instance, not with the run.
    SeedBytes b;
    b.U8(1).U8(1).U8(0).U8(1);  // channel resampling by half
    b.U8(2).U8(0).U8(4).Be32(0).Be32(500).U8(0).Be32(0);    // logarithmic fade-in
    b.U8(2).U8(0).U8(1).Be32(0).Be32(50000).U8(0).Be32(0);  // silence
    Block(b, 600);
    b.U8(4);
    seeds.Add("fade-long-silence", b.Bytes());
}
