// A bare channel over the English fixture voice with its grammar: tokens are
// pushed into the word analysis, whose readings go through the sentence
// analysis and (unless the tap sits after stage 6) the morpho-phonology into
// a tap that records one line per item ("TREE " and the tree text for trees).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/MIRTDataVoice.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "linguistic/MIRTMoPhon.h"
#include "linguistic/MIRTSentAna.h"
#include "linguistic/MIRTToken.h"
#include "linguistic/MIRTWordAna.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/BareChannel.h"
#include "tests/support/DynamicReserve.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/FixtureGrammar.h"
#include "tests/support/FixtureWords.h"
#include "tests/support/ItemBuilders.h"

namespace mirt {

// Drives the sentence analysis with readings that come from the word analysis before it. A test
// first changes the fixture words and grammar, then calls Start, which installs the knowledge,
// routes the stages and opens their channels; only then may it push items. The pushes go through
// Run, which executes them as one exported call and returns the console output, while Tap collects
// in lines what leaves the last stage. Tap is static and finds the running fixture through a
// thread-local pointer that SetUp sets and TearDown clears.
class SentenceStageTest : public ::testing::Test {
protected:
    using Item = MIRTData::Item;
    using ItemKind = MIRTData::ItemKind;
    using CommandKind = MIRTData::CommandKind;

    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init",
                                     [](InstanceContext* c) {
                                         MIRTWordAna::Init(c);
                                         MIRTSentAna::Init(c);
                                         MIRTMoPhon::Init(c);
                                     }),
                  0);
        current_ = this;
    }
    void TearDown() override {
        // A test that never called Start has no stage channels to dispose of and no memory mark,
        // so the disposal and the leak check are both skipped.
        if (started) {
            MIRTWordAna::DisposeWordAnaChannel(ctx, &channel);
            MIRTSentAna::DisposeSentAnaChannel(ctx, &channel);
            MIRTMoPhon::DisposeMoPhonChannel(ctx, &channel);
            // Has to follow the three disposals, because the mark was taken before the channels
            // were opened. A token record made after Start and never disposed of shows up here
            // too.
            EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), dynamicAtStart) << "dynamic memory left";
        }
        current_ = nullptr;
        m2_defs::DisposeInstance(ctx);
    }

    // Installs the voice (after the test changed the fixture) and wires the
    // channel; the tap receives what stage tapAfter (6 or 7) emits.
    void Start(StageId tapAfter = MIRTMoPhon::kStage) {
        grammar.Install(ctx, knowledge);
        bare.Attach(knowledge);
        Route(MIRTWordAna::kStage, &MIRTSentAna::SentAnaStep, MIRTSentAna::kStage);
        // With the tap after the sentence analysis, items bypass the morpho-phonology. Its channel
        // is opened all the same, so that TearDown can dispose of all three alike.
        if (tapAfter == MIRTSentAna::kStage) {
            Route(MIRTSentAna::kStage, &Tap, MIRTApplic::kFinalStage);
        } else {
            Route(MIRTSentAna::kStage, &MIRTMoPhon::MoPhonStep, MIRTMoPhon::kStage);
        }
        Route(MIRTMoPhon::kStage, &Tap, MIRTApplic::kFinalStage);
        // Comes before the mark is read, so that whatever is reserved here counts as already in
        // use and not as a leak.
        testsupport::ReserveDynamic(ctx);
        dynamicAtStart = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
        MIRTWordAna::NewWordAnaChannel(ctx, &channel);
        MIRTSentAna::NewSentAnaChannel(ctx, &channel);
        MIRTMoPhon::NewMoPhonChannel(ctx, &channel);
        started = true;
    }
    void Route(StageId stage, MIRTData::StepProc step, StageId receiver) { bare.Route(stage, step, receiver); }

    // Runs body as one call (traces on when asked) and returns what it printed.
    template <class F>
    std::string Run(F&& body, bool traceMessages = false) {
        // Discards what was captured earlier, so that the returned text belongs to this body.
        console.Take();
        // The message operand is evaluated only when the status is not 0. Its comma expression
        // flushes first and takes the text second, so a failing call reports what it printed.
        EXPECT_EQ(m2_defs::RunExport(ctx, "Test",
                                     [&](InstanceContext* c) {
                                         // Set on each run, so that a traced run does not leave
                                         // the traces on for the next one.
                                         MIRTOS::SetTraceSwitch(c, traceMessages);
                                         body();
                                     }),
                  0) << (ModPAL::FlushConsole(ctx), console.Take());
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }
    // Pushes the items into the word analysis, one step each.
    std::string Push(std::initializer_list<Item*> items, bool traceMessages = false) {
        return Run(
            [&] {
                for (Item* item : items) MIRTWordAna::WordAnaStep(ctx, &channel, item);
            },
            traceMessages);
    }
    // A sentence of blank-separated words, one token each.
    std::vector<Item*> Words(std::string_view text) {
        std::vector<Item*> out;
        size_t at = 0;
        while (at < text.size()) {
            // Without a further blank, find gives npos and min turns that into the text's length.
            // For "the  dog" with two blanks, at 0 and end 3 give "the", at 4 and end 4 give
            // nothing, at 5 and end 8 give "dog", and at 9 ends the loop.
            const size_t end = std::min(text.find(' ', at), text.size());
            if (end > at) out.push_back(Tok(text.substr(at, end - at)));
            at = end + 1;
        }
        return out;
    }
    // Does the work of Push for a list made at run time, such as the result of Words.
    std::string PushAll(const std::vector<Item*>& items, bool traceMessages = false) {
        return Run(
            [&] {
                for (Item* item : items) MIRTWordAna::WordAnaStep(ctx, &channel, item);
            },
            traceMessages);
    }

    Item* Tok(std::string_view text) {
        Item* item = testsupport::MakeItem(ctx, ItemKind::TOK);
        item->data.tok = MIRTMem::NewRecord<MIRTData::TokenRec>(ctx, MIRTMem::MemKind::dynamic);
        const std::vector<uint16_t> symbols = words.Symbols(text);
        // The limit counts symbols and the product counts bytes. A word of more than kTokenSymbols
        // symbols is cut at that length.
        std::memcpy(item->data.tok->symbols, symbols.data(),
                    std::min<size_t>(symbols.size(), MIRTData::kTokenSymbols) * sizeof(uint16_t));
        return item;
    }
    Item* Finish() { return testsupport::MakeItem(ctx, ItemKind::FINISH); }
    Item* Punct(std::string_view mark) { return testsupport::CommandItem(ctx, {{CommandKind::PUNCT, words.Sym(mark)}}); }
    Item* Marker(std::string_view text) { return testsupport::CommandItem(ctx, {{CommandKind::MARKER, 0, text}}); }
    // A command of kind with val1 and str; val3 the language symbol of the voice.
    Item* Command(CommandKind kind, int32_t val1, std::string_view str = {}) {
        Item* item = testsupport::CommandItem(ctx, {{kind, val1, str}});
        item->data.commands->val3 = lingwrite::EnglishPhoneSym("{L:en-US}");
        return item;
    }

    // Ends the chain as a step procedure, so it disposes of the item whether or not a fixture is
    // running. The recorder's newest line is copied into lines, which keeps trees and other items
    // in one order of arrival.
    static void Tap(InstanceContext* c, ChannelRecord*, Item* item) {
        SentenceStageTest* t = current_;
        if (t != nullptr) {
            if (item->kind == ItemKind::TREE) {
                t->lines.push_back("TREE " + testsupport::TreeText(c, t->knowledge, item->data.tree, t->withMorphemes));
            } else {
                t->recorder.Record(c, item);
                t->lines.push_back(t->recorder.lines.back());
            }
        }
        MIRTData::DisposeItem(c, item);
    }

    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture console;
    testsupport::FixtureWords words;
    // The grammar and the recorder are constructed from words, so words has to stay declared
    // before them.
    testsupport::FixtureGrammar grammar{words};
    testsupport::ItemTap recorder{words};
    MIRTKnowlDef::VoiceKnowledge knowledge{};
    testsupport::BareChannel bare;
    // This and channel refer to parts of bare and must be declared after it.
    MIRTData::VoiceInstance& voice = bare.voice;
    ChannelRecord& channel = bare.channel;
    std::vector<std::string> lines;
    bool withMorphemes = false;
    bool started = false;
    // Dynamic bytes in use just before the channels were opened; TearDown expects the same number
    // again.
    int64_t dynamicAtStart = 0;

private:
    static inline thread_local SentenceStageTest* current_ = nullptr;
};

}  // namespace mirt
