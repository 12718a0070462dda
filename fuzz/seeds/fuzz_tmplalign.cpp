// Seeds of fuzz_tmplalign: the phrase "t E n" transcribed as "(en-US)tEn" and as
// "(en-US)tE(de-DE)n" against a set that recorded it. Bytes in the order the target reads them.
#include <string>
#include <vector>

#include "fuzz/seeds/SeedWriter.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"

namespace {

std::string Bytes(const std::vector<int>& values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v & 0xFF);
    return s;
}

int PhoneByte(const char* name) { return mirt::lingwrite::EnglishPhoneSym(name) - 1; }

std::vector<int> Seed(const std::vector<int>& transcription, int deSet) {
    std::vector<int> b = {100, 0, 100, 0, 1, 1};  // penalties 100 and 100, whole units, hints
    // en: one phrase of one syllable "t E n" (50, 100, 60 ms); de: none.
    b.insert(b.end(), {1, 1, 2, 0, 50, 1, 100, 2, 60, 0, deSet, 0, 1});  // de-DE set, slot 1, trace level 1
    b.insert(b.end(), {3, PhoneByte("t"), static_cast<int>(transcription.size())});
    b.insert(b.end(), transcription.begin(), transcription.end());
    b.insert(b.end(), {7, PhoneByte("E"), 7, PhoneByte("n"), 5, PhoneByte("s")});  // PHONEMEEND on "s"
    return b;
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_tmplalign) {
    (void)ctx;
    // Pieces: 0 "(en-US)", 1 "(de-DE)", 5 "t", 6 "E", 7 "n".
    seeds.Add("aligned", Bytes(Seed({0, 5, 6, 7}, 0)));
    seeds.Add("switch", Bytes(Seed({0, 5, 6, 1, 7}, 1)));
}
