/*
 * Pins down the fixed numbers and texts behind the command kinds, then the clamping setters and
 * the handling of linked command lists. The table tests pass a null context, while the range and
 * list tests take theirs from the EngineTest fixture because they read warnings or allocate
 * memory. Outputs are often seeded with a wrong value before a call, so that a result left
 * unwritten shows up. The list tests compare memory use before and after, which ties copying to
 * disposal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/MIRTData.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/ItemBuilders.h"

namespace mirt {
namespace {

using namespace MIRTData;
using namespace testsupport;

constexpr int32_t kAudioEdit = static_cast<int32_t>(CommandKind::AUDIO_EDIT);

TEST(CommandTable, FieldSetsAndNames) {
    struct Case {
        int32_t kind;
        CommandFieldSet fields;
        std::string_view name;
    };
    // A kind may have fields but no name, as 29 and 31 do. The number -1, outside the table, gives
    // an empty field set and the placeholder name instead of an error.
    const Case cases[] = {
        {0, 128, "MARKER"},         {7, 1026, "SIGF0JITTER"}, {8, 14, "ECHO"},
        {12, 142, "PROSODYCONTEXT"}, {20, 0, "PHONEMEEND"},   {22, 910, "PLAY"},
        {29, 2, "???"},             {31, 6, "???"},           {32, 16413, "AUDIO-EDIT"},
        {33, 2, "INPUTLANGUAGE"},   {34, 0, "???"},           {-1, 0, "???"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetCommandFieldSet(nullptr, c.kind), c.fields) << c.kind;
        EXPECT_EQ(CommandKindName(c.kind), c.name) << c.kind;
    }
}

TEST(CommandTable, AudioEditNamesAndDefaults) {
    int32_t op = 0;
    bool found = false;
    AudioEditOpFromName(nullptr, kAudioEdit, "fadeout-exp", op, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(op, 8);
    // Names are matched with case, so a capital letter is enough to miss. The command kind counts
    // as well: the same lookup under SPEED finds nothing, and op is then set to -1.
    AudioEditOpFromName(nullptr, kAudioEdit, "Cut", op, found);
    EXPECT_FALSE(found);
    AudioEditOpFromName(nullptr, static_cast<int32_t>(CommandKind::SPEED), "cut", op, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(op, -1);

    std::string_view name;
    AudioEditOpName(nullptr, kAudioEdit, 3, name, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(name, "fadein-lin");
    // The operation numbers run from 0 to 8, fadeout-exp being 8, so these two lie just outside
    // either end. A miss overwrites name with the placeholder.
    for (int32_t bad : {-1, 9}) {
        AudioEditOpName(nullptr, kAudioEdit, bad, name, found);
        EXPECT_FALSE(found);
        EXPECT_EQ(name, "???");
    }
    AudioEditOpName(nullptr, static_cast<int32_t>(CommandKind::PLAY), 0, name, found);
    EXPECT_FALSE(found);

    EXPECT_EQ(CommandFieldDefault(nullptr, kAudioEdit, 0, 4), 0);    // cut
    // A default depends on kind, operation and field together. Amplify has 100 in field 4 but 0 in
    // field 3, and ECHO with the same two numbers gets 0.
    EXPECT_EQ(CommandFieldDefault(nullptr, kAudioEdit, 2, 4), 100);  // amplify
    EXPECT_EQ(CommandFieldDefault(nullptr, kAudioEdit, 2, 3), 0);
    EXPECT_EQ(CommandFieldDefault(nullptr, static_cast<int32_t>(CommandKind::ECHO), 2, 4), 0);
}

TEST(CommandTable, LevelCodes) {
    struct Case {
        int32_t level;
        bool isEnd;
        int32_t value;
        int32_t decodedLevel;
    };
    // Codes lie just above the int32 minimum. Counted from there, an end code is 1001 minus the
    // level: level 5 gives 996, which is -2147482652, and 999 gives 2. Level 0 without the end
    // flag lands at 2001, which is -2147481647. Levels are first clamped to 0..999.
    const Case cases[] = {
        {0, false, -2147481647, 0}, {999, true, -2147483646, 999}, {5, true, -2147482652, 5},
        {-3, false, -2147481647, 0}, {5000, true, -2147483646, 999},  // clamped
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        EncodeLevelValue(nullptr, c.level, c.isEnd, v);
        EXPECT_EQ(v, c.value) << c.level;
        int32_t level = -1;
        // Starts as the opposite of the expected flag, so DecodeLevelValue has to write it for the
        // check to hold.
        bool isEnd = !c.isEnd;
        bool encoded = false;
        DecodeLevelValue(nullptr, v, level, isEnd, encoded);
        EXPECT_TRUE(encoded);
        EXPECT_EQ(level, c.decodedLevel);
        EXPECT_EQ(isEnd, c.isEnd);
    }
    // The value -2147481646 is one above the code of level 0 without the end flag, hence the
    // nearest plain number. For plain values the level and the end flag must keep what the caller
    // put there.
    for (int32_t plain : {-2000, -2147481646, 0, 150}) {
        int32_t level = 77;
        bool isEnd = true;
        bool encoded = true;
        DecodeLevelValue(nullptr, plain, level, isEnd, encoded);
        EXPECT_FALSE(encoded) << plain;
        EXPECT_EQ(level, 77);
        EXPECT_TRUE(isEnd);
    }
    int32_t level = 0;
    bool isEnd = false;
    bool encoded = false;
    // Even the lowest int32 counts as encoded, although the codes expected above begin two higher.
    // The level it decodes to is left unchecked.
    DecodeLevelValue(nullptr, std::numeric_limits<int32_t>::min(), level, isEnd, encoded);
    EXPECT_TRUE(encoded);
}

TEST_F(EngineTest, RangeSettersClampWithOneWarning) {
    platform::ConsoleCapture cap;
    struct Case {
        int32_t value, min, max, result;
        int32_t warnings;
    };
    // Both bounds belong to the range: 20 and 500 pass silently, while 10 and 600 move to the
    // nearer bound with one warning.
    const Case cases[] = {{10, 20, 500, 20, 1}, {600, 20, 500, 500, 1}, {20, 20, 500, 20, 0}, {500, 20, 500, 500, 0}};
    for (const Case& c : cases) {
        // Warnings pile up in the context, so they are cleared before each row to make the count
        // belong to one call.
        m2_defs::ClearWarnings(ctx);
        int32_t v = c.value;
        CheckIntRange(ctx, v, c.min, c.max, "speed");
        EXPECT_EQ(v, c.result);
        ASSERT_EQ(MIRTOS::GetWarningCount(ctx), c.warnings) << c.value;
    }
    m2_defs::ClearWarnings(ctx);
    int32_t v = 10;
    CheckIntRange(ctx, v, 20, 500, "speed");
    int32_t code = 0;
    char msg[200] = {};
    MIRTOS::GetWarning(ctx, 0, code, msg, 200);
    EXPECT_EQ(code, 905);
    // The message quotes the rejected 10, not the 20 it was replaced by, so the text has to use
    // the value from before the clamping.
    EXPECT_EQ(std::string(msg), "attempt to set illegal value 10 for speed");

    struct RealCase {
        float value, result;
    };
    // NaN fails ordinary comparisons with both bounds and would slip through a plain clamp. Here
    // it must become the lower bound and warn like other illegal values.
    const RealCase reals[] = {{std::nanf(""), 0.5f}, {-1.0f, 0.5f}, {3.0f, 2.0f}, {1.0f, 1.0f}};
    for (const RealCase& r : reals) {
        m2_defs::ClearWarnings(ctx);
        float f = r.value;
        CheckRealRange(ctx, f, 0.5f, 2.0f, "pitch");
        EXPECT_EQ(f, r.result) << r.value;
        EXPECT_EQ(MIRTOS::GetWarningCount(ctx), r.value == 1.0f ? 0 : 1);
    }
    m2_defs::ClearWarnings(ctx);
    float f = 3.0f;
    CheckRealRange(ctx, f, 0.5f, 2.0f, "pitch");
    MIRTOS::GetWarning(ctx, 0, code, msg, 200);
    // The number in the expected message comes from RealToStr itself, which keeps this check
    // independent of how reals are formatted.
    char num[32] = {};
    MIRTOS::RealToStr(ctx, 3.0f, 0, num, 32);
    EXPECT_EQ(code, 905);
    EXPECT_EQ(std::string(msg), "attempt to set illegal value " + std::string(num) + " for pitch");
}

TEST_F(EngineTest, CommandListQueries) {
    CommandRec* sigMarker = MakeCommands(ctx, {{CommandKind::SIL, 100}, {CommandKind::MARKER, 0, "m"}});
    CommandRec* markerPunct = MakeCommands(
        ctx, {{CommandKind::MARKER}, {CommandKind::INPUTLANGUAGE, 4}, {CommandKind::PUNCT, 0x1234},
              {CommandKind::PUNCT, 9}, {CommandKind::INPUTLANGUAGE, -1}});
    // The silence command makes the first list a signal list. Markers, language switches and
    // punctuation do not count as signal commands.
    EXPECT_TRUE(HasSignalCommand(ctx, sigMarker));
    EXPECT_FALSE(HasSignalCommand(ctx, markerPunct));
    // The last language command wins, so 4 followed by -1 gives -1. A list without one gives 0.
    EXPECT_EQ(GetInputLanguage(ctx, markerPunct), -1);
    EXPECT_EQ(GetInputLanguage(ctx, sigMarker), 0);
    uint16_t sym = 1;
    CommandRec* cmd = nullptr;
    FindPunctCommand(ctx, markerPunct, sym, cmd);
    // For punctuation the first command wins: 0x1234 is found ahead of 9. A miss clears both
    // outputs, as the second call shows.
    EXPECT_EQ(sym, 0x1234);
    EXPECT_EQ(cmd, markerPunct->next->next);
    FindPunctCommand(ctx, sigMarker, sym, cmd);
    EXPECT_EQ(sym, 0);
    EXPECT_EQ(cmd, nullptr);

    // Taken after the two source lists exist, so a return to this figure means that the copies are
    // gone and the sources still stand.
    const int64_t before = DynamicInUse();
    CommandRec* head = nullptr;
    CommandRec* tail = nullptr;
    CommandRec* last = CopyCommandList(ctx, sigMarker, MemKind::dynamic, head, tail);
    // Passing the same head and tail again chains the second copy behind the first. The return
    // value is the last element copied, or null for an empty source.
    last = CopyCommandList(ctx, markerPunct, MemKind::dynamic, head, tail);
    EXPECT_EQ(last, tail);
    EXPECT_EQ(tail->val1, -1);
    EXPECT_EQ(GetInputLanguage(ctx, head), -1);
    EXPECT_EQ(CopyCommandList(ctx, nullptr, MemKind::dynamic, head, tail), nullptr);
    DisposeCommandList(ctx, head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(DynamicInUse(), before);
    DisposeCommandList(ctx, sigMarker);
    DisposeCommandList(ctx, markerPunct);
}

TEST_F(EngineTest, NewCommandIsCleared) {
    CommandRec* head = nullptr;
    CommandRec* tail = nullptr;
    AppendNewCommandRec(ctx, MemKind::dynamic, head, tail);
    // A second record is appended so that the link from the old tail can be checked, along with
    // the cleared contents of a record that is not the head.
    AppendNewCommandRec(ctx, MemKind::dynamic, head, tail);
    EXPECT_EQ(head->next, tail);
    EXPECT_EQ(tail->next, nullptr);
    EXPECT_EQ(tail->val1 + tail->val6, 0);
    EXPECT_EQ(tail->real3, 0.0f);
    EXPECT_EQ(tail->str[0] + tail->str2[0] + tail->str3[0], 0);
    DisposeCommandList(ctx, head);
}

}  // namespace
}  // namespace mirt
