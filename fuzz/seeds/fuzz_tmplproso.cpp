// Seeds of fuzz_tmplproso: a built set whose two recorded syllables, syllable
// template and phrase template fit the phrase "t a | n e _ t a", and a set of raw
// template phones. Bytes in the order the target reads them.
#include <string>
#include <vector>

#include "fuzz/seeds/SeedWriter.h"

namespace {

std::string Bytes(const std::vector<int>& values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v & 0xFF);
    return s;
}

// Templates, context slots, seed, base F0, trace switches and the phone list shared by the seeds.
const std::vector<int> kRest = {
    0, 0,                                                // no table changes, no class properties
    1, 0, 4, 2, 2, 0, 100, 0, 10, 0, 5, 0,               // a syllable template: accCl 0, sentT 4, any onset and coda
    200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 200, 0,
    1, 0, 0, 200, 0, 0, 0, 100, 0,                       // a phrase template of F0 200
    1, 0, 7, 0, 0, 0, 120, 0, 2, 1,                      // slots 1 and 0, seed 7, base F0 120, level 2, messages on
    4, 4, 4, 2, 0, 0, 4, 5, 4, 3, 2, 1, 1, 3, 4, 2, 0, 4, 2};  // t a | n e _ t(context) a

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_tmplproso) {
    (void)ctx;
    // Built: one phrase of the syllables "t a" and "n e"; kind 0, base F0 100.
    std::vector<int> built = {0, 1, 2, 1, 4, 50, 2, 100, 1, 5, 70, 3, 150, 1, 100, 0};
    built.insert(built.end(), kRest.begin(), kRest.end());
    seeds.Add("built", Bytes(built));
    // Raw: a separator, the entries t (50 ms) and a (100 ms), a separator.
    std::vector<int> raw = {1, 7, 1, -1, 1, -50, 1, 0, 1, 5, 1, -100, 1, 0, 1, 3, 0, 1, 100, 0};
    raw.insert(raw.end(), kRest.begin(), kRest.end());
    seeds.Add("raw", Bytes(raw));
}
