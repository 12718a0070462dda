/*
 * Reads two dictionaries of bracketed entry lines and turns pronunciations into phone tokens.
 * ForEachEntry hands each entry line to a callback as a LineParser, with which ReadCmuDict and
 * ReadPosLex descend through the brackets; the first syntax error ends the whole read with an
 * exception. Phones are stored under their dictionary names, and PronTokens, PronString and
 * LtsTokens translate them through the table of DictionaryPhones when tokens are wanted.
 */
#include "tools/voicebuild/Dictionary.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace mirt::voicebuild {
namespace {

// A small reader of the parenthesised lines of both files.
class LineParser {
public:
    // Keeps a view of the line and a reference to the file name, so both must outlive the parser;
    // ForEachEntry builds a new one for each line.
    LineParser(std::string_view line, const std::string& file, int32_t lineNo)
        : s_(line), file_(file), lineNo_(lineNo) {}

    void Skip() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }
    bool At(char c) {
        Skip();
        return pos_ < s_.size() && s_[pos_] == c;
    }
    void Expect(char c) {
        if (!At(c)) Fail(std::string("'") + c + "' expected");
        ++pos_;
    }
    // The text runs to the next quote and there is no escape, so a headword cannot contain a
    // quote.
    std::string Quoted() {
        Expect('"');
        const size_t end = s_.find('"', pos_);
        if (end == std::string_view::npos) Fail("unterminated string");
        std::string text(s_.substr(pos_, end - pos_));
        pos_ = end + 1;
        return text;
    }
    // Refuses an empty atom, so a loop that reads atoms up to a closing bracket ends with an error
    // when that bracket is missing.
    std::string Atom() {
        Skip();
        const size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != ' ' && s_[pos_] != '(' && s_[pos_] != ')') ++pos_;
        if (pos_ == start) Fail("atom expected");
        return std::string(s_.substr(start, pos_ - start));
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error(file_ + ":" + std::to_string(lineNo_) + ": " + what);
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
    const std::string& file_;
    int32_t lineNo_;
};

// Calls entry with a parser of each entry line (after the "MNCL" head line).
template <class F>
void ForEachEntry(const std::string& fileName, F&& entry) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw std::runtime_error(fileName + ": cannot be opened");
    std::string line;
    int32_t lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // The head is recognised on the first line only. Skipped lines still count, so error
        // messages give the true line number.
        if ((lineNo == 1 && line == "MNCL") || line.empty()) continue;
        LineParser p(line, fileName, lineNo);
        p.Expect('(');
        entry(p);
    }
}

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

// The dictionary's phones and their spelling in the own alphabet (the English phone set).
const std::map<std::string, std::string>& DictionaryPhones() {
    // Built on the first call and constant afterwards, so the references OwnPhone returns stay
    // valid.
    static const std::map<std::string, std::string> map = {
        {"aa", "A:"},  {"ae", "\u00E6"}, {"ah", "V"},   {"ao", "O:"},  {"aw", "a_U"}, {"ax", "@"},
        {"ay", "a_I"}, {"b", "b"},       {"ch", "t_S"}, {"d", "d"},    {"dh", "D"},   {"eh", "E"},
        {"er", "\u025D"}, {"ey", "e_I"}, {"f", "f"},    {"g", "g"},    {"hh", "h"},   {"ih", "I"},
        {"iy", "i:"},  {"jh", "d_Z"},    {"k", "k"},    {"l", "l"},    {"m", "m"},    {"n", "n"},
        {"ng", "N"},   {"ow", "@_U"},    {"oy", "O_I"}, {"p", "p"},    {"r", "r"},    {"s", "s"},
        {"sh", "S"},   {"t", "t"},       {"th", "T"},   {"uh", "U"},   {"uw", "u:"},  {"v", "v"},
        {"w", "w"},    {"y", "j"},       {"z", "z"},    {"zh", "Z"},
    };
    return map;
}

namespace {

// In the phone table the vowels are exactly the two-letter names that begin with a vowel letter:
// "er" is one, "ch" and "r" are not.
bool IsVowelPhone(const std::string& cmu) {
    return cmu.size() == 2 && std::string_view("aeiou").find(cmu[0]) != std::string_view::npos;
}

}  // namespace

