// Seeds of fuzz_userlex: user lexicon files with both alphabet lines, "(" before
// the written form and bad phones, and a phonetic-exceptions file.
#include "fuzz/seeds/SeedWriter.h"

MIRT_FUZZ_SEEDS(fuzz_userlex) {
    (void)ctx;
    seeds.Add("sampa", "! demo\n:SAMPA\nN tomato t@mA:t@U\nPRE un Vn\nN ( chin tSIn\n");
    seeds.Add("own", ":MIRTPA\nN tomato t@mA:t@_U\nN boat b@_Ut\n:SAMPA\nN pot pQt\nX a b\nN leer\n");
    seeds.Add("exceptions", "! exceptions\nXX 'a:' \"a\"\nXX 'e' 'i' more\n");
}
