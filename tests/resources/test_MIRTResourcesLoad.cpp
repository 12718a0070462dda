/*
 * Checks how lingware is found, loaded, counted and freed, whether it comes from package files,
 * memory images or configuration blocks. A typical test starts the resources on a temporary data
 * directory, writes small packages there, loads them and compares the chain of records with their
 * user counts and marks. Loading a language detection package also creates a configuration record
 * that counts as a user of it, so a file loaded once has the count 2. Packages pulled in by
 * references carry an unload mark and go with the file that needed them. Where a test starts the
 * resources twice, it terminates them in between.
 */
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lingware/MIRTPIL.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "tests/resources/ResourcesFixture.h"
#include "tools/lingwrite/MemImageWriter.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
namespace R = MIRTResources;
using KD::LwType;
using R::LwRecordKind;
using testsupport::RecordView;
using testsupport::WritePackage;

// Package type numbers for WritePackage and PackageImage. Type 1 can be a configuration's main
// file and gets a configuration record of its own; type 9 is refused as a main file and serves
// here as the target of references.
constexpr int32_t kLangDet = 1;
constexpr int32_t kTextAna = 9;

class Loading : public testsupport::ResourcesTest {
protected:
    // Several tests check that a failed load leaves this null, also after an earlier call has used
    // it.
    R::LingwareRecord* handle = nullptr;
};

// The bytes of an image holding a package head of pkgType and two names: a KB
// array whose content words are distances from its start, then the records.
std::string PackageImage(InstanceContext* ctx, int32_t pkgType, const std::string& name1, const std::string& name2) {
    // Three entries are filled: the package head and two names. The fourth keeps the zero bytes
    // that data is created with. The records start right behind the four entries, at kRecords.
    constexpr std::size_t kEntries = 4;
    constexpr std::size_t kRecords = kEntries * sizeof(MIRTPIL::KbEntry);
    std::string data(kRecords + sizeof(KD::PkgRefRecord) + 2 * 24, '\0');
    auto* entries = reinterpret_cast<MIRTPIL::KbEntry*>(data.data());
    auto* head = reinterpret_cast<KD::PkgRefRecord*>(data.data() + kRecords);
    head->pkgType = pkgType;
    entries[0] = {KD::KBUse::KBUseImpl, KD::KBType::KBTypePkgStart, {kRecords}};
    const std::string* names[2] = {&name1, &name2};
    for (std::size_t i = 0; i < 2; ++i) {
        // Name i lies behind the head record in a slot of 24 bytes, so the second one starts 24
        // bytes after the first. The same distance goes into the entry, which is why both use at.
        const std::size_t at = kRecords + sizeof(KD::PkgRefRecord) + 24 * i;
        BoundedText(reinterpret_cast<KD::PkgAttribRecord*>(data.data() + at)->name).Assign(*names[i]);
        entries[i + 1] = {KD::KBUse::KBUseImpl, KD::KBType::KBTypePkgAttrib, {at}};
    }
    lingwrite::ImageSpec spec;
    spec.data = data;
    // The entry array lies at distance 0, so the root address is the image's base itself.
    spec.root = spec.oldBase;
    return lingwrite::ImageBytes(ctx, spec);
}

