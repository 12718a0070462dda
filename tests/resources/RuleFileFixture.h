// Shared fixture of the rule-file tests: files loaded through the rule-file
// loader against the standard test graphemes, and accessors of the
// compiled record.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/MIRTUserKnowlRules.h"
#include "tests/resources/UserKnowlFixture.h"
#include "tests/support/RuleLingwareBuilder.h"

namespace mirt::testsupport {

constexpr uint32_t Bit(int b) { return 1u << b; }

class RuleFile : public UserKnowlTest {
protected:
    void SetUp() override {
        UserKnowlTest::SetUp();
        lingware = BuildRuleLingware(ctx, StandardGraphemes());
    }
    void TearDown() override {
        MIRTUserKnowl::DisposePreprocKnowledge(ctx, k);
        UserKnowlTest::TearDown();
    }

    // Loads text as a rule file (a plain word list is named "words");
    // status of the whole.
    int32_t Load(const std::string& text) {
        MIRTUserKnowl::DisposePreprocKnowledge(ctx, k);
        MIRTOS::SetErrorInfo(ctx, false, 0, "", "", 0);
        const std::string name = WriteFile("rules.txt", text);
        return m2_defs::RunExport(ctx, "Load", [&](InstanceContext* c) {
            MIRTUserKnowl::LoadPreprocNetwork(c, "", name, "words", system, MIRTMem::MemKind::dynamic, lingware, k,
                                              ok);
        });
    }
    // Loads a network file with these productions and a DEFAULT context enabling Pa.
    int32_t LoadProductions(const std::string& productions, const std::string& options = "") {
        return Load("NETWORK net " + options + "\nPRODUCTIONS\n" + productions +
                    "\nCONTEXTS CONTEXT DEFAULT = ENABLE net Pa .\n");
    }

    const MIRTKnowlDef::PreprocProduction& Production(const std::string& name) const {
        for (int32_t i = 1; i < k->counts[MIRTKnowlDef::kPreprocProductions]; ++i) {
            if (Chars(k->productions[i].nameIndex) == name) return k->productions[i];
        }
        static const MIRTKnowlDef::PreprocProduction none{};
        ADD_FAILURE() << "no production " << name;
        return none;
    }
    bool HasProduction(const std::string& name) const {
        for (int32_t i = 1; i < k->counts[MIRTKnowlDef::kPreprocProductions]; ++i) {
            if (Chars(k->productions[i].nameIndex) == name) return true;
        }
        return false;
    }
    std::string Chars(int32_t at) const { return reinterpret_cast<const char*>(k->chars + at); }
    const MIRTKnowlDef::PreprocTerm& T(int32_t i) const { return k->terms[i]; }
    // The term that i leads to by next, checking that the link is valid.
    int32_t Next(int32_t i) const {
        EXPECT_TRUE(T(i).termFlags & Bit(MIRTKnowlDef::kTermNextValid)) << i;
        return T(i).next;
    }
    int32_t Value(int32_t term, int bit) const {
        EXPECT_TRUE(T(term).attrMask & Bit(bit)) << "term " << term << " bit " << bit;
        return k->attrValues[MIRTKnowlDef::AttrValueIndex(T(term), bit)];
    }
    // The symbols of the category list of term.
    std::vector<uint16_t> Categories(int32_t term) const {
        std::vector<uint16_t> out;
        for (int32_t i = Value(term, MIRTKnowlDef::kAttrLex); k->symLists[i] != 0; ++i) out.push_back(k->symLists[i]);
        return out;
    }
    const MIRTKnowlDef::PreprocOutNode& Node(int32_t i) const { return k->outNodes[i]; }
    // The nodes of the list beginning at node i.
    std::vector<int32_t> List(int32_t i) const {
        std::vector<int32_t> out;
        for (; i != 0; i = Node(i).next) out.push_back(i);
        return out;
    }

    bool system = false;  // read as a system file: always a network file
    MIRTUserKnowl::RuleLingware lingware;
    MIRTKnowlDef::PreprocKnowledge* k = nullptr;
    bool ok = false;
};

}  // namespace mirt::testsupport
