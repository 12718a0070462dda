// Fixture of the export and query tests: voice lingware records made in
// memory (as a loaded voice file leaves them), extension records, a user-lexicon
// loader that records the files it is given, and rule-file tables for the voices.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlLink.h"
#include "resources/MIRTResourcesExport.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTMem.h"
#include "tests/resources/ResourcesFixture.h"
#include "tools/lingwrite/KbListBuilder.h"
#include "tests/support/RuleLingwareBuilder.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

// What AddVoiceFile copies into one voice record. A test that replaces one of the name lists must
// give at least four strings, because indexes 0 to 3 of each are read.
struct VoiceSpec {
    std::string name;
    std::string code = "aa";
    std::string language = "en-US";
    std::string gender = "female";
    std::string age = "adult";
    int32_t sampleRate = 16000;
    std::vector<std::string> preprocNames = {"", "", "", ""};
    std::vector<std::string> lexNames = {"", "", "", ""};
    std::vector<std::string> phonLexNames = {"", "", "", ""};
};

// Names of the files the fake user-lexicon loaders were given, in order.
inline std::vector<std::string>& LoadedUserLexicons() {
    // The list lives as long as its thread, across tests, which is why ExportTest::SetUp empties
    // it.
    static thread_local std::vector<std::string> names;
    return names;
}

// Reads any file that opens: a full-form lexicon is made for every file whose name holds "full".
inline void FakeUserLexLoader(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge*, bool& fullFormMade,
                              MIRTLex::Lexicon*& fullFormLex, bool& morphMade, MIRTLex::Lexicon*& morphLex,
                              std::string_view, std::string_view fileName, bool& opened, bool& read) {
    // Both flags come from the one attempt to open, so a missing file is reported through them and
    // raises no error here.
    opened = read = std::ifstream(std::string(fileName)).good();
    fullFormMade = morphMade = false;
    morphLex = nullptr;
    // The search covers the name as given, directory included. A file without "full" still counts
    // as read but leaves fullFormLex untouched.
    if (opened && fileName.find("full") != std::string_view::npos) {
        MIRTLex::NewLexicon(ctx, MIRTMem::MemKind::dynamic, fullFormLex);
        fullFormMade = true;
    }
    // A name that was tried but did not open leaves no entry, so the list shows which variants
    // were really found.
    if (opened) LoadedUserLexicons().emplace_back(fileName);
}

// Makes a lexicon for every file that opens, whatever its name. It records into the same list as
// the other loader, so a test can check the order of both kinds of load together.
inline void FakePhonLexLoader(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge*, bool& made,
                              MIRTLex::Lexicon*& lexicon, std::string_view, std::string_view fileName, bool& opened,
                              bool& read) {
    opened = read = std::ifstream(std::string(fileName)).good();
    made = opened;
    if (made) MIRTLex::NewLexicon(ctx, MIRTMem::MemKind::dynamic, lexicon);
    if (opened) LoadedUserLexicons().emplace_back(fileName);
}

// Adds rule tables to the resources fixture, along with the means to make records, export them and
// return the export. Voices made here point into the members tables and rules, so those must stay
// in place while the records exist.
class ExportTest : public ResourcesTest {
protected:
    void SetUp() override {
        // Has to come first: it creates ctx, which the loaders and the rule tables below are
        // registered and built with.
        ResourcesTest::SetUp();
        LoadedUserLexicons().clear();
        MIRTResources::SetUserLexLoaders(ctx, {&FakeUserLexLoader, &FakePhonLexLoader});
        rules = BuildRuleLingware(ctx, StandardGraphemes(), MIRTMem::MemKind::dynamic);
        tables = MIRTKnowlDef::LingTables{};
        implIds = MIRTKnowlDef::ImplIds{};
        implIds.slots[37] = static_cast<int16_t>(kStokenTypeProp);
        implIds.slots[38] = static_cast<int16_t>(kStokenSubTypeProp);
        tables.symTab1 = const_cast<MIRTSymTabDef::SymTable*>(rules.stoken.graphemes);
        tables.implIds = &implIds;
    }
    void TearDown() override {
        // An export that a test still holds is returned before the base class ends the resources,
        // since it has locks on records of their list. The pointer is null when the test returned
        // the export itself or none was made.
        if (exportRec != nullptr) MIRTResources::ReturnAndUnlockResources(ctx, resources, exportRec);
        ResourcesTest::TearDown();
    }

