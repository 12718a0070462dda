// The channel fixture's engine with the phonology stages registered and the
// fixture's language tables on its first voice, with helpers that feed items into a channel at
// a stage and collect what leaves a stage, and a transducer-builder shortcut.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "acoustic/MIRTSigOutput.h"
#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTData.h"
#include "engine/MIRTStageSlots.h"
#include "linguistic/MIRTPhoToPho.h"
#include "linguistic/MIRTSentPhono.h"
#include "runtime/MIRTMem.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/engine/ChannelFixture.h"
#include "tools/voicebuild/english/EnglishTransducer.h"

namespace mirt {

class PhonoChannelTest : public ChannelTest {
public:
    // What the tap saw of one item: its kind, the phone list as text and the markers.
    struct Seen {
        MIRTData::ItemKind kind;
        std::string phones;
        std::vector<std::string> markers;  // per element of a PHON item; the command item's texts
    };

    void SetUp() override {
        ChannelTest::SetUp();
        phono = this;
        MIRTSentPhono::Init(ctx);
        MIRTPhoToPho::Init(ctx);
        MIRTSigOutput::Init(ctx);
        knowledge = builder->Export()->voices[0];
        voice = knowledge->voice;
        voice->tables = lingwrite::BuildFixtureTables(ctx);
        channel = Open();
    }
    void TearDown() override {
        phono = nullptr;
        ChannelTest::TearDown();
    }

    MIRTKnowlDef::FstRecord* Fst(const std::vector<lingwrite::FstArc>& arcs, int32_t mode = 0) {
        MIRTKnowlDef::FstRecord* fst = lingwrite::BuildTransducer(ctx, arcs, mode);
        EXPECT_NE(fst, nullptr);
        return fst;
    }

    // Items enter the channel at stage `in` and are collected after stage `out`
    // (0: they go on to the end of the chain).
    void Route(StageId in, StageId out) {
        MIRTApplic::SetInputStage(ctx, channel, in);
        if (out != 0) channel->stageTable[MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(out))] = &Tap;
    }
    // A PHON item (dynamic memory) of the list text; markers[i] non-empty marks element i.
    MIRTData::Item* Phon(const std::string& text, const std::vector<std::string>& markers = {}) {
        MIRTData::Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
        item->kind = MIRTData::ItemKind::PHON;
        item->data.phones = lingwrite::ParsePhones(ctx, text);
        MIRTData::PhoneEle* e = item->data.phones;
        for (const std::string& m : markers) {
            if (e == nullptr) break;
            if (!m.empty()) lingwrite::AddMarker(ctx, e, m);
            e = e->next;
        }
        return item;
    }
    MIRTData::Item* Marker(const std::string& text) {
        MIRTData::Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
        item->kind = MIRTData::ItemKind::CMD;
        MIRTData::CommandRec* cmd = nullptr;
        MIRTData::NewCommandRec(ctx, MIRTMem::MemKind::dynamic, cmd);
        std::snprintf(cmd->str, MIRTData::kCmdStrLen, "%s", text.c_str());
        item->data.commands = cmd;
        return item;
    }
    MIRTData::Item* Finish() {
        MIRTData::Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
        item->kind = MIRTData::ItemKind::FINISH;
        return item;
    }
    // Pushes the items, in order, into the channel's Input slot.
    void Push(std::vector<MIRTData::Item*> items) {
        const int32_t in = MIRTApplic::SlotIndex(MIRTApplic::StageSlot::Input);
        for (MIRTData::Item* item : items) {
            MIRTData::ForwardItems(ctx, channel, item, channel->stageTable[in], channel->stageIds[in]);
        }
    }
    // The phone list that leaves stage `out` for one PHON item of text entering at `in`.
    std::string Through(StageId in, StageId out, const std::string& text) {
        Route(in, out);
        tapped.clear();
        Push({Phon(text)});
        if (tapped.size() != 1 || tapped[0].kind != MIRTData::ItemKind::PHON) return "<no phone list>";
        return tapped[0].phones;
    }
    std::string Printed() {
        ModPAL::FlushConsole(ctx);
        return cap.Take();
    }

    static void Tap(InstanceContext* c, ChannelRecord*, MIRTData::Item* item) {
        Seen s{item->kind, {}, {}};
        if (item->kind == MIRTData::ItemKind::PHON) {
            s.phones = lingwrite::PhonesText(c, item->data.phones);
            s.markers = lingwrite::MarkersOf(item->data.phones);
        } else if (item->kind == MIRTData::ItemKind::CMD) {
            for (const MIRTData::CommandRec* cmd = item->data.commands; cmd != nullptr; cmd = cmd->next) {
                s.markers.push_back(cmd->str);
            }
        }
        phono->tapped.push_back(s);
        MIRTData::DisposeItem(c, item);
    }

    static inline PhonoChannelTest* phono = nullptr;
    MIRTResources::LwKnowledge* knowledge = nullptr;
    MIRTKnowlDef::VoiceKnowledge* voice = nullptr;
    ChannelRecord* channel = nullptr;
    std::vector<Seen> tapped;
    platform::ConsoleCapture cap;
};

}  // namespace mirt
