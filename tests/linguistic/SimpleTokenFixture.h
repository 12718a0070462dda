// A started engine for the simple tokeniser: voices "anna" (the first, with the
// fixture graphemes and a data path of its own), "v2" (fixture graphemes) and
// "bare" (no grapheme tables); a tap after stage 2 that writes every item it
// receives as one line of text and remembers the voice a VOICE command found.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MIRTApplic.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTHooks.h"
#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTSysConf.h"
#include "linguistic/MIRTSimpleToken.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tests/support/TempDir.h"

namespace mirt {

// Starts an engine with three voices and records what arrives at stage 3, where Tap takes the
// place of a further stage. Characters and commands enter through the input slot, and what comes
// out is turned into text by Describe and kept in seen, next to the raw commands and the joined
// token texts. These records only grow, except that Run clears seen. Tap is static and reaches the
// fixture through current, so just one fixture can be active at a time.
class SimpleTokenTest : public ::testing::Test {
public:
    void SetUp() override {
        // Set before anything else, since the tap uses the pointer without a check and needs it
        // before the first item can arrive.
        current = this;
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init",
                                     [](InstanceContext* c) {
                                         MIRTApplic::Init(c);
                                         MIRTSimpleToken::Init(c);
                                     }),
                  0);
        MIRTSysConf::SysConf sysConf{};
        MIRTSysConf::DefaultSysConf(ctx, sysConf);
        MIRTMem::StartupMemory(ctx, memoryToken);
        builder = std::make_unique<lingwrite::ExportBuilder>(ctx);
        // One spec serves all three voices, so a setting carries over until it is changed: "v2"
        // has to clear the path given to "anna", and "bare" keeps that empty path while switching
        // the graphemes off.
        lingwrite::BareVoiceSpec spec;
        spec.name = "anna";
        spec.dataPath = dir.Entry() + "\n";
        builder->AddVoice(spec);
        spec.name = "v2";
        spec.dataPath.clear();
        builder->AddVoice(spec);
        spec.name = "bare";
        spec.graphemes = false;
        builder->AddVoice(spec);
        // Registered before the engine starts and the channel is opened, so that the tap is in
        // place when the first item comes through.
        MIRTHooks::StageProcs tap;
        tap.step = &Tap;
        MIRTHooks::RegisterStage(ctx, 3, tap);
        int32_t status = 0;
        m2_defs::RunExport(ctx, "Start",
                           [&](InstanceContext* c) { status = MIRTApplic::StartupEngine(c, builder->Export(), sysConf); });
        ASSERT_EQ(status, 0);
        ASSERT_EQ(MIRTApplic::NewChannel(ctx, ch), 0);
        // Drops warnings raised during the start, so that Warnings reports what the test itself
        // caused.
        m2_defs::ClearWarnings(ctx);
    }
    void TearDown() override {
        // Closed before the engine shuts down. The pointer current is cleared at the very end, so
        // the tap would still find the fixture if closing sent it an item.
        MIRTApplic::CloseChannel(ctx, ch);
        MIRTResources::ResourceExport* back = nullptr;
        MIRTApplic::ShutdownEngine(ctx, back);
        // The engine was started on this builder's export, so the builder goes after the shutdown,
        // and before the instance it was built on.
        builder.reset();
        m2_defs::DisposeInstance(ctx);
        current = nullptr;
    }

    // The item as the tap writes it: "STLETTER 'ab'", "STDIGIT '12' 12", "PITCH 180", "VOICE 'v2'", "SIL 500" ...
    static std::string Describe(const MIRTData::Item* item) {
        using MIRTData::ItemKind;
        switch (item->kind) {
            case ItemKind::STOK: {
                const MIRTData::SimpleTokenRec* t = item->data.stok;
                // Indexed by the numeric value of SimpleTokenType, so the names must stay in the
                // order of that enumeration.
                static constexpr const char* kTypes[] = {"STSPACE", "STLETTERV", "STLETTER", "STDIGIT", "STSEQ",
                                                         "STCHAR",  "STBEGIN",   "STEND",    "UNDEF"};
                std::string s = kTypes[static_cast<int32_t>(t->type)];
                // Written as the bare name, which is the exact string Run compares with when it
                // strips the outer markers.
                if (t->type == MIRTData::SimpleTokenType::STBEGIN || t->type == MIRTData::SimpleTokenType::STEND) {
                    return s;
                }
                s += " '" + std::string(View(t->text, MIRTData::kTokenTextLen)) + "'";
                // A subType of -1 is taken as none and left out. A digit token with text 12,
                // subType 3 and value 12 becomes "STDIGIT '12' /3 12".
                if (t->subType != -1) s += " /" + std::to_string(t->subType);
                if (t->type == MIRTData::SimpleTokenType::STDIGIT) s += " " + std::to_string(t->value);
                return s;
            }
            case ItemKind::CMD: {
                std::string s;
                for (const MIRTData::CommandRec* c = item->data.commands; c != nullptr; c = c->next) {
                    s += std::string(MIRTData::CommandKindName(static_cast<int32_t>(c->kind))) + " " +
                         std::to_string(c->val1);
                    // The further values only when a command uses them.
                    if (c->val2 != 0 || c->val3 != 0 || c->val4 != 0 || c->val5 != 0) {
                        // One nonzero value brings out all four, zeros included, so that the
                        // position tells which is which: val3 of 5 alone gives " 0 5 0 0".
                        for (int32_t v : {c->val2, c->val3, c->val4, c->val5}) s += " " + std::to_string(v);
                    }
                    const std::string_view str = View(c->str, MIRTData::kCmdStrLen);
                    if (!str.empty()) s += " '" + std::string(str) + "'";
                }
                return s;
            }
            case ItemKind::SIL: return "SIL " + std::to_string(item->data.silence);
            case ItemKind::FINISH: return "FINISH";
            case ItemKind::RESETMARKUP: return "RESETMARKUP";
            default: return "ITEM " + std::to_string(static_cast<int32_t>(item->kind));
        }
    }
    static void Tap(InstanceContext* c, ChannelRecord* channel, MIRTData::Item* item) {
        while (item != nullptr) {
            // Read before the item is disposed of, because the item must not be touched
            // afterwards.
            MIRTData::Item* rest = item->next;
            current->seen.push_back(Describe(item));
            if (item->kind == MIRTData::ItemKind::STOK) current->spoken += View(item->data.stok->text, MIRTData::kTokenTextLen);
            if (item->kind == MIRTData::ItemKind::CMD) {
                // Copies the first command by value, as the record goes away with its item. The
                // next pointer in the copy must therefore not be followed later.
                current->commands.push_back(*item->data.commands);
                if (item->data.commands->kind == MIRTData::CommandKind::VOICE) {
                    // The name is copied at the moment the command arrives, since the channel may
                    // have moved on to another voice when the test looks.
                    current->voiceAtVoiceCommand.emplace_back(View(channel->voice->knowledge->name, 40));
                }
            }
            MIRTData::DisposeItem(c, item);
            item = rest;
        }
    }

    void PushItem(MIRTData::Item* item) {
        // Uses the step and the stage id stored for the input slot, so the item enters at the head
        // of the channel and runs through the stages up to the tap.
        const int32_t in = MIRTApplic::SlotIndex(MIRTApplic::StageSlot::Input);
        MIRTData::ForwardItems(ctx, ch, item, ch->stageTable[in], ch->stageIds[in]);
    }
    MIRTData::Item* NewItemOf(MIRTData::ItemKind kind) {
        MIRTData::Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
        item->kind = kind;
        return item;
    }
    // Pushes the bytes of text as character items.
    void Feed(std::string_view text) {
        for (char c : text) {
            MIRTData::Item* item = NewItemOf(MIRTData::ItemKind::CHAR);
            // The cast keeps bytes from 128 up positive where char is signed. An "é" in UTF-8 is
            // pushed as two items, 195 and 169.
            item->data.ch = static_cast<uint8_t>(c);
            PushItem(item);
        }
    }
    void Push(MIRTData::ItemKind kind) { PushItem(NewItemOf(kind)); }
    void Finish() { Push(MIRTData::ItemKind::FINISH); }
    void PushCommand(MIRTData::CommandKind kind, int32_t val1) {
        MIRTData::Item* item = NewItemOf(MIRTData::ItemKind::CMD);
        MIRTData::CommandRec* cmd = nullptr;
        MIRTData::NewCommandRec(ctx, MIRTMem::MemKind::dynamic, cmd);
        cmd->kind = kind;
        cmd->val1 = val1;
        item->data.commands = cmd;
        PushItem(item);
    }
    // Feeds text and a FINISH; the items the tap saw, without the first STBEGIN and the last STEND and FINISH.
    std::vector<std::string> Run(std::string_view text) {
        seen.clear();
        Feed(text);
        Finish();
        // A copy is trimmed, so seen still holds the full list after the run.
        std::vector<std::string> out = seen;
        // Only the outermost markers go; an STBEGIN or STEND further inside stays visible.
        // STBEGIN, STLETTER 'ab', STEND, FINISH is reduced to STLETTER 'ab'. The size test in the
        // next line keeps the index size - 2 valid for short lists.
        if (!out.empty() && out.front() == "STBEGIN") out.erase(out.begin());
        if (out.size() >= 2 && out.back() == "FINISH" && out[out.size() - 2] == "STEND") out.resize(out.size() - 2);
        return out;
    }
    // The items of a run that are not simple tokens.
    static std::vector<std::string> NonTokens(const std::vector<std::string>& items) {
        std::vector<std::string> out;
        for (const std::string& s : items) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test: "STSPACE ' '" is dropped and "SIL 500" stays.
            if (s.rfind("ST", 0) != 0) out.push_back(s);
        }
        return out;
    }
    std::vector<std::string> Warnings() {
        std::vector<std::string> w;
        for (int32_t i = 0; i < MIRTOS::GetWarningCount(ctx); ++i) {
            int32_t code = 0;
            char msg[400];
            MIRTOS::GetWarning(ctx, i, code, msg, sizeof msg);
            w.push_back(std::to_string(code) + " " + msg);
        }
        return w;
    }
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns.
    void WriteDataFile(const std::string& leaf) { std::ofstream(dir.File(leaf)) << "x"; }

    static inline SimpleTokenTest* current = nullptr;
    testsupport::TempDir dir;
    InstanceContext* ctx = nullptr;
    int32_t memoryToken = 0;
    std::unique_ptr<lingwrite::ExportBuilder> builder;
    ChannelRecord* ch = nullptr;
    std::vector<std::string> seen;
    std::string spoken;  // the texts of all tokens, in order
    std::vector<MIRTData::CommandRec> commands;
    std::vector<std::string> voiceAtVoiceCommand;
};

}  // namespace mirt
