/*
 * Makes test signals and stores them as sections, either as raw samples or as Speex frames, each
 * section beginning with the byte 'I'. EncodeCodecSection keeps every frame twice: within the
 * section's bytes and on its own in frames. DecodeDirectly works from the separate frames with the
 * mode, frame size and delay recorded at encoding, so it gives a reference signal without parsing
 * the section.
 */
#include "tools/lingwrite/CorpusSections.h"

#include <speex/speex.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace mirt::lingwrite {

std::vector<int16_t> SyntheticSignal(int32_t n, int32_t sampleRate, uint32_t seed) {
    struct Sine {
        double hz;
        double amplitude;
    };
    const Sine sines[] = {{220.0, 6000.0}, {530.0, 3500.0}, {1250.0, 1800.0}};
    std::vector<int16_t> out(static_cast<std::size_t>(std::max(n, 0)));
    // The noise depends only on the seed and wraps in 32 bits, so the same arguments give the same
    // noise again.
    uint32_t noise = seed;
    for (std::size_t i = 0; i < out.size(); ++i) {
        double x = 0;
        for (const Sine& s : sines) x += s.amplitude * std::sin(2.0 * std::numbers::pi * s.hz * static_cast<double>(i) / sampleRate);
        noise = noise * 1664525u + 1013904223u;
        // The noise lies between -1024 and 1024. With the three amplitudes, 11300 together, the
        // sum stays below 12400 and fits 16 bits.
        x += static_cast<double>(static_cast<int32_t>(noise >> 16) - 32768) / 32.0;
        out[i] = static_cast<int16_t>(std::lround(x));
    }
    return out;
}

SectionBytes RawSection(const std::vector<int16_t>& samples, int32_t frameSamples) {
    SectionBytes out{'I'};
    const std::size_t frame = static_cast<std::size_t>(frameSamples);
    for (std::size_t first = 0; first < samples.size(); first += frame) {
        for (std::size_t k = 0; k < frame; ++k) {
            // Each frame is stored backwards, and the last one is filled up with zeros. With
            // frames of 4, five samples are written as 3, 2, 1, 0 and then 0, 0, 0, 4.
            // frameSamples must be above zero, or the outer loop would not advance.
            const std::size_t i = first + frame - 1 - k;
            const int32_t v = i < samples.size() ? samples[i] : 0;
            // Samples are shifted to be unsigned and stored low byte first: 0 becomes 32768, the
            // bytes 00 80.
            const uint32_t stored = static_cast<uint32_t>(v + 32768);
            out.push_back(static_cast<uint8_t>(stored & 0xFF));
            out.push_back(static_cast<uint8_t>(stored >> 8));
        }
    }
    return out;
}

CodecSection EncodeCodecSection(const std::vector<int16_t>& samples, int32_t mode, bool lengthBytes,
                                int32_t quality) {
    CodecSection c;
    c.mode = mode;
    void* enc = speex_encoder_init(speex_lib_get_mode(mode));
    if (enc == nullptr) throw std::runtime_error("speech encoder not created");
    spx_int32_t value = quality;
    speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &value);
    value = lengthBytes ? 1 : 0;
    speex_encoder_ctl(enc, SPEEX_SET_VBR, &value);
    speex_encoder_ctl(enc, SPEEX_GET_FRAME_SIZE, &value);
    c.frameSamples = value;
    speex_encoder_ctl(enc, SPEEX_GET_LOOKAHEAD, &value);
    c.delay = value;

    SpeexBits bits;
    speex_bits_init(&bits);
    const std::size_t frame = static_cast<std::size_t>(c.frameSamples);
    // The codec's output lags by the delay, so that many extra zeros are encoded to bring out the
    // last samples.
    const std::size_t total = samples.size() + static_cast<std::size_t>(c.delay);
    std::vector<spx_int16_t> in(frame);
    char buffer[2000];
    c.bytes.push_back('I');
    for (std::size_t first = 0; first < total; first += frame) {
        for (std::size_t k = 0; k < frame; ++k) in[k] = first + k < samples.size() ? samples[first + k] : 0;
        // The bits are cleared for each frame so that each write yields that frame alone; the
        // encoder's own state carries on.
        speex_bits_reset(&bits);
        speex_encode_int(enc, in.data(), &bits);
        const int n = speex_bits_write(&bits, buffer, sizeof buffer);
        c.frames.emplace_back(buffer, buffer + n);
        if (lengthBytes) {
            if (n > 255) throw std::runtime_error("codec frame too long for a length byte");
            c.bytes.push_back(static_cast<uint8_t>(n));
        } else if (c.frameBytes == 0) {
            // Without length bytes a reader can find the frames only if they are all the same
            // size, so the first sets the size and a different one is refused.
            c.frameBytes = n;
        } else if (c.frameBytes != n) {
            throw std::runtime_error("codec frames of a constant bit rate differ in size");
        }
        c.bytes.insert(c.bytes.end(), buffer, buffer + n);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(enc);
    return c;
}

std::vector<int16_t> DecodeDirectly(const CodecSection& section, bool enhancement) {
    void* dec = speex_decoder_init(speex_lib_get_mode(section.mode));
    if (dec == nullptr) throw std::runtime_error("speech decoder not created");
    int enh = enhancement ? 1 : 0;
    speex_decoder_ctl(dec, SPEEX_SET_ENH, &enh);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<int16_t> out;
    std::vector<spx_int16_t> frame(static_cast<std::size_t>(section.frameSamples));
    for (const SectionBytes& f : section.frames) {
        speex_bits_read_from(&bits, reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size()));
        // A frame that does not decode becomes silence of the same length, so later frames keep
        // their place in time.
        if (speex_decode_int(dec, &bits, frame.data()) != 0) std::fill(frame.begin(), frame.end(), 0);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(dec);
    // Removes the lag so that the output lines up with the input. The padding at the end stays:
    // with frames of 160 and a delay of 40, 300 samples take 3 frames and give 480 - 40 = 440.
    out.erase(out.begin(), out.begin() + std::min<std::ptrdiff_t>(section.delay, static_cast<std::ptrdiff_t>(out.size())));
    return out;
}

}  // namespace mirt::lingwrite
