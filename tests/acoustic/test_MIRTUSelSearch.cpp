#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "acoustic/MIRTSigSynth.h"
#include "engine/MIRTDataRecords.h"
#include "engine/MIRTStageSlots.h"
#include "tests/acoustic/USelSearchFixture.h"

namespace mirt {
namespace {

using MIRTData::CommandKind;
using MIRTData::SigSynthKind;
using MIRTUSel::Half;
using testsupport::PhoneListBuilder;
using V = testsupport::USelVoice;
using Unit = std::array<int32_t, 4>;  // id, part, left neighbour, right neighbour

MIRTData::PhoneEle* Phones(InstanceContext* ctx, const std::vector<uint16_t>& phones) {
    PhoneListBuilder b(ctx);
    for (uint16_t p : phones) b.Phone(p);
    return b.Take();
}

class USelSearch : public testsupport::USelRecordedTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        USelRecordedTest::SetUp();
        SetW(0, 1);
        SetW(1, 10);
        SetW(6, 50);
        SetW(8, 5);
        SetW(36, 100);
        SetW(37, 50);
        SetW(38, 100);
        SetW(42, 50);
    }
    // The phrase t a n e recorded between two s among recordings that share some of its diphones;
    // returns the number of its t.
    int32_t RecordPhrases() {
        recorded.Record({V::kS, V::kT, V::kA, V::kS});
        recorded.Record({V::kN, V::kA, V::kN, V::kE, V::kT});
        const std::vector<MIRTFastLib::FeatWord> c = Contexts({V::kT, V::kA, V::kN, V::kE});
        const int32_t first = recorded.Record({V::kS, V::kT, V::kA, V::kN, V::kE, V::kS}, {0, c[0], c[1], c[2], c[3], 0});
        recorded.Record({V::kE, V::kN, V::kA, V::kT});
        return first + 1;
    }
    // The SYNUSEL elements of recorded elements first.. in order, parts alternating.
    static std::vector<Unit> Recording(int32_t first, int32_t count) {
        std::vector<Unit> units;
        for (int32_t n = first; n < first + count; ++n) {
            units.push_back({n, 1, n - 1, n + 1});
            units.push_back({n, 2, n - 1, n + 1});
        }
        return units;
    }
};

INSTANTIATE_TEST_SUITE_P(Held, USelSearch, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "InMemory" : "InFile"; });

TEST_P(USelSearch, AVerbatimPhraseSelectsItsRecording) {
    const int32_t first = RecordPhrases();
    ASSERT_TRUE(Install(0, GetParam()));
    const auto lists = Select(Phones(ctx, {V::kT, V::kA, V::kN, V::kE}));
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(Units(lists), Recording(first, 4));
    for (const MIRTData::SigSynthEle& e : lists[0]) {
        if (e.kind != SigSynthKind::SYNUSEL) continue;
        EXPECT_EQ(e.word[5], -1);  // the unit's own duration at neutral settings
        EXPECT_EQ(e.word[14], 1);
        EXPECT_EQ(e.word[8], 100);
    }
    EXPECT_EQ(console.Take(), "");
}

TEST_P(USelSearch, FileHeldAndInMemoryCopiesSelectTheSameUnits) {
    recorded.Record({V::kT, V::kA, V::kT, V::kE});
    recorded.Record({V::kA, V::kN, V::kE, V::kS, V::kA});
    recorded.Record({V::kS, V::kE, V::kN, V::kA});
    SetW(0, 3);  // relaxed runs too
    SetW(1, 4);
    SetW(17, 10);
    const std::vector<uint16_t> phrase = {V::kS, V::kA, V::kN, V::kA, V::kT, V::kE};
    ASSERT_TRUE(Install(0, true));
    const auto memory = Units(Select(Phones(ctx, phrase)));
    ASSERT_TRUE(Install(0, false));
    EXPECT_EQ(Units(Select(Phones(ctx, phrase))), memory);
    EXPECT_EQ(memory.size(), 2 * phrase.size());
    // A second corpus slot contributes its elements too, after the first.
    ASSERT_TRUE(Install(3, !GetParam()));
    EXPECT_EQ(Units(Select(Phones(ctx, phrase))).size(), 2 * phrase.size());
}

