// Decoder of codec-compressed corpus sections: a thin wrapper over the Speex
// decoder, decoding one frame at a time into 16-bit samples.
//
// A decoder belongs to the instance that started it and is used from that
// instance's thread only. The caller owns it from StartDecoder until
// FinishDecoder. Its record comes from the process heap; the codec allocates
// its own state and bit buffer, outside the memory manager's counts.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::MIRTPELUDec {

// Codec modes; any other value is taken as wideband.
inline constexpr int32_t kNarrowband = 0;
inline constexpr int32_t kWideband = 1;
inline constexpr int32_t kUltraWideband = 2;

// The decoder record (codec state, bit buffer, mode, flags, frame size).
struct PELUDecoderRecord;

// Registers "MIRTPELUDec" and initialises MIRTOS.
void Init(InstanceContext* ctx);

// decoder := a new decoder for mode with the codec's enhancement on or off; nullptr
// (and -109) when the record or the codec state cannot be made.
void StartDecoder(InstanceContext* ctx, int32_t mode, bool enhancement, bool variableFrames,
                  PELUDecoderRecord*& decoder);
// Decodes the n bytes of one frame into samples (which must hold FrameSize samples);
// FALSE, with the frame's samples zeroed, when the codec refuses the frame.
bool DecodeFrame(InstanceContext* ctx, PELUDecoderRecord* decoder, const uint8_t* bytes, int32_t n,
                 int16_t* samples, int32_t capacity);
// Makes the codec state and bit buffer again, so the next frame decodes as the first of a stream.
void ResetDecoder(InstanceContext* ctx, PELUDecoderRecord* decoder);
// Destroys codec state and bit buffer and frees the record; decoder := nullptr (nothing for nullptr).
void FinishDecoder(InstanceContext* ctx, PELUDecoderRecord*& decoder);

// The samples one frame decodes to (0 for nullptr).
int32_t FrameSize(const PELUDecoderRecord* decoder);
// The mode the decoder works in (after mapping unknown modes to wideband; -1 for nullptr).
int32_t Mode(const PELUDecoderRecord* decoder);

}  // namespace mirt::MIRTPELUDec
