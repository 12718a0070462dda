// Stored speech periods: coding types, decoding, change of length with
// raised-cosine fades, resampling of half spectra and the de-emphasis filter.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "runtime/MIRTMath.h"
#include "runtime/MIRTMathVars.h"
#include "runtime/MIRTMem.h"
#include "runtime/SDConv.h"
#include "runtime/VectorClones.h"

namespace mirt::MIRTMath {
namespace {

// Values of a period: h+1 (real, imaginary) pairs for a half spectrum, else n samples.
int32_t ValueCount(bool spectral, int32_t n) { return spectral ? 2 * (n / 2) + 2 : n; }

// Largest number of values a period carries (a half spectrum of 445 samples).
constexpr int32_t kMaxValues = 2 * (kMaxPeriod / 2) + 2;

int32_t ClampLength(int32_t n) { return std::clamp(n, 0, kMaxPeriod); }

// Splits packed words into codes: word w is read as the unsigned u = w + 32768,
// whose high byte is the first code and low byte the second.
void UnpackCodes(const int16_t* data, int32_t m, int16_t* codes) {
    for (int32_t i = 0; i < m; ++i) {
        const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(data[i / 2]) + 32768);
        codes[i] = static_cast<int16_t>(i % 2 == 0 ? u / 256 : u % 256);
    }
}

// Fade lengths whose twiddles come from the delta sine table (2L within it).
constexpr int32_t kMaxCachedFade = (kSinTableSize - 1) / 2;

// The fade-out gains (c[k] + 32768) div 2, k = 0..L-1, of one fade length L.
void ComputeFadeGains(InstanceContext* ctx, int32_t L, int32_t* gains) {
    int32_t cos[kMaxPeriod];
    int32_t sin[kMaxPeriod];
    MakeTwiddlesFixed(ctx, 2 * L, 0, L, cos, sin);
    for (int32_t k = 0; k < L; ++k) gains[k] = static_cast<int32_t>((static_cast<int64_t>(cos[k]) + 32768) / 2);
}

// The gains of fade length L (2..kMaxCachedFade), computed on first use and
// then shared read-only by every instance: they depend on L alone, and
// periods are resized to a few hundred distinct lengths over and over.
const int32_t* CachedFadeGains(InstanceContext* ctx, int32_t L) {
    static std::array<std::once_flag, kMaxCachedFade + 1> once;
    static std::array<std::unique_ptr<int32_t[]>, kMaxCachedFade + 1> tables;
    std::call_once(once[L], [ctx, L] {
        auto gains = std::make_unique<int32_t[]>(static_cast<std::size_t>(L));
        ComputeFadeGains(ctx, L, gains.get());
        tables[L] = std::move(gains);
    });
    return tables[L].get();
}

// The fade-out gains of fade length L (2..kMaxPeriod): the shared table, or computed into room.
const int32_t* FadeGains(InstanceContext* ctx, int32_t L, int32_t* room) {
    if (L <= kMaxCachedFade) return CachedFadeGains(ctx, L);
    ComputeFadeGains(ctx, L, room);
    return room;
}

// A sample at gain g/32768. The twiddles rotate a vector of length 32768 by truncating 15-bit
// steps, so |c[k]| and the gains stay far below 2^16 and every product with a sample fits 32 bits.
inline int16_t Gained(int16_t s, int32_t g) { return static_cast<int16_t>(s * g / 32768); }

inline int16_t AddSat(int16_t a, int16_t b) {
    return static_cast<int16_t>(std::clamp(int32_t{a} + int32_t{b}, -32768, 32767));
}

// The two raised-cosine fades: gain g/32768 with g from the 15-bit cosine
// twiddles of cos(pi*k/L).
MIRT_VECTOR_CLONES void CosFade(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t count, bool fadeIn) {
    if (count < 1) return;
    if (count == 1) {
        samples[start] = static_cast<int16_t>(samples[start] / 2);
        return;
    }
    const int32_t L = std::min(count, kMaxPeriod);
    int32_t computed[kMaxPeriod];
    const int32_t* down = FadeGains(ctx, L, computed);
    int16_t* s = samples + start;
    for (int32_t k = 0; k < L; ++k) s[k] = Gained(s[k], fadeIn ? 32768 - down[k] : down[k]);
}

// Coding types whose stored words are the samples themselves.
bool StoredAsSamples(int32_t codingType) {
    return codingType == -1 || codingType == 0 || codingType == 10 || codingType == 11;
}

// The resizing of a period stored as samples, straight from data (which must not overlap out):
// out := data faded out, plus data faded in and shifted, as the working-array path computes it.
MIRT_VECTOR_CLONES void ResizeSamples(InstanceContext* ctx, const int16_t* data, int32_t n, int32_t newLen,
                                      int16_t* out) {
    // Shortening overlaps the first newLen samples with the last newLen; lengthening overlaps
    // the whole period with itself shifted by newLen - n.
    const int32_t L = std::min(n, newLen);
    const int16_t* in = newLen < n ? data + (n - newLen) : data;
    const int32_t shift = newLen < n ? 0 : newLen - n;
    if (L < 1) {
        std::fill(out, out + newLen, int16_t{0});
        return;
    }
    if (L == 1) {
        std::fill(out, out + newLen, int16_t{0});
        out[0] = static_cast<int16_t>(data[0] / 2);
        out[shift] = AddSat(out[shift], static_cast<int16_t>(in[0] / 2));
        return;
    }
    int32_t computed[kMaxPeriod];
    const int32_t* down = FadeGains(ctx, L, computed);
    for (int32_t k = 0; k < L; ++k) out[k] = Gained(data[k], down[k]);
    std::fill(out + L, out + newLen, int16_t{0});
    int16_t* o = out + shift;
    for (int32_t k = 0; k < L; ++k) o[k] = AddSat(o[k], Gained(in[k], 32768 - down[k]));
}

bool Overlap(const int16_t* a, int32_t aLen, const int16_t* b, int32_t bLen) {
    return a < b + bLen && b < a + aLen;
}

// Decodes into three working arrays of 445 values taken from the caller's mark.
struct Decoded {
    int16_t* samples;
    int16_t* re;
    int16_t* im;
    bool isSpectral;
};

Decoded DecodeToWork(InstanceContext* ctx, const int16_t* data, int32_t n, bool spectral, int32_t codingType) {
    Decoded d{TakeWork<int16_t>(ctx, kMaxPeriod), TakeWork<int16_t>(ctx, kMaxPeriod),
              TakeWork<int16_t>(ctx, kMaxPeriod), false};
    DecodeStoredPeriod(ctx, data, n, spectral, codingType, d.samples, d.re, d.im, d.isSpectral);
    return d;
}

void Transform(InstanceContext* ctx, const Decoded& d, int32_t N, int32_t start, int32_t count, int16_t* out) {
    if (V(ctx).fixedPoint) {
        InverseDftFixed(ctx, d.re, d.im, N, start, count, out);
    } else {
        InverseDftReal(ctx, d.re, d.im, N, start, count, out);
    }
}

}  // namespace

