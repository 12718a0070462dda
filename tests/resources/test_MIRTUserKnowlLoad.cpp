// Loading rule files: the two passes with their console lines, plain word
// lists, the DEFAULT context, the bookkeeping of used productions and
// substitutions, files that cannot be opened, and the memory of a load.
#include <gmock/gmock.h>

#include <string>

#include "tests/resources/RuleFileFixture.h"

namespace mirt {
namespace {

namespace UK = MIRTUserKnowl;
namespace KD = MIRTKnowlDef;
using MIRTMem::MemKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class Loader : public testsupport::RuleFile {
protected:
    // Gives each warning as its code, a blank and the message, for example "99 preproc
    // production/substitution 'Pb' is not used". The messages are limited by the 300-byte buffer.
    std::vector<std::string> Warnings() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < MIRTOS::GetWarningCount(ctx); ++i) {
            int32_t code = 0;
            char msg[300];
            MIRTOS::GetWarning(ctx, i, code, msg, sizeof msg);
            out.push_back(std::to_string(code) + " " + msg);
        }
        return out;
    }
};

TEST_F(Loader, PlainWordListTakesTheNetworkNamePassedIn) {
    const std::string name = WriteFile("user.txt", "WORD 'Dr.' 'doctor'");
    const int32_t status = m2_defs::RunExport(ctx, "Load", [&](InstanceContext* c) {
        // The file has no NETWORK header, so the name passed here is the one the network gets. The
        // same name then serves as the production and as the target of the DEFAULT context.
        UK::LoadPreprocNetwork(c, "", name, "USER3", false, MemKind::dynamic, lingware, k, ok);
    });
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(ok);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(Chars(k->nameIndex), "USER3");
    EXPECT_TRUE(HasProduction("USER3"));
    // The count is 2 and DEFAULT stands at index 1, so code that looks for it at index 0 would
    // miss it.
    ASSERT_EQ(k->counts[KD::kPreprocContexts], 2);
    EXPECT_EQ(Chars(k->contexts[1].contextName), "DEFAULT");
    EXPECT_EQ(Chars(k->contexts[1].networkName), "USER3");
    EXPECT_EQ(Chars(k->contexts[1].productionName), "USER3");
    EXPECT_THAT(console.Take(), HasSubstr("loading user preproc '" + name + "'\n"));
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(Loader, NetworkFilesNeedTheDefaultContextInTheSecondPass) {
    // The first text has a context, but spelled "Default": the name is matched with its case. The
    // second has no contexts at all.
    for (const char* text : {"NETWORK net PRODUCTIONS Pa = W . CONTEXTS CONTEXT Default = ENABLE net Pa .",
                             "NETWORK net PRODUCTIONS Pa = W ."}) {
        // The status and message come from the second pass, as the separate call below shows that
        // the first one lets the same text through.
        EXPECT_EQ(Load(text), -9999) << text;
        EXPECT_THAT(ErrorMessage(), HasSubstr(":\nmissing preprocessing default context 'DEFAULT':\n"));
        EXPECT_FALSE(ok);
        // The checking pass alone accepts the file.
        const std::string name = WriteFile("rules.txt", text);
        EXPECT_EQ(m2_defs::RunExport(ctx, "Read",
                                     [&](InstanceContext* c) {
                                         UK::PreprocNetwork* nets = nullptr;
                                         UK::ProductionDecl* decls = nullptr;
                                         bool opened = false;
                                         // With 0 as the pass, the call parses and checks the
                                         // declarations but builds no network: opened becomes true
                                         // while nets stays null.
                                         UK::ReadPreprocNetwork(c, 0, "", name, "x", false, MemKind::dynamic,
                                                                lingware, nets, decls, opened);
                                         EXPECT_TRUE(opened);
                                         EXPECT_EQ(nets, nullptr);
                                     }),
                  0);
    }
}

TEST_F(Loader, UnusedSubstitutionsAreIgnoredAndEveryUnusedNameIsWarned) {
    // Pa is enabled by the context and uses Used. Pb is enabled nowhere but mentions Kept, which
    // is enough for Kept to be built. Nothing mentions Unused or Exported, and EXPORT does not
    // save the latter from being dropped.
    ASSERT_EQ(Load("NETWORK net SUBSTITUTIONS Used WORD 'a' 'b' SUBSTITUTIONS Unused WORD 'c' 'd'\n"
                   "SUBSTITUTIONS Kept WORD 'e' 'f' SUBSTITUTIONS EXPORT Exported WORD 'g' 'h'\n"
                   "PRODUCTIONS Pa = Used . Pb = Kept .\n"
                   "CONTEXTS CONTEXT DEFAULT = ENABLE net Pa ."),
              0);
    EXPECT_TRUE(ok);
    const std::string text = console.Take();
    EXPECT_THAT(text, HasSubstr("   production/substitution Unused is ignored as it is not used\n"));
    EXPECT_THAT(text, HasSubstr("   production/substitution Exported is ignored as it is not used\n"));
    EXPECT_THAT(text, Not(HasSubstr("Kept is ignored")));
    EXPECT_FALSE(HasProduction("Unused"));
    EXPECT_FALSE(HasProduction("Exported"));
    // Referred to by a production that no context reaches: built all the same.
    EXPECT_TRUE(HasProduction("Kept"));
    EXPECT_TRUE(HasProduction("Used"));
    // Being built and being used are judged differently: Kept is built, yet warned of, because no
    // context reaches it. The warnings run from the last declaration back to the first.
    EXPECT_THAT(Warnings(), ElementsAre("99 preproc production/substitution 'Pb' is not used",
                                        "99 preproc production/substitution 'Exported' is not used",
                                        "99 preproc production/substitution 'Kept' is not used",
                                        "99 preproc production/substitution 'Unused' is not used"));
}

TEST_F(Loader, UsesAreCountedOncePerEnableItem) {
    // Pa refers to itself, and Qb and Rc refer to each other, so counting has to stop at names
    // already reached. The references into the network other lead out of the declarations counted
    // here.
    const std::string name = WriteFile(
        "rules.txt",
        "NETWORK net ENABLE RECURSION PRODUCTIONS Pa = Pa Qb other^Px . Qb = W Rc . Rc = Qb . Pd = W .\n"
        "CONTEXTS CONTEXT DEFAULT = ENABLE net Pa ENABLE other Px . CONTEXT more = ENABLE net Pa ENABLE net Rc .");
    std::vector<std::string> counts;
    ASSERT_EQ(m2_defs::RunExport(ctx, "Read",
                                 [&](InstanceContext* c) {
                                     UK::PreprocNetwork* nets = nullptr;
                                     UK::ProductionDecl* decls = nullptr;
                                     bool opened = false;
                                     UK::ReadPreprocNetwork(c, 0, "", name, "x", false, MemKind::dynamic, lingware,
                                                            nets, decls, opened);
                                     for (const UK::ProductionDecl* d = decls; d != nullptr; d = d->next) {
                                         counts.push_back(std::string(d->name) + "=" +
                                                          std::to_string(d->useCount));
                                     }
                                 }),
              0);
    // Each ENABLE item adds at most one to a name. The two items for Pa reach Pa, Qb and Rc,
    // giving 2 each; the item for Rc reaches Rc and Qb again, giving 3. Pd is reached by none. The
    // list runs from the last declaration to the first.
    EXPECT_THAT(counts, ElementsAre("Pd=0", "Rc=3", "Qb=3", "Pa=2"));
}

TEST_F(Loader, FilesThatCannotBeOpened) {
    // A file that cannot be opened is reported through ok and a null k, not through the status,
    // for system and user files alike.
    for (const bool sys : {false, true}) {
        system = sys;
        const int32_t status = m2_defs::RunExport(ctx, "Load", [&](InstanceContext* c) {
            UK::LoadPreprocNetwork(c, "", tmp.File("nosuch.txt"), "x", system, MemKind::dynamic, lingware, k, ok);
        });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(ok);
        EXPECT_EQ(k, nullptr);
        // The console line about the file is expected for a system file and must be missing for a
        // user file, so the result of the search is compared with sys.
        EXPECT_EQ(console.Take().find("*** file '" + tmp.File("nosuch.txt") + "' path list '' not opened\n") !=
                      std::string::npos,
                  sys);
    }
    system = true;
    // An empty ENABLE list satisfies the demand for a DEFAULT context. The system flag also
    // changes the console line: it says "reading preprocessing network" where a user file has
    // "loading user preproc".
    EXPECT_EQ(Load("NETWORK net PRODUCTIONS Pa = W . CONTEXTS CONTEXT DEFAULT = ."), 0);
    EXPECT_THAT(console.Take(), HasSubstr("reading preprocessing network from file '" + tmp.File("rules.txt") + "'\n"));
}

TEST_F(Loader, LoadsGiveBackTheirMemoryAlsoAfterFatalErrors) {
    ASSERT_EQ(Load("WORD 'a' 'b'"), 0);  // the memory kinds are in use from here on
    // The knowledge of the first load is given back before measuring, so the two baselines contain
    // just what stays in use between loads.
    UK::DisposePreprocKnowledge(ctx, k);
    const int64_t working = MIRTMem::BytesInUse(ctx, MemKind::working);
    const int64_t dynamic = MIRTMem::BytesInUse(ctx, MemKind::dynamic);
    // The texts end at different stages: the second breaks off after the word CONTEXT when much
    // has been read, the third refers to an undeclared Qb, and the fourth passes the checking pass
    // but lacks the DEFAULT context in the second.
    const char* texts[] = {
        "NETWORK net CONSTS c = 'x' . SUBSTITUTIONS Sa WORD 'a' 'b' PRODUCTIONS Pa = L<x> Sa Out<spell<x>, c> .\n"
        "CONTEXTS CONTEXT DEFAULT = ENABLE net Pa .",
        "NETWORK net PRODUCTIONS Pa = L<x> Out<spell<x>> . CONTEXTS CONTEXT DEFAULT = ENABLE net Pa . CONTEXT",
        "NETWORK net PRODUCTIONS Pa = Qb .",
        "NETWORK net PRODUCTIONS Pa = W .",
    };
    for (const char* text : texts) {
        // The status is ignored on purpose, since some of the texts must fail; what counts is the
        // memory afterwards.
        Load(text);
        // Called after failed loads too, so it has to cope with whatever such a load leaves in k.
        UK::DisposePreprocKnowledge(ctx, k);
        // Working memory is compared apart from dynamic memory, so that a leak in one kind cannot
        // be hidden by the other.
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MemKind::working), working) << text;
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MemKind::dynamic), dynamic) << text;
    }
}

}  // namespace
}  // namespace mirt
