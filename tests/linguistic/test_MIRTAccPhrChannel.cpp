// Text through the linguistic stages of a channel up to the accentuation:
// the phone lists it gives are written as an item file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTSynthInput.h"
#include "linguistic/MIRTAccPhr.h"
#include "linguistic/MIRTMoPhon.h"
#include "linguistic/MIRTSentAna.h"
#include "linguistic/MIRTSimpleToken.h"
#include "linguistic/MIRTToken.h"
#include "linguistic/MIRTWordAna.h"
#include "tests/engine/ChannelFixture.h"
#include "tests/support/FixtureAccent.h"
#include "tools/lingwrite/StrCat.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

// Runs real text through an opened channel with the linguistic modules initialised and one fixture
// voice given its accent data. The base SetUp comes first because the lines after it work with the
// inherited ctx and builder.
class AccPhrChannelTest : public ChannelTest {
public:
    void SetUp() override {
        ChannelTest::SetUp();
        MIRTSimpleToken::Init(ctx);
        MIRTToken::Init(ctx);
        MIRTWordAna::Init(ctx);
        MIRTSentAna::Init(ctx);
        MIRTMoPhon::Init(ctx);
        MIRTAccPhr::Init(ctx);
        accent.Install(ctx, *builder->Export()->voices[0]->voice);
    }

    // Declaration order matters here: grammar is built from words, and accent from both, so each
    // member has to exist before the next one takes it.
    testsupport::FixtureWords words;
    testsupport::FixtureGrammar grammar{words};
    testsupport::FixtureAccent accent{words, grammar};
    testsupport::TempDir dir;
};

TEST_F(AccPhrChannelTest, ASentenceBecomesOnePhoneListWithItsNucleusOnTheVerb) {
    ChannelRecord* ch = Open();
    MIRTApplic::ChannelProps props;
    // The mask names the property being set, and itemStage picks the accentuation stage as the one
    // whose items go into the file.
    props.mask = MIRTApplic::kPropItemFile;
    props.itemStage = MIRTAccPhr::kStage;
    std::snprintf(props.itemFile, sizeof props.itemFile, "%s", dir.File("out.ip1").c_str());
    ASSERT_EQ(MIRTApplic::SetChannelProperties(ctx, ch, props), 0);
    // The console text is kept to be shown when no item is found. CloseChannel runs inside the
    // export, so the channel is closed before the file is read.
    std::string printed = Console([&] {
        EXPECT_EQ(m2_defs::RunExport(ctx, "Test",
                                     [&](InstanceContext* c) {
                                         MIRTApplic::SynthesizeString(c, ch, "The dog barks.", true);
                                         MIRTApplic::CloseChannel(c, ch);
                                     }),
                  0);
    });
    std::ifstream in(dir.File("out.ip1"));
    std::stringstream text;
    text << in.rdbuf();
    const std::string items = text.str();
    const size_t at = items.find("ITEM(PHON(");
    // Stopping here is needed, because substr with npos as its start would throw.
    ASSERT_NE(at, std::string::npos) << items << printed;
    EXPECT_EQ(items.find("ITEM(PHON(", at + 1), std::string::npos) << "one phone list";
    // Cuts from the item's start up to and including the first closing bracket that ends a line;
    // the +2 takes in the bracket and the newline. BOUNDWORD,1 before 'b' is the nucleus on the
    // verb, while the noun has 2.
    EXPECT_EQ(items.substr(at, items.find(")\n", at) + 2 - at),
              lingwrite::StrCat({"ITEM(PHON(BOUNDPHRASE,0,PHRAT,0,NIL,\n"
                                   "  'D','',NIL,\n  '@','',NIL,\n"
                                   "  BOUNDWORD,2,NIL,\n"
                                   "  'd','',NIL,\n  'O:','',NIL,\n  'g','',NIL,\n"
                                   "  BOUNDWORD,1,NIL,\n"
                                   "  'b','',NIL,\n  'A:','',NIL,\n  'k','',NIL,\n  's','',NIL,\n"
                                   "  BOUNDPHRASE,0,PHRANIL,0,CMD(PUNCT(",
                                   std::to_string(words.Sym(".")), "))))\n"}));
}

}  // namespace
}  // namespace mirt
