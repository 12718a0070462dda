// Seeds of fuzz_userlex: a user lexicon with comments, alphabet lines and
// entries of both categories, and a phonetic-exceptions lexicon.
#include "fuzz/seeds/SeedWriter.h"

MIRT_FUZZ_SEEDS(fuzz_userlex) {
    seeds.Add("user", "! my words\n:MIRTPA\nn Haus haUs\nN ( Boot bo:t\n\nPRE Vor fo:6\nX foo bar\nN Leer\n   N   Zelt   tsElt   ");
    seeds.Add("exceptions", "! exceptions\nxx 'a:' \"a\"\nXX 'e' 'i' more\nYY 'o' 'u'\nXX '' 'u'\nXX 'o\n");
}
