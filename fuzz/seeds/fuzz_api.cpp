// Seeds of fuzz_api: a short text through every export and encoding of the
// target, language detection of German text, and the two configuration names.
#include <cstdint>
#include <string>

#include "fuzz/seeds/SeedWriter.h"

namespace {

// The text in units of unitSize bytes (low byte first), each character one unit.
std::string Units(const std::string& text, int32_t unitSize) {
    std::string out;
    for (const char c : text) {
        out += c;
        out.append(static_cast<std::size_t>(unitSize - 1), '\0');
    }
    return out;
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_api) {
    const std::string text = "Hello, world. 12 a: xyz t_S!";
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xE2\x82\xAC 5";
    for (int32_t encoding = 0; encoding < 5; ++encoding) {
        const int32_t lowUnit = encoding == 1 ? 2 : 1;
        const int32_t highUnit = encoding == 2 ? 2 : encoding == 3 ? 4 : 1;
        for (int32_t op = 0; op < 4; ++op) {
            if (op < 2 && encoding > 2) continue;
            const int32_t unit = op < 2 ? lowUnit : highUnit;
            const std::string& body = (op < 2 ? encoding == 0 : encoding == 1) ? utf8 : text;
            seeds.Add("synth" + std::to_string(op) + "-" + std::to_string(encoding),
                      std::string(1, static_cast<char>(op + 8 * encoding)) + Units(body, unit));
        }
    }
    seeds.Add("detect", std::string(1, '\4') + "Der schnelle braune Fuchs springt \xC3\xBC" "ber den Hund");
    seeds.Add("detect-utf16", std::string(1, static_cast<char>(4 + 8)) + Units("die Katze", 2));
    seeds.Add("by-voice", std::string(1, '\5') + "The quick brown fox");
    seeds.Add("config-voice", std::string(1, '\6') + "voice");
    seeds.Add("config-det", std::string(1, '\6') + "det");
    seeds.Add("native", std::string(1, '\7') + "Stra\xDF" "e");
}
