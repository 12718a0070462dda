/*
 * Exercises the conversions between the native 8-bit set, UTF-8, UTF-16 and UTF-32, and the letter
 * case mappings that work on code points and on UTF-8 texts. Many failures show up twice, in the
 * ok flag or the result and as a "***" line on the console. The fixture therefore captures console
 * output, and tests take it after a group of calls, where an empty text proves that the group was
 * silent. Other checks concern limits: short arrays, characters cut at the end, and sources that
 * lie in their own destination.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/ModUnicode.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

namespace U = ModUnicode;

class UnicodeConv : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        U::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    // UTF-8 bytes of c as a string.
    std::string Utf8(uint32_t c) {
        // Four bytes hold the longest encoding and the fifth leaves room for a terminator. The
        // returned length cuts the string, so a value that cannot be encoded gives an empty one.
        char buf[5] = {};
        bool ok = false;
        const int32_t n = U::UTF32ToUTF8(ctx, c, buf, 5, ok);
        return std::string(buf, static_cast<std::size_t>(n));
    }

    InstanceContext* ctx = nullptr;
    // Take hands over what was printed since the previous Take. An expected message must be taken
    // before the next check, or it would be mixed into that one.
    platform::ConsoleCapture cap;
};

TEST_F(UnicodeConv, NativeSetIsABijectionWithSixOwnPositions) {
    bool ok = false;
    std::vector<bool> seen(0x10000, false);
    for (int code = 0; code < 256; ++code) {
        const uint32_t cp = U::CharToUTF32(ctx, static_cast<char>(code), ok);
        EXPECT_TRUE(ok);
        // This has to be fatal and stand before the lookup, because seen has just 0x10000 entries
        // and indexing past them is undefined.
        ASSERT_LT(cp, 0x10000u);
        EXPECT_FALSE(seen[cp]) << "code point used twice: " << cp;
        seen[cp] = true;
        // The cast makes codes from 0x80 up compare as 128 to 255 even where char is signed.
        EXPECT_EQ(static_cast<uint8_t>(U::UTF32ToChar(ctx, cp, ok)), code);
        EXPECT_TRUE(ok);
    }
    // The first six entries are the positions meant by the test name; the last three are added as
    // ordinary examples. Since 0x9F stands for U+009F, the code point U+0178 has no native code
    // and appears among the failures below.
    const std::pair<int, uint32_t> own[] = {{0x81, 0x221A}, {0x8D, 0x08C8}, {0x8F, 0x02DD},
                                            {0x90, 0x02DB}, {0x9D, 0x018E}, {0x9F, 0x009F},
                                            {0x80, 0x20AC}, {0x8A, 0x0160}, {0xFF, 0x00FF}};
    for (auto [code, cp] : own) EXPECT_EQ(U::CharToUTF32(ctx, static_cast<char>(code), ok), cp) << code;
    EXPECT_EQ(cap.Take(), "");

    // A code point without native form gives a blank and a failure. The message shows the value in
    // decimal, so 0x0178 appears as 376.
    for (uint32_t none : {0x0178u, 0x0085u, 0x02C8u, 0x0080u, 0x110000u}) {
        EXPECT_EQ(U::UTF32ToChar(ctx, none, ok), ' ');
        EXPECT_FALSE(ok);
        EXPECT_EQ(cap.Take(), "*** UTF32ToChar: unable to convert unicode " + std::to_string(none) + " to char\n");
    }
}

TEST_F(UnicodeConv, Utf8LengthOfFirstByte) {
    // The length follows from the leading bits alone: 0xC0 to 0xDF announce two bytes, 0xE0 to
    // 0xEF three and 0xF0 to 0xF7 four. Bytes from 0xF8 up count as one and bring no message,
    // unlike the continuation byte 0xA9 below.
    const std::pair<int, int32_t> cases[] = {{0x00, 1}, {0x7F, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
                                             {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 1}, {0xFF, 1}};
    for (auto [b, len] : cases) EXPECT_EQ(U::DetUTF8Length(ctx, static_cast<char>(b)), len) << b;
    EXPECT_EQ(cap.Take(), "");
    EXPECT_EQ(U::DetUTF8Length(ctx, '\xA9'), 1);
    EXPECT_EQ(cap.Take(), "*** DetUTF8Length: malformed UTF8 char starting with '\xA9' 169\n");
}

TEST_F(UnicodeConv, Utf8LengthOfTexts) {
    // The literal is split because a \x escape swallows all hex digits that follow it, and 'b' is
    // one of them.
    EXPECT_EQ(U::UTF8Length(ctx, "a\xC3\xA9" "b"), 3);
    EXPECT_EQ(U::UTF8Length(ctx, "a\xC3"), 2);  // the cut character counts
    EXPECT_EQ(U::UTF8Length(ctx, std::string_view("ab\0cd", 5)), 2);
    EXPECT_EQ(U::UTF8Length(ctx, "\xF0\x9F\x98\x80"), 1);
    EXPECT_EQ(U::UTF8Length(ctx, ""), 0);
    EXPECT_EQ(cap.Take(), "");
    // A malformed text gives the count reached so far, 1 here and in the next case, and the
    // message lists the whole text followed by its byte values in decimal.
    EXPECT_EQ(U::UTF8Length(ctx, "a\xA9" "b"), 1);
    EXPECT_EQ(cap.Take(), "*** UTF8Length: malformed UTF8 string 'a\xA9" "b'  97 169 98\n");
    EXPECT_EQ(U::UTF8Length(ctx, "\xC3" "a"), 1);
    EXPECT_EQ(cap.Take(), "*** UTF8Length: malformed UTF8 string '\xC3" "a'  195 97\n");
}

TEST_F(UnicodeConv, Utf32ToUtf8) {
    // Each value is encoded and then decoded again. For example, 0x20AC splits into the bits 0010,
    // 000010 and 101100, which fill the three-byte form as E2 82 AC. 0x7FF is the largest value
    // that fits into two bytes.
    const std::pair<uint32_t, std::string> cases[] = {
        {0x41, "A"},
        {0x7FF, "\xDF\xBF"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},  // surrogates encode like any 3-byte value
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [c, bytes] : cases) {
        EXPECT_EQ(Utf8(c), bytes) << c;
        bool ok = false;
        EXPECT_EQ(U::UTF8ToUTF32(ctx, bytes, ok), c);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(cap.Take(), "");

    char buf[4] = {'x', 'x', 'x', 'x'};
    // Starts as true, so the first check proves that the failing call clears it.
    bool ok = true;
    EXPECT_EQ(U::UTF32ToUTF8(ctx, 0x41, buf, 3, ok), 0);  // too small for any character
    EXPECT_FALSE(ok);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(U::UTF32ToUTF8(ctx, 0x10FFFF, buf, 4, ok), 4);  // no room for a terminator
    EXPECT_TRUE(ok);
    EXPECT_EQ(cap.Take(), "");

    EXPECT_EQ(U::UTF32ToUTF8(ctx, 0x110000, buf, 4, ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cap.Take(), "*** UTF32ToUTF8: unable to convert UTF32 char 1114112 to UTF8\n");
    // The message prints the value as a signed number, so 0xFFFFFFFF appears as -1.
    EXPECT_EQ(U::UTF32ToUTF8(ctx, 0xFFFFFFFF, buf, 4, ok), 0);
    EXPECT_EQ(cap.Take(), "*** UTF32ToUTF8: unable to convert UTF32 char -1 to UTF8\n");
}

TEST_F(UnicodeConv, Utf8ToUtf32OfOddInput) {
    bool ok = false;
    // The result is 0 with ok true, so a 0 from this call does not prove that the text held a zero
    // character.
    EXPECT_EQ(U::UTF8ToUTF32(ctx, "\xF8", ok), 0u);
    EXPECT_TRUE(ok);
    // The lead byte 0xC3 carries the bits 00011, which shifted by six give 0xC0. With 'A' behind
    // it, the low six bits of 0x41 add 1 and make 0xC1.
    EXPECT_EQ(U::UTF8ToUTF32(ctx, "\xC3", ok), 0xC0u);  // a missing byte counts as 0, never read
    EXPECT_TRUE(ok);
    EXPECT_EQ(U::UTF8ToUTF32(ctx, "\xC3" "A", ok), 0xC1u);  // continuations taken as they stand
    EXPECT_EQ(cap.Take(), "");
    EXPECT_EQ(U::UTF8ToUTF32(ctx, "\x80" "A", ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cap.Take(), "*** UTF8ToUTF32: unable to convert UTF8 char '\x80" "A' 128 65 to UTF32\n");
}

TEST_F(UnicodeConv, Utf16ToUtf32) {
    bool ok = false;
    // The high half gives 0xD83D - 0xD800 = 0x3D, shifted by ten 0xF400. The low half adds 0x200
    // and the fixed offset 0x10000, which makes 0x1F600.
    EXPECT_EQ(U::UTF16ToUTF32(ctx, u"\xD83D\xDE00", ok), 0x1F600u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(U::UTF16ToUTF32(ctx, u"\xDBFF\xDFFF", ok), 0x10FFFFu);
    EXPECT_EQ(U::UTF16ToUTF32(ctx, u"\x00E9", ok), 0xE9u);
    EXPECT_EQ(cap.Take(), "");
    // The view holds a single unit, a low half without its high half. The message shows the absent
    // second unit as 0.
    EXPECT_EQ(U::UTF16ToUTF32(ctx, std::u16string_view(u"\xDC00", 1), ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cap.Take(), "*** UTF16ToUTF32: unable to convert UTF16 char (56320, 0) to UTF32\n");

    char buf[5] = {};
    EXPECT_EQ(U::UTF16ToUTF8(ctx, u"\xD83D\xDE00", buf, 5, ok), 4);
    EXPECT_TRUE(ok);
    EXPECT_STREQ(buf, "\xF0\x9F\x98\x80");
    EXPECT_EQ(U::CharToUTF8(ctx, '\x80', buf, 5, ok), 3);
    // The array still held four bytes from the call before, so this match also proves that a zero
    // was written behind the three new ones.
    EXPECT_STREQ(buf, "\xE2\x82\xAC");
}

TEST_F(UnicodeConv, GetCharsNeverPassTheEnd) {
    char ch[4] = {'x', 'x', 'x', 'x'};
    int32_t pos = 1;
    U::GetUTF8Char(ctx, "a\xE2\x82\xAC" "b", pos, ch);
    EXPECT_EQ(pos, 4);
    // The three bytes are followed by a zero, so the unused part of the four-byte buffer does not
    // keep the old 'x'.
    EXPECT_EQ(std::string(ch, 4), std::string("\xE2\x82\xAC\0", 4));

    std::memset(ch, 'x', 4);
    pos = 1;
    U::GetUTF8Char(ctx, "a\xE2", pos, ch);  // lead byte is the last byte of the array
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(ch[0], '\xE2');
    EXPECT_EQ(ch[1], '\0');
    U::GetUTF8Char(ctx, "a\xE2", pos, ch);  // at the end: nothing copied
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(ch[0], '\0');
    EXPECT_EQ(cap.Take(), "");

    char16_t u[2] = {u'x', u'x'};
    pos = 0;
    // The length 4 leaves out the literal's own terminator, so that the second high half really is
    // the last unit of the text.
    const std::u16string_view s16(u"\xD83D\xDE00" "a\xD83D", 4);
    U::GetUTF16Char(ctx, s16, pos, u);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(u[1], 0xDE00);
    U::GetUTF16Char(ctx, s16, pos, u);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(u[0], u'a');
    EXPECT_EQ(u[1], 0);
    U::GetUTF16Char(ctx, s16, pos, u);  // high surrogate at the end: one unit
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(u[1], 0);
    EXPECT_EQ(cap.Take(), "");
    pos = 0;
    // A low half standing alone is reported but still consumed as one unit. Because pos moves on,
    // a loop over a bad text comes to an end.
    U::GetUTF16Char(ctx, u"\xDC00" "a", pos, u);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(cap.Take(), "*** DetUTF16Length: malformed UTF16 char starting with 56320\n");
}

TEST_F(UnicodeConv, StringToUtf8) {
    char dst[8] = {};
    bool ok = false;
    EXPECT_EQ(U::StringToUTF8(ctx, "a\x80\xE9", dst, 8, ok), 6);
    EXPECT_TRUE(ok);
    EXPECT_STREQ(dst, "a\xE2\x82\xAC\xC3\xA9");

    char small[2] = {'x', 'x'};
    // The cut can fall inside a character: two of the three bytes are stored, and only ok tells
    // that the result is incomplete.
    EXPECT_EQ(U::StringToUTF8(ctx, "\x80", small, 2, ok), 2);
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::string(small, 2), "\xE2\x82");

    char same[8] = "\x80" "b";  // the source lies in the destination
    // The text grows from two bytes to four. Writing from the front without reading the source
    // first would overwrite the 'b' before its turn came.
    EXPECT_EQ(U::StringToUTF8(ctx, same, same, 8, ok), 4);
    EXPECT_TRUE(ok);
    EXPECT_STREQ(same, "\xE2\x82\xAC" "b");
}

TEST_F(UnicodeConv, CaseMappingExamples) {
    // Code points without a partner in the table come back unchanged, among them 0xD7, 0x1E9E and
    // the out-of-range 0x110000. The mixed form 0x1C5 lowers to 0x1C6 here and rises to 0x1C4
    // below.
    const std::pair<uint32_t, uint32_t> lower[] = {
        {0x41, 0x61},     {0xC0, 0xE0},   {0x130, 0x69},  {0x1C5, 0x1C6}, {0x212A, 0x6B},
        {0x2126, 0x3C9},  {0x212B, 0xE5}, {0x178, 0xFF},  {0x3A3, 0x3C3}, {0x10400, 0x10428},
        {0xDF, 0xDF},     {0xD7, 0xD7},   {0x1E9E, 0x1E9E}, {0x243, 0x243}, {0x4C0, 0x4C0}, {0x10A0, 0x10A0},
        {0x110000, 0x110000}};
    for (auto [c, m] : lower) EXPECT_EQ(U::ToLowerUTF32(ctx, c), m) << std::hex << c;
    // Several small letters can share one capital, so raising and lowering do not undo each other:
    // 0x3C2 rises to 0x3A3, which lowers to 0x3C3.
    const std::pair<uint32_t, uint32_t> upper[] = {
        {0x61, 0x41},    {0x131, 0x49},   {0x17F, 0x53},  {0x3C2, 0x3A3}, {0x1F80, 0x1F88},
        {0x1FB3, 0x1FBC}, {0x1C5, 0x1C4}, {0xB5, 0x39C},  {0xFF, 0x178},  {0x345, 0x399},
        {0xDF, 0xDF},    {0xF7, 0xF7},    {0x180, 0x180},  {0x3D7, 0x3D7}, {0x1F88, 0x1F88}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (auto [c, m] : upper) EXPECT_EQ(U::ToUpperUTF32(ctx, c), m) << std::hex << c;
}

// Both ends of a range belong to it, and an empty list contains nothing.
bool In(uint32_t c, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    for (auto [lo, hi] : ranges) {
        if (c >= lo && c <= hi) return true;
    }
    return false;
}

TEST_F(UnicodeConv, CaseTableStaysWithinItsVersion) {
    int32_t lowered = 0;
    int32_t raised = 0;
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
        const uint32_t lo = U::ToLowerUTF32(ctx, c);
        const uint32_t up = U::ToUpperUTF32(ctx, c);
        if (lo != c) {
            ++lowered;
            // The ranges are outer bounds, not exact lists of letters. A change outside them means
            // that the table maps code points this test does not allow for.
            ASSERT_TRUE(In(c, {{0x41, 0xDE}, {0x100, 0x233}, {0x386, 0x3FB}, {0x400, 0x50F}, {0x531, 0x586},
                               {0x1E00, 0x1EF9}, {0x1F00, 0x1FFC}, {0x2126, 0x2126}, {0x212A, 0x212B},
                               {0x2160, 0x217F}, {0x24B6, 0x24E9}, {0xFF21, 0xFF5A}, {0x10400, 0x1044F}}))
                << std::hex << c;
            // U+212A shows the case that matters: three bytes become the single byte 'k'. No
            // mapping may go the other way, or lowering a text in its own array would overwrite
            // bytes not yet read.
            ASSERT_LE(Utf8(lo).size(), Utf8(c).size()) << std::hex << c;  // lowering works in place
        }
        if (up != c) {
            ++raised;
            ASSERT_TRUE(In(c, {{0x61, 0xFF}, {0x100, 0x233}, {0x253, 0x292}, {0x345, 0x345}, {0x386, 0x3FB},
                               {0x400, 0x50F}, {0x531, 0x586}, {0x1E00, 0x1EF9}, {0x1F00, 0x1FFC},
                               {0x2160, 0x217F}, {0x24B6, 0x24E9}, {0xFF21, 0xFF5A}, {0x10400, 0x1044F}}))
                << std::hex << c;
        }
    }
    EXPECT_GT(lowered, 700);  // the table is really there, not empty
    EXPECT_GT(raised, 700);
}

TEST_F(UnicodeConv, LowerUtf8Texts) {
    char dst[16] = {};
    bool ok = false;
    EXPECT_EQ(U::ToLowerUTF8(ctx, "\xE2\x84\xAA", 3, dst, 16, ok), 1);  // U+212A
    EXPECT_TRUE(ok);
    EXPECT_STREQ(dst, "k");

    char same[16] = "\xC3\x80" "BC\xC4\xB0Z";  // À B C İ Z, lowered in place
    // Seven bytes shrink to six because U+0130 takes two bytes and its small form 'i' only one.
    EXPECT_EQ(U::ToLowerUTF8(ctx, same, 16, same, 16, ok), 6);
    EXPECT_TRUE(ok);
    EXPECT_STREQ(same, "\xC3\xA0" "bciz");

    char small[3] = {'x', 'x', 'x'};
    // The 'a' and the two bytes of the second letter fill the array, so 'B' is dropped and no
    // terminator is stored.
    EXPECT_EQ(U::ToLowerUTF8(ctx, "A\xC3\x80" "B", 16, small, 3, ok), 3);
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::string(small, 3), "a\xC3\xA0");
    EXPECT_EQ(cap.Take(), "");

    EXPECT_EQ(U::ToLowerUTF8(ctx, "A\x80" "B", 16, dst, 16, ok), 3);  // a malformed byte becomes 0
    // The zero now stands inside the result, so only the returned length tells where the text
    // ends.
    EXPECT_EQ(std::string(dst, 3), std::string("a\0b", 3));
    EXPECT_NE(cap.Take(), "");

    // A lead byte whose bytes decode beyond U+10FFFF cannot be written back: reported, not hidden.
    EXPECT_EQ(U::ToLowerUTF8(ctx, "\xF7\xBF\xBF\xBF" "A", 16, dst, 16, ok), 1);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(dst, "a");
    // The four bytes carry 21 set bits, 0x1FFFFF or 2097151, which is beyond the largest code
    // point.
    EXPECT_EQ(cap.Take(), "*** UTF32ToUTF8: unable to convert UTF32 char 2097151 to UTF8\n");

    // A lead byte cut by the terminator takes nothing from behind it.
    const char cut[6] = {'A', 'b', '\xE2', '\0', 'X', 'Y'};
    // The two missing bytes count as 0, so E2 alone decodes to 0x2000 and is written back as E2 80
    // 80. That makes five bytes from three, without the 'X' and 'Y' behind the zero.
    EXPECT_EQ(U::ToLowerUTF8(ctx, cut, 6, dst, 16, ok), 5);
    EXPECT_STREQ(dst, "ab\xE2\x80\x80");
    EXPECT_EQ(cap.Take(), "");

    // Blanks and digits do not spoil either check, and an empty text passes as lower case. What
    // fails is a letter that the mapping would change, such as U+0130 when lowering or U+0131 when
    // raising.
    EXPECT_TRUE(U::IsLowerUTF8(ctx, ""));
    EXPECT_TRUE(U::IsLowerUTF8(ctx, "abc \xC3\xA9"));
    EXPECT_FALSE(U::IsLowerUTF8(ctx, "ab\xC4\xB0"));
    EXPECT_TRUE(U::IsUpperUTF8(ctx, "AB\xC4\xB0 1"));
    EXPECT_FALSE(U::IsUpperUTF8(ctx, "A\xC4\xB1"));
}

}  // namespace
}  // namespace mirt
