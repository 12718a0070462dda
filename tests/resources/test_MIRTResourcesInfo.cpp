// Information queries: system version, lingware headers, finding lingware,
// voices, phonetic alphabets, detectable languages, modules and version ids.
#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "resources/MIRTResourcesInfo.h"
#include "runtime/MIRTErr.h"
#include "tests/resources/ExportFixture.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
namespace R = MIRTResources;
namespace BF = MIRTBinFiles;
using KD::KBType;
using KD::KBUse;
using testsupport::VoiceSpec;

// Output buffer handed to the calls under test. It starts filled with 'X', so a byte that a call
// leaves alone stays visible in data. Get reads the text up to its terminator, while data shows
// the raw bytes, which is how the tests with a cap of 3 or 6 check that a cut text fills its
// buffer completely.
struct Text {
    explicit Text(int32_t cap = 200) : data(static_cast<std::size_t>(cap), 'X') {}
    // The BoundedText works on the bytes of data itself, so the Text has to outlive it.
    BoundedText Out() { return BoundedText(data.data(), static_cast<int32_t>(data.size())); }
    std::string Get() const { return std::string(View(data.data(), static_cast<int32_t>(data.size()))); }
    std::string data;
};

class Info : public testsupport::ExportTest {
protected:
    // A binary data file with a lingware header; fields are (entry, name, value) changes.
    std::string WriteHeader(const std::string& leaf, const std::vector<std::tuple<int32_t, std::string, std::string>>& fields) {
        // The changes in fields run last, so they win over the PIL type and the id 7 set before
        // them: passing FILETYPE "DAT" yields a file that is not lingware. They are set with
        // kCheckNone, also where they hold values that cannot be read as numbers, such as "x7".
        BF::HeaderTable table = lingwrite::ExpectedPilHeader(ctx);
        BF::SetHeaderField(ctx, table, BF::kFieldFileType, "FILETYPE", "PIL", BF::kCheckEqual);
        BF::SetHeaderField(ctx, table, MIRTKnowl::kFieldLingwId, "LINGWID", "7", BF::kCheckNone);
        for (const auto& [i, name, value] : fields) BF::SetHeaderField(ctx, table, i, name, value, BF::kCheckNone);
        const std::string full = tmp.File(leaf);
        BF::BinFile* f = nullptr;
        int32_t offset = 0;
        BF::CreateBinFile(ctx, f, full, table, BF::kNoCompression, offset);
        // ASSERT_NE needs a void function and this one returns the path, so a failed creation is
        // reported here and the test runs on.
        EXPECT_NE(f, nullptr);
        BF::CloseBinFile(ctx, true, f);
        return full;
    }
    // Voice n sits in header entry 16 + n. The value lists name, language, gender, age and
    // sampling rate: "tom,en-GB,male,teen,16000" is read back as tom, en-GB, 1, 1 and 16000.
    std::string TwoVoiceHeader() {
        return WriteHeader("two.pil", {{16, "VOICE0", "anna,en-US,female,adult,16000"},
                                       {17, "VOICE1", "tom,en-GB,male,teen,16000"}});
    }
    // An input-map table of maps with these names, owned by the test.
    KD::PAInpMapTable* Maps(const std::vector<std::string>& names) {
        // emplace_back returns the new unique_ptr, and the reference goes to the object on the
        // heap. It stays good when the vectors grow later, which matters because the table points
        // to its maps, and a map to its record, by raw pointer. With no names the table has no map
        // set.
        auto& table = *tables_.emplace_back(std::make_unique<KD::PAInpMapTable>());
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto& rec = *recs_.emplace_back(std::make_unique<KD::PAInpMapRec>());
            BoundedText(rec.alphabet).Assign(names[i]);
            auto& map = *maps_.emplace_back(std::make_unique<KD::PAInpMap>());
            map.rec = &rec;
            table.maps[i] = &map;
        }
        return &table;
    }
    // A package start of pkgType followed by one input-map node.
    KD::KbListNode* MapPackage(int32_t pkgType, const std::vector<std::string>& names) {
        lingwrite::KbListBuilder& b = Lists();
        // The start has to come before the map node, because nodes ahead of a package start belong
        // to no package.
        b.PkgStart(pkgType);
        b.Node(KBType::KBTypePAInpMaps, KBUse::KBUseImpl, Maps(names));
        return b.Take();
    }

    // These own what the map nodes refer to. googletest builds a new fixture object for each test,
    // so tables of one test never reach another.
    std::vector<std::unique_ptr<KD::PAInpMapTable>> tables_;
    std::vector<std::unique_ptr<KD::PAInpMapRec>> recs_;
    std::vector<std::unique_ptr<KD::PAInpMap>> maps_;
    Text a, b, c;
    // The tests expect -1 nowhere, so a number that the first call fails to set is noticed. Later
    // calls in the same test start from the values of the call before.
    int32_t i1 = -1, i2 = -1, i3 = -1, i4 = -1, i5 = -1;
};

