/*
 * Checks the lookups that turn lingware codes into levels, printed names and package kinds, and
 * the version fields of a binary file header. The fixture opens a new instance for a test and
 * disposes it afterwards, and the tests run tables of inputs through the calls and compare
 * fixed-size buffers with literal texts. The version tests first clear a header table, then set
 * its fields, and finally hand an altered copy to the header check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlLink.h"
#include "runtime/m2_defs.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
namespace BF = MIRTBinFiles;

class KnowlNames : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTKnowlLink::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }
    InstanceContext* ctx = nullptr;
};

// Goes through View because a name may fill its buffer without a terminator, which rules out a
// plain C-string comparison; cap has to be the full size of the buffer.
std::string Text(const char* buf, int32_t cap) { return std::string(View(buf, cap)); }

TEST_F(KnowlNames, ItemFileEndingsGiveTheirLevels) {
    // The last ending decides, in upper or lower case, and its dot is required: "isu" and
    // "a.isu.bak" give no level. Levels do not follow the digit in the ending: .ird is 4 and .it4
    // is 5.
    const std::pair<const char*, int32_t> cases[] = {
        {"a.chr", 0}, {"a.it1", 1}, {"a.it2", 2}, {"a.it3", 3}, {"a.ird", 4}, {"a.it4", 5}, {"a.itr", 6},
        {"a.ip1", 7}, {"a.ipl", 8}, {"a.iph", 9}, {"dir/a.isu", 10}, {"a.is1", 11}, {"A.IS2", 12},
        {"B.CHR", 0}, {"a.txt", -1}, {"a.it", -1}, {"isu", -1}, {"a.isu.bak", -1}, {"", -1},
    };
    for (const auto& [name, expected] : cases) {
        int32_t level = -1;
        EXPECT_EQ(MIRTKnowl::ItemFileLevel(ctx, name, level), expected >= 0) << name;
        EXPECT_EQ(level, expected) << name;
    }
}

TEST_F(KnowlNames, EveryKbTypeHasItsPrintedName) {
    // The position in the array is the numeric type, so a name inserted here shifts the later
    // ones. 3, 22 and 23 are gaps and 36 lies past the last name; they share one text.
    const char* expected[] = {
        "KBTypeNil",         "KBTypeTables",      "KBTypeProp",          "unknownKBType",   "KBTypeLex",
        "KBTypeGram",        "KBTypeNFA",         "KBTypeFST",           "KBTypeAccPhr",    "KBTypeUSelParams",
        "KBTypeProsoTmpl",   "KBTypePreprocNet",  "KBTypePostprocParams", "KBTypePhonSimFunc", "KBTypeCorpus",
        "KBTypeSymUnits",    "KBTypeAcUnits",     "KBTypeCorpDecompr",   "KBTypeLenDecTab", "KBTypePAInpMaps",
        "KBTypePAOuteMaps",  "KBTypeLangDetMap",  "unknownKBType",       "unknownKBType",   "KBTypePkgStart",
        "KBTypePkgRef",      "KBTypeNumParams",   "KBTypeStrParams",     "KBTypeVoiceAttrib", "KBTypeGenderAge",
        "KBTypePkgAttrib",   "KBTypePathList",    "KBTypeUserLexCons",   "KBTypeUserDataName",
        "KBTypeExternPhonStr", "KBTypeTTSLevel",  "unknownKBType"};
    for (int32_t t = 0; t <= 36; ++t) {
        char name[40];
        MIRTKnowl::KBTypeName(ctx, static_cast<KD::KBType>(t), name, sizeof name);
        EXPECT_EQ(Text(name, sizeof name), expected[t]) << t;
    }
    char name[40];
    MIRTKnowl::KBTypeName(ctx, static_cast<KD::KBType>(-1), name, sizeof name);
    EXPECT_EQ(Text(name, sizeof name), "unknownKBType");
}

TEST_F(KnowlNames, EveryKbUseHasItsPrintedName) {
    // The position is the numeric use. 17 and 25 both print KBUseAcUselParams, so a printed name
    // cannot be turned back into a single value.
    const char* expected[] = {
        "KBUseImpl",        "KBUseGraphProp",    "KBUsePhonProp",     "KBUseConsProp",     "KBUseAccPhrProp",
        "KBUseUselProp",    "KBUseIPAProp",      "KBUseFullformLex",  "KBUseMorphemeLex",  "KBUseSubmorphLex",
        "KBUsePhonLex",     "KBUseGraphemicFST", "KBUsePhonemicFST",  "KBUseSentPhonoFST", "KBUsePhoToPhoFST",
        "KBUseG2PFST",      "KBUseUselParams",   "KBUseAcUselParams", "unknownKBUse",      "unknownKBUse",
        "KBUsePhrParam",    "KBUseAccPhrDefDomain", "KBUseDurFact",   "KBUseF0Fact",       "KBUseSampleRates",
        "KBUseAcUselParams", "KBUseUserLexName", "KBUseUserPreprocName", "KBUsePhonLexName", "unknownKBUse"};
    for (int32_t u = 0; u <= 29; ++u) {
        char name[40];
        MIRTKnowl::KBUseName(ctx, static_cast<KD::KBUse>(u), name, sizeof name);
        EXPECT_EQ(Text(name, sizeof name), expected[u]) << u;
    }
}

TEST_F(KnowlNames, EveryPackageKindHasItsPrintedName) {
    const char* expected[] = {"LwUnknown",     "LwPhonMapExt",  "LwLangDet",       "LwProsoTmplExt", "LwVoice",
                              "LwTextAna",     "LwSigGen",      "LwInvar",         "LwUserPreproc",  "LwUserLex",
                              "LwUserPhonLex", "LwVoiceConfig", "LwLangDetConfig", "LwOtherConfig"};
    for (int32_t t = 0; t <= 13; ++t) {
        char name[40];
        MIRTKnowlLink::LwTypeName(ctx, static_cast<KD::LwType>(t), name, sizeof name);
        EXPECT_EQ(Text(name, sizeof name), expected[t]) << t;
    }
    for (int32_t t : {14, -1}) {
        char name[40];
        MIRTKnowlLink::LwTypeName(ctx, static_cast<KD::LwType>(t), name, sizeof name);
        EXPECT_EQ(Text(name, sizeof name), "ILLEGALLWTYPE") << t;
    }
}

TEST_F(KnowlNames, NamesAreCutToTheBufferWithoutTerminator) {
    // print is a plain function pointer, so the lambdas capture nothing; they convert the integer
    // to the enum concerned, which lets one loop drive three functions with different parameter
    // types.
    struct Case {
        void (*print)(InstanceContext*, int32_t, char*, int32_t);
        int32_t value;
        const char* cut;
    };
    const Case cases[] = {
        {[](InstanceContext* c, int32_t v, char* n, int32_t cap) { MIRTKnowl::KBTypeName(c, KD::KBType(v), n, cap); },
         4, "KBTy"},
        {[](InstanceContext* c, int32_t v, char* n, int32_t cap) { MIRTKnowl::KBUseName(c, KD::KBUse(v), n, cap); },
         99, "unkn"},
        {[](InstanceContext* c, int32_t v, char* n, int32_t cap) {
             MIRTKnowlLink::LwTypeName(c, KD::LwType(v), n, cap);
         },
         4, "LwVo"},
    };
    for (const Case& c : cases) {
        char buf[6];
        std::memset(buf, '#', sizeof buf);
        // A capacity of 4 in a buffer of 6 leaves two marker bytes: type 4, "KBTypeLex", has to
        // come out as "KBTy##", and a terminator written after the cut would replace a '#'.
        c.print(ctx, c.value, buf, 4);
        EXPECT_EQ(std::string(buf, 6), std::string(c.cut) + "##") << c.cut;
    }
}

TEST_F(KnowlNames, PackageCodesMapToPackageKinds) {
    const int32_t legal[][2] = {{1, 2}, {2, 1}, {3, 3}, {4, 4}, {5, 8}, {6, 9}, {7, 10}, {9, 5}, {10, 6}, {14, 7}};
    for (const auto& m : legal) {
        KD::LwType t = KD::LwType::LwUnknown;
        EXPECT_TRUE(KD::PackageLwType(m[0], t)) << m[0];
        EXPECT_EQ(static_cast<int32_t>(t), m[1]) << m[0];
    }
    for (int32_t code : {0, 8, 11, 12, 13, 15, -1}) {
        // Seeded with a real kind, so the LwUnknown expected below must have been written by the
        // rejecting call.
        KD::LwType t = KD::LwType::LwVoice;
        EXPECT_FALSE(KD::PackageLwType(code, t)) << code;
        EXPECT_EQ(t, KD::LwType::LwUnknown);
    }
}

TEST_F(KnowlNames, FreshDescriptorIsUndefinedAndKeepsItsTypeArea) {
    KD::LwPackageDescr d;
    // The fill makes the zero and null checks below depend on InitLwPackageDescr. It has to come
    // before typeArea[3] is set, or it would overwrite the pointer whose survival is tested.
    std::memset(&d, 0x5A, sizeof d);
    int marker = 0;
    d.typeArea[3] = &marker;
    MIRTKnowlLink::InitLwPackageDescr(ctx, d);
    EXPECT_EQ(Text(d.attribName1, KD::kAttribNameLen), "UNDEF");
    EXPECT_EQ(Text(d.attribName2, KD::kAttribNameLen), "UNDEF");
    EXPECT_EQ(d.kbList, nullptr);
    EXPECT_EQ(d.ownsKnowledge, 0);
    EXPECT_EQ(d.lwType, KD::LwType::LwUnknown);
    EXPECT_EQ(d.typeArea[3], &marker);
}

TEST_F(KnowlNames, InlineWordsHoldIntegersAndReals) {
    for (int32_t n : {0, 1, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(KD::WordInt(KD::IntWord(n)), n);
    for (float x : {0.0F, -2.5F, 1e-30F, 3.0e38F}) EXPECT_EQ(KD::WordReal(KD::RealWord(x)), x);
}

class LingwareVersion : public KnowlNames {};

TEST_F(LingwareVersion, FieldsEightToFourteenCarryTheVersionAndTheirCheckModes) {
    BF::HeaderTable fields{};
    BF::ClearHeaderFields(ctx, fields);
    MIRTKnowl::SetLingwareVersionFields(ctx, fields, "0", "0", "");
    struct Row {
        const char* name;
        const char* value;
        uint32_t mode;
    };
    const Row rows[] = {{"MAJVERS", "4", 1}, {"MINVERS", "3", 1}, {"REV", "1", 1},      {"SUBREV", "2", 2},
                        {"SOFTWID", "0", 0}, {"LINGWID", "0", 0}, {"TIMESTAMP", "", 0}};
    // Row i describes header field 8 + i, so MAJVERS is field 8 and TIMESTAMP field 14; the
    // neighbours 7 and 15 must stay cleared.
    for (int32_t i = 0; i < 7; ++i) {
        const BF::BinHeaderField& f = fields[static_cast<std::size_t>(8 + i)];
        EXPECT_EQ(Text(f.name, BF::kFieldLen), rows[i].name);
        EXPECT_EQ(Text(f.value, BF::kFieldLen), rows[i].value) << rows[i].name;
        EXPECT_EQ(f.checkMode, rows[i].mode) << rows[i].name;
    }
    for (int32_t i : {0, 7, 15}) EXPECT_EQ(fields[static_cast<std::size_t>(i)].name[0], '\0');
}

TEST_F(LingwareVersion, AFileOfAHigherSubRevisionOrOtherMajorFailsTheCheck) {
    BF::HeaderTable expected{};
    BF::ClearHeaderFields(ctx, expected);
    MIRTKnowl::SetLingwareVersionFields(ctx, expected, "0", "0", "");
    struct Case {
        int32_t entry;
        const char* value;
        bool ok;
    };
    // Field 11 has check mode 2 and the expected value "2": 2 and 1 pass, 3 fails. Fields 8 and 10
    // have mode 1 and fail on the differing values given here. Field 12 has mode 0, so "77" passes
    // against "0".
    const Case cases[] = {{11, "2", true}, {11, "1", true}, {11, "3", false}, {8, "5", false}, {10, "2", false},
                          {12, "77", true}};
    for (const Case& c : cases) {
        BF::HeaderTable actual = expected;
        // The field's own name is passed back in, so the value and the mode change. The mode
        // becomes 0, yet a wrong value must still fail: the check has to take its modes from the
        // expected table.
        BF::SetHeaderField(ctx, actual, c.entry, View(actual[c.entry].name, BF::kFieldLen), c.value, 0);
        bool ok = false;
        char messages[1000];
        BF::CheckLingwareHeader(ctx, actual, expected, ok, messages, sizeof messages);
        EXPECT_EQ(ok, c.ok) << c.entry << " " << c.value;
    }
}

}  // namespace
}  // namespace mirt
