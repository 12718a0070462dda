// A bare channel over the fixture voice's word knowledge, with the grapheme
// tokeniser and the word analysis wired in and a tap after either stage.
// Items are pushed into stage 4 (simple tokens) or stage 5 (tokens).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/MIRTDataVoice.h"
#include "engine/MIRTStageSlots.h"
#include "linguistic/MIRTToken.h"
#include "linguistic/MIRTWordAna.h"
#include "runtime/MIRTMem.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FixtureWords.h"
#include "tests/support/ItemBuilders.h"

namespace mirt {

class WordStageTest : public ::testing::Test {
protected:
    using Item = MIRTData::Item;
    using ItemKind = MIRTData::ItemKind;

    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init",
                                     [](InstanceContext* c) {
                                         MIRTToken::Init(c);
                                         MIRTWordAna::Init(c);
                                     }),
                  0);
        tap.Activate();
    }
    void TearDown() override {
        if (started) {
            MIRTToken::DisposeTokenChannel(ctx, &channel);
            MIRTWordAna::DisposeWordAnaChannel(ctx, &channel);
            EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), dynamicAtStart) << "dynamic memory left";
        }
        m2_defs::DisposeInstance(ctx);
    }

    // Installs the fixture's word knowledge (after the test changed it) and
    // wires the channel; the tap receives what the stage tapAfter emits.
    void Start(int32_t outputMode = 0, StageId tapAfter = MIRTWordAna::kStage) {
        bare.Install(ctx, words, outputMode);
        if (tapAfter == MIRTToken::kStage) {
            bare.Route(MIRTToken::kStage, &testsupport::ItemTap::Step, MIRTApplic::kFinalStage);
        } else {
            bare.Route(MIRTToken::kStage, &MIRTWordAna::WordAnaStep, MIRTWordAna::kStage);
        }
        bare.Route(MIRTWordAna::kStage, &testsupport::ItemTap::Step, MIRTApplic::kFinalStage);
        // The first allocation sets the dynamic kind up; counts start from there.
        Item* warm = testsupport::MakeItem(ctx, ItemKind::FINISH);
        MIRTData::DisposeItem(ctx, warm);
        dynamicAtStart = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
        MIRTToken::NewTokenChannel(ctx, &channel);
        MIRTWordAna::NewWordAnaChannel(ctx, &channel);
        started = true;
    }

    // Runs body as one call and returns what it printed.
    template <class F>
    std::string Run(F&& body) {
        console.Take();
        EXPECT_EQ(m2_defs::RunExport(ctx, "Test", [&](InstanceContext*) { body(); }), 0);
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }

    Item* Stok(std::string_view text, MIRTData::SimpleTokenType type = MIRTData::SimpleTokenType::STLETTER) {
        Item* item = testsupport::MakeItem(ctx, ItemKind::STOK);
        MIRTData::NewSimpleTokenRec(ctx, MIRTMem::MemKind::dynamic, item->data.stok);
        item->data.stok->type = type;
        std::memset(item->data.stok->text, 0, sizeof item->data.stok->text);
        std::memcpy(item->data.stok->text, text.data(), std::min<size_t>(text.size(), MIRTData::kTokenTextLen));
        return item;
    }
    Item* Tok(const std::vector<uint16_t>& symbols) {
        Item* item = testsupport::MakeItem(ctx, ItemKind::TOK);
        item->data.tok = MIRTMem::NewRecord<MIRTData::TokenRec>(ctx, MIRTMem::MemKind::dynamic);
        std::memset(item->data.tok->symbols, 0, sizeof item->data.tok->symbols);
        std::memcpy(item->data.tok->symbols, symbols.data(),
                    std::min<size_t>(symbols.size(), MIRTData::kTokenSymbols) * sizeof(uint16_t));
        return item;
    }
    Item* Tok(std::string_view text) { return Tok(words.Symbols(text)); }
    Item* Finish() { return testsupport::MakeItem(ctx, ItemKind::FINISH); }
    Item* Command(MIRTData::CommandKind kind, int32_t val1, int32_t val2 = 0) {
        Item* item = testsupport::CommandItem(ctx, {{kind, val1}});
        item->data.commands->val2 = val2;
        return item;
    }

    // Pushes the items into stage 4, one call each; returns what was printed.
    std::string PushToken(std::initializer_list<Item*> items) {
        return Run([&] {
            for (Item* item : items) MIRTToken::TokenStep(ctx, &channel, item);
        });
    }
    // Pushes the items into stage 5.
    std::string PushWordAna(std::initializer_list<Item*> items) {
        return Run([&] {
            for (Item* item : items) MIRTWordAna::WordAnaStep(ctx, &channel, item);
        });
    }

    InstanceContext* ctx = nullptr;
    platform::ConsoleCapture console;
    testsupport::FixtureWords words;
    testsupport::ItemTap tap{words};
    testsupport::WordsVoice bare;
    MIRTKnowlDef::LingTables& tables = bare.tables;
    MIRTKnowlDef::VoiceKnowledge& voiceKnowledge = bare.knowledge;
    MIRTData::VoiceInstance& voice = bare.voice;
    ChannelRecord& channel = bare.channel;
    bool started = false;
    int64_t dynamicAtStart = 0;
};

}  // namespace mirt
