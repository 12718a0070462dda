// Sine and cosine tables of 2*pi/N, twiddle factors and the two inverse
// transforms of a half spectrum.
#include <cmath>

#include "runtime/MIRTMath.h"
#include "runtime/MIRTMathVars.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTMath {
namespace {

constexpr float kTwoPi = 6.2831854820251465f;  // 2*pi as a 32-bit real
constexpr double kScale30 = 1073741824.0;
constexpr float kInvScale30 = 9.313225746154785e-10f;  // 2^-30
constexpr int32_t kMaxTableLength = kSinTableSize - 1;

// sin and cos of 2*pi/N scaled by 2^30, with the angle taken as a 32-bit real.
void ComputeDelta(InstanceContext* ctx, int32_t N, int32_t& s, int32_t& c) {
    const float a = kTwoPi / static_cast<float>(N);
    s = Round(ctx, static_cast<float>(std::sin(static_cast<double>(a)) * kScale30));
    c = Round(ctx, static_cast<float>(std::cos(static_cast<double>(a)) * kScale30));
}

int32_t* NewTable(InstanceContext* ctx, int32_t entries) {
    int32_t* t = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Allocate(ctx, t, sizeof(int32_t) * static_cast<std::size_t>(entries));
    return t;
}

// Divides by 32768 rounding half away from zero.
int32_t To15(int32_t v) {
    const int64_t w = v;
    return static_cast<int32_t>(w >= 0 ? (w + 16384) / 32768 : (w - 16384) / 32768);
}

// The evaluated indices of a request: n runs from lo to hi, and every n >= 1
// also yields its mirror N - n.
void EvalRange(int32_t N, int32_t start, int32_t count, int32_t& lo, int32_t& hi) {
    const int32_t M = N / 2;
    const int32_t last = start + count - 1;
    if (start > M) {
        lo = N - last;
        hi = N - start;
        return;
    }
    lo = start;
    hi = last < M ? last : M;
    if (last > M && N - last < start) lo = N - last;
}

bool ValidRequest(int32_t N, int32_t start, int32_t count) {
    return N >= 1 && N <= kMaxPeriod && count >= 1 && start >= 0 && start + count <= N;
}

// Shared body of the two inverse transforms: for each evaluated n, A and B
// are summed with the twiddle index (k*n) mod N kept by repeated addition,
// and store(n, A, B) writes A + B at n and A - B at its mirror N - n. For even
// N the index N/2 is its own mirror: the second write stands, so it holds A - B.
template <class T, class Term, class Store>
void EvalHalfSpectrum(int32_t N, int32_t start, int32_t count, T re0, Term term, Store store) {
    const int32_t M = N / 2;
    int32_t lo = 0;
    int32_t hi = 0;
    EvalRange(N, start, count, lo, hi);
    for (int32_t n = lo; n <= hi; ++n) {
        T a = re0;
        T b = T{};
        int32_t idx = 0;
        for (int32_t k = 1; k <= M; ++k) {
            idx += n;
            if (idx >= N) idx -= N;
            term(k, idx, a, b);
        }
        store(n, a, b);
    }
}

// The rotation of the twiddle generators; when m = 0 and count = N only
// k = 0..N/2 are generated and each k >= 1 is mirrored to N - k with the sine
// negated. For even N the mirror write at N/2 comes last, so sin[N/2] holds
// the negated value.
template <class T, class Rotate>
void Twiddles(int32_t N, int32_t m, int32_t count, T c, T s, T* cos, T* sin, Rotate rotate) {
    if (count < 1) return;
    const bool mirror = m == 0 && count == N;
    const int32_t top = mirror ? N / 2 + 1 : count;
    for (int32_t k = 0; k < top; ++k) {
        cos[k] = c;
        sin[k] = s;
        if (mirror && k >= 1) {
            cos[N - k] = c;
            sin[N - k] = -s;
        }
        rotate(c, s);
    }
}

}  // namespace

void SetFixedPointMode(InstanceContext* ctx, bool on) { V(ctx).fixedPoint = on; }

void InitSinCosTables(InstanceContext* ctx) {
    if (V(ctx).sinTable == nullptr) BuildSinCosTables(ctx);
}

void BuildSinCosTables(InstanceContext* ctx) {
    int32_t* sinT = NewTable(ctx, kSinTableSize);
    int32_t* cosT = NewTable(ctx, kSinTableSize);
    int32_t* sin2T = NewTable(ctx, kSin2TableSize);
    int32_t* cos2T = NewTable(ctx, kSin2TableSize);
    sinT[0] = 0;
    cosT[0] = 0;
    for (int32_t N = 1; N < kSinTableSize; ++N) ComputeDelta(ctx, N, sinT[N], cosT[N]);
    for (int32_t i = 0; i < kSin2TableSize; ++i) ComputeDelta(ctx, int32_t{1} << i, sin2T[i], cos2T[i]);
    Vars& v = V(ctx);
    v.sinTable = sinT;
    v.cosTable = cosT;
    v.sin2Table = sin2T;
    v.cos2Table = cos2T;
}

void DeltaSinCos(InstanceContext* ctx, int32_t N, int32_t& sin, int32_t& cos) {
    InitSinCosTables(ctx);
    const Vars& v = V(ctx);
    const int64_t A = N < 0 ? -static_cast<int64_t>(N) : N;
    if (A <= kMaxTableLength) {
        sin = N < 0 ? -v.sinTable[A] : v.sinTable[A];
        cos = v.cosTable[A];
        return;
    }
    if ((A & (A - 1)) == 0 && A <= (int64_t{1} << (kSin2TableSize - 1))) {
        int32_t i = 0;
        while ((int64_t{1} << i) < A) ++i;
        sin = N < 0 ? -v.sin2Table[i] : v.sin2Table[i];
        cos = v.cos2Table[i];
        return;
    }
    MIRTOS::WriteStrIntStrLn(ctx, "***** length ", N, " not in range of delta sine table");
    ComputeDelta(ctx, N, sin, cos);
}

