/*
 * Fixes the behaviour of ModFiles on plain disk files and on in-memory files, whose names have the
 * form "$mem(data address;length address;capacity)". An open yields a handle or null, Done reports
 * on the latest operation, a transfer returns the number of bytes moved in its count argument, and
 * Close resets the handle to null. Names pass through the mappings of the context before a file is
 * looked for, and the origin given with a name or mapping decides whether it may denote memory or
 * an absolute path. The tests also cover caching, shared mappings of file contents, and the
 * closing of files when the context is disposed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tools/lingwrite/MemName.h"

namespace mirt {
namespace {

namespace fs = std::filesystem;
using ModFiles::NameOrigin;

using lingwrite::MemName;

class ModFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ModFiles::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    // Writes with the C library instead of ModFiles, so the expected bytes do not depend on the
    // code under test. A failed ASSERT returns only from this helper and the calling test goes on.
    void WriteFile(const std::string& path, const std::string& bytes) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    std::string Read(ModFiles::File f, int32_t n, bool& done) { return testsupport::ReadText(ctx, f, n, done); }

    // Returns the name the open settled on after mapping and path search; the search tests compare
    // it to learn which candidate won.
    std::string NameOf(ModFiles::File f) {
        char name[600];
        ModFiles::GetName(ctx, f, name, sizeof name);
        return name;
    }

    InstanceContext* ctx = nullptr;
    testsupport::TempDir tmp;
    platform::ConsoleCapture cap;
};

TEST_F(ModFilesTest, PlainFileWriteReadPositionAndClose) {
    ModFiles::File f = nullptr;
    ModFiles::OpenWrite(ctx, f, tmp.File("a.bin"), "");
    ASSERT_TRUE(ModFiles::Done(ctx));
    int32_t n = 6;
    ModFiles::WriteBytes(ctx, f, "abcdef", 6, n);
    EXPECT_TRUE(ModFiles::Done(ctx));
    EXPECT_EQ(n, 6);
    EXPECT_EQ(ModFiles::GetLength(ctx, f), 6);
    ModFiles::Close(ctx, f);
    EXPECT_TRUE(ModFiles::Done(ctx));
    EXPECT_EQ(f, nullptr);

    // Zero blocks of size zero open the file without a cache.
    ModFiles::OpenExact(ctx, f, tmp.File("a.bin"), "", "", 0, 0);
    ASSERT_TRUE(ModFiles::Done(ctx));
    bool done = false;
    EXPECT_EQ(Read(f, 4, done), "abcd");
    EXPECT_TRUE(done);
    // Only two of the four bytes are left. A short read still delivers them and clears Done, so a
    // false Done does not mean that nothing was read.
    EXPECT_EQ(Read(f, 4, done), "ef");
    EXPECT_FALSE(done);
    ModFiles::SetPos(ctx, f, 1);
    EXPECT_TRUE(ModFiles::Done(ctx));
    EXPECT_EQ(Read(f, 2, done), "bc");
    ModFiles::Close(ctx, f);
    ModFiles::Close(ctx, f);  // second close: nothing to close
    EXPECT_FALSE(ModFiles::Done(ctx));
}

TEST_F(ModFilesTest, InMemoryReadGivesExactlyCapacityBytes) {
    const char data[] = "0123456789";
    // The capacity is 8 although the array holds ten digits, so "8" and "9" must never turn up in
    // a read.
    const std::string name = MemName(data, nullptr, 8);
    ModFiles::File f = nullptr;
    ModFiles::AddFileNameMapping(ctx, "lw.pil", name, NameOrigin::Host);
    ModFiles::OpenExact(ctx, f, "lw.pil", "", "", 0, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ModFiles::GetLength(ctx, f), 8);
    // The file carries the mapped target as its name, not the "lw.pil" it was asked for.
    EXPECT_EQ(NameOf(f), name);
    bool done = false;
    EXPECT_EQ(Read(f, 5, done), "01234");
    EXPECT_TRUE(done);
    EXPECT_EQ(Read(f, 5, done), "567");
    EXPECT_FALSE(done);

    // For 8 bytes the valid positions are 0 to 7; the size itself and negative values are refused.
    ModFiles::SetPos(ctx, f, 8);  // at the size
    EXPECT_FALSE(ModFiles::Done(ctx));
    ModFiles::SetPos(ctx, f, 7);
    EXPECT_TRUE(ModFiles::Done(ctx));
    EXPECT_EQ(Read(f, 1, done), "7");
    ModFiles::SetPos(ctx, f, -1);
    EXPECT_FALSE(ModFiles::Done(ctx));

    int32_t n = 1;
    // The count drops to 0 and the memory stays untouched.
    ModFiles::WriteBytes(ctx, f, "x", 1, n);  // the host's data is not written through a read open
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(ModFiles::Done(ctx));
    EXPECT_EQ(data[0], '0');
    ModFiles::Close(ctx, f);
    EXPECT_TRUE(ModFiles::Done(ctx));

    ModFiles::OpenExact(ctx, f, MemName(data, nullptr, 0), "", "", 0, 0, NameOrigin::Host);
    ASSERT_NE(f, nullptr);
    ModFiles::SetPos(ctx, f, 0);  // an empty file has no position 0
    EXPECT_FALSE(ModFiles::Done(ctx));
    ModFiles::Close(ctx, f);
}

TEST_F(ModFilesTest, InMemoryWriteStopsAtCapacity) {
    char data[8] = {};
    // The stale 99 must not be taken for existing content: the length is 0 after the open and 3
    // after the first write.
    uint32_t length = 99;
    ModFiles::File f = nullptr;
    ModFiles::OpenWrite(ctx, f, MemName(data, &length, 8), "", NameOrigin::Host);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ModFiles::GetLength(ctx, f), 0);
    int32_t n = 3;
    ModFiles::WriteBytes(ctx, f, "abc", 3, n);
    EXPECT_EQ(length, 3u);
    n = 10;
    // Three bytes are in place, so five of the ten fit: "01234" is stored, n becomes 5 and Done
    // turns false.
    ModFiles::WriteBytes(ctx, f, "0123456789", 10, n);
    EXPECT_EQ(n, 5);
    EXPECT_FALSE(ModFiles::Done(ctx));
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(std::string(data, 8), "abc01234");
    // With the buffer full, a single character is refused as well.
    ModFiles::WriteChar(ctx, f, 'z');
    EXPECT_FALSE(ModFiles::Done(ctx));
    ModFiles::Close(ctx, f);

    length = 0;
    // Opening the same memory again starts at its beginning. This time one oversized write meets
    // an empty buffer and its first 8 bytes are kept.
    ModFiles::OpenWrite(ctx, f, MemName(data, &length, 8), "", NameOrigin::Host);
    n = 10;
    ModFiles::WriteBytes(ctx, f, "ABCDEFGHIJ", 10, n);
    EXPECT_EQ(n, 8);
    EXPECT_FALSE(ModFiles::Done(ctx));
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(std::string(data, 8), "ABCDEFGH");
    ModFiles::Close(ctx, f);
}

// In-memory names are honoured only from the host and its mappings; anywhere
// else they are ordinary names of files that do not exist.
TEST_F(ModFilesTest, InMemoryNamesNeedTheHost) {
    const char data[] = "secret";
    const std::string name = MemName(data, nullptr, 6);
    ModFiles::File f = nullptr;
    // Without the host origin the name is looked up as an ordinary file, and there is none.
    ModFiles::OpenExact(ctx, f, name, "", "", 0, 0);
    EXPECT_EQ(f, nullptr);
    // The name itself is tried before the entries, so the path list does not get in the way of an
    // in-memory name from the host.
    ModFiles::OpenFile(ctx, f, "a/\nb/", name, "", "", 0, 0, NameOrigin::Host);
    ASSERT_NE(f, nullptr);
    ModFiles::Close(ctx, f);
    ModFiles::OpenFile(ctx, f, "$mem(\n", std::to_string(reinterpret_cast<uintptr_t>(data)) + ";0;6)", "", "", 0, 0,
                       NameOrigin::Host);
    EXPECT_EQ(f, nullptr);  // a path entry cannot make one

    uintptr_t address = 0;
    uint32_t length = 0;
    EXPECT_FALSE(ModFiles::IsMemFile(ctx, name, address, length));
    EXPECT_TRUE(ModFiles::IsMemFile(ctx, name, address, length, NameOrigin::Host));
    EXPECT_EQ(address, reinterpret_cast<uintptr_t>(data));
    EXPECT_EQ(length, 6u);

    // The right to name memory belongs to the mapping, not to its target text. Installed without
    // the host origin, this one leads to an ordinary file name that does not exist.
    ModFiles::AddFileNameMapping(ctx, "engine.pil", name);  // not installed by the host
    ModFiles::OpenExact(ctx, f, "engine.pil", "", "", 0, 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(ModFiles::IsMemFile(ctx, "engine.pil", address, length));

    // The host vouches for this mapping, so the opens and queries that use "host.pil" need no host
    // origin themselves.
    ModFiles::AddFileNameMapping(ctx, "host.pil", name, NameOrigin::Host);
    EXPECT_TRUE(ModFiles::IsMemFile(ctx, "host.pil", address, length));
    ModFiles::OpenExact(ctx, f, "host.pil", "", "", 0, 0);
    ASSERT_NE(f, nullptr);
    // The name found through the host's mapping opens again under that name.
    const std::string found = NameOf(f);
    ModFiles::Close(ctx, f);
    // The very name refused at the start of this test now opens with the default origin, because a
    // host mapping has it as its target.
    ModFiles::OpenExact(ctx, f, found, "", "", 0, 0);
    EXPECT_NE(f, nullptr);
    ModFiles::Close(ctx, f);
}

TEST_F(ModFilesTest, OnlyExactInMemoryNamesAreInMemory) {
    const char data[] = "abc";
    const std::string addr = std::to_string(reinterpret_cast<uintptr_t>(data));
    struct Case {
        std::string name;
        bool opens;
    };
    // Blanks around a field, a plus sign and text behind the closing parenthesis are accepted.
    // Capitals, a blank before the opening parenthesis, a missing field or parenthesis, a minus
    // sign and a data address of 0 are not. 4294967296 is 2 to the power 32, one above the largest
    // 32-bit length, and 18446744073709551616 is 2 to the power 64, one above the largest 64-bit
    // address; neither may wrap around to 0.
    const Case cases[] = {
        {"$mem( " + addr + " ; 0 ; +3 )tail", true},
        {"$MEM(" + addr + ";0;3)", false},
        {"$mem (" + addr + ";0;3)", false},
        {"$mem(" + addr + ";0)", false},
        {"$mem(" + addr + ";0;3", false},
        {"$mem(" + addr + ";0;-3)", false},
        {"$mem(0;0;3)", false},
        {"$mem(" + addr + ";0;00000000000000000000000000000003)", false},  // token above 31 characters
        {"$mem(" + addr + ";0;4294967296)", false},
        {"$mem(18446744073709551616;0;3)", false},
    };
    for (const Case& c : cases) {
        ModFiles::File f = nullptr;
        ModFiles::OpenExact(ctx, f, c.name, "", "", 0, 0, NameOrigin::Host);
        EXPECT_EQ(f != nullptr, c.opens) << c.name;
        // Also runs for refused names, where f is null and Close has nothing to do.
        ModFiles::Close(ctx, f);
    }
    // Parentheses and semicolons elsewhere make an ordinary file name.
    WriteFile(tmp.File("x(1;2;3)"), "disk");
    ModFiles::File f = nullptr;
    ModFiles::OpenExact(ctx, f, tmp.File("x(1;2;3)"), "", "", 0, 0, NameOrigin::Host);
    ASSERT_NE(f, nullptr);
    bool done = false;
    EXPECT_EQ(Read(f, 4, done), "disk");
    ModFiles::Close(ctx, f);
    // An in-memory name is never an archive member.
    ModFiles::OpenExact(ctx, f, "$mem(" + addr + ";0;3).sar/member", "", "", 0, 0, NameOrigin::Host);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Read(f, 3, done), "abc");
    ModFiles::Close(ctx, f);
}

TEST_F(ModFilesTest, SearchPathTriesTheNameThenEachEntryJoinedInFront) {
    fs::create_directories(tmp.Path() / "a");
    fs::create_directories(tmp.Path() / "b");
    WriteFile(tmp.File("a/f.pil"), "a");
    WriteFile(tmp.File("b/f.pil"), "b");
    WriteFile(tmp.File("b/g.pil"), "b");
    WriteFile(tmp.File("mapped.pil"), "m");
    WriteFile(tmp.File("amirt.pil"), "joined");
    // The empty entry between the two directories must not disturb the search.
    const std::string path = tmp.Entry() + "a/\n\n" + tmp.Entry() + "b/";
    ModFiles::File f = nullptr;
    // Both directories hold "f.pil"; the earlier entry wins.
    ModFiles::OpenFile(ctx, f, path, "f.pil", "", "", 0, 0);
    EXPECT_EQ(NameOf(f), tmp.File("a/f.pil"));
    ModFiles::Close(ctx, f);
    ModFiles::OpenFile(ctx, f, path, "g.pil", "", "", 0, 0);
    EXPECT_EQ(NameOf(f), tmp.File("b/g.pil"));
    ModFiles::Close(ctx, f);
    ModFiles::AddFileNameMapping(ctx, "f.pil", tmp.File("mapped.pil"));
    ModFiles::OpenFile(ctx, f, path, "f.pil", "", "", 0, 0);  // the name itself comes first
    EXPECT_EQ(NameOf(f), tmp.File("mapped.pil"));
    ModFiles::Close(ctx, f);
    ModFiles::OpenFile(ctx, f, tmp.File("a"), "mirt.pil", "", "", 0, 0);  // no separator is inserted
    EXPECT_EQ(NameOf(f), tmp.File("amirt.pil"));
    ModFiles::Close(ctx, f);
    ModFiles::OpenFile(ctx, f, path, "h.pil", "", "", 0, 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(ModFiles::Done(ctx));
    ModFiles::OpenExact(ctx, f, "", "", "", 0, 0);
    EXPECT_EQ(f, nullptr);
    ModFiles::OpenExact(ctx, f, std::string(600, 'n'), "", "", 0, 0);  // longer than a record's name
    EXPECT_EQ(f, nullptr);
}

// Reads through caches of one and of five blocks against the file's bytes.
TEST_F(ModFilesTest, CachedReadsMatchTheFile) {
    std::string bytes;
    // Multiplying by 7 alone would repeat after 256 bytes and hide a read from the wrong block.
    // The i / 13 term shifts the pattern: bytes 2048 apart differ by 157 or 158.
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 13) & 0xFF));
    WriteFile(tmp.File("c.bin"), bytes);
    struct Step {
        int32_t pos;  // -1: read on
        int32_t n;
    };
    // With blocks of 2048 bytes the boundaries lie at 2048 and 4096. The steps read within a
    // block, across a boundary (2047 for 3 bytes, 4095 for 2), across a whole block length (10 for
    // 2048), backwards, and up to the exact end (4995 for 5). Two of them run past the end: 200
    // bytes asked at 4900 give 100, and 4000 asked at 4097 give 903.
    const std::vector<Step> steps = {{-1, 1},    {-1, 7},   {-1, 100}, {3, 2},    {4000, 900}, {-1, 200},
                                     {10, 2048}, {2047, 3}, {0, 1},    {2048, 1}, {4990, 5},   {-1, 5},
                                     {12, 1},    {4095, 2}, {-1, 4000}};
    for (int32_t blocks : {1, 5}) {
        ModFiles::File f = nullptr;
        ModFiles::OpenExact(ctx, f, tmp.File("c.bin"), "", "", blocks, 2048);
        ASSERT_NE(f, nullptr);
        int32_t pos = 0;
        for (const Step& s : steps) {
            if (s.pos >= 0) {
                ModFiles::SetPos(ctx, f, s.pos);
                EXPECT_TRUE(ModFiles::Done(ctx));
                pos = s.pos;
            }
            bool done = false;
            const std::string got = Read(f, s.n, done);
            // Near the end substr cuts to the bytes that remain, so want is already the expected
            // short read and its size tells what done must be.
            const std::string want = bytes.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(s.n));
            EXPECT_EQ(got, want) << blocks << " blocks at " << pos;
            EXPECT_EQ(done, want.size() == static_cast<std::size_t>(s.n));
            // Advances by what was delivered, not by what was asked, as the file position does.
            pos += static_cast<int32_t>(got.size());
        }
        ModFiles::SetPos(ctx, f, 100);
        std::string big(3000, '\0');
        int32_t n = 3000;
        ModFiles::ReadBytesUncached(ctx, f, big.data(), n, n);
        EXPECT_EQ(big, bytes.substr(100, 3000));
        bool done = false;
        // The cached read has to continue at 3100, behind the uncached one, and not at the place
        // where the cache last stood.
        EXPECT_EQ(Read(f, 10, done), bytes.substr(3100, 10));
        ModFiles::Close(ctx, f);
    }
}

// The host's data changes under a cached reader of one block: bytes still in
// the loaded block come from the cache, also after a backward SetPos, and
// reading on past the block refills it from the data.
TEST_F(ModFilesTest, OneBlockCacheServesItsBlockAndRefillsIt) {
    std::string data(5000, 'o');
    ModFiles::File f = nullptr;
    ModFiles::OpenExact(ctx, f, MemName(data.data(), nullptr, 5000), "", "", 1, 2048, NameOrigin::Host);
    ASSERT_NE(f, nullptr);
    bool done = false;
    // This read loads the whole first block, bytes 0 to 2047, while the data is still all "o".
    EXPECT_EQ(Read(f, 100, done), std::string(100, 'o'));
    // The file name holds the address of this buffer, so the string must not move; assigning the
    // same length needs no larger buffer.
    data.assign(5000, 'n');
    ModFiles::SetPos(ctx, f, 10);
    EXPECT_TRUE(ModFiles::Done(ctx));
    EXPECT_EQ(Read(f, 20, done), std::string(20, 'o'));
    ModFiles::SetPos(ctx, f, 100);
    // From 100 to 2047 there are 1948 old bytes left in the block. The remaining 10 come from the
    // next block, which is loaded only now and shows the new data.
    EXPECT_EQ(Read(f, 1958, done), std::string(1948, 'o') + std::string(10, 'n'));
    EXPECT_TRUE(done);
    ModFiles::Close(ctx, f);
}

TEST_F(ModFilesTest, ContentsAreTheFileBytesSharedByEveryOpenOfTheFile) {
    WriteFile(tmp.File("c.bin"), "corpus bytes");
    ModFiles::File a = nullptr;
    ModFiles::File b = nullptr;
    ModFiles::OpenExact(ctx, a, tmp.File("c.bin"), "", "", 5, 2048);  // cached, as the corpus opens
    ModFiles::OpenExact(ctx, b, tmp.File("c.bin"), "", "", 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const unsigned char* pa = ModFiles::MapContents(ctx, a);
    ASSERT_NE(pa, nullptr);
    // The mapping is not terminated, so the length is given explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pa), 12), "corpus bytes");
    EXPECT_EQ(ModFiles::MapContents(ctx, b), pa);  // one mapping for the process
    EXPECT_EQ(ModFiles::MapContents(ctx, a), pa);
    ModFiles::Close(ctx, a);
    // The other file's mapping outlives the first close.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ModFiles::MapContents(ctx, b)), 12), "corpus bytes");
    ModFiles::Close(ctx, b);

    // A file rewritten with other bytes gets its own mapping of them.
    WriteFile(tmp.File("c.bin"), "other bytes!");
    ModFiles::OpenExact(ctx, a, tmp.File("c.bin"), "", "", 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ModFiles::MapContents(ctx, a)), 12), "other bytes!");
    ModFiles::Close(ctx, a);

    const char data[] = "in memory";
    ModFiles::AddFileNameMapping(ctx, "m.bin", MemName(data, nullptr, 9), NameOrigin::Host);
    ModFiles::OpenExact(ctx, a, "m.bin", "", "", 0, 0);
    ASSERT_NE(a, nullptr);
    // No copy is made for an in-memory file: the pointer is the host's own data, which must
    // therefore outlive its use.
    EXPECT_EQ(ModFiles::MapContents(ctx, a), reinterpret_cast<const unsigned char*>(data));
    ModFiles::Close(ctx, a);

    ModFiles::OpenWrite(ctx, a, tmp.File("w.bin"), "");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ModFiles::MapContents(ctx, a), nullptr);  // written files are not mapped
    ModFiles::Close(ctx, a);
    EXPECT_EQ(ModFiles::MapContents(ctx, nullptr), nullptr);
}

TEST_F(ModFilesTest, WriteCharKeepsTheLargestSize) {
    ModFiles::File f = nullptr;
    ModFiles::OpenWriteText(ctx, f, tmp.File("t.txt"), "");
    ASSERT_NE(f, nullptr);
    for (char c : std::string("abcd")) ModFiles::WriteChar(ctx, f, c);
    EXPECT_EQ(ModFiles::GetLength(ctx, f), 4);
    // Going back and overwriting "b" leaves the position at 2, yet the length stays 4, since it
    // records the furthest byte written and not the current position.
    ModFiles::SetPos(ctx, f, 1);
    ModFiles::WriteChar(ctx, f, 'X');
    EXPECT_TRUE(ModFiles::Done(ctx));
    EXPECT_EQ(ModFiles::GetLength(ctx, f), 4);
    ModFiles::Flush(ctx, f);
    EXPECT_TRUE(ModFiles::Done(ctx));
    ModFiles::Close(ctx, f);
    ModFiles::OpenExact(ctx, f, tmp.File("t.txt"), "", "", 0, 0);
    bool done = false;
    EXPECT_EQ(Read(f, 10, done), "aXcd");
    ModFiles::Flush(ctx, f);  // not open for writing
    EXPECT_FALSE(ModFiles::Done(ctx));
    ModFiles::Close(ctx, f);
}

TEST_F(ModFilesTest, MappingsAreReplacedAndDeleted) {
    WriteFile(tmp.File("one"), "1");
    WriteFile(tmp.File("two"), "2");
    ModFiles::AddFileNameMapping(ctx, "x", tmp.File("one"));
    // The second mapping of "x" takes the place of the first.
    ModFiles::AddFileNameMapping(ctx, "x", tmp.File("two"));
    // Would lead on from "two" to "one" if targets were looked up again; "x" must stop at "two".
    ModFiles::AddFileNameMapping(ctx, tmp.File("two"), tmp.File("one"));  // a target is not mapped again
    ModFiles::File f = nullptr;
    ModFiles::OpenExact(ctx, f, "x", "", "", 0, 0);
    EXPECT_EQ(NameOf(f), tmp.File("two"));
    ModFiles::Close(ctx, f);

    // A target that does not match brings a warning, but the mapping is removed all the same, as
    // the failed open below shows.
    ModFiles::DeleteFileNameMapping(ctx, "x", "other");
    EXPECT_EQ(cap.Take(), "#### warning: DeleteFileNameMapping: mapped file name does not match\n");
    ModFiles::OpenExact(ctx, f, "x", "", "", 0, 0);
    EXPECT_EQ(f, nullptr);
    ModFiles::DeleteFileNameMapping(ctx, "x", "other");  // no mapping left: nothing happens
    EXPECT_EQ(cap.Take(), "");
}

TEST_F(ModFilesTest, TerminationClosesFilesLeftOpen) {
    const int before = testsupport::OpenDescriptorCount();
    ModFiles::File w = nullptr;
    ModFiles::OpenWrite(ctx, w, tmp.File("left.bin"), "");
    int32_t n = 5;
    ModFiles::WriteBytes(ctx, w, "hello", 5, n);
    ModFiles::File r = nullptr;
    // Opened for reading while the writer is still open, so disposal has one handle of either kind
    // to close.
    ModFiles::OpenExact(ctx, r, tmp.File("left.bin"), "", "", 5, 2048);
    // Makes sure the count reacts to open files at all; otherwise the comparison after disposal
    // would prove nothing.
    EXPECT_GT(testsupport::OpenDescriptorCount(), before);
    // Closes both files and brings the 5 written bytes to disk. The handles w and r are dead from
    // here on.
    m2_defs::DisposeInstance(ctx);
    EXPECT_EQ(testsupport::OpenDescriptorCount(), before);
    EXPECT_EQ(fs::file_size(tmp.File("left.bin")), 5u);
    // TearDown disposes ctx once more, so it needs a live context.
    ctx = m2_defs::NewInstance();
}


TEST_F(ModFilesTest, NamesFromTextAreRefusedWhenAbsoluteUpwardOrSpecial) {
    struct Case {
        std::string name;
        bool allowed;
    };
    // Two dots count only as a complete path component: "a..b/x.isu" passes while "a/.." fails.
    // Names with a special beginning are refused even though they are relative.
    const Case cases[] = {
        {"out.isu", true}, {"dir/out.isu", true}, {"a..b/x.isu", true}, {"", false},
        {"/tmp/x.isu", false}, {"../x.isu", false}, {"a/../x.isu", false}, {"a/..", false},
        {"$mem(1;0;3)", false}, {"MIRTBINADDR 123", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ModFiles::TextNameAllowed(c.name), c.allowed) << c.name;

    // An absolute name opens from the engine but not from text, for reading and for writing.
    const std::string abs = tmp.File("t.txt");
    ModFiles::File f = nullptr;
    // Tried before the engine creates the file, so a refusal here cannot be put down to an
    // existing file.
    ModFiles::OpenWrite(ctx, f, abs, "", NameOrigin::Text);
    EXPECT_EQ(f, nullptr);
    ModFiles::OpenWrite(ctx, f, abs, "");
    ASSERT_NE(f, nullptr);
    ModFiles::Close(ctx, f);
    ModFiles::OpenFile(ctx, f, "", abs, "", "", 0, 0, NameOrigin::Text);
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(ModFiles::Done(ctx));
    // A relative name from text is still found along the path list.
    ModFiles::OpenFile(ctx, f, tmp.Path().string() + "/\n", "t.txt", "", "", 0, 0, NameOrigin::Text);
    EXPECT_NE(f, nullptr);
    ModFiles::Close(ctx, f);
}

}  // namespace
}  // namespace mirt