TEST_P(USelSearch, APhoneWithoutCandidatesKeepsItsCommandsAndItsNeighboursConnect) {
    recorded.Record({V::kT, V::kA, V::kE, V::kT});
    ASSERT_TRUE(Install(0, GetParam()));
    PhoneListBuilder b(ctx);
    b.Phone(V::kT).Phone(V::kA).Phone(V::kS).With({{CommandKind::MARKER, 77}}).Phone(V::kE);
    console.Take();
    const auto lists = Select(b.Take());
    EXPECT_EQ(console.Take(),
              "*** no corpus elements found for left half of phone 's' with left target context 'a'\n"
              "*** no corpus elements found for right half of phone 's' with right target context 'e'\n");
    EXPECT_EQ(Units(lists), (std::vector<Unit>{{0, 1, -1, 1}, {0, 2, -1, 1}, {1, 1, 0, 2}, {1, 2, 0, 2},
                                               {2, 1, 1, 3}, {2, 2, 1, 3}}));
    EXPECT_EQ(commandText, std::to_string(static_cast<int32_t>(CommandKind::MARKER)) + ":77;");
}

// The corpus neighbours of run-0 candidates join the neighbouring halves: the left half of a
// finds a1 only, whose predecessor t0 then serves the right half of t, where preselection kept
// only t5; the path runs through the recording.
TEST_P(USelSearch, CorpusNeighboursJoinTheNeighbouringHalves) {
    SetW(1, 1);
    SetW(23, 10);
    const std::vector<MIRTFastLib::FeatWord> c = Contexts({V::kT, V::kA, V::kN});
    auto with = [](MIRTFastLib::FeatWord w, int32_t bBef, int32_t bAft) {
        MIRTFastLib::Features f;
        MIRTFastLib::UnpackFeatWord(w, f);
        f.bBef = bBef;
        f.bAft = bAft;
        return Word(f);
    };
    MIRTFastLib::Features t;
    MIRTFastLib::UnpackFeatWord(c[0], t);
    recorded.Record({V::kT, V::kA, V::kN, V::kS}, {with(c[0], t.bBef, 1), c[1], c[2], 0});
    recorded.Record({V::kT, V::kA, V::kN, V::kS}, {with(c[0], 0, t.bAft), with(c[1], 3, 3), c[2], 0});
    ASSERT_TRUE(Install(0, GetParam()));
    EXPECT_EQ(Units(Select(Phones(ctx, {V::kT, V::kA, V::kN}))),
              (std::vector<Unit>{{0, 1, -1, 1}, {0, 2, -1, 1}, {1, 1, 0, 2}, {1, 2, 0, 2}, {2, 1, 1, 3}, {2, 2, 1, 3}}));
}

// An explicit unit is the half's only candidate; -1 leaves the half to preselection. Units are
// indices of corpus 0's in-memory table (else records of its file).
TEST_P(USelSearch, ExplicitUnitsFixTheirHalves) {
    recorded.Record({V::kT, V::kA, V::kE});
    recorded.Record({V::kT, V::kA, V::kE});
    ASSERT_TRUE(Install(0, GetParam()));
    const uint32_t t4 = GetParam() ? 3u : 4u;  // element 4: the table skips the unused number 3
    MIRTData::Item* item = testsupport::MakeItem(ctx, MIRTData::ItemKind::SCUNITS);
    Call([&] {
        MIRTData::NewScUnits(ctx, item->data.scUnits);
        item->data.scUnits->phones = Phones(ctx, {V::kT, V::kA});
        MIRTData::UnitEntry* last = nullptr;
        for (uint32_t id : {t4, t4, 0xFFFFFFFFu, 0xFFFFFFFFu}) {
            MIRTData::UnitEntry* e = nullptr;
            MIRTData::NewUnitEntry(ctx, e);
            e->elementId = id;
            (last != nullptr ? last->next : item->data.scUnits->units) = e;
            last = e;
        }
    });
    channel->out.clear();
    ASSERT_EQ(Run(item), 0);
    std::vector<Unit> units;
    for (const MIRTData::Item* i : channel->out) {
        if (i->kind != MIRTData::ItemKind::SIGSYN) continue;
        for (const MIRTData::SigSynthEle* e = i->data.sigSynth; e != nullptr; e = e->next) {
            if (e->kind == SigSynthKind::SYNUSEL) units.push_back({e->word[1], e->word[4], e->word[2], e->word[3]});
        }
    }
    // The given t is followed by its own a, which joins for free.
    EXPECT_EQ(units, (std::vector<Unit>{{4, 1, -1, 5}, {4, 2, -1, 5}, {5, 1, 4, 6}, {5, 2, 4, 6}}));
    EXPECT_EQ(console.Take(), "no scope defined in scunits\n");
}

