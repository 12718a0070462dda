// Seeds of fuzz_accphr: S(N V) with stressed phones and a full stop, once
// plain and once with traces, a category pattern and a rule set.
#include <string>

#include "fuzz/seeds/SeedWriter.h"
#include "tests/support/FixtureAccent.h"

MIRT_FUZZ_SEEDS(fuzz_accphr) {
    (void)ctx;
    mirt::testsupport::FixtureWords words;
    mirt::testsupport::FixtureGrammar grammar(words);
    const mirt::testsupport::FixtureAccent accent(words, grammar);
    const auto cat = [&](const char* c) { return static_cast<char>(words.Cat(c)); };
    // A tree item: one root S over the words N (' d O: -) and V (' @) with a full stop before V.
    const std::string tree = std::string{0, 0, cat("S"), 1, 2} + std::string{cat("N"), 0, 4, 1, 3, 4, 0, 0} +
                             std::string{cat("V"), 0, 2, 1, 5, 1, 1, 0};
    const std::string stop{2, 0, 0};
    const std::string finish{3};
    seeds.Add("plain", std::string{0, 2, 0, 0, 0} + tree + stop + finish);
    // Traces, switch 76, one property, one S pattern [S(*IN(word 1) *SEQ)], a rule set.
    const std::string pattern =
        std::string{cat("S"), 0, 5, cat("S"), 0, 2} + std::string{4, 0, 1, 0, 1, 0} + std::string{1, 0, 0};
    seeds.Add("patterns", std::string{2, 1, 20, 1, cat("N"), 1, 1, 1} + pattern + std::string{1} + tree + stop + finish);
}
