// Export records: private voice copies with extensions, locks and their return,
// unloading under a running engine, fatal unwinds in the middle of an export,
// and the user files of a configuration.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "lingware/MIRTKnowlDefPreproc.h"
#include "runtime/MIRTErr.h"
#include "tests/resources/ExportFixture.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
namespace R = MIRTResources;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::LoadedUserLexicons;
using testsupport::RecordView;
using testsupport::VoiceSpec;

// Adds lookups by name to the export fixture. The records found belong to the resource list, so a
// pointer to one must not be used after an unload or return that may have collected it.
class Exports : public testsupport::ExportTest {
protected:
    // A missing configuration fails the test but does not stop it, and null is returned. Callers
    // that use the result at once must have added the voice before.
    R::LingwareRecord* Config(const std::string& name) {
        R::LingwareRecord* r = R::FindLoadedLingware(resources, name, R::LwRecordKind::configuration);
        EXPECT_NE(r, nullptr) << name;
        return r;
    }
    // Works for configuration records only, since the first word of the type area holds something
    // else in other records. The voice reached is the loaded original, so a test can change it
    // before an export.
    static KD::VoiceKnowledge* VoiceOf(const R::LingwareRecord* config) {
        return static_cast<R::LwKnowledge*>(config->descr.typeArea[0])->voice;
    }
    bool Listed(const std::string& name) {
        for (const RecordView& v : Records()) {
            if (v.name == name) return true;
        }
        return false;
    }
};

// Each engine gets its own copy of a voice, because extensions are merged into the copy and the
// loaded voice must stay as it was for the next export.
TEST_F(Exports, VoicesGetPrivateCopiesWithTheExtensionsAndTheReturnRestoresTheList) {
    ASSERT_EQ(Start(), 0);
    R::LingwareRecord* main = AddVoiceFile("voice.pil", {VoiceSpec{.name = "anna"}, VoiceSpec{.name = "tom"}});
    KD::PAInpMap own{}, ext1{}, ext2{};
    KD::PAInpMapTable extMaps{};
    // Two maps from the extension and one from the voice itself make the order of merging visible.
    extMaps.maps[0] = &ext1;
    extMaps.maps[1] = &ext2;
    KD::VoiceKnowledge* anna = VoiceOf(Config("anna"));
    anna->paInpMaps->maps[0] = &own;
    KD::ProsoTmplSet tmpl{};
    AddExtension("pxp.pil", KD::LwType::LwPhonMapExt, {&extMaps});
    AddExtension("pcp.pil", KD::LwType::LwProsoTmplExt, {nullptr, &tmpl});
    // The view holds user counts and marks too, so comparing it after the return also finds a lock
    // that was not given back.
    const std::vector<RecordView> before = Records();

    ASSERT_EQ(Export("eng/"), 0) << ErrorMessage();
    ASSERT_NE(exportRec, nullptr);
    ASSERT_EQ(exportRec->voiceCount, 2);
    EXPECT_EQ(exportRec->lockedVoiceCount, 2);
    R::LwKnowledge* copy = exportRec->voices[0];
    EXPECT_EQ(View(copy->name, R::kConfigNameLen), "anna");
    EXPECT_NE(copy, Config("anna")->descr.typeArea[0]);
    ASSERT_NE(copy->voice, anna);
    // The copy stands alone, whereas the original is still linked to the next voice of its file.
    EXPECT_EQ(copy->voice->next, nullptr);
    EXPECT_NE(anna->next, nullptr);
    // The extension's maps go in front of the voice's own; the original keeps its table.
    EXPECT_THAT(std::vector<KD::PAInpMap*>(copy->voice->paInpMaps->maps, copy->voice->paInpMaps->maps + 4),
                ElementsAre(&ext1, &ext2, &own, nullptr));
    EXPECT_EQ(anna->paInpMaps->maps[0], &own);
    EXPECT_EQ(anna->paInpMaps->maps[1], nullptr);
    EXPECT_EQ(copy->voice->prosoTmplCount, 1);
    EXPECT_EQ(copy->voice->prosoTmpls[0], &tmpl);
    EXPECT_EQ(anna->prosoTmplCount, 0);
    EXPECT_EQ(copy->voice->tables, anna->tables);  // everything else is shared
    // The path given to the export comes first in the engine's path list, and a newline ends the
    // entry.
    EXPECT_EQ(View(copy->enginePath, R::kPathLen).substr(0, 5), "eng/\n");
    EXPECT_EQ(exportRec->voices[1]->voice->sampleRates[1], 16000);

    // An export holds a voice through a placeholder named after it. The engine is its single user
    // and the mark is set from the start, so the placeholder can be collected as soon as the
    // export is returned.
    const R::LingwareRecord* locked = exportRec->lockedVoices[0];
    EXPECT_EQ(View(locked->name, R::kRecordNameLen), "#anna_export");
    EXPECT_EQ(locked->kind, R::LwRecordKind::placeholder);
    EXPECT_EQ(locked->descr.lwType, KD::LwType::LwVoiceConfig);
    EXPECT_EQ(locked->descr.typeArea[0], copy);
    EXPECT_EQ(locked->userCount, 1);
    EXPECT_TRUE(locked->unloadMark);

    // A second engine gets copies of its own.
    R::ResourceExport* second = nullptr;
    ASSERT_EQ(R::ExportAndLockResources(ctx, resources, "", second), 0);
    EXPECT_NE(second->voices[0], copy);
    EXPECT_NE(second->voices[0]->voice, copy->voice);
    EXPECT_NE(second->voices[0]->voice->paInpMaps, copy->voice->paInpMaps);
    // Merging starts again from the loaded voice and not from the first copy, so the count is 1
    // and not 2.
    EXPECT_EQ(second->voices[0]->voice->prosoTmplCount, 1);
    EXPECT_EQ(Return(second), 0);
    EXPECT_EQ(second, nullptr);
    // Returning the second export leaves the placeholder of the first one in the list.
    EXPECT_TRUE(Listed("#anna_export"));

    EXPECT_EQ(Return(exportRec), 0);
    EXPECT_EQ(exportRec, nullptr);
    EXPECT_EQ(Records(), before);
    EXPECT_EQ(main->userCount, 3);  // the explicit load and its two configurations
}