TEST_F(Info, SystemInfoWorksWithoutResourcesAndCutsItsTexts) {
    // A null handle is accepted here and the system values are still given, whereas GetNrVoices
    // refuses null.
    ASSERT_EQ(R::GetSystemInfo(ctx, nullptr, a.Out(), i1, i2, i3, b.Out(), i4), 0);
    EXPECT_EQ(a.Get(), "Linux");
    EXPECT_EQ(std::vector<int32_t>({i1, i2, i3, i4}), std::vector<int32_t>({4, 3, 1, 41003}));
    EXPECT_EQ(b.Get(), "2");
    Text small(3);
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(R::GetSystemInfo(ctx, resources, small.Out(), i1, i2, i3, b.Out(), i4), 0);
    EXPECT_EQ(small.data, "Lin");  // a full buffer has no terminator
    // This record was never started, so it is refused although null was accepted. The outputs
    // still hold "Linux" and 41003 from the calls before; the empty text and the 0 therefore show
    // that a failing call clears them.
    R::ResourcesRecord dead{};
    EXPECT_EQ(R::GetSystemInfo(ctx, &dead, a.Out(), i1, i2, i3, b.Out(), i4), MIRTErr::kInternal);
    EXPECT_EQ(a.Get(), "");
    EXPECT_EQ(i4, 0);
}

TEST_F(Info, LingwareHeadersDescribeTheFileAndItsVoices) {
    const std::string file = TwoVoiceHeader();
    Text names;
    int32_t lingwareId = -1, count = -1;
    // Neither Start nor a resources handle is needed, as the file's own header is read. The id 7
    // was put there by WriteHeader, and the count 2 comes from the two voice entries.
    ASSERT_EQ(R::GetLingwareInfo(ctx, nullptr, file, a.Out(), i1, i2, i3, b.Out(), lingwareId, names.Out(), count), 0)
        << ErrorMessage();
    EXPECT_EQ(a.Get(), "Linux");
    EXPECT_EQ(std::vector<int32_t>({i1, i2, i3, lingwareId, count}), std::vector<int32_t>({4, 3, 1, 7, 2}));
    EXPECT_EQ(b.Get(), "2");
    EXPECT_EQ(names.Get(), "anna tom");
    // "anna tom" has 8 characters and the buffer holds 6, so the list ends inside a voice name.
    // The status is still 0, so the caller gets no sign of the cut.
    Text cut(6);
    ASSERT_EQ(R::GetLingwareInfo(ctx, nullptr, file, a.Out(), i1, i2, i3, b.Out(), lingwareId, cut.Out(), count), 0);
    EXPECT_EQ(cut.data, "anna t");

    // Indices count from 0, so 1 selects VOICE1.
    ASSERT_EQ(R::GetLingwareVoiceInfo(ctx, nullptr, file, 1, a.Out(), b.Out(), i1, i2, i3), 0);
    EXPECT_EQ(a.Get(), "tom");
    EXPECT_EQ(b.Get(), "en-GB");
    EXPECT_EQ(std::vector<int32_t>({i1, i2, i3}), std::vector<int32_t>({1, 1, 16000}));
    // Indices without a voice give the defaults and no error.
    for (int32_t index : {14, -1, 5}) {
        ASSERT_EQ(R::GetLingwareVoiceInfo(ctx, nullptr, file, index, a.Out(), b.Out(), i1, i2, i3), 0) << index;
        EXPECT_EQ(a.Get() + b.Get(), "");
        // 2 and 4 are also the numbers that GenderFromText and AgeFromText give for texts they do
        // not know. The outputs held tom's values before the first round, so they are reset and
        // not just left alone. GetVoiceInfo gives the same defaults for a bad index but reports an
        // error with them.
        EXPECT_EQ(std::vector<int32_t>({i1, i2, i3}), std::vector<int32_t>({2, 4, 0}));
    }
}

