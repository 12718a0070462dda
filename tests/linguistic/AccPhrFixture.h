// A bare channel over the English fixture voice with its accentuation
// knowledge: items are pushed into stage 8, whose output goes to a tap that
// records one line per item. Phone lists read as
// "P(index,TYPE,accent)" for phrase boundaries, "W(index,accent)" and
// "S(index,accent)" for word and syllable boundaries, phones by name, each
// element followed by "<KIND val1>" (or "<MARKER text>") per command.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MIRTDataVoice.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "linguistic/MIRTAccPhr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/BareChannel.h"
#include "tests/support/DynamicReserve.h"
#include "tests/support/FixtureAccent.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/FixtureGrammar.h"
#include "tests/support/FixtureWords.h"
#include "tests/support/ItemBuilders.h"
#include "tools/lingwrite/StrCat.h"

namespace mirt {

// A test first adjusts the fixture members, then calls Start once, then Push as often as it needs,
// and compares lines with the expected text. Trees and commands are built in ctx, so they can be
// made only after SetUp.
class AccPhrTest : public ::testing::Test {
protected:
    using Item = MIRTData::Item;
    using ItemKind = MIRTData::ItemKind;
    using CommandKind = MIRTData::CommandKind;
    using NodeSpec = testsupport::NodeSpec;
    using Lines = std::vector<std::string>;

    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTAccPhr::Init(c); }), 0);
        // Tap is a plain function pointer with no room for user data, so it finds the running test
        // through this pointer.
        current_ = this;
    }
    void TearDown() override {
        // A test that never called Start has no stage channel to dispose of and no byte count to
        // compare with.
        if (started) {
            // The channel goes first, so that its own memory is not counted as left over. What
            // then exceeds the starting count was kept by the stage or by an item nobody freed.
            MIRTAccPhr::DisposeAccPhrChannel(ctx, &channel);
            EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), dynamicAtStart) << "dynamic memory left";
        }
        current_ = nullptr;
        m2_defs::DisposeInstance(ctx);
    }

    // Installs the voice (after the test changed the fixture) and wires the channel.
    void Start() {
        // The knowledge must be filled in before the channel is attached to it and before the
        // stage creates its channel record. Changes a test makes to the accent fixture after this
        // point have not gone through Install.
        accent.Install(ctx, knowledge);
        bare.Attach(knowledge);
        bare.Route(MIRTAccPhr::kStage, &Tap, MIRTApplic::kFinalStage);
        testsupport::ReserveDynamic(ctx);
        // The count is taken after the reserve and before the stage's channel exists. The reserve
        // is therefore not reported as a leak, while whatever NewAccPhrChannel allocates must be
        // given back.
        dynamicAtStart = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
        MIRTAccPhr::NewAccPhrChannel(ctx, &channel);
        started = true;
    }

    // Pushes the items into the stage as one call (trace level given) and returns what it printed.
    std::string Push(std::initializer_list<Item*> items, int16_t traceLevel = 0) {
        // Drops what earlier steps printed, so the returned text belongs to this call alone.
        console.Take();
        EXPECT_EQ(m2_defs::RunExport(ctx, "Test",
                                     [&](InstanceContext* c) {
                                         // The switch is set inside the call and put back to 0
                                         // after the last item, so a later Push traces only if it
                                         // asks to.
                                         MIRTData::Switches(c).traceLevel = traceLevel;
                                         for (Item* item : items) MIRTAccPhr::AccPhrStep(c, &channel, item);
                                         MIRTData::Switches(c).traceLevel = 0;
                                     }),
                  0) << (ModPAL::FlushConsole(ctx), console.Take());
        // Console text is buffered in the instance and has to be flushed before the capture can
        // hand it over.
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }

    // A word node of the category with phones named (blank-separated) and commands.
    NodeSpec W(std::string_view category, std::string_view phones, std::vector<testsupport::Cmd> commands = {}) {
        NodeSpec n;
        n.category = static_cast<uint16_t>(accent.Cat(category));
        n.mark = 1;
        size_t at = 0;
        while (at < phones.size()) {
            // When no blank is left, find returns npos, and min turns that into the end of the
            // text. For "p  t" the ends are 1, 2 and 4: the second piece is empty and skipped,
            // leaving the phones p and t.
            const size_t end = std::min(phones.find(' ', at), phones.size());
            if (end > at) n.phones.push_back(static_cast<uint16_t>(lingwrite::EnglishPhoneSym(phones.substr(at, end - at))));
            at = end + 1;
        }
        n.commands = std::move(commands);
        return n;
    }
    // A constituent over children.
    NodeSpec C(std::string_view category, std::vector<NodeSpec> children) {
        NodeSpec n;
        n.category = static_cast<uint16_t>(accent.Cat(category));
        n.children = std::move(children);
        return n;
    }
    // The root is wrapped in a list of one, so each item carries a single tree.
    Item* Tree(const NodeSpec& root) { return testsupport::TreeItem(ctx, testsupport::MakeTree(ctx, {root})); }
    Item* Commands(std::initializer_list<testsupport::Cmd> cmds) { return testsupport::CommandItem(ctx, cmds); }
    Item* Finish() { return testsupport::MakeItem(ctx, ItemKind::FINISH); }
    int32_t Sym(std::string_view grapheme) const { return words.Sym(grapheme); }
    testsupport::Cmd Punct(std::string_view mark) const { return {CommandKind::PUNCT, words.Sym(mark)}; }

    static std::string CommandsText(const MIRTData::CommandRec* c) { return testsupport::CommandsText(c); }
    static std::string PhoneText(const MIRTData::PhoneEle* list) {
        // The names are indexed by the numeric value of the phrase type, so their order must
        // follow the enum.
        static const char* const kTypes[] = {"PHRANIL", "PHRAP", "PHRAT", "PHRAS",  "PHRAY",
                                             "PHRAW",   "PHRAAI", "PHRAAM", "PHRAAF", "PHRAE"};
        std::string out;
        for (const MIRTData::PhoneEle* e = list; e != nullptr; e = e->next) {
            if (!out.empty()) out += " ";
            if (e->isBoundary == 0) {
                const auto& names = lingwrite::EnglishPhoneNames();
                // Symbols count from 1, so symbol 1 is names[0]. Symbol 0 or one past the table is
                // printed as a number instead of being looked up.
                out += e->symbol >= 1 && e->symbol <= names.size() ? names[e->symbol - 1] : std::to_string(e->symbol);
            } else if (e->type == MIRTData::BoundaryType::BOUNDPHRASE) {
                // The remainder keeps the index inside the ten names; a value of 12 would print as
                // PHRAT.
                out += lingwrite::StrCat({"P(", std::to_string(e->index), ",",
                                            kTypes[static_cast<uint32_t>(e->phraseType) % 10], ",",
                                            std::to_string(e->accent), ")"});
            } else {
                out += lingwrite::StrCat({e->type == MIRTData::BoundaryType::BOUNDWORD ? "W(" : "S(",
                                            std::to_string(e->index), ",", std::to_string(e->accent), ")"});
                // Word and syllable boundaries should carry no phrase type. One that does gets
                // this suffix, which makes a comparison with the plain text fail.
                if (e->phraseType != MIRTData::PhraseType::PHRANIL) out += "!type";
            }
            // Commands follow their element without a blank, so a blank at this level separates
            // elements only.
            out += CommandsText(e->commands);
        }
        return out;
    }

    static void Tap(InstanceContext* c, ChannelRecord*, Item* item) {
        AccPhrTest* t = current_;
        // Without a current test nothing is recorded, but the item is still disposed of below.
        if (t != nullptr) {
            switch (item->kind) {
                case ItemKind::PHON: t->lines.push_back(PhoneText(item->data.phones)); break;
                case ItemKind::CMD: t->lines.push_back(lingwrite::StrCat({"CMD ", CommandsText(item->data.commands)})); break;
                case ItemKind::SIL: t->lines.push_back(lingwrite::StrCat({"SIL ", std::to_string(item->data.silence)})); break;
                case ItemKind::FINISH: t->lines.push_back("FINISH"); break;
                default: t->lines.push_back(lingwrite::StrCat({"ITEM ", std::to_string(static_cast<int32_t>(item->kind))})); break;
            }
        }
        // The chain ends here, so the tap has to free the item after its text has been taken.
        MIRTData::DisposeItem(c, item);
    }

    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture console;
    testsupport::FixtureWords words;
    // Members are built in the order they are declared: grammar needs words, and accent needs
    // both. Moving them would hand over references to objects not yet constructed.
    testsupport::FixtureGrammar grammar{words};
    testsupport::FixtureAccent accent{words, grammar};
    MIRTKnowlDef::VoiceKnowledge knowledge{};
    testsupport::BareChannel bare;
    // A shorthand for the channel inside bare, which must therefore be declared before it.
    ChannelRecord& channel = bare.channel;
    Lines lines;
    bool started = false;
    int64_t dynamicAtStart = 0;

private:
    // Each thread has its own pointer, so tests on different threads would not record into each
    // other's lines.
    static inline thread_local AccPhrTest* current_ = nullptr;
};

}  // namespace mirt