// Unloading ends the caller's own use of a record, but the record itself stays while an engine
// still depends on it.
TEST_F(Exports, WhatAnEngineUsesOutlivesItsUnloadingUntilTheReturn) {
    ASSERT_EQ(Start(), 0);
    R::LingwareRecord* main = AddVoiceFile("voice.pil", {VoiceSpec{.name = "anna"}, VoiceSpec{.name = "tom"}});
    KD::PAInpMapTable extMaps{};
    R::LingwareRecord* ext = AddExtension("pxp.pil", KD::LwType::LwPhonMapExt, {&extMaps});
    R::LingwareRecord* tom = Config("tom");
    ASSERT_EQ(Export(), 0);

    // The configuration handle gives back no count of the engine's.
    EXPECT_EQ(R::UnloadConfiguration(ctx, resources, tom), 0);
    EXPECT_EQ(tom, nullptr);
    EXPECT_EQ(R::UnloadLingware(ctx, resources, ext), 0);
    EXPECT_EQ(R::UnloadLingware(ctx, resources, main), 0);
    // All six records are still there after the three unloads, held directly or indirectly by the
    // export.
    for (const char* name : {"voice.pil", "anna", "tom", "pxp.pil", "#anna_export", "#tom_export"}) {
        EXPECT_TRUE(Listed(name)) << name;
    }
    EXPECT_EQ(Return(exportRec), 0);
    // The placeholders go first, then the configurations they depended on, then the voice file
    // those used. The configuration "anna" goes too although no call named it: unloading its voice
    // file covers it.
    EXPECT_TRUE(Records().empty());
}

