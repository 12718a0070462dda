// The preprocessing benchmarks' rules and text: a user network holding a word
// list of 10^4 entries (case-insensitive) and a few number rules (dates,
// years, plain numbers), and a text of listed words, unlisted words, blanks
// and numbers.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/MIRTDataRecords.h"

namespace mirt::bench {

using MIRTData::SimpleTokenType;

constexpr int32_t kWords = 10000;

// Word i of the list: letters only, 4 to 6 of them.
inline std::string Word(int32_t i) {
    std::string w = "w";
    for (int32_t n = i * 7919 % 1000003 + 26 * 26; n > 0; n /= 26) w += static_cast<char>('a' + n % 26);
    return w;
}

inline std::string Rules() {
    std::string text = "NETWORK bench\nSUBSTITUTIONS Words\n";
    for (int32_t i = 0; i < kWords; ++i) {
        text += "WORDCI \"";
        text += Word(i);
        text += "\" \"r";
        text += std::to_string(i);
        text += "\"\n";
    }
    text += "PRODUCTIONS\nNumber = D<valrange<1, 31>> C<\".\"> | D<len<4>, valrange<1000, 2099>> | D .\n";
    text += "Pa = Words | Number .\nCONTEXTS CONTEXT DEFAULT = ENABLE bench Pa .\n";
    return text;
}

struct Token {
    SimpleTokenType type;
    std::string text;
    int32_t value;
};

// Listed words (every other one capitalised), unlisted words, dates, years and numbers, blank-separated.
inline std::vector<Token> Text() {
    std::vector<Token> tokens;
    for (int32_t i = 0; i < 1000; ++i) {
        switch (i % 5) {
            case 0:
            case 1: {
                std::string w = Word(i * 37 % kWords);
                if (i % 2 == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
                tokens.push_back({SimpleTokenType::STLETTER, w, 0});
                break;
            }
            case 2:
                tokens.push_back({SimpleTokenType::STLETTER, "unlisted", 0});
                break;
            case 3:
                tokens.push_back({SimpleTokenType::STDIGIT, std::to_string(1 + i % 31), 1 + i % 31});
                tokens.push_back({SimpleTokenType::STCHAR, ".", 0});
                break;
            default:
                tokens.push_back({SimpleTokenType::STDIGIT, std::to_string(1900 + i % 200), 1900 + i % 200});
                break;
        }
        tokens.push_back({SimpleTokenType::STSPACE, " ", 0});
    }
    return tokens;
}

}  // namespace mirt::bench
