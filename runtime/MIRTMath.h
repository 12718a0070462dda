// Numeric and signal routines of the engine: reals as mantissa and exponent,
// rounding, integer helpers, in-place routines on 16-bit sample blocks and
// the audio-edit fades; sine and cosine tables with the inverse transforms of
// half spectra; decoding of stored speech periods; least-squares smoothing.
//
// Integer division truncates toward zero throughout; reals are rounded half
// away from zero; results stored as 16-bit samples saturate to -32768..32767.
// Sample routines touch exactly the elements start .. start+n-1 of the array
// they are given and do nothing for n < 1; they do not check capacities.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::MIRTMath {

// Largest period (in samples) that the period decoding and transforms handle.
inline constexpr int32_t kMaxPeriod = 445;
// Largest number of values smoothed by SmoothLeastSquares.
inline constexpr int32_t kMaxSmooth = 2000;
// Entries of the sine and cosine tables (lengths 0 .. 886).
inline constexpr int32_t kSinTableSize = 887;
// Entries of the power-of-two tables (lengths 2^0 .. 2^20).
inline constexpr int32_t kSin2TableSize = 21;
// Points of each fade table.
inline constexpr int32_t kFadePoints = 31;

// --- lifecycle --------------------------------------------------------------

// Registers "MIRTMath", runs its imports, fills the powers of two and resets the block.
void Init(InstanceContext* ctx);
// Fixed-point switch off, sine/cosine and fade tables forgotten (their memory stays with its kind).
void ResetGlobals(InstanceContext* ctx);
// Returns the sine/cosine and fade tables to dynamic memory and forgets them (for
// an owner that ends its use while other users keep the memory manager running).
void FreeTables(InstanceContext* ctx);

// --- reals ------------------------------------------------------------------

// x = mant * 2^(exp-30) with |mant| in [2^29, 2^30); 0 (and non-finite x) give (0, 0).
void RealToMantExp(InstanceContext* ctx, float x, int32_t& mant, int32_t& exp);
// x := mant * 2^(exp-30), also for exponents far beyond +-30.
void MantExpToReal(InstanceContext* ctx, int32_t mant, int32_t exp, float& x);
// Nearest integer, halves away from zero, saturated to the 32-bit range (NaN gives 0).
int32_t Round(InstanceContext* ctx, float x);
// Round saturated to -32768..32767.
int32_t RoundToShort(InstanceContext* ctx, float x);

// --- integers ---------------------------------------------------------------

// Greatest common divisor by Euclid; b < 1 returns a.
int32_t Gcd(InstanceContext* ctx, int32_t a, int32_t b);
// a * b / c rounded half away from zero, formed in 64 bits and saturated; c must not be 0.
int32_t MulDivRound(InstanceContext* ctx, int32_t a, int32_t b, int32_t c);
// Sets arr[0..n-1] to 0.
void ClearInts(InstanceContext* ctx, int32_t* arr, int32_t n);
// TRUE when both arrays have the same length and the same elements.
bool EqualInts(InstanceContext* ctx, const int32_t* a, int32_t aLen, const int32_t* b, int32_t bLen);
// Value at time t of the point list (times[i], values[i]), i < n, times ascending;
// index is the caller's cursor (0 for a new list and ascending t). n <= 0 gives 0.
int32_t InterpolValI(InstanceContext* ctx, const int32_t* times, const int32_t* values, int32_t n,
                     int32_t& index, int32_t t);
// Centred three-point moving average of values[0..n-1], through work (n elements).
void SmoothInts(InstanceContext* ctx, int32_t* values, int32_t n, int32_t* work);

// --- 16-bit sample blocks ---------------------------------------------------

// dst[dstStart+i] := src[srcStart+i] for bytes.
void CopyBytes(InstanceContext* ctx, const uint8_t* src, int32_t srcStart, int32_t n, uint8_t* dst,
               int32_t dstStart);
// dst[dstStart+i] := src[srcStart+i].
void CopyShorts(InstanceContext* ctx, const int16_t* src, int32_t srcStart, int32_t n, int16_t* dst,
                int32_t dstStart);
// samples[start+i] := 0.
void ClearShorts(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n);
// Reverses samples[start .. start+n-1] in place.
void ReverseShorts(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n);
// s := s * percent div 100, saturated; percent 100 changes nothing.
void ScaleShorts(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t percent);
// d := d + s, saturated (mixing).
void AddShorts(InstanceContext* ctx, const int16_t* src, int32_t srcStart, int32_t n, int16_t* dst,
               int32_t dstStart);
// Cross-fade from dst into src: d := (d * (n-i) + s * i) div n; n = 1 averages.
void CrossFadeShorts(InstanceContext* ctx, const int16_t* src, int32_t srcStart, int32_t n, int16_t* dst,
                     int32_t dstStart);
// s := s * (pos+i) div total, saturated.
void RampIn(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total);
// s := s * (total-pos-i) div total, saturated.
void RampOut(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total);
// Linear fade-in from floorPercent % at position 0 to full gain at total.
void FadeInLin(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total,
               int32_t floorPercent);
// Linear fade-out from full gain at position 0 to floorPercent % at total.
void FadeOutLin(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos,
                int32_t total, int32_t floorPercent);
// Logarithmic fade-in (fade table A).
void FadeInLog(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total,
               int32_t floorPercent);
// Logarithmic fade-out (fade table B).
void FadeOutLog(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos,
                int32_t total, int32_t floorPercent);
// Exponential fade-in (fade table C).
void FadeInExp(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total,
               int32_t floorPercent);
// Exponential fade-out (fade table D).
void FadeOutExp(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos,
                int32_t total, int32_t floorPercent);

// --- sine tables and inverse transforms ---------------------------------------