TEST_F(Exports, UnloadingRefusesHandlesThatAreNoConfigurationOfTheList) {
    ASSERT_EQ(Start(), 0);
    R::LingwareRecord* main = AddVoiceFile("voice.pil", {VoiceSpec{.name = "anna"}});
    R::LingwareRecord stranger{};
    stranger.kind = R::LwRecordKind::configuration;
    R::LingwareRecord* none = nullptr;
    R::LingwareRecord* foreign = &stranger;
    // Each handle fails for a different reason: the first is null, main is in the list but is not
    // a configuration, and foreign has the right kind but is not in the list.
    for (R::LingwareRecord** handle : {&none, &main, &foreign}) {
        EXPECT_EQ(R::UnloadConfiguration(ctx, resources, *handle), MIRTErr::kInternal);
        EXPECT_EQ(ErrorMessage(), "illegal lingware handle used in function call");
    }
    // The refused calls changed nothing: the voice file and its configuration are both still
    // listed.
    EXPECT_EQ(Records().size(), 2u);
    R::LingwareRecord* anna = Config("anna");
    // The configuration handle is valid here, so the error can only come from the null resources
    // handle.
    R::ResourcesRecord* dead = nullptr;
    EXPECT_EQ(R::UnloadConfiguration(ctx, dead, anna), MIRTErr::kInternal);
    EXPECT_EQ(ErrorMessage(), "invalid resources handle specified");
}

// The voices are exported in order, so anna is already done when the rule file of tom fails. The
// unwinding therefore has to undo a finished voice as well as the one in progress.
TEST_F(Exports, AFatalErrorInTheMiddleOfAnExportLeavesEveryCountAsItWas) {
    ASSERT_EQ(Start("v 'tom' ( MIRTUSERDATAPATH = '" + tmp.Entry() + "' )\n"), 0);
    VoiceSpec tom{.name = "tom"};
    tom.preprocNames = {"rules", "@@@", "", ""};
    AddVoiceFile("voice.pil", {VoiceSpec{.name = "anna"}, tom});
    KD::PAInpMapTable extMaps{};
    AddExtension("pxp.pil", KD::LwType::LwPhonMapExt, {&extMaps});
    WriteFile("rules0", "NETWORK 'x'");  // a parse error is fatal
    const std::vector<RecordView> before = Records();
    EXPECT_EQ(Export(), MIRTErr::kInternal);
    EXPECT_THAT(ErrorMessage(), HasSubstr("fatal preproc parsing error"));
    EXPECT_EQ(exportRec, nullptr);
    EXPECT_EQ(Records(), before);
    // Nothing of the export stays behind.
    const int64_t dynamic = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
    EXPECT_EQ(Export(), MIRTErr::kInternal);
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), dynamic);
}

