// Seeds of fuzz_wordana: a two-word lexicon with a separator morpheme, a
// morpheme loop of the automaton and an identity transducer of a few symbols,
// over tokens that use them, in each output mode.
#include <string>

#include "fuzz/seeds/SeedWriter.h"
#include "tests/support/FixtureWords.h"

MIRT_FUZZ_SEEDS(fuzz_wordana) {
    (void)ctx;
    const mirt::testsupport::FixtureWords words;
    const auto nSyms = static_cast<char>(words.Graphemes().size());
    const auto sym = [&](const char* g) { return static_cast<char>(words.Sym(g)); };
    const auto cat = [&](const char* c) { return static_cast<char>(words.Cat(c)); };
    // Graphemes are given by their index in the table, token symbols as (symbol - 1) or nSyms for symbol 1.
    const auto index = [&](const char* g) { return static_cast<char>(words.Sym(g) - 1); };
    std::string body;
    body += std::string{3, 2, index("a"), index("b"), cat("N"), 1, 1};
    body += std::string{2, index("c"), index("d"), cat("N"), 1, 1};
    body += std::string{1, index("-"), cat("PUNCT"), 0, 0};
    body += std::string{4, cat("START"), cat("N"), cat("N"), 0, cat("N"), cat("N"), cat("N"), 0};
    body += std::string{cat("N"), cat("N"), cat("PUNCT"), 0, cat("N"), cat("END"), 0, 0};
    body += std::string{6, sym("a"), sym("a"), 1, sym("b"), sym("b"), 2, sym("c"), sym("c"), 3, sym("d"), sym("d"), 4};
    body += std::string{sym("#"), sym("#"), 5, sym("-"), sym("-"), 6};
    body += std::string{6, 1, 2, 2, 2, 2, 2, 2};
    body += std::string{1};
    body += std::string{nSyms, static_cast<char>(sym("b") - 1), 0};
    body += std::string{static_cast<char>(sym("c") - 1), static_cast<char>(sym("d") - 1), nSyms, 0};
    body += std::string{nSyms, static_cast<char>(sym("b") - 1), static_cast<char>(sym("-") - 1),
                        static_cast<char>(sym("c") - 1), static_cast<char>(sym("d") - 1), 0};
    for (char mode = 0; mode < 3; ++mode) seeds.Add("mode" + std::to_string(mode), std::string(1, mode) + body);
}
