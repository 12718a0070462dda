/*
 * Tests the opening and reading of archive members, addressed as the archive's path, a slash and
 * the member name. A test changes the layout, Save builds the archive from it and overwrites the
 * file on disk, and Open then asks for one member; a changed layout has no effect until the next
 * Save. Open uses the file key unless the test passes an access string of its own. Refused
 * archives must yield a null handle, and the tests of damaged ones also compare the number of open
 * descriptors.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/ArchiveWriter.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

using lingwrite::ArchiveLayout;
using lingwrite::BuildArchive;
using testsupport::OpenDescriptorCount;

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ModFiles::Init(ctx);
        sar = tmp.File("voice.sar");
        layout.access = "stored-access";
        layout.members = {{"lw/de.pil", "German lingware bytes"}, {"corpus.sig", std::string(3000, 'x')},
                        {"empty", ""}};
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    // A failed ASSERT returns only from Save, and the test would continue with whatever file is on
    // disk.
    void Save() { ASSERT_TRUE(lingwrite::WriteBytesToFile(sar, BuildArchive(ctx, layout))); }

    ModFiles::File Open(const std::string& member, std::string_view access = ModFiles::FileKey()) {
        ModFiles::File f = nullptr;
        ModFiles::OpenExact(ctx, f, sar + "/" + member, "", access, 0, 0);
        // Checked on each open made through this helper: Done has to agree with the handle, for
        // successes and failures alike.
        EXPECT_EQ(ModFiles::Done(ctx), f != nullptr);
        return f;
    }

    std::string Read(ModFiles::File f, int32_t n, bool& done) { return testsupport::ReadText(ctx, f, n, done); }

    InstanceContext* ctx = nullptr;
    testsupport::TempDir tmp;
    std::string sar;
    ArchiveLayout layout;
    platform::ConsoleCapture cap;
};

TEST_F(ArchiveTest, MemberReadsLikeAPlainFileAndStopsAtItsEnd) {
    Save();
    ModFiles::File f = Open("lw/de.pil");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ModFiles::GetLength(ctx, f), 21);
    char name[600];
    ModFiles::GetName(ctx, f, name, sizeof name);
    EXPECT_EQ(std::string(name), sar + "/lw/de.pil");

    bool done = false;
    EXPECT_EQ(Read(f, 6, done), "German");
    EXPECT_TRUE(done);
    // Of the 21 bytes 15 are left, so a request for 100 returns those and clears done.
    EXPECT_EQ(Read(f, 100, done), " lingware bytes");  // never the bytes after the member
    EXPECT_FALSE(done);
    EXPECT_EQ(Read(f, 1, done), "");
    EXPECT_FALSE(done);

    ModFiles::SetPos(ctx, f, 0);
    EXPECT_TRUE(ModFiles::Done(ctx));
    EXPECT_EQ(Read(f, 21, done), "German lingware bytes");
    EXPECT_TRUE(done);
    // Position 22 lies one past the size of 21. After the refusal there is still nothing to read,
    // because the previous read had stopped at the end.
    ModFiles::SetPos(ctx, f, 22);  // past the end
    EXPECT_FALSE(ModFiles::Done(ctx));
    EXPECT_EQ(Read(f, 1, done), "");

    int32_t n = 1;
    ModFiles::WriteBytes(ctx, f, "z", 1, n);  // members are read-only
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(ModFiles::Done(ctx));
    ModFiles::Close(ctx, f);
    EXPECT_TRUE(ModFiles::Done(ctx));

    ModFiles::File g = Open("corpus.sig");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Read(g, 3000, done), std::string(3000, 'x'));
    ModFiles::Close(ctx, g);
    // A member without bytes still exists: the open succeeds with length 0, unlike that of an
    // unknown member.
    ModFiles::File e = Open("empty");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ModFiles::GetLength(ctx, e), 0);
    ModFiles::Close(ctx, e);
}

TEST_F(ArchiveTest, AccessStringMustMatchUnlessItIsTheFileKey) {
    Save();
    ModFiles::File f = Open("lw/de.pil");
    EXPECT_NE(f, nullptr);
    ModFiles::Close(ctx, f);
    f = Open("lw/de.pil", "stored-access");
    EXPECT_NE(f, nullptr);
    ModFiles::Close(ctx, f);
    // One character short, one too many and a change of case are each refused, so the comparison
    // is exact and covers the full length.
    for (std::string_view wrong : {"stored-acces", "stored-access!", "STORED-ACCESS", ""}) {
        EXPECT_EQ(Open("lw/de.pil", wrong), nullptr) << wrong;
    }
    layout.access.clear();
    Save();
    f = Open("lw/de.pil", "");
    EXPECT_NE(f, nullptr);
    ModFiles::Close(ctx, f);
}

TEST_F(ArchiveTest, IdentificationTextMustEndWithinTheFirst2000Bytes) {
    // With this prefix the identification text ends exactly at byte 2000. One more prefix byte
    // moves its last character out of the range and the archive is no longer recognised.
    layout.prefix = std::string(2000 - ModFiles::kIdentLen, '\x05');
    Save();
    ModFiles::File f = Open("lw/de.pil");
    EXPECT_NE(f, nullptr);
    ModFiles::Close(ctx, f);
    layout.prefix.push_back('\x05');
    Save();
    EXPECT_EQ(Open("lw/de.pil"), nullptr);
}

TEST_F(ArchiveTest, UnknownMembersAndOtherNamesFail) {
    Save();
    EXPECT_EQ(Open("lw/fr.pil"), nullptr);
    // Only the last part of a stored name; a member is found by its full name.
    EXPECT_EQ(Open("de.pil"), nullptr);
    EXPECT_EQ(Open(""), nullptr);
    ModFiles::File f = nullptr;
    ModFiles::OpenExact(ctx, f, tmp.File("other.sar/lw/de.pil"), "", ModFiles::FileKey(), 0, 0);
    EXPECT_EQ(f, nullptr);
}

TEST_F(ArchiveTest, LargeBucketTableAndReadHeaderFields) {
    // The reader must take the table size from the archive, since a member's bucket depends on it.
    layout.buckets = 1731;
    Save();
    ModFiles::File f = Open("lw/de.pil");
    ASSERT_NE(f, nullptr);
    ModFiles::Close(ctx, f);

    // Without a member behind it the archive opens as an ordinary file, which is what
    // ReadArchiveHeader works on here.
    ModFiles::OpenExact(ctx, f, sar, "", "", 0, 0);
    ASSERT_NE(f, nullptr);
    char header[1100], os[32], type[32], info[32];
    int32_t plang, day, month, year, maj, min;
    EXPECT_TRUE(ModFiles::ReadArchiveHeader(ctx, f, header, sizeof header, os, sizeof os, plang, day, month, year,
                                            type, sizeof type, maj, min, info, sizeof info));
    EXPECT_EQ(std::string(os), "Linux");
    EXPECT_EQ(std::string(type), "SAR");
    EXPECT_EQ(std::string(info), "test");
    EXPECT_EQ(plang, 1);
    EXPECT_EQ(year, 2026);
    EXPECT_EQ(min, 3);
    ModFiles::Close(ctx, f);
}

// A name of len bytes in the directory chain of "lw/de.pil" (101 buckets).
std::string NameInChainOf(std::size_t len) {
    std::string name(len, 'n');
    // Changes only the last character until the bucket matches, so the length stays at len, which
    // must be at least 1. Sharing the bucket puts the name into the chain that a lookup of
    // "lw/de.pil" walks; in another chain its length would not be noticed.
    for (char c = '0'; ModFiles::MemberBucket(name, 101) != ModFiles::MemberBucket("lw/de.pil", 101);) name.back() = c++;
    return name;
}

// Lengths at their limits still open; past them, and in every damaged
// archive, the open fails and leaves no file open.
TEST_F(ArchiveTest, ChangedLayoutsOpenOnlyWithinTheLimits) {
    struct Case {
        const char* what;
        void (*change)(ArchiveLayout&);
        bool opens;
    };
    // The limits come in pairs, one value at the limit and one a single byte above: 1024 for the
    // header, 512 for the access string and for a name. The overlong name belongs to another
    // member, yet it makes the open of "lw/de.pil" fail because both share a chain.
    const Case cases[] = {
        {"header of 1024",
         [](ArchiveLayout& s) {
             s.header = lingwrite::DefaultArchiveHeader();
             // Pads with blanks behind the last field, so only the length differs from the default
             // header.
             s.header.resize(1024, ' ');
         },
         true},
        {"header above 1024",
         [](ArchiveLayout& s) {
             s.header = lingwrite::DefaultArchiveHeader();
             s.header.resize(1025, ' ');
         },
         false},
        {"access of 512", [](ArchiveLayout& s) { s.access = std::string(512, 'a'); }, true},
        {"access above 512", [](ArchiveLayout& s) { s.access = std::string(513, 'a'); }, false},
        {"name of 512", [](ArchiveLayout& s) { s.members.insert(s.members.begin(), {NameInChainOf(512), "a"}); },
         true},
        {"name above 512",
         [](ArchiveLayout& s) { s.members.insert(s.members.begin(), {NameInChainOf(513), "a"}); }, false},
        {"file type", [](ArchiveLayout& s) { s.header = lingwrite::DefaultArchiveHeader("BIN"); }, false},
        {"field order",
         [](ArchiveLayout& s) {
             // PLANG stands before OS here; the fields must come in their fixed order even when
             // they are all present.
             s.header = "PLANG 1 x OS Linux x DAY 26 x MONTH 12 x YEAR 2026 x FILETYPE SAR x MAJVERS 4 x "
                        "MINVERS 3 x INFO test x";
         },
         false},
        {"missing field", [](ArchiveLayout& s) { s.header = "OS Linux x PLANG 1 x DAY 26 x"; }, false},
        {"bucket count", [](ArchiveLayout& s) { s.buckets = 100; }, false},
        {"reserved word", [](ArchiveLayout& s) { s.reserved = 1; }, false},
        {"member not in its chain", [](ArchiveLayout& s) { s.members.erase(s.members.begin()); }, false},
    };
    const int before = OpenDescriptorCount();
    for (const Case& c : cases) {
        const ArchiveLayout saved = layout;
        c.change(layout);
        Save();
        // The file is already written, so the layout can be restored; the next case then starts
        // from the undamaged one.
        layout = saved;
        ModFiles::File f = Open("lw/de.pil");
        EXPECT_EQ(f != nullptr, c.opens) << c.what;
        bool done = false;
        // A refused archive leaves f null, and reading from that gives an empty text, so one check
        // serves both outcomes.
        EXPECT_EQ(Read(f, 21, done), c.opens ? "German lingware bytes" : "") << c.what;
        ModFiles::Close(ctx, f);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// A directory whose offsets point outside the file: the open fails.
TEST_F(ArchiveTest, OffsetsOutsideTheFileFail) {
    Save();
    std::string bytes = BuildArchive(ctx, layout);
    const int before = OpenDescriptorCount();
    // Losing just the last byte must already fail at the open and not at a later read. The archive
    // contains a member of 3000 bytes, so the second subtraction cannot wrap around.
    for (std::size_t cut : {bytes.size() - 1, bytes.size() - 3000, bytes.size() / 2}) {
        ASSERT_TRUE(lingwrite::WriteBytesToFile(sar, bytes.substr(0, cut)));
        ModFiles::File f = Open("corpus.sig");
        EXPECT_EQ(f, nullptr) << cut;
        ModFiles::Close(ctx, f);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(ArchiveTest, ArchiveNameIsMappedButMemberNameIsNot) {
    Save();
    ModFiles::AddFileNameMapping(ctx, "alias.sar", sar);
    ModFiles::File f = nullptr;
    ModFiles::OpenExact(ctx, f, "alias.sar/lw/de.pil", "", ModFiles::FileKey(), 0, 0);
    ASSERT_NE(f, nullptr);
    char name[600];
    ModFiles::GetName(ctx, f, name, sizeof name);
    // The name is kept as it was asked for, alias included, whereas a mapped plain file reports
    // its target.
    EXPECT_EQ(std::string(name), "alias.sar/lw/de.pil");
    ModFiles::Close(ctx, f);
    // Mappings apply to the archive's file name only. If the member part were mapped too,
    // "lw/it.pil" would open the German member.
    ModFiles::AddFileNameMapping(ctx, "lw/it.pil", "lw/de.pil");
    EXPECT_EQ(Open("lw/it.pil"), nullptr);
}

}  // namespace
}  // namespace mirt
