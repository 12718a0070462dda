/*
 * Cuts the Scheme text into tokens, finds the quoted list by its five opening tokens and then
 * reads the entries as fixed groups of five, without building a syntax tree. Tokens are views into
 * the caller's text; only the phone names are copied into the map, so the result outlives the
 * text.
 */
#include "tools/voicebuild/corpus/KalDurations.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace mirt::voicebuild {

namespace {

// The tokens of text without comments: "(", ")", "'" and atoms.
std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ';') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
        } else if (c == '(' || c == ')' || c == '\'') {
            out.push_back(text.substr(i++, 1));
        } else {
            const std::size_t start = i;
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) == 0 && text[i] != '(' &&
                   text[i] != ')' && text[i] != ';') {
                ++i;
            }
            out.push_back(text.substr(start, i - start));
        }
    }
    return out;
}

bool Number(std::string_view s, double& v) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also accepts inf and nan, hence the finiteness test; requiring end at the last
    // character rejects an atom such as 0.1s.
    return ec == std::errc{} && end == s.data() + s.size() && std::isfinite(v) && v >= 0;
}

}  // namespace

bool ReadKalDurations(std::string_view text, std::map<std::string, PhoneDuration, std::less<>>& out,
                      std::string& error) {
    out.clear();
    const std::vector<std::string_view> t = Tokens(text);
    std::size_t i = 0;
    for (; i + 3 < t.size(); ++i) {
        if (t[i] == "(" && t[i + 1] == "set!" && t[i + 2] == "kal_durs") break;
    }
    // If the search found nothing, i + 5 is already past the last token, so the first test fails
    // before t[i + 3] is read.
    if (i + 5 >= t.size() || t[i + 3] != "'" || t[i + 4] != "(") {
        error = "no kal_durs list";
        return false;
    }
    // Starts after ( set! kal_durs ' ( and moves by one whole ( phone mean deviation ) entry, so i
    // rests either on an entry's opening parenthesis or on the one that closes the list.
    for (i += 5; i < t.size() && t[i] != ")"; i += 5) {
        PhoneDuration d;
        if (i + 4 >= t.size() || t[i] != "(" || t[i + 4] != ")" || !Number(t[i + 2], d.mean) ||
            !Number(t[i + 3], d.deviation)) {
            error = "malformed kal_durs entry";
            out.clear();
            return false;
        }
        out[std::string(t[i + 1])] = d;
    }
    if (i >= t.size()) {
        error = "kal_durs list without end";
        out.clear();
        return false;
    }
    return true;
}

}  // namespace mirt::voicebuild
