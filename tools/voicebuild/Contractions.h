// The contractions the demo voice reads as words of their own ("I'm", "we'll",
// "isn't", "o'clock"): their spellings, which the text preprocessing keeps with
// the apostrophe, and their full-form readings, made from the dictionary's
// pronunciation of the host word and the clitic. The dictionary itself has no
// apostrophes; where it writes a contraction without one ("dont", "youre"),
// that pronunciation is taken.
#pragma once

#include <string>
#include <vector>

#include "tools/voicebuild/Dictionary.h"

namespace mirt::voicebuild {

struct Contraction {
    std::string spelling;  // lower case, with the apostrophe
    std::string category;  // word category of the reading
    Pron pron;
};

// The spellings of every contraction, in a fixed order.
std::vector<std::string> ContractionSpellings();

// Every contraction with its reading; throws std::runtime_error when the
// dictionary lacks a host word.
std::vector<Contraction> Contractions(const std::vector<DictWord>& dict);

}  // namespace mirt::voicebuild
