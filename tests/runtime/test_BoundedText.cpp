/*
 * Checks two small building blocks through tables of cases: copying text into a fixed character
 * array, and reading a run of decimal digits from a given position. Both report trouble through
 * their results, a false return for cut text and an overflow flag for a value beyond 64 bits.
 * SaturatedValue then takes a digit run and caps it at a given limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/BoundedText.h"
#include "runtime/DecimalDigits.h"

namespace mirt {
namespace {

TEST(BoundedText, TheTwoCopyRulesCutAndTerminate) {
    struct Case {
        std::string_view src;
        bool terminated;        // AssignTerminated, else Assign
        std::string_view want;  // all four bytes of the array afterwards
        // The expected return value: true when no character of src was dropped.
        bool whole;
    };
    // A four-character array prefilled with '#'.
    const Case cases[] = {
        {"ab", false, std::string_view("ab\0#", 4), true},
        {"abcd", false, "abcd", true},  // a full array has no terminator
        {"abcdef", false, "abcd", false},
        {"", false, std::string_view("\0###", 4), true},
        {"ab", true, std::string_view("ab\0#", 4), true},
        {"abc", true, std::string_view("abc\0", 4), true},
        {"abcd", true, std::string_view("abc\0", 4), false},
    };
    for (const Case& c : cases) {
        char a[4] = {'#', '#', '#', '#'};
        BoundedText t(a);
        EXPECT_EQ(c.terminated ? t.AssignTerminated(c.src) : t.Assign(c.src), c.whole) << c.src;
        EXPECT_EQ(std::string_view(a, 4), c.want) << c.src << (c.terminated ? " terminated" : "");
        // Text() ends at the first zero or at the end of the array. For "abcd" find gives npos, so
        // substr keeps all four bytes.
        EXPECT_EQ(t.Text(), c.want.substr(0, c.want.find('\0'))) << c.src;
    }
    // No array, or no room: nothing is written.
    EXPECT_FALSE(BoundedText(nullptr, 8).Assign("x"));
    char one[1] = {'#'};
    EXPECT_FALSE(BoundedText(one, 0).AssignTerminated("x"));
    EXPECT_EQ(one[0], '#');
    // The terminator needs the only byte, so "x" is dropped and the result is false, yet the zero
    // is written.
    EXPECT_FALSE(BoundedText(one).AssignTerminated("x"));
    EXPECT_EQ(one[0], '\0');
}

TEST(DecimalDigits, RunsStopAtTheFirstNonDigitAndTellOverflow) {
    struct Case {
        std::string_view s;
        std::size_t start;
        int32_t count;
        // Where the position passed by reference stands after the run: start plus count, even for
        // a run that overflows.
        std::size_t end;
        uint64_t value;
        bool overflow;
    };
    const Case cases[] = {
        {"", 0, 0, 0, 0, false},
        {"x12", 0, 0, 0, 0, false},
        {"x12y", 1, 2, 3, 12, false},
        {std::string_view("7\0" "8", 3), 0, 1, 1, 7, false},
        {"007", 0, 3, 3, 7, false},
        {"18446744073709551615", 0, 20, 20, UINT64_MAX, false},
        {"18446744073709551616", 0, 20, 20, 0, true},  // wraps modulo 2^64
        {"4294967296", 0, 10, 10, 4294967296u, false},
    };
    for (const Case& c : cases) {
        std::size_t pos = c.start;
        DigitRun run = ReadDigits(c.s, pos);
        EXPECT_EQ(run.count, c.count) << c.s;
        EXPECT_EQ(pos, c.end) << c.s;
        EXPECT_EQ(run.value, c.value) << c.s;
        EXPECT_EQ(run.overflow, c.overflow) << c.s;
    }
    std::size_t pos = 0;
    DigitRun big = ReadDigits("99999999999999999999999", pos);
    EXPECT_EQ(SaturatedValue(big, INT32_MAX), static_cast<uint64_t>(INT32_MAX));
    pos = 0;
    // One above the limit but far inside 64 bits, so the comparison alone has to cap it, without
    // help from the overflow flag.
    EXPECT_EQ(SaturatedValue(ReadDigits("2147483648", pos), INT32_MAX), static_cast<uint64_t>(INT32_MAX));
    pos = 0;
    EXPECT_EQ(SaturatedValue(ReadDigits("2147483647", pos), INT32_MAX), 2147483647u);
}

}  // namespace
}  // namespace mirt
