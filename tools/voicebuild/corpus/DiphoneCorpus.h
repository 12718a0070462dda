// The demo voice's corpus from the kal diphones. Every diphone X-Y is
// resynthesised and split at its mid mark into two half-phone elements that
// follow each other in the recording: X's right half (element 3k+1 of diphone
// k) and Y's left half (3k+2); the gap between diphones keeps their elements
// from counting as neighbours. Pitch periods run from mark to mark; X's unit
// starts with the lead-in before the first mark and Y's ends with the tail
// after the last, so a half that meets a half of another diphone overlaps it
// by about one period, and a half joined to its own partner continues the
// recording. The signal is stored raw (coding type 0): a period is read by
// copying, and units keep their corpus neighbours for overlaps, which the
// engine drops for compressed signals.
//
// Elements are held in memory and chained by context pair (phone, left
// neighbour): Y's left half is in the chain of (Y, X), which also leads to X's
// right half as its predecessor. Cluster diphones (X_-_Y) are elements of the
// plain phones with quality -1, so a plain diphone wins where both exist.
//
// Functions are pure over their arguments; the build owns what it returns.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lingwrite/CorpusWriter.h"
#include "tools/voicebuild/corpus/KalGroup.h"

namespace mirt::voicebuild {

// Symbol numbers of the voice's phone table for the diphones' phone names.
struct PhoneSymbols {
    std::map<std::string, int16_t, std::less<>> ids;
    int16_t noPhone = 0;  // the neighbour of a half whose recording has none
};

// The 41 phone names of the kal diphones ("pau" and the 40 dictionary phones).
const std::vector<std::string>& KalPhoneNames();
// "pau" 1, "#" (no phone) 2, then the 40 phones from 3 in the order of KalPhoneNames.
PhoneSymbols DefaultKalSymbols();

// The element numbers of diphone k of the group file.
constexpr int32_t LeftElement(int32_t k) { return 3 * k + 1; }   // X's right half
constexpr int32_t RightElement(int32_t k) { return 3 * k + 2; }  // Y's left half

struct CorpusBuild {
    lingwrite::CorpusWriter writer{0, kKalSampleRate};  // units, elements, pairs, half lengths
    std::vector<std::string> skipped;  // "name: reason" of diphones left out
    int32_t diphones = 0;              // diphones made into elements
    int64_t samples = 0;               // samples of speech stored
};

// Builds the corpus of g into out. Diphones whose phones are not in phones, or whose
// periods do not fit the corpus format, are skipped and listed. FALSE with error when
// nothing is left.
bool BuildDiphoneCorpus(const GroupFile& g, const PhoneSymbols& phones, const std::string& signalFileName,
                        CorpusBuild& out, std::string& error);

}  // namespace mirt::voicebuild
