/*
 * Drives the MIRTOS facade with a fresh instance context per test, from path lists and file search
 * to archive members, error reporting, console messages and text files. SetUp creates the context
 * and calls Init on it before a test touches the facade; TearDown disposes it. Results come back
 * through reference arguments, while success is asked for afterwards with FileDone or
 * TextFileDone, so such a check has to stand right behind the call it judges. Printed text is held
 * by the console capture and compared literally.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/ArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tools/lingwrite/MemName.h"

namespace mirt {
namespace {

namespace fs = std::filesystem;

class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTOS::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    // Appends paths to a list that starts as list; ok in ok.
    std::string Append(const std::string& list, const std::string& paths, bool& ok, int32_t cap = 64) {
        // Zeros fill the buffer up to cap, so a shorter list is terminated. A list of exactly cap
        // bytes has no terminator, which the "abcdefgh" case with cap 8 relies on. The list must
        // not be longer than cap, or replace would grow the string past the size passed on.
        std::string buf(static_cast<std::size_t>(cap), '\0');
        buf.replace(0, list.size(), list);
        MIRTOS::AppendToPathList(ctx, paths, buf.data(), cap, ok);
        return std::string(View(buf.data(), cap));
    }

    InstanceContext* ctx = nullptr;
    testsupport::TempDir tmp;
    platform::ConsoleCapture cap;
};

TEST_F(FacadeTest, AppendToPathListAddsEachEntryOnce) {
    struct Case {
        std::string list, paths, want;
        bool ok;
    };
    // A list lacking its closing newline gets one before the next entry, and empty entries are
    // skipped: "A/" plus "\n\nB/\n" gives "A/\nB/\n". An entry repeated within paths is also added
    // once.
    const Case cases[] = {
        {"", "A/\nB/", "A/\nB/\n", true},
        {"A/\nB/\n", "A/", "A/\nB/\n", true},
        {"A/", "\n\nB/\n", "A/\nB/\n", true},
        {"A/\n", "XA/", "A/\nXA/\n", true},  // ends with an entry present: added
        {"XA/\n", "A/", "XA/\n", true},      // the tail of an entry present: not added
        {"A/\n", "B/\nB/", "A/\nB/\n", true},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Append(c.list, c.paths, ok), c.want) << c.list << " + " << c.paths;
        EXPECT_EQ(ok, c.ok);
    }
    bool ok = true;
    // "abc/" and its newline take 5 of the 8 bytes; "longer/" with a newline needs 8 more, so it
    // is dropped whole and ok turns false.
    EXPECT_EQ(Append("", "abc/\nlonger/", ok, 8), "abc/\n");  // no cut entry is kept
    EXPECT_FALSE(ok);
    // The list already fills the buffer, so it must come back unchanged.
    EXPECT_EQ(Append("abcdefgh", "x/", ok, 8), "abcdefgh");
    EXPECT_FALSE(ok);
}

TEST_F(FacadeTest, FindingFilesAlongAPathList) {
    fs::create_directories(tmp.Path() / "data");
    lingwrite::WriteBytesToFile(tmp.File("datamirt.pil"), "joined");
    lingwrite::WriteBytesToFile(tmp.File("data/other.pil"), "x");
    const std::string path = tmp.File("data");  // no trailing separator
    char found[600];
    // The entry goes straight in front of the name: "data" and "mirt.pil" give the sibling file
    // "datamirt.pil". For the same reason "other.pil" is found only once the entry ends with a
    // slash.
    EXPECT_TRUE(MIRTOS::FindFileInPath(ctx, path, "mirt.pil", found, sizeof found));
    EXPECT_EQ(std::string(found), tmp.File("datamirt.pil"));
    EXPECT_FALSE(MIRTOS::FindFileInPath(ctx, path, "other.pil", found, sizeof found));
    // A failed search empties the result, so the name from the previous call does not linger.
    EXPECT_EQ(std::string(found), "");
    EXPECT_TRUE(MIRTOS::FileExistsInPath(ctx, path + "/", "other.pil"));
    EXPECT_FALSE(MIRTOS::FileExistsInPath(ctx, "", "other.pil"));

    // Archive members open through the facade with the system's file key.
    InstanceContext* c = ctx;
    lingwrite::ArchiveLayout layout;
    // The stored access string can be arbitrary because the file key opens the archive whatever it
    // holds.
    layout.access = "anything";
    layout.members = {{"lw/de.pil", "member bytes"}};
    lingwrite::WriteBytesToFile(tmp.File("data/voice.sar"), lingwrite::BuildArchive(c, layout));
    for (int32_t mode : {MIRTOS::kCacheOneBlock, MIRTOS::kCacheFiveBlocks, MIRTOS::kCacheNone}) {
        MIRTOS::File f = nullptr;
        MIRTOS::OpenReadInPath(ctx, f, mode, path + "/", "voice.sar/lw/de.pil");
        ASSERT_TRUE(MIRTOS::FileDone(ctx));
        char buf[32];
        int32_t n = 32;
        // The request for 32 bytes exceeds the member, so n comes back as 12 and bounds the
        // comparison; the buffer is not terminated.
        MIRTOS::ReadBytes(ctx, f, buf, sizeof buf, n);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "member bytes");
        MIRTOS::CloseFile(ctx, f);
    }
    EXPECT_TRUE(MIRTOS::FindFileInPath(ctx, path + "/", "voice.sar/lw/de.pil", found, sizeof found));
    EXPECT_EQ(std::string(found), tmp.File("data/voice.sar/lw/de.pil"));
}

TEST_F(FacadeTest, FailedWritesAndPositioningAreReported) {
    char data[8] = {};
    uint32_t length = 0;
    const std::string name = lingwrite::MemName(data, &length, 8);
    int32_t status = m2_defs::RunExport(ctx, "F", [&](InstanceContext* c) {
        MIRTOS::File f = nullptr;
        MIRTOS::OpenWrite(c, f, name, MIRTOS::NameOrigin::Host);
        // A failed ASSERT leaves only the lambda, so the checks after RunExport still run.
        ASSERT_TRUE(MIRTOS::FileDone(c));
        int32_t n = 10;
        MIRTOS::WriteBytes(c, f, "0123456789", 10, n);
        // The target holds 8 bytes, so 8 of the 10 are stored and n is lowered to that count.
        EXPECT_EQ(n, 8);
        EXPECT_EQ(cap.Take(), "*** WriteBytes: unsuccessful writing operation\n");
        MIRTOS::SetFilePos(c, f, 7);
        EXPECT_TRUE(MIRTOS::FileDone(c));
        // The short write only printed a message; it did not put the context into the error state.
        // The refused position below does, and that becomes the status of RunExport.
        EXPECT_TRUE(MIRTOS::NoError(c));
        // Position 7 is the last byte written. Position 8 equals the length and is already
        // refused.
        MIRTOS::SetFilePos(c, f, 8);
        EXPECT_FALSE(MIRTOS::FileDone(c));
        MIRTOS::CloseFile(c, f);
    });
    EXPECT_EQ(status, -302);
    // Take hands over what was captured since the previous Take, so the write message does not
    // appear again.
    EXPECT_EQ(cap.Take(), "***** ERROR -302 in function F: error setting position 8 in file " + name + "\n");
}

TEST_F(FacadeTest, MessagesAndTraces) {
    MIRTOS::TraceMsg(ctx, "hidden\\n");
    EXPECT_EQ(cap.Take(), "");
    // Strings and numbers are consumed independently, each in its own order, wherever the
    // placeholders stand. A placeholder without a value left stays as written, here the third "%d"
    // after the comma and the last "%s". The two characters backslash and n become a newline.
    MIRTOS::WriteMsg(ctx, "%d before %s, %d %d %d %s %s %s\\n", "a", "b", "c", 1, 2, 3);
    EXPECT_EQ(cap.Take(), "1 before a, 2 3 %d b c %s\n");
    MIRTOS::SetTraceSwitch(ctx, true);
    MIRTOS::TraceMsg(ctx, "shown %s\\n", "now");
    EXPECT_EQ(cap.Take(), "shown now\n");
    MIRTOS::WriteStrIntStrLn(ctx, "n=", -42, ";");
    MIRTOS::Write3StrLn(ctx, "a", "b", "c");
    MIRTOS::WriteLongStrLn(ctx, std::string(3000, 'x'));
    EXPECT_EQ(cap.Take(), "n=-42;\nabc\n" + std::string(3000, 'x') + "\n");
}

TEST_F(FacadeTest, HasSuffixNoCase) {
    EXPECT_TRUE(MIRTOS::HasSuffixNoCase(ctx, "VOICE.PIL", ".pil"));
    EXPECT_TRUE(MIRTOS::HasSuffixNoCase(ctx, "voice.pil", ".PIL"));
    EXPECT_TRUE(MIRTOS::HasSuffixNoCase(ctx, "voice", ""));
    EXPECT_TRUE(MIRTOS::HasSuffixNoCase(ctx, "", ""));
    EXPECT_TRUE(MIRTOS::HasSuffixNoCase(ctx, "\xC4XT", "\xE4xt"));  // native case table
    EXPECT_FALSE(MIRTOS::HasSuffixNoCase(ctx, "voice.bin", ".pil"));
    // The text is shorter than the suffix, which must give false.
    EXPECT_FALSE(MIRTOS::HasSuffixNoCase(ctx, "pil", ".pil"));
}

TEST_F(FacadeTest, TextFilesRoundTrip) {
    MIRTOS::TextFile* t = nullptr;
    MIRTOS::OpenTextWrite(ctx, t, tmp.File("t.txt"), MIRTOS::TextEncoding::UTF16LE);
    ASSERT_TRUE(MIRTOS::TextFileDone(ctx));
    // The text goes in as UTF-8 and is stored as UTF-16. The literal is split before the e because
    // a hex escape swallows the hex digits behind it, and e is one.
    MIRTOS::WriteTextString(ctx, t, "gr\xC3\xBC\xC3\x9F" "e\n42\n");
    MIRTOS::CloseTextFile(ctx, t);
    // Starts with a different encoding, so the UTF16LE checked below must have been set by the
    // open.
    MIRTOS::TextEncoding enc = MIRTOS::TextEncoding::ASCII_NATIVE;
    MIRTOS::OpenTextReadInPath(ctx, t, tmp.Entry(), "t.txt", enc);
    ASSERT_TRUE(MIRTOS::TextFileDone(ctx));
    EXPECT_EQ(enc, MIRTOS::TextEncoding::UTF16LE);
    char line[64];
    int32_t n = 0;
    MIRTOS::ReadTextLine(ctx, t, line, sizeof line, n);
    EXPECT_EQ(std::string(line), "gr\xC3\xBC\xC3\x9F" "e");
    int32_t value = 0;
    // Reading goes on behind the first line, whose newline ReadTextLine consumed without returning
    // it.
    MIRTOS::ReadTextInt(ctx, t, value);
    EXPECT_EQ(value, 42);
    MIRTOS::CloseTextFile(ctx, t);
}

}  // namespace
}  // namespace mirt
