// Lifecycle, reals, integer helpers, sample-block routines and the audio-edit
// fades of MIRTMath.
#include "runtime/MIRTMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/MIRTErr.h"
#include "runtime/MIRTMathVars.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDConv.h"
#include "runtime/VectorClones.h"

namespace mirt::MIRTMath {
namespace {

// Ramp weights first .. first+n-1 within 0..total, total at most 2^16: each product with a
// sample fits 32 bits and each quotient 16 bits, so no wider division or saturation is needed.
bool RampFits32(int64_t first, int64_t n, int64_t total) {
    // The last weight may equal total, which is full gain. At the limit of 65536 the extreme
    // product is -32768 * 65536 = -2^31, which still fits int32_t. Callers use their 64-bit loop
    // when this is false.
    return total > 0 && total <= 65536 && first >= 0 && first + n - 1 <= total;
}

// x / d truncated toward zero, for |x| < 2^31 and 0 < d <= 2^16, through a double division,
// which vectorises: a quotient that is not whole lies at least 1/d from the next whole number,
// far more than the rounding error of at most 2^31 * 2^-53, so truncating it gives x / d exactly.
inline int32_t RampQuotient(int32_t x, double d) { return static_cast<int32_t>(static_cast<double>(x) / d); }

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

// Clamps before narrowing, because a bare cast of 2147483648 would wrap to the most negative
// value.
int32_t Sat32(int64_t v) {
    if (v > kInt32Max) return static_cast<int32_t>(kInt32Max);
    if (v < kInt32Min) return static_cast<int32_t>(kInt32Min);
    return static_cast<int32_t>(v);
}

// Gains of the logarithmic rise (table A) and the exponential rise (table C);
// the falls B and D are the same tables backwards.
constexpr int16_t kLogRise[kFadePoints] = {
    0,     3163,  5813,  8094,  10095, 11879, 13487, 14952, 16296, 17538, 18692,
    19771, 20783, 21736, 22637, 23490, 24302, 25075, 25813, 26520, 27197, 27847,
    28473, 29075, 29656, 30217, 30760, 31285, 31794, 32288, 32767};
constexpr int16_t kExpRise[kFadePoints] = {
    1,   2,   3,   4,   6,    8,    11,   15,   21,   30,    42,    58,    81,    113,   158,  221,
    308, 430, 600, 838, 1169, 1631, 2277, 3177, 4435, 6189, 8637, 12054, 16823, 23479, 32767};

// Allocation size and memory kind must match what FreeTables gives back: kFadePoints entries of
// dynamic memory. A change to one needs the same change in the other.
int16_t* NewFadeTable(InstanceContext* ctx, const int16_t* rise, bool backwards) {
    int16_t* t = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Allocate(ctx, t, sizeof(int16_t) * kFadePoints);
    // Backwards, entry 0 takes rise[30] and entry 30 takes rise[0], so a fall starts at 32767.
    for (int32_t i = 0; i < kFadePoints; ++i) t[i] = rise[backwards ? kFadePoints - 1 - i : i];
    return t;
}

void EnsureFadeTables(InstanceContext* ctx) {
    Vars& v = V(ctx);
    // fadeA stands for all four tables: they are built, forgotten and released together. Clearing
    // fadeA alone would make the next fade allocate all four again and lose the other three.
    if (v.fadeA != nullptr) return;
    v.fadeA = NewFadeTable(ctx, kLogRise, false);
    v.fadeB = NewFadeTable(ctx, kLogRise, true);
    v.fadeC = NewFadeTable(ctx, kExpRise, false);
    v.fadeD = NewFadeTable(ctx, kExpRise, true);
}

// The fade position of sample i, kept within 0..total so that no gain leaves
// the range between the floor and full scale.
int64_t FadePos(int32_t pos, int32_t i, int32_t total) {
    // Widened before the addition, so a large pos plus i cannot overflow 32 bits.
    int64_t p = static_cast<int64_t>(pos) + i;
    if (p < 0) return 0;
    if (p > total) return total;
    return p;
}

// Works with gains in thousandths, rounded by adding half of total before the division. With
// floorPercent 20, total 100 and position 50, step is 800 and q is (40000 + 50) / 100 = 400, so a
// fade-in has gain 200 + 400 = 600 and a fade-out 1000 - 400 = 600.
void LinearFade(int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total, int32_t floorPercent,
                bool fadeIn) {
    if (n < 1 || total < 1) return;
    const int64_t step = 1000 - 10 * static_cast<int64_t>(floorPercent);
    const int64_t half = total / 2;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t q = (step * FadePos(pos, i, total) + half) / total;
        const int64_t gain = fadeIn ? 10 * static_cast<int64_t>(floorPercent) + q : 1000 - q;
        int16_t& s = samples[start + i];
        s = Sat16(gain * s / 1000);
    }
}

// Gain of table T at position p of total by quadratic interpolation between
// the neighbouring points (32767 = 1.0).
int64_t TableGain(const int16_t* T, int64_t p, int64_t total) {
    const int64_t h = total / 2;
    // The 31 points span 30 intervals; k is the point nearest to p. Keeping it within 1..29
    // guarantees that both neighbours T[k - 1] and T[k + 1] exist.
    int64_t k = (30 * p + h) / total;
    if (k < 1) k = 1;
    if (k > 29) k = 29;
    // The distance from point k in hundredths of an interval, negative before the point. For p =
    // 155 and total = 300, k is 16 and t is 1550 - 1600 = -50.
    const int64_t t = (3000 * p + h) / total - 100 * k;
    const int64_t lo = T[k - 1];
    const int64_t mid = T[k];
    const int64_t hi = T[k + 1];
    // A parabola through the three points: slope term, then curvature term. In the logarithmic
    // rise with k = 16 and t = -50 this is 24302 - 395 - 4 = 23903, between the neighbours 23490
    // and 24302.
    return mid + ((hi - lo) * t + 100) / 200 + ((hi - 2 * mid + lo) * t * t + 10000) / 20000;
}

// Shared body of the four table fades. The argument table indexes the array below in the order A,
// B, C, D and is not checked, so it must be 0 to 3.
void TableFade(InstanceContext* ctx, int32_t table, int16_t* samples, int32_t start, int32_t n, int32_t pos,
               int32_t total, int32_t floorPercent) {
    if (n < 1 || total < 1) return;
    EnsureFadeTables(ctx);
    const Vars& v = V(ctx);
    const int16_t* tables[4] = {v.fadeA, v.fadeB, v.fadeC, v.fadeD};
    const int16_t* T = tables[table];
    const int64_t fl = floorPercent;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t g = TableGain(T, FadePos(pos, i, total), total);
        // Lifts the gain so that it runs from the floor to full scale; 3276700 is 100 * 32767.
        // With a floor of 20, table gain 0 becomes 6553 and 32767 stays 32767.
        const int64_t f = (g * (10000 - 100 * fl) + 3276700 * fl) / 10000;
        int16_t& s = samples[start + i];
        s = Sat16(f * s / 32767);
    }
}

}  // namespace