// The number in the parameter selects the slot: MIRTUSERLEX0 fills slot 0 and MIRTUSERLEX2_1 fills
// slot 2, while slot 1 has no parameter and stays null. The file named for slot 3 does not exist,
// which is no error: the export still returns 0.
TEST_F(Exports, NumberedParametersNameTheUserFilesWhenAutomaticModeIsOff) {
    WriteFile("full_a.txt", "x");
    WriteFile("full_c.txt", "x");
    ASSERT_EQ(Start("v 'anna' ( MIRTAUTOUSERLEX = 'OFF'\n MIRTUSERDATAPATH = '" + tmp.Entry() +
                    "'\n MIRTUSERLEX0 = 'full_a.txt'\n MIRTUSERLEX2_1 = 'full_c.txt'\n MIRTUSERLEX3 = 'missing' )\n"),
              0);
    VoiceSpec anna{.name = "anna"};
    anna.lexNames = {"user", "@@@", "", ""};
    WriteFile("user0", "x");  // not tried: automatic mode is off
    AddVoiceFile("voice.pil", {anna});
    ASSERT_EQ(Export(), 0) << ErrorMessage();
    EXPECT_THAT(LoadedUserLexicons(), ElementsAre(tmp.File("full_a.txt"), tmp.File("full_c.txt")));
    const R::LwKnowledge& k = *exportRec->voices[0];
    EXPECT_NE(k.userFullLex[0], nullptr);
    EXPECT_EQ(k.userFullLex[1], nullptr);
    EXPECT_NE(k.userFullLex[2], nullptr);
    // A loaded user file gets a record under its full name, with the lexicon in the first word and
    // the export as its only user. That is why the return below removes it from the list.
    const R::LingwareRecord* file = R::FindLoadedLingware(resources, tmp.File("full_c.txt"), R::LwRecordKind::lingware);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->descr.lwType, KD::LwType::LwUserLex);
    EXPECT_EQ(file->descr.typeArea[0], k.userFullLex[2]);
    EXPECT_EQ(file->userCount, 1);
    ASSERT_EQ(Return(exportRec), 0);
    EXPECT_EQ(R::FindLoadedLingware(resources, tmp.File("full_c.txt"), R::LwRecordKind::lingware), nullptr);
}

// For each index the variants are tried in the order given, where "@@@" stands for no ending.
// Index 0 has only user0.txt; index 1 has both files and takes user1, the first variant. The gap
// from 2 to 8 does not end the search, so user9 is found as well.
TEST_F(Exports, AutomaticNamesAreTheBaseNameWithTheIndexAndTheFirstVariantFound) {
    for (const char* leaf : {"user0.txt", "user1", "user1.txt", "user9", "phon2"}) WriteFile(leaf, "x");
    // Only the upper-case value switches automatic mode off.
    ASSERT_EQ(Start("v 'anna' ( MIRTAUTOUSERLEX = 'off'\n MIRTUSERDATAPATH = '" + tmp.Entry() + "' )\n"), 0);
    VoiceSpec anna{.name = "anna"};
    anna.lexNames = {"user", "@@@", ".txt", ""};
    anna.phonLexNames = {"phon", "@@@", "", ""};
    AddVoiceFile("voice.pil", {anna});
    ASSERT_EQ(Export(), 0) << ErrorMessage();
    EXPECT_THAT(LoadedUserLexicons(), ElementsAre(tmp.File("user0.txt"), tmp.File("user1"), tmp.File("user9"),
                                                  tmp.File("phon2")));
    // The index in the file name is also the slot, so phon2 fills slot 2 and slot 1 stays null.
    EXPECT_NE(exportRec->voices[0]->userPhonLex[2], nullptr);
    EXPECT_EQ(exportRec->voices[0]->userPhonLex[1], nullptr);

    // Each export loads the user files again.
    R::ResourceExport* second = nullptr;
    ASSERT_EQ(R::ExportAndLockResources(ctx, resources, "", second), 0);
    // Four files for each export make eight entries after the second one.
    EXPECT_EQ(LoadedUserLexicons().size(), 8u);
    EXPECT_NE(second->voices[0]->userPhonLex[2], exportRec->voices[0]->userPhonLex[2]);
    EXPECT_EQ(Return(second), 0);
}

