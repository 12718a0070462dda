// Seeds of fuzz_phonconv: a mode byte, a capacity byte and phonetic text.
#include <string>

#include "fuzz/seeds/SeedWriter.h"

MIRT_FUZZ_SEEDS(fuzz_phonconv) {
    (void)ctx;
    const char* texts[] = {"h@-l@U", "(en-US)D@(de)aU", "t_Si:z#D\xC3\xA6t", "k{t", "a..b.", "(en_GB)h@ l@U",
                           "{L:en-US}~a:^t_", ("t\xCD\xA1\xCA\x83" "a\xC9\xAA")};
    int n = 0;
    for (const char* t : texts) {
        const std::string bytes = std::string(1, static_cast<char>(n * 3)) + std::string(1, static_cast<char>(40)) + t;
        seeds.Add("text" + std::to_string(n++), bytes);
    }
}
