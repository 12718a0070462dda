// Reader of a diphone group file of the kal voice data: a text header, a text
// index of "<name> <track offset> <signal offset> <mid frame>" lines, and for
// every entry an embedded LPC track (little-endian floats, one pitch-
// synchronous frame per mark) and an embedded Sun .snd file of mu-law
// residual. Every count, offset and length is checked against the bytes.
//
// Pure functions over caller-owned bytes; the result owns its data. Safe from
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirt::voicebuild {

inline constexpr int32_t kLpcOrder = 16;
inline constexpr int32_t kKalSampleRate = 16000;

// One frame of an LPC track: its pitch mark and the analysis of the two periods around it.
struct LpcFrame {
    float time = 0.0f;    // seconds from sample 0 of the diphone's residual
    float energy = 0.0f;  // prediction-error energy of the analysis
    std::array<float, kLpcOrder> coeffs{};  // predictor c1..c16: y[n] = e[n] + sum c_k y[n-k]
};

struct Diphone {
    std::string name;      // "X-Y", or "X_-_Y" for the join inside a consonant cluster
    int32_t midFrame = 0;  // first frame of the second phone, 1 .. frames-2
    std::vector<LpcFrame> frames;
    std::vector<int16_t> residual;  // decoded at 16 kHz
};

struct GroupFile {
    std::vector<Diphone> diphones;  // in index order
};

// G.711 mu-law expansion to the 16-bit scale (0xFF gives 0, 0x00 gives -32124).
int16_t MuLawToLinear(uint8_t code);

// Parses bytes into out; on a fault out is left empty and error says what and where.
bool ReadGroupFile(std::string_view bytes, GroupFile& out, std::string& error);
// Reads and parses the file at path.
bool ReadGroupFileAt(const std::string& path, GroupFile& out, std::string& error);

}  // namespace mirt::voicebuild
