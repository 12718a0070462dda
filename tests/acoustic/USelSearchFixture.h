// Tests of the costs and the search: the fixture voice with a parameter record of the test's
// own, the stage's variables set as a step sets them, and builders of targets and candidates.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "acoustic/MIRTUSelCost.h"
#include "acoustic/MIRTUSelSearch.h"
#include "acoustic/MIRTUSelVars.h"
#include "tests/acoustic/USelFixture.h"
#include "tests/support/SymTabBuilder.h"

namespace mirt::testsupport {

class USelSearchTest : public USelTest {
protected:
    // Property numbers of the unit-selection property table.
    static constexpr int32_t kSonProp = 20;
    static constexpr int32_t kSlot80Prop = 21;
    static constexpr int32_t kSlot82Prop = 22;

    void SetUp() override {
        USelTest::SetUp();
        voice->ids.slots[78] = kSonProp;
        voice->ids.slots[80] = kSlot80Prop;
        voice->ids.slots[82] = kSlot82Prop;
        voice->knowledge.durFact = 1.0f;
        voice->knowledge.f0Fact[0] = 1.0f;
        voice->knowledge.f0Fact[1] = 0.0f;
        UseVars();
    }

    // The stage's variables as a step over the fixture voice sets them, with the test's record.
    void UseVars() {
        MIRTUSel::detail::Vars& v = MIRTUSel::detail::ModVars(ctx);
        v.channel = &channel->channel;
        v.voice = &voice->voice;
        v.knowledge = &voice->knowledge;
        v.tables = &voice->tables;
        v.implIds = &voice->ids;
        v.firstCorpus = voice->corpus;
        v.sampleRate = USelVoice::kSynthesisRate;
        v.params = &params;
        v.secondPass = false;
        MIRTUSelAux::SetUSelParams(ctx, &params);
    }
    // The unit-selection properties (phone, property, value).
    void SetUSelProps(const std::vector<PropSpec>& entries) {
        voice->knowledge.uselProp = BuildPropTable(ctx, entries);
    }
    // W[k] := value.
    void SetW(int32_t k, int32_t value) {
        std::memcpy(reinterpret_cast<uint8_t*>(&params) + 4 * k, &value, sizeof value);
    }
    void SetByte(int32_t n, uint8_t value) { reinterpret_cast<uint8_t*>(&params)[n] = value; }

    static MIRTFastLib::FeatWord Word(const MIRTFastLib::Features& f) {
        MIRTFastLib::FeatWord w = 0;
        MIRTFastLib::PackFeatWord(f, w);
        return w;
    }
    // A target record of phone between phL and phR.
    static MIRTUSelAux::FeatEle Target(int16_t phone, int16_t phL, int16_t phR, const MIRTFastLib::Features& f = {}) {
        MIRTUSelAux::FeatEle t{};
        t.phone = phone;
        t.phL = phL;
        t.phR = phR;
        t.context = Word(f);
        t.duration = t.f0Beg = t.f0Mid = t.f0End = MIRTUSelAux::kNotSet;
        return t;
    }
    // A candidate of element number in corpus 0 with features f.
    static MIRTUSel::CandEle Cand(int32_t number, const MIRTFastLib::Features& f = {}) {
        MIRTUSel::CandEle c{};
        c.index = number;
        c.ele.corpus = 0;
        c.ele.number = number;
        c.ele.context = Word(f);
        c.ele.length = 1000;
        c.target = -1;
        return c;
    }
    MIRTUSel::ContextRec Context(const MIRTUSelAux::FeatEle& t) {
        MIRTUSel::ContextRec rec{};
        Call([&] { MIRTUSel::MakeContextRec(ctx, t, rec); });
        return rec;
    }

    MIRTKnowlDef::USelParams params{};
};

}  // namespace mirt::testsupport
