// Tests of the costs and the search: the fixture voice with a parameter record of the test's
// own, the stage's variables set as a step sets them, and builders of targets and candidates.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "acoustic/MIRTUSelCost.h"
#include "acoustic/MIRTUSelSearch.h"
#include "acoustic/MIRTUSelVars.h"
#include "tests/acoustic/USelFixture.h"
#include "tests/support/FixtureUSelSearch.h"
#include "tests/support/RecordedCorpus.h"
#include "tools/lingwrite/SymTabBuilder.h"
#include "tests/support/TempDir.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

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
    void UseVars() { UseSearchVars(ctx, *voice, *channel, params); }
    // The unit-selection properties (phone, property, value).
    void SetUSelProps(const std::vector<PropSpec>& entries) {
        voice->knowledge.uselProp = BuildPropTable(ctx, entries);
    }
    // W[k] := value.
    void SetW(int32_t k, int32_t value) { SetParamWord(params, k, value); }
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

// The search over a recorded corpus installed in a corpus slot of the fixture voice.
class USelRecordedTest : public USelSearchTest {
protected:
    void TearDown() override {
        for (int32_t slot = 0; slot < MIRTCorp::kMaxCorpora; ++slot) Uninstall(slot);
        USelSearchTest::TearDown();
    }
    // Puts the recorded corpus into slot (in memory or file-held); FALSE when it cannot be opened.
    bool Install(int32_t slot, bool inMemory) {
        Uninstall(slot);
        corpora[slot] = std::make_unique<RecordedCorpusRec>(ctx, recorded, inMemory, slot, dir.Entry(),
                                                            voice->tables.symTab2);
        voice->knowledge.corpora[slot] = const_cast<MIRTKnowlDef::CorpusDescr*>(corpora[slot]->descr);
        voice->voice.corpora[slot] = corpora[slot]->corpus;
        return corpora[slot]->ok;
    }
    void Uninstall(int32_t slot) {
        if (corpora[slot] == nullptr) return;
        voice->knowledge.corpora[slot] = nullptr;
        voice->voice.corpora[slot] = nullptr;
        if (slot == 0) {
            voice->knowledge.corpora[0] = const_cast<MIRTKnowlDef::CorpusDescr*>(MIRTCorp::GetCorpusDef(voice->corpus));
            voice->voice.corpora[0] = voice->corpus;
        }
        corpora[slot].reset();
    }
    // The context words PhonoListToFeat gives the phones of a plain phone list.
    std::vector<MIRTFastLib::FeatWord> Contexts(const std::vector<uint16_t>& phones) {
        PhoneListBuilder b(ctx);
        for (uint16_t p : phones) b.Phone(p);
        std::vector<MIRTFastLib::FeatWord> words;
        for (const Feat& f : Feats(b.Take())) words.push_back(Word(f.f));
        return words;
    }
    // Records phones with the context words they have as a phrase; returns the first element number.
    int32_t RecordPhrase(const std::vector<uint16_t>& phones) {
        return recorded.Record(std::vector<int16_t>(phones.begin(), phones.end()), Contexts(phones));
    }
    // The signal-synthesis lists the stage made of a phone list (its items are freed).
    std::vector<std::vector<MIRTData::SigSynthEle>> Select(MIRTData::PhoneEle* list) {
        return SelectItem(PhoneItem(ctx, list));
    }
    // The same for any item the stage takes.
    std::vector<std::vector<MIRTData::SigSynthEle>> SelectItem(MIRTData::Item* input) {
        channel->out.clear();
        commandText.clear();
        EXPECT_EQ(Run(input), 0) << message;
        std::vector<std::vector<MIRTData::SigSynthEle>> lists;
        Call([&] {
            for (MIRTData::Item*& item : channel->out) {
                if (item->kind == MIRTData::ItemKind::SIGSYN) {
                    lists.emplace_back();
                    for (const MIRTData::SigSynthEle* e = item->data.sigSynth; e != nullptr; e = e->next) {
                        if (e->kind == MIRTData::SigSynthKind::CMD) commandText += CommandText(e->commands) + ";";
                        lists.back().push_back(*e);
                        lists.back().back().commands = nullptr;
                        lists.back().back().next = nullptr;
                    }
                }
                MIRTData::DisposeItem(ctx, item);
            }
        });
        channel->out.clear();
        return lists;
    }
    // The SYNUSEL elements of the lists: the element id, part and neighbours.
    static std::vector<std::array<int32_t, 4>> Units(const std::vector<std::vector<MIRTData::SigSynthEle>>& lists) {
        std::vector<std::array<int32_t, 4>> units;
        for (const auto& l : lists) {
            for (const MIRTData::SigSynthEle& e : l) {
                if (e.kind == MIRTData::SigSynthKind::SYNUSEL) units.push_back({e.word[1], e.word[4], e.word[2], e.word[3]});
            }
        }
        return units;
    }

    std::string commandText;  // the commands of the CMD elements of the last Select, ";" after each
    TempDir dir;
    RecordedCorpus recorded{USelVoice::kNoPhone};
    std::unique_ptr<RecordedCorpusRec> corpora[MIRTCorp::kMaxCorpora];
};

}  // namespace mirt::testsupport
