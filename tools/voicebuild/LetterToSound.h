// Letter-to-sound chunks learned from the dictionary: letter strings (with "#"
// marking the word's start and end) that map to phone strings, each with an
// integer cost. A word is read by the cheapest segmentation of "#word#" into
// chunks; the word analysis of the engine does the same search over the
// submorpheme lexicon the chunks become, so the accuracy measured here is the
// engine's.
//
// Learning: letters are aligned with the dictionary's phones by hard EM (a
// letter gives no phone, one or two); every letter string of up to kMaxChunk
// letters of the aligned words, seen at least twice, becomes a chunk with its
// most frequent phones, at the cost of -log P(phones | letters) plus a small
// cost per chunk.
//
// Stress: a word gets one primary stress. A chunk whose phones carry stress is
// a candidate for it: it comes as a primary chunk ("'" on its first stressed
// vowel) and as a secondary one ("\"" on its stressed vowels); a chunk read
// without stress comes as a primary chunk too when its phones were seen
// stressed. A primary chunk costs -log P(its stress | letters, phones) more, and
// a reading takes exactly one primary chunk (a reading without one costs
// kNoPrimaryCost more), so the strongest candidate takes the primary stress;
// each secondary chunk before it costs kSecondaryFirstCost, so that of equal
// candidates the first does.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirt::voicebuild {

// One training or test word: lower-case letters a-z and its phone tokens
// (PronTokens: own-alphabet phones, "-" and "'" in front of syllable onsets).
struct LtsWord {
    std::string letters;
    std::vector<std::string> tokens;
};

// Of a chunk's phones: no stress, the word's primary stress, secondary stresses only.
enum class ChunkStress : uint8_t { none, primary, secondary };

struct Chunk {
    std::string letters;  // may begin and/or end with "#"
    std::string phones;   // concatenated tokens
    int32_t cost;
    ChunkStress stress = ChunkStress::none;
};

// Reading costs of the stress (the word grammar of the chunks charges them too).
inline constexpr int32_t kNoPrimaryCost = 100;
inline constexpr int32_t kSecondaryFirstCost = 1;
// The secondary stress mark of phone tokens (the primary one is "'").
inline constexpr const char* kSecondaryStress = "\"";

struct LtsReport {
    int32_t heldOutWords = 0;
    double wordAccuracy = 0;          // phones, syllable stress and all right
    double wordAccuracyNoStress = 0;  // phones right
    double phoneErrorRate = 0;        // edit distance of phones over reference phones
    int32_t chunkCount = 0;
};

class LetterToSound {
public:
    static constexpr int32_t kMaxChunk = 6;

    // Learns the chunks from words.
    void Train(const std::vector<LtsWord>& words);
    // Measures the chunks on words they never saw.
    LtsReport Evaluate(const std::vector<LtsWord>& words) const;
    // The phone tokens of the cheapest reading of letters (a-z); FALSE when no segmentation exists.
    bool Read(const std::string& letters, std::vector<std::string>& tokens) const;
    // Every chunk, sorted by letters and phones.
    std::vector<Chunk> Chunks() const;

private:
    struct Alt {
        std::vector<int32_t> phones;  // token ids
        int32_t cost = 0;
    };
    // The readings of one letter string: plain (any stress of it secondary), and primary when it has one.
    struct Entry {
        Alt plain;
        bool secondary = false;  // plain carries secondary stress
        bool hasPrimary = false;
        Alt primary;
    };
    // The tokens with every stress secondary, but the first one when primary is set.
    std::vector<int32_t> Restressed(const std::vector<int32_t>& phones, bool primary);
    int32_t TokenId(const std::string& token);
    void SetCosts(const std::unordered_map<std::string, std::unordered_map<std::string, int32_t>>& counts,
                  int32_t minCount);

    std::vector<std::string> tokenNames_;
    std::unordered_map<std::string, int32_t> tokenIds_;
    std::unordered_map<std::string, Entry> chunks_;
};

}  // namespace mirt::voicebuild
