// Small synthetic diphone group files for the tests, in the layout of the kal
// voice data: header, index, then per entry the track and the .snd residual.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/voicebuild/corpus/KalGroup.h"

namespace mirt::voicebuild::test {

struct SynthDiphone {
    std::string name;
    int32_t mid = 1;
    std::vector<LpcFrame> frames;
    std::vector<uint8_t> mulaw;  // residual codes
};

struct GroupBytes {
    std::string bytes;
    std::vector<std::size_t> trackBody;  // where each entry's frames start
    std::vector<std::size_t> snd;        // where each entry's .snd header starts
};

inline void PutLe(std::string& s, float f) {
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(v >> (8 * k)));
}

inline void PutBe(std::string& s, uint32_t v) {
    for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>(v >> (8 * k)));
}

inline GroupBytes WriteGroup(const std::vector<SynthDiphone>& ds) {
    std::string data;
    std::string index;
    GroupBytes g;
    std::vector<std::size_t> body, snd;
    for (const SynthDiphone& d : ds) {
        const std::size_t track = data.size();
        data += "EST_File Track\nDataType binary\nNumFrames " + std::to_string(d.frames.size()) +
                "\nByteOrder 01\nNumChannels 17\nBreaksPresent true\nCommentChar ;\n\n";
        for (int c = 0; c <= 16; ++c) data += "Channel_" + std::to_string(c) + " track" + std::to_string(c) + "\n";
        data += "EST_Header_End\n";
        body.push_back(data.size());
        for (const LpcFrame& f : d.frames) {
            PutLe(data, f.time);
            PutLe(data, 1.0f);
            PutLe(data, f.energy);
            for (float c : f.coeffs) PutLe(data, c);
        }
        const std::size_t sig = data.size();
        snd.push_back(sig);
        data += ".snd";
        for (uint32_t v : {24u, static_cast<uint32_t>(d.mulaw.size()), 1u, 16000u, 1u}) PutBe(data, v);
        data.append(d.mulaw.begin(), d.mulaw.end());
        index += d.name + " " + std::to_string(track) + " " + std::to_string(sig) + " " + std::to_string(d.mid) + "\n";
    }
    const std::string header = "EST_File index\nDataType ascii\nNumEntries " + std::to_string(ds.size()) +
                               "\nIndexName test\nDataFormat grouped\nVersion 2\ntrack_file_format est_binary\n"
                               "sig_file_format snd\nEST_Header_End\n";
    const std::size_t base = header.size() + index.size();
    g.bytes = header + index + data;
    for (std::size_t p : body) g.trackBody.push_back(base + p);
    for (std::size_t p : snd) g.snd.push_back(base + p);
    return g;
}

// n frames with marks every period samples from first, all with coefficients coeffs.
inline std::vector<LpcFrame> Frames(int32_t n, int32_t first, int32_t period, std::array<float, kLpcOrder> coeffs = {}) {
    std::vector<LpcFrame> fs(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        fs[static_cast<std::size_t>(i)].time = static_cast<float>(first + i * period) / kKalSampleRate;
        fs[static_cast<std::size_t>(i)].energy = 100.0f;
        fs[static_cast<std::size_t>(i)].coeffs = coeffs;
    }
    return fs;
}

// A diphone of n frames every period samples from period, with residual codes of silence (0xFF)
// and an extra period of tail.
inline SynthDiphone Silent(const std::string& name, int32_t n, int32_t mid, int32_t period) {
    SynthDiphone d;
    d.name = name;
    d.mid = mid;
    d.frames = Frames(n, period, period);
    d.mulaw.assign(static_cast<std::size_t>((n + 1) * period), 0xFF);
    return d;
}

}  // namespace mirt::voicebuild::test