// --- lifecycle --------------------------------------------------------------

void Init(InstanceContext* ctx) {
    // A false result ends Init before ResetGlobals, which would otherwise drop the pointers to any
    // tables already built.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTMath)) return;
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    SDConv::Init(ctx);
    MIRTErr::Init(ctx);
    Vars& v = V(ctx);
    // The unsigned 1 matters for k = 31, where the result is 2^31 and exceeds int32_t.
    for (int32_t k = 0; k < 32; ++k) v.powersOfTwo[k] = uint32_t{1} << k;
    ResetGlobals(ctx);
    m2_defs::PrepTermination(ctx, "MIRTMath", &m2_defs::EmptyTermination);
}

// Clears the pointers without deallocating. To return the memory, call FreeTables first, because
// after this call it finds nothing to release.
void ResetGlobals(InstanceContext* ctx) {
    Vars& v = V(ctx);
    v.fixedPoint = false;
    v.sinTable = v.cosTable = v.sin2Table = v.cos2Table = nullptr;
    v.fadeA = v.fadeB = v.fadeC = v.fadeD = nullptr;
}

void FreeTables(InstanceContext* ctx) {
    Vars& v = V(ctx);
    // Takes the pointer by reference so it can be nulled. That makes a second FreeTables do
    // nothing and lets EnsureFadeTables build the fade tables again on the next use.
    auto release = [ctx](auto*& table, int32_t entries) {
        if (table == nullptr) return;
        MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
        MIRTMem::Deallocate(ctx, table, sizeof(*table) * static_cast<std::size_t>(entries));
        table = nullptr;
    };
    release(v.sinTable, kSinTableSize);
    release(v.cosTable, kSinTableSize);
    release(v.sin2Table, kSin2TableSize);
    release(v.cos2Table, kSin2TableSize);
    release(v.fadeA, kFadePoints);
    release(v.fadeB, kFadePoints);
    release(v.fadeC, kFadePoints);
    release(v.fadeD, kFadePoints);
}

