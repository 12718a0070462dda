// The two source dictionaries of the demo voice: the CMU pronouncing
// dictionary with syllables and stress ("cmudict-0.4.out") and the part-of-
// speech lexicon of log probabilities ("wsj.wp39.poslexR"), read into plain
// records, and the dictionary's phones in the voice's own alphabet.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mirt::voicebuild {

struct Syllable {
    std::vector<std::string> phones;  // dictionary phone names
    bool stressed = false;
};

struct Pron {
    std::string pos;  // "nil" when the dictionary gives none
    std::vector<Syllable> syllables;
};

// One headword (lower-cased) with its pronunciations in file order.
struct DictWord {
    std::string word;
    std::vector<Pron> prons;
};

// Reads the dictionary; words are sorted by spelling and unique. Throws
// std::runtime_error naming the line when the file cannot be read or parsed.
std::vector<DictWord> ReadCmuDict(const std::string& fileName);

// Tag and natural log probability of one word of the part-of-speech lexicon.
struct TagProb {
    std::string tag;
    double logProb;
};
// Reads the part-of-speech lexicon: word -> its tags. Throws std::runtime_error.
std::map<std::string, std::vector<TagProb>> ReadPosLex(const std::string& fileName);

// The dictionary's 40 phone names (as the diphone corpus names them too) with
// their own-alphabet phones, sorted by name.
const std::map<std::string, std::string>& DictionaryPhones();
// The own-alphabet phone of a dictionary phone name; throws std::runtime_error
// for a name the dictionary's phone set lacks.
const std::string& OwnPhone(const std::string& cmuPhone);
// The phones of a pronunciation in the own alphabet, one token per phone: the
// first phone of every syllable after the first carries "-" in front, the first
// phone of a stressed syllable "'" (after the "-"). The phone string of the
// pronunciation is the concatenation of its tokens.
std::vector<std::string> PronTokens(const Pron& pron);
std::string PronString(const Pron& pron);
// The phones of a pronunciation as the letter-to-sound chunks give them: no
// syllable marks, "'" in front of the vowel of a stressed syllable.
std::vector<std::string> LtsTokens(const Pron& pron);

}  // namespace mirt::voicebuild
