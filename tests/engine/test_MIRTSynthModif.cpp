/*
 * Sets the speech modifiers of fake channels and checks the commands, warnings and stored values
 * that result. A mask selects which fields of the modifier record are sent; the selected ones go
 * out as command items in a fixed order, while echo and resampling values are stored in the
 * channel behind a FINISH. Most illegal values are pulled to the nearest limit with a warning and
 * the call still returns 0. Reading the modifiers back gives the channel's values, or the defaults
 * if the engine is not started.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/MIRTSynthModif.h"
#include "runtime/MIRTErr.h"
#include "tests/engine/SynthFixture.h"

namespace mirt::synthtest {
namespace {

namespace A = MIRTApplic;

class SynthModif : public SynthTest {
protected:
    int32_t Set(FakeChannel* ch, const A::SynthModifiers& m) {
        return Run([&](InstanceContext* x) { A::SetSynthModifiers(x, Rec(ch), m); });
    }
    // The mask is set after the defaults are filled in, so a test changes just the fields it is
    // about and the others keep legal values.
    static A::SynthModifiers With(uint32_t mask) {
        A::SynthModifiers m{};
        A::DefaultSynthModifiers(m);
        m.mask = mask;
        return m;
    }
};

TEST_F(SynthModif, ProsodyValuesAreClampedWithWarning905) {
    struct Case {
        uint32_t mask;
        int32_t value;
        CommandKind kind;
        int32_t sent;
        const char* warning;  // nullptr: none
    };
    // The sign picks the scale: a positive speed or pitch is absolute, a negative one relative,
    // with its own limits. Speed 10 rises to 20, but -100 becomes -500, the smallest relative
    // size. INT32_MIN has no positive counterpart in 32 bits, so it tests that taking the size
    // does not go wrong; it ends at -2000. Volume 0 is legal and gives no warning.
    const Case cases[] = {
        {A::kModSpeed, 10, CommandKind::SPEED, 20, "attempt to set illegal value 10 for speed"},
        {A::kModSpeed, -100, CommandKind::SPEED, -500, "attempt to set illegal value 100 for relative speed"},
        {A::kModSpeed, INT32_MIN, CommandKind::SPEED, -2000, "for relative speed"},
        {A::kModSpeed, 250, CommandKind::SPEED, 250, nullptr},
        {A::kModSpeed, -1500, CommandKind::SPEED, -1500, nullptr},
        {A::kModPitch, 300, CommandKind::PITCH, 200, "attempt to set illegal value 300 for pitch"},
        {A::kModPitch, -2500, CommandKind::PITCH, -2000, "for relative pitch"},
        {A::kModVolume, 0, CommandKind::VOLUME, 0, nullptr},
        {A::kModVolume, 30000, CommandKind::VOLUME, 20000, "for volume"},
        {A::kModSigSpeed, 600, CommandKind::SIGSPEED, 500, "attempt to set illegal value 600 for speed"},
    };
    for (const Case& k : cases) {
        FakeChannel* ch = NewChannel();
        engine.seen.clear();
        A::SynthModifiers m = With(k.mask);
        // All four fields get the value although one mask bit is set, so the single command
        // expected below also shows that unselected fields are ignored.
        m.speed = m.pitch = m.volume = m.sigSpeed = k.value;
        EXPECT_EQ(Set(ch, m), 0) << k.value;
        ASSERT_EQ(Commands().size(), 1u) << k.value;
        EXPECT_EQ(Commands()[0].cmd, k.kind) << k.value;
        EXPECT_EQ(Commands()[0].val1, k.sent) << k.value;
        const auto w = Warnings();
        if (k.warning == nullptr) {
            EXPECT_TRUE(w.empty()) << k.value;
        } else {
            ASSERT_EQ(w.size(), 1u) << k.value;
            EXPECT_EQ(w[0].first, MIRTErr::kIllegalValue);
            // Searches for a part of the text, since some rows leave out the number.
            EXPECT_NE(w[0].second.find(k.warning), std::string::npos) << w[0].second;
        }
    }
}

TEST_F(SynthModif, CommandsGoOutInTheirFixedOrder) {
    FakeChannel* ch = NewChannel();
    // Selects all twelve modifiers at once.
    A::SynthModifiers m = With(0xFFF);
    std::strcpy(m.voice, "anna");
    std::strcpy(m.preprocContext, "NUMBERS");
    std::strcpy(m.prosodyContext, "calm");
    m.speed = 120;
    m.pitchMult = 110;
    m.pitchAdd = -5;
    m.jitterOn = 1;
    m.echoDelay = 80;
    m.resampFactor = 90;
    m.markupMode = 2;
    EXPECT_EQ(Set(ch, m), 0);
    // Twelve modifiers give twelve items but ten commands: echo and resampling each send a FINISH
    // instead, between the jitter command and the markup mode.
    EXPECT_EQ(Kinds(), "MMMMMMMMMFFM");
    const std::vector<CommandKind> order = {CommandKind::VOICE,   CommandKind::PREPROCCONTEXT,
                                            CommandKind::PROSODYCONTEXT, CommandKind::SPEED,
                                            CommandKind::PITCH,   CommandKind::VOLUME,
                                            CommandKind::SIGSPEED, CommandKind::SIGPITCH,
                                            CommandKind::SIGF0JITTER, CommandKind::MARKUPMODE};
    const auto cmds = Commands();
    ASSERT_EQ(cmds.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(cmds[i].cmd, order[i]) << i;
    EXPECT_EQ(cmds[0].str, "anna");
    EXPECT_EQ(cmds[1].str, "NUMBERS");
    EXPECT_EQ(cmds[2].str, "calm");
    EXPECT_EQ(cmds[2].val1, 0);
    EXPECT_EQ(cmds[2].val2, 17);
    EXPECT_EQ(cmds[2].val3, 23);
    // Index 7 is SIGPITCH in the order above; the factor and the offset travel together in one
    // command.
    EXPECT_EQ(cmds[7].val1, 110);
    EXPECT_EQ(cmds[7].val2, -5);
    EXPECT_EQ(cmds[9].val1, 2);
    // Values without a command are found in the channel itself.
    EXPECT_EQ(ch->current.echoDelay, 80);
    EXPECT_EQ(ch->current.resampFactor, 90);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(SynthModif, AnIllegalMarkupModeEndsTheCallWithoutItsCommand) {
    FakeChannel* ch = NewChannel();
    A::SynthModifiers m = With(A::kModMarkupMode | A::kModSpeed);
    // There is no nearest legal mode to fall back on, so mode 3 is refused rather than clamped.
    // Markup mode comes last in the order, which is why the speed is already out.
    m.markupMode = 3;
    EXPECT_EQ(Set(ch, m), 0);
    ASSERT_EQ(Commands().size(), 1u);  // the speed sent before stays
    EXPECT_EQ(Commands()[0].cmd, CommandKind::SPEED);
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0].first, MIRTErr::kIllegalValue);
    EXPECT_EQ(Warnings()[0].second, "attempt to set illegal markup mode 3");
}

TEST_F(SynthModif, EchoTakesEffectAfterWhatCameBefore) {
    FakeChannel* ch = NewChannel();
    // Sent without a FINISH, so the 'a' is still an open unit when the echo changes.
    Run([&](InstanceContext* x) { A::SynthesizeStr(x, Rec(ch), "a", true); });
    A::SynthModifiers m = With(A::kModEcho);
    m.echoDelay = 150;
    m.echoDecay = 40;
    m.echoPortion = 30;
    Set(ch, m);
    Run([&](InstanceContext* x) { A::SynthesizeString(x, Rec(ch), "b", true); });
    EXPECT_EQ(Kinds(), "CFCF");
    std::vector<int32_t> delays;
    for (const Seen& s : engine.seen) delays.push_back(s.echoDelay);
    // Each entry is the delay in force when that item passed. The FINISH sent by the echo change
    // still carries 0, so the 'a' is closed under the old setting and the new 150 applies from the
    // 'b' on.
    EXPECT_EQ(delays, (std::vector<int32_t>{0, 0, 150, 150}));
    EXPECT_EQ(ch->current.echoDecay, 40);
    EXPECT_EQ(ch->current.echoPortion, 30);
}

TEST_F(SynthModif, JitterRealsAreCheckedOnlyWhenJitterIsOn) {
    FakeChannel* ch = NewChannel();
    A::SynthModifiers m = With(A::kModJitter);
    // All three values are out of range, but jitter is off by default, so they are passed on as
    // they are and without a warning.
    m.jitFrequ = 30.0f;
    m.jitVar = -1.0f;
    m.jitWeight = 0.5f;
    Set(ch, m);
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0].val1, 0);
    EXPECT_EQ(Commands()[0].real1, 30.0f);
    EXPECT_EQ(Commands()[0].real2, -1.0f);
    EXPECT_TRUE(Warnings().empty());

    engine.seen.clear();
    m.jitterOn = 1;
    Set(ch, m);
    EXPECT_EQ(Commands().at(0).val1, 1);
    // With jitter on, each value goes to its nearest limit: 30 to 15, -1 to 0 and 0.5 to 0.2, with
    // one warning apiece.
    EXPECT_EQ(Commands()[0].real1, 15.0f);
    EXPECT_EQ(Commands()[0].real2, 0.0f);
    EXPECT_EQ(Commands()[0].real3, 0.2f);
    EXPECT_EQ(Warnings().size(), 3u);
}

TEST_F(SynthModif, GettingGivesTheChannelsValuesOrTheDefaultsWithTheError) {
    FakeChannel* ch = NewChannel();
    ch->current.speed = 140;
    std::strcpy(ch->current.voice, "bert");
    A::SynthModifiers m{};
    // The mask belongs to the caller; reading leaves it as it was, both on success and on error.
    m.mask = 0x123;
    EXPECT_EQ(Run([&](InstanceContext* x) { A::GetSynthModifiers(x, Rec(ch), m); }), 0);
    EXPECT_EQ(m.mask, 0x123u);
    EXPECT_EQ(m.speed, 140);
    EXPECT_STREQ(m.voice, "bert");

    FakeChannel stranger;
    EXPECT_EQ(Run([&](InstanceContext* x) { A::GetSynthModifiers(x, &stranger.rec, m); }), MIRTErr::kChannelHandle);
    engine.started = false;
    // The record still holds speed 140 and voice "bert" from the first read, so the defaults below
    // show that a failing call overwrites it instead of leaving old values.
    EXPECT_EQ(Run([&](InstanceContext* x) { A::GetSynthModifiers(x, Rec(ch), m); }), MIRTErr::kEngineState);
    EXPECT_EQ(m.mask, 0x123u);
    EXPECT_EQ(m.speed, 100);
    EXPECT_EQ(m.pitch, 100);
    EXPECT_EQ(m.volume, 100);
    EXPECT_EQ(m.sigSpeed, 100);
    EXPECT_EQ(m.pitchMult, 100);
    EXPECT_EQ(m.pitchAdd, 0);
    EXPECT_EQ(m.jitterOn, 0);
    EXPECT_EQ(m.jitFrequ, 8.0f);
    EXPECT_EQ(m.jitVar, 0.03f);
    EXPECT_EQ(m.jitWeight, 0.06f);
    EXPECT_EQ(m.resampFactor, 100);
    EXPECT_EQ(m.resampQuality, 100);
    EXPECT_EQ(m.echoDelay + m.echoDecay + m.echoPortion, 0);
    EXPECT_STREQ(m.voice, "");
    EXPECT_EQ(m.markupMode, 1);
    // Setting on a stopped engine fails before any command is sent.
    EXPECT_EQ(Set(ch, With(A::kModSpeed)), MIRTErr::kEngineState);
    EXPECT_TRUE(Commands().empty());
}

}  // namespace
}  // namespace mirt::synthtest
