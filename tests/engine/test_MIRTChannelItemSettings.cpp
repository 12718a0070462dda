// The settings item at the top of a started channel's item file reports the channel.
#include <fstream>
#include <iterator>

#include "engine/MIRTSynthModif.h"
#include "tests/engine/ChannelFixture.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

using namespace MIRTApplic;

class ItemFileSettings : public ChannelTest {
protected:
    // Starts ch with a text item file after stage 11 and gives the file's text without layout.
    std::string StartedFile(ChannelRecord* ch, const char* voice = nullptr) {
        ChannelProps p;
        p.mask = kPropItemFile;
        if (voice != nullptr) {
            p.mask |= kPropVoice;
            std::snprintf(p.voice, sizeof p.voice, "%s", voice);
        }
        p.itemStage = 11;
        const std::string name = dir.File("out.isu");
        std::snprintf(p.itemFile, sizeof p.itemFile, "%s", name.c_str());
        EXPECT_EQ(SetChannelProperties(ctx, ch, p), 0);
        int32_t rate = 0;
        EXPECT_EQ(StartChannel(ctx, ch, rate), 0);
        EXPECT_EQ(CloseChannel(ctx, ch), 0);
        std::ifstream f(name);
        std::string text;
        for (char c : std::string(std::istreambuf_iterator<char>(f), {})) {
            if (c != '\n' && c != ' ') text += c;
        }
        return text;
    }
    testsupport::TempDir dir;
};

TEST_F(ItemFileSettings, ANewChannelReportsItsVoiceAndDefaults) {
    EXPECT_EQ(StartedFile(Open()),
              "ITEM(VERS(4,3))ITEM(CMD(VOICE('anna'),CONTEXT(''),PROSODYCONTEXT(0,0,0,'NONE'),PROSODYCONTEXT(1,0,0,'NONE'),"
              "SIGSPEED(100),SIGPITCH(100,0),FOJITTER(0,8.000000E+00,3.000000E-02,6.000000E-02)))ITEM(FINISH)"
              "ITEM(FINISH)");
}

// The values the channel holds when it starts: its voice property and the signal settings
// its stages applied.
TEST_F(ItemFileSettings, AStartedChannelReportsItsCurrentValues) {
    ChannelRecord* ch = Open();
    ch->sigSpeed = 120;
    ch->pitchMult = 90;
    ch->pitchAdd = -5;
    ch->jitterOn = true;
    ch->jitFrequ = 10.0f;
    EXPECT_EQ(StartedFile(ch, "bert"),
              "ITEM(VERS(4,3))ITEM(CMD(VOICE('bert'),CONTEXT(''),PROSODYCONTEXT(0,0,0,'NONE'),PROSODYCONTEXT(1,0,0,'NONE'),"
              "SIGSPEED(120),SIGPITCH(90,-5),FOJITTER(1,1.000000E+01,3.000000E-02,6.000000E-02)))ITEM(FINISH)"
              "ITEM(FINISH)");
}

}  // namespace
}  // namespace mirt
