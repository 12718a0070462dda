// Decompression of corpus signal sections. A section starts with the mark
// "I" and holds frames: raw 16-bit samples (coding type 10: offset-binary
// pairs, each frame in reverse time order) or codec frames (coding type 11,
// with a length byte before each frame when the frame size in bytes is 0).
// A decompressor keeps the last 1443 decoded samples of its section, so that
// reading forward, or back within what it holds, needs no new decoding.
//
// A decompressor belongs to the instance that made it and is used from that
// instance's thread only; the caller owns it until DisposeDecompressor. It
// neither owns nor closes the file, nor copies the memory it reads from.
#pragma once

#include <array>
#include <cstdint>

#include "lingware/MIRTBinFiles.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTDecomprSig {

// Coding types of sectioned signals.
inline constexpr int32_t kRawSections = 10;
inline constexpr int32_t kCodecSections = 11;

inline constexpr uint8_t kSectionMark = 'I';
inline constexpr int32_t kRingSize = 1443;
inline constexpr int32_t kMaxFrameSamples = 1000;
inline constexpr int32_t kMaxFrameBytes = 2000;
// The largest codec delay accepted: one ring of samples.
inline constexpr int32_t kMaxDelay = kRingSize;

// The corpus's coding parameters P0 to P4; the codec mode is the low 16 bits of P0.
using CodingParams = std::array<int32_t, 5>;
// Frame samples, frame bytes (0: a length byte before each frame), delay in samples, unused.
using FrameParams = std::array<int32_t, 4>;
// Word 0 = 1 turns the codec's enhancement on; words 1 and 2 are unused.
using DecoderParams = std::array<int32_t, 3>;

// The decompressor record (dynamic memory).
struct Decompressor;

// Registers "MIRTDecomprSig" and initialises the modules it uses.
void Init(InstanceContext* ctx);

// state := a decompressor reading the open file file; nullptr (and -305) when a
// parameter is out of range, or when the codec cannot be made.
void NewFileDecompressor(InstanceContext* ctx, MIRTBinFiles::BinFile* file, int32_t codingType,
                         const CodingParams& coding, const FrameParams& frames, const DecoderParams& decoding,
                         Decompressor*& state);
// The same for size bytes at data.
void NewMemDecompressor(InstanceContext* ctx, const uint8_t* data, int32_t size, int32_t codingType,
                        const CodingParams& coding, const FrameParams& frames, const DecoderParams& decoding,
                        Decompressor*& state);
// Finishes the codec and frees the record; state := nullptr (nothing for nullptr).
void DisposeDecompressor(InstanceContext* ctx, Decompressor*& state);

// Writes samples startSample .. startSample + n - 1 of the section at byte
// position section into samples (at most capacity of them); samples that
// cannot be decoded are 0. Nothing for a nullptr state.
void DecompressData(InstanceContext* ctx, Decompressor* state, int32_t section, int32_t startSample, int32_t n,
                    int16_t* samples, int32_t capacity);

// The number of times a section was started from its mark (for tests).
int32_t SectionStarts(const Decompressor* state);

}  // namespace mirt::MIRTDecomprSig
