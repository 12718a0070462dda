// Syllable boundaries for the words whose phones come without them (the words
// the letter-to-sound chunks read): a transducer of the voice's word phones
// that leaves a word holding a syllable boundary as it is and gives any other
// word a boundary before the maximal onset of every vowel after its first, and
// moves the stress mark of each syllable (the chunks put it before the vowel) to
// the syllable's start, as the dictionary's words have it. The onsets are the
// consonant sequences that begin the dictionary's syllables. A boundary is never
// put right after a non-phone symbol; a syllable with two stress marks before
// its vowel has no transduction (the engine keeps such a word as it is).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/voicebuild/english/EnglishTransducer.h"
#include "tools/voicebuild/Dictionary.h"

namespace mirt::voicebuild {

// A syllable onset: own-alphabet consonants (empty for a syllable that begins with its vowel).
using Onset = std::vector<std::string>;

// The onsets that begin at least minCount syllables of the dictionary, and the empty onset.
std::set<Onset> DictionaryOnsets(const std::vector<DictWord>& dict, int32_t minCount);

// The phone table as the transducer sees it: symbols 1 to count, the start, end,
// syllable-boundary and stress symbols, and the vowels and consonants by name.
struct SyllablePhones {
    int16_t count = 0;
    int16_t start = 0;
    int16_t end = 0;
    int16_t boundary = 0;
    int16_t primary = 0;
    int16_t secondary = 0;
    std::set<int16_t> vowels;
    std::map<int16_t, std::string> consonants;
};

// The arcs of the transducer (plain mode); every symbol of the table has pairs.
std::vector<lingwrite::FstArc> SyllableArcs(const std::set<Onset>& onsets, const SyllablePhones& phones);

// The voice's phone table, with the dictionary's vowels and consonants.
SyllablePhones VoiceSyllablePhones();

}  // namespace mirt::voicebuild