TEST_F(Info, UnsuitableFilesGiveTheirHeaderErrors) {
    const std::string missing = tmp.File("none.pil");
    const std::string text = WriteFile("text.pil", "just some text that is no header");
    const std::string other = WriteHeader("other.pil", {{BF::kFieldFileType, "FILETYPE", "DAT"}});
    const std::string badId = WriteHeader("badid.pil", {{MIRTKnowl::kFieldLingwId, "LINGWID", "x7"}});
    // The four cases share the status kFileNotFound, even where the file exists, so the message
    // alone tells them apart.
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {missing, "MIRT lingware file '" + missing + "' not opened"},
        {text, "erroneous header in lingware file '" + text + "'"},
        {other, "input file '" + other + "' is not a lingware file"},
        {badId, "header field '13' in lingware file '" + badId + "' is not an integer value"},
    };
    for (const auto& k : cases) {
        // Starting at -1 shows that a failed call sets the id to 0. In badid.pil the id is the one
        // field spoilt, yet the texts come back empty too: a failure hands out no partial result.
        int32_t id = -1, count = -1;
        EXPECT_EQ(R::GetLingwareInfo(ctx, nullptr, k.file, a.Out(), i1, i2, i3, b.Out(), id, c.Out(), count),
                  MIRTErr::kFileNotFound);
        EXPECT_EQ(ErrorMessage(), k.message);
        EXPECT_EQ(id, 0);
        EXPECT_EQ(a.Get() + c.Get(), "");
    }
}

