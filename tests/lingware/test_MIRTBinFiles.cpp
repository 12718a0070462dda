#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

using Bytes = std::vector<uint8_t>;
namespace BF = MIRTBinFiles;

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
        return std::string(text.data(), static_cast<std::size_t>(n));
    }

    // Checks fields against expected; returns the messages ("" when ok).
    std::string Check() {
        bool ok = false;
        char messages[1000];
        BF::CheckLingwareHeader(ctx, fields, expected, ok, messages, sizeof messages);
        std::string m(View(messages, sizeof messages));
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
    for (char c : BF::kBannerText) b.push_back(static_cast<uint8_t>(c - 0x20));
    b.push_back(static_cast<uint8_t>(header.size() % 256));
    b.push_back(static_cast<uint8_t>(header.size() / 256));
    b.insert(b.end(), header.begin(), header.end());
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
    const Case cards[] = {{0, {0x00}},       {127, {0x7F}}, {128, {0x81, 0x00}}, {300, {0x82, 0x2C}},
                          {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}}};
    for (const Case& c : cards) {
        uint8_t out[5];
        int32_t n = BF::EncodeCard(c.v, out);
        EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.v;
    }
    EXPECT_EQ(BF::ZigzagEncode(-1), 1u);
    EXPECT_EQ(BF::ZigzagEncode(1), 2u);
    EXPECT_EQ(BF::ZigzagEncode(-65), 129u);  // written as 0x81 0x01
    for (int32_t n : {0, 127, 128, -1, -65, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(BF::ZigzagDecode(BF::ZigzagEncode(n)), n);
    }
    EXPECT_EQ(BF::ZigzagEncode(INT32_MIN), 0xFFFFFFFFu);
    const uint8_t offsetBytes[][4] = {{0, 0, 0, 0x80}, {0xFF, 0xFF, 0xFF, 0x7F}, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}};
    const int32_t offsetValues[] = {0, -1, INT32_MIN, INT32_MAX};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(BF::DecodeOffsetInt32(offsetBytes[i]), offsetValues[i]);
}

TEST_F(BinHeader, TextListsEntriesUpToTheLastUsedOne) {
    BF::SetHeaderField(ctx, fields, 0, "OS", "Windows", 0);
    BF::SetHeaderFieldInt(ctx, fields, 1, "PLANG", 1, 0);
    EXPECT_EQ(HeaderText(fields), "OS Windows  PLANG 1  ");

    BF::ClearHeaderFields(ctx, fields);
    EXPECT_EQ(HeaderText(fields), "_ _  ");  // entry 0 is always written
    BF::SetHeaderField(ctx, fields, 3, "", "value", 0);
    std::string text = HeaderText(fields);
    EXPECT_EQ(text, "_ _  _ _  _ _  _ value  ");

    BF::HeaderTable back{};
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
    std::string parsed = longWord + " " + longWord;
    BF::ParseHeaderText(ctx, parsed.data(), static_cast<int32_t>(parsed.size()), back);
    EXPECT_EQ(View(back[0].value, BF::kFieldLen), longWord.substr(0, 50));

    BF::SetHeaderField(ctx, fields, 30, "X", "Y", 0);
    EXPECT_FALSE(BF::Succeeded(ctx));
}

TEST_F(BinHeader, TextLongerThanTheLimitIsCutWithWarning) {
    std::string fifty(50, 'n');
    for (int32_t i = 0; i < BF::kNrHeaderFields; ++i) BF::SetHeaderField(ctx, fields, i, fifty, fifty, 0);
    EXPECT_EQ(HeaderText(fields).size(), static_cast<std::size_t>(BF::kMaxHeaderText));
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
    std::string big = "1" + std::string(49, '0');
    std::string bigger = "2" + std::string(49, '0');
    BF::SetHeaderField(ctx, expected, 11, "SUBREV", big, BF::kCheckNotAbove);
    BF::SetHeaderField(ctx, fields, 11, "SUBREV", "00" + std::string(48, '9'), 0);
    EXPECT_EQ(Check(), "");
    BF::SetHeaderField(ctx, fields, 11, "SUBREV", bigger, 0);
    EXPECT_EQ(Check(), "mismatch in lingware header field SUBREV: expected: <= 2147483647, actual: 2147483647\n");

    // Mode 1 needs equal names and values; every mismatch adds its line.
    BF::SetHeaderField(ctx, expected, 11, "SUBREV", "2", BF::kCheckNotAbove);
    BF::SetHeaderField(ctx, fields, 11, "SUBREV", "9", 0);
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
    EXPECT_EQ(p, image.data() + image.size());

    int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext* c) {
        Bytes tooLong = Image(0, text + "w", {'x'}, {});
        const uint8_t* q = tooLong.data();
        BF::ReadMemHeader(c, q, tooLong.data() + tooLong.size(), fields, found);
        EXPECT_FALSE(found);
        EXPECT_EQ(q, tooLong.data());
    });
    EXPECT_EQ(status, -302);

    // A banner beyond the scan limit, or a header cut by the end of the image, is not found.
    const Bytes cases[] = {Image(2000, "a b  ", {'x'}, {}), Bytes(image.begin(), image.end() - 1),
                           Bytes(image.begin(), image.begin() + 14)};
    for (const Bytes& b : cases) {
        p = b.data();
        BF::ReadMemHeader(ctx, p, b.data() + b.size(), fields, found);
        EXPECT_FALSE(found);
    }
}

}  // namespace
}  // namespace mirt
