// Seeds of fuzz_soundfile: WAV and AU files in each sample encoding.
#include <utility>
#include <vector>

#include "fuzz/seeds/SeedWriter.h"
#include "runtime/SDInOut.h"

MIRT_FUZZ_SEEDS(fuzz_soundfile) {
    using mirt::SDInOut::SampleEncoding;
    mirt::SDInOut::Init(ctx);
    std::vector<int16_t> samples(400);
    // A ramp that repeats every 40 samples, from -30000 to 39 * 1500 - 30000 = 28500, so it stays
    // within 16 bits. The arithmetic is unsigned and wraps for the lower half; the cast brings the
    // negative values back.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i % 40) * 1500 - 30000);
    const std::pair<const char*, SampleEncoding> encodings[] = {
        {"lin", SampleEncoding::Lin}, {"mulaw", SampleEncoding::MuLaw}, {"alaw", SampleEncoding::ALaw}};
    for (const char* ending : {".wav", ".au"}) {
        for (const auto& [name, encoding] : encodings) {
            mirt::SDInOut::SDStream* s = nullptr;
            bool ok = false;
            // The stream writes straight to a path in the seed directory, so there is no seeds.Add
            // here.
            mirt::SDInOut::OpenOutput(ctx, seeds.PathOf(std::string(name) + ending), 16000, encoding, s, ok);
            if (!ok) continue;
            mirt::SDInOut::PutSamples(ctx, s, static_cast<int32_t>(samples.size()), samples.data(), ok);
            mirt::SDInOut::CloseOutput(ctx, s);
        }
    }
}
