/*
 * Exercises text files in seven encodings: recognising the encoding, reading by byte, character,
 * word, number or line, and writing. Whatever the file holds, the readers deliver UTF-8 with line
 * ends folded to a single line feed, and the writers turn text into the file's encoding. Done
 * tells whether the last operation worked, so tests ask for it right after the call in question.
 * The fixture makes small files in a temporary directory and compares exact bytes. Further tests
 * cover missing files, null file pointers, search paths, files in memory and standard input.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "runtime/ModUnicode.h"
#include "runtime/platform/Platform.h"
#include "tests/support/TempDir.h"
#include "tools/lingwrite/MemName.h"

namespace mirt {
namespace {

namespace U = ModUnicode;
using U::TextEncoding;
using Enc = TextEncoding;

// Combines an instance context, captured console output and a temporary directory for each test.
// The helpers below build a file from bytes, open it and collect its contents, so that a test can
// state just bytes and expected results.
class TextFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        U::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    std::string Path(const std::string& name) const { return tmp.File(name); }
    // Writes a file with exactly these bytes and returns its path.
    std::string Fixture(const std::string& bytes, const std::string& name = "in.txt") {
        const std::string p = Path(name);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before its path is used. A second call with the same name replaces the earlier
        // file.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Reads the bytes without any conversion. A file that cannot be opened gives an empty string.
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Enc Detect(const std::string& path, bool& found) { return U::DetectEncoding(ctx, "", path, "", "", found); }

    // Returns null when the file cannot be opened. Otherwise the caller has to pass the result to
    // CloseFile.
    U::TextFile* Open(const std::string& path, Enc& enc) {
        U::TextFile* tf = nullptr;
        U::OpenInput(ctx, tf, "", path, "", "", enc);
        return tf;
    }
    // Every line of the file as ReadLine gives it.
    std::vector<std::string> Lines(const std::string& path) {
        Enc enc{};
        U::TextFile* tf = Open(path, enc);
        std::vector<std::string> lines;
        if (tf == nullptr) return lines;
        char line[256];
        int32_t n = 0;
        for (;;) {
            // ReadLine reports the full length of a line even when it stores only part of it.
            // Files given to this helper must therefore keep their lines, counted in UTF-8 bytes,
            // shorter than the array, or the string built from n would reach past it.
            U::ReadLine(ctx, tf, line, 256, n);
            // Done turns false only when there is no further line. A last line without a line end
            // still counts as read.
            if (!U::Done(ctx)) break;
            lines.emplace_back(line, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(n, 0);
        U::CloseFile(ctx, tf);
        return lines;
    }
    // Writes text as UTF-8 into a new file and returns the file's bytes.
    std::string Written(const std::string& name, Enc enc, std::string_view utf8) {
        const std::string p = Path(name);
        U::TextFile* tf = nullptr;
        U::OpenOutput(ctx, tf, p, enc);
        // A fatal assertion is not possible here, because it returns without a value and this
        // function returns a string.
        EXPECT_NE(tf, nullptr);
        U::WriteString(ctx, tf, utf8, true);
        // The file must be closed before it is read back, so that none of the written text is
        // still pending.
        U::CloseFile(ctx, tf);
        return Contents(p);
    }

    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture cap;
    testsupport::TempDir tmp;
};

TEST_F(TextFiles, DetectsEncodingFromFirstBytes) {
    // The explicit lengths keep the zero bytes that a literal would lose. FF FE means UTF-16
    // unless two zero bytes follow, and a UTF-8 mark counts only if the rest of the file is valid
    // UTF-8. Without a mark, a valid file is UTF8NOBOM and anything else is native.
    const std::pair<std::string, Enc> cases[] = {
        {std::string("\xFF\xFE\x00\x00\x41\x00", 6), Enc::UTF32LE},  // even when meant as UTF-16 with U+0000
        {std::string("\xFF\xFE\x41\x00", 4), Enc::UTF16LE},
        {std::string("\xFF\xFE", 2), Enc::UTF16LE},
        {std::string("\xFE\xFF\x00\x41", 4), Enc::UTF16BE},
        {std::string("\x00\x00\xFE\xFF", 4), Enc::UTF32BE},
        {std::string("\x00\x41", 2), Enc::ASCII_NATIVE},
        {"\xFE\x41", Enc::ASCII_NATIVE},
        {"\xFF\x41", Enc::ASCII_NATIVE},
        {"\xEF\xBB\xBF" "abc", Enc::UTF8BOM},
        {"\xEF\xBB\xBF", Enc::UTF8BOM},
        {"\xEF\xBB\xBF\xC3\x28", Enc::ASCII_NATIVE},
        {"\xEF\xBB\x80" "a", Enc::UTF8NOBOM},  // U+FEC0
        {"\xEF\x80\x80", Enc::UTF8NOBOM},
        {"\xEF\x41", Enc::ASCII_NATIVE},
        {"\xC3", Enc::ASCII_NATIVE},  // cut sequence at the end
        {"", Enc::UTF8NOBOM},
        {"a\xC3\xA9\xF0\x9F\x98\x80", Enc::UTF8NOBOM},
        {"a\x80", Enc::ASCII_NATIVE},
        {"a\xF8", Enc::ASCII_NATIVE},
        {std::string("a\x00\x80", 3), Enc::UTF8NOBOM},  // a zero byte ends the check
        {std::string("\xC3\x00", 2), Enc::ASCII_NATIVE},
    };
    const int descriptors = testsupport::OpenDescriptorCount();
    for (const auto& [bytes, want] : cases) {
        bool found = false;
        EXPECT_EQ(Detect(Fixture(bytes), found), want) << bytes;
        EXPECT_TRUE(found);
        EXPECT_TRUE(U::Done(ctx));
    }
    bool found = true;
    // The extension .dat, in whatever letter case, makes the file native in spite of its UTF-8
    // mark.
    EXPECT_EQ(Detect(Fixture("\xEF\xBB\xBF" "abc", "lex.DaT"), found), Enc::ASCII_NATIVE);
    // A missing file also gives ASCII_NATIVE, so only found, or Done, tells it from a native file.
    EXPECT_EQ(Detect(Path("missing.txt"), found), Enc::ASCII_NATIVE);
    EXPECT_FALSE(found);
    EXPECT_FALSE(U::Done(ctx));
    EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptors);  // detection closes what it opened
    EXPECT_EQ(cap.Take(), "");
}

TEST_F(TextFiles, FoldsLineEnds) {
    using Lines_ = std::vector<std::string>;
    // A CR with the LF behind it is one line end, and so is an LF with the CR behind it, while two
    // equal characters make two. Hence "\r\n\r\n" leaves one empty line between its neighbours,
    // and a line end at the very end of the file adds no further line.
    EXPECT_EQ(Lines(Fixture("Hi\r\n\r\n!")), (Lines_{"Hi", "", "!"}));
    EXPECT_EQ(Lines(Fixture("A\r\rB")), (Lines_{"A", "", "B"}));
    EXPECT_EQ(Lines(Fixture("A\n\rB")), (Lines_{"A", "B"}));
    EXPECT_EQ(Lines(Fixture("A\n\nB\n")), (Lines_{"A", "", "B"}));
    // Folding works on decoded characters, so CR and LF are recognised as 16-bit units as well.
    EXPECT_EQ(Lines(Fixture(std::string("\xFF\xFE" "A\0\r\0\n\0B\0", 10))), (Lines_{"A", "B"}));
    EXPECT_EQ(Lines(Fixture("")), Lines_{});
}

TEST_F(TextFiles, LongFilesReadAlikeAcrossRunsOfReadAheadBytes) {
    // Line ends and multi-byte characters, shifted so that every part of the
    // pattern meets the end of a run of bytes taken from the file.
    const std::string unit = "ab\r\nc\xC3\xA4\rd\n\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::string folded = "ab\nc\xC3\xA4\nd\n\xE2\x82\xAC\xF0\x9F\x98\x80";
    // The pattern is 17 bytes long, so 17 shifts bring each of its bytes once to any fixed
    // position that falls within the repeated part.
    for (std::size_t shift = 0; shift < 17; ++shift) {
        std::string raw(shift, 'x');
        std::string want(shift, 'x');
        for (int i = 0; i < 200; ++i) {
            raw += unit;
            want += folded;
        }
        Enc enc{};
        U::TextFile* tf = Open(Fixture(raw), enc);
        ASSERT_NE(tf, nullptr);
        EXPECT_EQ(enc, Enc::UTF8NOBOM);
        std::string back;  // by characters and by bytes in turn
        for (int k = 0;; ++k) {
            char ch[4] = {};
            int32_t len = 0;
            // Mixing both readers checks that they share one position. With no shift, the tenth
            // read takes only the first byte of the four-byte character, and the rest must still
            // arrive through the calls that follow.
            if (k % 2 == 0) {
                U::ReadUTF8Char(ctx, tf, ch, len);
            } else {
                U::ReadByte(ctx, tf, ch[0]);
                len = 1;
            }
            if (!U::Done(ctx)) break;
            back.append(ch, static_cast<std::size_t>(len));
        }
        EXPECT_EQ(back, want) << shift;
        U::CloseFile(ctx, tf);
    }
    // Detection checks the whole file, up to a zero byte.
    bool found = false;
    EXPECT_EQ(Detect(Fixture(std::string(5000, 'a') + "\xC3\x28"), found), Enc::ASCII_NATIVE);
    // The 0x80 would make the file native, but it stands behind the zero byte and is not looked
    // at.
    EXPECT_EQ(Detect(Fixture(std::string(5000, 'a') + std::string("\0\x80", 2)), found), Enc::UTF8NOBOM);
}

TEST_F(TextFiles, InvalidUtf8AfterMarkReadsAsNative) {
    Enc enc{};
    U::TextFile* tf = Open(Fixture("\xEF\xBB\xBF\xC3\x28"), enc);
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(enc, Enc::ASCII_NATIVE);
    char line[32];
    int32_t n = 0;
    U::ReadLine(ctx, tf, line, 32, n);
    // Because the file counts as native, its mark is ordinary text: each of the bytes EF, BB, BF
    // and C3 becomes a two-byte UTF-8 character, and the '(' stays as it is.
    EXPECT_EQ(std::string(line, static_cast<std::size_t>(n)), "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\x83(");
    U::CloseFile(ctx, tf);
    EXPECT_TRUE(U::Done(ctx));
    // CloseFile takes the pointer by reference and clears it, so a closed file cannot be used
    // again through this variable.
    EXPECT_EQ(tf, nullptr);
}

TEST_F(TextFiles, LongLineIsCutButCounted) {
    Enc enc{};
    U::TextFile* tf = Open(Fixture("abcdef\nxy"), enc);
    char line[4] = {'x', 'x', 'x', 'x'};
    int32_t n = 0;
    U::ReadLine(ctx, tf, line, 4, n);
    // Six characters were in the line, but the array of four keeps three and a terminator. A
    // length that does not fit the array is how a caller notices the cut, since Done stays true.
    EXPECT_EQ(n, 6);
    EXPECT_TRUE(U::Done(ctx));
    EXPECT_STREQ(line, "abc");
    // The rest of the long line, "def", is gone: the next call starts at the following line.
    U::ReadLine(ctx, tf, line, 4, n);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(line, "xy");
    U::CloseFile(ctx, tf);
}

TEST_F(TextFiles, ReadsWordsAndCharacters) {
    Enc enc{};
    U::TextFile* tf = Open(Fixture("  abc d\tlonger"), enc);
    char word[8];
    U::ReadWord(ctx, tf, word, 8);
    EXPECT_TRUE(U::Done(ctx));
    EXPECT_STREQ(word, "abc");
    U::ReadWord(ctx, tf, word, 8);
    EXPECT_STREQ(word, "d");
    char small[3] = {'x', 'x', 'x'};
    U::ReadWord(ctx, tf, small, 3);  // read whole, stored as far as it fits
    EXPECT_TRUE(U::Done(ctx));
    // A word may fill its array without a terminator, whereas ReadLine keeps room for one. The cut
    // is not reported, and "ger" is not delivered by the next call either.
    EXPECT_EQ(std::string(small, 3), "lon");
    U::ReadWord(ctx, tf, word, 8);
    EXPECT_FALSE(U::Done(ctx));
    EXPECT_STREQ(word, "");
    U::CloseFile(ctx, tf);

    // Astral characters of a UTF-16 file come out as four UTF-8 bytes.
    tf = Open(Fixture(std::string("\xFE\xFF\xD8\x3D\xDE\x00\x00\xE9", 8)), enc);
    EXPECT_EQ(enc, Enc::UTF16BE);
    char ch[4];
    int32_t len = 0;
    U::ReadUTF8Char(ctx, tf, ch, len);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::string(ch, 4), "\xF0\x9F\x98\x80");
    U::ReadUTF8Char(ctx, tf, ch, len);
    EXPECT_EQ(len, 2);
    // The buffer was full of the previous character's bytes, so this comparison works only because
    // the unused part is cleared.
    EXPECT_STREQ(ch, "\xC3\xA9");
    U::ReadUTF8Char(ctx, tf, ch, len);
    EXPECT_FALSE(U::Done(ctx));
    U::CloseFile(ctx, tf);
}

TEST_F(TextFiles, ReadsIntegers) {
    Enc enc{};
    // Five words for five calls. "4x" fails as a whole and does not give 4, yet the next call goes
    // on to "--5", so a failed word is used up like a good one.
    U::TextFile* tf = Open(Fixture(" 42\n-7 +3 4x --5"), enc);
    int32_t value = 0;
    const std::pair<bool, int32_t> want[] = {{true, 42}, {true, -7}, {true, 3}, {false, 0}, {false, 0}};
    for (auto [done, v] : want) {
        value = 99;
        U::ReadInt(ctx, tf, value);
        EXPECT_EQ(U::Done(ctx), done);
        // After a failure inside the text the value is left unchecked; only at the end of the file
        // does the test require it to stay as it was.
        if (done) {
            EXPECT_EQ(value, v);
        }
    }
    value = 99;
    U::ReadInt(ctx, tf, value);  // at the end: nothing read, value kept
    EXPECT_FALSE(U::Done(ctx));
    EXPECT_EQ(value, 99);
    U::CloseFile(ctx, tf);
}

TEST_F(TextFiles, Utf32ValueBeyondRangeEndsTheText) {
    Enc enc{};
    // Behind the four-byte mark come 'A' and the value 0x110000, one more than the largest code
    // point. Reading stops there as if the file had ended, and the message is the only sign of the
    // difference.
    U::TextFile* tf = Open(Fixture(std::string("\x00\x00\xFE\xFF\x00\x00\x00\x41\x00\x11\x00\x00", 12)), enc);
    char b = 0;
    U::ReadByte(ctx, tf, b);
    EXPECT_EQ(b, 'A');
    U::ReadByte(ctx, tf, b);
    EXPECT_FALSE(U::Done(ctx));
    EXPECT_EQ(b, 0);
    EXPECT_EQ(cap.Take(), "*** UTF32ToUTF8: unable to convert UTF32 char 1114112 to UTF8\n");
    U::CloseFile(ctx, tf);
}

TEST_F(TextFiles, WritesMarksUnitsAndLineEnds) {
    // U+1F600 becomes the halves D83D and DE00, each stored with its low byte first behind the
    // mark FF FE.
    EXPECT_EQ(Written("a.txt", Enc::UTF16LE, "\xF0\x9F\x98\x80"), std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));
    EXPECT_EQ(Written("b.txt", Enc::UTF16BE, "a\n"), std::string("\xFE\xFF\x00" "a\x00\n", 6));
    // A line feed is written as one unit of the file's width, with no CR in front of it.
    EXPECT_EQ(Written("c.txt", Enc::UTF32LE, "\n"), std::string("\xFF\xFE\x00\x00\n\x00\x00\x00", 8));
    EXPECT_EQ(Written("d.txt", Enc::UTF32BE, "\xC3\xA9"), std::string("\x00\x00\xFE\xFF\x00\x00\x00\xE9", 8));
    EXPECT_EQ(Written("e.txt", Enc::UTF8BOM, "x\ny"), "\xEF\xBB\xBFx\ny");
    EXPECT_EQ(Written("f.txt", Enc::UTF8NOBOM, "\xE2\x82\xAC\n"), "\xE2\x82\xAC\n");
    EXPECT_EQ(Written("g.txt", Enc::ASCII_NATIVE, "\xE2\x82\xAC\n"), "\x80\n");
    EXPECT_EQ(cap.Take(), "");

    const std::string p = Path("h.txt");
    U::TextFile* tf = nullptr;
    U::OpenOutput(ctx, tf, p, Enc::UTF16LE);
    U::WriteUTF32Char(ctx, 0xD800, tf);  // a lone surrogate writes nothing
    EXPECT_FALSE(U::Done(ctx));
    U::WriteUTF32Char(ctx, 0x110000, tf);
    EXPECT_FALSE(U::Done(ctx));
    U::WriteUTF32Char(ctx, 0x10FFFF, tf);
    EXPECT_TRUE(U::Done(ctx));
    U::CloseFile(ctx, tf);
    // Only the mark and the last character are in the file: 0x10FFFF becomes DBFF DFFF, and the
    // two refused values left no bytes behind.
    EXPECT_EQ(Contents(p), "\xFF\xFE\xFF\xDB\xFF\xDF");

    // A character without native form is left out and reported.
    EXPECT_EQ(Written("i.txt", Enc::ASCII_NATIVE, "a\xC5\xB8" "b"), "ab");
    // The bytes C5 B8 are code point 376, which the native set lacks. The letters on both sides of
    // it are still written.
    EXPECT_EQ(cap.Take(), "*** UTF32ToChar: unable to convert unicode 376 to char\n");
}

TEST_F(TextFiles, WriteStringReportsAnyLeftOutCharacter) {
    const std::string p = Path("j.txt");
    U::TextFile* tf = nullptr;
    U::OpenOutput(ctx, tf, p, Enc::ASCII_NATIVE);
    // The last argument says whether the text is UTF-8. With true, each character is converted for
    // the file, and Done describes the whole string and not just its last character.
    U::WriteString(ctx, tf, "\xC5\xB8" "b", true);  // the later 'b' does not hide the failure
    EXPECT_FALSE(U::Done(ctx));
    U::WriteString(ctx, tf, "\x80\n", false);  // native text to a native file as it stands
    EXPECT_TRUE(U::Done(ctx));
    U::CloseFile(ctx, tf);
    EXPECT_EQ(Contents(p), "b\x80\n");
    cap.Take();
}

TEST_F(TextFiles, NameExtensionsOverrideTheEncoding) {
    for (const char* name : {"out.dat", "OUT.DAT"}) {
        // The extension .dat forces native output, so the character arrives as the single byte E9
        // and not as UTF-16.
        EXPECT_EQ(Written(name, Enc::UTF16LE, "\xC3\xA9"), "\xE9") << name;
        EXPECT_EQ(cap.Take(), "*** encoding changed to ASCII_NATIVE due to filename extension '.dat'\n");
    }
    // The extension .utf replaces only the native encoding. The UTF-16 file below keeps its
    // encoding and brings no message.
    EXPECT_EQ(Written("out.utf", Enc::ASCII_NATIVE, "\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(cap.Take(), "*** encoding changed to UTF8NOBOM due to filename extension '.utf'\n");
    EXPECT_EQ(Written("out2.utf", Enc::UTF16BE, "a"), std::string("\xFE\xFF\x00" "a", 4));
    EXPECT_EQ(cap.Take(), "");
}

TEST_F(TextFiles, EveryEncodingRoundTrips) {
    // ASCII, Latin-1, CJK and an astral character; the native set holds only the first two.
    const std::string wide = "Hello \xC3\xA9\xC3\x9F \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\nline 2\n";
    const std::string native = "Hello \xC3\xA9\xC3\x9F \xE2\x82\xAC\nline 2\n";
    // The cast relies on the enumeration using the values 0 to 6 for its seven encodings. An
    // encoding added later needs a higher limit here.
    for (int32_t e = 0; e <= 6; ++e) {
        const Enc enc = static_cast<Enc>(e);
        const std::string& text = enc == Enc::ASCII_NATIVE ? native : wide;
        const std::string p = Path("rt" + std::to_string(e) + ".txt");
        U::TextFile* tf = nullptr;
        U::OpenOutput(ctx, tf, p, enc);
        U::WriteString(ctx, tf, text, true);
        EXPECT_TRUE(U::Done(ctx)) << e;
        // The same characters once more, one code point at a time.
        int32_t pos = 0;
        while (static_cast<std::size_t>(pos) < text.size()) {
            char ch[4] = {};
            bool ok = false;
            U::GetUTF8Char(ctx, text, pos, ch);
            // The view may cover all four bytes, since the first one determines how many of them
            // are used.
            U::WriteUTF32Char(ctx, U::UTF8ToUTF32(ctx, std::string_view(ch, 4), ok), tf);
            EXPECT_TRUE(U::Done(ctx)) << e;
        }
        U::CloseFile(ctx, tf);

        Enc detected{};
        U::TextFile* in = Open(p, detected);
        ASSERT_NE(in, nullptr) << e;
        // Without a mark the contents must settle the encoding. In the native file the two
        // accented letters are the bytes E9 DF, which are not valid UTF-8. A file with plain ASCII
        // only would be taken for UTF8NOBOM.
        EXPECT_EQ(detected, enc);
        std::string back;
        char b = 0;
        // ReadByte delivers UTF-8 bytes for every encoding and leaves out the mark, so the result
        // can be compared with the UTF-8 text written twice.
        for (U::ReadByte(ctx, in, b); U::Done(ctx); U::ReadByte(ctx, in, b)) back += b;
        EXPECT_EQ(back, text + text) << e;
        U::CloseFile(ctx, in);
    }
    EXPECT_EQ(cap.Take(), "");
}

TEST_F(TextFiles, NilFilesAndFailedOpens) {
    U::TextFile* tf = nullptr;
    char line[4];
    // Set to a value other than 0, so the check below proves that ReadLine clears the length even
    // without a file.
    int32_t n = 7;
    U::WriteUTF32Char(ctx, 'a', nullptr);
    EXPECT_FALSE(U::Done(ctx));
    Enc enc{};
    // A successful open sets Done to true. Only from that state can the next call show that
    // ReadByte does not touch it, while the other calls given a null file turn it false.
    tf = Open(Fixture("x"), enc);  // Done TRUE
    char b = 'q';
    U::ReadByte(ctx, nullptr, b);  // leaves byte and Done alone
    EXPECT_EQ(b, 'q');
    EXPECT_TRUE(U::Done(ctx));
    U::CloseFile(ctx, tf);
    U::CloseFile(ctx, tf);  // twice: the second gets nullptr
    EXPECT_FALSE(U::Done(ctx));
    U::ReadLine(ctx, nullptr, line, 4, n);
    EXPECT_FALSE(U::Done(ctx));
    EXPECT_EQ(n, 0);
    U::WriteLn(ctx, nullptr);
    EXPECT_FALSE(U::Done(ctx));
    U::WriteString(ctx, nullptr, "a", true);
    EXPECT_FALSE(U::Done(ctx));

    U::OpenInput(ctx, tf, "", Path("missing"), "", "", enc);
    EXPECT_EQ(tf, nullptr);
    EXPECT_FALSE(U::Done(ctx));
    // A failed open leaves a null pointer and a false Done, both for reading and for writing, and
    // prints nothing.
    U::OpenOutput(ctx, tf, Path("no/such/dir.txt"), Enc::UTF8BOM);
    EXPECT_EQ(tf, nullptr);
    EXPECT_FALSE(U::Done(ctx));
    EXPECT_EQ(cap.Take(), "");
}

TEST_F(TextFiles, SearchPathAndHostMemoryFiles) {
    Fixture("found", "sub.txt");
    Enc enc{};
    U::TextFile* tf = nullptr;
    // The search path lists its directories separated by line feeds. The first one does not have
    // the file, so the search must go on to the second.
    U::OpenInput(ctx, tf, "/nowhere/\n" + tmp.Entry(), "sub.txt", "", "", enc);
    ASSERT_NE(tf, nullptr);
    char word[8];
    U::ReadWord(ctx, tf, word, 8);
    EXPECT_STREQ(word, "found");
    U::CloseFile(ctx, tf);

    static const char data[] = "\xFF\xFEh\0i\0";
    uint32_t length = 6;
    const std::string mem = lingwrite::MemName(data, &length, 6);
    U::OpenInput(ctx, tf, "", mem, "", "", enc);  // from the engine: an ordinary (missing) name
    EXPECT_EQ(tf, nullptr);
    // With the Host origin the same name gives access to the six bytes in memory, a UTF-16 mark
    // followed by "hi".
    U::OpenInput(ctx, tf, "", mem, "", "", enc, ModFiles::NameOrigin::Host);
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(enc, Enc::UTF16LE);
    U::ReadWord(ctx, tf, word, 8);
    EXPECT_STREQ(word, "hi");
    U::CloseFile(ctx, tf);
}

// Runs body with standard input read from a file holding bytes.
template <class F>
void WithStdin(const std::string& path, F body) {
    // The result is negative when there is no standard input to keep. That later decides between
    // restoring descriptor 0 and closing it.
    const int saved = dup(0);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    if (fd != 0) {  // with standard input closed, the file itself became descriptor 0
        dup2(fd, 0);
        close(fd);
    }
    // A fatal assertion inside body returns from body only, so the steps below still restore
    // standard input.
    body();
    if (saved >= 0) {
        dup2(saved, 0);
        close(saved);
    } else {
        close(0);  // there was no standard input before
    }
}

TEST_F(TextFiles, StandardInputTakesItsEncodingFromTheName) {
    bool found = false;
    // The part behind "/dev/stdin." names the encoding. Without a name, or with an empty one, it
    // is UTF8NOBOM; an unknown name gives the same result but also prints a message.
    const std::pair<const char*, Enc> names[] = {{"/dev/stdin", Enc::UTF8NOBOM},
                                                 {"/dev/stdin.utf32be", Enc::UTF32BE},
                                                 {"/dev/stdin.ascii", Enc::ASCII_NATIVE},
                                                 {"/dev/stdin.", Enc::UTF8NOBOM}};
    for (auto [name, want] : names) {
        EXPECT_EQ(U::DetectEncoding(ctx, "", name, "", "", found), want) << name;
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(cap.Take(), "");
    EXPECT_EQ(U::DetectEncoding(ctx, "", "/dev/stdin.latin", "", "", found), Enc::UTF8NOBOM);
    EXPECT_EQ(cap.Take(), "*** unknown encoding 'latin'\n");

    const std::string p = Fixture(std::string("\xFF\xFEh\0i\0", 6));
    WithStdin(p, [&] {
        Enc enc{};
        U::TextFile* tf = Open("/dev/stdin.utf16le", enc);
        ASSERT_NE(tf, nullptr);
        EXPECT_EQ(enc, Enc::UTF16LE);
        char word[8];
        U::ReadWord(ctx, tf, word, 8);
        // The mark at the start is taken off, so the first word is "hi" and nothing else.
        EXPECT_STREQ(word, "hi");
        U::CloseFile(ctx, tf);
    });
    // Too short for the byte-order mark its name announces: no file.
    WithStdin(Fixture("ab", "short.txt"), [&] {
        Enc enc{};
        // Counted inside body because WithStdin itself keeps a copy of the old standard input
        // open, which must not look like a leak.
        const int descriptors = testsupport::OpenDescriptorCount();
        // UTF-32 needs four bytes for its mark, and this input has two.
        EXPECT_EQ(Open("/dev/stdin.utf32le", enc), nullptr);
        EXPECT_FALSE(U::Done(ctx));
        EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptors);  // the half-open file is closed
    });
}

}  // namespace
}  // namespace mirt