// Runs 1 to 3 relax the near context; trace lines tell how many candidates each run left.
TEST_F(USelSearch, RelaxationRuns) {
    recorded.Record({V::kT, V::kA});  // a after t: element 1
    recorded.Record({V::kN, V::kA});  // a after n: element 4
    recorded.Record({V::kS, V::kA});  // a after s: element 7
    ASSERT_TRUE(Install(0, true));
    voice->ids.slots[83] = 30;
    voice->ids.slots[86] = 31;
    voice->ids.slots[89] = 32;
    SetUSelProps({{V::kE, 30, V::kN}, {V::kE, 31, 5}, {V::kS, 32, 5}, {V::kE, 32, 5}});
    MIRTData::Switches(ctx).traceLevel = 2;
    struct Case {
        int32_t minCount;
        int16_t phL;
        std::vector<std::pair<int32_t, int32_t>> cands;  // element, cloLev
        std::string runs;
    } cases[] = {
        {1, V::kT, {{1, 0}}, "0: 1"},
        // t has neither substitute nor class; the last run finds every a, the first once more.
        {2, V::kT, {{1, 0}, {1, 3}, {4, 3}, {7, 3}}, "0: 1 3: 4"},
        {1, V::kE, {{4, 1}}, "0: 0 1: 1"},
        {2, V::kE, {{4, 1}, {7, 2}}, "0: 0 1: 1 2: 2"},
        {3, V::kE, {{4, 1}, {7, 2}, {1, 3}, {4, 3}, {7, 3}}, "0: 0 1: 1 2: 2 3: 5"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.runs);
        SetW(0, k.minCount);
        const auto target = Target(V::kA, k.phL, V::kNoPhone);
        std::vector<std::pair<int32_t, int32_t>> got;
        console.Take();
        Call([&] {
            MIRTUSel::CandEle* list = nullptr;
            MIRTUSel::Preselect(ctx, Half::left, target, nullptr, list);
            for (const MIRTUSel::CandEle* c = list; c != nullptr; c = c->next) got.push_back({c->ele.number, c->cloLev});
        });
        EXPECT_EQ(got, k.cands);
        std::string runs;
        const std::string trace = console.Take();
        for (size_t at = trace.find("after run "); at != std::string::npos; at = trace.find("after run ", at + 1)) {
            runs += (runs.empty() ? "" : " ") + trace.substr(at + 10, trace.find('\n', at) - at - 10);
        }
        EXPECT_EQ(runs, k.runs);
    }
}