void DecodeStoredPeriod(InstanceContext* ctx, const int16_t* data, int32_t n, bool spectral, int32_t codingType,
                        int16_t* samples, int16_t* re, int16_t* im, bool& isSpectral) {
    n = ClampLength(n);
    const int32_t h = n / 2;
    isSpectral = false;
    switch (codingType) {
        case -1:
        case 0:
        case 10:
        case 11:
            std::copy(data, data + n, samples);
            return;
        case 3:
            for (int32_t k = 0; k <= h; ++k) {
                re[k] = data[2 * k];
                im[k] = data[2 * k + 1];
            }
            isSpectral = true;
            return;
        case 1:
        case 2:
        case 6:
            break;
        default:
            std::fill(samples, samples + n, int16_t{0});
            return;
    }
    const int32_t m = ValueCount(spectral, n);
    const MIRTMem::MemState mark = MarkWork(ctx);
    int16_t* values = TakeWork<int16_t>(ctx, kMaxValues);
    if (codingType == 1) {
        std::copy(data, data + m, values);
    } else {
        UnpackCodes(data, m, values);
        if (codingType == 2) {
            SDConv::DecodeMuLawArray(ctx, values, kMaxValues, m);
        } else {
            SDConv::DecodeALawArray(ctx, values, kMaxValues, m);
            const int32_t scale = data[(m + 1) / 2];
            if (scale != 0 && scale != 100) {
                // Scaling up may leave the 16-bit range: saturate instead of wrapping.
                for (int32_t i = 0; i < m; ++i) values[i] = Sat16(static_cast<int64_t>(values[i]) * 100 / scale);
            }
        }
    }
    if (spectral) {
        for (int32_t k = 0; k <= h; ++k) {
            re[k] = values[2 * k];
            im[k] = values[2 * k + 1];
        }
        isSpectral = true;
    } else {
        std::copy(values, values + n, samples);
    }
    ReleaseWork(ctx, mark);
}

void DecodePeriod(InstanceContext* ctx, bool spectral, int32_t codingType, int32_t, int32_t n,
                  const int16_t* data, int32_t start, int32_t count, int16_t* out) {
    n = ClampLength(n);
    if (start < 0 || count < 1 || start >= n) return;
    count = std::min(count, n - start);
    if (StoredAsSamples(codingType)) {
        std::memmove(out, data + start, sizeof(int16_t) * static_cast<std::size_t>(count));
        return;
    }
    const MIRTMem::MemState mark = MarkWork(ctx);
    const Decoded d = DecodeToWork(ctx, data, n, spectral, codingType);
    if (d.isSpectral) {
        Transform(ctx, d, n, start, count, out);
        if (start > 0) std::copy(out + start, out + start + count, out);
    } else {
        std::copy(d.samples + start, d.samples + start + count, out);
    }
    ReleaseWork(ctx, mark);
}