// Sets the fixed-point switch that selects the fixed-point inverse transform.
void SetFixedPointMode(InstanceContext* ctx, bool on);
// Builds the four sine and cosine tables unless they exist.
void InitSinCosTables(InstanceContext* ctx);
// Allocates (dynamic memory) and computes the four sine and cosine tables.
void BuildSinCosTables(InstanceContext* ctx);
// sin and cos of 2*pi/N scaled by 2^30 (tables built when needed).
void DeltaSinCos(InstanceContext* ctx, int32_t N, int32_t& sin, int32_t& cos);
// sin and cos of 2*pi/N scaled by 2^15.
void DeltaSinCos15(InstanceContext* ctx, int32_t N, int32_t& sin, int32_t& cos);
// cos[k], sin[k] of 2*pi*k/N (+ 2*pi/m when m is not 0), k < count, by float rotation.
void MakeTwiddlesReal(InstanceContext* ctx, int32_t N, int32_t m, int32_t count, float* cos, float* sin);
// The same in 15-bit fixed point (32768 = 1.0) by truncating integer rotation.
void MakeTwiddlesFixed(InstanceContext* ctx, int32_t N, int32_t m, int32_t count, int32_t* cos,
                       int32_t* sin);
// out[start .. start+count-1] := samples of the period of N samples (1..445) whose
// half spectrum re[0..N/2], im[0..N/2] is given, in 32-bit floating point.
void InverseDftReal(InstanceContext* ctx, const int16_t* re, const int16_t* im, int32_t N, int32_t start,
                    int32_t count, int16_t* out);
// The same in fixed point; writes every evaluated index and its mirror, so out must hold N samples.
void InverseDftFixed(InstanceContext* ctx, const int16_t* re, const int16_t* im, int32_t N, int32_t start,
                     int32_t count, int16_t* out);
// dst[i] := src[i] for i < n.
void ShortsToReals(InstanceContext* ctx, int32_t n, const int16_t* src, float* dst);
// dst[start+i] := src[start+i] rounded and saturated for i < n; clipped tells whether one saturated.
void RealsToShorts(InstanceContext* ctx, int32_t start, const float* src, int16_t* dst, int32_t n,
                   bool& clipped);

// --- stored speech periods --------------------------------------------------

// Stored 16-bit words of a period of n samples by coding type; -1 for types without a length.
// (Inline: the corpus asks it for every period of every unit it lists.)
inline int32_t StoredPeriodLength(InstanceContext*, bool spectral, int32_t codingType, int32_t, int32_t n) {
    const int32_t m = spectral ? 2 * (n / 2) + 2 : n;  // values: h+1 (re, im) pairs, else n samples
    switch (codingType) {
        case -1:
        case 0:
            return n;
        case 1:
            return m;
        case 2:
            return (m + 1) / 2;
        case 3:
            return 2 * (n / 2) + 2;
        case 6:
            return (m + 1) / 2 + 1;
        default:
            return -1;
    }
}
// Unpacks one period of n samples (cut to 445) into samples, or into the half spectrum re, im
// (isSpectral TRUE); each output holds 445 values. Types outside the table give n zero samples.
void DecodeStoredPeriod(InstanceContext* ctx, const int16_t* data, int32_t n, bool spectral,
                        int32_t codingType, int16_t* samples, int16_t* re, int16_t* im, bool& isSpectral);
// out[0 .. count-1] := samples start .. start+count-1 of the decoded period of n samples.
void DecodePeriod(InstanceContext* ctx, bool spectral, int32_t codingType, int32_t codingParam, int32_t n,
                  const int16_t* data, int32_t start, int32_t count, int16_t* out);
// out[0 .. newLen-1] := the decoded period brought to newLen samples.
void DecodePeriodResized(InstanceContext* ctx, bool spectral, int32_t codingType, int32_t codingParam,
                         int32_t n, const int16_t* data, int32_t newLen, int16_t* out);
// Turns the half spectrum of a period of n samples into that of newLen samples, in place.
void ResampleSpectrum(InstanceContext* ctx, int16_t* re, int16_t* im, int32_t n, int32_t newLen);
// Raised-cosine fade-in (gain 0 up towards 1) over samples[start .. start+count-1].
void CosFadeIn(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t count);
// Raised-cosine fade-out (gain 1 down towards 0) over samples[start .. start+count-1].
void CosFadeOut(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t count);
// De-emphasis coefficient of a coding type: 0.95 for type 6, else 0.0.
float DeemphFactor(InstanceContext* ctx, int32_t codingType);
// In place y := y*a + (1+a)*x, rounded and saturated; state := the last output
// (for a = 0 the samples stay and state := the last sample).
void FirstOrderFilter(InstanceContext* ctx, int16_t& state, int16_t* samples, int32_t start, int32_t n,
                      float a);

// --- least-squares smoothing --------------------------------------------------

// A sparse matrix of at most 2000 rows with at most three entries each, columns ascending.
struct SparseMatrix {
    static constexpr int32_t kRowEntries = 3;
    struct Row {
        int32_t count;
        int32_t col[kRowEntries];
        float val[kRowEntries];
    };
    int32_t rows;
    Row row[kMaxSmooth];
};

// out[0..n-1] := the values fitted to values (weight 1) and to the steps deltas[0..n-2]
// (weight penalty), truncated toward zero. Nothing happens for n outside 1..2000.
void SmoothLeastSquares(InstanceContext* ctx, const int32_t* values, const int32_t* deltas, int32_t penalty,
                        int32_t n, int32_t* out);
// Back substitution of the eliminated system M with right-hand side b (changed); out := x truncated.
void backSolve(InstanceContext* ctx, float* b, const SparseMatrix& M, int32_t* out);

}  // namespace mirt::MIRTMath
