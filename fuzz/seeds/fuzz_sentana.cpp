// Seeds of fuzz_sentana: the English fixture grammar over "the dog barks",
// a full stop and a marker, with and without follow pairs, and a phonetic
// input around two words.
#include <string>

#include "fuzz/seeds/SeedWriter.h"
#include "tests/support/FixtureGrammar.h"

MIRT_FUZZ_SEEDS(fuzz_sentana) {
    (void)ctx;
    mirt::testsupport::FixtureWords words;
    const mirt::testsupport::FixtureGrammar grammar(words);
    const auto cat = [&](const char* c) { return static_cast<char>(words.Cat(c)); };
    std::string rules{static_cast<char>(grammar.spec.rules.size())};
    for (const auto& r : grammar.spec.rules) {
        rules += std::string{static_cast<char>(r.lhs), static_cast<char>(r.rhs1), static_cast<char>(r.rhs2), 1, 0, 0, 0, 0};
    }
    // A reading from 0 to 3 (bytes 2 and 4) of one category with one entry of word w.
    const auto reading = [&](const char* category, char w) {
        return std::string{0, 2, 4, 0, cat(category), 1, 1, 0, w, 3} + std::string{2};
    };
    const std::string sentence = reading("DET", 0) + reading("N", 1) + reading("V", 2);
    const std::string stop{3, 0};
    const std::string marker{4, 0, 0, 0, 0};
    const std::string head = std::string{0} + rules + std::string{cat("S")};
    seeds.Add("sentence", head + std::string{0, 0, 0} + sentence + stop + marker);
    seeds.Add("pairs", head + std::string{1, 1, cat("NP"), cat("V"), 0} + sentence + stop);
    const std::string start{4, 2, 0, 1, 0};
    const std::string end{4, 3, 0, 0, 0};
    seeds.Add("phoneme", head + std::string{0, 0, 0} + start + reading("DET", 0) + reading("N", 1) + end + "\x07");
}
