#include "runtime/SDConv.h"

#include <string>

#include "runtime/ModInOut.h"

namespace mirt::SDConv {

namespace {

constexpr int32_t kCodes = 256;
constexpr int32_t kMuLaw = 0;
constexpr int32_t kALaw = 1;

struct Vars {
    int16_t aLawDecode[kCodes];  // linear value of each A-law code
    int16_t aLawLower[kCodes];   // smallest linear value encoding to each A-law code
    int16_t aLawOrder[kCodes];   // A-law codes by ascending lower bound
    int16_t muLaw[kCodes];       // smallest linear value (and decoded value) of each mu-law code
};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::SDConv); }

// Lowest linear value of mu-law code c: the G.711 interval, top bit inverted.
int32_t MuLawLowest(int32_t c) {
    if (c == 128) return -32768;
    const int32_t d = c <= 127 ? 127 - c : 255 - c;
    const int32_t s = d / 16;
    const int32_t q = d % 16;
    if (c <= 127) {
        const int32_t t = (1 << (s + 3)) * (q + 16) - 132;
        return t < 0 ? 0 : t;
    }
    return 133 - (1 << (s + 3)) * (q + 17);
}

void BuildMuLawTable(Vars& v) {
    for (int32_t c = 0; c < kCodes; ++c) v.muLaw[c] = static_cast<int16_t>(MuLawLowest(c));
}

// G.711 A-law: segment seg and step q cover 13-bit magnitudes from LowMag on, Step wide.
int32_t LowMag(int32_t seg, int32_t q) { return seg == 0 ? 2 * q : (16 + q) << seg; }
int32_t Step(int32_t seg) { return seg == 0 ? 2 : 1 << seg; }

void BuildALawTables(Vars& v) {
    for (int32_t seg = 0; seg < 8; ++seg) {
        for (int32_t q = 0; q < 16; ++q) {
            const int32_t low = LowMag(seg, q);
            const int32_t high = low + Step(seg) - 1;
            const int32_t pos = ((seg << 4) | q) ^ 0xD5;
            const int32_t neg = ((seg << 4) | q) ^ 0x55;
            v.aLawLower[pos] = static_cast<int16_t>(low * 8 - 8);
            const int32_t negLower = -(high + 1) * 8 - 7;
            v.aLawLower[neg] = static_cast<int16_t>(negLower < -32768 ? -32768 : negLower);
        }
    }
    // Order the codes by lower bound (insertion sort of 256 entries, once per instance).
    for (int32_t i = 0; i < kCodes; ++i) {
        int32_t j = i;
        while (j > 0 && v.aLawLower[v.aLawOrder[j - 1]] > v.aLawLower[i]) {
            v.aLawOrder[j] = v.aLawOrder[j - 1];
            --j;
        }
        v.aLawOrder[j] = static_cast<int16_t>(i);
    }
    // Upper bounds first, then the midpoints rounded toward zero.
    for (int32_t i = 0; i < kCodes; ++i) {
        const int32_t upper = i + 1 < kCodes ? v.aLawLower[v.aLawOrder[i + 1]] - 1 : 32767;
        v.aLawDecode[v.aLawOrder[i]] = static_cast<int16_t>(upper);
    }
    for (int32_t c = 0; c < kCodes; ++c) {
        v.aLawDecode[c] = static_cast<int16_t>((v.aLawLower[c] + v.aLawDecode[c]) / 2);
    }
}

int16_t EncodeMu(const Vars& v, int32_t x) {
    if (x >= 0) {
        // Smallest code in 0..127 whose lowest value is not above x (values fall with c).
        int32_t lo = 0;
        int32_t hi = 127;
        while (lo < hi) {
            const int32_t mid = (lo + hi) / 2;
            if (v.muLaw[mid] == x) return static_cast<int16_t>(mid);
            if (v.muLaw[mid] <= x) hi = mid; else lo = mid + 1;
        }
        return static_cast<int16_t>(lo);
    }
    // Largest code in 128..255 whose lowest value is not above x (values rise with c).
    int32_t lo = 128;
    int32_t hi = 255;
    while (lo < hi) {
        const int32_t mid = (lo + hi + 1) / 2;
        if (v.muLaw[mid] == x) return static_cast<int16_t>(mid);
        if (v.muLaw[mid] <= x) lo = mid; else hi = mid - 1;
    }
    return static_cast<int16_t>(lo);
}

int16_t EncodeA(const Vars& v, int32_t x) {
    // Largest lower bound not above x; the first entry (-32768) always qualifies.
    int32_t lo = 0;
    int32_t hi = kCodes - 1;
    while (lo < hi) {
        const int32_t mid = (lo + hi + 1) / 2;
        const int32_t bound = v.aLawLower[v.aLawOrder[mid]];
        if (bound == x) return v.aLawOrder[mid];
        if (bound <= x) lo = mid; else hi = mid - 1;
    }
    return v.aLawOrder[lo];
}

void ReportTableError(InstanceContext* ctx, int32_t code) {
    ModInOut::WriteString(ctx, "*** SDInOut: internal decoding/encoding error");
    ModInOut::WriteString(ctx, " for value ");
    ModInOut::WriteString(ctx, std::to_string(code));
    ModInOut::WriteLn(ctx);
}

void InitTables(InstanceContext* ctx) {
    Vars& v = V(ctx);
    BuildMuLawTable(v);
    for (int32_t c = 0; c < kCodes; ++c) {
        if (EncodeMu(v, v.muLaw[c]) != c) ReportTableError(ctx, c);
    }
    BuildALawTables(v);
    for (int32_t c = 0; c < kCodes; ++c) {
        if (EncodeA(v, v.aLawDecode[c]) != c) ReportTableError(ctx, c);
    }
}

int32_t Clamp(int32_t cap, int32_t n) { return n > cap ? cap : n; }

void DecodeArray(InstanceContext* ctx, int32_t law, int16_t* samples, int32_t cap, int32_t n) {
    const Vars& v = V(ctx);
    const int16_t* table = law == kMuLaw ? v.muLaw : v.aLawDecode;
    n = Clamp(cap, n);
    for (int32_t i = 0; i < n; ++i) {
        int32_t code = samples[i];
        if (code < 0 || code >= kCodes) {
            ModInOut::WriteString(ctx, "*** illegal mu-law or A-law value encountered: ");
            ModInOut::WriteString(ctx, std::to_string(code));
            ModInOut::WriteLn(ctx);
            code = 0;
        }
        samples[i] = table[code];
    }
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::SDConv)) return;
    ModInOut::Init(ctx);
    InitTables(ctx);
    m2_defs::PrepTermination(ctx, "SDConv", &m2_defs::EmptyTermination);
}

int16_t EncodeMuLaw(InstanceContext* ctx, int16_t x) { return EncodeMu(V(ctx), x); }

int16_t EncodeALaw(InstanceContext* ctx, int16_t x) { return EncodeA(V(ctx), x); }

void EncodeMuLawArray(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t n) {
    const Vars& v = V(ctx);
    n = Clamp(cap, n);
    for (int32_t i = 0; i < n; ++i) samples[i] = EncodeMu(v, samples[i]);
}

void EncodeALawArray(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t n) {
    const Vars& v = V(ctx);
    n = Clamp(cap, n);
    for (int32_t i = 0; i < n; ++i) samples[i] = EncodeA(v, samples[i]);
}

void DecodeMuLawArray(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t n) {
    DecodeArray(ctx, kMuLaw, samples, cap, n);
}

void DecodeALawArray(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t n) {
    DecodeArray(ctx, kALaw, samples, cap, n);
}

}  // namespace mirt::SDConv
