// Tests of unit selection: an instance with the stage initialised, the fixture voice,
// a channel over it, and readers of what the stage and the feature list produce.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acoustic/MIRTUSel.h"
#include "acoustic/MIRTUSelAux.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "tests/acoustic/CorpusFixture.h"
#include "tests/support/FixtureUSel.h"
#include "tests/support/ItemBuilders.h"

namespace mirt::testsupport {

// The fields of one feature record.
struct Feat {
    int32_t phone, phL, phR;
    MIRTFastLib::Features f;
    uint16_t f0Beg, f0Mid, f0End;
    bool f0Given;
    std::string commands;  // "<kind>:<val1>" per command, blank-separated
};

// "<kind>:<val1>" per command, blank-separated.
inline std::string CommandText(const MIRTData::CommandRec* c) {
    std::string s;
    for (; c != nullptr; c = c->next) {
        if (!s.empty()) s += ' ';
        s += std::to_string(static_cast<int32_t>(c->kind)) + ":" + std::to_string(c->val1);
    }
    return s;
}

class USelTest : public CorpusTest {
protected:
    void SetUp() override {
        CorpusTest::SetUp();
        m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTUSel::Init(c); });
        voice = std::make_unique<USelVoice>(ctx, WithCorpus());
        channel = std::make_unique<USelChannel>(ctx, &voice->voice);
        UseVoice();
    }
    void TearDown() override {
        channel.reset();
        voice.reset();
        CorpusTest::TearDown();
    }
    virtual bool WithCorpus() const { return true; }

    // The feature-list procedures read the fixture voice and its first parameter record.
    void UseVoice() {
        MIRTUSelAux::SetUSelKnowledge(ctx, &voice->knowledge);
        MIRTUSelAux::SetUSelParams(ctx, &voice->params[0]);
    }

    // Runs the stage on item as one call.
    int32_t Run(MIRTData::Item* item) {
        return Call([&] { MIRTData::ForwardItems(ctx, &channel->channel, item, &MIRTUSel::USelStep, 11); });
    }

    // The records PhonoListToFeat makes of list (which it frees).
    std::vector<Feat> Feats(MIRTData::PhoneEle* list) {
        std::vector<Feat> result;
        Call([&] {
            MIRTUSelAux::FeatEle* feats = nullptr;
            int32_t phones = 0;
            int32_t records = 0;
            MIRTUSelAux::PhonoListToFeat(ctx, list, feats, phones, records);
            for (const MIRTUSelAux::FeatEle* r = feats; r != nullptr; r = r->next) {
                Feat f{r->phone, r->phL, r->phR, {}, r->f0Beg, r->f0Mid, r->f0End, r->f0Given != 0,
                       CommandText(r->commands)};
                MIRTFastLib::UnpackFeatWord(r->context, f.f);
                result.push_back(f);
            }
            EXPECT_EQ(records, static_cast<int32_t>(result.size()));
            MIRTUSelAux::DisposeFeatList(ctx, feats);
            MIRTData::DisposePhoneList(ctx, list);
        });
        return result;
    }

    std::unique_ptr<USelVoice> voice;
    std::unique_ptr<USelChannel> channel;
};

}  // namespace mirt::testsupport
