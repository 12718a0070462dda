// Seeds of fuzz_pa_text: phonetic texts of the target's alphabet, with and
// without separators, and symbol pairs that read as IPA segments.
#include <string>

#include "fuzz/seeds/SeedWriter.h"

MIRT_FUZZ_SEEDS(fuzz_pa_text) {
    seeds.Add("plain", "aItSxyz\xC3\xA4 a t");
    seeds.Add("separated", "aI-tS-xyz--\xC3\xA4- -a");
    // Pairs: the first byte % 12 - 1 is the symbol, bit 0 of the second adds 256.
    std::string ipa;
    for (const char s : {2, 3, 8, 4, 5, 6, 1, 7, 0, 11}) ipa += std::string{s, '\0'};
    seeds.Add("ipa", ipa);
}
