/*
 * Runs items through the unit selection stage and compares what comes out as plain text. Describe
 * renders the items the channel has collected, and Emitted also disposes of them and empties the
 * collection, so each comparison covers just the output since the last one. Settings such as speed
 * and the prosody contexts are read back from the channel record after the commands have run.
 * Tests that turn on the item output first also check the readable text of the items in itemText.
 * The last test installs a parameter hook and checks which parameter record the selection used.
 */
#include "engine/MIRTHooks.h"
#include "runtime/MIRTErr.h"
#include "tests/acoustic/USelFixture.h"

namespace mirt {
namespace {

using testsupport::Cmd;
using testsupport::CommandKind;
using testsupport::ItemKind;
using testsupport::PhoneListBuilder;
using testsupport::PhraseType;
using V = testsupport::USelVoice;
using MIRTData::Item;
using MIRTData::SigSynthKind;

std::string K(CommandKind k) { return std::to_string(static_cast<int32_t>(k)); }

// One line per item: "CMD <commands>", "SIGSYN <elements>" or the kind's number.
std::string Describe(const std::vector<Item*>& items) {
    std::string text;
    for (const Item* item : items) {
        if (item->kind == ItemKind::CMD) {
            text += "CMD " + testsupport::CommandText(item->data.commands);
        } else if (item->kind == ItemKind::SIGSYN) {
            text += "SIGSYN";
            for (const MIRTData::SigSynthEle* e = item->data.sigSynth; e != nullptr; e = e->next) {
                switch (e->kind) {
                    case SigSynthKind::SYNSTART:
                        // The text shows word[1], the rate in the expectations below, and word[2],
                        // which the item output writes as FALSE where it is 0 here.
                        text += " START(" + std::to_string(e->word[1]) + "," + std::to_string(e->word[2]) + ")";
                        break;
                    case SigSynthKind::SYNFIN: text += " FIN"; break;
                    case SigSynthKind::SYNSIL: text += " SIL(" + std::to_string(e->word[1]) + ")"; break;
                    case SigSynthKind::CMD:
                        text += " CMD(" + testsupport::CommandText(e->commands) + ")";
                        break;
                    // An element of another kind still leaves its number in the text, so a
                    // comparison fails visibly instead of passing over it.
                    default: text += " ?" + std::to_string(static_cast<int32_t>(e->kind)); break;
                }
            }
        } else {
            text += std::to_string(static_cast<int32_t>(item->kind));
        }
        text += "\n";
    }
    return text;
}

class USelStage : public testsupport::USelTest {
protected:
    // The text is read from the items, so they are described first and disposed of second.
    // Clearing the collection keeps the next call from describing items that are gone.
    std::string Emitted() {
        std::string text = Describe(channel->out);
        Call([&] {
            for (Item*& item : channel->out) MIRTData::DisposeItem(ctx, item);
        });
        channel->out.clear();
        return text;
    }
    Item* SilenceItem(int32_t ms) {
        Item* item = testsupport::MakeItem(ctx, ItemKind::SIL);
        item->data.silence = ms;
        return item;
    }
    // Gives the value a command carries for a level; isEnd tells the mark that closes the level
    // from the one that opens it.
    int32_t Level(int32_t level, bool isEnd) {
        int32_t v = 0;
        MIRTData::EncodeLevelValue(ctx, level, isEnd, v);
        return v;
    }
    ChannelRecord& Ch() { return channel->channel; }
};

class USelWithoutCorpus : public USelStage {
protected:
    bool WithCorpus() const override { return false; }
};

TEST_F(USelWithoutCorpus, PhoneListsLeaveOnlyTheirCommands) {
    channel->CollectItemOutput();
    // The speed change hangs on the first phone and must outlive the dropped list, so it comes out
    // as a command item. The same phones without commands, below, give no item at all rather than
    // an empty one.
    ASSERT_EQ(Run(testsupport::PhoneItem(
                  ctx, PhoneListBuilder(ctx).Phone(V::kT).With({{CommandKind::SPEED, 120}}).Phone(V::kA).Take())),
              0);
    EXPECT_EQ(Emitted(), "CMD " + K(CommandKind::SPEED) + ":120\n");
    ASSERT_EQ(Run(testsupport::PhoneItem(ctx, PhoneListBuilder(ctx).Phone(V::kT).Phone(V::kA).Take())), 0);
    EXPECT_EQ(Emitted(), "");
    // Other items pass; levels are resolved even here; nothing reaches the item output.
    ASSERT_EQ(Run(testsupport::CommandItem(ctx, {{CommandKind::SPEED, Level(2, false)}})), 0);
    ASSERT_EQ(Run(SilenceItem(300)), 0);
    // Level 2 of speed is 60 percent, written as -600 in thousandths. 10 is the kind number of the
    // silence, which passes as an item here instead of becoming a signal list.
    EXPECT_EQ(Emitted(), "CMD " + K(CommandKind::SPEED) + ":-600\n10\n");
    EXPECT_EQ(channel->itemText, "");
}

TEST_F(USelStage, ASilenceBecomesASilenceListAtTheSynthesisRate) {
    ASSERT_EQ(Run(SilenceItem(300)), 0);
    EXPECT_EQ(Emitted(), "SIGSYN START(16000,0) SIL(300) FIN\n");
}

TEST_F(USelStage, SpeedPitchAndVolumeCommandsChangeTheChannel) {
    struct Row {
        CommandKind kind;
        int32_t before;
        int32_t value;
        int32_t after;
    };
    // A negative value scales the setting by thousandths and a positive one replaces it. Speed 80
    // with -1500 gives 80 * 1500 / 1000 = 120, while 90 simply becomes the speed. Pitch 3 with
    // -1500 gives 4.5, hence 5. Volume 20000 times 2147481.646 is far beyond int32_t and stops at
    // its maximum. Zero is an ordinary value for volume.
    const Row rows[] = {
        {CommandKind::SPEED, 80, -1500, 120},
        {CommandKind::SPEED, 120, 90, 90},
        {CommandKind::SPEED, 100, 0, 100},  // a speed of 0 is the default
        {CommandKind::PITCH, 100, -500, 50},
        {CommandKind::PITCH, 3, -1500, 5},  // rounded
        {CommandKind::VOLUME, 100, 0, 0},
        {CommandKind::VOLUME, 20000, -2147481646, 2147483647},  // saturated
    };
    for (const Row& r : rows) {
        // Each row sets its own starting value, so no row depends on the one before it.
        int32_t* field = r.kind == CommandKind::SPEED ? &Ch().speed
                         : r.kind == CommandKind::PITCH ? &Ch().pitch
                                                         : &Ch().volume;
        *field = r.before;
        ASSERT_EQ(Run(testsupport::CommandItem(ctx, {{r.kind, r.value}})), 0);
        EXPECT_EQ(*field, r.after) << K(r.kind) << " " << r.before << " " << r.value;
    }
    // A level's start and end on speed 100.
    Ch().speed = 100;
    ASSERT_EQ(Run(testsupport::CommandItem(ctx, {{CommandKind::SPEED, Level(2, false)}})), 0);
    EXPECT_EQ(Ch().speed, 60);
    // The end carries the inverse factor of the start: 1000000 / 600 rounds to 1667, and 60 * 1667
    // / 1000 = 100.02 rounds back to 100.
    ASSERT_EQ(Run(testsupport::CommandItem(ctx, {{CommandKind::SPEED, Level(2, true)}})), 0);
    EXPECT_EQ(Ch().speed, 100);
    // The command items pass on.
    EXPECT_FALSE(Emitted().empty());
}

TEST_F(USelStage, ProsodyContextsAndIgnoredSignalAreChannelSettings) {
    // The slot starts with a value other than 0, so that the 0 read back shows that NONE cleared
    // it.
    Ch().tmplContexts[1] = 7;
    Item* item = testsupport::CommandItem(
        ctx, {{CommandKind::PROSODYCONTEXT, 1, "NONE"}, {CommandKind::PROSODYCONTEXT, 2, "NONE"},
              {CommandKind::IGNSIGSTART}});
    // The illegal slot costs a warning but not the item: the run succeeds, and the command after
    // it still takes effect.
    EXPECT_EQ(Run(item), 0);
    ASSERT_EQ(MIRTOS::GetWarningCount(ctx), 1);
    int32_t code = 0;
    char text[200];
    MIRTOS::GetWarning(ctx, 0, code, text, sizeof text);
    EXPECT_EQ(code, MIRTErr::kIllegalValue);
    EXPECT_EQ(View(text, sizeof text), "attempt to set illegal value 2 for prosody context slot");
    EXPECT_EQ(Ch().tmplContexts[1], 0);
    EXPECT_TRUE(Ch().ignoreSignal);
    ASSERT_EQ(Run(testsupport::CommandItem(ctx, {{CommandKind::IGNSIGEND}})), 0);
    EXPECT_FALSE(Ch().ignoreSignal);
}

TEST_F(USelStage, APhoneListBecomesOneSignalListCarryingItsCommands) {
    channel->CollectItemOutput();
    ASSERT_EQ(Run(testsupport::PhoneItem(ctx, PhoneListBuilder(ctx)
                                                  .Phrase(3, PhraseType::PHRAP)
                                                  .Phone(V::kT)
                                                  .With({{CommandKind::MARKER, 1}, {CommandKind::SPEED, -500}})
                                                  .Phone(V::kA)
                                                  .With({{CommandKind::SIL, 200}})
                                                  .Phone(V::kN)
                                                  .Take())),
              0);
    // The silence stands between two groups, on the pause inserted before a.
    EXPECT_EQ(Emitted(), "SIGSYN START(16000,0) CMD(" + K(CommandKind::MARKER) + ":1 " + K(CommandKind::SPEED) +
                             ":-500) FIN CMD(" + K(CommandKind::SIL) + ":200) START(16000,0) FIN\n");
    // The speed command stays in the signal list and is applied to the channel as well: 100 * 500
    // / 1000 = 50.
    EXPECT_EQ(Ch().speed, 50);
    EXPECT_NE(channel->itemText.find("SIGSYN(SYNSTART(16000,FALSE)"), std::string::npos) << channel->itemText;
}

TEST_F(USelStage, ExplicitUnitsKeepTheirPhonesAndCommands) {
    Item* item = testsupport::MakeItem(ctx, ItemKind::SCUNITS);
    Call([&] {
        MIRTData::NewScUnits(ctx, item->data.scUnits);
        item->data.scUnits->phones =
            PhoneListBuilder(ctx).Phone(V::kT).With({{CommandKind::PLAY}}).Phone(V::kA).Take();
        MIRTData::NewUnitEntry(ctx, item->data.scUnits->units);
    });
    // PLAY stands on the second phone, so the signal closes before the command and opens again
    // after it, as it does around a silence in a phone list.
    ASSERT_EQ(Run(item), 0);
    // No pause is inserted for explicit units.
    EXPECT_EQ(Emitted(), "SIGSYN START(16000,0) FIN CMD(" + K(CommandKind::PLAY) + ":0) START(16000,0) FIN\n");
}

TEST_F(USelStage, FinishAndOtherItemsPassToTheItemOutputToo) {
    channel->CollectItemOutput();
    ASSERT_EQ(Run(testsupport::MakeItem(ctx, ItemKind::FINISH)), 0);
    ASSERT_EQ(Run(testsupport::MakeItem(ctx, ItemKind::RESETMARKUP)), 0);
    // Describe writes items that are neither commands nor signal lists as kind numbers, here 13
    // for FINISH and 12 for RESETMARKUP.
    EXPECT_EQ(Emitted(), "13\n12\n");
    EXPECT_NE(channel->itemText.find("FINISH"), std::string::npos) << channel->itemText;
    EXPECT_NE(channel->itemText.find("RESETMARKUP"), std::string::npos) << channel->itemText;
}

TEST_F(USelStage, ANewChannelStartsWithRandomSeedZero) {
    const MIRTHooks::StageProcs procs = MIRTHooks::GetStage(ctx, MIRTUSel::kStage);
    ASSERT_NE(procs.create, nullptr);
    // There is no dispose procedure to match create, because create leaves the channel's state
    // pointer null.
    EXPECT_EQ(procs.dispose, nullptr);
    EXPECT_EQ(procs.step, &MIRTUSel::USelStep);
    // A seed other than 0 beforehand shows that create really writes it.
    Ch().randomSeed = 12345;
    void* state = nullptr;
    procs.create(ctx, &Ch(), state);
    EXPECT_EQ(Ch().randomSeed, 0);
    EXPECT_EQ(state, nullptr);
}

// The hook is a plain function pointer and cannot capture anything, so it reports through these
// globals. A test has to zero the count before it relies on it.
int gHookCalls = 0;
std::string gHookPath;
void OtherParams(InstanceContext*, char* path, int32_t pathCap, MIRTKnowlDef::USelParams& params, bool& ok) {
    ++gHookCalls;
    gHookPath = View(path, pathCap);
    // The value only marks the record, so that the test can recognize it as the one the hook
    // filled.
    params.b1 = 7;
    ok = true;
}

TEST_F(USelStage, OnlyAnInstalledHookIsAskedAndOnlyWithoutASecondRecord) {
    MIRTHooks::USelParamsProc proc = nullptr;
    EXPECT_FALSE(MIRTHooks::GetHook(ctx, proc));
    EXPECT_EQ(proc, &MIRTHooks::DefaultUSelParams);
    bool ok = true;
    MIRTKnowlDef::USelParams p{};
    // The default hook declines by clearing ok, which is why ok starts as true here.
    MIRTHooks::DefaultUSelParams(ctx, nullptr, 0, p, ok);
    EXPECT_FALSE(ok);
    auto phrase = [&] { return testsupport::PhoneItem(ctx, PhoneListBuilder(ctx).Phone(V::kA).Take()); };
    ASSERT_EQ(Run(phrase()), 0);
    EXPECT_EQ(MIRTUSelAux::GetUSelParams(ctx), &voice->params[0]);

    gHookCalls = 0;
    MIRTHooks::InstallUSelHook(ctx, &OtherParams);
    EXPECT_TRUE(MIRTHooks::GetHook(ctx, proc));
    ASSERT_EQ(Run(phrase()), 0);
    EXPECT_EQ(gHookCalls, 0);  // the voice has a second record
    // Without acUselParams the voice has no second record, and the same phrase now leads to the
    // hook, which receives the engine path of the voice.
    voice->knowledge.acUselParams = nullptr;
    std::snprintf(voice->lw.enginePath, sizeof voice->lw.enginePath, "%s", "/voices/anna/");
    ASSERT_EQ(Run(phrase()), 0);
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_EQ(gHookPath, "/voices/anna/");
    const MIRTKnowlDef::USelParams* used = MIRTUSelAux::GetUSelParams(ctx);
    ASSERT_NE(used, &voice->params[0]);
    EXPECT_EQ(used->b1, 7);
    // Installing null brings back the state of the start, in which GetHook reports no hook.
    MIRTHooks::InstallUSelHook(ctx, nullptr);
    EXPECT_FALSE(MIRTHooks::GetHook(ctx, proc));
    // The text does not matter here; the call disposes of the items the three runs left.
    Emitted();
}

}  // namespace
}  // namespace mirt
