// Seeds of fuzz_userlex: user lexicon files with comments, both alphabet lines,
// "(" before the written form, bad phones and entries of both categories, and
// phonetic-exceptions files.
#include "fuzz/seeds/SeedWriter.h"

MIRT_FUZZ_SEEDS(fuzz_userlex) {
    (void)ctx;
    seeds.Add("user", "! my words\n:MIRTPA\nn Haus haUs\nN ( Boot bo:t\n\nPRE Vor fo:6\nX foo bar\nN Leer\n   N   Zelt   tsElt   ");
    seeds.Add("sampa", "! demo\n:SAMPA\nN tomato t@mA:t@U\nPRE un Vn\nN ( chin tSIn\n");
    seeds.Add("own", ":MIRTPA\nN tomato t@mA:t@_U\nN boat b@_Ut\n:SAMPA\nN pot pQt\nX a b\nN leer\n");
    seeds.Add("exceptions", "! exceptions\nxx 'a:' \"a\"\nXX 'e' 'i' more\nYY 'o' 'u'\nXX '' 'u'\nXX 'o\n");
}
