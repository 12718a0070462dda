/*
 * Tests the resource manager's life cycle, its naming rules and the bookkeeping of its record
 * list. Tests that need the list call Start, which fills the fixture's resources pointer, and then
 * add records and dependencies by hand. A dependency raises the user count of the record depended
 * on, and a collection frees marked records that have no users, which lowers the counts of what
 * they depended on. The helper rules, such as parameter names and language prefixes, are checked
 * through plain calls without a started manager.
 */
#include <string>
#include <vector>

#include "lingware/MIRTKnowlLink.h"
#include "runtime/MIRTErr.h"
#include "tests/resources/ResourcesFixture.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
namespace R = MIRTResources;
using KD::LwType;
using R::LwRecordKind;

class Resources : public testsupport::ResourcesTest {};

// Startup goes on in both cases: the path of 3000 characters is cut to 2048 and reported as one
// warning, and a configuration file that cannot be found there leaves config null with status 0.
TEST_F(Resources, LongDataPathIsCutWithAWarningAndNoConfigurationIsNoError) {
    const std::string path(3000, 'p');
    ASSERT_EQ(R::StartupResources(ctx, path, resources), 0);
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(View(resources->dataPath, R::kDataPathLen), path.substr(0, 2048));
    EXPECT_EQ(resources->config, nullptr);
    ASSERT_EQ(MIRTOS::GetWarningCount(ctx), 1);
    int32_t code = 0;
    char text[200];
    MIRTOS::GetWarning(ctx, 0, code, text, sizeof text);
    EXPECT_EQ(code, 101);
    EXPECT_EQ(std::string(text), "system data path too long; truncated");
    // The instance remembers its resources, so code that has only ctx must get the same record.
    R::ResourcesRecord* current = nullptr;
    R::GetResources(ctx, current);
    EXPECT_EQ(current, resources);
}

// Ending the resources sets the handle to null, so the second call receives null and answers with
// an error status. TearDown relies on the same null to skip its own call.
TEST_F(Resources, TerminatingTwiceFindsNoResources) {
    ASSERT_EQ(Start("ROOTPARAM = 'x'\n"), 0);
    EXPECT_NE(resources->config, nullptr);
    EXPECT_EQ(R::TerminateResources(ctx, resources), 0);
    EXPECT_EQ(resources, nullptr);
    R::ResourcesRecord* current = resources;
    R::GetResources(ctx, current);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(R::TerminateResources(ctx, resources), MIRTErr::kInternal);
    EXPECT_EQ(ErrorMessage(), "invalid resources handle specified");
}

TEST_F(Resources, ParameterNamesOfEveryKindOfFile) {
    struct Case {
        R::ParamKind kind;
        int32_t index;
        std::string path, fallback, file;
    };
    // The index is appended only for kinds with numbered files: kind 5 with index 12 gives
    // MIRTUSERPREPROC12 and kind 7 with index 0 gives MIRTUSERPHONLEX0, while kind 9 ignores its
    // index 4. Kinds 14 and -1 have no file parameter and get just the lingware path.
    const std::vector<Case> cases = {
        {0, 0, "MIRTLINGWAREPATH", "", "MIRTMAINFILE"},
        {5, 12, "MIRTUSERDATAPATH", "", "MIRTUSERPREPROC12"},
        {6, 3, "MIRTUSERDATAPATH", "", "MIRTUSERLEX3"},
        {7, 0, "MIRTUSERDATAPATH", "", "MIRTUSERPHONLEX0"},
        {9, 4, "MIRTTEXTANAPATH", "MIRTLINGWAREPATH", "MIRTTEXTANAFILE"},
        {10, 0, "MIRTSIGGENPATH", "MIRTLINGWAREPATH", "MIRTSIGGENFILE"},
        {15, 0, "MIRTTEXTANAPATH", "MIRTLINGWAREPATH", "MIRTEXTLEXPHONFILE"},
        {16, 9, "MIRTSIGGENPATH", "MIRTLINGWAREPATH", "MIRTEXTUNITSFILE9"},
        {14, 0, "MIRTLINGWAREPATH", "", ""},
        {-1, 0, "MIRTLINGWAREPATH", "", ""},
    };
    for (const Case& c : cases) {
        char path[R::kParamNameLen], fallback[R::kParamNameLen], file[R::kParamNameLen];
        R::GetParamNames(ctx, c.kind, c.index, path, fallback, file);
        EXPECT_EQ(View(path, R::kParamNameLen), c.path) << c.kind;
        EXPECT_EQ(View(fallback, R::kParamNameLen), c.fallback) << c.kind;
        EXPECT_EQ(View(file, R::kParamNameLen), c.file) << c.kind;
    }
    char key[R::kParamNameLen];
    // The whole key would have 38 + 3 + 2 = 43 characters, but 40 are kept, so the number loses
    // its last digit and the suffix disappears.
    R::MakeNumberedKey(ctx, std::string(38, 'K'), 123, "_x", key, R::kParamNameLen);
    EXPECT_EQ(View(key, R::kParamNameLen), std::string(38, 'K') + "12");
}

