/*
 * Writes small PIL files with PilWriter, reads them back through OpenPIL and ReadPIL, and compares
 * records, memory use, status and error text. Most files live in memory and are opened by a name
 * that carries their address; a few lie in a temporary directory to test the path search. Good
 * files are turned into a linked list by BuildKbList and checked node by node, while damaged ones
 * must stop with a set status and message. A second fixture opens a file but lets the test read
 * the body itself, for the functions that read arrays, buckets and end checks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "lingware/MIRTPILRead.h"
#include "runtime/MIRTDynArr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/lingware/PilKbTest.h"
#include "tests/support/ErrorText.h"
#include "tools/lingwrite/MemName.h"
#include "tools/lingwrite/PilWriter.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

namespace BF = MIRTBinFiles;
namespace KD = MIRTKnowlDef;
using KD::KBType;
using lingwrite::PilWriter;

// What opening and reading one file gave.
struct Loaded {
    // The result of OpenPIL alone, while status is that of the whole export. An openStatus of 0
    // with a nonzero status means that the header was accepted and reading the body failed.
    int32_t openStatus = 0;
    int32_t status = 0;
    int32_t memSize = 0;
    // Growth of permanent memory during ReadPIL. For a good file it equals memSize, the size
    // announced when the file was opened.
    int64_t permanentUsed = 0;
    MIRTPIL::KbEntry* kbArray = nullptr;
    BF::HeaderTable fields{};
    std::string fullName;
    std::string message;
};

class PilReader : public testsupport::PilListTest {
protected:
    BF::HeaderTable Expected() { return lingwrite::ExpectedPilHeader(ctx); }

    // Opens and reads the bytes as an in-memory file, as the resource manager
    // does (optionally with permanent memory fixed to the announced size).
    Loaded Load(const std::string& bytes, bool fixMemory = false) {
        // The name made below refers to the bytes and to length by address. Both are therefore
        // kept in the fixture, where they outlive the read, and must not change before it ends.
        file = bytes;
        length = static_cast<uint32_t>(file.size());
        return LoadName(lingwrite::MemName(file.data(), &length, file.size()), "", ModFiles::NameOrigin::Host,
                        fixMemory);
    }

    Loaded LoadName(const std::string& name, const std::string& pathList, ModFiles::NameOrigin origin,
                    bool fixMemory = false) {
        Loaded r;
        // Opening and reading share one export call, so an error in either ends up in the returned
        // status. The expected header is built inside it and is replaced by the header of the
        // file.
        r.status = m2_defs::RunExport(ctx, "ReadLingware", [&](InstanceContext* c) {
            r.fields = Expected();
            char fullName[MIRTPIL::kNameLen];
            r.openStatus = MIRTPIL::OpenPIL(c, pathList, name, r.fields, fullName, sizeof fullName, r.memSize, origin);
            r.fullName = std::string(View(fullName, sizeof fullName));
            if (r.openStatus != 0) return;
            // From here on permanent memory can hold no more than the announced size, so a file
            // that needs more halts instead of growing. It has to follow OpenPIL, which supplies
            // memSize, and precede the first allocation of ReadPIL.
            if (fixMemory) MIRTMem::FixMemKindSize(c, MIRTMem::MemKind::permanent, r.memSize);
            int64_t before = MIRTMem::BytesInUse(c, MIRTMem::MemKind::permanent);
            MIRTPIL::ReadPIL(c, r.kbArray);
            r.permanentUsed = MIRTMem::BytesInUse(c, MIRTMem::MemKind::permanent) - before;
        });
        r.message = testsupport::ErrorMessage(ctx);
        return r;
    }

    // Reads a good file and builds its list.
    Loaded LoadList(const PilWriter& w) {
        // The checks are EXPECT because ASSERT returns without a value and cannot be used in a
        // function that returns one. The list goes into the fixture's list; the returned kbArray
        // is the array it was built from.
        Loaded r = Load(w.Bytes());
        EXPECT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(MIRTPIL::BuildKbList(ctx, r.kbArray, list), 0);
        return r;
    }

    std::vector<KD::KbListNode*> Nodes() {
        std::vector<KD::KbListNode*> v;
        for (KD::KbListNode* n = list; n != nullptr; n = n->next) v.push_back(n);
        return v;
    }

    // Valid only for nodes of the built list whose type keeps a separate record. There words[0] is
    // an absolute address; in the array itself it is a distance from the array's start, and types
    // with inline content hold their data in the words.
    template <class T>
    static const T& Record(const KD::KbListNode* n) {
        return *reinterpret_cast<const T*>(n->words[0]);
    }

    platform::ConsoleCapture console;
};

TEST_F(PilReader, MinimalFileGivesOneNodeWithTwoIntegersAndTwoReals) {
    PilWriter w(ctx);
    // The array length includes the closing nil entry, so one real entry needs 2.
    w.KbArray(2);
    w.Entry(22, KBType::KBTypeNumParams);
    w.NumParams(7, -300000, 1.5F, -0.0625F);
    w.NilEntry();
    Loaded r = LoadList(w);
    EXPECT_EQ(r.memSize, r.permanentUsed);
    auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->use, KD::KBUse::KBUseDurFact);
    EXPECT_EQ(nodes[0]->type, KBType::KBTypeNumParams);
    EXPECT_EQ(KD::WordInt(nodes[0]->words[0]), 7);
    EXPECT_EQ(KD::WordInt(nodes[0]->words[1]), -300000);
    // Both reals are sums of powers of two, 1.5 and -1/16, so they survive the file exactly and
    // can be compared with ==.
    EXPECT_EQ(KD::WordReal(nodes[0]->words[2]), 1.5F);
    EXPECT_EQ(KD::WordReal(nodes[0]->words[3]), -0.0625F);
    EXPECT_EQ(nodes[0]->words[4], 0u);
    EXPECT_EQ(nodes[0]->words[5], 0u);
}

TEST_F(PilReader, AttributeRecordsAndInlineKbsReadBack) {
    PilWriter w(ctx);
    // Twelve entries and the nil entry, in the order in which the nodes are checked below: node i
    // comes from the i-th Entry, counted from 0.
    w.KbArray(13);
    w.Entry(0, KBType::KBTypePkgStart);
    w.PkgRef(4, "");
    w.Entry(0, KBType::KBTypePkgRef);
    w.PkgRef(9, std::string(100, 'r'));
    w.Entry(0, KBType::KBTypeVoiceAttrib);
    w.VoiceAttrib("Anna", "an", "de-CH");
    w.Entry(0, KBType::KBTypeGenderAge);
    w.GenderAge("female", "adult");
    w.Entry(0, KBType::KBTypePathList);
    w.PathList("a/\nb/");
    w.Entry(26, KBType::KBTypeUserDataName);
    w.UserDataNames({"u1", "u2", "", "u4"});
    w.Entry(0, KBType::KBTypeUserLexCons);
    w.UserLexCons({{"noun", 3, true, {"gp", "gs", "pp", "ps"}}, {"verb", -2, false, {"", "", "", "12345678"}}});
    w.Entry(0, KBType::KBTypeExternPhonStr);
    w.ExternPhonStr("phon.str", 42);
    w.Entry(25, KBType::KBTypeStrParams);
    w.StrParams("abcdefghijklmnopqrstu");
    w.Entry(25, KBType::KBTypeStrParams);
    w.StrParams("short");
    w.Entry(0, KBType::KBTypeTTSLevel);
    w.TTSLevel(5, -1);
    w.Entry(0, KBType::KBTypeUserLexCons);
    w.UserLexCons({});
    w.NilEntry();
    Loaded r = LoadList(w);
    EXPECT_EQ(r.memSize, r.permanentUsed);
    auto n = Nodes();
    ASSERT_EQ(n.size(), 12u);
    EXPECT_EQ(Record<KD::PkgRefRecord>(n[0]).pkgType, 4);
    EXPECT_EQ(Record<KD::PkgRefRecord>(n[0]).refName[0], '\0');
    EXPECT_EQ(Record<KD::PkgRefRecord>(n[1]).pkgType, 9);
    // Compared by length, since 100 characters need not leave room for a terminator.
    EXPECT_EQ(std::string(Record<KD::PkgRefRecord>(n[1]).refName, 100), std::string(100, 'r'));
    const auto& voice = Record<KD::VoiceAttribRecord>(n[2]);
    EXPECT_EQ(View(voice.voiceName, 20), "Anna");
    EXPECT_EQ(View(voice.voiceCode, 2), "an");
    EXPECT_EQ(View(voice.language, 10), "de-CH");
    EXPECT_EQ(View(Record<KD::GenderAgeRecord>(n[3]).age, 20), "adult");
    EXPECT_EQ(View(Record<KD::PathListRecord>(n[4]).paths, 2048), "a/\nb/");
    const auto& data = Record<KD::UserDataNameRecord>(n[5]);
    EXPECT_EQ(View(data.names[0], 100), "u1");
    EXPECT_EQ(View(data.names[2], 100), "");
    EXPECT_EQ(View(data.names[3], 100), "u4");
    // The record is laid out in columns: the last index picks the category, so texts[3][0] is the
    // fourth text of "noun" and texts[3][1] that of "verb". The latter has 8 characters and is
    // again compared by length.
    const auto& cats = Record<KD::UserLexConsRecord>(n[6]);
    EXPECT_EQ(cats.catCount, 2);
    EXPECT_EQ(View(cats.names[1], 8), "verb");
    EXPECT_EQ(cats.values[1], -2);
    EXPECT_EQ(cats.flags[0], 1);
    EXPECT_EQ(cats.flags[1], 0);
    EXPECT_EQ(View(cats.texts[3][0], 8), "ps");
    EXPECT_EQ(std::string(cats.texts[3][1], 8), "12345678");
    EXPECT_EQ(View(Record<KD::ExternPhonStrRecord>(n[7]).fileName, 512), "phon.str");
    EXPECT_EQ(Record<KD::ExternPhonStrRecord>(n[7]).value, 42);
    // 21 characters fill their bytes with no terminator of their own; what follows is 0.
    const auto* full = reinterpret_cast<const char*>(n[8]->words);
    EXPECT_EQ(std::string(full, 21), "abcdefghijklmnopqrstu");
    EXPECT_EQ(full[21], '\0');
    EXPECT_EQ(MIRTPIL::StrParamsText(n[8]->words), "abcdefghijklmnopqrstu");
    EXPECT_EQ(MIRTPIL::StrParamsText(n[9]->words), "short");
    EXPECT_EQ(KD::WordInt(n[10]->words[0]), 5);
    EXPECT_EQ(KD::WordInt(n[10]->words[1]), -1);
    // A category record of count 0 reads only the count; its columns stay zero.
    const auto& none = Record<KD::UserLexConsRecord>(n[11]);
    EXPECT_EQ(none.catCount, 0);
    EXPECT_EQ(none.names[0][0], '\0');
    // Inside the array the record pointers are distances from its start.
    EXPECT_EQ(r.kbArray[2].words[0] + reinterpret_cast<uintptr_t>(r.kbArray), n[2]->words[0]);
    // String parameters lie inline in the words. They are data and not distances, so array and
    // list hold the same value with nothing added.
    EXPECT_EQ(r.kbArray[8].words[0], n[8]->words[0]);
}

TEST_F(PilReader, ArrayFormOfOneAndSharedObjectsAreAccepted) {
    PilWriter w(ctx);
    w.KbArray(4);
    w.Entry(0, KBType::KBTypePkgAttrib);
    w.NewArray(90, 0);  // t < 0, c = 0, r = 0: one object
    w.String("first");
    w.Entry(0, KBType::KBTypePkgAttrib);
    w.NewShared(90, 1);
    w.String("shared");
    w.Entry(0, KBType::KBTypePkgAttrib);
    // The back-reference must yield the very object entered under index 1, so both nodes share one
    // address. The memory comparison below shows that it takes no further space.
    w.BackRef(90, 1);  // no content follows
    w.NilEntry();
    Loaded r = LoadList(w);
    EXPECT_EQ(r.memSize, r.permanentUsed);
    auto n = Nodes();
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(View(Record<KD::PkgAttribRecord>(n[0]).name, 20), "first");
    EXPECT_EQ(View(Record<KD::PkgAttribRecord>(n[1]).name, 20), "shared");
    EXPECT_EQ(n[1]->words[0], n[2]->words[0]);
}

TEST_F(PilReader, KbArrayEndsWithItsNilEntry) {
    PilWriter empty(ctx);
    empty.KbArray(1);
    empty.NilEntry();
    Loaded r = LoadList(empty);
    // An array with only its nil entry exists in memory but gives an empty list.
    EXPECT_EQ(list, nullptr);
    EXPECT_NE(r.kbArray, nullptr);

    struct Case {
        int32_t type;
        const char* message;
    };
    const Case cases[] = {{30, "corrupted PIL file (invalid kb type 30)"},
                          {3, "corrupted PIL file (invalid kb type 3)"},
                          {22, "corrupted PIL file (invalid kb type 22)"},
                          {36, "corrupted PIL file (invalid kb type 36)"},
                          {-1, "corrupted PIL file (invalid kb type -1)"}};
    for (const Case& c : cases) {
        PilWriter w(ctx);
        // With room for one entry only, the entry written here takes the last place, where the nil
        // entry has to stand.
        w.KbArray(1);
        w.Entry(0, static_cast<KBType>(c.type));
        // Type 30 gets a complete record after it, so its refusal cannot come from missing
        // content.
        if (c.type == 30) w.PkgAttrib("last");
        Loaded bad = Load(w.Bytes());
        EXPECT_EQ(bad.status, -302) << c.type;
        EXPECT_EQ(bad.message, c.message);
        EXPECT_EQ(bad.kbArray, nullptr);
    }
}

TEST_F(PilReader, HeaderMismatchIsRefusedAndTheFileHeaderHandedBack) {
    PilWriter w(ctx);
    w.KbArray(1);
    w.NilEntry();
    struct Case {
        lingwrite::PilOptions options;
        int32_t entry;
        const char* value;
        const char* line;
    };
    // Each set of options departs from the expected header in one field. The major version must
    // match exactly, while the sub-revision has an upper bound: 2 is the highest accepted, so 3 is
    // refused.
    lingwrite::PilOptions wrongType;
    wrongType.fileType = "BIN";
    lingwrite::PilOptions wrongMajor;
    wrongMajor.majVers = "5";
    lingwrite::PilOptions newerSubRev;
    newerSubRev.subRev = "3";
    const Case cases[] = {
        {wrongType, 6, "BIN", "mismatch in lingware header field FILETYPE: expected: PIL, actual: BIN"},
        {wrongMajor, 8, "5", "mismatch in lingware header field MAJVERS: expected: 4, actual: 5"},
        {newerSubRev, 11, "3", "mismatch in lingware header field SUBREV: expected: <= 2, actual: 3"},
    };
    for (const Case& c : cases) {
        Loaded r = Load(w.Bytes(c.options));
        EXPECT_EQ(r.status, -303);
        EXPECT_EQ(r.memSize, 0);
        // The position 0 makes this a test of the beginning of the message; the line for the field
        // may then stand anywhere after it.
        EXPECT_EQ(r.message.rfind("error in PIL file '" + r.fullName + "':\n", 0), 0u) << r.message;
        EXPECT_NE(r.message.find(c.line), std::string::npos) << r.message;
        // Entry is the field's index in the header table. After a refusal the table must hold what
        // the file said, for example "5", and not the expected "4".
        EXPECT_EQ(View(r.fields[static_cast<std::size_t>(c.entry)].value, BF::kFieldLen), c.value);
    }
}

TEST_F(PilReader, MissingFileIsNotOpened) {
    testsupport::TempDir dir;
    Loaded r = LoadName("none.pil", dir.Entry(), ModFiles::NameOrigin::Engine);
    EXPECT_EQ(r.status, -301);
    EXPECT_EQ(r.message, "MIRT PIL file 'none.pil' using path '" + dir.Entry() + "' not opened");
    EXPECT_EQ(r.memSize, 0);
}

TEST_F(PilReader, FileIsFoundAlongThePathAndReadCompressed) {
    testsupport::TempDir dir;
    PilWriter w(ctx);
    w.KbArray(2);
    w.Entry(0, KBType::KBTypeTTSLevel);
    w.TTSLevel(3, 4);
    w.NilEntry();
    lingwrite::PilOptions lzw;
    lzw.compression = BF::kLzwCompression;
    ASSERT_TRUE(w.Write(dir.File("voice.pil"), lzw));
    // Taken before the load and compared after it, to show that reading closes the file it opened.
    int32_t fds = testsupport::OpenDescriptorCount();
    // Path entries are separated by newlines. The first directory does not hold the file, so the
    // search has to go on to the second.
    Loaded r = LoadName("voice.pil", "/nowhere/\n" + dir.Entry(), ModFiles::NameOrigin::Engine);
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.fullName, dir.File("voice.pil"));
    EXPECT_EQ(testsupport::OpenDescriptorCount(), fds);
    ASSERT_EQ(MIRTPIL::BuildKbList(ctx, r.kbArray, list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(KD::WordInt(list->words[1]), 4);
}

TEST_F(PilReader, InMemoryNamesAreOpenedOnlyForTheHost) {
    PilWriter w(ctx);
    w.KbArray(1);
    w.NilEntry();
    file = w.Bytes();
    length = static_cast<uint32_t>(file.size());
    // The bytes and the name are good; only the origin differs from what Load passes. The name is
    // then not taken as an address, and nothing is opened.
    Loaded r = LoadName(lingwrite::MemName(file.data(), &length, file.size()), "", ModFiles::NameOrigin::Engine);
    EXPECT_EQ(r.status, -301);
}

TEST_F(PilReader, UndercountingFileHaltsInsideItsFixedPartition) {
    PilWriter w(ctx);
    w.KbArray(3);
    w.Entry(0, KBType::KBTypePathList);
    w.PathList("x");
    w.Entry(0, KBType::KBTypePathList);
    w.PathList("y");
    w.NilEntry();
    // Shows first that an honest file fits its fixed size exactly. The failure below is then due
    // to the changed count alone.
    Loaded good = Load(w.Bytes(), true);
    EXPECT_EQ(good.status, 0) << good.message;
    EXPECT_EQ(good.permanentUsed, good.memSize);

    // Announces one object of type 94 fewer than before, so memSize comes out smaller than what
    // the body allocates.
    --w.SingleCounts()[94];
    // The bytes are taken before the instance is disposed, because the writer was built on that
    // instance.
    const std::string undercounting = w.Bytes();
    m2_defs::DisposeInstance(ctx);  // a fresh permanent kind to fix
    ctx = m2_defs::NewInstance();
    MIRTKnowlLink::Init(ctx);
    Loaded bad = Load(undercounting, true);
    // Opening only adds up the announced counts and cannot notice the shortfall. It shows during
    // reading, when an allocation no longer fits into the fixed partition.
    EXPECT_EQ(bad.openStatus, 0);
    EXPECT_EQ(bad.status, -109) << bad.message;
}

// Each case damages one small file; every one must give -302 with its message.
TEST_F(PilReader, CorruptionStopsWithItsMessage) {
    struct Case {
        const char* what;
        std::function<void(PilWriter&)> build;
        const char* message;
    };
    // Frames one damaged object as the record of a package attribute entry: ref writes what stands
    // in place of the record, and the entries around it are correct.
    auto attrib = [](PilWriter& w, std::function<void(PilWriter&)> ref) {
        w.KbArray(2);
        w.Entry(0, KBType::KBTypePkgAttrib);
        ref(w);
        w.NilEntry();
    };
    const Case cases[] = {
        {"type mismatch", [&](PilWriter& w) { attrib(w, [](PilWriter& x) { x.New(91); x.String("a"); x.String("b"); }); },
         "corrupted PIL file (object type mismatch)"},
        {"kb array of another type", [](PilWriter& w) { w.NewArray(94, 1); w.NilEntry(); },
         "corrupted PIL file (object type mismatch)"},
        {"back-reference to another type",
         [](PilWriter& w) {
             // Index 1 is entered as an object of type 90. The second entry refers to it as type
             // 91, and a back-reference must agree with the type that was stored.
             w.KbArray(3);
             w.Entry(0, KBType::KBTypePkgAttrib);
             w.NewShared(90, 1);
             w.String("p");
             w.Entry(0, KBType::KBTypeGenderAge);
             w.BackRef(91, 1);
             w.NilEntry();
         },
         "corrupted PIL file (object type mismatch)"},
        {"shared index beyond the table",
         [&](PilWriter& w) {
             // Sets the announced number of shared objects to 1, so that index 2 lies outside the
             // table.
             w.SetSharedCount(1);
             attrib(w, [](PilWriter& x) { x.NewShared(90, 2); x.String("p"); });
         },
         "corrupted PIL file (invalid shared object index)"},
        {"back-reference before its object",
         [&](PilWriter& w) {
             // With a count of 1 the index is within the table. The refusal therefore comes from
             // the entry being still empty when the reference is read.
             w.SetSharedCount(1);
             attrib(w, [](PilWriter& x) { x.BackRef(90, 1); });
         },
         "corrupted PIL file (invalid shared object index)"},
        {"shared index entered twice",
         [](PilWriter& w) {
             // Both objects are sound by themselves; what is wrong is that the second one claims
             // the index already taken by the first.
             w.KbArray(3);
             w.Entry(0, KBType::KBTypePkgAttrib);
             w.NewShared(90, 1);
             w.String("p");
             w.Entry(0, KBType::KBTypePkgAttrib);
             w.NewShared(90, 1);
             w.String("q");
             w.NilEntry();
         },
         "corrupted PIL file (invalid shared object index)"},
        {"shared count above the objects", [](PilWriter& w) { w.SetSharedCount(5); w.KbArray(1); w.NilEntry(); },
         "corrupted PIL file (invalid shared object count)"},
        {"array where one object is expected", [&](PilWriter& w) { attrib(w, [](PilWriter& x) { x.NewArray(90, 2); }); },
         "corrupted PIL file (unexpected array object)"},
        {"single where the kb array is expected", [](PilWriter& w) { w.New(95); w.NilEntry(); },
         "corrupted PIL file (no array object found)"},
        {"oversized kb array", [](PilWriter& w) { w.KbArray(1 << 26); w.NilEntry(); },
         "corrupted PIL file (object too large)"},
        {"oversized section count", [](PilWriter& w) { w.SingleCounts()[94] = 1 << 30; w.KbArray(1); w.NilEntry(); },
         "corrupted PIL file (object too large)"},
        {"negative section count", [](PilWriter& w) { w.SingleCounts()[94] = -1; w.KbArray(1); w.NilEntry(); },
         "corrupted PIL file (invalid object count)"},
        {"count of a type that does not exist", [](PilWriter& w) { w.SingleCounts()[51] = 1; w.KbArray(1); w.NilEntry(); },
         "corrupted PIL file (wrong object type)"},
        {"string longer than its field", [&](PilWriter& w) { attrib(w, [](PilWriter& x) { x.New(90); x.String(std::string(21, 'n')); }); },
         "corrupted binary file (string too long)"},
        {"too many user lexicon categories",
         [](PilWriter& w) {
             w.KbArray(2);
             w.Entry(0, KBType::KBTypeUserLexCons);
             w.UserLexCons(std::vector<PilWriter::UserLexCat>(16, PilWriter::UserLexCat{"c", 1, true, {}}));
             w.NilEntry();
         },
         "corrupted PIL file (too many user lexicon categories)"},
        {"short integer out of range",
         [](PilWriter& w) {
             w.KbArray(2);
             w.Entry(0, KBType::KBTypeUserLexCons);
             w.New(93);
             // This stands where the record's count is read, a 16-bit value with a maximum of
             // 32767, so 40000 does not fit.
             w.Int(40000);
             w.NilEntry();
         },
         "corrupted PIL file (short integer out of range)"},
    };
    for (const Case& c : cases) {
        PilWriter w(ctx);
        c.build(w);
        Loaded r = Load(w.Bytes());
        EXPECT_EQ(r.status, -302) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        // No partly read array may reach the caller.
        EXPECT_EQ(r.kbArray, nullptr) << c.what;
    }

    PilWriter noFinal(ctx);
    noFinal.KbArray(1);
    noFinal.NilEntry();
    // The final check value is left out and 7 stands in its place, so the reader finds a wrong
    // value there and does not simply run into the end of the file.
    noFinal.Int(7);
    lingwrite::PilOptions options;
    options.finalCheck = false;
    Loaded r = Load(noFinal.Bytes(options));
    EXPECT_EQ(r.message, "corrupted PIL file (final check val error)");
}

TEST_F(PilReader, TruncationAtEveryByteIsCorruption) {
    PilWriter w(ctx);
    w.KbArray(4);
    w.Entry(0, KBType::KBTypeVoiceAttrib);
    w.VoiceAttrib("Anna", "an", "de");
    w.Entry(22, KBType::KBTypeNumParams);
    w.NumParams(1, 2, 0.5F, 3.0F);
    w.Entry(0, KBType::KBTypePkgAttrib);
    w.NewShared(90, 1);
    w.String("pkg");
    w.NilEntry();
    lingwrite::PilOptions lzw;
    lzw.compression = BF::kLzwCompression;
    // The plain and the compressed form are both cut, since the end of the data is noticed on
    // different paths.
    for (const std::string& whole : {w.Bytes(), w.Bytes(lzw)}) {
        // Banner, header length and text, version bytes and the compression marker come before the data.
        const std::size_t headerLen = static_cast<uint8_t>(whole[13]) | static_cast<uint8_t>(whole[14]) << 8;
        const std::size_t markerAt = BF::kBannerLen + 2 + headerLen + 2;
        // The marker takes 6, 2 or 1 bytes depending on its first character, and the data follows
        // directly.
        const std::size_t dataStart = markerAt + (whole[markerAt] == 'c' ? 6 : whole[markerAt] == 'C' ? 2 : 1);
        // The uncut file loads, so the failures below come from the cut.
        ASSERT_EQ(Load(whole).status, 0);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            Loaded r = Load(whole.substr(0, n));
            // A cut before the data makes opening fail with -301. If only the data is missing or
            // short, the file opens and reading gives -302; this includes n == dataStart, where
            // not one data byte is left.
            int32_t expected = n < dataStart ? -301 : -302;
            EXPECT_EQ(r.status, expected) << n << " " << r.message;
            EXPECT_EQ(r.kbArray, nullptr);
        }
    }
}

TEST_F(PilReader, InstancesInTwoThreadsReadTheirOwnFiles) {
    PilWriter w(ctx);
    w.KbArray(3);
    w.Entry(0, KBType::KBTypePkgAttrib);
    w.NewShared(90, 1);
    w.String("pkg");
    w.Entry(0, KBType::KBTypePkgAttrib);
    w.BackRef(90, 1);
    w.NilEntry();
    const std::string bytes = w.Bytes();
    // Runs in a thread of its own with its own instance and its own copy of the bytes, so the
    // threads share only the constant source. Failures are counted into a variable for each thread
    // and checked after the joins.
    auto reader = [&bytes](int32_t& failures) {
        InstanceContext* c = m2_defs::NewInstance();
        MIRTKnowlLink::Init(c);
        for (int32_t i = 0; i < 50; ++i) {
            std::string copy = bytes;
            uint32_t len = static_cast<uint32_t>(copy.size());
            MIRTPIL::KbEntry* kb = nullptr;
            int32_t status = lingwrite::LoadPil(c, lingwrite::MemName(copy.data(), &len, copy.size()),
                                                  ModFiles::NameOrigin::Host, INT32_MAX, kb);
            // The second entry is a back-reference to the first, so both must hold the same word.
            // The comparison has to come before permanent memory is freed, as kb points into it.
            if (status != 0 || kb == nullptr || kb[0].words[0] != kb[1].words[0]) ++failures;
            // Releases what this round read, so that 50 rounds do not pile up in one instance.
            MIRTMem::FreeMemKind(c, MIRTMem::MemKind::permanent);
        }
        m2_defs::DisposeInstance(c);
    };
    int32_t failures[2] = {};
    std::thread a(reader, std::ref(failures[0]));
    std::thread b(reader, std::ref(failures[1]));
    a.join();
    b.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
}

// Harness for the object layer: a file whose body is read by a test procedure.
class PilObjects : public PilReader {
protected:
    // Opens w's file and runs read after the shared table; the status after it.
    int32_t ReadBody(const PilWriter& w, const std::function<void(InstanceContext*)>& read) {
        file = w.Bytes();
        length = static_cast<uint32_t>(file.size());
        return m2_defs::RunExport(ctx, "ReadObjects", [&](InstanceContext* c) {
            BF::HeaderTable fields = Expected();
            char fullName[MIRTPIL::kNameLen];
            int32_t memSize = 0;
            if (MIRTPIL::OpenPIL(c, "", lingwrite::MemName(file.data(), &length, file.size()), fields, fullName,
                                 sizeof fullName, memSize, ModFiles::NameOrigin::Host) != 0) {
                return;
            }
            // Corrupt is caught here, yet the damaged files below still give -302. The status is
            // thus taken from the error recorded in the instance, not from the exception.
            try {
                // Has to run before any object is read, because it takes in the shared table that
                // precedes the body.
                MIRTPIL::InitObjTable(c);
                read(c);
            } catch (const MIRTPIL::Corrupt&) {
            }
        });
    }
    std::string Message() { return testsupport::ErrorMessage(ctx); }
};

TEST_F(PilObjects, DynamicArraysReadIntoTheEngineLayout) {
    std::vector<int32_t> ints(1500);
    // The values run from -3000 to 7493, so both signs are covered and no two elements are equal.
    for (std::size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<int32_t>(i * 7) - 3000;
    std::string chars = "alpha";
    // The zero byte at index 5 ends the first string, which is why the second one is looked up at
    // index 6.
    chars.push_back('\0');
    chars += std::string(700, 'z');
    PilWriter w(ctx);
    w.DynArrInts(ints);
    w.DynArrChars(chars);
    w.DynArrInts({});
    // A reference of -1 stands for no array and gives a null pointer. The empty array written
    // before it is different: it has a header, but its root is null.
    w.Int(-1);
    MIRTDynArrDef::DynArr* a = nullptr;
    MIRTDynArrDef::DynArr* s = nullptr;
    // Both pointers start at a value that is not null, so a null found afterwards must have come
    // from the reader.
    MIRTDynArrDef::DynArr* e = reinterpret_cast<MIRTDynArrDef::DynArr*>(1);
    MIRTDynArrDef::DynArr* nil = reinterpret_cast<MIRTDynArrDef::DynArr*>(1);
    ASSERT_EQ(ReadBody(w, [&](InstanceContext* c) {
                  a = MIRTPIL::ReadDynArr(c);
                  s = MIRTPIL::ReadDynArr(c);
                  e = MIRTPIL::ReadDynArr(c);
                  nil = MIRTPIL::ReadDynArr(c);
              }),
              0)
        << Message();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->memKind, MIRTMem::MemKind::permanent);
    EXPECT_EQ(MIRTDynArr::Length(ctx, a), 1500);
    for (int32_t i : {0, 511, 512, 1499}) EXPECT_EQ(MIRTDynArr::GetInt(ctx, a, i), ints[static_cast<std::size_t>(i)]);
    char text[16];
    MIRTDynArr::RecallString(ctx, s, 0, text, sizeof text);
    EXPECT_EQ(View(text, sizeof text), "alpha");
    EXPECT_TRUE(MIRTDynArr::StringEqual(ctx, s, 6, std::string(700, 'z')));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->root, nullptr);
    EXPECT_EQ(nil, nullptr);
}

TEST_F(PilObjects, RealNodesReadNoChildren) {
    PilWriter w(ctx);
    w.Int(0);
    w.New(12);
    w.Int(MIRTDynArrDef::kElemReal);
    w.Int(0);
    w.DynArrNode(0, 1, [&](int32_t) {
        // The innermost node announces 3 reals but writes nothing for them. If the reader tried to
        // fetch children, it would take the 12345 that follows as the first one, and the value
        // read after the array would be wrong.
        w.DynArrNode(0, 1, [&](int32_t) { w.DynArrNode(MIRTDynArrDef::kElemReal, 3, [](int32_t) {}); });
    });
    w.Int(12345);
    int32_t after = 0;
    ASSERT_EQ(ReadBody(w, [&](InstanceContext* c) {
                  MIRTPIL::ReadDynArr(c);
                  after = MIRTPIL::ReadInt(c);
              }),
              0)
        << Message();
    EXPECT_EQ(after, 12345);
}

TEST_F(PilObjects, MalformedDynamicArraysAreCorruption) {
    struct Case {
        const char* what;
        std::function<void(PilWriter&)> build;
    };
    // Writes the front of an array by hand up to the place of its root, so that a case can put any
    // node, or none, there.
    auto header = [](PilWriter& w, int32_t elemKind) {
        w.Int(0);
        w.New(12);
        w.Int(elemKind);
        w.Int(512);
    };
    // Places a leaf two nodes below the header, the depth at which a leaf is accepted. Only its
    // kind and its count then decide the outcome.
    auto leafUnder = [&](PilWriter& w, int32_t leafKind, int32_t count) {
        w.DynArrNode(0, 1, [&](int32_t) { w.DynArrNode(0, 1, [&](int32_t) { w.DynArrNode(leafKind, count, [](int32_t) {}); }); });
    };
    const Case cases[] = {
        {"element kind unknown", [&](PilWriter& w) { header(w, 9); }},
        {"leaf of another kind", [&](PilWriter& w) { header(w, 4); leafUnder(w, 1, 0); }},
        {"more than 64 children", [&](PilWriter& w) { header(w, 4); leafUnder(w, 4, 65); }},
        {"leaf in place of the root", [&](PilWriter& w) { header(w, 4); w.DynArrNode(4, 0, [](int32_t) {}); }},
        {"missing inner node",
         [&](PilWriter& w) {
             // The root is in order and has one child, but that child is a nil reference.
             header(w, 4);
             w.DynArrNode(0, 1, [&](int32_t) { w.Int(-1); });
         }},
        {"header referenced twice",
         [&](PilWriter& w) {
             // The first array is complete, with a nil root, and its header is entered as shared
             // object 1. The second array refers back to that header, which is refused because a
             // header may belong to one array only.
             w.Int(0);
             w.NewShared(12, 1);
             w.Int(4);
             w.Int(0);
             w.Int(-1);
             w.Int(0);
             w.BackRef(12, 1);
         }},
    };
    for (const Case& c : cases) {
        PilWriter w(ctx);
        c.build(w);
        w.Int(0);
        EXPECT_EQ(ReadBody(w,
                           [](InstanceContext* x) {
                               MIRTPIL::ReadDynArr(x);
                               // Needed for the header referenced twice, where the first array
                               // reads well and the second one fails.
                               MIRTPIL::ReadDynArr(x);
                           }),
                  -302)
            << c.what;
    }
    // Holds the message of the last case in the table, so a case added after it would change what
    // is compared here. The other cases are checked by status alone.
    EXPECT_EQ(Message(), "corrupted PIL file (single-ref object expected)");
}

TEST_F(PilObjects, IntegerArraysBucketsAndEndChecks) {
    PilWriter w(ctx);
    w.NewArray(4, 3);
    w.Int(5);
    w.Int(-6);
    w.Int(7);
    // With 3 buckets the values 0 to 2 are indices and -1 means none. The 3 written after the end
    // check is the first value beyond them and must be refused.
    w.Int(2);
    w.Int(-1);
    w.EndCheck();
    w.Int(3);
    int32_t count = 0;
    int32_t* values = nullptr;
    int32_t buckets[2] = {};
    ASSERT_EQ(ReadBody(w, [&](InstanceContext* c) {
                  values = MIRTPIL::ReadIntArray(c, count);
                  buckets[0] = MIRTPIL::ReadBucket(c, 3);
                  buckets[1] = MIRTPIL::ReadBucket(c, 3);
                  MIRTPIL::ReadEndCheck(c);
                  // Fails on purpose as the last read. The variables are captured by reference, so
                  // what was read before the failure can still be checked.
                  MIRTPIL::ReadBucket(c, 3);
              }),
              -302);
    EXPECT_EQ(Message(), "corrupted PIL file (invalid bucket index)");
    ASSERT_EQ(count, 3);
    EXPECT_EQ(values[1], -6);
    EXPECT_EQ(buckets[0], 2);
    EXPECT_EQ(buckets[1], -1);

    PilWriter bad(ctx);
    // Stands where the end check value is expected and differs from it.
    bad.Int(99);
    ReadBody(bad, [](InstanceContext* c) { MIRTPIL::ReadEndCheck(c); });
    EXPECT_NE(Message().find("' (initial check val error)"), std::string::npos) << Message();
}

}  // namespace
}  // namespace mirt
