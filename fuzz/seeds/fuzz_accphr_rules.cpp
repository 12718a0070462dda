// Seeds of fuzz_accphr_rules: a rule raising the pitch of NP's first word in
// the one scenario of a domain, over "the dog barks." (S(NP(DET N) V)), and
// the same sentence with traces and without rules.
#include <string>

#include "fuzz/seeds/SeedWriter.h"

MIRT_FUZZ_SEEDS(fuzz_accphr_rules) {
    (void)ctx;
    const std::string sets = std::string{2, 0, 0} + std::string{1, 1, 1, 1} + std::string{1, 1, 1, 5, 0, 1};
    const std::string rule = std::string{1, 1, 12, 0, 0, '\xFF', 0, '\xFF', 0, '\xFF', 0, 0, 0, 0, 0, 1, 5, 2, 0, 1, 0, 0};
    const std::string tree = std::string{4, 11, 4, 12, 1, 3, 2, 7, 7, 0, 1, 4, 3, 4, 0, 1, 0, 1, 5, 2, 4, 6, 0};
    const std::string sentence = std::string{1, 1, 2};
    seeds.Add("pitch", std::string{0} + sets + rule + sentence + tree);
    seeds.Add("traced", std::string{2} + sets + rule + sentence + tree);
    seeds.Add("plain", std::string{1, 2, 0, 0, 0, 0, 0, 0, 1, 2} + tree);
}
