/*
 * Feeds characters, strings, markers and files to fake channels and compares the items that come
 * out at the input slot. The input calls go through Run, which yields their status, while the
 * fixture's engine object collects the items in its seen list; a test clears that list between
 * steps to judge each call alone. Kinds() shows the items as letters, C for a character byte and F
 * for FINISH, and Got() gives the bytes. A channel carries state from one call to the next, above
 * all the first half of a surrogate pair.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/MIRTSynthInput.h"
#include "runtime/MIRTErr.h"
#include "tests/engine/SynthFixture.h"
#include "tests/support/TempDir.h"

namespace mirt::synthtest {
namespace {

namespace A = MIRTApplic;
using Bytes = std::vector<int>;

class SynthInput : public SynthTest {};

TEST_F(SynthInput, SingleUnitsBecomeUtf8ByteItems) {
    struct Case {
        const char* what;
        std::function<int32_t(InstanceContext*, ChannelRecord*)> feed;
        Bytes bytes;
        std::string kinds;
    };
    // The flag decides how a byte is read. With false, 0x80 gives the euro sign, as in
    // Windows-1252, and becomes E2 82 AC; with true, 0xE9 passes unchanged though it is no
    // complete UTF-8 character. A zero unit of any width becomes FINISH. 0x110000 lies one past
    // the last Unicode code point and is dropped without an error.
    const std::vector<Case> cases = {
        {"8-bit e acute", [](auto* c, auto* ch) { return A::SynthesizeChar(c, ch, 0xE9, false); }, {0xC3, 0xA9}, "CC"},
        {"8-bit euro sign", [](auto* c, auto* ch) { return A::SynthesizeChar(c, ch, 0x80, false); },
         {0xE2, 0x82, 0xAC}, "CCC"},
        {"UTF-8 byte as is", [](auto* c, auto* ch) { return A::SynthesizeChar(c, ch, 0xE9, true); }, {0xE9}, "C"},
        {"byte 0", [](auto* c, auto* ch) { return A::SynthesizeChar(c, ch, 0, false); }, {}, "F"},
        {"UTF-16 e acute", [](auto* c, auto* ch) { return A::SynthesizeUTF16Char(c, ch, 0x00E9); }, {0xC3, 0xA9},
         "CC"},
        {"UTF-16 unit 0", [](auto* c, auto* ch) { return A::SynthesizeUTF16Char(c, ch, 0); }, {}, "F"},
        {"UTF-32 grinning face", [](auto* c, auto* ch) { return A::SynthesizeUTF32Char(c, ch, 0x1F600); },
         {0xF0, 0x9F, 0x98, 0x80}, "CCCC"},
        {"UTF-32 beyond the range", [](auto* c, auto* ch) { return A::SynthesizeUTF32Char(c, ch, 0x110000); }, {},
         ""},
        {"UTF-32 0", [](auto* c, auto* ch) { return A::SynthesizeUTF32Char(c, ch, 0); }, {}, "F"},
    };
    for (const Case& k : cases) {
        // A fresh channel per case keeps the start count at 1 and lets no waiting surrogate half
        // leak into the next case.
        FakeChannel* ch = NewChannel();
        engine.seen.clear();
        // Preset to a failure, so the check for 0 proves that the feed really ran.
        int32_t status = -1;
        Run([&](InstanceContext* x) { status = k.feed(x, Rec(ch)); });
        EXPECT_EQ(status, 0) << k.what;
        EXPECT_EQ(Got(), k.bytes) << k.what;
        EXPECT_EQ(Kinds(), k.kinds) << k.what;
        // The channel is started even by the out-of-range character, which sends no item.
        EXPECT_EQ(ch->starts, 1) << k.what;
    }
}

TEST_F(SynthInput, SurrogatePairsJoinAndTheTerminatorDropsALoneHalf) {
    FakeChannel* ch = NewChannel();
    Run([&](InstanceContext* x) { A::SynthesizeUTF16Char(x, Rec(ch), 0xD83D); });
    EXPECT_EQ(Kinds(), "");
    // The high half alone yields no item and no error; it waits in the channel, so its partner may
    // come in a later call.
    EXPECT_EQ(ch->pending, 0xD83D);
    Run([&](InstanceContext* x) { A::SynthesizeUTF16Char(x, Rec(ch), 0xDE00); });
    // The halves join to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, whose UTF-8 form is these four
    // bytes.
    EXPECT_EQ(Got(), (Bytes{0xF0, 0x9F, 0x98, 0x80}));
    EXPECT_EQ(ch->pending, 0);

    // A high surrogate right before the terminator: FINISH still goes out and
    // the next text starts without the stale half.
    engine.seen.clear();
    Run([&](InstanceContext* x) { A::SynthesizeUTF16String(x, Rec(ch), u"\xD83D"); });
    EXPECT_EQ(Kinds(), "F");
    EXPECT_EQ(ch->pending, 0);
    engine.seen.clear();
    Run([&](InstanceContext* x) { A::SynthesizeUTF16Str(x, Rec(ch), u"A\x00E9"); });
    EXPECT_EQ(Got(), (Bytes{'A', 0xC3, 0xA9}));
}

TEST_F(SynthInput, StringsStopAtTheirZeroAndEndWithFinish) {
    FakeChannel* ch = NewChannel();
    Run([&](InstanceContext* x) { A::SynthesizeString(x, Rec(ch), "", true); });
    // An empty string still ends the text, so it sends FINISH.
    EXPECT_EQ(Kinds(), "F");
    engine.seen.clear();
    // The explicit length 5 keeps the inner zero in the view; a plain literal would be cut at it
    // and prove nothing. Reading stops there, so 'c' and 'd' are lost, and one FINISH goes out,
    // not a second for the end of the view.
    Run([&](InstanceContext* x) { A::SynthesizeString(x, Rec(ch), std::string_view("ab\0cd", 5), true); });
    EXPECT_EQ(Kinds(), "CCF");
    EXPECT_EQ(Got(), (Bytes{'a', 'b'}));
    engine.seen.clear();
    // The Str form sends the characters without a FINISH, so more text can follow in the same
    // unit; the String form adds it.
    Run([&](InstanceContext* x) { A::SynthesizeStr(x, Rec(ch), "\xE9t\xE9", false); });
    EXPECT_EQ(Got(), (Bytes{0xC3, 0xA9, 't', 0xC3, 0xA9}));
    EXPECT_EQ(Kinds(), "CCCCC");
    engine.seen.clear();
    Run([&](InstanceContext* x) { A::SynthesizeUTF16String(x, Rec(ch), u"\xD83D\xDE00!"); });
    EXPECT_EQ(Got(), (Bytes{0xF0, 0x9F, 0x98, 0x80, '!'}));
    EXPECT_EQ(Kinds(), "CCCCCF");
}

TEST_F(SynthInput, EngineAndChannelAreTestedBeforeAnything) {
    FakeChannel* ch = NewChannel();
    engine.started = false;
    EXPECT_EQ(Run([&](InstanceContext* x) { A::SynthesizeString(x, Rec(ch), "a", true); }), MIRTErr::kEngineState);
    EXPECT_EQ(LastMessage(), "MIRT engine not started");
    EXPECT_EQ(ch->starts, 0);
    engine.started = true;

    // Made without NewChannel, so the engine does not know it. A non-null pointer alone is not
    // enough for a valid handle.
    FakeChannel stranger;
    EXPECT_EQ(Run([&](InstanceContext* x) { A::SynthesizeUTF32Char(x, &stranger.rec, 'a'); }),
              MIRTErr::kChannelHandle);
    EXPECT_EQ(LastMessage(), "invalid channel handle in procedure 'MIRTApplic.SynthesizeUTF32Char'");
    // A null channel gets the same error as an unknown one.
    EXPECT_EQ(Run([&](InstanceContext* x) { A::PutPosMarker(x, nullptr, "m"); }), MIRTErr::kChannelHandle);
    EXPECT_EQ(Kinds(), "");
}

TEST_F(SynthInput, AnAbortedChannelTakesNoInput) {
    FakeChannel* ch = NewChannel();
    // Leaves a surrogate half waiting, to see what becomes of it once the channel is aborted.
    Run([&](InstanceContext* x) { A::SynthesizeUTF16Char(x, Rec(ch), 0xD83D); });
    A::Abort(ctx, Rec(ch));
    // The two file names do not exist. On a live channel a missing file is an error, so status 0
    // shows that the abort is tested before the file is looked for.
    const std::vector<std::function<void(InstanceContext*)>> inputs = {
        [&](auto* x) { A::SynthesizeChar(x, Rec(ch), 'a', true); },
        [&](auto* x) { A::SynthesizeString(x, Rec(ch), "abc", true); },
        [&](auto* x) { A::SynthesizeUTF16String(x, Rec(ch), u"abc"); },
        [&](auto* x) { A::SynthesizeUTF32Char(x, Rec(ch), 'a'); },
        [&](auto* x) { A::PutPosMarker(x, Rec(ch), "m"); },
        [&](auto* x) { A::SynthesizeText(x, Rec(ch), "missing.txt"); },
        [&](auto* x) { A::SynthesizeItemFile(x, Rec(ch), "missing.itx"); },
    };
    for (const auto& in : inputs) EXPECT_EQ(Run(in), 0);
    EXPECT_EQ(Kinds(), "");
    EXPECT_EQ(ch->pending, 0);  // the half pair waiting before the abort is gone
}

TEST_F(SynthInput, MarkersAreCutToTheCommandStringWithWarning101) {
    FakeChannel* ch = NewChannel();
    const std::string longText(1200, 'x');
    // Too long a marker is no failure: the command goes out with the first 1000 of the 1200
    // characters, and a warning reports the cut.
    EXPECT_EQ(Run([&](InstanceContext* x) { A::PutPosMarker(x, Rec(ch), longText); }), 0);
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0].cmd, CommandKind::MARKER);
    EXPECT_EQ(Commands()[0].str, std::string(1000, 'x'));
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0].first, MIRTErr::kTruncated);
    // With start position 0, rfind can match at the very beginning only, so this tests the prefix
    // of the message.
    EXPECT_EQ(Warnings()[0].second.rfind("marker identification string 'xxx", 0), 0u);

    engine.seen.clear();
    // Preset to true, so the call itself must clear it. A text of exactly 1000 characters still
    // fits.
    bool truncated = true;
    Run([&](InstanceContext* x) {
        A::PutStrParCommand(x, Rec(ch), CommandKind::COMMENT, std::string(1000, 'y'), truncated);
    });
    EXPECT_FALSE(truncated);
    EXPECT_EQ(Commands().at(0).str, std::string(1000, 'y'));
    EXPECT_TRUE(Warnings().empty());
}

class SynthTextFile : public SynthInput {
protected:
    void Write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps the bytes as given, without newline translation. The temporary stream
        // closes at the end of the statement, so the file is complete when a test reads it.
        std::ofstream(tmp.Path() / name, std::ios::binary) << bytes;
    }
    testsupport::TempDir tmp;
};

TEST_F(SynthTextFile, TextFilesAreReadAlongTheVoicePathsInAnyEncoding) {
    // The temporary directory serves as the voice path of this channel, and bare file names are
    // looked up there.
    FakeChannel* ch = NewChannel(tmp.Entry());
    Write("utf8.txt", "\xEF\xBB\xBFh\xC3\xA9");
    // Little-endian UTF-16 with its byte order mark. The length 6 is needed because the text holds
    // zero bytes. Both files give the same three bytes, and neither mark comes through as input.
    Write("utf16.txt", std::string("\xFF\xFEh\0\xE9\0", 6));
    for (const char* name : {"utf8.txt", "utf16.txt"}) {
        engine.seen.clear();
        EXPECT_EQ(Run([&](InstanceContext* x) { A::SynthesizeText(x, Rec(ch), name); }), 0) << name;
        EXPECT_EQ(Got(), (Bytes{'h', 0xC3, 0xA9})) << name;
        EXPECT_EQ(Kinds(), "CCCF") << name;
    }

    engine.seen.clear();
    EXPECT_EQ(Run([&](InstanceContext* x) { A::SynthesizeText(x, Rec(ch), "none.txt"); }),
              MIRTErr::kTextFileNotFound);
    EXPECT_EQ(LastMessage(), "input text file 'none.txt' not found");
    // The search path comes from the voice, so without one even the file that was just read is not
    // found.
    ch->hasVoice = false;
    EXPECT_EQ(Run([&](InstanceContext* x) { A::SynthesizeText(x, Rec(ch), "utf8.txt"); }),
              MIRTErr::kTextFileNotFound);
    // The list was last cleared before both failing calls, so neither sent anything, not even a
    // FINISH.
    EXPECT_EQ(Kinds(), "");
}

TEST_F(SynthTextFile, ItemTextAndItemFilesEnterTheInputSlot) {
    FakeChannel* ch = NewChannel(tmp.Entry());
    // Item text is parsed into items rather than spoken. The FINISH seen here is the one written
    // in the text.
    EXPECT_EQ(Run([&](InstanceContext* x) { A::SynthesizeItemStr(x, Rec(ch), "ITEM(SIL(40)) ITEM(FINISH)"); }), 0);
    ASSERT_EQ(engine.seen.size(), 2u);
    EXPECT_EQ(engine.seen[0].kind, ItemKind::SIL);
    EXPECT_EQ(engine.seen[1].kind, ItemKind::FINISH);

    engine.seen.clear();
    Write("one.itx", "ITEM(SIL(5))\n");
    EXPECT_EQ(Run([&](InstanceContext* x) { A::SynthesizeItemFile(x, Rec(ch), "one.itx"); }), 0);
    // Fatal, because the next line reads element 0.
    ASSERT_FALSE(engine.seen.empty());
    EXPECT_EQ(engine.seen[0].kind, ItemKind::SIL);

    EXPECT_EQ(Run([&](InstanceContext* x) { A::SynthesizeItemFile(x, Rec(ch), "none.itx"); }),
              MIRTErr::kItemFileNotFound);
    EXPECT_EQ(LastMessage(), "input item file 'none.itx' not found");
}

// A binary item file (as a binary item output writes it) is read by the binary reader.
TEST_F(SynthTextFile, BinaryItemFilesAreReadItemByItem) {
    FakeChannel* ch = NewChannel(tmp.Entry());
    Run([&](InstanceContext* x) {
        MIRTItemIO::ItemOutputDescr* out = nullptr;
        bool opened = false;
        MIRTItemIO::OpenItemOutput(x, &ch->items, out, (tmp.Path() / "two.isu").string(), true, false, opened);
        ASSERT_TRUE(opened);
        // The test owns each item: it is created, written and disposed in the same round, so the
        // two records in the file share no item.
        for (int32_t ms : {40, 5}) {
            Item* sil = nullptr;
            MIRTData::NewItem(x, MIRTMem::MemKind::dynamic, sil);
            sil->kind = ItemKind::SIL;
            sil->data.silence = ms;
            MIRTItemIO::WriteItem(x, &ch->items, out, sil);
            MIRTData::DisposeItem(x, sil);
        }
        // Closed before the file is read back, so that both items are complete on disk.
        MIRTItemIO::CloseItemOutput(x, &ch->items, out);
    });
    engine.seen.clear();
    EXPECT_EQ(Run([&](InstanceContext* x) { A::SynthesizeItemFile(x, Rec(ch), "two.isu"); }), 0) << LastMessage();
    // Two items written, two received: no FINISH is added after a binary file, unlike after a text
    // file.
    ASSERT_EQ(engine.seen.size(), 2u) << Kinds();
    EXPECT_EQ(engine.seen[0].kind, ItemKind::SIL);
    EXPECT_EQ(engine.seen[1].kind, ItemKind::SIL);
}

}  // namespace
}  // namespace mirt::synthtest
