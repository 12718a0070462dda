// Words converted to UTF-8 for the engine, and texts fed to a channel in the
// encodings of both families.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/MIRTApiCommon.h"
#include "api/mirt.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {
namespace {

namespace Api = MIRTApiCommon;

// Each test runs on a fresh instance, set up by MIRTOS::Init and disposed of afterwards. The first
// tests convert zero-terminated UTF-16 or UTF-32 words into a fixed buffer and check the byte
// count, the text and the terminator. The later ones, which reuse this fixture under the name
// Feeding, pass texts through the kFeed callbacks into a Recorder, whose list of units shows what
// arrived, in which order and where feeding stopped.
class Words : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_EQ(m2_defs::RunExport(ctx, {}, [](InstanceContext* c) { MIRTOS::Init(c); }), 0);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }
    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture cap;
};

TEST_F(Words, Utf16CharactersBecomeTwoThreeAndFourBytes) {
    // The last two units are a surrogate pair for U+1F600, so the sizes are 2 + 3 + 4 = 9 bytes;
    // the returned count leaves out the terminator.
    const char16_t word[] = {0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0};
    char buf[Api::kWordBufferSize];
    EXPECT_EQ(Api::Utf16ToUtf8(ctx, word, buf, sizeof buf), 9);
    EXPECT_EQ(std::string(buf), "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    const char32_t word32[] = {0x00E9, 0x4E2D, 0x1F600, 0};
    EXPECT_EQ(Api::Utf32ToUtf8(ctx, word32, buf, sizeof buf), 9);
    EXPECT_EQ(std::string(buf), "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST_F(Words, LongWordsStopOnceNinetySixBytesAreWritten) {
    // 40 characters of 3 bytes: 32 of them fill 96 bytes, then conversion stops.
    std::u16string word(40, u'\u4E2D');
    char buf[Api::kWordBufferSize];
    // The filler makes the check of buf[96] meaningful: a zero there must have been written by the
    // conversion.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(Api::Utf16ToUtf8(ctx, word.c_str(), buf, sizeof buf), 96);
    EXPECT_EQ(buf[96], '\0');
    // 1-byte characters: the last unit converted starts at 95, so 96 bytes.
    std::u16string ascii(120, u'a');
    EXPECT_EQ(Api::Utf16ToUtf8(ctx, ascii.c_str(), buf, sizeof buf), 96);
    // 4-byte characters: 24 of them fill 96 bytes.
    std::u32string wide(30, U'\U0001F600');
    EXPECT_EQ(Api::Utf32ToUtf8(ctx, wide.c_str(), buf, sizeof buf), 96);
    EXPECT_EQ(buf[96], '\0');
}

TEST_F(Words, UnconvertibleUnitsGiveNoBytes) {
    // 0x110000 (1114112) is one past the last Unicode code point. It is reported on the console
    // and skipped, and conversion goes on with the next character, which gives "ab".
    const char32_t bad[] = {U'a', 0x110000, U'b', 0};
    char buf[Api::kWordBufferSize];
    EXPECT_EQ(Api::Utf32ToUtf8(ctx, bad, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "ab");
    EXPECT_NE(cap.Take().find("*** UTF32ToUTF8: unable to convert UTF32 char 1114112 to UTF8"), std::string::npos);
    // A lone high surrogate at the end is converted as the unit it is.
    const char16_t lone[] = {u'a', 0xD800, 0};
    // One byte for 'a' plus three for the surrogate.
    EXPECT_EQ(Api::Utf16ToUtf8(ctx, lone, buf, sizeof buf), 4);
    // The buffer still holds the previous result, so the empty string below shows that a null word
    // also writes the terminator.
    EXPECT_EQ(Api::Utf16ToUtf8(ctx, nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

// A channel that records what reaches it and fails at a chosen unit.
struct Recorder {
    // Each entry is a letter for the callback used, then the unit's value in decimal.
    std::vector<std::string> units;
    // Zero-based index of the unit to fail at; -1 matches no index, so nothing fails.
    int32_t failAt = -1;
    int32_t channelStatus = 0;
};

// The unit is stored before the failure test, so a refused unit is counted too: with failAt 1 the
// second push makes the size 2, and 2 - 1 == 1 returns -104.
int32_t Record(void* channel, std::string unit) {
    auto* r = static_cast<Recorder*>(channel);
    r->units.push_back(std::move(unit));
    return static_cast<int32_t>(r->units.size()) - 1 == r->failAt ? -104 : 0;
}

const Api::ChannelFeed kFeed = {
    [](InstanceContext*, void* ch, std::string_view) { return static_cast<Recorder*>(ch)->channelStatus; },
    [](InstanceContext*, void* ch, char b, bool raw) {
        // Without the cast, 0xE9 would be recorded as -23 where char is signed, not as 233.
        return Record(ch, lingwrite::StrCat({raw ? "r" : "n", std::to_string(static_cast<uint8_t>(b))}));
    },
    [](InstanceContext*, void* ch, uint16_t u) { return Record(ch, lingwrite::StrCat({"w", std::to_string(u)})); },
    [](InstanceContext*, void* ch, uint32_t u) { return Record(ch, lingwrite::StrCat({"d", std::to_string(u)})); },
};

using Feeding = Words;

TEST_F(Feeding, EachEncodingReachesTheChannelUnitByUnit) {
    const char bytes[] = "a\xE9";
    // Feeding does not join surrogate pairs: the two units arrive separately as 55357 and 56832,
    // while the UTF-32 text below arrives as the single value 128512.
    const char16_t utf16[] = {0xD83D, 0xDE00, 0};
    const char32_t utf32[] = {0x1F600, 0};
    struct Case {
        bool low;
        int32_t encoding;
        const void* text;
        std::vector<std::string> units;
    };
    // For the high-level feed, an unknown encoding is no error: 7 and -1 deliver nothing and still
    // return 0, as null text does in both families.
    const Case cases[] = {
        {true, MIRT_STRING_BYTES, bytes, {"r97", "r233"}},
        {true, MIRT_STRING_UTF16, utf16, {"w55357", "w56832"}},
        {false, MIRT_TTS_STRING_NATIVE, bytes, {"n97", "n233"}},
        {false, MIRT_TTS_STRING_UTF8, bytes, {"r97", "r233"}},
        {false, MIRT_TTS_STRING_UTF16, utf16, {"w55357", "w56832"}},
        {false, MIRT_TTS_STRING_UTF32, utf32, {"d128512"}},
        {false, 7, bytes, {}},
        {false, -1, bytes, {}},
        {true, MIRT_STRING_BYTES, nullptr, {}},
        {false, MIRT_TTS_STRING_UTF8, nullptr, {}},
    };
    for (const Case& k : cases) {
        Recorder r;
        const int32_t status = Api::Call(ctx, "MIRT_Probe", [&](InstanceContext* c) {
            if (k.low) {
                EXPECT_EQ(Api::SynthUnits(c, kFeed, &r, k.text, k.encoding, "MIRT_Probe"), 0);
            } else {
                EXPECT_EQ(Api::FeedHighLevel(c, kFeed, &r, k.text, k.encoding), 0);
            }
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(r.units, k.units) << k.low << " " << k.encoding;
    }
}

TEST_F(Feeding, LowLevelRefusesOtherEncodingsAndStopsAtTheFirstFailure) {
    Recorder r;
    int32_t result = 0;
    const char text[] = "abc";
    EXPECT_EQ(Api::Call(ctx, "MIRT_SynthString",
                        [&](InstanceContext* c) { result = Api::SynthUnits(c, kFeed, &r, text, 2, "MIRT_SynthString"); }),
              -901);
    // The result started at 0, so -901 here shows that SynthUnits itself returned the status,
    // besides Call reporting it.
    EXPECT_EQ(result, -901);
    EXPECT_TRUE(r.units.empty());
    char msg[MIRT_TEXT_SIZE];
    Api::GetStatusText(ctx, msg, sizeof msg);
    EXPECT_STREQ(msg, "invalid string encoding 2 in function 'MIRT_SynthString'");

    // The refused call left the recorder empty, so indexes start at 0: "a" is accepted, "b" fails
    // with -104 and "c" is never fed.
    r.failAt = 1;
    Api::Call(ctx, "MIRT_Probe", [&](InstanceContext* c) { result = Api::SynthUnits(c, kFeed, &r, text, 0, "X"); });
    EXPECT_EQ(result, -104);
    EXPECT_EQ(r.units.size(), 2u);

    // An invalid channel is the channel check's status; nothing is fed.
    Recorder bad;
    bad.channelStatus = -903;
    Api::Call(ctx, "MIRT_Probe", [&](InstanceContext* c) { result = Api::SynthUnits(c, kFeed, &bad, text, 0, "X"); });
    EXPECT_EQ(result, -903);
    EXPECT_TRUE(bad.units.empty());
}

}  // namespace
}  // namespace mirt
