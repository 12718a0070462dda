// Code-point level of ModUnicode: the native character set, UTF-8/16/32
// conversions with their diagnostics, and case mapping of UTF-8 texts. The
// case tables themselves are generated (ModUnicodeCase.cpp); the text files
// are in ModUnicodeText.cpp.
#include "runtime/ModUnicode.h"

#include <string>

#include "runtime/ModInOut.h"
#include "runtime/ModStrings.h"

namespace mirt::ModUnicode {

namespace {

// Code points of the native codes 80 to 9F; every other code is its own code point.
constexpr uint16_t kNativeHigh[32] = {
    0x20AC, 0x221A, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x08C8, 0x017D, 0x02DD,  // 88..8F
    0x02DB, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x018E, 0x017E, 0x009F,  // 98..9F
};

// Plain char may be signed, in which case bytes from 0x80 up would compare as negative; every
// range test below depends on this conversion to 0..255.
uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// Byte i of s, or 0 past its end.
uint8_t ByteAt(std::string_view s, std::size_t i) { return i < s.size() ? Byte(s[i]) : 0; }

// Text of s up to its first zero byte.
std::string_view Text(std::string_view s) {
    // The result is a view into s, not a copy, so it is valid only as long as the characters of s
    // are.
    const std::size_t z = s.find('\0');
    return z == std::string_view::npos ? s : s.substr(0, z);
}

// Appends a blank and the decimal value of every byte of text.
void AppendByteValues(std::string& msg, std::string_view text) {
    for (char c : text) {
        msg += ' ';
        msg += std::to_string(Byte(c));
    }
}

// Prints a diagnostic line on the console.
void PrintLine(InstanceContext* ctx, std::string_view msg) {
    ModInOut::WriteString(ctx, msg);
    ModInOut::WriteLn(ctx);
}

// Decodes the character of s that starts at pos and advances pos past it.
uint32_t NextCodePoint(InstanceContext* ctx, std::string_view s, int32_t& pos) {
    // GetUTF8Char sets only the bytes it copies and one terminator, so the array starts zeroed;
    // all four bytes are then passed to the decoder.
    char ch[4] = {0, 0, 0, 0};
    GetUTF8Char(ctx, s, pos, ch);
    bool ok = true;
    return UTF8ToUTF32(ctx, std::string_view(ch, 4), ok);
}

// TRUE when no character of the text changes under map.
bool Unchanged(InstanceContext* ctx, std::string_view s, uint32_t (*map)(InstanceContext*, uint32_t)) {
    // Stops at the first character that map alters. The loop ends because GetUTF8Char advances pos
    // by at least one while pos is inside the text.
    const std::string_view text = Text(s);
    int32_t pos = 0;
    while (static_cast<std::size_t>(pos) < text.size()) {
        const uint32_t c = NextCodePoint(ctx, text, pos);
        if (map(ctx, c) != c) return false;
    }
    return true;
}

// UTF-8 form of a decoded code point; ok := decoding and encoding succeeded.
int32_t EncodeDecoded(InstanceContext* ctx, uint32_t cp, bool decoded, char* buf, int32_t bufCap,
                             bool& ok) {
    // UTF32ToUTF8 overwrites ok, so the decoding result can only be merged in afterwards. A failed
    // decode supplies code point 0, which still encodes as one zero byte; callers must therefore
    // go by ok and not by the count.
    const int32_t n = UTF32ToUTF8(ctx, cp, buf, bufCap, ok);
    ok = ok && decoded;
    return n;
}

}  // namespace

// Classifies by the first byte alone and does not look at the bytes that follow. The result is at
// least 1 even for a stray continuation byte, so a caller stepping through a text always moves on.
int32_t DetUTF8Length(InstanceContext* ctx, char first) {
    const uint8_t b = Byte(first);
    if (b < 0x80) return 1;
    if (b >= 0xC0 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF7) return 4;
    if (b >= 0xF8) return 1;
    std::string msg = "*** DetUTF8Length: malformed UTF8 char starting with '";
    msg += first;
    msg += "' ";
    msg += std::to_string(b);
    PrintLine(ctx, msg);
    return 1;
}

int32_t WellFormedUTF8Length(std::string_view text) {
    int32_t count = 0;
    // Continuation bytes still owed to the current character. A character is counted at its first
    // byte: 41 C3 A9 counts 41, then C3 with pending 1, and A9 brings pending back to 0, giving 2.
    int32_t pending = 0;
    for (char c : text) {
        const uint8_t b = Byte(c);
        if (pending > 0) {
            if (b < 0x80 || b > 0xBF) return -1;
            --pending;
        } else if (b < 0x80) {
            ++count;
        } else if (b >= 0xC0 && b <= 0xDF) {
            ++count;
            pending = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            ++count;
            pending = 2;
        } else if (b >= 0xF0 && b <= 0xF7) {
            ++count;
            pending = 3;
        } else {
            return -1;
        }
    }
    return count;
}

int32_t UTF8Length(InstanceContext* ctx, std::string_view s) {
    // WellFormedUTF8Length counts zero bytes as characters, so the text has to be cut at its
    // terminator first.
    const std::string_view text = Text(s);
    const int32_t count = WellFormedUTF8Length(text);
    if (count >= 0) return count;
    std::string msg = "*** UTF8Length: malformed UTF8 string '";
    msg += text;
    msg += "' ";
    AppendByteValues(msg, text);
    PrintLine(ctx, msg);
    return 1;
}

int32_t UTF32ToUTF8(InstanceContext* ctx, uint32_t c, char* buf, int32_t bufCap, bool& ok) {
    ok = true;
    // Four bytes are required even for a one-byte character, which lets put store without checking
    // bounds. Both failure exits leave buf untouched.
    if (buf == nullptr || bufCap < 4) {
        ok = false;
        return 0;
    }
    int32_t n = 0;
    auto put = [&](uint32_t b) { buf[n++] = static_cast<char>(static_cast<uint8_t>(b)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 + (c >> 6));
        put(0x80 + (c & 0x3F));
    } else if (c < 0x10000) {
        // Top 4 bits, then two groups of 6. For 0x20AC: E0 + 2, 80 + 2, 80 + 2C, giving E2 82 AC.
        put(0xE0 + (c >> 12));
        put(0x80 + ((c >> 6) & 0x3F));
        put(0x80 + (c & 0x3F));
    } else if (c <= kMaxCodePoint) {
        put(0xF0 + (c >> 18));
        put(0x80 + ((c >> 12) & 0x3F));
        put(0x80 + ((c >> 6) & 0x3F));
        put(0x80 + (c & 0x3F));
    } else {
        // The cast to a signed type makes values from 0x80000000 up appear as negative numbers in
        // the message.
        PrintLine(ctx, "*** UTF32ToUTF8: unable to convert UTF32 char " +
                           std::to_string(static_cast<int32_t>(c)) + " to UTF8");
        ok = false;
        return 0;
    }
    // A four-byte character in a four-byte buffer gets no terminator; the returned count is then
    // the only sign of its length.
    if (n < bufCap) buf[n] = '\0';
    return n;
}

uint32_t UTF8ToUTF32(InstanceContext* ctx, std::string_view utf8, bool& ok) {
    ok = true;
    const uint32_t b0 = ByteAt(utf8, 0);
    // The mask keeps the 6 payload bits and drops the continuation marker; ByteAt makes a missing
    // byte 0 instead of reading past the view.
    const uint32_t b1 = ByteAt(utf8, 1) & 0x3Fu;
    const uint32_t b2 = ByteAt(utf8, 2) & 0x3Fu;
    const uint32_t b3 = ByteAt(utf8, 3) & 0x3Fu;
    if (b0 < 0x80) return b0;
    if (b0 >= 0xC0 && b0 <= 0xDF) return ((b0 & 0x1F) << 6) + b1;
    // Reverses the three-byte encoding: E2 82 AC gives 2000 + 80 + 2C = 20AC (hexadecimal).
    if (b0 >= 0xE0 && b0 <= 0xEF) return ((b0 & 0x0F) << 12) + (b1 << 6) + b2;
    if (b0 >= 0xF0 && b0 <= 0xF7) return ((b0 & 0x07) << 18) + (b1 << 12) + (b2 << 6) + b3;
    if (b0 >= 0xF8) return 0;
    const std::string_view text = Text(utf8);
    std::string msg = "*** UTF8ToUTF32: unable to convert UTF8 char '";
    msg += text;
    msg += "'";
    AppendByteValues(msg, text);
    msg += " to UTF32";
    PrintLine(ctx, msg);
    ok = false;
    return 0;
}

uint32_t UTF16ToUTF32(InstanceContext* ctx, std::u16string_view utf16, bool& ok) {
    ok = true;
    const uint32_t u0 = utf16.empty() ? 0 : utf16[0];
    const uint32_t u1 = utf16.size() < 2 ? 0 : utf16[1];
    // Units outside the surrogate range are code points themselves, so the second unit is ignored.
    if (u0 < 0xD800 || u0 > 0xDFFF) return u0;
    if (u0 >= 0xDC00) {
        PrintLine(ctx, "*** UTF16ToUTF32: unable to convert UTF16 char (" + std::to_string(u0) + ", " +
                           std::to_string(u1) + ")" + " to UTF32");
        ok = false;
        return 0;
    }
    // Adding 0x40 before the shift by 10 adds the 0x10000 at which surrogate pairs begin. D83D
    // DE00: 3D + 40 = 7D, shifted 1F400, plus 200 gives 1F600.
    return (((u0 & 0x3FF) + 0x40) << 10) + (u1 & 0x3FF);
}

uint32_t CharToUTF32(InstanceContext* /*ctx*/, char c, bool& ok) {
    ok = true;
    const uint8_t b = Byte(c);
    // The range test keeps the index within 0..31. Native 80 gives 20AC, while E9 stays E9.
    return (b >= 0x80 && b <= 0x9F) ? kNativeHigh[b - 0x80] : b;
}

char UTF32ToChar(InstanceContext* ctx, uint32_t c, bool& ok) {
    ok = true;
    // Code points 80 to 9F are left out because the native codes there stand for other characters;
    // they go through the table search, where only 9F is found.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(static_cast<uint8_t>(c));
    for (uint32_t i = 0; i < 32; ++i) {
        if (kNativeHigh[i] == c) return static_cast<char>(static_cast<uint8_t>(0x80 + i));
    }
    PrintLine(ctx, "*** UTF32ToChar: unable to convert unicode " + std::to_string(c) + " to char");
    ok = false;
    return ' ';
}

void GetUTF8Char(InstanceContext* ctx, std::string_view s, int32_t& pos, char (&ch)[4]) {
    int32_t n = 0;
    // With pos outside s nothing is copied, ch becomes empty and pos stays put, so loops must test
    // pos themselves or they would never end.
    if (pos >= 0 && static_cast<std::size_t>(pos) < s.size()) {
        const std::size_t avail = s.size() - static_cast<std::size_t>(pos);
        const int32_t len = DetUTF8Length(ctx, s[static_cast<std::size_t>(pos)]);
        // A character cut off by the end of s is copied as far as it goes: E2 82 at the end has
        // len 3 but avail 2, so n is 2 and ch[2] becomes the terminator.
        n = static_cast<std::size_t>(len) < avail ? len : static_cast<int32_t>(avail);
        if (n > 4) n = 4;  // DetUTF8Length gives at most 4; said for the optimiser
        for (int32_t i = 0; i < n; ++i) ch[i] = s[static_cast<std::size_t>(pos + i)];
        pos += n;
    }
    if (n < 4) ch[n] = '\0';
}

void GetUTF16Char(InstanceContext* ctx, std::u16string_view s, int32_t& pos, char16_t (&ch)[2]) {
    int32_t n = 0;
    if (pos >= 0 && static_cast<std::size_t>(pos) < s.size()) {
        const char16_t u = s[static_cast<std::size_t>(pos)];
        if (u >= 0xDC00 && u <= 0xDFFF) {
            PrintLine(ctx, "*** DetUTF16Length: malformed UTF16 char starting with " + std::to_string(u));
        }
        // A high surrogate takes the next unit with it if there is one; as the last unit it is
        // delivered alone, followed by a zero.
        const bool pair = u >= 0xD800 && u <= 0xDBFF && static_cast<std::size_t>(pos) + 1 < s.size();
        n = pair ? 2 : 1;
        for (int32_t i = 0; i < n; ++i) ch[i] = s[static_cast<std::size_t>(pos + i)];
        pos += n;
    }
    if (n < 2) ch[n] = u'\0';
}

int32_t CharToUTF8(InstanceContext* ctx, char c, char* buf, int32_t bufCap, bool& ok) {
    bool decoded = true;
    const uint32_t cp = CharToUTF32(ctx, c, decoded);
    return EncodeDecoded(ctx, cp, decoded, buf, bufCap, ok);
}

int32_t UTF16ToUTF8(InstanceContext* ctx, std::u16string_view utf16, char* buf, int32_t bufCap, bool& ok) {
    bool decoded = true;
    const uint32_t cp = UTF16ToUTF32(ctx, utf16, decoded);
    return EncodeDecoded(ctx, cp, decoded, buf, bufCap, ok);
}

int32_t StringToUTF8(InstanceContext* ctx, std::string_view s, char* dst, int32_t dstCap, bool& ok) {
    ok = true;
    // s is a value parameter: copy it first, since it may lie in dst.
    const std::string_view text = Text(s);
    void* mark = m2_defs::GetCopyStackTop(ctx);
    // The copy must be made before dst[0] is cleared below, which could otherwise destroy the
    // first character of s.
    const char* copy = m2_defs::CopyCharArray(ctx, text.data(), static_cast<int32_t>(text.size()));
    int32_t w = 0;
    // For an empty text the loop never runs, so this is what leaves dst terminated.
    if (dst != nullptr && dstCap > 0) dst[0] = '\0';
    for (std::size_t i = 0; i < text.size(); ++i) {
        char buf[5] = {0, 0, 0, 0, 0};
        bool okChar = true;
        CharToUTF8(ctx, copy[i], buf, 5, okChar);
        bool okAppend = true;
        // AppendAt stops at the first zero in buf, so only the encoded bytes are added, and w
        // moves on by as many. Native 41 80 becomes 41 E2 82 AC, with w at 4.
        ModStrings::AppendAt(ctx, dst, dstCap, w, buf, 5, okAppend);
        ok = ok && okChar && okAppend;
    }
    // Gives back the copy made above; an early return placed before this line would skip it.
    m2_defs::ReleaseCopies(ctx, mark);
    return w;
}

int32_t ToLowerUTF8(InstanceContext* ctx, const char* src, int32_t srcCap, char* dst, int32_t dstCap,
                    bool& ok) {
    ok = true;
    // A null or negative argument becomes an empty array: no source is read, or nothing is stored
    // in dst.
    if (src == nullptr || srcCap < 0) srcCap = 0;
    if (dst == nullptr || dstCap < 0) dstCap = 0;
    // A character cut by the terminator is decoded from the text alone, never
    // from the stale bytes behind it.
    const std::string_view s = Text(std::string_view(src, static_cast<std::size_t>(srcCap)));
    // Read and write positions are separate because lowering can change the length: U+0130 takes
    // two bytes, its lowercase i only one.
    int32_t r = 0;
    int32_t w = 0;
    while (static_cast<std::size_t>(r) < s.size()) {
        const uint32_t c = ToLowerUTF32(ctx, NextCodePoint(ctx, s, r));
        char buf[4] = {0, 0, 0, 0};
        bool okEncode = true;
        const int32_t n = UTF32ToUTF8(ctx, c, buf, 4, okEncode);
        int32_t copied = 0;
        while (copied < n && w < dstCap) dst[w++] = buf[copied++];
        // The loop runs on after dst is full; each further character then has copied below n and
        // clears ok.
        ok = ok && okEncode && copied == n;
    }
    if (w < dstCap) dst[w] = '\0';
    return w;
}

// Characters without case map to themselves, so a text such as "123" counts as both lower and
// upper.
bool IsLowerUTF8(InstanceContext* ctx, std::string_view s) { return Unchanged(ctx, s, &ToLowerUTF32); }

bool IsUpperUTF8(InstanceContext* ctx, std::string_view s) { return Unchanged(ctx, s, &ToUpperUTF32); }

}  // namespace mirt::ModUnicode