void DecodePeriodResized(InstanceContext* ctx, bool spectral, int32_t codingType, int32_t codingParam,
                         int32_t n, const int16_t* data, int32_t newLen, int16_t* out) {
    n = ClampLength(n);
    newLen = ClampLength(newLen);
    if (newLen == n) {
        DecodePeriod(ctx, spectral, codingType, codingParam, n, data, 0, n, out);
        return;
    }
    if (StoredAsSamples(codingType) && !Overlap(data, n, out, newLen)) {
        ResizeSamples(ctx, data, n, newLen, out);
        return;
    }
    const MIRTMem::MemState mark = MarkWork(ctx);
    const Decoded d = DecodeToWork(ctx, data, n, spectral, codingType);
    if (d.isSpectral) {
        ResampleSpectrum(ctx, d.re, d.im, n, newLen);
        Transform(ctx, d, newLen, 0, newLen, out);
    } else if (newLen < n) {
        // Overlap the start of the period with its shifted end.
        std::copy(d.samples, d.samples + newLen, out);
        CosFadeOut(ctx, out, 0, newLen);
        CosFadeIn(ctx, d.samples, n - newLen, newLen);
        AddShorts(ctx, d.samples, n - newLen, newLen, out, 0);
    } else {
        // Overlap the period with a copy of itself shifted to the new end.
        std::copy(d.samples, d.samples + n, out);
        std::fill(out + n, out + newLen, int16_t{0});
        CosFadeOut(ctx, out, 0, n);
        CosFadeIn(ctx, d.samples, 0, n);
        AddShorts(ctx, d.samples, 0, n, out, newLen - n);
    }
    ReleaseWork(ctx, mark);
}

void ResampleSpectrum(InstanceContext* ctx, int16_t* re, int16_t* im, int32_t n, int32_t newLen) {
    n = ClampLength(n);
    newLen = ClampLength(newLen);
    if (newLen == n || n < 1 || newLen < 1) return;
    re[0] = Sat16(2 * static_cast<int32_t>(re[0]));
    if (n % 2 == 0) re[n / 2] = Sat16(2 * static_cast<int32_t>(re[n / 2]));
    const MIRTMem::MemState mark = MarkWork(ctx);
    int32_t* sumRe = TakeWork<int32_t>(ctx, kMaxPeriod);
    int32_t* sumIm = TakeWork<int32_t>(ctx, kMaxPeriod);
    std::fill(sumRe, sumRe + kMaxPeriod, 0);
    std::fill(sumIm, sumIm + kMaxPeriod, 0);
    // Both axes measure n*newLen: source bins are newLen wide at the ends
    // (the last one only for even n) and 2*newLen inside; destination bins
    // hold n at the start and 2*n after it.
    const int32_t srcLast = n / 2;
    int32_t dst = 0;
    int32_t capacity = n;
    for (int32_t k = 0; k <= srcLast; ++k) {
        int32_t rest = (k == 0 || (k == srcLast && n % 2 == 0)) ? newLen : 2 * newLen;
        while (capacity <= rest) {
            sumRe[dst] += re[k] * capacity;
            sumIm[dst] += im[k] * capacity;
            rest -= capacity;
            ++dst;
            capacity = 2 * n;
        }
        sumRe[dst] += re[k] * rest;
        sumIm[dst] += im[k] * rest;
        capacity -= rest;
    }
    const int32_t divisor = 2 * newLen;
    for (int32_t k = 0; k <= newLen / 2; ++k) {
        re[k] = Sat16(sumRe[k] / divisor);
        im[k] = Sat16(sumIm[k] / divisor);
    }
    im[0] = 0;
    if (newLen % 2 == 0) im[newLen / 2] = 0;
    ReleaseWork(ctx, mark);
}

void CosFadeIn(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t count) {
    CosFade(ctx, samples, start, count, true);
}

void CosFadeOut(InstanceContext* ctx, int16_t* samples, int32_t start, int32_t count) {
    CosFade(ctx, samples, start, count, false);
}

float DeemphFactor(InstanceContext*, int32_t codingType) { return codingType == 6 ? 0.95f : 0.0f; }

void FirstOrderFilter(InstanceContext* ctx, int16_t& state, int16_t* samples, int32_t start, int32_t n,
                      float a) {
    if (a == 0.0f) {
        if (n >= 1) state = samples[start + n - 1];
        return;
    }
    const float gain = 1.0f + a;
    float y = static_cast<float>(state);
    for (int32_t i = 0; i < n; ++i) {
        int16_t& x = samples[start + i];
        const float ya = y * a;
        const float gx = gain * static_cast<float>(x);
        y = ya + gx;
        x = static_cast<int16_t>(RoundToShort(ctx, y));
    }
    state = static_cast<int16_t>(RoundToShort(ctx, y));
}

}  // namespace mirt::MIRTMath
