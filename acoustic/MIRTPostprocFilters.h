// Post-processing filters on 16-bit samples: a rational polyphase resampler
// (windowed-sinc design, run and flush), the design of an echo, and a sparse
// recursive filter with Q15 coefficients (32768 = 1.0) on circular histories
// of 4000 samples. Sums are 64-bit; every output saturates to 16 bits.
//
// Records live in the dynamic memory of the instance that made them and are
// used from that instance's thread only; the caller owns them until the
// matching Dispose. Output leaves through the caller's SampleSink in pieces of
// at most 1024 samples; the sink does not own the samples it is handed.
// The caller has initialised MIRTMath, MIRTMem and MIRTOS; limit traces and
// the design report are printed while the engine's trace level is above 0.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/m2_defs.h"

namespace mirt::MIRTPostproc {

// Samples per output piece.
inline constexpr int32_t kBlockSamples = 1024;
// Largest number of taps per phase of the resampler (2h + 1 after the correction).
inline constexpr int32_t kMaxPhaseTaps = 99;
// The most taps of a resampler design in all phases before it is split into phases.
inline constexpr int32_t kMaxFullLength = 20000;
// Largest size of a resampler's coefficient tables (designed reals and fixed point).
inline constexpr int64_t kMaxTableBytes = 16 * 1024 * 1024;
// Taps of each direction of a sparse filter.
inline constexpr int32_t kMaxTaps = 100;
// Length of the circular histories: delays are 0 .. kHistory - 1.
inline constexpr int32_t kHistory = 4000;
// One tap in Q15.
inline constexpr int32_t kUnitCoef = 32768;

// Receives output samples: put(ctx, closure, samples, n), 1 <= n <= 1024.
struct SampleSink {
    void (*put)(InstanceContext* ctx, void* closure, const int16_t* samples, int32_t n) = nullptr;
    void* closure = nullptr;
};

// --- resampler ------------------------------------------------------------------

struct ResamplerRecord {
    int32_t up = 1;          // after reduction by the greatest common divisor
    int32_t down = 1;
    int32_t fullLength = 0;  // N = P x up
    int32_t halfLength = 0;  // h
    int32_t taps = 0;        // P = 2h + 1
    std::vector<float> design;        // the N designed coefficients
    std::vector<int16_t> phaseCoefs;  // fixed point by phase: [ph x P + k] = coefficient ph + k x up
    std::vector<int16_t> window;      // sliding history; its last P entries are the history
    int32_t windowEnd = 0;
    int32_t historyFill = 0;
    int64_t phase = 0;
    std::array<int16_t, kBlockSamples> out{};
    int32_t outCount = 0;
};

// resampler := a resampler by up / down with filter length length (taps per output phase
// before the limit) and shrink percent (-1: 1000 / length); nullptr when its tables would
// exceed kMaxTableBytes (with a message). Out-of-range factors and lengths are corrected.
void InitResampling(InstanceContext* ctx, int32_t up, int32_t down, int32_t length, float shrink,
                    ResamplerRecord*& resampler);
// Resamples samples[0 .. n-1] into the sink. Nothing for a nullptr resampler.
void Resample(InstanceContext* ctx, ResamplerRecord* resampler, int32_t n, const int16_t* samples,
              const SampleSink& sink);
// Feeds the filter's h zero samples and writes out what is buffered.
void FlushResampler(InstanceContext* ctx, ResamplerRecord* resampler, const SampleSink& sink);
// Frees the record; resampler := nullptr.
void DisposeResampler(InstanceContext* ctx, ResamplerRecord*& resampler);
// Fixed-point coefficient j (0 .. N-1) in design order.
int16_t FixedCoefficient(const ResamplerRecord& r, int32_t j);

// --- echo and sparse filter -----------------------------------------------------------

using TapArray = std::array<int32_t, kMaxTaps>;
using RealTapArray = std::array<float, kMaxTaps>;

struct SparseFilterRecord {
    int32_t nFF = 0;
    int32_t nFB = 0;
    TapArray ffCoef{};
    TapArray fbCoef{};  // fbCoef[0] divides the result; taps 1 .. nFB-1 are fed back
    TapArray ffDelay{};
    TapArray fbDelay{};
    int32_t maxFFDelay = 0;
    int32_t maxFBDelay = 0;
    // Each history is kept twice in a row, so that index + kHistory - delay needs no wrap.
    std::array<int16_t, 2 * kHistory> input{};
    int32_t inputIndex = 0;
    std::array<int16_t, 2 * kHistory> output{};
    int32_t outputIndex = 0;
    std::array<int16_t, kBlockSamples> out{};
    int32_t outCount = 0;
};

// The taps of y[t] = x[t] - d x[t-D] + (1-p) d y[t-D] for an echo delayMs after the
// signal at sampleRate, decay d and portion p in percent; out-of-range values are
// corrected with a message.
void GetRecEchoFilter(InstanceContext* ctx, int32_t delayMs, int32_t decay, int32_t portion, int32_t sampleRate,
                      int32_t& nFF, int32_t& nFB, TapArray& ffCoef, TapArray& fbCoef, TapArray& ffDelay,
                      TapArray& fbDelay);
// filter := a filter of the first nFF forward and nFB feedback taps; illegal taps are
// skipped with a message, and a direction left without taps becomes the unit tap.
void InitSparseFiltering(InstanceContext* ctx, int32_t nFF, int32_t nFB, const TapArray& ffCoef,
                         const TapArray& fbCoef, const TapArray& ffDelay, const TapArray& fbDelay,
                         SparseFilterRecord*& filter);
// filter := the filter whose tap k of each direction has delay k and coefficient reals[k].
void InitParamFilter(InstanceContext* ctx, int32_t nFF, int32_t nFB, const RealTapArray& ffReals,
                     const RealTapArray& fbReals, SparseFilterRecord*& filter);
// Filters samples[0 .. n-1] into the sink. Nothing for a nullptr filter.
void SparseFilter(InstanceContext* ctx, SparseFilterRecord* filter, int32_t n, const int16_t* samples,
                  const SampleSink& sink);
// Writes out what is buffered.
void FlushSparseFilter(InstanceContext* ctx, SparseFilterRecord* filter, const SampleSink& sink);
// Frees the record; filter := nullptr.
void DisposeSparseFilter(InstanceContext* ctx, SparseFilterRecord*& filter);

// --- shared helpers ---------------------------------------------------------------------

// TRUE while the engine's trace level is above 0.
bool TracingLimits(InstanceContext* ctx);
// Appends one sample to a piece buffer, handing a full buffer to the sink.
void PutSample(InstanceContext* ctx, std::array<int16_t, kBlockSamples>& buf, int32_t& count, int16_t y,
               const SampleSink& sink);
// Hands a buffer's rest to the sink.
void FlushPieces(InstanceContext* ctx, std::array<int16_t, kBlockSamples>& buf, int32_t& count,
                 const SampleSink& sink);
// v saturated to -32768 .. 32767.
inline int16_t SaturateShort(int64_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

}  // namespace mirt::MIRTPostproc