// What counts is the part before the hyphen, or the whole string if there is none. These parts
// must be equal in full: "eng" does not match "en", whereas "" and "-x" both have an empty part
// and match.
TEST_F(Resources, LanguagePrefixes) {
    EXPECT_TRUE(R::LangPrefixEqual("en-US", "en-GB"));
    EXPECT_TRUE(R::LangPrefixEqual("en", "en-US"));
    EXPECT_TRUE(R::LangPrefixEqual("", "-x"));
    EXPECT_FALSE(R::LangPrefixEqual("eng", "en"));
    EXPECT_FALSE(R::LangPrefixEqual("de-AT", "fr-FR"));
}

// A record with a descriptor of lwType and two names.
R::LingwareRecord Record(InstanceContext* ctx, LwType lwType, std::string_view name1, std::string_view name2,
                         bool hasList = true) {
    R::LingwareRecord r{};
    MIRTKnowlLink::InitLwPackageDescr(ctx, r.descr);
    r.descr.lwType = lwType;
    BoundedText(r.descr.attribName1).Assign(name1);
    BoundedText(r.descr.attribName2).Assign(name2);
    // Static because the returned record keeps a pointer to the node after this function has
    // ended; all records made with a list share it.
    static KD::KbListNode node{};
    r.descr.kbList = hasList ? &node : nullptr;
    return r;
}

TEST_F(Resources, DependentsMustFitTheirMain) {
    ASSERT_EQ(Start(), 0);
    struct Case {
        LwType main, dep;
        std::string expected1, expected2, name1, name2;
        bool hasList;
        bool ok;
    };
    // Which name counts depends on the two types. Under a voice, text analysis passes with another
    // first name as long as the language prefix agrees, and LwInvar needs the first name but not
    // the second. Under a voice configuration, user files must carry the expected first name only
    // if they have a list; without one, "other" is accepted. Some pairs are refused even with
    // equal names, such as LwVoice with LwLangDet, while a LwLangDet main accepts a voice with any
    // names shown here.
    const std::vector<Case> cases = {
        {LwType::LwVoice, LwType::LwTextAna, "ta", "de-DE", "other", "de-AT", true, true},
        {LwType::LwVoice, LwType::LwSigGen, "sg", "de-DE", "sg", "fr-FR", true, false},
        {LwType::LwVoice, LwType::LwInvar, "inv", "", "inv", "x", true, true},
        {LwType::LwVoice, LwType::LwInvar, "inv", "", "inv2", "", true, false},
        {LwType::LwVoice, LwType::LwLangDet, "a", "b", "a", "b", true, false},
        {LwType::LwVoiceConfig, LwType::LwUserLex, "mine", "", "other", "", false, true},
        {LwType::LwVoiceConfig, LwType::LwUserPreproc, "mine", "", "mine", "", true, true},
        {LwType::LwVoiceConfig, LwType::LwUserPhonLex, "mine", "", "other", "", true, false},
        {LwType::LwVoiceConfig, LwType::LwTextAna, "mine", "", "mine", "", true, false},
        {LwType::LwLangDet, LwType::LwVoice, "", "", "x", "y", true, true},
    };
    for (const Case& c : cases) {
        R::LingwareRecord main = Record(ctx, c.main, "m1", "m2");
        R::LingwareRecord dep = Record(ctx, c.dep, c.name1, c.name2, c.hasList);
        int32_t id = 0;
        // Each case runs in its own error context, so the code read below belongs to this case and
        // not to a refused one before it.
        MIRTOS::BeginErrorContext(ctx, "test", id);
        // Starts as the opposite of the expected result, so a check that left ok unwritten would
        // fail the test.
        bool ok = !c.ok;
        R::CheckLwCompatibility(ctx, c.expected1, c.expected2, &main, &dep, ok);
        EXPECT_EQ(ok, c.ok) << static_cast<int>(c.main) << " " << static_cast<int>(c.dep);
        EXPECT_EQ(MIRTOS::GetErrorCode(ctx), c.ok ? 0 : MIRTErr::kIncompatible);
        MIRTOS::EndErrorContext(ctx, id);
    }
    R::LingwareRecord main = Record(ctx, LwType::LwVoice, "", "");
    R::LingwareRecord dep = Record(ctx, LwType::LwTextAna, "", "fr-FR");
    bool ok = true;
    R::CheckLwCompatibility(ctx, "", "de-DE", &main, &dep, ok);
    EXPECT_EQ(ErrorMessage(), "mismatch between main and dependent lingware (types LwVoice and LwTextAna)");
    // Without a main there is nothing to compare with and the dependent is accepted. The refusal
    // above left ok false, so the call must set it.
    R::CheckLwCompatibility(ctx, "", "", nullptr, &dep, ok);
    EXPECT_TRUE(ok);
}