TEST_F(Exports, UserRuleFilesAreCompiledForTheVoiceAndFailuresBecomeTheStatus) {
    WriteFile("rules0", "WORD 'Dr.' 'doctor'");
    WriteFile("lex0", "x");
    ASSERT_EQ(Start("v 'anna' ( MIRTUSERDATAPATH = '" + tmp.Entry() + "' )\n"), 0);
    VoiceSpec anna{.name = "anna"};
    anna.preprocNames = {"rules", "@@@", "", ""};
    anna.lexNames = {"lex", "@@@", "", ""};
    AddVoiceFile("voice.pil", {anna, VoiceSpec{.name = "tom"}});
    ASSERT_EQ(Export(), 0) << ErrorMessage();
    const KD::PreprocKnowledge* network = exportRec->voices[0]->userPreproc[0];
    ASSERT_NE(network, nullptr);
    // Export writes to the same member again, so the first export has to be given back before the
    // next call.
    ASSERT_EQ(Return(exportRec), 0);

    // Without loaders a user lexicon cannot be read; the export is made all the same.
    R::SetUserLexLoaders(ctx, {});
    // Unlike a fatal error, which leaves exportRec null, this failure comes with a usable export:
    // both voices are there, the rules are compiled and only the lexicon slot is null. A caller
    // must therefore return the export even when the status is not 0.
    EXPECT_EQ(Export(), MIRTErr::kCorrupted);
    EXPECT_EQ(ErrorMessage(), "error loading user lexicon from file '" + tmp.File("lex0") + "'");
    ASSERT_NE(exportRec, nullptr);
    EXPECT_EQ(exportRec->voiceCount, 2);
    EXPECT_NE(exportRec->voices[0]->userPreproc[0], nullptr);
    EXPECT_EQ(exportRec->voices[0]->userFullLex[0], nullptr);
}

// A compiled user lexicon package whose first package name is name1.
void WriteUserLexPackage(InstanceContext* ctx, const std::string& fileName, const std::string& name1) {
    lingwrite::PilWriter w(ctx);
    // Six is the number of entries written below: the start, two attributes, two lexicons and the
    // closing nil entry. It must change with them.
    w.KbArray(6);
    w.Entry(0, KD::KBType::KBTypePkgStart);
    w.PkgRef(6, "");
    for (const std::string& name : {name1, std::string("lex")}) {
        w.Entry(0, KD::KBType::KBTypePkgAttrib);
        w.PkgAttrib(name);
    }
    for (KD::KBUse use : {KD::KBUse::KBUseFullformLex, KD::KBUse::KBUseMorphemeLex}) {
        w.Entry(static_cast<int32_t>(use), KD::KBType::KBTypeLex);
        w.Bool(false);
        w.Nil();
    }
    w.NilEntry();
    ASSERT_TRUE(w.Write(fileName));
}

// AddVoiceFile names the voice's package "pkg" by default, so lex0.pil fits and lex1.pil does not.
// The mismatch becomes the status, but the export is still made with the file that fits.
TEST_F(Exports, CompiledUserPackagesMustBelongToTheVoicesPackage) {
    WriteUserLexPackage(ctx, tmp.File("lex0.pil"), "pkg");
    WriteUserLexPackage(ctx, tmp.File("lex1.pil"), "other");
    ASSERT_EQ(Start("v 'anna' ( MIRTUSERDATAPATH = '" + tmp.Entry() + "' )\n"), 0);
    VoiceSpec anna{.name = "anna"};
    anna.lexNames = {"lex", ".pil", "", ""};
    AddVoiceFile("voice.pil", {anna});
    EXPECT_EQ(Export(), MIRTErr::kIncompatible);
    EXPECT_EQ(ErrorMessage(), "mismatch between main and dependent lingware (types LwVoiceConfig and LwUserLex)");
    ASSERT_NE(exportRec, nullptr);
    const R::LingwareRecord* accepted = R::FindLoadedLingware(resources, tmp.File("lex0.pil"), R::LwRecordKind::lingware);
    ASSERT_NE(accepted, nullptr);
    // The export is the only user of the accepted file, which was not loaded explicitly.
    EXPECT_EQ(accepted->userCount, 1);
    // The file of another voice is not attached and is collected at once.
    EXPECT_EQ(R::FindLoadedLingware(resources, tmp.File("lex1.pil"), R::LwRecordKind::lingware), nullptr);
    EXPECT_EQ(exportRec->lockedVoices[0]->depCount, 2);  // the accepted file and the configuration
}

}  // namespace
}  // namespace mirt
