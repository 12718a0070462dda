/*
 * Checks the binary file layer from single number codings through header texts and memory images
 * to whole files, plain and LZW-compressed. A file is optional junk, a shifted banner, a two-byte
 * header length, the header text, two version bytes, a compression marker and the data; Image
 * builds such bytes by hand so that readers can be tested without the writer. BinHeader supplies
 * an instance and two header tables, and BinFileIO adds a temporary directory and a fixed date.
 * BF::Succeeded tells how the last operation went, so it has to be asked before the next one.
 * Calls expected to raise an error run inside RunExport, which turns it into a status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTVersion.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MemName.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

using Bytes = std::vector<uint8_t>;
namespace BF = MIRTBinFiles;

// Gives each test a fresh instance with two emptied header tables: fields is what a file holds or
// receives, expected is what Check compares it with.
class BinHeader : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        BF::Init(ctx);
        BF::ClearHeaderFields(ctx, fields);
        BF::ClearHeaderFields(ctx, expected);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    std::string HeaderText(const BF::HeaderTable& t) {
        std::vector<char> text(BF::kMaxHeaderText);
        int32_t n = BF::FormatHeaderText(ctx, t, text.data(), BF::kMaxHeaderText);
        // The text is taken by its returned length, so a text that fills the whole buffer needs no
        // terminator.
        return std::string(text.data(), static_cast<std::size_t>(n));
    }

    // Checks fields against expected; returns the messages ("" when ok).
    std::string Check() {
        bool ok = false;
        char messages[1000];
        BF::CheckLingwareHeader(ctx, fields, expected, ok, messages, sizeof messages);
        std::string m(View(messages, sizeof messages));
        // The two results must agree: ok is true exactly when no message was written.
        EXPECT_EQ(ok, m.empty()) << m;
        return m;
    }

    InstanceContext* ctx = nullptr;
    BF::HeaderTable fields{};
    BF::HeaderTable expected{};
    platform::ConsoleCapture cap;
};

// A file image: junk, banner, header text, version bytes, marker, data.
Bytes Image(std::size_t junk, const std::string& header, const Bytes& marker, const Bytes& data) {
    Bytes b(junk, 'J');
    // The banner is stored with each character lowered by 0x20, so an 'A' (0x41) would appear as
    // 0x21.
    for (char c : BF::kBannerText) b.push_back(static_cast<uint8_t>(c - 0x20));
    // The length goes low byte first: a header of 3030 characters gives 214 and then 11, as 11 *
    // 256 + 214 = 3030.
    b.push_back(static_cast<uint8_t>(header.size() % 256));
    b.push_back(static_cast<uint8_t>(header.size() / 256));
    b.insert(b.end(), header.begin(), header.end());
    // The version bytes, equal to the major and minor numbers that the version test at the end
    // expects.
    b.insert(b.end(), {4, 3});
    b.insert(b.end(), marker.begin(), marker.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(BinValues, CardinalsAndIntegersUseBase128AndZigzag) {
    struct Case {
        uint32_t v;
        Bytes bytes;
    };
    // Seven bits go into each byte, highest group first, and every byte but the last has its top
    // bit set. 300 = 2 * 128 + 44 becomes 0x82 0x2C.
    const Case cards[] = {{0, {0x00}},       {127, {0x7F}}, {128, {0x81, 0x00}}, {300, {0x82, 0x2C}},
                          {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}}};
    for (const Case& c : cards) {
        // Five bytes are enough for any 32-bit value, since five groups of seven bits hold 35.
        uint8_t out[5];
        int32_t n = BF::EncodeCard(c.v, out);
        EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.v;
    }
    // Zigzag maps n >= 0 to 2n and n < 0 to -2n - 1, so small numbers of either sign stay short.
    EXPECT_EQ(BF::ZigzagEncode(-1), 1u);
    EXPECT_EQ(BF::ZigzagEncode(1), 2u);
    EXPECT_EQ(BF::ZigzagEncode(-65), 129u);  // written as 0x81 0x01
    for (int32_t n : {0, 127, 128, -1, -65, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(BF::ZigzagDecode(BF::ZigzagEncode(n)), n);
    }
    EXPECT_EQ(BF::ZigzagEncode(INT32_MIN), 0xFFFFFFFFu);
    // Four bytes, low byte first, hold the value plus 2^31: 0x80000000 therefore stands for 0 and
    // 0x7FFFFFFF for -1.
    const uint8_t offsetBytes[][4] = {{0, 0, 0, 0x80}, {0xFF, 0xFF, 0xFF, 0x7F}, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}};
    const int32_t offsetValues[] = {0, -1, INT32_MIN, INT32_MAX};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(BF::DecodeOffsetInt32(offsetBytes[i]), offsetValues[i]);
}

TEST_F(BinHeader, TextListsEntriesUpToTheLastUsedOne) {
    BF::SetHeaderField(ctx, fields, 0, "OS", "Windows", 0);
    BF::SetHeaderFieldInt(ctx, fields, 1, "PLANG", 1, 0);
    // An entry is its name, one space, its value and two spaces.
    EXPECT_EQ(HeaderText(fields), "OS Windows  PLANG 1  ");

    BF::ClearHeaderFields(ctx, fields);
    EXPECT_EQ(HeaderText(fields), "_ _  ");  // entry 0 is always written
    // Using entry 3 forces entries 0 to 2 into the text too, because a reader knows an entry only
    // by its place. An underscore stands for each empty name or value.
    BF::SetHeaderField(ctx, fields, 3, "", "value", 0);
    std::string text = HeaderText(fields);
    EXPECT_EQ(text, "_ _  _ _  _ _  _ value  ");

    BF::HeaderTable back{};
    // Old content in an entry beyond the four in the text, to show what parsing does with the rest
    // of the table.
    BF::SetHeaderField(ctx, back, 7, "old", "stale", 2);
    BF::ParseHeaderText(ctx, text.data(), static_cast<int32_t>(text.size()), back);
    char value[BF::kFieldLen];
    BF::GetHeaderField(ctx, back, 3, value, sizeof value);
    EXPECT_EQ(View(value, sizeof value), "value");
    EXPECT_EQ(back[3].name[0], '\0');
    EXPECT_EQ(back[7].name[0], '\0');  // no words left: emptied, mode kept
    EXPECT_EQ(back[7].checkMode, 2u);

    // Names and values are cut at 50 characters on the way in and out.
    std::string longWord(60, 'x');
    BF::SetHeaderField(ctx, fields, 0, longWord, "v", 0);
    EXPECT_EQ(View(fields[0].name, BF::kFieldLen), longWord.substr(0, 50));
    // A single space is enough between words; the double spaces of the written form are not needed
    // for parsing.
    std::string parsed = longWord + " " + longWord;
    BF::ParseHeaderText(ctx, parsed.data(), static_cast<int32_t>(parsed.size()), back);
    EXPECT_EQ(View(back[0].value, BF::kFieldLen), longWord.substr(0, 50));

    // Index 30 is refused, which shows only in the success state.
    BF::SetHeaderField(ctx, fields, 30, "X", "Y", 0);
    EXPECT_FALSE(BF::Succeeded(ctx));
}

TEST_F(BinHeader, TextLongerThanTheLimitIsCutWithWarning) {
    std::string fifty(50, 'n');
    // Each full entry would take 50 + 1 + 50 + 2 = 103 characters, so together they exceed the
    // limit and the text is cut to exactly that size.
    for (int32_t i = 0; i < BF::kNrHeaderFields; ++i) BF::SetHeaderField(ctx, fields, i, fifty, fifty, 0);
    EXPECT_EQ(HeaderText(fields).size(), static_cast<std::size_t>(BF::kMaxHeaderText));
    // The cut is reported once for the whole text, not once for each entry that was lost.
    EXPECT_EQ(MIRTOS::GetWarningCount(ctx), 1);
    int32_t code = 0;
    char msg[200];
    MIRTOS::GetWarning(ctx, 0, code, msg, sizeof msg);
    EXPECT_EQ(code, 101);
    EXPECT_STREQ(msg, "binary file header too long");
}

TEST_F(BinHeader, CheckComparesTextsOrVersionNumbers) {
    BF::SetHeaderField(ctx, expected, 8, "MAJVERS", "4", BF::kCheckEqual);
    BF::SetHeaderField(ctx, expected, 11, "SUBREV", "2", BF::kCheckNotAbove);
    BF::SetHeaderField(ctx, fields, 8, "MAJVERS", "4", 0);
    struct Case {
        const char* actual;
        const char* messages;
    };
    // A digit run followed by '-' counts as a number, so "2-x" passes as 2, and an empty value
    // passes too. "3b" is no number: the texts are compared instead, and the message then lacks
    // the "<=".
    const Case subrev[] = {
        {"1", ""},
        {"2", ""},
        {"2-x", ""},
        {"", ""},
        {"3", "mismatch in lingware header field SUBREV: expected: <= 2, actual: 3\n"},
        {"3b", "mismatch in lingware header field SUBREV: expected: 2, actual: 3b\n"},
    };
    for (const Case& c : subrev) {
        BF::SetHeaderField(ctx, fields, 11, "SUBREV", c.actual, 0);
        EXPECT_EQ(Check(), c.messages) << c.actual;
    }

    // An expected value of letters falls back to equal texts; names are then not compared.
    BF::SetHeaderField(ctx, expected, 11, "SUBREV", "beta", BF::kCheckNotAbove);
    BF::SetHeaderField(ctx, fields, 11, "OTHER", "beta", 0);
    EXPECT_EQ(Check(), "");

    // 50-digit runs compare by value, not by a wrapped 32-bit number.
    std::string big(50, '0');
    big[0] = '1';
    std::string bigger = big;
    bigger[0] = '2';
    std::string below(50, '9');
    below[0] = below[1] = '0';
    BF::SetHeaderField(ctx, expected, 11, "SUBREV", big, BF::kCheckNotAbove);
    BF::SetHeaderField(ctx, fields, 11, "SUBREV", below, 0);
    EXPECT_EQ(Check(), "");
    BF::SetHeaderField(ctx, fields, 11, "SUBREV", bigger, 0);
    // The comparison uses all the digits, but the message shows both numbers limited to the
    // largest 32-bit integer and so prints them as equal.
    EXPECT_EQ(Check(), "mismatch in lingware header field SUBREV: expected: <= 2147483647, actual: 2147483647\n");

    // Mode 1 needs equal names and values; every mismatch adds its line.
    BF::SetHeaderField(ctx, expected, 11, "SUBREV", "2", BF::kCheckNotAbove);
    BF::SetHeaderField(ctx, fields, 11, "SUBREV", "9", 0);
    // Only the name differs here, which is why the expected message shows 4 on both sides.
    BF::SetHeaderField(ctx, fields, 8, "MAJVERX", "4", 0);
    EXPECT_EQ(Check(),
              "mismatch in lingware header field MAJVERS: expected: 4, actual: 4\n"
              "mismatch in lingware header field SUBREV: expected: <= 2, actual: 9\n");
}

TEST_F(BinHeader, ImageHeaderIsFoundBehindJunk) {
    std::string text = "OS Linux  PLANG 1  FILETYPE BIN  ";
    Bytes image = Image(100, text, {'c', 'o', 'm', 'p', 'r', '0'}, {0xDA, 0x7A});
    const uint8_t* p = image.data();
    bool found = false;
    BF::ReadMemHeader(ctx, p, image.data() + image.size(), fields, found);
    ASSERT_TRUE(found);
    // The pointer ends on the first data byte: 100 of junk, 13 of banner, 2 of length, 33 of text,
    // 2 of version and 6 of marker make 156.
    EXPECT_EQ(p - image.data(), 100 + 13 + 2 + static_cast<std::ptrdiff_t>(text.size()) + 2 + 6);
    EXPECT_EQ(*p, 0xDA);
    EXPECT_EQ(View(fields[1].value, BF::kFieldLen), "1");
    EXPECT_EQ(View(fields[2].name, BF::kFieldLen), "FILETYPE");

    // Marker lengths by first byte: "C" and a type byte, or one other byte.
    for (const Bytes& marker : {Bytes{'C', 1}, Bytes{'x'}}) {
        image = Image(0, text, marker, {0xDA});
        p = image.data();
        BF::ReadMemHeader(ctx, p, image.data() + image.size(), fields, found);
        ASSERT_TRUE(found);
        EXPECT_EQ(*p, 0xDA);
    }
}

TEST_F(BinHeader, ImageHeadersAreBoundedByTheImage) {
    std::string text(BF::kMaxHeaderText, 'w');
    Bytes image = Image(0, text, {'x'}, {});
    const uint8_t* p = image.data();
    bool found = false;
    BF::ReadMemHeader(ctx, p, image.data() + image.size(), fields, found);
    EXPECT_TRUE(found);
    // With no data behind the marker, the pointer stops exactly at the end of the image, and the
    // header still counts as found.
    EXPECT_EQ(p, image.data() + image.size());

    // A longer header gives its first 3030 characters; the address moves past all of it.
    Bytes longer = Image(0, std::string(BF::kMaxHeaderText - 3, 'w') + " abcdef", {'x'}, {0xDA});
    p = longer.data();
    BF::ReadMemHeader(ctx, p, longer.data() + longer.size(), fields, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(*p, 0xDA);
    // 3027 letters, the space and "ab" fill the 3030 characters that are read; "cdef" is passed
    // over but not parsed.
    EXPECT_EQ(View(fields[0].value, BF::kFieldLen), "ab");
    EXPECT_EQ(MIRTOS::GetErrorCode(ctx), 0);

    // A banner beyond the scan limit, or a header cut by the end of the image, is not found.
    const Bytes cases[] = {Image(2000, "a b  ", {'x'}, {}), Bytes(image.begin(), image.end() - 1),
                           Bytes(image.begin(), image.begin() + 14)};
    // The banner of the first image starts at byte 2000. The second lacks only its one marker
    // byte, and the third ends between the two length bytes.
    for (const Bytes& b : cases) {
        p = b.data();
        BF::ReadMemHeader(ctx, p, b.data() + b.size(), fields, found);
        EXPECT_FALSE(found);
    }
}


// --- files ----------------------------------------------------------------------

Bytes Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held before, so one path can serve several cases in a row.
void Spill(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Adds real files to the header fixture. With the date fixed, the default header is a known text
// and the data offset can be computed.
class BinFileIO : public BinHeader {
protected:
    void SetUp() override {
        // Must come first, since it creates the instance for which the date is fixed.
        BinHeader::SetUp();
        BF::FixHeaderDate(ctx, 26, 12, 2026);
    }

    // Creates path with the default fields of "PIL"; the caller writes and closes.
    BF::BinFile* Create(const std::string& path, BF::BinCompression compression, int32_t& dataOffset) {
        BF::SetDefaultHeaderFields(ctx, "PIL", fields, 0);
        BF::BinFile* f = nullptr;
        BF::CreateBinFile(ctx, f, path, fields, compression, dataOffset);
        EXPECT_NE(f, nullptr);
        return f;
    }

    // Clears fields first, so that what they hold afterwards came from the file. A null result is
    // not checked here because some tests expect the file to be refused.
    BF::BinFile* Open(const std::string& path, int32_t& dataOffset) {
        BF::BinFile* f = nullptr;
        BF::ClearHeaderFields(ctx, fields);
        BF::OpenBinFile(ctx, f, 0, "", path, fields, dataOffset);
        return f;
    }

    // Must be declared before dir, which is initialised from it.
    testsupport::TempDir tmp;
    std::string dir = tmp.Entry();
};

constexpr std::string_view kDefaultHeader = "OS Linux  PLANG 1  DAY 26  MONTH 12  YEAR 2026  FIXADDR 0  FILETYPE PIL  ";

TEST_F(BinFileIO, TypedValuesHaveTheirByteForms) {
    std::string path = dir + "typed.bin";
    int32_t offset = 0;
    BF::BinFile* f = Create(path, BF::kNoCompression, offset);
    ASSERT_NE(f, nullptr);
    // The default header has 73 characters, so the data starts at 13 + 2 + 73 + 2 + 6 = 96.
    EXPECT_EQ(offset, 13 + 2 + static_cast<int32_t>(kDefaultHeader.size()) + 2 + 6);
    BF::WriteCard(ctx, f, 300);
    BF::WriteCard(ctx, f, 128);
    BF::WriteInt(ctx, f, -1);
    BF::WriteInt(ctx, f, -65);
    BF::WriteBinString(ctx, f, "");
    // A string is its length as a zigzag number and then its characters, without terminator: 3
    // becomes 0x06.
    BF::WriteBinString(ctx, f, "abc");
    // A real is a pair of integers (m, e) with the value m / 2^30 * 2^e, so 1.0 is 2^29 with
    // exponent 1.
    BF::WriteReal(ctx, f, 1.0F);
    BF::WriteReal(ctx, f, -0.75F);
    BF::WriteReal(ctx, f, 0.0F);
    // A set is written as the cardinal of its bits, here 0x80000001, whose first two bytes are
    // 0x88 0x80.
    BF::WriteSet(ctx, f, (1u << 0) | (1u << 31));
    BF::WriteByte(ctx, f, 1);
    BF::WriteByte(ctx, f, 2);
    // Raw bytes for the offset readers: two 16-bit values stored plus 32768, then a 32-bit value
    // stored plus 2^31, where 5 stands for 5 - 2^31 = -2147483643.
    const uint8_t offsetBinary[] = {0x00, 0x00, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00};
    int32_t n = sizeof offsetBinary;
    EXPECT_TRUE(BF::WriteBytes(ctx, f, offsetBinary, n));
    for (int32_t v : {0, 127, 128, INT32_MAX, INT32_MIN}) {
        BF::WriteCard(ctx, f, static_cast<uint32_t>(v));
        BF::WriteInt(ctx, f, v);
    }
    BF::Close(ctx, f);
    EXPECT_TRUE(BF::Succeeded(ctx));
    EXPECT_EQ(f, nullptr);

    Bytes file = Slurp(path);
    Bytes head(file.begin(), file.begin() + offset);
    Bytes expectedHead;
    for (char c : BF::kBannerText) expectedHead.push_back(static_cast<uint8_t>(c - 0x20));
    expectedHead.insert(expectedHead.end(), {static_cast<uint8_t>(kDefaultHeader.size()), 0});
    expectedHead.insert(expectedHead.end(), kDefaultHeader.begin(), kDefaultHeader.end());
    expectedHead.insert(expectedHead.end(), {4, 3, 'c', 'o', 'm', 'p', 'r', '0'});
    EXPECT_EQ(head, expectedHead);
    // These 28 bytes end two bytes into the set; everything behind them is checked only by reading
    // it back.
    Bytes data(file.begin() + offset, file.begin() + offset + 28);
    const Bytes expectedData = {0x82, 0x2C, 0x81, 0x00, 0x01, 0x81, 0x01, 0x00, 0x06, 'a', 'b', 'c',
                                0x84, 0x80, 0x80, 0x80, 0x00, 0x02,   // 1.0 = (2^29, 1)
                                0x85, 0xFF, 0xFF, 0xFF, 0x7F, 0x00,   // -0.75 = (-3 * 2^28, 0)
                                0x00, 0x00, 0x88, 0x80};
    EXPECT_EQ(data, expectedData);

    f = Open(path, n);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(n, offset);
    EXPECT_EQ(View(fields[6].value, BF::kFieldLen), "PIL");
    uint32_t card = 0;
    int32_t integer = 0;
    char text[3];
    float real = 0;
    uint32_t set = 0;
    bool flag = false;
    BF::ReadCard(ctx, f, card);
    EXPECT_EQ(card, 300u);
    BF::ReadCard(ctx, f, card);
    EXPECT_EQ(card, 128u);
    BF::ReadInt(ctx, f, integer);
    EXPECT_EQ(integer, -1);
    BF::ReadInt(ctx, f, integer);
    EXPECT_EQ(integer, -65);
    // The reads follow the order of the writes exactly, because the data carries no type marks
    // that could reveal a mismatch.
    BF::ReadBinString(ctx, f, text, sizeof text);
    EXPECT_EQ(text[0], '\0');
    BF::ReadBinString(ctx, f, text, sizeof text);  // fills the array: no terminator
    EXPECT_EQ(std::string(text, 3), "abc");
    for (float x : {1.0F, -0.75F, 0.0F}) {
        BF::ReadReal(ctx, f, real);
        EXPECT_EQ(real, x);
    }
    BF::ReadSet(ctx, f, set);
    EXPECT_EQ(set, (1u << 0) | (1u << 31));
    BF::ReadBool(ctx, f, flag);
    EXPECT_TRUE(flag);
    BF::ReadBool(ctx, f, flag);
    EXPECT_FALSE(flag);  // TRUE only for the byte 1
    int16_t shorts[2];
    BF::ReadOffsetInt16Array(ctx, f, shorts, 2);
    EXPECT_EQ(shorts[0], -32768);
    EXPECT_EQ(shorts[1], 32767);
    BF::ReadOffsetInt32(ctx, f, integer);
    EXPECT_EQ(integer, -2147483643);
    for (int32_t v : {0, 127, 128, INT32_MAX, INT32_MIN}) {
        BF::ReadCard(ctx, f, card);
        EXPECT_EQ(card, static_cast<uint32_t>(v));
        BF::ReadInt(ctx, f, integer);
        EXPECT_EQ(integer, v);
    }
    EXPECT_TRUE(BF::Succeeded(ctx));
    // One more read must hit the end of the file, which shows that the reads above used up every
    // byte written.
    BF::ReadCard(ctx, f, card);
    EXPECT_FALSE(BF::Succeeded(ctx));  // end of file
    BF::Close(ctx, f);
}

TEST_F(BinFileIO, BadLengthsAndRangesAreReported) {
    // Filled with question marks so that an emptied text can be told from one that was never
    // touched.
    char text[3] = {'?', '?', '?'};
    int32_t length = -1;
    auto readString = [&](InstanceContext* c, BF::BinFile* f) {
        BF::ReadBinString(c, f, text, sizeof text);
        EXPECT_EQ(text[0], '\0');
    };
    auto readSeq = [&](InstanceContext* c, BF::BinFile* f) {
        BF::ReadCharSeq(c, f, text, sizeof text, length);
        EXPECT_EQ(length, 0);
    };
    auto readCard = [&](InstanceContext* c, BF::BinFile* f) {
        // Starts at 1 so that the zero after a refused number is seen to come from the reader.
        uint32_t card = 1;
        BF::ReadCard(c, f, card);
        EXPECT_EQ(card, 0u);
    };
    auto readShort = [&](InstanceContext* c, BF::BinFile* f) {
        int16_t n = 1;
        BF::ReadShortInt(c, f, n);
        EXPECT_EQ(n, 0);  // 65536: its low 16 bits are kept
    };
    struct Case {
        const char* what;
        Bytes data;
        std::function<void(InstanceContext*, BF::BinFile*)> read;
        int32_t status;
        std::string_view message;
    };
    constexpr std::string_view kString = "corrupted binary file (string too long)";
    constexpr std::string_view kSeq = "corrupted binary file (char seq too long)";
    constexpr std::string_view kNumber = "corrupted binary file (number too long)";
    // Lengths are zigzag numbers: 0x08 is 4, one more than the array holds, while 0x01 is -1 and
    // 0x03 is -2. 0x90 followed by four groups of zero is 16 * 2^28 = 2^32, one above the range.
    // 0x88 0x80 0x00 is 131072, which decodes to 65536 and does not fit 16 bits.
    const Case cases[] = {
        {"string above capacity", {0x08, 'a', 'b', 'c', 'd'}, readString, -302, kString},
        {"negative string length", {0x01}, readString, -302, kString},
        {"char sequence above capacity", {0x08, 'a', 'b', 'c', 'd'}, readSeq, -9999, kSeq},
        {"negative char sequence length", {0x03}, readSeq, -9999, kSeq},
        {"base-128 number over 32 bits", {0x90, 0x80, 0x80, 0x80, 0x00}, readCard, -302, kNumber},
        {"base-128 number of six bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, readCard, -302, kNumber},
        {"short integer out of range", {0x88, 0x80, 0x00}, readShort, -9999,
         "error reading short integer from binary file (corrupted file?)"},
    };
    std::string path = dir + "bad.bin";
    for (const Case& c : cases) {
        Spill(path, Image(0, "a b  ", {'x'}, c.data));
        // The export frame hands the error back as a status, so the loop can go on to the next
        // case with the same instance.
        int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext* cx) {
            BF::BinFile* f = nullptr;
            int32_t offset = 0;
            BF::OpenBinFile(cx, f, 0, "", path, fields, offset);
            ASSERT_NE(f, nullptr);
            c.read(cx, f);
            EXPECT_FALSE(BF::Succeeded(cx)) << c.what;
            BF::Close(cx, f);
        });
        EXPECT_EQ(status, c.status) << c.what;
        char message[200];
        MIRTOS::GetErrorMessage(ctx, message, sizeof message);
        EXPECT_EQ(View(message, sizeof message), c.message) << c.what;
    }
}

TEST_F(BinFileIO, CompressedFilesThatLoseBytesFailToTheEnd) {
    // An in-memory file with room for the header and a few bytes of data.
    Bytes memory(200);
    uint32_t length = 0;
    std::string name = lingwrite::MemName(memory.data(), &length, memory.size());
    Bytes text(300);
    // As 37 is odd, the bytes run through all 256 values before they repeat, so LZW finds almost
    // nothing to shorten and the text cannot fit the space left.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 37);

    // The coder holds all 300 bytes until the close, which loses its tail.
    BF::SetDefaultHeaderFields(ctx, "PIL", fields, 0);
    BF::BinFile* f = nullptr;
    int32_t offset = 0;
    BF::CreateBinFile(ctx, f, name, fields, BF::kLzwCompression, offset, ModFiles::NameOrigin::Host);
    ASSERT_NE(f, nullptr);
    cap.Take();
    int32_t n = static_cast<int32_t>(text.size());
    // The write succeeds because nothing has reached the full file yet; the loss shows only at the
    // close.
    EXPECT_TRUE(BF::WriteBytes(ctx, f, text.data(), n));
    BF::Close(ctx, f);
    EXPECT_FALSE(BF::Succeeded(ctx));
    EXPECT_NE(cap.Take().find("*** WriteBytes: unsuccessful writing operation\n"), std::string::npos);

    // Once a flush of the coder failed, every later write reports it, as does the close.
    length = 0;
    BF::CreateBinFile(ctx, f, name, fields, BF::kLzwCompression, offset, ModFiles::NameOrigin::Host);
    ASSERT_NE(f, nullptr);
    bool failed = false;
    // The number of writes before the coder first flushes is left open; 20 of them, 6000 bytes,
    // are the upper limit.
    for (int32_t i = 0; i < 20 && !failed; ++i) {
        n = static_cast<int32_t>(text.size());
        failed = !BF::WriteBytes(ctx, f, text.data(), n);
    }
    EXPECT_TRUE(failed);
    // A single byte would find room in the coder, so its failure shows that the earlier error is
    // remembered.
    n = 1;
    EXPECT_FALSE(BF::WriteBytes(ctx, f, text.data(), n));
    EXPECT_FALSE(BF::Succeeded(ctx));
    BF::Close(ctx, f);
    EXPECT_FALSE(BF::Succeeded(ctx));

    // A plain file that lost bytes fails its close too.
    length = 0;
    BF::CreateBinFile(ctx, f, name, fields, BF::kNoCompression, offset, ModFiles::NameOrigin::Host);
    ASSERT_NE(f, nullptr);
    n = static_cast<int32_t>(text.size());
    // Without a coder in between, the 300 bytes meet the 104 free ones at once and the write
    // itself fails.
    EXPECT_FALSE(BF::WriteBytes(ctx, f, text.data(), n));
    BF::Close(ctx, f);
    EXPECT_FALSE(BF::Succeeded(ctx));
    cap.Take();
}

TEST_F(BinFileIO, CompressedFilesReadBackAndRefusePositioning) {
    std::string path = dir + "lzw.bin";
    int32_t offset = 0;
    BF::BinFile* f = Create(path, BF::kLzwCompression, offset);
    ASSERT_NE(f, nullptr);
    Bytes noise(100000);
    uint32_t seed = 1;
    // A fixed linear congruential generator gives the same noise in every run. The top byte is
    // used because the low bits of such a generator repeat after short periods.
    for (auto& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    int32_t n = static_cast<int32_t>(noise.size());
    EXPECT_TRUE(BF::WriteBytes(ctx, f, noise.data(), n));
    BF::WriteBinString(ctx, f, "tail");
    // Asks for padding, which a compressed file does not accept. The data is complete all the
    // same, as the reading below shows.
    BF::CloseBinFile(ctx, true, f);
    EXPECT_FALSE(BF::Succeeded(ctx));  // padding refused
    Bytes file = Slurp(path);
    EXPECT_EQ(Bytes(file.begin() + offset - 6, file.begin() + offset), (Bytes{'c', 'o', 'm', 'p', 'r', '1'}));

    f = Open(path, n);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->compression, BF::kLzwCompression);
    MIRTOS::SetTraceSwitch(ctx, true);
    // Drops earlier output, so that the comparison below sees just the two refusals.
    cap.Take();
    BF::SetPos(ctx, f, 0);
    EXPECT_FALSE(BF::Succeeded(ctx));
    uint8_t block[16];
    // A block read is refused like SetPos, and its count comes back as zero.
    BF::ReadBlock(ctx, f, block, sizeof block, n);
    EXPECT_FALSE(BF::Succeeded(ctx));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cap.Take(), "***** position setting not allowed for compressed files\n"
                          "***** position setting not allowed for compressed files\n");
    Bytes back(noise.size());
    // The first of these reads must start at the first data byte, so it also proves that the two
    // refused calls moved nothing. Pieces of 1000 bytes make the decoder stop and resume 100
    // times.
    for (std::size_t at = 0; at < back.size(); at += 1000) {
        int32_t k = 1000;
        ASSERT_TRUE(BF::ReadBytes(ctx, f, back.data() + at, k));
    }
    EXPECT_EQ(back, noise);
    char text[10];
    BF::ReadBinString(ctx, f, text, sizeof text);
    EXPECT_STREQ(text, "tail");
    n = 1;
    EXPECT_FALSE(BF::ReadBytes(ctx, f, block, n));
    EXPECT_EQ(n, 0);
    BF::Close(ctx, f);

    // A compressed file closed without data has no data bytes.
    f = Create(path, BF::kLzwCompression, offset);
    BF::Close(ctx, f);
    // The file ends right after the marker: without data the coder adds no bytes of its own.
    EXPECT_EQ(Slurp(path).size(), static_cast<std::size_t>(offset));
    f = Open(path, n);
    ASSERT_NE(f, nullptr);
    n = 10;
    EXPECT_FALSE(BF::ReadBytes(ctx, f, block, n));
    EXPECT_EQ(n, 0);
    BF::Close(ctx, f);
}

TEST_F(BinFileIO, ReadersFindTheHeaderAndTheMarker) {
    std::string text = "OS Linux  PLANG 1  ";
    // Position of the marker in an image without junk: 13 + 2 + 19 + 2 = 36.
    int32_t base = 13 + 2 + static_cast<int32_t>(text.size()) + 2;
    struct Case {
        Bytes image;
        int32_t dataOffset;
        BF::BinCompression compression;
    };
    // A 'C' takes its type from the next byte, "compr" takes it from the digit that follows, and
    // another single byte means plain data. The unknown type 7 is still opened and reported, and
    // its bytes are read as they stand.
    const Case cases[] = {
        {Image(100, text, {'c', 'o', 'm', 'p', 'r', '0'}, {'a', 'b', 'a', 'b'}), 100 + base + 6, 0},
        {Image(0, text, {'C', 1}, {0x16, 0x02, 0x60, 0x00, 0x10}), base + 2, 1},
        {Image(0, text, {'x'}, {'a', 'b', 'a', 'b'}), base + 1, 0},
        {Image(0, text, {'c', 'o', 'm', 'p', 'r', '7'}, {'a', 'b', 'a', 'b'}), base + 6, 7},
    };
    for (const Case& c : cases) {
        std::string path = dir + "marker.bin";
        Spill(path, c.image);
        int32_t offset = 0;
        BF::BinFile* f = Open(path, offset);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(offset, c.dataOffset);
        EXPECT_EQ(f->compression, c.compression);
        EXPECT_EQ(View(fields[0].value, BF::kFieldLen), "Linux");
        // Five zero bytes for four characters, so that the comparison below finds a terminator.
        char data[5] = {};
        BF::ReadBytesExact(ctx, f, data, 4);
        EXPECT_TRUE(BF::Succeeded(ctx));
        EXPECT_STREQ(data, "abab");
        BF::Close(ctx, f);
    }

    std::string path = dir + "long.bin";
    Spill(path, Image(0, std::string(BF::kMaxHeaderText, 'w'), {'x'}, {}));
    int32_t offset = 0;
    BF::BinFile* f = Open(path, offset);
    EXPECT_NE(f, nullptr);
    BF::Close(ctx, f);

    // A header longer than 3030 characters, no banner within the first 2000 bytes, a header
    // cut short, or no file at all: no error here, the caller reports; refused files are
    // closed again.
    const int descriptors = testsupport::OpenDescriptorCount();
    int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext*) {
        Spill(path, Image(0, std::string(BF::kMaxHeaderText + 1, 'w'), {'x'}, {}));
        EXPECT_EQ(Open(path, offset), nullptr);
        EXPECT_EQ(offset, 0);
        // The banner would end at byte 2001, one past the limit; the image with 1987 bytes of junk
        // further down is the last that is accepted.
        Spill(path, Image(1988, text, {'x'}, {}));
        EXPECT_EQ(Open(path, offset), nullptr);
        Bytes whole = Image(0, text, {'x'}, {});
        // 20 bytes hold the banner, the length and just 5 of the 19 header characters.
        Spill(path, Bytes(whole.begin(), whole.begin() + 20));
        EXPECT_EQ(Open(path, offset), nullptr);
        EXPECT_EQ(Open(dir + "missing.bin", offset), nullptr);
        EXPECT_FALSE(BF::Succeeded(ctx));
    });
    // A refused file is not an error of the export: the status stays 0, and the caller learns of
    // it from the null file and the success state.
    EXPECT_EQ(status, 0);

    char fullName[600];
    Spill(path, Image(1987, text, {'x'}, {}));  // the banner ends at byte 2000
    // The result is 1 for a header read, 0 for no such file and -1 for a file without a header; in
    // that last case the fields are left empty.
    EXPECT_EQ(BF::ReadBinHeaderOnly(ctx, dir, "long.bin", fullName, sizeof fullName, fields), 1);
    EXPECT_EQ(View(fullName, sizeof fullName), path);
    EXPECT_EQ(BF::ReadBinHeaderOnly(ctx, dir, "missing.bin", fullName, sizeof fullName, fields), 0);
    Spill(path, Bytes(100, 'J'));
    EXPECT_EQ(BF::ReadBinHeaderOnly(ctx, dir, "long.bin", fullName, sizeof fullName, fields), -1);
    EXPECT_EQ(fields[0].name[0], '\0');
    EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptors);
}

TEST_F(BinFileIO, CreateChecksTypeAndPadsPlainFiles) {
    std::string path = dir + "c.bin";
    // Starts at a value other than zero, so that the reset by the refused call can be seen.
    int32_t offset = 7;
    BF::BinFile* f = nullptr;
    int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext* c) {
        // Type 2 is refused before anything is created, so no file is left behind. The reader is
        // more tolerant and opens types it does not know.
        BF::CreateBinFile(c, f, path, fields, 2, offset);
    });
    EXPECT_EQ(status, -9999);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(offset, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(cap.Take().find("CreateBinFile: wrong compression type specified: 2\n"), std::string::npos);

    f = Create(path, BF::kNoCompression, offset);
    BF::WriteByte(ctx, f, 9);
    // Padding fills a plain file with zeros up to a multiple of 8. With data from byte 96 and one
    // byte written, the next such size is 104.
    BF::CloseBinFile(ctx, true, f);
    EXPECT_TRUE(BF::Succeeded(ctx));
    Bytes file = Slurp(path);
    EXPECT_EQ(file.size() % 8, 0u);
    EXPECT_EQ(file[static_cast<std::size_t>(offset)], 9);
    EXPECT_EQ(std::count(file.begin() + offset + 1, file.end(), 0), static_cast<std::ptrdiff_t>(file.size()) - offset - 1);

    // Operations on no file, or against the file's direction, move nothing.
    int32_t n = 1;
    uint8_t b = 0;
    int16_t shorts[1];
    // Operations that have no count to return set n to 0 themselves, so that the loop can make the
    // same checks for all of them.
    const std::function<void()> onNoFile[] = {
        [&] { BF::ReadBytes(ctx, nullptr, &b, n); },
        [&] { BF::WriteBytes(ctx, nullptr, &b, n); },
        [&] { BF::ReadLargeBlock(ctx, nullptr, &b, n); },
        [&] { BF::ReadOffsetInt16Array(ctx, nullptr, shorts, 0); n = 0; },
        [&] { BF::SetPos(ctx, nullptr, 0); n = 0; },
        [&] { n = BF::FileLength(ctx, nullptr); },
    };
    for (const auto& op : onNoFile) {
        // Used here for its side effect: it leaves the success state true, so the failure seen
        // below must come from the operation itself.
        BF::ClearHeaderFields(ctx, fields);  // Done TRUE
        n = 1;
        op();
        EXPECT_FALSE(BF::Succeeded(ctx));
        EXPECT_EQ(n, 0);  // count moved, or length
    }
    f = Create(path, BF::kNoCompression, offset);
    n = 1;
    // The file is open for writing, so reading from it is refused and the count drops to zero.
    EXPECT_FALSE(BF::ReadBytes(ctx, f, &b, n));
    EXPECT_EQ(n, 0);
    BF::Close(ctx, f);
    // The first Close set f to null, so this one has no file to close and reports failure.
    BF::Close(ctx, f);
    EXPECT_FALSE(BF::Succeeded(ctx));
}

TEST_F(BinFileIO, PlainFilesReadBlocksAndMove) {
    std::string path = dir + "plain.bin";
    int32_t offset = 0;
    BF::BinFile* f = Create(path, BF::kNoCompression, offset);
    Bytes data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    int32_t n = static_cast<int32_t>(data.size());
    BF::WriteBytes(ctx, f, data.data(), n);
    // The length counts the header as well as the data, and is already right while the file is
    // being written.
    EXPECT_EQ(BF::FileLength(ctx, f), offset + 5000);
    BF::Close(ctx, f);

    f = Open(path, offset);
    ASSERT_NE(f, nullptr);
    int32_t plang = 0;
    EXPECT_TRUE(BF::GetHeaderFieldInt(ctx, fields, BF::kFieldPlatform, plang));
    EXPECT_EQ(plang, 1);
    // The OS field holds a word and not a number, so the conversion reports false.
    EXPECT_FALSE(BF::GetHeaderFieldInt(ctx, fields, BF::kFieldOS, plang));
    Bytes back(data.size());
    BF::ReadBlock(ctx, f, back.data(), 100, n);
    EXPECT_EQ(n, 100);
    // Positions count from the start of the file and not of the data, so the data offset leads
    // back to the first data byte.
    BF::SetPos(ctx, f, offset);
    EXPECT_TRUE(BF::Succeeded(ctx));
    n = 6000;  // more than is left: the count tells
    back.resize(6000);
    BF::ReadLargeBlock(ctx, f, back.data(), n);
    EXPECT_EQ(n, 5000);
    // A short read counts as a failure although the 5000 bytes that were there have been
    // delivered, so a caller must look at the count too.
    EXPECT_FALSE(BF::Succeeded(ctx));
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 5000), data);
    // A negative position raises an error with a status, unlike the refusal for compressed files,
    // which shows only in the success state. The file stays open and is closed below.
    int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext* c) { BF::SetPos(c, f, -5); });
    EXPECT_EQ(status, -302);
    char message[300];
    MIRTOS::GetErrorMessage(ctx, message, sizeof message);
    EXPECT_EQ(std::string(message), "error setting position in file " + path);
    BF::Close(ctx, f);
}

TEST_F(BinFileIO, RealsThatDoNotSurviveTheirPairWarn) {
    std::string path = dir + "r.bin";
    int32_t offset = 0;
    BF::BinFile* f = Create(path, BF::kNoCompression, offset);
    cap.Take();
    // NaN differs from every value, itself included, so it cannot pass the comparison with what
    // its pair gives back.
    BF::WriteReal(ctx, f, std::numeric_limits<float>::quiet_NaN());
    std::string out = cap.Take();
    EXPECT_NE(out.find("----- WARNING 99"), std::string::npos) << out;
    EXPECT_NE(out.find("input real value: "), std::string::npos) << out;
    EXPECT_NE(out.find("\noutput real value: "), std::string::npos) << out;
    BF::Close(ctx, f);
    // Each number of the pair takes at least one byte, so two bytes mean that both were written in
    // their shortest form.
    EXPECT_EQ(Slurp(path).size(), static_cast<std::size_t>(offset) + 2);  // the pair is written all the same
}

TEST_F(BinHeader, SoftwareVersionComponents) {
    MIRTVersion::Init(ctx);
    EXPECT_EQ(MIRTVersion::MajorVersion(ctx), 4);
    EXPECT_EQ(MIRTVersion::MinorVersion(ctx), 3);
    EXPECT_EQ(MIRTVersion::Revision(ctx), 1);
    // Just large enough for the seven characters of the full version and the terminator.
    char text[8];
    MIRTVersion::SubRevisionText(ctx, text, sizeof text);
    EXPECT_STREQ(text, "2");
    MIRTVersion::SoftwareVersion(ctx, text, sizeof text);
    EXPECT_STREQ(text, "4.3.1.2");
    // With room for three characters the text is cut and has no terminator, so the check below
    // takes the array by its length.
    MIRTVersion::SoftwareVersion(ctx, text, 3);
    EXPECT_EQ(std::string(text, 3), "4.3");
}

}  // namespace
}  // namespace mirt