// --- reals ------------------------------------------------------------------

void RealToMantExp(InstanceContext*, float x, int32_t& mant, int32_t& exp) {
    if (x == 0.0f || !std::isfinite(x)) {
        mant = 0;
        exp = 0;
        return;
    }
    int e = 0;
    const float f = std::frexp(std::fabs(x), &e);  // 0.5 <= f < 1, exact
    // Scaling by 2^30 is exact, as it changes only the float's exponent. For x = -6, f is 0.75 and
    // e is 3, giving mant = -805306368 and exp = 3.
    mant = static_cast<int32_t>(f * 1073741824.0f);
    if (x < 0.0f) mant = -mant;
    exp = e;
}

void MantExpToReal(InstanceContext*, int32_t mant, int32_t exp, float& x) {
    int64_t e = exp;
    float factor = 1.0f;
    // Exponents beyond +-30 go into a factor of powers 2^30; once the factor
    // is zero or infinite it stays so, and only e needs the remaining steps.
    if (e > 30) {
        // Picks the number of steps that brings e into 1..30: for e = 100, times is 3 and e
        // becomes 10. The negative branch mirrors this, taking -100 to -10.
        const int64_t times = (e - 31) / 30 + 1;
        for (int64_t i = 0; i < times && std::isfinite(factor); ++i) factor *= 1073741824.0f;
        e -= 30 * times;
    } else if (e < -30) {
        const int64_t times = (-31 - e) / 30 + 1;
        for (int64_t i = 0; i < times && factor != 0.0f; ++i) factor /= 1073741824.0f;
        e += 30 * times;
    }
    double d = static_cast<double>(mant) / 1073741824.0;
    if (e >= 0) {
        // After the reduction e is within -30..30, so neither shift can overflow the 64-bit one.
        d *= static_cast<double>(int64_t{1} << e);
    } else {
        d /= static_cast<double>(int64_t{1} << -e);
    }
    x = static_cast<float>(d);
    if (factor != 1.0f) x = factor * x;
}

int32_t Round(InstanceContext*, float x) {
    if (std::isnan(x)) return 0;
    // The half is added in double because float would round too early: 0.49999997f + 0.5f gives
    // 1.0f, while the double sum stays below 1 and truncates to 0.
    const double d = static_cast<double>(x);
    const double r = d >= 0.0 ? std::trunc(d + 0.5) : std::trunc(d - 0.5);
    // The limits are tested before the cast, since converting an out-of-range double or an
    // infinity to int32_t is undefined.
    if (r >= static_cast<double>(kInt32Max)) return static_cast<int32_t>(kInt32Max);
    if (r <= static_cast<double>(kInt32Min)) return static_cast<int32_t>(kInt32Min);
    return static_cast<int32_t>(r);
}

int32_t RoundToShort(InstanceContext* ctx, float x) { return Sat16(Round(ctx, x)); }

// --- integers ---------------------------------------------------------------