// The context strings of a prompt become phones that the phones around the prompt are selected
// next to, whether the prompt brings its own pause or brackets phones of the text.
TEST_F(USelSearch, APromptsContextStringsAreTheNeighboursOfThePhoneAfterIt) {
    const int32_t afterS = recorded.Record({V::kS, V::kA, V::kE}) + 1;
    const int32_t afterN = recorded.Record({V::kN, V::kA, V::kE}) + 1;
    ASSERT_TRUE(Install(0, true));
    auto unitOfA = [&](MIRTData::PhoneEle* list) {
        for (MIRTData::PhoneEle* e = list; e != nullptr; e = e->next) {
            for (MIRTData::CommandRec* c = e->commands; c != nullptr; c = c->next) {
                if (c->kind == CommandKind::PLAY) c->str3[0] = 'n';  // the right context: n
            }
        }
        int32_t unit = -1;
        for (const Unit& u : Units(Select(list))) {
            if (u[0] == afterS || u[0] == afterN) unit = u[0];
        }
        return unit;
    };
    // A pause and n stand for the prompt: a follows n.
    EXPECT_EQ(unitOfA(PhoneListBuilder(ctx)
                          .Phone(V::kS)
                          .Phone(V::kA)
                          .With({{CommandKind::PLAY}})
                          .Phone(V::kE)
                          .Take()),
              afterN);
    // The prompt stands for s s s s, whose last phone becomes n.
    EXPECT_EQ(unitOfA(PhoneListBuilder(ctx)
                          .Phone(V::kS)
                          .Phone(V::kS)
                          .With({{CommandKind::PLAY}, {CommandKind::IGNSIGSTART}})
                          .Phone(V::kS)
                          .Phone(V::kS)
                          .Phone(V::kS)
                          .Phone(V::kA)
                          .With({{CommandKind::IGNSIGEND}})
                          .Phone(V::kE)
                          .Take()),
              afterN);
}

// A voice's tone weights at the 32-bit limits make a mismatched tone the dearest unit, never
// one whose cost went round to a negative number.
TEST_F(USelSearch, HugeToneWeightsSaturateTheCost) {
    const std::vector<MIRTFastLib::FeatWord> c = Contexts({V::kT, V::kA, V::kN, V::kE});
    std::vector<MIRTFastLib::FeatWord> toned{0};
    for (MIRTFastLib::FeatWord w : c) {
        MIRTFastLib::Features f;
        MIRTFastLib::UnpackFeatWord(w, f);
        f.tone = f.toneL = f.toneR = 1;
        toned.push_back(Word(f));
    }
    toned.push_back(0);
    const int32_t plain = recorded.Record({V::kS, V::kT, V::kA, V::kN, V::kE, V::kS}, {0, c[0], c[1], c[2], c[3], 0}) + 1;
    recorded.Record({V::kS, V::kT, V::kA, V::kN, V::kE, V::kS}, toned);
    ASSERT_TRUE(Install(0, true));
    // Every tone table prices a unit's tone 1 at 4, tone 0 at nothing.
    for (auto& half : params.costTable) {
        for (auto& row : half) {
            for (auto& table : row) table[1] = 4;
        }
    }
    SetW(47, 1);
    SetW(48, std::numeric_limits<int32_t>::max());
    SetW(49, std::numeric_limits<int32_t>::max());
    const std::vector<Unit> units = Units(Select(Phones(ctx, {V::kT, V::kA, V::kN, V::kE})));
    EXPECT_EQ(units, Recording(plain, 4));
}

TEST_F(USelSearch, EqualCostsKeepTheirOrderAndTheListKeepsTheCheapest) {
    recorded.Record({V::kT, V::kA, V::kE});
    recorded.Record({V::kT, V::kA, V::kN});
    recorded.Record({V::kT, V::kA, V::kE});
    ASSERT_TRUE(Install(0, true));
    auto ids = [&](int32_t max) {
        SetW(1, max);
        std::vector<int32_t> got;
        Call([&] {
            MIRTUSel::CandEle* list = nullptr;
            MIRTUSel::Preselect(ctx, Half::left, Target(V::kA, V::kT, V::kE), nullptr, list);
            for (const MIRTUSel::CandEle* c = list; c != nullptr; c = c->next) got.push_back(c->ele.number);
        });
        return got;
    };
    EXPECT_EQ(ids(10), (std::vector<int32_t>{1, 9, 5}));  // 5 is followed by n, not e: oppLev 3
    EXPECT_EQ(ids(2), (std::vector<int32_t>{1, 9}));
    EXPECT_EQ(ids(0), (std::vector<int32_t>{1}));  // a maximum below 1 is 1
}

