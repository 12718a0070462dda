// The overlap-add buffer of signal synthesis: pitch periods are added into a
// ring of 5087 samples at absolute positions; the oldest samples leave it
// through the de-emphasis filter as sample items of at most 1024 samples, and
// phone start marks become PHNSTARTPOS command items exactly at their sample.
//
// A buffer belongs to one channel and is used from the thread that feeds the
// channel. Finished items are forwarded to the buffer's output step as soon as
// a block is full; the buffer owns its current block and the command lists of
// its pending marks until they are emitted.
#pragma once

#include <array>
#include <cstdint>

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTSigSynth {

inline constexpr int32_t kRingSize = 5087;
inline constexpr int32_t kBlockSize = MIRTData::kMaxSamples;
inline constexpr int32_t kMaxMarks = 2;

struct PhoneStartMark {
    int32_t position = 0;  // absolute sample position
    int16_t phone = 0;     // phone symbol, 0 or below: none
    int32_t ms = 0;        // planned duration of the phone
    MIRTData::CommandRec* commands = nullptr;
};

// Where finished items go: the stage's output list and the next step.
struct OutputTarget {
    ChannelRecord* channel = nullptr;
    MIRTData::StepProc step = nullptr;
    StageId next = 0;
    MIRTData::Item* head = nullptr;
    MIRTData::Item* tail = nullptr;
};

struct OlaBuffer {
    int32_t sampleRate = 0;
    std::array<int16_t, kRingSize> ring{};
    int32_t ringStart = 0;     // ring index of the sample at ringStartPos
    int32_t ringStartPos = 0;  // absolute position of the oldest sample not yet flushed
    int32_t writtenEnd = 0;    // end of the signal written so far
    int32_t writePos = 0;      // where the next period goes
    float deemphasis = 0.0f;
    int16_t filterState = 0;
    std::array<PhoneStartMark, kMaxMarks> marks{};
    int32_t markCount = 0;
    MIRTData::SampledData* outputBlock = nullptr;
    OutputTarget out;
};

// Allocates the buffer's first output block (dynamic memory) and resets the buffer.
void NewOlaBuffer(InstanceContext* ctx, OlaBuffer& b);
// Frees the output block and the commands of pending marks.
void DisposeOlaBuffer(InstanceContext* ctx, OlaBuffer& b);
// Ring zeroed, positions 0, no marks, filter cleared, output block empty.
void ResetOlaBuffer(InstanceContext* ctx, OlaBuffer& b);

// Adds n samples at an absolute position with saturation (capacity bounds the read).
void AddToOlaBuffer(InstanceContext* ctx, OlaBuffer& b, const int16_t* samples, int32_t capacity, int32_t n,
                    int32_t position);
// Makes room so that positions up to position + n lie inside the ring.
void AddSilenceToOlaBuffer(InstanceContext* ctx, OlaBuffer& b, int32_t position, int32_t n);
// Moves the n oldest samples out of the ring, emitting the marks reached.
void FlushSamples(InstanceContext* ctx, OlaBuffer& b, int32_t n);
// Flushes everything before position and emits the partial output block.
void FlushUntil(InstanceContext* ctx, OlaBuffer& b, int32_t position);
// Flushes up to the end of the signal, the partial block and every pending mark.
void FlushAll(InstanceContext* ctx, OlaBuffer& b);

// Notes a phone start at position (nothing for phone <= 0 without commands); takes the commands.
void SetPhoneStartMark(InstanceContext* ctx, OlaBuffer& b, int32_t position, int16_t phone, int32_t ms,
                       MIRTData::CommandRec* commands);
// Appends a phone start to the output list at once; takes the commands.
void EmitPhoneStart(InstanceContext* ctx, OlaBuffer& b, int16_t phone, int32_t ms, MIRTData::CommandRec* commands);

// Appends samples[start .. start+n-1] (scaled by percent unless 100) to the output blocks.
void AppendSamples(InstanceContext* ctx, OlaBuffer& b, int32_t n, const int16_t* samples, int32_t capacity,
                   int32_t start, int32_t percent);
// Emits the output block when it holds samples.
void FlushOutputBlock(InstanceContext* ctx, OlaBuffer& b);
// Emits the output block as a sample item and forwards the output list.
void EmitOutputBlock(InstanceContext* ctx, OlaBuffer& b);
// Hands the output list collected so far to the next step and starts a new one.
void ForwardOutput(InstanceContext* ctx, OlaBuffer& b);

// The instance's trace level (0 before the item module is registered).
int32_t TraceLevel(InstanceContext* ctx);
// Writes s1, the number and s2, then a line end.
void TraceLine(InstanceContext* ctx, const char* s1, int64_t value, const char* s2 = "");

}  // namespace mirt::MIRTSigSynth
