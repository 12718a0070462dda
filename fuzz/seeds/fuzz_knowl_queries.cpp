// Seeds of fuzz_knowl_queries: texts of the model's n-grams followed by
// category sequences that unify (with variables and constants) and that do not.
#include <initializer_list>
#include <string>

#include "fuzz/seeds/SeedWriter.h"

namespace {

// A sequence: its count byte and its 16-bit values, high byte first.
std::string Seq(std::initializer_list<int> values) {
    std::string s(1, static_cast<char>(values.size()));
    for (const int v : values) s += std::string{static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
    return s;
}

std::string WithText(const std::string& text) {
    return std::string(1, static_cast<char>(text.size() / 4)) + text.substr(0, text.size() / 4 * 4);
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_knowl_queries) {
    seeds.Add("unify", WithText("abcab\xC3\xA4x<ab") + Seq({1, 2, 3}) + Seq({1, 2, 3}) + Seq({4}) + Seq({4}) +
                           Seq({1}));
    seeds.Add("variables", WithText("xxxxaaaa") + Seq({0x8001, 2}) + Seq({5, 0x8001}) + Seq({0x8002, 7}) +
                               Seq({0x8002, 7}) + Seq({0x8001, 0x8002}) + Seq({1, 2}) + Seq({3, 4}));
}