TEST_F(Info, FindingLingwareWithoutANameLooksForMirtPilOnly) {
    ASSERT_EQ(Start(), 0);
    // An image file alone does not satisfy an empty name here. LoadLingware searches wider and
    // goes on to mirt.bin when there is no mirt.pil.
    WriteHeader("mirt.bin", {{BF::kFieldFileType, "FILETYPE", "BIN"}});
    // Not finding a file is no error: the status is 0 and found carries the answer. It starts as
    // true to show that the call clears it.
    bool found = true;
    ASSERT_EQ(R::FindLingwareFile(ctx, resources, "", "", a.Out(), found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(a.Get(), "");
    // Asked for by name, a file of type BIN is accepted.
    ASSERT_EQ(R::FindLingwareFile(ctx, resources, "", "mirt.bin", a.Out(), found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(a.Get(), tmp.File("mirt.bin"));
    WriteHeader("mirt.pil", {});
    ASSERT_EQ(R::FindLingwareFile(ctx, resources, "", "", a.Out(), found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(a.Get(), tmp.File("mirt.pil"));
    // Without resources only the path given is searched.
    ASSERT_EQ(R::FindLingwareFile(ctx, nullptr, "", "", a.Out(), found), 0);
    EXPECT_FALSE(found);
    ASSERT_EQ(R::FindLingwareFile(ctx, nullptr, tmp.Entry(), "", a.Out(), found), 0);
    EXPECT_TRUE(found);
    // The file exists, but its major version is not a number, so it counts as not found. The
    // caller gets status 0 and no reason.
    WriteHeader("bad.pil", {{MIRTKnowl::kFieldMajVers, "MAJVERS", "four"}});
    ASSERT_EQ(R::FindLingwareFile(ctx, resources, "", "bad.pil", a.Out(), found), 0);
    EXPECT_FALSE(found);
}

TEST_F(Info, VoicesAreTheConfigurationsInListOrder) {
    ASSERT_EQ(Start(), 0);
    // The order of the specs gives the voice numbers, counted from 0, so tom is voice 1.
    AddVoiceFile("voice.pil", {VoiceSpec{.name = "anna", .code = "f1"},
                               VoiceSpec{.name = "tom", .code = "m1", .language = "en-GB", .gender = "male",
                                         .age = "Teen", .sampleRate = 8000}});
    ASSERT_EQ(R::GetNrVoices(ctx, resources, i1), 0);
    EXPECT_EQ(i1, 2);
    ASSERT_EQ(R::GetVoiceInfo(ctx, resources, 1, a.Out(), b.Out(), c.Out(), i1, i2, i3), 0);
    EXPECT_EQ(a.Get() + "|" + b.Get() + "|" + c.Get(), "tom|m1|en-GB");
    // Texts compare exactly: "Teen" is no age.
    EXPECT_EQ(std::vector<int32_t>({i1, i2, i3}), std::vector<int32_t>({1, 4, 8000}));
    // 2 is one past the last voice and -1 lies before the first. The outputs still get their
    // defaults although the status is an error.
    for (int32_t index : {2, -1}) {
        EXPECT_EQ(R::GetVoiceInfo(ctx, resources, index, a.Out(), b.Out(), c.Out(), i1, i2, i3), MIRTErr::kVoiceNumber);
        EXPECT_EQ(ErrorMessage(), "illegal voice number " + std::to_string(index));
        EXPECT_EQ(a.Get() + b.Get() + c.Get(), "");
        EXPECT_EQ(std::vector<int32_t>({i1, i2, i3}), std::vector<int32_t>({2, 4, 0}));
    }
    EXPECT_EQ(R::GetNrVoices(ctx, nullptr, i1), MIRTErr::kInternal);
    EXPECT_EQ(ErrorMessage(), "invalid resources handle specified");
}

TEST_F(Info, AlphabetsOfExtensionsComeFirstTheLatestFirst) {
    ASSERT_EQ(Start(), 0);
    lingwrite::KbListBuilder& voice = Lists();
    // Each voice takes its maps from its own package: anna gets mirtpa and sampa from the first,
    // tom the single map of the second. The two extension maps added below serve both voices,
    // which makes 2 + 2 = 4 alphabets for voice 0 and 2 + 1 = 3 for voice 1.
    voice.PkgStart(4);
    voice.Node(KBType::KBTypePAInpMaps, KBUse::KBUseImpl, Maps({}));  // an empty table is passed over
    voice.Node(KBType::KBTypePAInpMaps, KBUse::KBUseImpl, Maps({"mirtpa", "sampa"}));
    voice.PkgStart(4);
    voice.Node(KBType::KBTypePAInpMaps, KBUse::KBUseImpl, Maps({"tom"}));
    AddVoiceFile("voice.pil", {VoiceSpec{.name = "anna"}, VoiceSpec{.name = "tom"}}, "pkg", voice.Take());
    AddExtension("pxp1.pil", KD::LwType::LwPhonMapExt, {}, MapPackage(2, {"ext1"}));
    AddExtension("pxp2.pil", KD::LwType::LwPhonMapExt, {}, MapPackage(2, {"ext2"}));

    ASSERT_EQ(R::GetNrPhonAlphabets(ctx, resources, 0, i1), 0);
    EXPECT_EQ(i1, 4);
    ASSERT_EQ(R::GetNrPhonAlphabets(ctx, resources, 1, i1), 0);
    EXPECT_EQ(i1, 3);
    std::vector<std::string> names;
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(R::GetPhonAlphabetInfo(ctx, resources, 0, i, a.Out()), 0) << i;
        names.push_back(a.Get());
    }
    EXPECT_THAT(names, ::testing::ElementsAre("ext2", "ext1", "mirtpa", "sampa"));
    // Number 3 is sampa for voice 0 but lies past the end for voice 1, whose alphabets are 0 to 2.
    // A bad alphabet number gives kInternal, a bad voice number kVoiceNumber.
    EXPECT_EQ(R::GetPhonAlphabetInfo(ctx, resources, 1, 3, a.Out()), MIRTErr::kInternal);
    EXPECT_EQ(ErrorMessage(), "illegal alphabet number 3");
    EXPECT_EQ(R::GetPhonAlphabetInfo(ctx, resources, 2, 0, a.Out()), MIRTErr::kVoiceNumber);
    EXPECT_EQ(ErrorMessage(), "illegal voice number 2");
    // The count was 3 before this call, so the 0 shows that it is reset when the voice is refused.
    EXPECT_EQ(R::GetNrPhonAlphabets(ctx, resources, 2, i1), MIRTErr::kVoiceNumber);
    EXPECT_EQ(i1, 0);
}

TEST_F(Info, DetectableLanguagesAreTheMapsOfTheLanguageDetectionPackages) {
    ASSERT_EQ(Start(), 0);
    KD::LangDetMap de{}, fr{};
    BoundedText(de.langName).Assign("de-DE");
    BoundedText(fr.langName).Assign("fr-FR-long");
    lingwrite::KbListBuilder& list = Lists();
    list.Node(KBType::KBTypeLangDetMap, KBUse::KBUseImpl, &de);  // before the package start: not counted
    list.PkgStart(1);
    list.Node(KBType::KBTypeLangDetMap, KBUse::KBUseImpl, &de);
    list.Node(KBType::KBTypeLangDetMap, KBUse::KBUseImpl, &fr);
    AddExtension("ldp.pil", KD::LwType::LwLangDet, {}, list.Take());
    ASSERT_EQ(R::GetNrDetectableLang(ctx, resources, i1), 0);
    EXPECT_EQ(i1, 2);
    // Had the node ahead of the package start been given a number, index 1 would be de-DE. Getting
    // fr-FR-long shows that it shifts nothing.
    ASSERT_EQ(R::GetDetectableLangInfo(ctx, resources, 1, a.Out()), 0);
    EXPECT_EQ(a.Get(), "fr-FR-long");
    EXPECT_EQ(R::GetDetectableLangInfo(ctx, resources, 2, a.Out()), MIRTErr::kInternal);
    EXPECT_EQ(ErrorMessage(), "illegal language number 2");
    EXPECT_EQ(a.Get(), "");
}

TEST_F(Info, ModulesAreThePackagesAndDataFilesOfAVoiceAndItsDependencies) {
    ASSERT_EQ(Start(), 0);
    // The list mixes entries that count as modules with two that do not: a package reference
    // without a name, and a corpus whose signal is held in memory and so has no data file to name.
    KD::CorpusDescr onDisk{}, inMemory{};
    BoundedText(onDisk.signalFileName).Assign("anna.dat");
    inMemory.units.signalInMemory = 1;
    KD::ExternPhonStrRecord ext{};
    BoundedText(ext.fileName).Assign("anna.phs");
    KD::PkgRefRecord noName{};
    lingwrite::KbListBuilder& own = Lists();
    own.PkgStart(4);
    own.PkgRef(5, "ta", "x", "y");
    own.Node(KBType::KBTypePkgRef, KBUse::KBUseImpl, &noName);
    own.Node(KBType::KBTypeCorpus, KBUse::KBUseImpl, &onDisk);
    own.Node(KBType::KBTypeCorpus, KBUse::KBUseImpl, &inMemory);
    own.Node(KBType::KBTypeExternPhonStr, KBUse::KBUseImpl, &ext);
    R::LingwareRecord* main = AddVoiceFile("voice.pil", {VoiceSpec{.name = "anna"}}, "pkg", own.Take());
    lingwrite::KbListBuilder& dep = Lists();
    dep.PkgStart(5);
    dep.PkgRef(7, "inv", "x", "y");
    R::LingwareRecord* ta = AddExtension("ta.pil", KD::LwType::LwTextAna, {}, dep.Take());
    // The link lets the references of ta.pil count for the voice. inv is named in that file's list
    // alone, and it follows the voice's own modules.
    R::AddLwDependency(ctx, main, ta);

    ASSERT_EQ(R::GetLingwareModuleCount(ctx, resources, main, i1), 0);
    EXPECT_EQ(i1, 4);
    std::vector<std::string> modules;
    // The loop goes one past the count of 4. Index 4 gives an empty name with status 0, and as
    // isData starts as true, the missing " data" shows that it was set to false. A package name
    // gets ".pil" added, so "ta" becomes "ta.pil"; data files keep their names.
    for (int32_t i = 0; i < 5; ++i) {
        bool isData = true;
        ASSERT_EQ(R::GetLingwareModuleName(ctx, resources, main, i, a.Out(), isData), 0);
        modules.push_back(a.Get() + (isData ? " data" : ""));
    }
    EXPECT_THAT(modules, ::testing::ElementsAre("ta.pil", "anna.dat data", "anna.phs data", "inv.pil", ""));
    // Asked about directly, ta.pil has 0 modules, although its reference to inv counted for the
    // voice above.
    ASSERT_EQ(R::GetLingwareModuleCount(ctx, resources, ta, i1), 0);
    EXPECT_EQ(i1, 0);
    // This record is not part of the resources, so it is refused with the same message as null.
    R::LingwareRecord stranger{};
    for (R::LingwareRecord* handle : {static_cast<R::LingwareRecord*>(nullptr), &stranger}) {
        EXPECT_EQ(R::GetLingwareModuleCount(ctx, resources, handle, i1), MIRTErr::kInternal);
        EXPECT_EQ(ErrorMessage(), "illegal lingware handle used in function call");
    }
}

TEST_F(Info, VersionIdsDependOnTheKindOfLingware) {
    ASSERT_EQ(Start(), 0);
    // Null stands for the voice lingware, and none is loaded yet. Once the voice file is there,
    // the same call gives "ta-anna".
    EXPECT_EQ(R::GetLingwareVersId(ctx, resources, nullptr, 21, a.Out()), MIRTErr::kInternal);
    EXPECT_EQ(ErrorMessage(), "illegal lingware handle used in function call");
    // The extension is added ahead of the voice file, so a null handle that simply took the first
    // lingware would fail the cases below.
    R::LingwareRecord* pxp = AddExtension("pxp.pil", KD::LwType::LwPhonMapExt, {});
    BoundedText(pxp->descr.attribName2).Assign("pxp-2.1");
    AddVoiceFile("voice.pil", {VoiceSpec{.name = "anna"}});
    // The number has to suit the kind of lingware: 21 to 23 belong to a voice, 1 to the extension,
    // where it gives the second attribute. A number that does not suit gives status 0 and an empty
    // text, so the text has to be checked as well.
    const struct {
        R::LingwareRecord* handle;
        int32_t which;
        std::string id;
    } cases[] = {
        {nullptr, 21, "ta-anna"}, {nullptr, 22, "sg-anna"}, {nullptr, 23, "pa-anna"}, {nullptr, 1, ""},
        {pxp, 1, "pxp-2.1"},      {pxp, 21, ""},            {pxp, 2, ""},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(R::GetLingwareVersId(ctx, resources, k.handle, k.which, a.Out()), 0) << k.which;
        EXPECT_EQ(a.Get(), k.id) << k.which;
    }
}

TEST(InfoTexts, GenderAndAgeCompareExactly) {
    EXPECT_EQ(R::GenderFromText("female"), 0);
    EXPECT_EQ(R::GenderFromText("male"), 1);
    EXPECT_EQ(R::GenderFromText("Male"), 2);
    const std::vector<std::string> ages = {"child", "teen", "adult", "senior", "old", ""};
    // Positions 0 to 3 are the known ages. "old" at 4 and the empty text at 5 both come out as 4,
    // the number for an unknown age, which is why the position is capped.
    for (std::size_t i = 0; i < ages.size(); ++i) {
        EXPECT_EQ(R::AgeFromText(ages[i]), std::min<int32_t>(static_cast<int32_t>(i), 4)) << ages[i];
    }
}

}  // namespace
}  // namespace mirt