TEST_F(Loading, AnEmptyNameFindsTheImageUnlessMirtPilIsThere) {
    ASSERT_EQ(Start(), 0);
    WriteFile("mirt.bin", PackageImage(ctx, kLangDet, "img", "de-DE"));
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", "", handle), 0) << ErrorMessage();
    EXPECT_EQ(View(handle->name, R::kRecordNameLen), tmp.File("mirt.bin"));
    EXPECT_EQ(View(handle->descr.attribName1, KD::kAttribNameLen), "img");
    EXPECT_NE(handle->memory, nullptr);
    EXPECT_EQ(resources->totalMemory, handle->memorySize);
    // The image lives in the memory block held by its record, whose size alone makes up the total,
    // and nothing is taken from permanent memory.
    EXPECT_TRUE(MIRTMem::IsPermanentMemEmpty(ctx));
    ASSERT_EQ(R::TerminateResources(ctx, resources), 0);

    ASSERT_EQ(Start(), 0);
    // mirt.bin is still in the directory, so this load also shows that mirt.pil is preferred when
    // both exist.
    WritePackage(ctx, tmp.File("mirt.pil"), kLangDet, "ld", "de-DE");
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", "", handle), 0) << ErrorMessage();
    ASSERT_NE(handle, nullptr);
    const std::string file = tmp.File("mirt.pil");
    // The count 2 is made of the load itself and the configuration created with it. That
    // configuration has no user of its own yet, hence 0, and is named after the file path, cut to
    // 40 characters.
    const std::vector<RecordView> expected = {
        {file, LwRecordKind::lingware, LwType::LwLangDet, 2, false},
        {file.substr(0, 40), LwRecordKind::configuration, LwType::LwLangDetConfig, 0, false},
    };
    EXPECT_EQ(Records(), expected);
    EXPECT_EQ(handle, resources->firstLw);
    EXPECT_GT(resources->totalMemory, 0);
    EXPECT_EQ(resources->totalMemory, handle->memorySize);
    auto* config = static_cast<R::LangDetConfig*>(resources->lastLw->descr.typeArea[0]);
    // The configuration shares the knowledge list of the lingware record by pointer, so it is
    // usable only as long as that record exists.
    EXPECT_EQ(config->kbList, handle->descr.kbList);
    EXPECT_EQ(console.Take(), "");
}

TEST_F(Loading, AHostsMemoryImageIsTakenWithoutAFileTest) {
    ASSERT_EQ(Start(), 0);
    const std::string bytes = PackageImage(ctx, kLangDet, "mem", "de");
    // The image is placed in 64-bit words to give it 8-byte alignment, which a string's bytes do
    // not promise. The size is rounded up: 17 bytes would take (17 + 7) / 8 = 3 words.
    std::vector<uint64_t> placed((bytes.size() + 7) / 8);
    std::memcpy(placed.data(), bytes.data(), bytes.size());
    // The address follows the keyword as a decimal number. The whole text becomes the record's
    // name, and that is how the second load below finds the same record and does not take the
    // image again.
    const std::string name = "MIRTBINADDR " + std::to_string(reinterpret_cast<uintptr_t>(placed.data()));
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", name, handle), 0) << ErrorMessage();
    EXPECT_EQ(View(handle->name, R::kRecordNameLen), name);
    EXPECT_EQ(View(handle->descr.attribName1, KD::kAttribNameLen), "mem");
    // A relocatable image is moved into memory of the engine's own, which the record holds.
    EXPECT_NE(handle->memory, nullptr);
    EXPECT_EQ(resources->totalMemory, handle->memorySize);
    R::LingwareRecord* again = nullptr;
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", name, again), 0);
    EXPECT_EQ(again, handle);
}

TEST_F(Loading, SearchPathsComeFromTheBlockOrFromTheGivenPaths) {
    ASSERT_EQ(Start("voice 'v' (\n MIRTLINGWAREPATH = 'lw/'\n MIRTSIGGENPATH = 'sg/'\n)\n"), 0);
    struct Case {
        std::string block, pathParam, fallback, pathA, pathB, path;
    };
    const std::string data = DataPathList();
    // A path found in the block, under the parameter or else its fallback, replaces the rest:
    // "sg/" or "lw/" stands alone. Otherwise pathB comes first, then pathA, then the data path,
    // and a directory already listed is dropped: "b/" with "a/\nb/" gives b/, a/ and the data
    // path.
    const std::vector<Case> cases = {
        {"v", "MIRTSIGGENPATH", "MIRTLINGWAREPATH", "a/", "", "sg/"},
        {"v", "MIRTTEXTANAPATH", "MIRTLINGWAREPATH", "a/", "", "lw/"},
        {"v", "MIRTTEXTANAPATH", "", "a/\nb/", "b/", "b/\na/\n" + data},
        {"", "MIRTLINGWAREPATH", "", "a/", "", "a/\n" + data},
        {"v", "", "", "", "", data},
    };
    for (const Case& c : cases) {
        char path[R::kPathLen];
        R::BuildLwSearchPath(ctx, resources, c.block, c.pathParam, c.fallback, c.pathA, c.pathB, path);
        EXPECT_EQ(View(path, R::kPathLen), c.path) << c.block << " " << c.pathParam;
    }
    char path[R::kPathLen];
    // Without resources there is neither a block nor a data path, so the given path is what
    // remains.
    R::BuildLwSearchPath(ctx, nullptr, "v", "MIRTSIGGENPATH", "", "a/", "", path);
    EXPECT_EQ(View(path, R::kPathLen), "a/\n");
    EXPECT_EQ(MIRTOS::GetWarningCount(ctx), 0);
    // The 2000 characters of pathA do not fit. That path is left out whole, not cut, with one
    // warning, while pathB before it and the data path after it are kept.
    R::BuildLwSearchPath(ctx, resources, "", "", "", std::string(2000, 'x'), std::string(100, 'y'), path);
    EXPECT_EQ(View(path, R::kPathLen), std::string(100, 'y') + "\n" + data);
    EXPECT_EQ(MIRTOS::GetWarningCount(ctx), 1);
}