std::vector<DictWord> ReadCmuDict(const std::string& fileName) {
    std::vector<DictWord> words;
    // An entry looks like ("hello" nil (((hh ax) 0) ((l ow) 1))): headword, part of speech, then
    // the syllables, each with its phones and stress. ForEachEntry has already taken the first
    // bracket.
    ForEachEntry(fileName, [&](LineParser& p) {
        const std::string word = Lower(p.Quoted());
        Pron pron;
        pron.pos = p.Atom();
        p.Expect('(');
        while (p.At('(')) {
            p.Expect('(');
            p.Expect('(');
            Syllable syl;
            while (!p.At(')')) {
                syl.phones.push_back(p.Atom());
                // Called only for its check: an unknown phone throws here and not later, when
                // tokens are made.
                OwnPhone(syl.phones.back());
            }
            p.Expect(')');
            const std::string stress = p.Atom();
            if (stress != "0" && stress != "1") p.Fail("stress 0 or 1 expected");
            syl.stressed = stress == "1";
            if (syl.phones.empty()) p.Fail("empty syllable");
            pron.syllables.push_back(std::move(syl));
            p.Expect(')');
        }
        p.Expect(')');
        p.Expect(')');
        if (pron.syllables.empty()) p.Fail("no syllables");
        if (!words.empty() && words.back().word == word) {
            words.back().prons.push_back(std::move(pron));
        } else {
            words.push_back(DictWord{word, {std::move(pron)}});
        }
    });
    // Sorted by lower-cased spelling already; mixed-case headwords may break byte order.
    std::stable_sort(words.begin(), words.end(), [](const DictWord& a, const DictWord& b) { return a.word < b.word; });
    // The loop above joins only neighbouring entries of a headword. After sorting, equal headwords
    // from distant lines are neighbours too and are merged here; the stable sort keeps their
    // pronunciations in file order.
    std::vector<DictWord> unique;
    for (DictWord& w : words) {
        if (!unique.empty() && unique.back().word == w.word) {
            for (Pron& p : w.prons) unique.back().prons.push_back(std::move(p));
        } else {
            unique.push_back(std::move(w));
        }
    }
    if (unique.empty()) throw std::runtime_error(fileName + ": no entries");
    return unique;
}

std::map<std::string, std::vector<TagProb>> ReadPosLex(const std::string& fileName) {
    std::map<std::string, std::vector<TagProb>> lex;
    ForEachEntry(fileName, [&](LineParser& p) {
        const std::string word = p.Quoted();
        p.Expect('(');
        std::vector<TagProb> tags;
        while (p.At('(')) {
            p.Expect('(');
            const std::string tag = p.Atom();
            const std::string number = p.Atom();
            p.Expect(')');
            try {
                tags.push_back({tag, std::stod(number)});
            } catch (const std::exception&) {
                p.Fail("number expected");
            }
        }
        p.Expect(')');
        // A later line for the same word replaces the earlier tags. The key keeps its case, unlike
        // the headwords of ReadCmuDict.
        lex[word] = std::move(tags);
    });
    if (lex.empty()) throw std::runtime_error(fileName + ": no entries");
    return lex;
}

const std::string& OwnPhone(const std::string& cmuPhone) {
    const auto it = DictionaryPhones().find(cmuPhone);
    if (it == DictionaryPhones().end()) throw std::runtime_error("unknown dictionary phone '" + cmuPhone + "'");
    return it->second;
}

std::vector<std::string> PronTokens(const Pron& pron) {
    std::vector<std::string> tokens;
    for (size_t s = 0; s < pron.syllables.size(); ++s) {
        const Syllable& syl = pron.syllables[s];
        for (size_t k = 0; k < syl.phones.size(); ++k) {
            std::string t;
            // "-" must go in before "'". The entry ("hello" nil (((hh ax) 0) ((l ow) 1))) gives h,
            // @, -'l, @_U.
            if (k == 0 && s > 0) t += "-";
            if (k == 0 && syl.stressed) t += "'";
            t += OwnPhone(syl.phones[k]);
            tokens.push_back(std::move(t));
        }
    }
    return tokens;
}

std::vector<std::string> LtsTokens(const Pron& pron) {
    std::vector<std::string> tokens;
    for (const Syllable& syl : pron.syllables) {
        // Set at the first vowel, so a stressed syllable gets one mark at most and none if it has
        // no vowel. The same entry gives h, @, l, '@_U.
        bool marked = false;
        for (const std::string& p : syl.phones) {
            const std::string& own = OwnPhone(p);
            const bool vowel = IsVowelPhone(p);
            tokens.push_back(syl.stressed && vowel && !marked ? "'" + own : own);
            marked = marked || vowel;
        }
    }
    return tokens;
}

std::string PronString(const Pron& pron) {
    std::string s;
    for (const std::string& t : PronTokens(pron)) s += t;
    return s;
}

}  // namespace mirt::voicebuild
