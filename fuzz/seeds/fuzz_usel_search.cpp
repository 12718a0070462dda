// Seeds of fuzz_usel_search: a corpus of consecutive elements with one context pair per
// element, held in memory or in the corpus file, and phrases of its phones: plain, in
// two passes, with static units, or as explicit units with a scope.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seeds/SeedWriter.h"

namespace {

void Int(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Variant {
    bool inMemory = true;
    int traceLevel = 0;
    int mode = 0;
    bool second = false;     // a second parameter record
    bool statics = false;    // a static unit table
    bool scUnits = false;    // the second phrase as explicit units with a scope
    bool tones = false;      // tone terms with weights near the 32-bit limits
};

std::string Seed(const Variant& v) {
    const bool inMemory = v.inMemory;
    const int traceLevel = v.traceLevel;
    const std::vector<int> phones = {3, 5, 4, 6, 3, 7, 4, 5, 3, 6, 4, 7};
    std::string s;
    s += static_cast<char>(traceLevel);
    s += static_cast<char>(inMemory ? 1 : 0);
    std::vector<std::pair<int, uint32_t>> words = {{0, 2}, {1, 4}, {6, 50}, {8, 5}, {36, 100}, {37, 50}, {38, 100}};
    if (v.tones) words.insert(words.end(), {{47, 1}, {48, 0x7FFFFFFF}, {49, 0x7FFFFFFF}, {52, 0x80000000u}});
    s += static_cast<char>(words.size());
    for (const auto& [k, w] : words) {
        s += static_cast<char>(k);
        Int(s, w);
    }
    // Tone costs: row, column, 16-bit value.
    const std::vector<std::vector<int>> tones = {{0, 0, 0x7F, 0xFF}, {16, 16, 0x80, 0x00}, {0, 16, 0x00, 0x04}};
    s += static_cast<char>(v.tones ? tones.size() : 0);
    for (const auto& t : v.tones ? tones : std::vector<std::vector<int>>{}) {
        for (int b : t) s += static_cast<char>(b);
    }
    s += static_cast<char>(0);  // no properties
    s += static_cast<char>(phones.size());
    for (size_t i = 0; i < phones.size(); ++i) {
        const int phL = i > 0 ? phones[i - 1] : 2;
        const int phR = i + 1 < phones.size() ? phones[i + 1] : 2;
        s += static_cast<char>(i == 0 ? 0 : 1);
        Int(s, (7u << 23) | (2u << 21) | (1u << 26));
        Int(s, 0);
        s += static_cast<char>(phones[i] + 1);
        s += static_cast<char>(phL + 1);
        s += static_cast<char>(phR + 1);
        Int(s, 500);
        s += std::string("\x50\x50\x14\x14", 4);
        std::string f(28, '\0');
        f[3] = static_cast<char>(i);
        f[4] = f[5] = f[6] = 0x50;
        f[11] = static_cast<char>(0xF4);
        f[10] = 1;
        f[16] = static_cast<char>(0x27 | (i > 0 ? 0x40 : 0) | (i + 1 < phones.size() ? 0x80 : 0));
        f[17] = 7;
        s += f;
    }
    for (int table = 0; table < 2; ++table) {
        s += static_cast<char>(phones.size());
        for (size_t i = 0; i < phones.size(); ++i) {
            const int phL = i > 0 ? phones[i - 1] : 2;
            s += static_cast<char>(phones[i] + 1);
            s += static_cast<char>(phL + 1);
            s += static_cast<char>(i);
            s += static_cast<char>(i > 0 ? i - 1 : 0);
            s += static_cast<char>(1);
            s += static_cast<char>(i > 0 ? 1 : 0);
        }
    }
    s += std::string(2, '\0');     // no damage
    s += std::string(4, '\0');     // no run limits
    s += static_cast<char>(0);     // one length entry
    s += static_cast<char>(2);
    s += static_cast<char>(0);
    s += std::string(11, '\x05');
    s += static_cast<char>(1);     // no cycle
    s += static_cast<char>(v.mode);
    s += static_cast<char>(v.second ? 1 : 0);  // the second record: the first one's words
    if (v.statics) {
        // Row, list, key phones A and B (+1), four indices: pairs and singles of the phrase's phones.
        const std::vector<std::vector<int>> entries = {
            {3, 1, 5 + 1, 4 + 1, 0, 1, -1, -1}, {3, 0, 5 + 1, 0, 4, -1, -1, -1}, {5, 0, 4 + 1, 0, 1, 2, 3, 60},
            {4, 0, 6 + 1, 0, 2, -1, -1, -1},    {1, 0, 3 + 1, 0, 5, -1, -1, -1}};
        s += static_cast<char>(entries.size());
        for (const auto& e : entries) {
            for (int b : e) s += static_cast<char>(b);
        }
    } else {
        s += static_cast<char>(0);
    }
    for (int item = 0; item < 2; ++item) {
        const bool sc = v.scUnits && item == 1;
        s += static_cast<char>(sc ? 0 : 1);  // a phone list, or explicit units
        s += static_cast<char>(sc ? 8 : 6);
        for (int k = 0; k < 6; ++k) {
            if (sc && (k == 2 || k == 4)) s += static_cast<char>(1);  // a syllable boundary
            s += static_cast<char>(24 + phones[k + item] - 1);
        }
        if (!sc) continue;
        s += static_cast<char>(0);  // two entries per phone, to select, the scope on phones 2 and 3
        for (int k = 0; k < 12; ++k) s += static_cast<char>(k == 4 || k == 7 ? 0 : 3);
        s += static_cast<char>(1 + 8);  // all eight parts
        for (int k = 0; k < 8; ++k) s += static_cast<char>(1 + 2);
    }
    return s;
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_usel_search) {
    (void)ctx;
    seeds.Add("memory", Seed({}));
    seeds.Add("file", Seed({.inMemory = false}));
    seeds.Add("traced", Seed({.traceLevel = 3}));
    seeds.Add("twopass", Seed({.inMemory = false, .mode = 1, .second = true}));
    seeds.Add("static", Seed({.traceLevel = 1, .mode = 2, .statics = true}));
    seeds.Add("scope", Seed({.second = true, .scUnits = true}));
    seeds.Add("scope-file", Seed({.inMemory = false, .traceLevel = 2, .mode = 2, .statics = true, .scUnits = true}));
    seeds.Add("tones", Seed({.traceLevel = 3, .mode = 1, .second = true, .tones = true}));
}