int32_t Gcd(InstanceContext*, int32_t a, int32_t b) {
    // When a is smaller than b, the first pass merely swaps them: 12, 18 becomes 18, 12, then 12,
    // 6, then 6, 0, and 6 is returned.
    while (b > 0) {
        const int32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

int32_t MulDivRound(InstanceContext*, int32_t a, int32_t b, int32_t c) {
    const int64_t p = static_cast<int64_t>(a) * b;
    const int64_t d = c;
    int64_t q = p / d;
    const int64_t r = p % d;
    const int64_t absR = r < 0 ? -r : r;
    const int64_t absD = d < 0 ? -d : d;
    // Division truncates, so the remainder decides whether to move one further from zero. For -7 *
    // 1 / 2, q is -3 and r is -1; 2 * 1 >= 2 holds, so q becomes -4. The signs of p and d give the
    // direction, as q may be 0.
    if (2 * absR >= absD) q += ((p < 0) != (d < 0)) ? -1 : 1;
    return Sat32(q);
}

void ClearInts(InstanceContext*, int32_t* arr, int32_t n) {
    for (int32_t i = 0; i < n; ++i) arr[i] = 0;
}

bool EqualInts(InstanceContext*, const int32_t* a, int32_t aLen, const int32_t* b, int32_t bLen) {
    if (aLen != bLen) return false;
    for (int32_t i = 0; i < aLen; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The cursor only moves forward, so a caller going back to an earlier t must reset index. Times
// outside the list give the first or last value. For times 0, 10 and values 100, 200, t = 4 stops
// at index 1 and gives 100 + 100 * 4 / 10 = 140.
int32_t InterpolValI(InstanceContext* ctx, const int32_t* times, const int32_t* values, int32_t n,
                     int32_t& index, int32_t t) {
    if (n <= 0) return 0;
    while (index < n && times[index] < t) ++index;
    if (index >= n) return values[n - 1];
    if (index < 1) return values[0];
    const int64_t t0 = times[index - 1];
    const int64_t d = static_cast<int64_t>(times[index]) - t0;
    const int64_t p = values[index - 1];
    const int64_t q = values[index];
    // Once the loop has advanced the cursor, times[index-1] < t <= times[index], so d is positive.
    // The cases below can arise only when the cursor passed in was already past 0.
    if (d > 0) return Sat32(p + (q - p) * (t - t0) / d);
    if (d < 0) MIRTOS::WriteStrLn(ctx, "*** MIRTMath.InterpolValI: time difference < 0");
    return static_cast<int32_t>((p + q) / 2);
}

void SmoothInts(InstanceContext*, int32_t* values, int32_t n, int32_t* work) {
    if (n < 1) return;
    // Results go to work first, because writing into values would feed smoothed neighbours into
    // the next sum. The ends average two values: 0, 9, 3 becomes 4, 4, 6.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t lo = i > 0 ? i - 1 : 0;
        const int32_t hi = i < n - 1 ? i + 1 : n - 1;
        int64_t sum = 0;
        for (int32_t j = lo; j <= hi; ++j) sum += values[j];
        work[i] = static_cast<int32_t>(sum / (hi - lo + 1));
    }
    for (int32_t i = 0; i < n; ++i) values[i] = work[i];
}

// --- 16-bit sample blocks ---------------------------------------------------
// Element loops run upward on purpose: overlapping source and destination
// are handled index by index, as the callers rely on.

void CopyBytes(InstanceContext*, const uint8_t* src, int32_t srcStart, int32_t n, uint8_t* dst,
               int32_t dstStart) {
    for (int32_t i = 0; i < n; ++i) dst[dstStart + i] = src[srcStart + i];
}

void CopyShorts(InstanceContext*, const int16_t* src, int32_t srcStart, int32_t n, int16_t* dst,
                int32_t dstStart) {
    // If dst lies one element above src in the same array, each step reads what the previous one
    // wrote and the first sample spreads over the run. A memmove would behave differently.
    for (int32_t i = 0; i < n; ++i) dst[dstStart + i] = src[srcStart + i];
}

void ClearShorts(InstanceContext*, int16_t* samples, int32_t start, int32_t n) {
    for (int32_t i = 0; i < n; ++i) samples[start + i] = 0;
}

void ReverseShorts(InstanceContext*, int16_t* samples, int32_t start, int32_t n) {
    // For odd n the middle sample stays in place; for n < 1 the indices start crossed and nothing
    // is touched.
    for (int32_t i = start, j = start + n - 1; i < j; ++i, --j) {
        const int16_t s = samples[i];
        samples[i] = samples[j];
        samples[j] = s;
    }
}

void ScaleShorts(InstanceContext*, int16_t* samples, int32_t start, int32_t n, int32_t percent) {
    if (percent == 100) return;
    for (int32_t i = 0; i < n; ++i) {
        int16_t& s = samples[start + i];
        s = Sat16(static_cast<int64_t>(s) * percent / 100);
    }
}

MIRT_VECTOR_CLONES void AddShorts(InstanceContext*, const int16_t* src, int32_t srcStart, int32_t n, int16_t* dst,
               int32_t dstStart) {
    for (int32_t i = 0; i < n; ++i) {
        int16_t& d = dst[dstStart + i];
        // The sum is formed in 32 bits, so 30000 + 10000 saturates to 32767 instead of wrapping.
        d = Sat16(static_cast<int32_t>(d) + src[srcStart + i]);
    }
}

MIRT_VECTOR_CLONES void CrossFadeShorts(InstanceContext*, const int16_t* src, int32_t srcStart, int32_t n,
                                        int16_t* dst, int32_t dstStart) {
    // The general formula with n = 1 would leave dst unchanged, so a single sample is averaged
    // instead.
    if (n == 1) {
        dst[dstStart] = static_cast<int16_t>((static_cast<int32_t>(src[srcStart]) + dst[dstStart]) / 2);
        return;
    }
    if (n >= 2 && n <= 32768) {
        // |mix| <= 32768 * n <= 2^30: the sum fits 32 bits and the quotient is exact in doubles.
        const double d = n;
        for (int32_t i = 0; i < n; ++i) {
            int16_t& t = dst[dstStart + i];
            // The first sample is all dst and the last still holds 1/n of it. With n = 4, dst 1000
            // and src 2000 the results are 1000, 1250, 1500, 1750.
            const int32_t mix = int32_t{t} * (n - i) + int32_t{src[srcStart + i]} * i;
            t = static_cast<int16_t>(std::clamp(RampQuotient(mix, d), -32768, 32767));
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        int16_t& d = dst[dstStart + i];
        const int64_t mix = static_cast<int64_t>(d) * (n - i) + static_cast<int64_t>(src[srcStart + i]) * i;
        d = Sat16(mix / n);
    }
}

MIRT_VECTOR_CLONES void RampIn(InstanceContext*, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total) {
    if (total == 0) return;
    // Both paths compute the same quotient; the general loop also covers weights outside 0..total,
    // where the result can need saturation.
    if (RampFits32(pos, n, total)) {
        const double d = total;
        for (int32_t i = 0; i < n; ++i) {
            int16_t& s = samples[start + i];
            s = static_cast<int16_t>(RampQuotient(int32_t{s} * (pos + i), d));
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        int16_t& s = samples[start + i];
        s = Sat16(static_cast<int64_t>(s) * (static_cast<int64_t>(pos) + i) / total);
    }
}

MIRT_VECTOR_CLONES void RampOut(InstanceContext*, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total) {
    if (total == 0) return;
    // The weights fall from total - pos to total - pos - n + 1, and the smallest is passed as
    // first. For total 100, pos 20 and n 10 they run from 80 down to 71.
    if (RampFits32(int64_t{total} - pos - n + 1, n, total)) {
        const double d = total;
        for (int32_t i = 0; i < n; ++i) {
            int16_t& s = samples[start + i];
            s = static_cast<int16_t>(RampQuotient(int32_t{s} * (total - pos - i), d));
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        int16_t& s = samples[start + i];
        s = Sat16(static_cast<int64_t>(s) * (static_cast<int64_t>(total) - pos - i) / total);
    }
}

void FadeInLin(InstanceContext*, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total,
               int32_t floorPercent) {
    LinearFade(samples, start, n, pos, total, floorPercent, true);
}

void FadeOutLin(InstanceContext*, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total,
                int32_t floorPercent) {
    LinearFade(samples, start, n, pos, total, floorPercent, false);
}

// Halfway through, the table gain is already 23490 of 32767, about 0.72.
void FadeInLog(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total,
               int32_t floorPercent) {
    TableFade(ctx, 0, samples, start, n, pos, total, floorPercent);
}

void FadeOutLog(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total,
                int32_t floorPercent) {
    TableFade(ctx, 1, samples, start, n, pos, total, floorPercent);
}

void FadeInExp(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total,
               int32_t floorPercent) {
    TableFade(ctx, 2, samples, start, n, pos, total, floorPercent);
}

// Reads the exponential rise backwards, so the level drops early: a third of the way in, with
// floor 0, the gain is 1169 of 32767, about 0.04.
void FadeOutExp(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t n, int32_t pos, int32_t total,
                int32_t floorPercent) {
    TableFade(ctx, 3, samples, start, n, pos, total, floorPercent);
}

}  // namespace mirt::MIRTMath
