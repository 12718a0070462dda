/*
 * Checks BuildKalVoiceParts from source files on disk to the records it hands back. The fixture
 * writes a two-diphone group file and a duration list into a temporary directory, then runs the
 * build inside an instance of its own. One test checks the signal file and the corpus, selection
 * and template records; the other takes away or damages one source at a time and expects an error
 * and no signal file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tools/lingwrite/ArchiveWriter.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tests/support/TempDir.h"
#include "tools/voicebuild/corpus/KalParams.h"
#include "tools/voicebuild/corpus/KalVoiceParts.h"
#include "tools/voicebuild/corpus/tests/GroupFileWriter.h"

namespace mirt::voicebuild {
namespace {

class KalVoicePartsTest : public ::testing::Test {
protected:
    // The lambda's result becomes the result of Build, so a false from the builder reaches the
    // test along with its error text.
    bool Build(const KalSources& sources, KalVoiceParts& parts, std::string& error) {
        return lingwrite::WriteInOwnInstance("Build", [&](InstanceContext* c) {
            return BuildKalVoiceParts(c, sources, DefaultKalSymbols(), {}, dir.File("kal.sig"), parts, error);
        });
    }
    // Each call writes both files afresh in sound form; a test that needs a fault starts from
    // these. EXPECT is used because ASSERT cannot return from a function with a result.
    KalSources Sources() {
        const std::vector<test::SynthDiphone> ds = {test::Silent("pau-aa", 5, 2, 160), test::Silent("aa-pau", 5, 2, 160)};
        EXPECT_TRUE(lingwrite::WriteBytesToFile(dir.File("g.group"), test::WriteGroup(ds).bytes));
        EXPECT_TRUE(lingwrite::WriteBytesToFile(dir.File("d.scm"), "(set! kal_durs '((aa 0.1 0.02) (pau 0.2 0.1)))"));
        return {dir.File("g.group"), dir.File("d.scm")};
    }

    // GoogleTest makes a new fixture for each test, so no kal.sig from another test is found here.
    testsupport::TempDir dir;
};

TEST_F(KalVoicePartsTest, WritesTheSignalAndGivesTheRecords) {
    KalVoiceParts parts;
    std::string error;
    ASSERT_TRUE(Build(Sources(), parts, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(dir.File("kal.sig")));
    EXPECT_EQ(parts.diphones, 2);
    // The description keeps the bare file name, although the build was given the full path.
    EXPECT_EQ(parts.corpus.descr.text1, "kal.sig");
    EXPECT_EQ(parts.corpus.descr.selectionMode, 0);
    EXPECT_EQ(parts.corpus.elements.eles.size(), 4u);
    EXPECT_EQ(parts.corpus.elements.memPairHeads.size(), 3471u);
    // Two units for each diphone, with number 3 left out between the two diphones.
    EXPECT_EQ(parts.corpus.units.unitNumbers, (std::vector<int32_t>{1, 2, 4, 5}));
    EXPECT_EQ(parts.corpus.units.scalars.codingType, 0);
    EXPECT_TRUE(parts.corpus.units.hasPositions);
    EXPECT_TRUE(parts.corpus.units.hasHalfLengths);
    EXPECT_EQ(USelWord(parts.uselParams, 0), 1);
    // The mean of 0.1 s times 1.1 is 110 ms, stored negated; the pause gets no entry.
    EXPECT_EQ(parts.templates.seq3, (std::vector<int16_t>{-1, -110, 0, 3, -1}));  // "aa" is symbol 3
}

TEST_F(KalVoicePartsTest, ReportsMissingOrDamagedSources) {
    KalSources s = Sources();
    KalVoiceParts parts;
    std::string error;
    EXPECT_FALSE(Build({s.groupFile, dir.File("none.scm")}, parts, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_FALSE(Build({dir.File("none.group"), s.durationFile}, parts, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // The group file is sound this time, yet the bad list must still keep the signal from being
    // written.
    ASSERT_TRUE(lingwrite::WriteBytesToFile(s.durationFile, "(set! kal_durs '((aa 0.1)))"));
    EXPECT_FALSE(Build(s, parts, error));
    EXPECT_NE(error.find("d.scm: malformed"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.File("kal.sig")));
}

}  // namespace
}  // namespace mirt::voicebuild
