// Tests of template prosody: the unit-selection fixture voice with a template set
// built by the test, and readers of the targets and of the working element list.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "acoustic/MIRTTmplProso.h"
#include "acoustic/MIRTTmplProsoEle.h"
#include "engine/MIRTData.h"
#include "tests/acoustic/USelFixture.h"
#include "tests/support/TmplSetBuilder.h"

namespace mirt::testsupport {

// The targets of one feature record after template prosody.
struct Target {
    int32_t phone;
    int32_t duration;
    int32_t f0[3];
    bool flag;
};

// What one working element holds after the list was built.
struct EleView {
    int32_t symbol;
    int32_t set;
    int32_t bndType;
    int32_t fwInd;
    int32_t bwInd;
    bool hasPrev;
    bool hasNext;
    int32_t syllLen;
};

// Calls f with the records PhonoListToFeat makes of list; list and records are freed afterwards.
template <class F>
void WithFeatList(InstanceContext* ctx, MIRTData::PhoneEle* list, F f) {
    MIRTUSelAux::FeatEle* feats = nullptr;
    int32_t phones = 0;
    int32_t records = 0;
    MIRTUSelAux::PhonoListToFeat(ctx, list, feats, phones, records);
    MIRTData::DisposePhoneList(ctx, list);
    f(feats);
    MIRTUSelAux::DisposeFeatList(ctx, feats);
}

class TmplProsoTest : public USelTest {
protected:
    using V = USelVoice;

    void SetUp() override {
        USelTest::SetUp();
        builder = std::make_unique<TmplSetBuilder>(ctx);
        builder->nuclei = {V::kA, V::kE, V::kA3};
        builder->nucleusProp = V::kNucleusProp;
        voice->voice.tmplContextCount = 1;
    }
    void TearDown() override {
        builder.reset();
        USelTest::TearDown();
    }

    // Builds the builder's set and makes it context index of the voice; slot 0 selects context 1.
    const MIRTKnowlDef::ProsoTmplSet* Install(int32_t index = 1) {
        const MIRTKnowlDef::ProsoTmplSet* set = builder->Build();
        EXPECT_NE(set, nullptr);
        voice->voice.tmplContexts[index] = set;
        voice->voice.tmplContextCount = std::max(voice->voice.tmplContextCount, index + 1);
        channel->channel.tmplContexts[0] = 1;
        return set;
    }

    void SetTraceLevel(int16_t level) { MIRTData::Switches(ctx).traceLevel = level; }

    // Calls f with the records of list in one call (list and records are freed afterwards).
    template <class F>
    void WithFeats(MIRTData::PhoneEle* list, F f) {
        EXPECT_EQ(Call([&] { WithFeatList(ctx, list, f); }), 0) << message;
    }

    // Runs template prosody on the records of list; their targets.
    std::vector<Target> Apply(MIRTData::PhoneEle* list) {
        std::vector<Target> result;
        WithFeats(list, [&](MIRTUSelAux::FeatEle* feats) {
            MIRTTmplProso::ApplyTmplProso(ctx, &channel->channel, feats);
            for (const MIRTUSelAux::FeatEle* r = feats; r != nullptr; r = r->next) {
                EXPECT_EQ(r->tmplEle, nullptr);
                result.push_back({r->phone, Wide(r->duration), {Wide(r->f0Beg), Wide(r->f0Mid), Wide(r->f0End)},
                                  r->tmplFlag != 0});
            }
        });
        return result;
    }

    // The element list that template prosody builds of list.
    std::vector<EleView> Elements(MIRTData::PhoneEle* list) {
        std::vector<EleView> result;
        WithFeats(list, [&](MIRTUSelAux::FeatEle* feats) {
            MIRTData::WorkingMark mark(ctx);
            ASSERT_TRUE(MIRTTmplProso::TakeChannel(ctx, &channel->channel));
            for (MIRTUSelAux::FeatEle* f = feats; f != nullptr; f = f->next) {
                MIRTFastLib::UnpackFeatWord(f->context, f->features);
            }
            MIRTTmplProso::TPEle* head = nullptr;
            MIRTTmplProso::BuildTPEleList(ctx, feats, head);
            for (const MIRTTmplProso::TPEle* e = head; e != nullptr; e = e->next) {
                result.push_back({e->symbols[0], e->set, e->bndType, e->fwInd, e->bwInd, e->hasPrevPhr != 0,
                                  e->hasNextPhr != 0, e->syllLen});
            }
        });
        return result;
    }

    // "t a | n e": two syllables, more may follow.
    PhoneListBuilder TaNe() {
        PhoneListBuilder b(ctx);
        b.Phone(USelVoice::kT).Phone(USelVoice::kA).Syll().Phone(USelVoice::kN).Phone(USelVoice::kE);
        return b;
    }

    static int32_t Wide(uint16_t v) { return v == MIRTUSelAux::kNotSet ? -1 : v; }

    std::unique_ptr<TmplSetBuilder> builder;
};

}  // namespace mirt::testsupport
