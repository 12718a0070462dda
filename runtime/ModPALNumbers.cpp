// ModPAL, number conversion: integers and reals to text and back, in the "C" locale.
#include <charconv>
#include <cmath>
#include <cstring>

#include "runtime/DecimalDigits.h"
#include "runtime/ModPAL.h"
#include "runtime/ModPALVars.h"

namespace mirt::ModPAL {

namespace {

constexpr int64_t kExponentLimit = 100000;  // far beyond any finite REAL

// Stores a converted number when it has 1 to bufCap characters and fewer
// than 200; sets Done.
void StoreNumber(InstanceContext* ctx, const char* text, int32_t len, char* buf, int32_t bufCap) {
    const bool ok = len >= 1 && len <= bufCap && len < kMaxNumberText && buf != nullptr;
    V(ctx).done = ok;
    if (ok) BoundedText(buf, bufCap).Assign(std::string_view(text, static_cast<std::size_t>(len)));
}

// Right-aligns text (in out, len characters) to width with blanks. The
// caller keeps width below the size of out.
int32_t PadLeft(char* out, int32_t len, int32_t width) {
    if (width <= len) return len;
    const int32_t pad = width - len;
    std::memmove(out + pad, out, static_cast<std::size_t>(len));
    std::memset(out, ' ', static_cast<std::size_t>(pad));
    return width;
}

template <class T>
void IntegerToStr(InstanceContext* ctx, T value, int32_t width, char* buf, int32_t bufCap) {
    if (width >= kMaxNumberText) {  // the text could never be stored
        V(ctx).done = false;
        return;
    }
    char out[kMaxNumberText];
    const auto r = std::to_chars(out, out + kMaxNumberText, value);
    const int32_t len = PadLeft(out, static_cast<int32_t>(r.ptr - out), width);
    StoreNumber(ctx, out, len, buf, bufCap);
}

// Reads text up to its end or first zero.
struct Scanner {
    std::string_view s;
    std::size_t i = 0;
    char Peek() const { return i < s.size() ? s[i] : '\0'; }
    bool IsDigit() const { return Peek() >= '0' && Peek() <= '9'; }
    void SkipBlanks() {
        while (Peek() != '\0' && static_cast<unsigned char>(Peek()) <= 32) ++i;
    }
    bool Accept(char c) {
        if (Peek() != c) return false;
        ++i;
        return true;
    }
    // value := the digits' number, wrapping at 32 bits; the number of digits read.
    int32_t Digits(uint32_t& value) {
        const DigitRun run = ReadDigits(s, i);
        value = static_cast<uint32_t>(run.value);
        return run.count;
    }
    bool AtEnd() {
        SkipBlanks();
        return Peek() == '\0';
    }
};

template <class T>
T Fail(InstanceContext* ctx) {
    V(ctx).done = false;
    return T{0};
}

// StrToCard and StrToInt: blanks, a sign ("-" only when signed), at least
// one digit, blanks, the end. A negative value wraps through unsigned.
uint32_t ParseInteger(InstanceContext* ctx, std::string_view s, bool signedValue) {
    Scanner sc{s};
    sc.SkipBlanks();
    const bool negative = signedValue && sc.Accept('-');
    if (!negative) sc.Accept('+');
    uint32_t value = 0;
    if (sc.Digits(value) == 0 || !sc.AtEnd()) return Fail<uint32_t>(ctx);
    V(ctx).done = true;
    return negative ? 0u - value : value;
}

}  // namespace

// --- number conversion ----------------------------------------------------

void IntToStr(InstanceContext* ctx, int32_t value, int32_t width, char* buf, int32_t bufCap) {
    IntegerToStr(ctx, value, width, buf, bufCap);
}

void CardToStr(InstanceContext* ctx, uint32_t value, int32_t width, char* buf, int32_t bufCap) {
    IntegerToStr(ctx, value, width, buf, bufCap);
}

void RealToStr(InstanceContext* ctx, float value, int32_t width, char* buf, int32_t bufCap) {
    if (width >= kMaxNumberText) {
        V(ctx).done = false;
        return;
    }
    const int32_t digits = width <= 8 ? 6 : width - 8;
    char out[kMaxNumberText + 16];
    const auto r = std::to_chars(out, out + sizeof out, static_cast<double>(value), std::chars_format::scientific,
                                 digits);
    int32_t len = static_cast<int32_t>(r.ptr - out);
    for (int32_t k = 0; k < len; ++k) {
        if (out[k] >= 'a' && out[k] <= 'z') out[k] = static_cast<char>(out[k] - 'a' + 'A');
    }
    if (width > 8) len = PadLeft(out, len, width);
    StoreNumber(ctx, out, len, buf, bufCap);
}

uint32_t StrToCard(InstanceContext* ctx, std::string_view s) { return ParseInteger(ctx, s, false); }

int32_t StrToInt(InstanceContext* ctx, std::string_view s) {
    return static_cast<int32_t>(ParseInteger(ctx, s, true));
}

float StrToReal(InstanceContext* ctx, std::string_view s) {
    Scanner sc{s};
    sc.SkipBlanks();
    const bool negative = sc.Accept('-');
    if (!negative) sc.Accept('+');
    double intPart = 0.0;
    int32_t nDigits = 0;
    for (; sc.IsDigit(); ++sc.i, ++nDigits) intPart = intPart * 10.0 + (sc.Peek() - '0');
    double fraction = 0.0;
    if (sc.Accept('.')) {
        const std::size_t first = sc.i;
        while (sc.IsDigit()) ++sc.i;
        for (std::size_t k = sc.i; k > first; --k) fraction = (fraction + (s[k - 1] - '0')) / 10.0;
        nDigits += static_cast<int32_t>(sc.i - first);
    }
    if (nDigits == 0) return Fail<float>(ctx);
    int64_t exponent = 0;
    bool negativeExp = false;
    if (sc.Accept('e') || sc.Accept('E')) {
        negativeExp = sc.Accept('-');
        if (!negativeExp) sc.Accept('+');
        const DigitRun run = ReadDigits(s, sc.i);
        if (run.count == 0) return Fail<float>(ctx);
        exponent = static_cast<int64_t>(SaturatedValue(run, kExponentLimit));
    }
    if (!sc.AtEnd()) return Fail<float>(ctx);
    double value = intPart + fraction;
    if (value != 0.0 && exponent != 0) {
        // The power is rounded to REAL; beyond the REAL range (exponents of
        // 39 and more) the double power is used, so that "1000e-41" gives
        // 1e-38 and not 0. A zero mantissa is left alone: 0 * inf is NaN.
        const double pd = std::exp(std::log(10.0) * static_cast<double>(exponent));
        const auto pf = static_cast<float>(pd);
        const double p = std::isfinite(pf) && pf > 0.0f ? static_cast<double>(pf) : pd;
        value = negativeExp ? value / p : value * p;
    }
    V(ctx).done = true;
    return static_cast<float>(negative ? -value : value);
}

bool Done(InstanceContext* ctx) { return V(ctx).done; }

}  // namespace mirt::ModPAL
