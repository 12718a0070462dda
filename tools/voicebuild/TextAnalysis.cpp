#include "tools/voicebuild/TextAnalysis.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>

#include "runtime/MIRTMem.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tools/voicebuild/english/EnglishGraphemes.h"
#include "tools/voicebuild/english/EnglishTransducer.h"
#include "tools/voicebuild/Contractions.h"

namespace mirt::voicebuild {
namespace {

namespace KD = MIRTKnowlDef;
using lingwrite::LexWord;

// Word categories of the readings, and what the part-of-speech tags and the
// dictionary's parts of speech become.
const std::map<std::string, std::string>& TagCategories() {
    static const std::map<std::string, std::string> map = {
        {"nn", "N"},    {"nns", "N"},    {"nnp", "N"},    {"nnps", "N"},   {"fw", "N"},    {"sym", "N"},
        {"ls", "N"},    {"vb", "V"},     {"vbd", "V"},    {"vbg", "V"},    {"vbn", "V"},   {"vbp", "V"},
        {"vbz", "V"},   {"md", "AUX"},   {"jj", "ADJ"},   {"jjr", "ADJ"},  {"jjs", "ADJ"}, {"rb", "ADV"},
        {"rbr", "ADV"}, {"rbs", "ADV"},  {"wrb", "WH"},   {"dt", "DET"},   {"pdt", "DET"}, {"wdt", "WH"},
        {"prp", "PRON"}, {"wp", "WH"},   {"ex", "PRON"},  {"in", "PREP"},  {"of", "PREP"}, {"rp", "PREP"},
        {"to", "PREP"}, {"cc", "CONJ"},  {"cd", "NUM"},   {"uh", "INTJ"},  {"pos", "POS"},
    };
    return map;
}
// How often each tag occurs in running text (percent, roughly as in the Wall
// Street Journal text the lexicon comes from): the lexicon gives P(word | tag),
// a reading's probability is P(tag | word), proportional to P(word | tag) P(tag).
const std::map<std::string, double>& TagPriors() {
    static const std::map<std::string, double> priors = {
        {"nn", 13.1},  {"in", 10.4}, {"of", 2.6},   {"nnp", 9.4}, {"dt", 8.4},  {"jj", 6.2},  {"nns", 6.0},
        {"cd", 3.7},   {"rb", 3.2},  {"vbd", 3.1},  {"vb", 2.7},  {"cc", 2.5},  {"prp", 2.6}, {"vbn", 2.1},
        {"vbz", 2.2},  {"to", 2.3},  {"vbg", 1.5},  {"vbp", 1.3}, {"md", 1.0},  {"pos", 0.9}, {"wdt", 0.5},
        {"jjr", 0.3},  {"rp", 0.3},  {"nnps", 0.3}, {"wp", 0.25}, {"wrb", 0.2}, {"jjs", 0.2}, {"rbr", 0.2},
        {"ex", 0.1},   {"rbs", 0.05}, {"pdt", 0.04}, {"fw", 0.02}, {"uh", 0.01}, {"sym", 0.01}, {"ls", 0.01},
    };
    return priors;
}

std::string DictCategory(const std::string& pos) {
    if (pos == "n") return "N";
    if (pos == "v" || pos == "v_p" || pos == "vl") return "V";
    if (pos == "j") return "ADJ";
    if (pos == "dt") return "DET";
    return "";
}

// Cost units per nat of a reading's -log probability; a reading costs at least 1.
constexpr double kReadingScale = 10.0;
constexpr int32_t kMaxReadingCost = 100;
// A dictionary part of speech that the part-of-speech lexicon does not give.
constexpr int32_t kDictOnlyCost = 30;

// Separators: value 1 ends a phrase, 2 a sentence; 3 only separates words
// ("well-known", quotes), so that no phrase boundary comes of it.
constexpr std::string_view kPhraseSeparators = ",;:()[]";
constexpr std::string_view kSentenceSeparators = ".!?";
constexpr std::string_view kWordSeparators = "-\"/";

// Own-alphabet names of the letters when a word is spelled.
const std::map<std::string, std::string>& LetterNames() {
    static const std::map<std::string, std::string> names = {
        {"a", "'e_I"},  {"b", "b'i:"},   {"c", "s'i:"},  {"d", "d'i:"},  {"e", "'i:"},   {"f", "'Ef"},
        {"g", "d_Z'i:"}, {"h", "'e_It_S"}, {"i", "'a_I"}, {"j", "d_Z'e_I"}, {"k", "k'e_I"}, {"l", "'El"},
        {"m", "'Em"},   {"n", "'En"},    {"o", "'@_U"},  {"p", "p'i:"},  {"q", "kj'u:"}, {"r", "'A:r"},
        {"s", "'Es"},   {"t", "t'i:"},   {"u", "j'u:"},  {"v", "v'i:"},  {"w", "d'V-b@l-ju:"}, {"x", "'Eks"},
        {"y", "w'a_I"}, {"z", "z'i:"},   {"\xC3\xA4", "'e_I"}, {"\xC3\xA9", "'i:"}, {"\xC3\x9F", "'Es"},
    };
    return names;
}

// What the text preprocessing puts after a letter or digit it spells.
constexpr const char* kSpelledMark = "\\/";
// The degree sign, and the typeset apostrophe, which is the apostrophe to the word analysis.
constexpr const char* kDegree = "\xC2\xB0";
constexpr const char* kTypesetApostrophe = "\xE2\x80\x99";

// Accented Latin letters (of Latin-1 and the ligature oe) and what they read as:
// their base letters, the capitals as the small letters.
const std::map<std::string, std::string>& AccentedLetters() {
    static const std::map<std::string, std::string> letters = [] {
        // Two bytes of UTF-8: every letter here is below U+0800.
        auto utf8 = [](uint32_t c) {
            return std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        };
        // U+00E0 to U+00FF; "ä" (E4) and "é" (E9) are letters of the voice, "÷" (F7) is none, nor "ð", "þ".
        const char* const bases[] = {"a", "a", "a", "a", "", "a", "ae", "c", "e", "", "e", "e", "i", "i", "i", "i",
                                     "", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "", "y"};
        std::map<std::string, std::string> m;
        for (uint32_t i = 0; i < 32; ++i) {
            if (bases[i][0] != '\0') m[utf8(0xE0 + i)] = bases[i];
            // The capitals (U+00C0 to U+00DE); "ÿ" has none in Latin-1.
            if (i < 31 && i != 0x17) m[utf8(0xC0 + i)] = bases[i][0] != '\0' ? bases[i] : utf8(0xE0 + i);
        }
        m.erase(utf8(0xD0));  // "Ð"
        m.erase(utf8(0xDE));  // "Þ"
        m[utf8(0x153)] = "oe";
        m[utf8(0x152)] = "oe";
        return m;
    }();
    return letters;
}

const char* const kUnits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
const char* const kTeens[] = {"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                              "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char* const kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
const char* const kOrdUnits[] = {"", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"};
const char* const kOrdTeens[] = {"tenth",     "eleventh",  "twelfth",     "thirteenth", "fourteenth",
                                 "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
const char* const kOrdTens[] = {"",         "",          "twentieth", "thirtieth", "fortieth",
                                "fiftieth", "sixtieth",  "seventieth", "eightieth", "ninetieth"};
const char* const kScales[] = {"", "thousand", "million"};
constexpr int32_t kLevels = 3;

// Phone strings of the dictionary's words, for the number morphemes.
class Phones {
public:
    explicit Phones(const std::vector<DictWord>& dict) {
        for (const DictWord& w : dict) strings_.emplace(w.word, PronString(w.prons.front()));
    }
    std::string operator()(const std::string& word) const {
        const auto it = strings_.find(word);
        if (it == strings_.end()) throw std::runtime_error("the dictionary lacks the word '" + word + "'");
        return it->second;
    }
    // The words' phones as one word: syllables of the words after the first begin with "-".
    std::string Join(std::initializer_list<std::string> words) const {
        std::string out;
        for (const std::string& w : words) {
            if (w.empty()) continue;
            if (!out.empty()) out += "-";
            out += (*this)(w);
        }
        return out;
    }

private:
    std::map<std::string, std::string> strings_;
};

std::string Cardinal(const Phones& ph, int32_t n) {
    if (n < 10) return ph(kUnits[n]);
    if (n < 20) return ph(kTeens[n - 10]);
    if (n % 10 == 0) return ph(kTens[n / 10]);
    return ph.Join({kTens[n / 10], kUnits[n % 10]});
}
std::string Ordinal(const Phones& ph, int32_t n) {
    if (n < 10) return ph(kOrdUnits[n]);
    if (n < 20) return ph(kOrdTeens[n - 10]);
    if (n % 10 == 0) return ph(kOrdTens[n / 10]);
    return ph.Join({kTens[n / 10], kOrdUnits[n % 10]});
}
std::string OrdinalSuffix(int32_t n) {
    const int32_t last2 = n % 100;
    if (last2 >= 11 && last2 <= 13) return "th";
    switch (n % 10) {
        case 1: return "st";
        case 2: return "nd";
        case 3: return "rd";
        default: return "th";
    }
}
std::string TwoDigits(int32_t n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }
std::string JoinPhones(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "-" + b;
}

}  // namespace

TextAnalysis::TextAnalysis(const std::vector<DictWord>& dict, const std::map<std::string, std::vector<TagProb>>& pos,
                           const std::vector<Chunk>& chunks) {
    for (const char* c : {"START", "END", "N", "V", "AUX", "ADJ", "ADV", "DET", "PRON", "PREP", "CONJ", "NUM", "INTJ",
                          "POS", "SPELL", "WH"}) {
        AddCategory(c);
    }
    BuildGraphemes();
    BuildFullForms(dict, pos);
    BuildNumbers(dict);
    BuildChunks(chunks);
    BuildSpelling(dict);
    BuildGrammar();
    BuildAccentPatterns();
}

int32_t TextAnalysis::AddCategory(const std::string& name) {
    const int32_t sym = Category(name);
    if (sym > 0) return sym;
    categories_.push_back(name);
    return static_cast<int32_t>(categories_.size());
}

int32_t TextAnalysis::Grapheme(const std::string& text) const {
    const auto it = std::find(graphemes_.begin(), graphemes_.end(), text);
    return it == graphemes_.end() ? -1 : static_cast<int32_t>(it - graphemes_.begin()) + 1;
}

int32_t TextAnalysis::Category(const std::string& name) const {
    const auto it = std::find(categories_.begin(), categories_.end(), name);
    return it == categories_.end() ? -1 : static_cast<int32_t>(it - categories_.begin()) + 1;
}

void TextAnalysis::AddTransition(const std::string& from, const std::string& to, const std::string& symbol,
                                 int32_t cost) {
    transitions_.push_back({static_cast<int16_t>(AddCategory(from)), static_cast<int16_t>(AddCategory(to)),
                            static_cast<int16_t>(symbol.empty() ? 0 : AddCategory(symbol)), cost});
}

void TextAnalysis::BuildGraphemes() {
    // The fixture's characters; "#" is kept for the termination symbol, which text never contains.
    // Letters are letters with vowel (type 1): spelled, they carry the mark of spelled letters.
    std::vector<lingwrite::GraphemeSpec> specs;
    for (const lingwrite::GraphemeSpec& g : lingwrite::EnglishGraphemes()) {
        if (g.text == kTermination) continue;
        specs.push_back(g);
        if (specs.back().type == 2) specs.back().type = 1;
    }
    // The degree sign, and the accented Latin letters, which read as their base letters.
    specs.push_back({kDegree, 5});
    specs.push_back({kTypesetApostrophe, 5});
    for (const auto& [letter, base] : AccentedLetters()) specs.push_back({letter, 1});
    for (const lingwrite::GraphemeSpec& g : specs) graphemes_.push_back(g.text);
    graphemes_.push_back(kTermination);
    for (const lingwrite::GraphemeSpec& g : specs) {
        const int32_t sym = Grapheme(g.text);
        props_.push_back({sym, kPropType, g.type});
        if (g.subType >= 0) props_.push_back({sym, kPropSubType, g.subType});
        if (g.digit >= 0) props_.push_back({sym, kPropDigit, g.digit});
        if (const auto it = AccentedLetters().find(g.text); it != AccentedLetters().end()) {
            // One value per letter of the base ("æ" becomes "a", "e"); "é" and "ä" are letters of their own.
            const std::string& base = it->second;
            for (size_t at = 0; at < base.size();) {
                const size_t len = static_cast<unsigned char>(base[at]) < 0x80 ? 1 : 2;
                props_.push_back({sym, kPropExpansion1, Grapheme(base.substr(at, len))});
                at += len;
            }
        }
        if (g.text == kTypesetApostrophe) props_.push_back({sym, kPropExpansion1, Grapheme("'")});
        const char c = g.text[0];
        if (g.text.size() == 1 && c >= 'A' && c <= 'Z') {
            props_.push_back({sym, kPropExpansion1, Grapheme(std::string(1, static_cast<char>(c - 'A' + 'a')))});
        }
        if (g.text.size() == 1 && kPhraseSeparators.find(c) != std::string_view::npos) {
            props_.push_back({sym, kPropSeparator, 1});
        }
        if (g.text.size() == 1 && kSentenceSeparators.find(c) != std::string_view::npos) {
            props_.push_back({sym, kPropSeparator, 2});
        }
        if (g.text.size() == 1 && kWordSeparators.find(c) != std::string_view::npos) {
            props_.push_back({sym, kPropSeparator, 3});
        }
    }
}

void TextAnalysis::BuildFullForms(const std::vector<DictWord>& dict,
                                  const std::map<std::string, std::vector<TagProb>>& pos) {
    for (const DictWord& w : dict) {
        // The categories of the part-of-speech lexicon with their share of the word's probability.
        std::map<std::string, double> share;
        double total = 0;
        if (const auto it = pos.find(w.word); it != pos.end()) {
            for (const TagProb& t : it->second) {
                const auto cat = TagCategories().find(t.tag);
                const auto prior = TagPriors().find(t.tag);
                if (cat == TagCategories().end() || prior == TagPriors().end()) continue;
                const double p = std::exp(t.logProb) * prior->second;
                share[cat->second] += p;
                total += p;
            }
        }
        std::map<std::string, int32_t> costs;
        for (const auto& [cat, p] : share) {
            const double c = 1.0 + std::round(-std::log(p / total) * kReadingScale);
            costs[cat] = static_cast<int32_t>(std::min<double>(c, kMaxReadingCost));
        }
        for (const Pron& p : w.prons) {
            const std::string cat = DictCategory(p.pos);
            if (!cat.empty() && costs.count(cat) == 0) costs[cat] = kDictOnlyCost;
        }
        if (costs.empty()) costs["N"] = 1;
        for (const auto& [cat, cost] : costs) {
            // The pronunciation given for this part of speech, else the first without one, else the first.
            const Pron* pron = nullptr;
            for (const Pron& p : w.prons) {
                if (pron == nullptr && DictCategory(p.pos) == cat) pron = &p;
            }
            for (const Pron& p : w.prons) {
                if (pron == nullptr && p.pos == "nil") pron = &p;
            }
            if (pron == nullptr) pron = &w.prons.front();
            fullForms_.push_back({w.word, Category(cat), cost, PronString(*pron)});
        }
        ++counts_.fullFormWords;
    }
    // Contractions keep their apostrophe, so that "we'll" is not the dictionary's "well".
    for (const Contraction& c : Contractions(dict)) {
        fullForms_.push_back({c.spelling, Category(c.category), 1, PronString(c.pron)});
        ++counts_.fullFormWords;
    }
    counts_.fullForms = static_cast<int32_t>(fullForms_.size());
}

void TextAnalysis::BuildNumbers(const std::vector<DictWord>& dict) {
    // A number is read group by group of three digits: a leading group of one to
    // three digits, then full groups. Each group ends with the word of its scale
    // (thousand, million), carried by the group's last morpheme; a full group of
    // zeros says nothing. Grammar states: HLk after the hundreds digit of a
    // leading group of level k, HFk / ZFk after the (zero) hundreds digit of a
    // full group, Gk after a group of level k ("NUM" for level 0, the reading).
    const Phones ph(dict);
    auto add = [this](const std::string& text, const std::string& cat, const std::string& phon) {
        morphemes_.push_back({text, AddCategory(cat), 1, phon});
    };
    // A morpheme after the first begins a new syllable.
    auto later = [](const std::string& phon) { return phon.empty() ? phon : "-" + phon; };
    auto level = [](const char* name, int32_t k) { return std::string(name) + std::to_string(k); };
    auto group = [&level](int32_t k) { return k == 0 ? std::string("NUM") : level("G", k); };
    for (int32_t k = 0; k < kLevels; ++k) {
        const std::string scale = k == 0 ? "" : ph(kScales[k]);
        for (int32_t d = 1; d <= 9; ++d) add(std::to_string(d), level("LA", k), JoinPhones(Cardinal(ph, d), scale));
        for (int32_t n = 10; n <= 99; ++n) add(std::to_string(n), level("LB", k), JoinPhones(Cardinal(ph, n), scale));
        for (int32_t n = 0; n <= 99; ++n) {
            add(TwoDigits(n), level("R", k), later(JoinPhones(n > 0 ? Cardinal(ph, n) : "", scale)));
            add(TwoDigits(n), level("RZ", k), n > 0 ? later(JoinPhones(Cardinal(ph, n), scale)) : "");
        }
        AddTransition("START", group(k), level("LA", k), 0);
        AddTransition("START", group(k), level("LB", k), 0);
        AddTransition("START", level("HL", k), "H", 0);
        AddTransition(level("HL", k), group(k), level("R", k), 0);
        if (k + 1 < kLevels) {
            AddTransition(group(k + 1), level("HF", k), "HX", 0);
            AddTransition(group(k + 1), level("ZF", k), "Z", 0);
            AddTransition(level("HF", k), group(k), level("R", k), 0);
            AddTransition(level("ZF", k), group(k), level("RZ", k), 0);
        }
    }
    // Hundreds digits: of the leading group (H) and of a later group (HX).
    for (int32_t d = 1; d <= 9; ++d) {
        add(std::to_string(d), "H", ph.Join({kUnits[d], "hundred"}));
        add(std::to_string(d), "HX", later(ph.Join({kUnits[d], "hundred"})));
    }
    add("0", "Z", "");
    add("0", "ZERO", ph("zero"));
    AddTransition("START", "NUM", "ZERO", 0);
    // Ordinals: the last group's last morpheme with its suffix ("21st", "100th").
    for (int32_t d = 1; d <= 9; ++d) add(std::to_string(d) + OrdinalSuffix(d), "LAO", Ordinal(ph, d));
    for (int32_t n = 10; n <= 99; ++n) add(std::to_string(n) + OrdinalSuffix(n), "LBO", Ordinal(ph, n));
    for (int32_t n = 0; n <= 99; ++n) {
        // "00th" after a hundred or a thousand makes "hundredth", "thousandth".
        add(TwoDigits(n) + OrdinalSuffix(n), "RO", n > 0 ? later(Ordinal(ph, n)) : "T");
    }
    AddTransition("START", "NUM", "LAO", 0);
    AddTransition("START", "NUM", "LBO", 0);
    AddTransition("HL0", "NUM", "RO", 0);
    AddTransition("HF0", "NUM", "RO", 0);
    AddTransition("ZF0", "NUM", "RO", 0);
    AddTransition("NUM", "END", "", 0);
    counts_.numberMorphemes = static_cast<int32_t>(morphemes_.size());
}

void TextAnalysis::BuildChunks(const std::vector<Chunk>& chunks) {
    // A word read by chunks begins with a chunk that holds the start mark and
    // ends with one that holds the end mark; its reading is a noun. Its one
    // primary chunk (category suffix "P") takes the word from state W to WP;
    // secondary chunks ("S") before it cost a little, a word without one much.
    auto suffix = [](ChunkStress s) { return s == ChunkStress::primary ? "P" : s == ChunkStress::secondary ? "S" : ""; };
    for (const Chunk& c : chunks) {
        const bool begins = c.letters.front() == '#';
        const bool ends = c.letters.back() == '#';
        const std::string cat = std::string(begins ? (ends ? "CHBE" : "CHB") : (ends ? "CHE" : "CH")) + suffix(c.stress);
        submorphemes_.push_back({c.letters, AddCategory(cat), c.cost, c.phones});
    }
    const int32_t first = kSecondaryFirstCost;
    const int32_t none = kNoPrimaryCost;
    const struct {
        const char* from;
        const char* to;
        const char* category;
        int32_t cost;
    } transitions[] = {
        {"START", "W", "CHB", 0},       {"START", "W", "CHBS", first},        {"START", "WP", "CHBP", 0},
        {"START", "N", "CHBE", none},   {"START", "N", "CHBES", none + first}, {"START", "N", "CHBEP", 0},
        {"W", "W", "CH", 0},            {"W", "W", "CHS", first},             {"W", "WP", "CHP", 0},
        {"W", "N", "CHE", none},        {"W", "N", "CHES", none + first},     {"W", "N", "CHEP", 0},
        {"WP", "WP", "CH", 0},          {"WP", "WP", "CHS", 0},               {"WP", "N", "CHE", 0},
        {"WP", "N", "CHES", 0},
    };
    for (const auto& t : transitions) AddTransition(t.from, t.to, t.category, t.cost);
    AddTransition("N", "END", "", 0);
    counts_.chunks = static_cast<int32_t>(chunks.size());
}

void TextAnalysis::BuildSpelling(const std::vector<DictWord>& dict) {
    // Every character of text can be spelled: letters by their names, digits by
    // theirs, other characters silently (but the apostrophe, which is no word).
    // Letters and digits that the text preprocessing spelled carry the mark "\/"
    // and are full forms of their own: a spelled "a" is not the article.
    const Phones ph(dict);
    const int32_t before = static_cast<int32_t>(submorphemes_.size());
    for (const lingwrite::PropSpec& p : props_) {
        if (p.prop != kPropType) continue;
        const std::string& g = graphemes_[static_cast<size_t>(p.sym - 1)];
        const char c = g[0];
        if (c >= 'A' && c <= 'Z') continue;  // upper case reaches the word analysis as lower case
        if (g == "'" || g == kTypesetApostrophe || AccentedLetters().count(g) != 0) continue;
        std::string phon;
        if (const auto it = LetterNames().find(g); it != LetterNames().end()) phon = it->second;
        for (const lingwrite::PropSpec& d : props_) {
            if (d.sym == p.sym && d.prop == kPropDigit) phon = ph(kUnits[d.value]);
        }
        submorphemes_.push_back({g, AddCategory("LET"), kSpellCost, phon});
        if (!phon.empty()) fullForms_.push_back({g + kSpelledMark, Category("SPELL"), 1, phon});
    }
    counts_.fullForms = static_cast<int32_t>(fullForms_.size());
    AddTransition("START", "SPELL", "LET", 0);
    AddTransition("SPELL", "SPELL", "LET", 0);
    AddTransition("SPELL", "END", "", 0);
    counts_.spellEntries = static_cast<int32_t>(submorphemes_.size()) - before;
}

void TextAnalysis::BuildGrammar() {
    // A small phrase grammar: noun, prepositional and verb phrases make clauses,
    // and a sentence is a sequence of clauses and loose phrases.
    auto rule = [this](const std::string& lhs, const std::string& a, const std::string& b, int32_t cost) {
        lingwrite::PilRule r;
        r.lhs.cat = static_cast<int16_t>(AddCategory(lhs));
        r.rhs1 = lingwrite::PilCat{static_cast<int16_t>(AddCategory(a))};
        if (!b.empty()) r.rhs2 = lingwrite::PilCat{static_cast<int16_t>(AddCategory(b))};
        r.value = cost;
        rules_.push_back(r);
    };
    for (const char* n : {"N", "NUM", "SPELL"}) rule("NB", n, "", 1);
    rule("NB", "ADJ", "NB", 1);
    rule("NB", "N", "NB", 2);
    rule("NB", "NUM", "NB", 2);
    rule("NP", "NB", "", 1);
    rule("NP", "DET", "NB", 1);
    rule("NP", "PRON", "", 1);
    rule("NP", "WH", "", 1);
    rule("NP", "NP", "POS", 1);
    rule("NP", "NP", "NP", 3);
    rule("PP", "PREP", "NP", 1);
    rule("VP", "V", "", 1);
    rule("VP", "AUX", "VP", 1);
    rule("VP", "ADV", "VP", 1);
    rule("VP", "VP", "ADV", 1);
    rule("VP", "VP", "NP", 1);
    rule("VP", "VP", "PP", 1);
    rule("VP", "V", "ADJ", 1);
    rule("CL", "NP", "VP", 1);
    rule("CL", "VP", "", 2);
    for (const char* x : {"CL", "NP", "PP", "ADV", "ADJ", "INTJ", "CONJ"}) rule("S", x, "", 3);
    rule("S", "S", "CL", 1);
    rule("S", "S", "PP", 1);
    rule("S", "S", "CONJ", 1);
    rule("S", "S", "ADV", 2);
    rule("S", "S", "NP", 3);
}

void TextAnalysis::BuildAccentPatterns() {
    // Content words are accentable; question words make questions wh-questions;
    // a boundary comes before a conjunction and before a clause of a sentence.
    auto add = [this](int32_t sym, int32_t prop, int32_t value) {
        lingwrite::PilProp p;
        p.spec = lingwrite::PropSpec{sym, prop, value};
        categoryProps_.push_back(std::move(p));
    };
    for (const char* c : {"N", "V", "ADJ", "ADV", "NUM", "SPELL", "INTJ", "WH"}) add(Category(c), kCatPropAccent, 1);
    add(Category("WH"), kCatPropQuestion, 2);
    add(Category("CONJ"), kCatPropBoundary, 0);
    add(Category("CL"), kCatPropBoundary, Category("S"));
    // A sentence's clauses and loose phrases become phrases of their own: the
    // rhythmic shift, meant for clashes inside a phrase, stays out of them.
    add(Category("S"), kCatPropNoShift, 1);
    // The default pattern: of the parts of a constituent, the last that holds an
    // accented word keeps its accent (a constituent of any category whose parts
    // are any parts, a part with an accented word anywhere below, any parts;
    // then any following siblings, since a pattern is matched against the
    // constituent and the siblings after it). Nodes in prefix order: symbol and
    // value, then the next sibling, then the first child.
    using Node = std::optional<std::array<int16_t, 2>>;
    auto sym = [this](const char* name) { return static_cast<int16_t>(AddCategory(name)); };
    const Node seq = std::array<int16_t, 2>{sym("*SEQ"), 0};
    const Node below = std::array<int16_t, 2>{sym("*BELOW"), 0};
    const Node lazy = std::array<int16_t, 2>{sym("*LAZY"), 0};
    const Node accented = std::array<int16_t, 2>{0, 1};
    lingwrite::PilProp pattern;
    pattern.spec = lingwrite::PropSpec{sym("*ANY"), kCatPropPatterns, 0};
    const Node any = std::array<int16_t, 2>{sym("*ANY"), 0};
    const std::nullopt_t none = std::nullopt;
    // *ANY(*SEQ *BELOW(accented) *LAZY) *LAZY: the constituent with its parts, then its siblings.
    pattern.tree = lingwrite::TreePrefix{any,  lazy, none, none,                               // *ANY, sibling *LAZY
                                           seq,  below, lazy, none, none, accented, none, none,  // its parts
                                           none};
    categoryProps_.push_back(pattern);
}

lingwrite::PilLingTables TextAnalysis::Tables() const {
    lingwrite::PilLingTables t = lingwrite::EnglishPilTables();
    t.tables[0] = graphemes_;
    t.tables[2] = categories_;
    t.implIds[kSlotTermination] = static_cast<int16_t>(Grapheme(kTermination));
    t.implIds[kSlotType] = kPropType;
    t.implIds[kSlotSubType] = kPropSubType;
    t.implIds[kSlotDigit] = kPropDigit;
    t.implIds[kSlotExpansion1] = kPropExpansion1;
    t.implIds[kSlotExpansion2] = kPropExpansion2;
    t.implIds[kSlotSeparator] = kPropSeparator;
    t.implIds[kSlotDummyCategory] = static_cast<int16_t>(Category("N"));
    t.implIds[kSlotExclamation] = static_cast<int16_t>(Grapheme("!"));
    t.implIds[kSlotQuestion] = static_cast<int16_t>(Grapheme("?"));
    t.implIds[kSlotLazySeq] = static_cast<int16_t>(Category("*LAZY"));
    t.implIds[kSlotSeq] = static_cast<int16_t>(Category("*SEQ"));
    t.implIds[kSlotAnyConstituent] = static_cast<int16_t>(Category("*ANY"));
    t.implIds[kSlotBelow] = static_cast<int16_t>(Category("*BELOW"));
    t.implIds[kSlotAccent] = kCatPropAccent;
    t.implIds[kSlotPatterns] = kCatPropPatterns;
    t.implIds[kSlotBoundaryBefore] = kCatPropBoundary;
    t.implIds[kSlotQuestionWord] = kCatPropQuestion;
    t.implIds[kSlotNoShift] = kCatPropNoShift;
    return t;
}

MIRTUserKnowl::RuleLingware TextAnalysis::RuleLingware(InstanceContext* ctx, MIRTMem::MemKind memKind) const {
    MIRTUserKnowl::RuleLingware l;
    l.stoken.graphemes = lingwrite::BuildSymTable(ctx, graphemes_, memKind);
    l.stoken.properties = lingwrite::BuildPropTable(ctx, props_, false, memKind);
    l.stoken.typeProp = kPropType;
    l.stoken.subTypeProp = kPropSubType;
    auto* tables = MIRTMem::NewRecord<KD::LingTables>(ctx, memKind);
    tables->symTab1 = const_cast<MIRTSymTabDef::SymTable*>(l.stoken.graphemes);
    tables->symTab3 = lingwrite::BuildSymTable(ctx, categories_, memKind);
    l.tables = tables;
    return l;
}

void TextAnalysis::WriteFst(lingwrite::PilWriter& w) const {
    // States: 1 at the start of a word (also after its end), 2 inside a word that
    // began with the start mark (the chunks), 3 inside any other word. Lexical
    // symbols equal the surface ones. The chunks have no apostrophe and read past
    // it; the full forms have it only in contractions. "é" and "ä" are also their
    // base letters but to the chunks, so that "café" is the dictionary's "cafe".
    std::vector<lingwrite::PilFstPair> pairs;
    std::vector<int16_t> rows[3];
    const int32_t term = Grapheme(kTermination);
    auto add = [&](int16_t input, int16_t output, std::array<int16_t, 3> next) {
        const auto cls = static_cast<int16_t>(pairs.size() + 1);
        pairs.push_back({KD::ChainOf(input, KD::kFstPairLists), input, output, cls});
        for (int32_t s = 0; s < 3; ++s) rows[s].push_back(next[static_cast<size_t>(s)]);
    };
    add(0, static_cast<int16_t>(term), {2, 0, 0});
    for (int32_t g = 1; g <= static_cast<int32_t>(graphemes_.size()); ++g) {
        const auto sym = static_cast<int16_t>(g);
        const std::string& text = graphemes_[static_cast<size_t>(g - 1)];
        if (g == term) {
            add(sym, sym, {1, 1, 1});
        } else if (text == "'") {
            add(sym, 0, {0, 2, 0});
            add(sym, sym, {3, 0, 3});
        } else {
            add(sym, sym, {3, 2, 3});
        }
        if (text == "\xC3\xA9" || text == "\xC3\xA4") {
            add(sym, static_cast<int16_t>(Grapheme(text == "\xC3\xA9" ? "e" : "a")), {3, 0, 3});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.list < b.list; });
    std::vector<int16_t> transitions;
    for (const auto& row : rows) transitions.insert(transitions.end(), row.begin(), row.end());
    lingwrite::WriteFst(w, 0, pairs, static_cast<int32_t>(rows[0].size()), transitions);
}

bool TextAnalysis::Write(InstanceContext* ctx, lingwrite::PilWriter& w, const KD::KbListNode* n) const {
    using KD::KBType;
    using KD::KBUse;
    auto lexicon = [&](const std::vector<LexWord>& words) {
        // Written in the compressed form (parent distances, strings inline): far smaller than the
        // linked nodes, so the voice's image loads fast and its lookups stay in cache.
        MIRTLex::Lexicon* lex = lingwrite::BuildLexicon(ctx, words, MIRTMem::MemKind::dynamic);
        const lingwrite::PackedLexicon packed = lingwrite::EncodeLexicon(ctx, lex, true, true);
        lingwrite::WriteCompressedLexicon(w, packed.bytes, true, -1);
    };
    switch (n->type) {
        case KBType::KBTypeProp:
            if (n->use == KBUse::KBUseGraphProp) lingwrite::WritePropTable(w, props_);
            if (n->use == KBUse::KBUseConsProp) lingwrite::WritePropTable(w, categoryProps_);
            return n->use == KBUse::KBUseGraphProp || n->use == KBUse::KBUseConsProp;
        case KBType::KBTypeLex:
            if (n->use == KBUse::KBUseFullformLex) lexicon(fullForms_);
            if (n->use == KBUse::KBUseMorphemeLex) lexicon(morphemes_);
            if (n->use == KBUse::KBUseSubmorphLex) lexicon(submorphemes_);
            return n->use == KBUse::KBUseFullformLex || n->use == KBUse::KBUseMorphemeLex ||
                   n->use == KBUse::KBUseSubmorphLex;
        case KBType::KBTypeUserLexCons: {
            // The categories users may give the words of their lexicons: full forms of the word categories.
            std::vector<lingwrite::PilWriter::UserLexCat> cats;
            for (const char* c : {"N", "V", "ADJ", "ADV", "INTJ"}) {
                cats.push_back({c, static_cast<int16_t>(Category(c)), false, {"", "", "", ""}});
            }
            w.UserLexCons(cats);
            return true;
        }
        case KBType::KBTypeNFA:
            lingwrite::WriteNfa(w, static_cast<int16_t>(Category("START")), static_cast<int16_t>(Category("END")),
                                  transitions_);
            return true;
        case KBType::KBTypeGram:
            lingwrite::WriteGrammar(w, static_cast<int16_t>(Category("S")), {}, rules_, std::nullopt);
            return true;
        case KBType::KBTypeFST:
            if (n->use == KBUse::KBUseGraphemicFST) {
                WriteFst(w);
                return true;
            }
            if (n->use == KBUse::KBUseSentPhonoFST || n->use == KBUse::KBUsePhoToPhoFST) {
                // English needs no rewriting here: every phone symbol maps to itself.
                std::vector<lingwrite::FstArc> arcs;
                const auto phones = static_cast<int16_t>(lingwrite::EnglishPhoneNames().size());
                for (int16_t s = 1; s <= phones; ++s) arcs.push_back({1, s, s, 1});
                return lingwrite::WriteTransducer(w, arcs, 0);
            }
            return false;
        default: return false;
    }
}

}  // namespace mirt::voicebuild