TEST_F(Loading, AMissingFileNamesTheLastTriedNameAndThePath) {
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(R::LoadLingware(ctx, resources, "extra/", "", handle), MIRTErr::kFileNotFound);
    EXPECT_EQ(handle, nullptr);
    // An empty name is tried as mirt.pil and then mirt.bin, so the message names the second. The
    // path shows the given directory ahead of the data directory.
    EXPECT_EQ(ErrorMessage(), "lingware file 'mirt.bin' (last tried file name) using path 'extra/; " +
                                  tmp.Entry() + "' not found");
    EXPECT_EQ(R::LoadLingware(ctx, resources, "", "none.pil", handle), MIRTErr::kFileNotFound);
    EXPECT_EQ(ErrorMessage(), "lingware file 'none.pil' (last tried file name) using path '" + tmp.Entry() +
                                  "' not found");
    EXPECT_TRUE(Records().empty());
}

TEST_F(Loading, FileParametersAreTriedWithTheirNumberedVariants) {
    // A numbered variant is tried when the file before it is missing. In 'both' the search ends at
    // ld.pil; in 'none' it runs out, and the message names the last variant.
    ASSERT_EQ(Start("cfg 'both' (\n MIRTMAINFILE = 'gone.pil'\n MIRTMAINFILE_1 = 'ld.pil'\n)\n"
                    "cfg 'none' (\n MIRTMAINFILE = 'gone.pil'\n MIRTMAINFILE_1 = 'alsogone.pil'\n)\n"
                    "cfg 'addr' ( MIRTMAINFILE = 'MIRTBINADDR 4096' )\n"),
              0);
    WritePackage(ctx, tmp.File("ld.pil"), kLangDet, "ld", "de");
    ASSERT_EQ(R::LoadConfiguration(ctx, resources, "both", handle), 0) << ErrorMessage();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(View(handle->name, R::kRecordNameLen), "both");
    // The count is 1 because the configuration was asked for by name. One created along with
    // LoadLingware starts at 0.
    EXPECT_EQ(handle->userCount, 1);
    ASSERT_EQ(handle->depCount, 1);
    EXPECT_EQ(View(handle->deps[0]->name, R::kRecordNameLen), tmp.File("ld.pil"));

    EXPECT_EQ(R::LoadConfiguration(ctx, resources, "none", handle), MIRTErr::kFileNotFound);
    EXPECT_EQ(ErrorMessage(), "lingware file 'alsogone.pil' (last tried file name) using path '" + tmp.Entry() +
                                  "' not found");
    // A configuration value is a file name, never a memory address.
    EXPECT_EQ(R::LoadConfiguration(ctx, resources, "addr", handle), MIRTErr::kFileNotFound);
    EXPECT_EQ(ErrorMessage(), "lingware file 'MIRTBINADDR 4096' (last tried file name) using path '" +
                                  tmp.Entry() + "' not found");
    // The two records are 'both' and its main file; the failed configurations added none.
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(Loading, ConfigurationsAreReusedByNameWithoutRegardToCase) {
    ASSERT_EQ(Start("cfg 'Det' ( MIRTLINGWAREPATH = '" + tmp.Entry() + "sub/'\n MIRTMAINFILE = 'ld.pil'\n)\n"), 0);
    // The block's path leads into sub, so ld.pil is found there although the data directory itself
    // has no such file.
    std::filesystem::create_directory(tmp.Path() / "sub");
    WritePackage(ctx, tmp.File("sub/ld.pil"), kLangDet, "ld", "de");
    R::LingwareRecord* first = nullptr;
    ASSERT_EQ(R::LoadConfiguration(ctx, resources, "Det", first), 0) << ErrorMessage();
    ASSERT_EQ(R::LoadConfiguration(ctx, resources, "DET", handle), 0);
    EXPECT_EQ(handle, first);
    // The second load counts on the configuration alone. Its file keeps the count 1, for the one
    // configuration that uses it, and has no unload mark because it is a main file and not a
    // reference.
    EXPECT_EQ(handle->userCount, 2);
    EXPECT_EQ(handle->deps[0]->userCount, 1);
    EXPECT_FALSE(handle->deps[0]->unloadMark);
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(Loading, ConfigurationErrors) {
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(R::LoadConfiguration(ctx, resources, "x", handle), MIRTErr::kFileNotFound);
    EXPECT_EQ(ErrorMessage(), "no configuration information available");
    // The next part needs a configuration text, which is taken in at the start, so the resources
    // are started afresh.
    ASSERT_EQ(R::TerminateResources(ctx, resources), 0);

    ASSERT_EQ(Start("cfg 'nomain' ( X = 'y' )\ncfg 'ta' ( MIRTMAINFILE = 'ta.pil' )\n"), 0);
    WritePackage(ctx, tmp.File("ta.pil"), kTextAna, "ta", "de");
    struct Case {
        std::string name;
        int32_t status;
        std::string message;
    };
    // The first two cases fail before a file is looked for. The third finds ta.pil and refuses it
    // for its type, so the check for no records also shows that nothing of this file is kept.
    const std::vector<Case> cases = {
        {"other", MIRTErr::kFileNotFound, "configuration 'other' not found in configuration file"},
        {"nomain", MIRTErr::kFileNotFound,
         "missing main file definition in configuration 'nomain' (missing parameter MIRTMAINFILE)"},
        {"ta", MIRTErr::kIncompatible, "lingware file 'ta.pil' is not appropriate as configuration main file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(R::LoadConfiguration(ctx, resources, c.name, handle), c.status) << c.name;
        EXPECT_EQ(ErrorMessage(), c.message);
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_TRUE(Records().empty());
}

TEST_F(Loading, AutomaticPackagesAreTriedOnceAndAnnouncedOnlyWhenPresent) {
    ASSERT_EQ(Start(), 0);
    WritePackage(ctx, tmp.File("main.pil"), kLangDet, "main", "de");
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", "main.pil", handle), 0) << ErrorMessage();
    EXPECT_EQ(console.Take(), "");
    EXPECT_EQ(Records().size(), 2u);
    ASSERT_EQ(R::TerminateResources(ctx, resources), 0);

    // The parameter stands outside a block and replaces the file name for one automatic package.
    // The other one is found under its default name pxpauto.pil in the data directory.
    ASSERT_EQ(Start("MIRTLDPAUTOFILE = '" + tmp.File("det.pil") + "'\n"), 0);
    WritePackage(ctx, tmp.File("pxpauto.pil"), kLangDet, "pxp", "x");
    WritePackage(ctx, tmp.File("det.pil"), kLangDet, "det", "de");
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", "main.pil", handle), 0) << ErrorMessage();
    // Automatic packages are announced in the order they are loaded; main.pil, which the caller
    // asked for, is not.
    EXPECT_EQ(console.Take(), "loaded lingware file '" + tmp.File("pxpauto.pil") + "'\nloaded lingware file '" +
                                  tmp.File("det.pil") + "'\n");
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", "main.pil", handle), 0);
    EXPECT_EQ(console.Take(), "");
    // Three pairs of a package and its configuration. The automatic ones come first, so main.pil
    // is record 4, and its count 3 is two loads plus its configuration.
    const std::vector<LwType> types = {LwType::LwLangDet, LwType::LwLangDetConfig, LwType::LwLangDet,
                                       LwType::LwLangDetConfig, LwType::LwLangDet, LwType::LwLangDetConfig};
    std::vector<LwType> seen;
    for (const RecordView& r : Records()) seen.push_back(r.lwType);
    EXPECT_EQ(seen, types);
    EXPECT_EQ(Records()[4].userCount, 3);
}

TEST_F(Loading, AFileLoadedTwiceKeepsItsConfigurationsUntilItsLastUnload) {
    ASSERT_EQ(Start(), 0);
    WritePackage(ctx, tmp.File("ld.pil"), kLangDet, "ld", "de");
    R::LingwareRecord* second = nullptr;
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", "ld.pil", handle), 0) << ErrorMessage();
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", "ld.pil", second), 0);
    EXPECT_EQ(second, handle);
    // Two loads and the configuration make 3.
    EXPECT_EQ(handle->userCount, 3);
    ASSERT_EQ(Records().size(), 2u);

    // The count drops from 3 to 2, so the records stay and the caller's handle is cleared. The
    // next unload leaves the configuration as the sole user, which does not keep the file alive:
    // both records go and the memory total returns to 0.
    ASSERT_EQ(R::UnloadLingware(ctx, resources, second), 0);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_FALSE(Records()[1].marked);
    ASSERT_EQ(R::UnloadLingware(ctx, resources, handle), 0);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(resources->totalMemory, 0);

    R::LingwareRecord* stale = nullptr;
    EXPECT_EQ(R::UnloadLingware(ctx, resources, stale), MIRTErr::kInternal);
    EXPECT_EQ(ErrorMessage(), "illegal lingware handle used in function call");
}

TEST_F(Loading, ReferencedPackagesAreLoadedAlongTheirParametersAndFreedWithTheirMain) {
    ASSERT_EQ(Start("cfg 'det' ( MIRTMAINFILE = 'main.pil'\n MIRTTEXTANAFILE = 'ta_special'\n)\n"), 0);
    // The reference "ta" leads to ta.pil. Its last text is de-DE where the package has de-AT, and
    // the load succeeds all the same.
    WritePackage(ctx, tmp.File("main.pil"), kLangDet, "main", "de", {{kTextAna, "ta", "ta", "de-DE"}});
    WritePackage(ctx, tmp.File("ta.pil"), kTextAna, "ta", "de-AT");
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", "main.pil", handle), 0) << ErrorMessage();
    // The configuration comes last because it is made after the references are loaded. The mark on
    // ta.pil lets the single unload below free it together with main.pil.
    std::vector<RecordView> expected = {
        {tmp.File("main.pil"), LwRecordKind::lingware, LwType::LwLangDet, 2, false},
        {tmp.File("ta.pil"), LwRecordKind::lingware, LwType::LwTextAna, 1, true},
        {tmp.File("main.pil").substr(0, 40), LwRecordKind::configuration, LwType::LwLangDetConfig, 0, false},
    };
    EXPECT_EQ(Records(), expected);
    ASSERT_EQ(R::UnloadLingware(ctx, resources, handle), 0);
    EXPECT_TRUE(Records().empty());

    // Inside a configuration block the reference is found by the block's file parameter.
    WritePackage(ctx, tmp.File("ta_special"), kTextAna, "ta", "de");
    // The failure is the proof: the message names ta_special although ta.pil is still there, so
    // the block's parameter was used. main.pil, already loaded by then, is freed again.
    ASSERT_EQ(R::LoadConfiguration(ctx, resources, "det", handle), MIRTErr::kInternal);
    EXPECT_EQ(ErrorMessage(), "illegal lingware data type specified for text file '" + tmp.File("ta_special") + "'");
    EXPECT_TRUE(Records().empty());
}

TEST_F(Loading, CorruptFilesLeaveNothingBehind) {
    ASSERT_EQ(Start(), 0);
    WriteFile("bad.pil", "MIRT but no lingware at all");
    WritePackage(ctx, tmp.File("illegal.pil"), 8, "x", "y");
    // This file is sound itself but refers to bad.pil, so the load fails after its main record
    // exists, and that record has to be undone as well.
    WritePackage(ctx, tmp.File("refbad.pil"), kLangDet, "main", "de", {{kTextAna, "bad", "", ""}});
    for (const char* name : {"bad.pil", "illegal.pil", "refbad.pil"}) {
        // The error codes differ between the files, so the loop checks just that the status is
        // negative. The exact code and message for the illegal type 8 are checked after it.
        EXPECT_LT(R::LoadLingware(ctx, resources, "", name, handle), 0) << name;
        EXPECT_EQ(handle, nullptr);
        EXPECT_TRUE(Records().empty()) << name;
        EXPECT_EQ(resources->totalMemory, 0);
        EXPECT_TRUE(MIRTMem::IsPermanentMemEmpty(ctx));
    }
    EXPECT_EQ(R::LoadLingware(ctx, resources, "", "illegal.pil", handle), MIRTErr::kIncompatible);
    EXPECT_EQ(ErrorMessage(), "illegal lingware package type (8)");
}

TEST_F(Loading, EntryPointsRefuseDeadResources) {
    R::ResourcesRecord dead{};
    // The tag alone decides whether a record is accepted. The record has no other content, so it
    // has to be refused before its lists or paths are used.
    dead.tag = -R::kResourcesTag;
    EXPECT_EQ(R::LoadLingware(ctx, &dead, "", "", handle), MIRTErr::kInternal);
    EXPECT_EQ(R::LoadConfiguration(ctx, nullptr, "x", handle), MIRTErr::kInternal);
    EXPECT_EQ(ErrorMessage(), "invalid resources handle specified");
}

// The records of one instance that loads the files, as names and counts.
std::vector<RecordView> LoadInOwnInstance(const std::string& dataPath) {
    InstanceContext* ctx = m2_defs::NewInstance();
    platform::ConsoleCapture console;
    R::ResourcesRecord* resources = nullptr;
    R::LingwareRecord* handle = nullptr;
    std::vector<RecordView> seen;
    // Repeating the whole cycle gives two threads running this function time to overlap. Just the
    // first round is recorded.
    for (int round = 0; round < 20; ++round) {
        R::StartupResources(ctx, dataPath, resources);
        R::LoadLingware(ctx, resources, "", "main.pil", handle);
        R::LoadConfiguration(ctx, resources, "det", handle);
        if (round == 0) {
            for (auto* r = resources->firstLw; r != nullptr; r = r->next) {
                // Names are copied into strings, because the records do not outlive the
                // TerminateResources call below.
                seen.push_back({std::string(View(r->name, R::kRecordNameLen)), r->kind, r->descr.lwType,
                                r->userCount, r->unloadMark != 0});
            }
        }
        R::TerminateResources(ctx, resources);
    }
    m2_defs::DisposeInstance(ctx);
    return seen;
}

TEST_F(Loading, InstancesInTwoThreadsLoadTheSameFilesAlike) {
    // The files are complete before the threads start, and the threads just read them. Each thread
    // has its own instance and writes to its own vector, which is compared after both joins.
    WriteFile("mirtconfig.txt", "cfg 'det' ( MIRTMAINFILE = 'main.pil' )\n");
    WritePackage(ctx, tmp.File("main.pil"), kLangDet, "main", "de", {{kTextAna, "ta", "ta", "de"}});
    WritePackage(ctx, tmp.File("ta.pil"), kTextAna, "ta", "de");
    std::vector<RecordView> a, b;
    std::thread t1([&] { a = LoadInOwnInstance(tmp.Entry()); });
    std::thread t2([&] { b = LoadInOwnInstance(tmp.Entry()); });
    t1.join();
    t2.join();
    // The records are main.pil, ta.pil, the configuration made for main.pil and then 'det'.
    // Loading 'det' adds a single record because its main file is already loaded.
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[3].name, "det");
}

}  // namespace
}  // namespace mirt