    // A voice file "fileName" with these voices, loaded explicitly as LoadLingware leaves it.
    MIRTResources::LingwareRecord* AddVoiceFile(const std::string& fileName, const std::vector<VoiceSpec>& voices,
                                                const std::string& pkgName = "pkg",
                                                MIRTKnowlDef::KbListNode* kbList = nullptr) {
        namespace KD = MIRTKnowlDef;
        KD::LwPackageDescr descr{};
        MIRTKnowlLink::InitLwPackageDescr(ctx, descr);
        descr.lwType = KD::LwType::LwVoice;
        descr.kbList = kbList;
        BoundedText(descr.attribName1).Assign(pkgName);
        BoundedText(descr.attribName2).Assign("en-US");
        // The voice list begins in the first word of the type area. link is the place where the
        // next voice must be hooked in, so the voices keep the order of the specs and the last one
        // ends the list with a null next.
        KD::VoiceKnowledge** link = reinterpret_cast<KD::VoiceKnowledge**>(&descr.typeArea[0]);
        for (const VoiceSpec& spec : voices) {
            auto* v = MIRTMem::NewRecord<KD::VoiceKnowledge>(ctx, MIRTMem::MemKind::dynamic);
            *v = KD::VoiceKnowledge{};
            BoundedText(v->pkgName).Assign(pkgName);
            BoundedText(v->voiceName).Assign(spec.name);
            BoundedText(v->voiceCode, KD::kVoiceCodeLen).Assign(spec.code);
            BoundedText(v->language).Assign(spec.language);
            BoundedText(v->gender).Assign(spec.gender);
            BoundedText(v->age).Assign(spec.age);
            BoundedText(v->textAnaName).Assign("ta-" + spec.name);
            BoundedText(v->sigGenName).Assign("sg-" + spec.name);
            BoundedText(v->paName).Assign("pa-" + spec.name);
            // The spec's rate goes to index 1; index 0 is the same for all voices made here.
            v->sampleRates[0] = 22050;
            v->sampleRates[1] = spec.sampleRate;
            for (int32_t i = 0; i < 4; ++i) {
                BoundedText(v->userPreprocNames[i]).Assign(spec.preprocNames[i]);
                BoundedText(v->userLexNames[i]).Assign(spec.lexNames[i]);
                BoundedText(v->phonLexNames[i]).Assign(spec.phonLexNames[i]);
            }
            // All voices share the fixture's single table record, so a test can tell by the
            // pointer that an export shares it and does not copy it.
            v->tables = &tables;
            v->graphProp = const_cast<MIRTSymTabDef::PropTable*>(rules.stoken.properties);
            // Each voice gets map tables of its own, so a map that a test puts into one voice does
            // not appear in another.
            v->paInpMaps = MIRTMem::NewRecord<KD::PAInpMapTable>(ctx, MIRTMem::MemKind::dynamic);
            *v->paInpMaps = KD::PAInpMapTable{};
            v->paOutMaps = MIRTMem::NewRecord<KD::PAOutMapTable>(ctx, MIRTMem::MemKind::dynamic);
            *v->paOutMaps = KD::PAOutMapTable{};
            *link = v;
            link = &v->next;
        }
        MIRTResources::LingwareRecord* main = nullptr;
        MIRTResources::AddLingwareRecord(ctx, resources, MIRTResources::LwRecordKind::lingware, fileName, nullptr,
                                         nullptr, 0, descr, main);
        // Needs main to be in the list already, because the configurations made for its voices
        // count as its users.
        MIRTResources::MakeImplicitConfigs(ctx, resources, "", main);
        // No mark and one user is the state of an explicit load; a marked record without users
        // would be collected. With two voices the count comes to 3: this load and one for each
        // configuration.
        main->unloadMark = 0;
        ++main->userCount;
        // The configurations belonging to this file lose their mark too, so a collection leaves
        // them alone while no engine uses them.
        for (auto* r = resources->firstLw; r != nullptr; r = r->next) {
            if (r->owner == main) r->unloadMark = 0;
        }
        return main;
    }
    // An extension record of lwType whose type area holds words, loaded explicitly.
    MIRTResources::LingwareRecord* AddExtension(const std::string& fileName, MIRTKnowlDef::LwType lwType,
                                                const std::vector<void*>& words,
                                                MIRTKnowlDef::KbListNode* kbList = nullptr) {
        MIRTKnowlDef::LwPackageDescr descr{};
        MIRTKnowlLink::InitLwPackageDescr(ctx, descr);
        descr.lwType = lwType;
        descr.kbList = kbList;
        // Words are stored from index 0 on, so {nullptr, &tmpl} puts the set into the second word.
        // The type area must have room for all of them.
        for (std::size_t i = 0; i < words.size(); ++i) descr.typeArea[i] = words[i];
        MIRTResources::LingwareRecord* r = nullptr;
        MIRTResources::AddLingwareRecord(ctx, resources, MIRTResources::LwRecordKind::lingware, fileName, nullptr,
                                         nullptr, 0, descr, r);
        r->unloadMark = 0;
        ++r->userCount;
        return r;
    }
    // Exports into exportRec and returns the status of RunExport. The member holds a single
    // export, so a test that needs two at a time keeps the second in a variable of its own.
    int32_t Export(const std::string& path = "") {
        const int32_t status = m2_defs::RunExport(ctx, "Export", [&](InstanceContext* c) {
            MIRTResources::ExportAndLockResources(c, resources, path, exportRec);
        });
        console.Take();
        return status;
    }
    // Takes the handle by reference because a return sets it to null, which also keeps TearDown
    // from returning exportRec a second time.
    int32_t Return(MIRTResources::ResourceExport*& e) {
        return MIRTResources::ReturnAndUnlockResources(ctx, resources, e);
    }

    // A builder whose records live as long as the test.
    KbListBuilder& Lists() { return *builders.emplace_back(std::make_unique<KbListBuilder>(ctx)); }

    // Held by pointer, so that a reference handed out by Lists stays valid when the vector grows.
    std::vector<std::unique_ptr<KbListBuilder>> builders;
    MIRTUserKnowl::RuleLingware rules;
    MIRTKnowlDef::LingTables tables{};
    MIRTKnowlDef::ImplIds implIds{};
    MIRTResources::ResourceExport* exportRec = nullptr;
};

}  // namespace mirt::testsupport
