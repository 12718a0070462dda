// Sections of sectioned corpus signals for tests, benchmarks and fuzz targets:
// raw sections and codec sections encoded with the Speex encoder, and the
// codec's own decoding of a codec section to compare with.
#pragma once

#include <cstdint>
#include <vector>

namespace mirt::lingwrite {

using SectionBytes = std::vector<uint8_t>;

// n samples of three sines plus noise at sampleRate; the same seed gives the same signal.
std::vector<int16_t> SyntheticSignal(int32_t n, int32_t sampleRate, uint32_t seed = 1);

// A raw section of samples: the mark, then frames of frameSamples
// offset-binary pairs in reverse time order; the last frame is padded with zeros.
SectionBytes RawSection(const std::vector<int16_t>& samples, int32_t frameSamples);

struct CodecSection {
    SectionBytes bytes;                // the mark and the frames as stored
    std::vector<SectionBytes> frames;  // the codec bytes of each frame
    int32_t mode = 0;                  // 0 narrowband, 1 wideband, 2 ultra-wideband
    int32_t frameSamples = 0;          // the codec's frame size
    int32_t frameBytes = 0;            // 0: a length byte before each frame
    int32_t delay = 0;                 // the encoder's look-ahead in samples
};

// Encodes samples (padded to whole frames, plus frames that flush the delay).
// With lengthBytes the bit rate varies and every frame has a length byte;
// without, the bit rate is constant and frameBytes is the size of every frame.
CodecSection EncodeCodecSection(const std::vector<int16_t>& samples, int32_t mode, bool lengthBytes,
                                int32_t quality = 8);

// The codec's decoding of the section's frames with a fresh decoder, from sample delay on.
std::vector<int16_t> DecodeDirectly(const CodecSection& section, bool enhancement);

}  // namespace mirt::lingwrite
