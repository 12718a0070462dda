#include "tools/voicebuild/Contractions.h"

#include <map>
#include <sstream>
#include <stdexcept>

namespace mirt::voicebuild {
namespace {

// Where a contraction's pronunciation comes from: the host word and the clitic
// of its spelling (from empty), the dictionary's word "=word", or phones written
// out ("m ah1 - s ax0 n t": syllables between "-", "1" on a stressed vowel).
struct Spec {
    std::string spelling;
    std::string category;
    std::string from;
};

const std::vector<Spec>& Specs() {
    static const std::vector<Spec> specs = [] {
        std::vector<Spec> s;
        // Pronouns and question words with the clitics they take.
        const struct {
            const char* host;
            const char* category;
            std::vector<const char*> clitics;
        } hosts[] = {
            {"i", "PRON", {"m", "ve", "ll", "d"}},      {"you", "PRON", {"re", "ve", "ll", "d"}},
            {"he", "PRON", {"ll", "d", "s"}},           {"she", "PRON", {"ll", "d", "s"}},
            {"it", "PRON", {"ll", "d", "s"}},           {"we", "PRON", {"re", "ve", "ll", "d"}},
            {"they", "PRON", {"re", "ve", "ll", "d"}},  {"that", "PRON", {"ll", "d", "s"}},
            {"there", "PRON", {"ll", "d", "s"}},        {"here", "PRON", {"s"}},
            {"what", "WH", {"ll", "s"}},                {"who", "WH", {"re", "ve", "ll", "d", "s"}},
            {"where", "WH", {"s"}},                     {"how", "WH", {"s"}},
            {"when", "WH", {"s"}},                      {"why", "WH", {"s"}},
            {"let", "V", {"s"}},
        };
        // The dictionary's own spellings without the apostrophe, where they read right.
        const std::map<std::string, std::string> fromDict = {
            {"you're", "=youre"}, {"you've", "=youve"}, {"you'd", "=youd"}, {"it'll", "=itll"},
            {"they're", "dh eh1 r"},
        };
        for (const auto& h : hosts) {
            for (const char* c : h.clitics) {
                const std::string spelling = std::string(h.host) + "'" + c;
                const auto it = fromDict.find(spelling);
                s.push_back({spelling, h.category, it == fromDict.end() ? "" : it->second});
            }
        }
        // Auxiliaries with "n't".
        const std::vector<std::pair<const char*, const char*>> negations = {
            {"isn't", ""},          {"aren't", "=arent"},    {"wasn't", "=wasnt"},     {"weren't", "=werent"},
            {"don't", "=dont"},     {"doesn't", "=doesnt"},  {"didn't", ""},           {"hasn't", ""},
            {"haven't", ""},        {"hadn't", ""},          {"can't", "=cant"},       {"couldn't", "=couldnt"},
            {"won't", "=wont"},     {"wouldn't", "=wouldnt"}, {"shouldn't", "=shouldnt"},
            {"mustn't", "m ah1 - s ax0 n t"}, {"needn't", ""}, {"mightn't", ""}, {"shan't", "sh ae1 n t"},
            {"ain't", "ey1 n t"},
        };
        for (const auto& [spelling, from] : negations) s.push_back({spelling, "V", from});
        s.push_back({"o'clock", "N", "=oclock"});
        return s;
    }();
    return specs;
}

bool IsVowel(const std::string& phone) {
    static const char* const vowels[] = {"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh", "er",
                                         "ey", "ih", "iy", "ow", "oy", "uh", "uw"};
    for (const char* v : vowels) {
        if (phone == v) return true;
    }
    return false;
}

// The pronunciation the dictionary gives word: its verb reading, else its first
// without a part of speech, else its first.
const Pron& DictPron(const std::map<std::string, const DictWord*>& words, const std::string& word) {
    const auto it = words.find(word);
    if (it == words.end()) throw std::runtime_error("the dictionary lacks the word '" + word + "'");
    const DictWord& w = *it->second;
    for (const char* pos : {"v", "nil"}) {
        for (const Pron& p : w.prons) {
            if (p.pos == pos) return p;
        }
    }
    return w.prons.front();
}

Pron WrittenPron(const std::string& text) {
    Pron pron;
    pron.pos = "nil";
    std::istringstream in(text);
    pron.syllables.emplace_back();
    for (std::string t; in >> t;) {
        if (t == "-") {
            pron.syllables.emplace_back();
            continue;
        }
        if (t.back() == '0' || t.back() == '1') {
            pron.syllables.back().stressed = pron.syllables.back().stressed || t.back() == '1';
            t.pop_back();
        }
        pron.syllables.back().phones.push_back(t);
    }
    return pron;
}

// The host's pronunciation with the clitic ("s", "m", "re", "ve", "ll", "d" or "nt").
Pron WithClitic(Pron pron, const std::string& clitic) {
    Syllable& last = pron.syllables.back();
    const std::string final = last.phones.back();
    if (clitic == "s") {
        // [z] after voiced sounds, [s] after voiceless ones, a syllable [ih z] after sibilants.
        if (final == "s" || final == "z" || final == "sh" || final == "zh" || final == "ch" || final == "jh") {
            pron.syllables.push_back({{"ih", "z"}, false});
        } else {
            const bool voiceless = final == "p" || final == "t" || final == "k" || final == "f" || final == "th";
            last.phones.push_back(voiceless ? "s" : "z");
        }
        return pron;
    }
    static const std::map<std::string, std::vector<std::string>> phones = {
        {"m", {"m"}}, {"re", {"r"}}, {"ve", {"v"}}, {"ll", {"l"}}, {"d", {"d"}}, {"nt", {"n", "t"}}};
    const std::vector<std::string>& added = phones.at(clitic);
    if (IsVowel(final)) {
        last.phones.insert(last.phones.end(), added.begin(), added.end());
        return pron;
    }
    // After a consonant the clitic makes a syllable of its own, which that consonant begins.
    last.phones.pop_back();
    Syllable next{{final, "ax"}, false};
    next.phones.insert(next.phones.end(), added.begin(), added.end());
    pron.syllables.push_back(next);
    return pron;
}

}  // namespace

std::vector<std::string> ContractionSpellings() {
    std::vector<std::string> spellings;
    for (const Spec& s : Specs()) spellings.push_back(s.spelling);
    return spellings;
}

std::vector<Contraction> Contractions(const std::vector<DictWord>& dict) {
    std::map<std::string, const DictWord*> words;
    for (const DictWord& w : dict) words.emplace(w.word, &w);
    std::vector<Contraction> out;
    for (const Spec& s : Specs()) {
        Pron pron;
        if (s.from.empty()) {
            const size_t apostrophe = s.spelling.find('\'');
            const bool negation = s.spelling.compare(apostrophe - 1, 3, "n't") == 0;
            const std::string host = s.spelling.substr(0, negation ? apostrophe - 1 : apostrophe);
            pron = WithClitic(DictPron(words, host), negation ? "nt" : s.spelling.substr(apostrophe + 1));
        } else if (s.from[0] == '=') {
            pron = DictPron(words, s.from.substr(1));
        } else {
            pron = WrittenPron(s.from);
        }
        out.push_back({s.spelling, s.category, pron});
    }
    return out;
}

}  // namespace mirt::voicebuild
