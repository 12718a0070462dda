/*
 * Exercises the runtime's platform layer through its public calls and checks both the visible
 * output and the stored results. Most tests share a fixture that makes one instance, captures the
 * console and disposes the instance afterwards, so text left in the console buffer can be examined
 * at each stage. The number tests write into caller-supplied arrays and then ask the instance's
 * Done flag whether the last conversion worked. The audio polling test drives a fake device whose
 * blocks are released by hand. Console input is tested in forked children, because standard input
 * belongs to the whole process and has to be replaced by a pipe.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "runtime/MIRTOS.h"
#include "runtime/ModConv.h"
#include "runtime/ModInOut.h"
#include "runtime/ModPAL.h"
#include "runtime/ModPALAudio.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FakeAudioDevice.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

// Everything written to a temporary stdio file so far.
std::string Contents(std::FILE* f) {
    // Pushes buffered writes into the file before its length is measured; an empty file yields an
    // empty string without a read.
    std::fflush(f);
    std::fseek(f, 0, SEEK_END);
    const long end = std::ftell(f);
    std::string s(static_cast<std::size_t>(end), '\0');
    std::rewind(f);
    if (end > 0) {
        EXPECT_EQ(std::fread(s.data(), 1, s.size(), f), s.size());
    }
    // C requires a positioning call when an update stream turns from reading to writing, and the
    // log may still receive text after this look at it. Standing at the end makes that text
    // append.
    std::fseek(f, 0, SEEK_END);
    return s;
}

// Gives each test a fresh instance and a console capture that outlives it: TearDown runs before
// the members are destroyed, so text flushed by the disposal is still captured.
class ModPALTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ModInOut::Init(ctx);
    }
    void TearDown() override {
        // A test that disposes the instance itself sets ctx to null, which prevents a second
        // disposal here.
        if (ctx != nullptr) m2_defs::DisposeInstance(ctx);
    }
    // Feeds the text byte by byte, so the buffer decides about flushing at each single byte rather
    // than for a whole string.
    void Bytes(std::string_view s) {
        for (char c : s) ModPAL::ConsoleWriteChar(ctx, c);
    }

    platform::ConsoleCapture console;
    InstanceContext* ctx = nullptr;
};

// --- console buffer -------------------------------------------------------

TEST_F(ModPALTest, BufferFlushesBeforeTheNinetySeventhByteAndAtLineEnds) {
    Bytes(std::string(996, 'a'));
    EXPECT_EQ(console.Take(), "");
    // Byte 997 pushes out the 996 bytes before it and stays behind as the first byte of the new
    // buffer content.
    Bytes("b");
    EXPECT_EQ(console.Take(), std::string(996, 'a'));
    // The waiting "b" is joined by "cd", and the line end sends everything out, itself included.
    Bytes("cd\n");
    EXPECT_EQ(console.Take(), "bcd\n");
    ModInOut::WriteString(ctx, "no end yet");
    EXPECT_EQ(console.Take(), "");
    ModInOut::WriteLn(ctx);
    EXPECT_EQ(console.Take(), "no end yet\n");
}

TEST_F(ModPALTest, BufferKeepsUtf8SequencesWholeUpToItsCapacity) {
    // A continuation byte after 996 bytes still joins the buffer; the next lead byte flushes.
    Bytes(std::string(995, 'a') + "\xC3");
    // The buffer already holds 995 + 1 = 996 bytes, yet 0xA9 is a continuation byte and joins as
    // number 997. Flushing before it would tear the two-byte character apart.
    Bytes("\xA9");
    EXPECT_EQ(console.Take(), "");
    // A byte that starts a new character may flush, so the 997 bytes go out and "z" remains
    // buffered.
    Bytes("z");
    EXPECT_EQ(console.Take(), std::string(995, 'a') + "\xC3\xA9");

    // A run of continuation bytes is cut only when the buffer holds 999.
    console.Take();
    // Removes the leftover "z", so that the counts below start from an empty buffer.
    ModPAL::FlushConsole(ctx);
    console.Take();
    Bytes(std::string(996, 'a'));
    // 996 + 3 = 999 bytes, which is still held back.
    Bytes("\x80\x80\x80");
    EXPECT_EQ(console.Take(), "");
    // The fourth continuation byte finds 999 bytes in the buffer, forces them out and is itself
    // kept until the explicit flush.
    Bytes("\x80");
    EXPECT_EQ(console.Take(), std::string(996, 'a') + "\x80\x80\x80");
    ModPAL::FlushConsole(ctx);
    EXPECT_EQ(console.Take(), "\x80");
}

TEST_F(ModPALTest, BufferCarriesZeroBytesAndStringsStopAtZero) {
    // The explicit length keeps the zero byte in the string; a plain literal would end at "a".
    Bytes(std::string("a\0b\n", 4));
    EXPECT_EQ(console.Take(), std::string("a\0b\n", 4));
    // The string call ends at a zero or at the given length, whichever comes first: "xy" from four
    // bytes here, then "uv" from a length of 2.
    ModPAL::ConsoleWriteString(ctx, "xy\0z", 4);
    ModPAL::ConsoleWriteString(ctx, "uvw", 2);
    ModPAL::ConsoleWriteLn(ctx);
    EXPECT_EQ(console.Take(), "xyuv\n");
}

TEST_F(ModPALTest, LeftoverTextIsWrittenWhenTheInstanceEnds) {
    ModInOut::WriteString(ctx, "pending");
    EXPECT_EQ(console.Take(), "");
    m2_defs::DisposeInstance(ctx);
    // Tells TearDown that the instance is already gone.
    ctx = nullptr;
    EXPECT_EQ(console.Take(), "pending");
}

TEST_F(ModPALTest, LogFileGetsConsoleLinesButNotErrorLines) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    ModInOut::WriteString(ctx, "before ");
    // "before " is still in the buffer when the log is attached. It reaches the log all the same,
    // because text is copied there when the buffer is flushed and not when it is written.
    ModInOut::SetLogFile(ctx, log, false);
    ModInOut::WriteString(ctx, "line");
    ModInOut::WriteLn(ctx);
    MIRTOS::Init(ctx);
    int32_t id = 0;
    // BeginErrorContext fills id, and EndErrorContext takes the same value back to close that
    // context.
    MIRTOS::BeginErrorContext(ctx, "F", id);
    MIRTOS::RaiseError(ctx, -5, "bad");
    MIRTOS::EndErrorContext(ctx, id);
    EXPECT_EQ(console.Take(), "before line\n***** ERROR -5 in function F: bad\n");
    EXPECT_EQ(Contents(log), "before line\n");

    // Clearing the log flushes into it first, and later output stays off it.
    ModInOut::WriteString(ctx, "tail");
    ModInOut::SetLogFile(ctx, nullptr, false);
    ModInOut::WriteLn(ctx);
    EXPECT_EQ(Contents(log), "before line\ntail");
    // "tail" was flushed to the console and the log together when the log was detached; the line
    // end that followed went to the console alone.
    EXPECT_EQ(console.Take(), "tail\n");
    std::fclose(log);
}

TEST_F(ModPALTest, OwnedLogStaysUntilForced) {
    std::FILE* owned = std::tmpfile();
    std::FILE* other = std::tmpfile();
    ASSERT_NE(owned, nullptr);
    ASSERT_NE(other, nullptr);
    // The last argument marks the log as owned when a file is set and forces the removal when the
    // file is null. An owned log resists both replacement and an unforced removal.
    ModPAL::SetLogFile(ctx, owned, true);
    ModPAL::SetLogFile(ctx, other, false);  // ignored
    ModPAL::SetLogFile(ctx, nullptr, false);  // no force: kept
    ModInOut::WriteString(ctx, "one\n");
    ModPAL::SetLogFile(ctx, nullptr, true);  // forced
    ModInOut::WriteString(ctx, "two\n");
    // Accepted this time, since the forced removal left no log in place. "two" was written between
    // the logs and so appears in neither.
    ModPAL::SetLogFile(ctx, other, false);
    ModInOut::WriteString(ctx, "three\n");
    // The file can still be read here, because removing it as the log does not close it.
    EXPECT_EQ(Contents(owned), "one\n");
    EXPECT_EQ(Contents(other), "three\n");
    std::fclose(owned);
    std::fclose(other);
}

TEST_F(ModPALTest, ClosingTheLogFileStopsTheEcho) {
    testsupport::TempDir dir;
    const std::string path = dir.File("log.txt");
    std::FILE* log = ModPAL::OpenFile(ctx, path, 3);
    ASSERT_NE(log, nullptr);
    ModPAL::SetLogFile(ctx, log, true);
    ModInOut::WriteString(ctx, "kept");
    EXPECT_EQ(ModInOut::CloseFile(ctx, log), 0);  // flushes "kept" into the log first
    ModInOut::WriteString(ctx, " after\n");  // must not touch the closed file
    // The console gets both parts as one line, although the file was closed between them.
    EXPECT_EQ(console.Take(), "kept after\n");
    std::FILE* in = std::fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(Contents(in), "kept");
    std::fclose(in);
}

// --- numbers --------------------------------------------------------------

TEST_F(ModPALTest, IntegerTextsAreStoredOnlyWhenTheyFit) {
    char buf[8];
    // The width of 4 right-justifies the number, so "-7" gets two leading spaces.
    ModPAL::IntToStr(ctx, -7, 4, buf, 8);
    EXPECT_STREQ(buf, "  -7");
    EXPECT_TRUE(ModPAL::Done(ctx));
    ModPAL::IntToStr(ctx, -7, 0, buf, 8);
    EXPECT_STREQ(buf, "-7");
    // A negative width asks for no padding, just as zero does; the call fails for lack of room
    // alone.
    ModPAL::CardToStr(ctx, 4294967295u, -1, buf, 8);
    EXPECT_FALSE(ModPAL::Done(ctx));  // ten digits do not fit
    char wide[16];
    ModPAL::CardToStr(ctx, 4294967295u, 11, wide, 16);
    EXPECT_STREQ(wide, " 4294967295");
    ModPAL::IntToStr(ctx, std::numeric_limits<int32_t>::min(), 0, wide, 16);
    EXPECT_STREQ(wide, "-2147483648");

    // The "#" lies just beyond the capacity of 2 passed below and reveals any write past it.
    char two[3] = {'x', 'y', '#'};
    // A text that does not fit leaves the array untouched instead of storing a cut number.
    ModPAL::IntToStr(ctx, 123, 0, two, 2);
    EXPECT_FALSE(ModPAL::Done(ctx));
    EXPECT_EQ(std::string(two, 3), "xy#");
    ModPAL::IntToStr(ctx, 12, 0, two, 2);
    EXPECT_TRUE(ModPAL::Done(ctx));
    EXPECT_EQ(std::string(two, 3), "12#");  // full: no terminator

    std::vector<char> big(300, '#');
    // 199 is the largest width accepted. A width of 200 fails although the array has room for 300
    // bytes, so the limit comes from the conversion and not from the array.
    ModPAL::IntToStr(ctx, 5, 199, big.data(), 300);
    EXPECT_TRUE(ModPAL::Done(ctx));
    EXPECT_EQ(std::string(big.data()), std::string(198, ' ') + "5");
    ModPAL::IntToStr(ctx, 5, 200, big.data(), 300);
    EXPECT_FALSE(ModPAL::Done(ctx));

    // Nothing is written for a number that cannot be converted.
    ModInOut::WriteInt(ctx, 42, 100);
    // A width of 100 is too much for the console calls, so these two numbers leave no trace in the
    // line; the expected text starts with the 7 padded to three places.
    ModInOut::WriteReal(ctx, 1.0f, 100);
    ModInOut::WriteCard(ctx, 7, 3);
    ModInOut::WriteInt(ctx, -3, 0);
    ModInOut::WriteLn(ctx);
    EXPECT_EQ(console.Take(), "  7-3\n");
}

TEST_F(ModPALTest, RealTextsUseExponentNotationInTheCLocale) {
    struct Case {
        float value;
        int32_t width;
        const char* want;
    };
    // From width 9 on, two places stay free for a space and a sign and the decimals take what is
    // left: width 12 gives 12 - 8 = 4 decimals. Widths 0 and 8 fall back to six decimals, even
    // where the text gets longer than the width.
    const Case cases[] = {
        {1.5f, 12, "  1.5000E+00"}, {1.5f, 0, "1.500000E+00"}, {-0.03125f, 8, "-3.125000E-02"},
        {1.5f, 9, "  1.5E+00"},     {0.0f, 10, "  0.00E+00"},  {-2.5e20f, 13, " -2.50000E+20"},
    };
    char buf[32];
    for (const Case& c : cases) {
        ModPAL::RealToStr(ctx, c.value, c.width, buf, 32);
        EXPECT_TRUE(ModPAL::Done(ctx));
        EXPECT_STREQ(buf, c.want) << c.value << " width " << c.width;
    }
    // The conversion goes through ModConv and the result is asked from ModPAL, which shows that
    // both use the same Done state.
    ModConv::RealToStr(ctx, 1.5f, 40, buf, 32);
    EXPECT_FALSE(ModPAL::Done(ctx));

    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text behind the returned
    // pointer.
    const std::string saved = old != nullptr ? old : "C";
    // This locale writes a decimal comma, so a conversion that followed it would print "1,5000"
    // and stop reading "2.5" at the point.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 not installed";
    ModPAL::RealToStr(ctx, 1.5f, 12, buf, 32);
    const float parsed = ModPAL::StrToReal(ctx, "2.5");
    // Restored before the checks, so that the tests that follow do not run under the German
    // locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(buf, "  1.5000E+00");
    EXPECT_EQ(parsed, 2.5f);
}

TEST_F(ModPALTest, ParsingIntegers) {
    struct Case {
        std::string_view text;
        bool ok;
        int32_t value;
    };
    // Blanks, tabs and line ends around the number are skipped, and an unsigned number may carry a
    // plus but no minus. A rejected text returns 0, so Done is what tells it from a real zero.
    const Case cards[] = {{" +42 ", true, 42}, {"-42", false, 0}, {"", false, 0}, {"4a", false, 0},
                          {"\t7\n", true, 7},  {"+", false, 0},   {"0", true, 0}};
    for (const Case& c : cards) {
        const uint32_t v = ModPAL::StrToCard(ctx, c.text);
        EXPECT_EQ(ModPAL::Done(ctx), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(v, static_cast<uint32_t>(c.value)) << "'" << c.text << "'";
    }
    const Case ints[] = {{" -42", true, -42},
                         {"+17 ", true, 17},
                         {"--1", false, 0},
                         {"- 1", false, 0},
                         {"12 3", false, 0},
                         {"-2147483648", true, std::numeric_limits<int32_t>::min()},
                         {"4294967295", true, -1}};  // wraps through unsigned
    for (const Case& c : ints) {
        const int32_t v = ModConv::StrToInt(ctx, c.text);
        EXPECT_EQ(ModConv::Done(ctx), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    }
    // Values wrap modulo 2^32 instead of failing: 4294967297 is 2^32 + 1 and gives 1.
    EXPECT_EQ(ModPAL::StrToCard(ctx, "4294967297"), 1u);
    // The text ends at a zero.
    EXPECT_EQ(ModPAL::StrToInt(ctx, std::string_view("12\0x", 4)), 12);
    EXPECT_TRUE(ModPAL::Done(ctx));
}

TEST_F(ModPALTest, ParsingReals) {
    struct Case {
        std::string_view text;
        bool ok;
        float value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Digits on one side of the point are enough, but an "e" needs digits both before it and after
    // it. Too large a value becomes infinity and too small a one zero, and both still count as
    // converted.
    const Case cases[] = {
        {".5", true, 0.5f},       {"5.", true, 5.0f},         {"1e", false, 0.0f},     {"-2.5e-1", true, -0.25f},
        {".", false, 0.0f},       {" +3.25E+2 ", true, 325.0f}, {"1e+", false, 0.0f},  {"e5", false, 0.0f},
        {"0.001", true, 0.001f},  {"1e-50", true, 0.0f},      {"0e50", true, 0.0f},    {"1e50", true, inf},
        {"7 x", false, 0.0f},     {"12345678901", true, 12345678901.0f},               {"-0.0", true, -0.0f},
        {"1000e-41", true, 1e-38f},  // beyond the REAL range of the power
    };
    for (const Case& c : cases) {
        const float v = ModPAL::StrToReal(ctx, c.text);
        EXPECT_EQ(ModPAL::Done(ctx), c.ok) << "'" << c.text << "'";
        // Compares within a few units in the last place, and treats -0.0 and 0.0 as equal.
        EXPECT_FLOAT_EQ(v, c.value) << "'" << c.text << "'";
    }
    // Multiplying zero by an overflowed power of ten would give NaN, so a zero mantissa has to
    // survive a huge exponent.
    EXPECT_FALSE(std::isnan(ModPAL::StrToReal(ctx, "0e99999999999")));
}

TEST_F(ModPALTest, MathIsComputedInDoubleAndRounded) {
    // Exact equality is intended: the expected values are computed in double and rounded to float
    // once.
    EXPECT_EQ(ModPAL::Sqrt(ctx, 2.0f), static_cast<float>(std::sqrt(2.0)));
    EXPECT_EQ(ModPAL::Ln(ctx, 10.0f), static_cast<float>(std::log(10.0)));
    EXPECT_EQ(ModPAL::Exp(ctx, 1.0f), static_cast<float>(std::exp(1.0)));
    EXPECT_EQ(ModPAL::Sin(ctx, 0.5f), static_cast<float>(std::sin(0.5)));
    EXPECT_EQ(ModPAL::Cos(ctx, 0.5f), static_cast<float>(std::cos(0.5)));
}

// --- random numbers -------------------------------------------------------

TEST_F(ModPALTest, RandomFollowsTheDecimalCongruentialStep) {
    // Two equal seeds are stepped separately, so the loop also shows that a result depends on the
    // seed alone.
    int32_t a = 1234;
    int32_t b = 1234;
    for (int i = 0; i < 10000; ++i) {
        // The product needs 64 bits: 1234 * 31415821 + 1 = 38767123115, whose last eight digits
        // give the next seed 67123115.
        const int64_t want = (static_cast<int64_t>(a) * 31415821 + 1) % 100000000;
        const float r = ModPAL::Random(ctx, a);
        ASSERT_EQ(a, want);
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        ASSERT_EQ(ModPAL::Random(ctx, b), r);  // the same seed gives the same sequence
    }
    // Seeds whose successor is 99999998 or 99999999 would round to 1.0 as floats.
    for (int32_t seed : {15854257, 43902838}) {
        const float r = ModPAL::Random(ctx, seed);
        EXPECT_GE(seed, 99999998);
        // Floats just below 1 lie 2^-24, about 0.00000006, apart, so 0.99999998 would round up to
        // 1.0. The result is held at the largest float below 1 to keep the range half open.
        EXPECT_EQ(r, std::nextafter(1.0f, 0.0f));
    }
    // The C++ remainder keeps the sign: -5 * 31415821 + 1 leaves -57079104. The new seed and the
    // result must be non-negative all the same.
    int32_t negative = -5;
    const float r = ModPAL::Random(ctx, negative);
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1.0f);
    EXPECT_GE(negative, 0);
}

// --- polling --------------------------------------------------------------

TEST_F(ModPALTest, PollWaitWithoutQueuedAudioNeverSleeps) {
    // The counter may already hold earlier sleeps, so only its change is checked.
    const int64_t before = platform::SleepCount();
    for (int i = 0; i < 1000; ++i) ModPAL::PollWait(ctx);
    m2_defs::SetAudioActive(ctx, true);  // active, but nothing queued
    ModPALAudio::Init(ctx);
    for (int i = 0; i < 1000; ++i) ModPAL::PollWait(ctx);
    m2_defs::SetAudioActive(ctx, false);
    EXPECT_EQ(platform::SleepCount(), before);
}

TEST_F(ModPALTest, PollWaitSleepsAtMostOnceEveryFifteenMilliseconds) {
    testing::FakeAudioBackend device;
    ModPALAudio::Init(ctx);
    bool ok = false;
    ModPALAudio::OpenPlayback(ctx, 16000, ok);
    ASSERT_TRUE(ok);
    // One full block, which the fake device holds until it is released; playback therefore stays
    // unfinished during all the timed polls.
    std::vector<int16_t> block(1024, 1);
    ModPALAudio::PlaySamples(ctx, block.data(), 1024, ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(device.WaitForWritten(1));
    ASSERT_FALSE(ModPALAudio::PlaybackDone(ctx));

    const int64_t before = platform::SleepCount();
    const auto start = std::chrono::steady_clock::now();
    ModPAL::PollWait(ctx);  // first poll of this playback sleeps
    EXPECT_EQ(platform::SleepCount(), before + 1);
    for (int i = 0; i < 2000; ++i) ModPAL::PollWait(ctx);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The limit grows with the time really taken, which keeps the check valid on a slow machine:
    // after 40 ms it allows 2 + 40 / 15 = 4 sleeps, the first poll's included.
    EXPECT_LE(platform::SleepCount() - before, 2 + ms / 15);

    // Once everything has played the next playback starts afresh.
    device.Release(1);
    for (int i = 0; i < 500 && !ModPALAudio::PlaybackDone(ctx); ++i) platform::SleepMillis(1);
    ASSERT_TRUE(ModPALAudio::PlaybackDone(ctx));
    // A poll between the two playbacks finds nothing queued. The first poll of the second playback
    // then sleeps at once instead of waiting out the 15 ms.
    ModPAL::PollWait(ctx);
    ModPALAudio::PlaySamples(ctx, block.data(), 1024, ok);
    ASSERT_TRUE(device.WaitForWritten(2));
    const int64_t mid = platform::SleepCount();
    ModPAL::PollWait(ctx);
    EXPECT_EQ(platform::SleepCount(), mid + 1);
    // The close waits for queued blocks, so the device must let the last one go first.
    device.Release(1);
    ModPALAudio::ClosePlayback(ctx, ok);
}

// --- files and platform facts ---------------------------------------------

TEST_F(ModPALTest, StdioFilesAndStandardInput) {
    EXPECT_EQ(ModPAL::OpenFile(ctx, "/dev/stdin", 0), stdin);
    EXPECT_EQ(ModPAL::OpenFile(ctx, "/dev/stdin", 2), stdin);
    // The standard input name does not bypass the mode check: a mode outside the range is refused
    // for it too.
    EXPECT_EQ(ModPAL::OpenFile(ctx, "/dev/stdin", 4), nullptr);
    EXPECT_EQ(ModPAL::OpenFile(ctx, "/dev/stdin", -1), nullptr);
    EXPECT_TRUE(ModPAL::IsStdinName(ctx, "/dev/stdin"));
    EXPECT_FALSE(ModPAL::IsStdinName(ctx, "/dev/stdin2"));
    EXPECT_EQ(ModPAL::FileLength(ctx, stdin), 0);
    EXPECT_EQ(ModPAL::CloseFile(ctx, stdin), 0);
    EXPECT_EQ(ModPAL::CloseFile(ctx, nullptr), EOF);
    EXPECT_EQ(ModPAL::OpenTextOutput(ctx, ""), nullptr);
    EXPECT_EQ(ModPAL::OpenFile(ctx, "/nonexistent/dir/file", 0), nullptr);

    testsupport::TempDir dir;
    const std::string path = dir.File("data.bin");
    std::FILE* out = ModPAL::OpenFile(ctx, path, 1);
    ASSERT_NE(out, nullptr);
    const int32_t words[3] = {1, 2, 3};
    // The result counts items and not bytes. Three words of 4 bytes and the single byte after them
    // make the 13 bytes measured below.
    EXPECT_EQ(ModPAL::WriteFile(ctx, out, words, 4, 3), 3);
    EXPECT_EQ(ModPAL::PutByte(ctx, out, 0xAB), 0xAB);
    EXPECT_EQ(ModPAL::FlushFile(ctx, out), 0);
    EXPECT_EQ(ModPAL::CloseFile(ctx, out), 0);

    std::FILE* in = ModPAL::OpenFile(ctx, path, 0);
    ASSERT_NE(in, nullptr);
    int32_t back[3] = {};
    EXPECT_EQ(ModPAL::ReadFile(ctx, in, back, 4, 2), 2);
    EXPECT_EQ(ModPAL::FileLength(ctx, in), 13);
    EXPECT_EQ(std::ftell(in), 8);  // the position is kept
    // One byte back from the end is the 0xAB written last.
    EXPECT_EQ(ModPAL::SetFilePos(ctx, in, -1, SEEK_END), 0);
    EXPECT_EQ(std::fgetc(in), 0xAB);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(ModPAL::CloseFile(ctx, in), 0);

    char moved[6] = "abcde";
    // Source and target overlap. "abc" must arrive whole at the second place, giving "aabce"; a
    // simple forward byte copy would spread the first letter and give "aaaae".
    ModPAL::Move(ctx, moved, moved + 1, 3);
    EXPECT_STREQ(moved, "aabce");
    EXPECT_TRUE(ModPAL::IsNil(ctx, nullptr));
}

TEST_F(ModPALTest, DirectoriesDoNotOpenAsFiles) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "voice.pil");
    // On Linux the C library opens a directory for reading without an error and fails at the first
    // read, so the refusal has to come from OpenFile itself.
    for (int32_t mode = 0; mode <= 3; ++mode) {
        EXPECT_EQ(ModPAL::OpenFile(ctx, dir.Path().string(), mode), nullptr) << "mode " << mode;
    }
    // A path entry whose name plus the file name is a directory finds no file.
    MIRTOS::Init(ctx);
    EXPECT_FALSE(MIRTOS::FileExistsInPath(ctx, dir.Entry(), "voice.pil"));
}

TEST_F(ModPALTest, PlatformFacts) {
    // The fixture initialises ModInOut alone, yet the module must already be registered.
    EXPECT_TRUE(m2_defs::IsRegistered(ctx, ModuleId::ModPALExt));
    int32_t kind = 0;
    int32_t number = 0;
    // Exactly the five letters of "Linux" with no room for a terminator, which is why the
    // comparison below passes the length.
    char name[5];
    ModPAL::GetOSInfo(ctx, kind, name, 5, number);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(std::string(name, 5), "Linux");
    EXPECT_EQ(ModPAL::GetPathSeparator(ctx), '/');
    EXPECT_EQ(ModPAL::GetEOL(ctx), 10);

    int32_t day = 0;
    int32_t month = 0;
    int32_t year = 0;
    ModPAL::GetDate(ctx, day, month, year);
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // The C library counts years from 1900 and months from 0.
    EXPECT_EQ(year, t.tm_year + 1900);
    EXPECT_EQ(month, t.tm_mon + 1);
    EXPECT_EQ(day, t.tm_mday);
}

// --- console input --------------------------------------------------------

// Runs body in a child process whose standard input is a pipe fed with
// input; returns what the child wrote to its result pipe.
template <class Body>
std::string RunWithStdin(const std::string& input, Body body) {
    // The first pipe carries the input to the child and the second brings its result back.
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return "pipe failed";
    // Text left in stdio buffers would be copied by the fork and could then be written by both
    // processes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // If the child kept this write end, its own standard input would never reach the end of
        // file.
        close(in[1]);
        close(out[0]);
        dup2(in[0], 0);
        close(in[0]);
        // An end-of-file or error mark inherited from the parent's stdin would otherwise stop the
        // first read.
        std::clearerr(stdin);
        const std::string result = body();
        const ssize_t w = write(out[1], result.data(), result.size());
        // Leaves without exit handlers and without returning into the test runner, which would
        // otherwise go on in the child as well.
        _exit(w == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    close(in[0]);
    // The read loop below ends when all write ends are closed, so the parent must give up its
    // copy.
    close(out[1]);
    const ssize_t w = write(in[1], input.data(), input.size());
    // Lets the child see the end of file after the last input byte.
    close(in[1]);
    std::string result;
    char chunk[256];
    ssize_t n;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0) result.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (w != static_cast<ssize_t>(input.size()) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed";
    }
    return result;
}

// Reads count lines into an array of bufCap bytes in a child whose standard
// input carries input; each as "<bytes stored>:<text>|".
std::string ReadLinesFromPipe(const std::string& input, int32_t bufCap, int count) {
    return RunWithStdin(input, [bufCap, count] {
        InstanceContext* c = m2_defs::NewInstance();
        ModInOut::Init(c);
        std::string r;
        std::vector<char> buf(static_cast<std::size_t>(bufCap));
        for (int i = 0; i < count; ++i) {
            // The text is appended as a C string, so this relies on ReadLine ending it with a zero
            // within bufCap.
            const int32_t n = ModInOut::ReadLine(c, buf.data(), bufCap);
            r += std::to_string(n) + ":" + buf.data() + "|";
        }
        m2_defs::DisposeInstance(c);
        return r;
    });
}

TEST(ModPALInput, ConsoleLinesAreReadFromAPipe) {
    EXPECT_EQ(ReadLinesFromPipe("h\xC3\xA9llo\r\nsecond\n\nlast", 16, 5), "6:h\xC3\xA9llo|6:second|0:|4:last|0:|");
}

// The rest of a cut line is discarded: the second read starts at "next" and stores its first 3
// bytes.
TEST(ModPALInput, LongLinesAreCutToTheArrayWithoutSplittingCharacters) {
    // Room for 3 bytes: the two-byte character after "ab" does not fit whole.
    EXPECT_EQ(ReadLinesFromPipe("ab\xC3\xA9z\nnext\n", 4, 2), "2:ab|3:nex|");
}

TEST(ModPALInput, PromptIsShownAndTheAnswerCopiedToTheLog) {
    const std::string result = RunWithStdin("yes\n", [] {
        InstanceContext* c = m2_defs::NewInstance();
        ModInOut::Init(c);
        std::string shown;
        std::string logged;
        {
            platform::ConsoleCapture cap;
            std::FILE* log = std::tmpfile();
            ModInOut::SetLogFile(c, log, false);
            ModInOut::WriteString(c, "pending ");
            char buf[16];
            // The prompt does not end in a line end, so it must be flushed together with "pending
            // " before the input is awaited.
            ModInOut::PromptReadLine(c, "answer? ", buf, 16);
            ModInOut::WriteLn(c);
            shown = cap.Take();
            logged = Contents(log);
            ModInOut::SetLogFile(c, nullptr, false);
            std::fclose(log);
            shown += std::string("[") + buf + "]";
        }
        m2_defs::DisposeInstance(c);
        return shown + "/" + logged;
    });
    // The console shows no answer, since nothing typed is echoed by the program, while the log
    // receives "yes" to make its record complete.
    EXPECT_EQ(result, "pending answer? \n[yes]/pending answer? yes\n");
}

}  // namespace
}  // namespace mirt
