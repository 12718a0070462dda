// Seeds of fuzz_lexicon: compressed lexicons of a few related words, with and
// without parent distances, inline or external phonetic strings, probed with a word.
#include <cstdint>
#include <string>

#include "fuzz/seeds/SeedWriter.h"
#include "lingware/MIRTLex.h"
#include "tools/lingwrite/LexiconBuilder.h"

MIRT_FUZZ_SEEDS(fuzz_lexicon) {
    mirt::MIRTLex::Init(ctx);
    mirt::MIRTLex::Lexicon* lex = mirt::lingwrite::BuildLexicon(
        ctx, {{"a", 1, 0, "a:"}, {"ab", 2, 1, "ab"}, {"abc", 1, 2, "abk"}, {"b", 3, 0, ""}, {"haus", 1, 1, "haUs"},
              {"h\xC3\xA4user", 2, 0, "hOYz6"}, {"abc", 4, 4, "x"}});
    for (uint8_t mode = 0; mode < 4; ++mode) {
        const mirt::lingwrite::PackedLexicon packed = mirt::lingwrite::EncodeLexicon(ctx, lex, (mode & 1) != 0, (mode & 2) == 0);
        const std::string probe = mode < 2 ? "abc" : "h\xC3\xA4user";
        std::string bytes{static_cast<char>(mode), static_cast<char>(probe.size())};
        bytes += probe;
        bytes.append(packed.bytes.begin(), packed.bytes.end());
        seeds.Add("lexicon" + std::to_string(mode), bytes);
    }
    mirt::MIRTLex::DisposeLexicon(ctx, lex);
}