TEST_F(USelSearch, ElementNumbersToIndices) {
    recorded.Record({V::kT, V::kA});
    recorded.Record({V::kE});
    ASSERT_TRUE(Install(0, true));
    ASSERT_TRUE(Install(1, false));
    console.Take();
    Call([&] {
        EXPECT_EQ(MIRTUSel::EleNrToIndex(ctx, 0, 3), 2);
        EXPECT_EQ(MIRTUSel::EleNrToIndex(ctx, 0, 2), -1);
        EXPECT_EQ(MIRTUSel::EleNrToIndex(ctx, 5, 0), -1);
        EXPECT_EQ(MIRTUSel::EleNrToIndex(ctx, 1, 0), -1);
    });
    EXPECT_EQ(console.Take(), "***** MIRTUSel.EleNrToIndex does not work for external symbolic units\n");
}

}  // namespace
}  // namespace mirt

namespace mirt {
namespace {

// The samples signal synthesis makes of the items stage 11 emitted.
class SynthCollector {
public:
    SynthCollector(InstanceContext* ctx, MIRTData::VoiceInstance* voice) : ctx_(ctx) {
        MIRTSigSynth::Init(ctx);
        channel_.voice = voice;
        channel_.voices = voice;
        channel_.sampleRate = V::kSynthesisRate;
        const int32_t slot = MIRTApplic::SlotIndex(MIRTApplic::SlotAfter(MIRTSigSynth::kStage));
        channel_.stageTable[slot] = &Collect;
        channel_.stageIds[slot] = 13;
        items_.channel = &channel_;
        items_.voice = voice;
        channel_.items = &items_;
        MIRTItemIO::InitItemTextInput(ctx, &items_);
        MIRTSigSynth::NewSigSynthChannel(ctx, &channel_);
    }
    ~SynthCollector() {
        MIRTSigSynth::DisposeSigSynthChannel(ctx_, &channel_);
        MIRTItemIO::DisposeItemTextInput(ctx_, &items_);
    }
    std::vector<int16_t> Run(std::vector<MIRTData::Item*>& items) {
        samples_ = &out_;
        for (MIRTData::Item*& item : items) {
            m2_defs::RunExport(ctx_, "Synth", [&](InstanceContext* c) {
                MIRTData::ForwardItems(c, &channel_, item, &MIRTSigSynth::SigSynthStep, 12);
            });
            item = nullptr;
        }
        items.clear();
        return out_;
    }

private:
    static void Collect(InstanceContext* c, ChannelRecord*, MIRTData::Item* item) {
        if (item->kind == MIRTData::ItemKind::DATA && item->data.samples != nullptr) {
            samples_->insert(samples_->end(), item->data.samples->samples,
                             item->data.samples->samples + item->data.samples->count);
        }
        MIRTData::DisposeItem(c, item);
    }
    static inline thread_local std::vector<int16_t>* samples_ = nullptr;
    InstanceContext* ctx_;
    ChannelRecord channel_;
    MIRTItemIO::ItemChannel items_{};
    std::vector<int16_t> out_;
};

TEST_P(USelSearch, TheSynthesisOfAVerbatimPhraseIsItsRecording) {
    const int32_t first = RecordPhrases();
    ASSERT_TRUE(Install(0, GetParam()));
    SetW(8, 0);  // no overlap at the joins
    channel->out.clear();
    ASSERT_EQ(Run(testsupport::PhoneItem(ctx, Phones(ctx, {V::kT, V::kA, V::kN, V::kE}))), 0);
    SynthCollector synth(ctx, &voice->voice);
    const std::vector<int16_t> out = synth.Run(channel->out);
    const std::vector<int16_t> recording = recorded.Signal(first, first + 3);
    ASSERT_EQ(out.size(), recording.size());
    // The joins between elements fall on their outer periods; everything between them, the
    // join of the two halves of each phone included, is the recording itself.
    size_t at = 0;
    for (int32_t n = first; n < first + 4; ++n) {
        const auto& e = *recorded.Find(n);
        const size_t begin = at + static_cast<size_t>(e.periods.front());
        const size_t end = at + e.samples.size() - static_cast<size_t>(e.periods.back());
        EXPECT_TRUE(std::equal(out.begin() + begin, out.begin() + end, recording.begin() + begin)) << n;
        at += e.samples.size();
    }
}

}  // namespace
}  // namespace mirt