void DeltaSinCos15(InstanceContext* ctx, int32_t N, int32_t& sin, int32_t& cos) {
    DeltaSinCos(ctx, N, sin, cos);
    sin = To15(sin);
    cos = To15(cos);
}

void MakeTwiddlesReal(InstanceContext* ctx, int32_t N, int32_t m, int32_t count, float* cos, float* sin) {
    int32_t si = 0;
    int32_t ci = 0;
    DeltaSinCos(ctx, N, si, ci);
    const float sd = static_cast<float>(si) * kInvScale30;
    const float cd = static_cast<float>(ci) * kInvScale30;
    float c = 1.0f;
    float s = 0.0f;
    if (m != 0) {
        DeltaSinCos(ctx, m, si, ci);
        c = static_cast<float>(ci) * kInvScale30;
        s = static_cast<float>(si) * kInvScale30;
    }
    Twiddles(N, m, count, c, s, cos, sin, [cd, sd](float& c0, float& s0) {
        const float c1 = c0 * cd - s0 * sd;
        const float s1 = s0 * cd + c0 * sd;
        c0 = c1;
        s0 = s1;
    });
}

// The new sine and cosine are both formed from the old pair (a simultaneous
// rotation, as in the floating-point generator).
void MakeTwiddlesFixed(InstanceContext* ctx, int32_t N, int32_t m, int32_t count, int32_t* cos,
                       int32_t* sin) {
    int32_t sd = 0;
    int32_t cd = 0;
    DeltaSinCos15(ctx, N, sd, cd);
    int32_t c = 32768;
    int32_t s = 0;
    if (m != 0) DeltaSinCos15(ctx, m, s, c);
    Twiddles(N, m, count, c, s, cos, sin, [cd, sd](int32_t& c0, int32_t& s0) {
        const int64_t s1 = (static_cast<int64_t>(c0) * sd + static_cast<int64_t>(s0) * cd) / 32768;
        const int64_t c1 = (static_cast<int64_t>(c0) * cd - static_cast<int64_t>(s0) * sd) / 32768;
        s0 = static_cast<int32_t>(s1);
        c0 = static_cast<int32_t>(c1);
    });
}

void InverseDftReal(InstanceContext* ctx, const int16_t* re, const int16_t* im, int32_t N, int32_t start,
                    int32_t count, int16_t* out) {
    if (!ValidRequest(N, start, count)) return;
    const MIRTMem::MemState mark = MarkWork(ctx);
    float* cos = TakeWork<float>(ctx, kMaxPeriod);
    float* sin = TakeWork<float>(ctx, kMaxPeriod);
    float* reR = TakeWork<float>(ctx, kMaxPeriod);
    float* imR = TakeWork<float>(ctx, kMaxPeriod);
    float* result = TakeWork<float>(ctx, kMaxPeriod);
    MakeTwiddlesReal(ctx, N, 0, N, cos, sin);
    ShortsToReals(ctx, N / 2 + 1, re, reR);
    ShortsToReals(ctx, N / 2 + 1, im, imR);
    EvalHalfSpectrum(
        N, start, count, reR[0],
        [&](int32_t k, int32_t idx, float& a, float& b) {
            a = a + reR[k] * cos[idx];
            b = b + imR[k] * sin[idx];
        },
        [&](int32_t n, float a, float b) {
            result[n] = a + b;
            if (n >= 1) result[N - n] = a - b;
        });
    bool clipped = false;
    RealsToShorts(ctx, start, result, out, count, clipped);
    ReleaseWork(ctx, mark);
}

void InverseDftFixed(InstanceContext* ctx, const int16_t* re, const int16_t* im, int32_t N, int32_t start,
                     int32_t count, int16_t* out) {
    if (!ValidRequest(N, start, count)) return;
    const MIRTMem::MemState mark = MarkWork(ctx);
    int32_t* cos = TakeWork<int32_t>(ctx, kMaxPeriod);
    int32_t* sin = TakeWork<int32_t>(ctx, kMaxPeriod);
    MakeTwiddlesFixed(ctx, N, 0, N, cos, sin);
    EvalHalfSpectrum(
        N, start, count, static_cast<int64_t>(re[0]),
        [&](int32_t k, int32_t idx, int64_t& a, int64_t& b) {
            a += static_cast<int64_t>(re[k]) * cos[idx] / 32768;
            b += static_cast<int64_t>(im[k]) * sin[idx] / 32768;
        },
        [&](int32_t n, int64_t a, int64_t b) {
            out[n] = Sat16(a + b);
            if (n >= 1) out[N - n] = Sat16(a - b);
        });
    ReleaseWork(ctx, mark);
}

void ShortsToReals(InstanceContext*, int32_t n, const int16_t* src, float* dst) {
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]);
}

void RealsToShorts(InstanceContext* ctx, int32_t start, const float* src, int16_t* dst, int32_t n,
                   bool& clipped) {
    clipped = false;
    for (int32_t i = start; i < start + n; ++i) {
        const int32_t r = Round(ctx, src[i]);
        if (r > 32767 || r < -32768) clipped = true;
        dst[i] = Sat16(r);
    }
}

}  // namespace mirt::MIRTMath
