/*
 * Exercises text routines that work on character arrays of a given capacity, where a text ends at
 * its first zero or, in a full array, at the capacity. Each test gets a fresh instance context,
 * calls a routine on small arrays and checks the stored text, the ok flag and any position handed
 * back. Two helper arrays cover the limits: one makes reads past the capacity visible, the other
 * makes writes past it visible. Several tests also pass a source that lies inside the destination,
 * because the routines must take their arguments as values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/ModStrings.h"

namespace mirt {
namespace {

using ModStrings::CompareResult;

// A heap array of exactly text.size() bytes holding text and no terminator,
// so that AddressSanitizer catches any read past the capacity.
struct Exact {
    // An empty text still gets one allocated byte while cap stays 0, so p() points to real storage
    // although the routine under test is told that there is nothing to read.
    explicit Exact(std::string_view text)
        : cap(static_cast<int32_t>(text.size())), data(new char[text.size() > 0 ? text.size() : 1]) {
        // The data() of an empty view may be null, and memcpy must not be given a null pointer
        // even for zero bytes.
        if (!text.empty()) std::memcpy(data.get(), text.data(), text.size());
    }
    int32_t cap;
    std::unique_ptr<char[]> data;
    char* p() { return data.get(); }
    // Returns all cap bytes, zeros included, so a test can also see what lies behind a terminator,
    // as in "x\0au".
    std::string str() const { return std::string(data.get(), static_cast<std::size_t>(cap)); }
};

// An array of capacity cap filled with '#', followed by guard bytes that must
// stay untouched.
struct Guarded {
    // The capacity must lie between 0 and 64. Whatever is left of the 64 bytes becomes the guard:
    // a capacity of 5 leaves 59 guard bytes.
    explicit Guarded(int32_t capacity) : cap(capacity) { std::memset(bytes, '#', sizeof bytes); }
    int32_t cap;
    char bytes[64];
    char* p() { return bytes; }
    // Goes through View and so ends at the first zero or at cap: with a capacity of 5 the result
    // is "hi" after a short assignment and all of "hello" after a full one.
    std::string text() const { return std::string(View(bytes, cap)); }
    // Checks from index cap to the end of bytes. A stray '#' written there would go unnoticed, so
    // texts used with this type should not contain that character.
    bool GuardIntact() const {
        for (std::size_t i = static_cast<std::size_t>(cap); i < sizeof bytes; ++i) {
            if (bytes[i] != '#') return false;
        }
        return true;
    }
};

// Owns one instance context for each test. Init must run on the context before a test makes its
// first call, which is why both steps sit in SetUp.
class ModStringsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ModStrings::Init(ctx);
    }
    // The framework runs this even when a fatal assertion ended the test early, so the context is
    // released in that case too.
    void TearDown() override { m2_defs::DisposeInstance(ctx); }
    InstanceContext* ctx = nullptr;
};

TEST_F(ModStringsTest, AssignFillsFullArrayWithoutTerminator) {
    Guarded d(5);
    bool ok = false;
    ModStrings::AssignVal(ctx, "hello", d.p(), d.cap, ok);
    EXPECT_TRUE(ok);
    // Taking six bytes from an array with capacity 5 includes the first guard byte. The '#' right
    // behind the 'o' proves that no zero was written at index 5.
    EXPECT_EQ(std::string(d.bytes, 6), "hello#");  // no terminator in a full array
    EXPECT_EQ(ModStrings::Length(ctx, d.p(), d.cap), 5);

    // Six characters meet five bytes: the first five are kept, ok turns false and the guard shows
    // that '!' was not stored.
    ModStrings::AssignVal(ctx, "hello!", d.p(), d.cap, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(d.text(), "hello");
    EXPECT_TRUE(d.GuardIntact());

    ModStrings::AssignVal(ctx, "hi", d.p(), d.cap, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(d.text(), "hi");
    // The explicit length 5 is needed because a view made from the bare literal would already stop
    // at the zero. Length then has to find the zero at index 2 by itself.
    EXPECT_EQ(ModStrings::LengthVal(ctx, std::string_view("ab\0cd", 5)), 2);
    EXPECT_EQ(ModStrings::Length(ctx, d.p(), 0), 0);
}

// Shows that ok answers whether the whole piece fitted, not whether there is room left: appending
// nothing to a full array succeeds, appending one character fails and changes nothing.
TEST_F(ModStringsTest, AppendReportsCutsAndLeavesFullArrayAlone) {
    Guarded d(5);
    bool ok = false;
    ModStrings::AssignVal(ctx, "hello", d.p(), d.cap, ok);
    ModStrings::AppendVal(ctx, d.p(), d.cap, "", ok);
    EXPECT_TRUE(ok);
    ModStrings::AppendVal(ctx, d.p(), d.cap, "x", ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(d.text(), "hello");
    EXPECT_TRUE(d.GuardIntact());

    ModStrings::AssignVal(ctx, "ab", d.p(), d.cap, ok);
    // Two characters plus four make six for five bytes, so "cde" is stored and only the 'f' is
    // lost.
    ModStrings::AppendVal(ctx, d.p(), d.cap, "cdef", ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(d.text(), "abcde");

    // Appending an array to itself reads its text before writing.
    ModStrings::AssignVal(ctx, "ab", d.p(), d.cap, ok);
    // A copy that wrote while reading would overwrite the zero at index 2, which ends the source,
    // and would go on reading its own output until the array held "ababa".
    ModStrings::Append(ctx, d.p(), d.cap, d.p(), d.cap, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(d.text(), "abab");
    EXPECT_TRUE(d.GuardIntact());
}

TEST_F(ModStringsTest, ConcatCutsAtCapacityAndKeepsValueArguments) {
    Guarded r(6);
    bool ok = false;
    // The three calls step through the limits of six bytes: 3 + 2 fits with room to spare, 3 + 4
    // loses one character of the second text, and a first text of eight fills the array so that
    // nothing of the second gets in.
    ModStrings::Concat(ctx, "abc", "de", r.p(), r.cap, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.text(), "abcde");
    ModStrings::Concat(ctx, "abc", "defg", r.p(), r.cap, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.text(), "abcdef");
    ModStrings::Concat(ctx, "abcdefgh", "xyz", r.p(), r.cap, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.text(), "abcdef");
    EXPECT_TRUE(r.GuardIntact());

    // b is the result array itself: its text is taken before a is written.
    ModStrings::AssignVal(ctx, "xy", r.p(), r.cap, ok);
    // The view spans the whole array, so the zero behind "xy" ends the text. Writing "123" first
    // would destroy exactly the three bytes that hold "xy" and that zero.
    ModStrings::Concat(ctx, "123", std::string_view(r.p(), 6), r.p(), r.cap, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.text(), "123xy");
}

// Here pos is the index to write at, and each call moves it on by the characters it stored: 0, 2,
// 4 and then 6, where "efg" loses its last letter. An empty piece at the full position still
// counts as success.
TEST_F(ModStringsTest, AppendAtBuildsPieceByPiece) {
    Guarded d(6);
    int32_t pos = 0;
    bool ok = false;
    ModStrings::AppendAtVal(ctx, d.p(), d.cap, pos, "ab", ok);
    EXPECT_TRUE(ok);
    ModStrings::AppendAtVal(ctx, d.p(), d.cap, pos, "cd", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(d.text(), "abcd");
    ModStrings::AppendAtVal(ctx, d.p(), d.cap, pos, "efg", ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(d.text(), "abcdef");
    ModStrings::AppendAtVal(ctx, d.p(), d.cap, pos, "", ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(d.GuardIntact());

    // Writing at 1 ignores what the array held behind it.
    pos = 1;
    ModStrings::AppendAtVal(ctx, d.p(), d.cap, pos, "Z", ok);
    // Only the 'a' in front of position 1 survives from "abcdef", because the text now ends right
    // after the piece that was written.
    EXPECT_EQ(d.text(), "aZ");
}

TEST_F(ModStringsTest, CompareAndEqualUseUnsignedCodesAndCapacities) {
    struct Case {
        std::string_view a, b;
        CompareResult want;
    };
    // A text that is the beginning of another one sorts before it. The pair "\xE9" and "z" fixes
    // the unsigned order: 0xE9 is 233 against 122, but as a signed char it would be -23 and sort
    // first.
    const Case cases[] = {
        {"ab", "abc", CompareResult::Less},   {"abc", "ab", CompareResult::Greater},
        {"", "", CompareResult::Equal},       {"\xE9", "z", CompareResult::Greater},
        {"abd", "abc", CompareResult::Greater}, {"abc", "abc", CompareResult::Equal},
    };
    for (const Case& c : cases) {
        // Neither array has a terminator, so the comparison must stop at the two capacities.
        Exact a(c.a);
        Exact b(c.b);
        CompareResult r = CompareResult::Equal;
        ModStrings::Compare(ctx, a.p(), a.cap, b.p(), b.cap, r);
        EXPECT_EQ(r, c.want) << c.a << " vs " << c.b;
        // Equal has to agree with Compare on every pair, so both are derived from the same
        // expected value.
        EXPECT_EQ(ModStrings::Equal(ctx, a.p(), a.cap, b.p(), b.cap), c.want == CompareResult::Equal);
    }
    // A terminated text and a full array of the same characters are equal.
    char t[8] = "abc";
    Exact full("abc");
    EXPECT_TRUE(ModStrings::Equal(ctx, t, 8, full.p(), full.cap));
    EXPECT_TRUE(ModStrings::EqualVal(ctx, std::string_view(t, 8), "abc"));
    EXPECT_FALSE(ModStrings::EqualVal(ctx, "abc", "abcd"));
}

TEST_F(ModStringsTest, FindStartsAndStopsWhereTheTextAllows) {
    struct Case {
        std::string_view pattern, s;
        int32_t from, want;
    };
    // In "aaab" the pattern "aab" fails at start 0 on its third letter and matches at 1, so the
    // search must step back after a partial match. A negative start counts as 0. An empty pattern
    // matches at a start inside the text, not at its end, except that it is found at 0 in an empty
    // text.
    const Case cases[] = {
        {"aab", "aaab", 0, 1}, {"aab", "aaab", -5, 1}, {"aab", "aaab", 4, -1}, {"", "abc", 2, 2},
        {"", "abc", 3, -1},    {"", "", 0, 0},         {"b", "abcb", 2, 3},    {"abcd", "abc", 0, -1},
        {"c", "abc", 0, 2},    {"x", "abc", 0, -1},
    };
    for (const Case& c : cases) {
        Exact p(c.pattern);
        Exact s(c.s);
        // No case expects 99, so a call that left pos unset could not pass.
        int32_t pos = 99;
        ModStrings::Find(ctx, p.p(), p.cap, s.p(), s.cap, c.from, pos);
        EXPECT_EQ(pos, c.want) << "'" << c.pattern << "' in '" << c.s << "' from " << c.from;
    }
    int32_t pos = 0;
    char s[10] = "xyz\0abc";
    ModStrings::FindVal(ctx, "abc", s, 10, 0, pos);
    EXPECT_EQ(pos, -1);  // the text ends at the zero
}

// The two readers differ in what ok means. ReadToken reports that a token was read, so the last
// one counts without a separator behind it. ReadTerminatedToken reports that the separator was
// found. Both move pos past the separator, here from 0 to 2 and then to 3 at the end.
TEST_F(ModStringsTest, ReadTokenAndReadTerminatedTokenStepThroughText) {
    Exact s("a,b");
    char tok[8];
    int32_t pos = 0;
    bool ok = false;
    ModStrings::ReadToken(ctx, s.p(), s.cap, pos, ',', tok, 8, ok);
    EXPECT_STREQ(tok, "a");
    EXPECT_EQ(pos, 2);
    EXPECT_TRUE(ok);
    ModStrings::ReadToken(ctx, s.p(), s.cap, pos, ',', tok, 8, ok);
    EXPECT_STREQ(tok, "b");
    EXPECT_EQ(pos, 3);
    EXPECT_TRUE(ok);
    // With pos at the end there is no token left: the result is empty and ok is false, which is
    // the condition that ends a reading loop.
    ModStrings::ReadToken(ctx, s.p(), s.cap, pos, ',', tok, 8, ok);
    EXPECT_STREQ(tok, "");
    EXPECT_FALSE(ok);

    pos = 0;
    ModStrings::ReadTerminatedToken(ctx, s.p(), s.cap, pos, ',', tok, 8, ok);
    EXPECT_STREQ(tok, "a");
    EXPECT_TRUE(ok);
    // The token "b" is delivered although ok is false, because no ',' follows it. A caller that
    // looks only at ok would lose the last piece.
    ModStrings::ReadTerminatedToken(ctx, s.p(), s.cap, pos, ',', tok, 8, ok);
    EXPECT_STREQ(tok, "b");
    EXPECT_FALSE(ok);
    EXPECT_EQ(pos, 3);
    ModStrings::ReadTerminatedToken(ctx, s.p(), s.cap, pos, ',', tok, 8, ok);
    EXPECT_STREQ(tok, "");
    EXPECT_FALSE(ok);

    // A zero ends the text: ReadToken jumps to the end, ReadTerminatedToken stays on it.
    char z[8] = "ab\0cd";
    pos = 0;
    ModStrings::ReadToken(ctx, z, 8, pos, ',', tok, 8, ok);
    EXPECT_EQ(pos, 8);
    EXPECT_TRUE(ok);
    pos = 0;
    ModStrings::ReadTerminatedToken(ctx, z, 8, pos, ',', tok, 8, ok);
    EXPECT_EQ(pos, 2);
    EXPECT_FALSE(ok);

    // A token longer than its array is cut and reported; pos still passes it.
    Exact longer("abcdef;x");
    pos = 0;
    Guarded small(3);
    ModStrings::ReadToken(ctx, longer.p(), longer.cap, pos, ';', small.p(), small.cap, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(small.text(), "abc");
    // The ';' stands at index 6, so pos becomes 7 although only three of the six letters before it
    // were stored.
    EXPECT_EQ(pos, 7);
    EXPECT_TRUE(small.GuardIntact());
}

TEST_F(ModStringsTest, ReadWordSkipsControlsAndBlanks) {
    Exact s("   word rest");
    char w[8];
    int32_t pos = 0;
    bool ok = false;
    // The word covers indexes 3 to 6, and pos stops at 7, on the blank behind it. The next call
    // skips that blank itself and ends at 12, the capacity.
    ModStrings::ReadWord(ctx, s.p(), s.cap, pos, w, 8, ok);
    EXPECT_STREQ(w, "word");
    EXPECT_EQ(pos, 7);
    EXPECT_TRUE(ok);
    ModStrings::ReadWord(ctx, s.p(), s.cap, pos, w, 8, ok);
    EXPECT_EQ(std::string(w, 4), "rest");
    EXPECT_EQ(pos, 12);
    EXPECT_TRUE(ok);

    Exact blanks("    ");
    pos = 0;
    ModStrings::ReadWord(ctx, blanks.p(), blanks.cap, pos, w, 8, ok);
    EXPECT_STREQ(w, "");
    EXPECT_FALSE(ok);

    Exact tabbed("\t\x01\xE9t\xE9 x");
    pos = 0;
    Guarded two(2);
    // The tab and the control code 1 are skipped, while 0xE9 counts as a letter although it is
    // negative as a signed char. The word is the three letters at 2 to 4; two are kept, and pos
    // still moves behind the whole word.
    ModStrings::ReadWord(ctx, tabbed.p(), tabbed.cap, pos, two.p(), two.cap, ok);
    EXPECT_EQ(two.text(), "\xE9t");
    EXPECT_FALSE(ok);  // the third letter was dropped
    EXPECT_EQ(pos, 5);
}

TEST_F(ModStringsTest, ExtractDeleteCompactAndSuffixes) {
    Guarded d(8);
    bool ok = false;
    // Ten characters are asked for from index 1, but only two exist. They are delivered, and ok is
    // false because the count could not be met.
    ModStrings::Extract(ctx, "abc", 3, 1, 10, d.p(), d.cap, ok);
    EXPECT_EQ(d.text(), "bc");
    EXPECT_FALSE(ok);
    Guarded one(1);
    ModStrings::Extract(ctx, "abc", 3, 1, 10, one.p(), one.cap, ok);
    EXPECT_EQ(one.text(), "b");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(one.GuardIntact());
    ModStrings::Extract(ctx, "abcd", 4, 1, 2, d.p(), d.cap, ok);
    EXPECT_EQ(d.text(), "bc");
    EXPECT_TRUE(ok);
    // A negative start gives an empty result and a failure. It is not taken as 0, unlike the start
    // position of Find.
    ModStrings::Extract(ctx, "abc", 3, -1, 2, d.p(), d.cap, ok);
    EXPECT_EQ(d.text(), "");
    EXPECT_FALSE(ok);

    struct DeleteCase {
        int32_t start, count;
        std::string_view want;
        bool ok;
    };
    // On "abcd" a count beyond the end removes what there is and reports failure, as {1, 5} leaves
    // "a". A start at the end or a negative argument changes nothing and fails, while a count of 0
    // changes nothing and succeeds.
    const DeleteCase deletes[] = {{1, 2, "ad", true}, {1, 5, "a", false}, {4, 1, "abcd", false},
                                  {0, 4, "", true},   {2, 0, "abcd", true}, {-1, 1, "abcd", false},
                                  {1, -1, "abcd", false}};
    for (const DeleteCase& c : deletes) {
        char s[8] = "abcd";
        ModStrings::Delete(ctx, c.start, c.count, s, 8, ok);
        EXPECT_EQ(std::string(s), c.want) << c.start << "," << c.count;
        EXPECT_EQ(ok, c.ok) << c.start << "," << c.count;
    }

    // Blanks at both ends vanish and each inner run shrinks to one. A tab is not a blank here, so
    // it stays in "a\tb c".
    const std::pair<std::string_view, std::string_view> compacts[] = {
        {"  a   b  ", "a b"}, {"a", "a"}, {"   ", ""}, {"a\tb  c", "a\tb c"}, {"full  ", "full"}};
    for (const auto& [in, want] : compacts) {
        Exact s(in);
        ModStrings::CompactBlanks(ctx, s.p(), s.cap);
        EXPECT_EQ(std::string(View(s.p(), s.cap)), want) << "'" << in << "'";
    }

    EXPECT_TRUE(ModStrings::HasSuffix(ctx, "Voice.WAV", ".wav"));
    EXPECT_FALSE(ModStrings::HasSuffix(ctx, "Voice.WAV", ".WAV"));  // the suffix is not lowered
    // An empty suffix matches only an empty text in HasSuffix; EndsWithNoCase below accepts it for
    // "a.wav" too.
    EXPECT_FALSE(ModStrings::HasSuffix(ctx, "a.wav", ""));
    EXPECT_TRUE(ModStrings::HasSuffix(ctx, "", ""));
    EXPECT_FALSE(ModStrings::HasSuffix(ctx, "av", ".wav"));
    // Both sides lowered through the native table; an empty suffix always matches.
    EXPECT_TRUE(ModStrings::EndsWithNoCase(ctx, "Voice.WAV", ".wav"));
    EXPECT_TRUE(ModStrings::EndsWithNoCase(ctx, "voice.wav", ".WAV"));
    EXPECT_TRUE(ModStrings::EndsWithNoCase(ctx, "\xC4XT", "\xE4xt"));
    EXPECT_TRUE(ModStrings::EndsWithNoCase(ctx, "a.wav", ""));
    EXPECT_FALSE(ModStrings::EndsWithNoCase(ctx, "av", ".wav"));
    EXPECT_FALSE(ModStrings::EndsWithNoCase(ctx, "a.wave", ".wav"));
    char name[16] = "Voice.WAV";
    // CutSuffix compares the letters exactly, so ".wav" leaves "Voice.WAV" as it is and only
    // ".WAV" is cut.
    ModStrings::CutSuffix(ctx, name, 16, ".wav");
    EXPECT_STREQ(name, "Voice.WAV");
    ModStrings::CutSuffix(ctx, name, 16, ".WAV");
    EXPECT_STREQ(name, "Voice");
    Exact full("x.au");
    ModStrings::CutSuffix(ctx, full.p(), full.cap, ".au");
    // Cutting puts a single zero at index 1, where the '.' was, and leaves the letters behind it
    // in place.
    EXPECT_EQ(full.str(), std::string("x\0au", 4));
}

TEST_F(ModStringsTest, CaseTablesCoverTheNativeLetters) {
    Exact up("\xE0\xFF\x9A\xDF");
    ModStrings::ToUpper(ctx, up.p(), up.cap);
    EXPECT_EQ(up.str(), "\xC0\x9F\x8A\xDF");
    Exact low("\x9F");
    ModStrings::ToLower(ctx, low.p(), low.cap);
    EXPECT_EQ(low.str(), "\xFF");

    // Every letter pair maps both ways; everything else maps to itself.
    std::string lowers = "abcdefghijklmnopqrstuvwxyz";
    std::string uppers = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // These codes differ from their capitals by 0x20. The code 0xF7 is skipped, and with it 0xD7,
    // so the test below demands that both map to themselves.
    for (int c = 0xE0; c <= 0xFE; ++c) {
        if (c == 0xF7) continue;
        lowers += static_cast<char>(c);
        uppers += static_cast<char>(c - 0x20);
    }
    // Four pairs do not follow the distance of 0x20: 0xFF belongs to 0x9F, and 0x9A, 0x9C and 0x9E
    // lie 0x10 above their capitals. The two strings are matched by index, so both must grow in
    // the same order.
    lowers += "\xFF\x9A\x9C\x9E";
    uppers += "\x9F\x8A\x8C\x8E";
    // The loop adds 30 letters, 31 codes less the skipped one, and the line above adds 4.
    ASSERT_EQ(lowers.size(), 26u + 34u);
    std::string all(256, '\0');
    for (int c = 0; c < 256; ++c) all[static_cast<std::size_t>(c)] = static_cast<char>(c);
    std::string upAll = all.substr(1);  // code 0 would end the text
    std::string lowAll = upAll;
    ModStrings::ToUpper(ctx, upAll.data(), static_cast<int32_t>(upAll.size()));
    ModStrings::ToLower(ctx, lowAll.data(), static_cast<int32_t>(lowAll.size()));
    // Code c stands at index c - 1 because code 0 was cut off. The expected value comes from the
    // paired strings: a letter found in one is replaced by its partner in the other, and a code
    // found in neither must come back unchanged.
    for (int c = 1; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const std::size_t li = lowers.find(ch);
        const std::size_t ui = uppers.find(ch);
        const char wantUp = li != std::string::npos ? uppers[li] : ch;
        const char wantLow = ui != std::string::npos ? lowers[ui] : ch;
        EXPECT_EQ(upAll[static_cast<std::size_t>(c - 1)], wantUp) << "code " << c;
        EXPECT_EQ(lowAll[static_cast<std::size_t>(c - 1)], wantLow) << "code " << c;
    }
}

// Format takes three strings and then three integers. Each %s uses the next string and each %d or
// %i the next integer, independently of each other. The two characters backslash and n in the
// format become one line feed.
TEST_F(ModStringsTest, FormatFillsArgumentsInTurn) {
    char out[32];
    ModStrings::Format(ctx, "%s=%d\\n", "x", "", "", -12, 0, 0, out, 32);
    EXPECT_STREQ(out, "x=-12\n");
    // A fourth %s finds no string left and is copied as it stands; the same holds for a fourth %d
    // below.
    ModStrings::Format(ctx, "%s%s%s%s", "a", "b", "c", 0, 0, 0, out, 32);
    EXPECT_STREQ(out, "abc%s");
    ModStrings::Format(ctx, "%i%d%i%i", "", "", "", 1, 2, 3, out, 32);
    EXPECT_STREQ(out, "123%d");
    ModStrings::Format(ctx, "100%", "", "", "", 0, 0, 0, out, 32);
    EXPECT_STREQ(out, "100%");
    Guarded small(4);
    // Format has no ok argument, so a result that is cut, here to four of ten characters, is not
    // reported.
    ModStrings::Format(ctx, "%s!", "long text", "", "", 0, 0, 0, small.p(), small.cap);
    EXPECT_EQ(small.text(), "long");
    EXPECT_TRUE(small.GuardIntact());

    // A string argument ends at its first zero, like every text.
    const char padded[6] = {'a', 'b', '\0', 'z', 'z', 'z'};
    ModStrings::Format(ctx, "[%s]", std::string_view(padded, 6), "", "", 0, 0, 0, out, 32);
    EXPECT_STREQ(out, "[ab]");
    // Arguments are values: one that lies in the result is read before it is overwritten.
    char self[16] = "ab";
    ModStrings::Format(ctx, "<%s>", std::string_view(self, 16), "", "", 0, 0, 0, self, 16);
    EXPECT_STREQ(self, "<ab>");
    // Here the format itself lies in the array, one byte before the result. Copied forward without
    // being read first, the '<' would overwrite the text still to be read. Taken as a value,
    // "<ab>" lands at index 1 behind the old '<'.
    ModStrings::Format(ctx, std::string_view(self, 16), "", "", "", 0, 0, 0, self + 1, 15);
    EXPECT_STREQ(self, "<<ab>");
}

}  // namespace
}  // namespace mirt