// The first pass can free only a and b, which nobody uses. That takes shared from 2 users to 0,
// and another pass frees it. The shared records are added first on purpose: a walk from the front
// meets them while they still have users. kept also drops to 0 but stays, because its mark is
// cleared.
TEST_F(Resources, CollectingFreesUnusedMarkedRecordsPassAfterPass) {
    ASSERT_EQ(Start(), 0);
    R::LingwareRecord *a = nullptr, *b = nullptr, *shared = nullptr, *kept = nullptr;
    R::AddPlaceholderRecord(ctx, resources, "shared", "", shared);
    R::AddPlaceholderRecord(ctx, resources, "kept", "", kept);
    R::AddPlaceholderRecord(ctx, resources, "a", "_x", a);
    R::AddPlaceholderRecord(ctx, resources, "b", "_x", b);
    R::AddLwDependency(ctx, a, shared);
    R::AddLwDependency(ctx, b, shared);
    R::AddLwDependency(ctx, a, kept);
    // A null holder adds no user, so the count of kept remains 1.
    R::AddLwDependency(ctx, nullptr, kept);
    EXPECT_EQ(shared->userCount, 2);
    EXPECT_EQ(kept->userCount, 1);
    kept->unloadMark = 0;
    // A placeholder's name is "#" followed by both parts, and a lookup must match the kind as well
    // as the name.
    EXPECT_EQ(R::FindLoadedLingware(resources, "#a_x", LwRecordKind::placeholder), a);
    EXPECT_EQ(R::FindLoadedLingware(resources, "#a_x", LwRecordKind::lingware), nullptr);

    R::CollectUnusedLingware(ctx, resources);
    const std::vector<testsupport::RecordView> left = {
        {"#kept", LwRecordKind::placeholder, LwType::LwUnknown, 0, false}};
    EXPECT_EQ(Records(), left);
    // The last record was among those freed, so the tail pointer has to move back to the one that
    // is left.
    EXPECT_EQ(resources->lastLw, resources->firstLw);
    kept->unloadMark = 1;
    R::CollectUnusedLingware(ctx, resources);
    EXPECT_EQ(resources->firstLw, nullptr);
    EXPECT_EQ(resources->lastLw, nullptr);
}

// A record holds at most 49 dependencies; the next one raises an error and is not entered.
TEST_F(Resources, AFiftiethDependencyIsRefusedButKeepsItsRecord) {
    ASSERT_EQ(Start(), 0);
    R::LingwareRecord* holder = nullptr;
    R::AddPlaceholderRecord(ctx, resources, "holder", "", holder);
    std::vector<R::LingwareRecord*> deps(50);
    for (int32_t i = 0; i < 50; ++i) {
        R::AddPlaceholderRecord(ctx, resources, "dep", std::to_string(i), deps[static_cast<std::size_t>(i)]);
        R::AddLwDependency(ctx, holder, deps[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(holder->depCount, 49);
    EXPECT_EQ(MIRTOS::GetErrorCode(ctx), MIRTErr::kInternal);
    EXPECT_EQ(ErrorMessage(), "internal limit exceeded : too many dependencies between resources");
    R::CollectUnusedLingware(ctx, resources);
    ASSERT_EQ(Records().size(), 1u);
    // Freeing the holder releases the 49 dependencies it had entered, and they go with it. The
    // refused one was never entered, so it is not released and remains.
    EXPECT_EQ(Records()[0].name, "#dep49");
}

TEST_F(Resources, LongRecordNamesAreCutWithAWarning) {
    ASSERT_EQ(Start(), 0);
    R::LingwareRecord* r = nullptr;
    R::AddPlaceholderRecord(ctx, resources, std::string(600, 'n'), "", r);
    // The "#" counts towards the limit: of 601 characters 512 are kept, which are the sign and 511
    // letters.
    EXPECT_EQ(View(r->name, R::kRecordNameLen), "#" + std::string(511, 'n'));
    EXPECT_EQ(MIRTOS::GetWarningCount(ctx), 1);
}

}  // namespace
}  // namespace mirt
