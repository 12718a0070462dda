#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acoustic/MIRTUSelModes.h"
#include "acoustic/MIRTUSelSynth.h"
#include "engine/MIRTHooks.h"
#include "tests/acoustic/USelSearchFixture.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
namespace FL = MIRTFastLib;
using MIRTData::SigSynthKind;
using MIRTUSel::PathEle;
using testsupport::PhoneListBuilder;
using V = testsupport::USelVoice;
using Unit = std::array<int32_t, 4>;  // id, part, left neighbour, right neighbour

constexpr int32_t kAspProp = 23;
constexpr uint16_t kTh = 9;   // "t_h"
constexpr uint16_t kTs = 10;  // "ts"

MIRTData::PhoneEle* Phones(InstanceContext* ctx, const std::vector<uint16_t>& phones) {
    PhoneListBuilder b(ctx);
    for (uint16_t p : phones) b.Phone(p);
    return b.Take();
}

FL::FeatWord Changed(FL::FeatWord w, void (*change)(FL::Features&)) {
    FL::Features f;
    FL::UnpackFeatWord(w, f);
    change(f);
    FL::FeatWord out = 0;
    FL::PackFeatWord(f, out);
    return out;
}

// The recorded corpus's elements as their indices in the in-memory table.
int32_t IndexOf(const testsupport::RecordedCorpus& r, int32_t number) {
    for (size_t k = 0; k < r.elements.size(); ++k) {
        if (r.elements[k].number == number) return static_cast<int32_t>(k);
    }
    return -1;
}

class USelModes : public testsupport::USelRecordedTest {
protected:
    void SetUp() override {
        USelRecordedTest::SetUp();
        for (KD::USelParams* p : {&params, &second}) {
            for (auto [k, value] : {std::pair{0, 1}, {1, 10}, {6, 50}, {8, 5}, {36, 100}, {37, 50}, {38, 100}, {42, 50}}) {
                testsupport::SetParamWord(*p, k, value);
            }
        }
        voice->knowledge.acUselParams = nullptr;
        voice->tables.symTab2 =
            lingwrite::BuildSymTable(ctx, {"_", "#", "a", "e", "t", "n", "s", "a3", "t_h", "ts"});
    }
    KD::CorpusDescr& Descr0() { return *voice->knowledge.corpora[0]; }
    void SetMode(int32_t mode) { Descr0().selectionMode = mode; }

    // The featList of a phone list (which it frees), as the stage makes it.
    MIRTUSelAux::FeatEle* FeatList(MIRTData::PhoneEle* list) {
        MIRTUSelAux::FeatEle* feats = nullptr;
        int32_t phones = 0;
        int32_t records = 0;
        MIRTUSelAux::PhonoListToFeat(ctx, list, feats, phones, records);
        MIRTData::DisposePhoneList(ctx, list);
        return feats;
    }
    // A ScUnits item of the phones with these entries (-1: to select; a mark after the value).
    MIRTData::Item* ScItem(MIRTData::PhoneEle* phones, const std::vector<std::pair<int64_t, bool>>& entries,
                           const MIRTData::ScopeRecord& scope = {}) {
        MIRTData::Item* item = testsupport::MakeItem(ctx, MIRTData::ItemKind::SCUNITS);
        Call([&] {
            MIRTData::NewScUnits(ctx, item->data.scUnits);
            item->data.scUnits->phones = phones;
            item->data.scUnits->scope = scope;
            MIRTData::UnitEntry* last = nullptr;
            for (auto [id, mark] : entries) {
                MIRTData::UnitEntry* e = nullptr;
                MIRTData::NewUnitEntry(ctx, e);
                e->elementId = static_cast<uint32_t>(id);
                e->scopeMark = mark ? 1 : 0;
                (last != nullptr ? last->next : item->data.scUnits->units) = e;
                last = e;
            }
        });
        return item;
    }
    static std::vector<std::pair<int64_t, bool>> ToSelect(int32_t n, int32_t markFrom = -1, int32_t markTo = -1) {
        std::vector<std::pair<int64_t, bool>> entries;
        for (int32_t k = 0; k < n; ++k) entries.push_back({-1, k == markFrom || k == markTo});
        return entries;
    }
    static std::vector<MIRTData::SigSynthEle> OfKind(const std::vector<std::vector<MIRTData::SigSynthEle>>& lists,
                                                     SigSynthKind kind) {
        std::vector<MIRTData::SigSynthEle> out;
        for (const auto& l : lists) {
            for (const MIRTData::SigSynthEle& e : l) {
                if (e.kind == kind) out.push_back(e);
            }
        }
        return out;
    }

    KD::USelParams second{};
};

// --- two passes ---

class USelTwoPass : public USelModes {
protected:
    void SetUp() override {
        USelModes::SetUp();
        // Recording A matches the phrase's boundaries but not its next boundary, B the other way round;
        // A's F0 is 160 Hz, B's 200 Hz.
        const std::vector<FL::FeatWord> c = Contexts({V::kT, V::kA, V::kN, V::kE});
        std::vector<FL::FeatWord> a{0}, b{0};
        for (FL::FeatWord w : c) {
            a.push_back(Changed(w, [](FL::Features& f) { f.nextBnd = (f.nextBnd + 1) % 4; }));
            b.push_back(Changed(w, [](FL::Features& f) {
                f.bBef = f.bBef == 3 ? 0 : 3;
                f.bAft = f.bAft == 3 ? 0 : 3;
            }));
        }
        a.push_back(0);
        b.push_back(0);
        recorded.f0 = 80;
        firstA = recorded.Record({V::kS, V::kT, V::kA, V::kN, V::kE, V::kS}, a) + 1;
        recorded.f0 = 100;
        firstB = recorded.Record({V::kS, V::kT, V::kA, V::kN, V::kE, V::kS}, b) + 1;
        // The first record prices boundaries, the second the next boundary.
        SetW(23, 10);
        SetW(24, 10);
        testsupport::SetParamWord(second, 25, 10);
        voice->knowledge.acUselParams = &second;
        ASSERT_TRUE(Install(0, true));
    }
    static std::vector<int32_t> Ids(const std::vector<MIRTData::SigSynthEle>& units) {
        std::vector<int32_t> ids;
        for (const auto& e : units) ids.push_back(e.word[1]);
        return ids;
    }
    static std::vector<int32_t> Recording(int32_t first) {
        std::vector<int32_t> ids;
        for (int32_t n = first; n < first + 4; ++n) ids.insert(ids.end(), {n, n});
        return ids;
    }
    // The path of the phrase as the stage makes it in mode 1 (before SetF0Factors), and the first pass's.
    struct Paths {
        std::vector<PathEle> first, second;
    };
    Paths TwoPasses() {
        Paths out;
        Call([&] {
            UseVars();
            MIRTUSel::detail::Vars& v = MIRTUSel::detail::ModVars(ctx);
            v.secondParams = &second;
            v.selectionMode = 1;
            MIRTUSel::StartSearchItem(ctx);
            MIRTUSelAux::FeatEle* feats = FeatList(Phones(ctx, {V::kT, V::kA, V::kN, V::kE}));
            for (bool twoPass : {false, true}) {
                PathEle* path = nullptr;
                MIRTUSel::SelectPath(ctx, feats, nullptr, twoPass, path);
                for (const PathEle* p = path; p != nullptr; p = p->next) (twoPass ? out.second : out.first).push_back(*p);
                MIRTUSel::DisposePathList(ctx, path);
            }
            MIRTUSelAux::DisposeFeatList(ctx, feats);
        });
        return out;
    }

    int32_t firstA = 0;
    int32_t firstB = 0;
};

TEST_F(USelTwoPass, TheSecondRecordChoosesTheUnitsAndThePhonesKeepTheirDurations) {
    const auto normal = SelectItem(testsupport::PhoneItem(ctx, Phones(ctx, {V::kT, V::kA, V::kN, V::kE})));
    EXPECT_EQ(Ids(OfKind(normal, SigSynthKind::SYNUSEL)), Recording(firstA));
    SetMode(1);
    const auto twoPass = SelectItem(testsupport::PhoneItem(ctx, Phones(ctx, {V::kT, V::kA, V::kN, V::kE})));
    EXPECT_EQ(Ids(OfKind(twoPass, SigSynthKind::SYNUSEL)), Recording(firstB));
    // The first pass's durations are the targets: the phones keep their length within a few per cent.
    const auto pps0 = OfKind(normal, SigSynthKind::SYNPPS);
    const auto pps1 = OfKind(twoPass, SigSynthKind::SYNPPS);
    ASSERT_EQ(pps0.size(), pps1.size());
    for (size_t k = 0; k < pps0.size(); ++k) {
        const int32_t d0 = MIRTData::PPSDuration(pps0[k].word[1]);
        const int32_t d1 = MIRTData::PPSDuration(pps1[k].word[1]);
        EXPECT_NEAR(d1, d0, 2 + d0 / 20) << k;
    }
    EXPECT_EQ(console.Take(), "");
}

// The second pass compares the first pass's phone durations with the element lengths in
// samples: the units of the first pass cost next to nothing, units half as long cost much.
TEST_F(USelModes, TheSecondPassKeepsUnitsOfTheFirstPassDurations) {
    const std::vector<FL::FeatWord> c = Contexts({V::kT, V::kA, V::kN, V::kE});
    std::vector<FL::FeatWord> same{0}, other{0};
    for (FL::FeatWord w : c) {
        same.push_back(w);
        other.push_back(Changed(w, [](FL::Features& f) {
            f.bBef = f.bBef == 3 ? 0 : 3;
            f.bAft = f.bAft == 3 ? 0 : 3;
        }));
    }
    same.push_back(0);
    other.push_back(0);
    const int32_t firstLong = recorded.Record({V::kS, V::kT, V::kA, V::kN, V::kE, V::kS}, same) + 1;
    recorded.periodLength = 50;
    const int32_t firstShort = recorded.Record({V::kS, V::kT, V::kA, V::kN, V::kE, V::kS}, other) + 1;
    ASSERT_TRUE(Install(0, true));
    SetUSelProps({{V::kT, kSonProp, 1}, {V::kA, kSonProp, 1}, {V::kN, kSonProp, 1}, {V::kE, kSonProp, 1}});
    SetW(23, 10);  // the first pass takes the long units for their boundaries
    SetW(24, 10);
    testsupport::SetParamWord(second, 30, 10);  // the second pass prices durations only
    voice->knowledge.acUselParams = &second;
    SetMode(1);
    std::vector<int32_t> ids;
    for (const auto& e : OfKind(SelectItem(testsupport::PhoneItem(ctx, Phones(ctx, {V::kT, V::kA, V::kN, V::kE}))),
                                SigSynthKind::SYNUSEL)) {
        ids.push_back(e.word[1]);
    }
    std::vector<int32_t> expected;
    for (int32_t n = firstLong; n < firstLong + 4; ++n) expected.insert(expected.end(), {n, n});
    EXPECT_EQ(ids, expected) << "short units start at " << firstShort;
}

const KD::USelParams* gHookRecord = nullptr;
int gHookCalls = 0;
void HookParams(InstanceContext*, char*, int32_t, KD::USelParams& params, bool& ok) {
    ++gHookCalls;
    params = *gHookRecord;
    ok = true;
}

// With a second record the extension procedure is asked in the second pass only, and its record
// prices that pass.
TEST_F(USelTwoPass, TheExtensionProcedureSuppliesTheSecondPassRecord) {
    KD::USelParams decoy = params;  // would keep recording A
    voice->knowledge.acUselParams = &decoy;
    gHookRecord = &second;
    gHookCalls = 0;
    MIRTHooks::InstallUSelHook(ctx, &HookParams);
    SetMode(1);
    const auto lists = SelectItem(testsupport::PhoneItem(ctx, Phones(ctx, {V::kT, V::kA, V::kN, V::kE})));
    MIRTHooks::InstallUSelHook(ctx, nullptr);
    EXPECT_EQ(Ids(OfKind(lists, SigSynthKind::SYNUSEL)), Recording(firstB));
    EXPECT_EQ(gHookCalls, 1);
}

TEST_F(USelTwoPass, Bytes38And39KeepTheNewUnitsDurationsAndF0) {
    struct Case {
        uint8_t b38, b39;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
        reinterpret_cast<uint8_t*>(&second)[38] = c.b38;
        reinterpret_cast<uint8_t*>(&second)[39] = c.b39;
        const Paths p = TwoPasses();
        ASSERT_EQ(p.first.size(), 8u);
        ASSERT_EQ(p.second.size(), 8u);
        for (size_t k = 0; k < 8; ++k) {
            const PathEle& a = p.first[k];
            const PathEle& b = p.second[k];
            EXPECT_EQ(a.element, firstA + static_cast<int32_t>(k / 2));
            EXPECT_EQ(b.element, firstB + static_cast<int32_t>(k / 2));
            // The phone's duration in samples is split anew between its halves.
            if (c.b38 != 0) {
                EXPECT_EQ(b.synDuration, b.length / 2) << k;
            } else {
                EXPECT_NEAR(b.synDuration, a.synDuration, 1) << k;
            }
            EXPECT_EQ(b.synF0Start, c.b39 != 0 ? 200 : 160) << k;
            EXPECT_EQ(b.synF0End, c.b39 != 0 ? 200 : 160) << k;
        }
    }
}

// The copies between the path and the featList report lists that do not pair up.
TEST_F(USelModes, ProsodyCopiesPairTwoHalvesPerRecord) {
    Call([&] {
        UseVars();
        MIRTUSelAux::FeatEle* feats = FeatList(Phones(ctx, {V::kT, V::kA}));
        std::vector<PathEle> path(4);
        for (size_t k = 0; k < path.size(); ++k) {
            path[k].element = 3;
            path[k].voicedAtEnd = k != 3;
            path[k].synF0Start = 100 + 10 * static_cast<int32_t>(k);
            path[k].synF0End = 105 + 10 * static_cast<int32_t>(k);
            path[k].synDuration = 800 + static_cast<int32_t>(k);
            path[k].next = k + 1 < path.size() ? &path[k + 1] : nullptr;
        }
        feats->next->f0Given = 1;
        feats->next->f0Beg = 7;
        MIRTUSel::prosoPathToFeat(ctx, path.data(), feats);
        EXPECT_EQ((std::array<int32_t, 5>{feats->f0Beg, feats->f0Mid, feats->f0End, feats->duration, feats->voiced}),
                  (std::array<int32_t, 5>{50, 52, 57, 1601, 1}));
        EXPECT_EQ((std::array<int32_t, 3>{feats->next->f0Beg, feats->next->duration, feats->next->voiced}),
                  (std::array<int32_t, 3>{7, 1605, 0}));
        feats->duration = 1617;  // samples of the phone, split between its halves
        MIRTUSel::prosoFeatToPath(ctx, path.data(), feats);
        EXPECT_EQ((std::array<int32_t, 6>{path[0].synF0Start, path[0].synF0End, path[1].synF0Start, path[1].synF0End,
                                          path[0].synDuration, path[1].synDuration}),
                  (std::array<int32_t, 6>{100, 104, 104, 114, 808, 809}));
        console.Take();
        path[2].next = nullptr;
        MIRTUSel::prosoPathToFeat(ctx, path.data(), feats);
        path[1].next = nullptr;
        MIRTUSel::prosoFeatToPath(ctx, path.data(), feats);
        MIRTUSelAux::DisposeFeatList(ctx, feats);
    });
    EXPECT_EQ(console.Take(),
              "*** prosoPathToFeat : odd number of elements in pathList\n"
              "*** prosoPathToFeat : too many elements in featList, should be half of pathList length\n"
              "*** prosoFeatToPath : too many elements in featList, should be half of pathList length\n");
}

// --- explicit units ---

TEST_F(USelModes, ExplicitUnitListsThatDoNotFitThePhraseAreDropped) {
    const std::vector<FL::FeatWord> c = Contexts({V::kT, V::kA});
    const int32_t first = recorded.Record({V::kT, V::kA, V::kS}, {c[0], c[1], 0});
    ASSERT_TRUE(Install(0, true));
    const std::vector<Unit> normal{{first, 1, -1, first + 1}, {first, 2, -1, first + 1},
                                   {first + 1, 1, first, first + 2}, {first + 1, 2, first, first + 2}};
    struct Case {
        int32_t entries;
        std::string console;
    };
    const Case cases[] = {
        {3, "found 2 phons and only 3 units.\n"},
        {1, "found 2 phons and only 1 units.\n"},
        {5, "too many units in scunits compared with number of phonemes.\n"},
    };
    for (const Case& c : cases) {
        // The entries would fix a's element everywhere, which a dropped list does not.
        std::vector<std::pair<int64_t, bool>> entries(c.entries, {IndexOf(recorded, first + 1), false});
        const auto lists = SelectItem(ScItem(Phones(ctx, {V::kT, V::kA}), entries, {3, {1, 1, 1}}));
        EXPECT_EQ(Units(lists), normal) << c.entries;
        EXPECT_EQ(console.Take(), c.console);
        EXPECT_TRUE(OfKind(lists, SigSynthKind::NUMPERSCOPE)[0].word[2] == 0) << "no alternatives made";
    }
}

// Phrase t a | n e (a syllable boundary before n), recorded three times; the scope is n e.
class USelScopes : public USelModes {
protected:
    void SetUp() override {
        USelModes::SetUp();
        SetUSelProps({{V::kA, kSonProp, 1}, {V::kN, kSonProp, 1}, {V::kE, kSonProp, 1}});
        const std::vector<testsupport::Feat> feats = Feats(Phrase());
        std::vector<FL::FeatWord> c{0};
        for (const testsupport::Feat& f : feats) c.push_back(Word(f.f));
        c.push_back(0);
        for (uint8_t f0 : {80, 90, 100}) {
            recorded.f0 = f0;
            firsts.push_back(recorded.Record({V::kS, V::kT, V::kA, V::kN, V::kE, V::kS}, c) + 1);
        }
        ASSERT_TRUE(Install(0, true));
    }
    MIRTData::PhoneEle* Phrase() {
        PhoneListBuilder b(ctx);
        return b.Phone(V::kT).Phone(V::kA).Syll().Phone(V::kN).Phone(V::kE).Take();
    }
    // The recording (0, 1, 2) each unit comes from, per path of 8 halves.
    std::vector<std::string> Sources(const std::vector<Unit>& units) {
        std::vector<std::string> paths;
        for (size_t k = 0; k < units.size(); ++k) {
            if (k % 8 == 0) paths.emplace_back();
            int32_t r = 0;
            while (r + 1 < static_cast<int32_t>(firsts.size()) && units[k][0] >= firsts[r + 1] - 1) ++r;
            paths.back() += static_cast<char>('0' + r);
        }
        return paths;
    }
    std::vector<int32_t> firsts;
};

TEST_F(USelScopes, ScopeBordersFollowTheSonorantStretch) {
    std::vector<MIRTUSel::UnitNode> nodes(8);
    int32_t b[MIRTUSel::kScopeBorders];
    struct Case {
        int32_t start, end;
        bool ok;
        std::array<int32_t, MIRTUSel::kScopeBorders> borders;
        std::string console;
    };
    const std::string warning = "warning: scope in scunits contains first or last phoneme (pause) of prompt.\n";
    const Case cases[] = {
        // n e: no onset, no coda, nucleus e.
        {4, 7, true, {3, -1, 3, 6, 7, -1, -1, 0, 7}, warning},
        // t a: onset t, nucleus a, the boundary after a.
        {0, 3, true, {0, 0, 1, 2, 4, -1, -1, 0, 7}, warning},
        // a alone does not start at a syllable boundary; n's right half does not start a phone.
        {2, 3, false, {}, "scope in scunits must coincide with syl bnd\n"},
        {5, 7, false, {}, "scope in scunits must coincide with syl bnd\n"},
        {4, 8, false, {}, "SetScopes: begScopeFeat or endScopeFeat not set.\n"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        Call([&] {
            UseVars();
            MIRTUSelAux::FeatEle* feats = FeatList(Phrase());
            ok = MIRTUSel::SetScopes(ctx, feats, 8, c.start, c.end, b);
            MIRTUSelAux::DisposeFeatList(ctx, feats);
        });
        EXPECT_EQ(ok, c.ok) << c.start;
        if (ok) {
            EXPECT_EQ(std::vector<int32_t>(b, b + MIRTUSel::kScopeBorders),
                      std::vector<int32_t>(c.borders.begin(), c.borders.end()))
                << c.start;
        }
        EXPECT_EQ(console.Take(), c.console) << c.start;
    }
}

// Part 0 renders the given units, part 1 (the sonorant start to before the nucleus e: a's right
// half and n) two alternatives that avoid the units before them there and keep the rest.
TEST_F(USelScopes, PartsGiveAlternativesOneAfterAnother) {
    const auto lists = SelectItem(ScItem(Phrase(), ToSelect(8, 4, 7), {2, {1, 2}}));
    EXPECT_EQ(Sources(Units(lists)), (std::vector<std::string>{"00000000", "00011100", "00022200"}));
    const auto scope = OfKind(lists, SigSynthKind::NUMPERSCOPE);
    ASSERT_EQ(scope.size(), 1u);
    EXPECT_EQ((std::array<int32_t, 4>{scope[0].word[1], scope[0].word[2], scope[0].word[3], scope[0].word[4]}),
              (std::array<int32_t, 4>{2, 1, 2, 0}));
    console.Take();
    // One part: one path and no scope element.
    const auto one = SelectItem(ScItem(Phrase(), ToSelect(8, 4, 7), {1, {3}}));
    EXPECT_EQ(Sources(Units(one)), (std::vector<std::string>{"00000000", "00000000", "00000000"}));
    EXPECT_TRUE(OfKind(one, SigSynthKind::NUMPERSCOPE).empty());
}

// Part 7 (the scope with its context) stops when the corpus has no unit left; its paths are in
// order of their mean F0, highest first; a count above 8 is taken as 8.
TEST_F(USelScopes, ContextPartsAreOrderedByMeanF0) {
    const auto lists = SelectItem(ScItem(Phrase(), ToSelect(8, 4, 7), {12, {1, 0, 0, 0, 0, 0, 0, 5}}));
    EXPECT_EQ(Sources(Units(lists)), (std::vector<std::string>{"00000000", "22222222", "11111111"}));
    const auto scope = OfKind(lists, SigSynthKind::NUMPERSCOPE);
    ASSERT_EQ(scope.size(), 1u);
    EXPECT_EQ(scope[0].word[1], 8);
    EXPECT_EQ(scope[0].word[2], 1);
    EXPECT_EQ(scope[0].word[9], 2);
}

TEST_F(USelScopes, ABadScopeMakesNoAlternatives) {
    const auto lists = SelectItem(ScItem(Phrase(), ToSelect(8, 2, 3), {2, {1, 2}}));
    EXPECT_EQ(Sources(Units(lists)), (std::vector<std::string>{"00000000"}));
    EXPECT_EQ(console.Take(), "scope in scunits must coincide with syl bnd\n");
    const auto scope = OfKind(lists, SigSynthKind::NUMPERSCOPE);
    ASSERT_EQ(scope.size(), 1u);
    EXPECT_EQ(scope[0].word[2] + scope[0].word[3], 0);
}

// --- static units ---

class USelStatic : public USelModes {
protected:
    void SetUp() override {
        USelModes::SetUp();
        tan = recorded.Record({V::kT, V::kA, V::kN});
        nat = recorded.Record({V::kN, V::kA, V::kT});
        ASSERT_TRUE(Install(0, true));
        SetMode(2);
        index = std::make_unique<KD::CorpusIndex>();
        Descr0().staticUnits = index.get();
        entries.reserve(16);
    }
    // An element's index in the in-memory table, as the static table holds it.
    int32_t Idx(int32_t number) { return IndexOf(recorded, number); }
    // Appends an entry to list (0 or 1) of row.
    void Entry(int32_t row, int32_t list, int16_t a, int16_t b, std::array<int32_t, 4> indices) {
        KD::IndexEntry& e = entries.emplace_back();
        e = KD::IndexEntry{nullptr, a, b, {indices[0], indices[1], indices[2], indices[3]}};
        KD::IndexList& l = index->rows[row][list];
        (l.tail != nullptr ? l.tail->next : l.head) = &e;
        l.tail = &e;
    }

    int32_t tan = 0;
    int32_t nat = 0;
    std::unique_ptr<KD::CorpusIndex> index;
    std::vector<KD::IndexEntry> entries;
};

TEST_F(USelStatic, SearchStaticTableTriesPairsThenSinglesThenTheSilenceRow) {
    Entry(V::kT, 1, V::kA, V::kN, {Idx(tan), Idx(tan + 1), -1, -1});
    Entry(V::kT, 0, V::kA, -1, {Idx(nat + 2), -1, -1, -1});
    Entry(V::kT, 0, V::kE, -1, {Idx(tan), 99, -1, -1});  // index 99 is outside the corpus
    Entry(V::kPause, 0, V::kE, -1, {Idx(nat), -1, -1, -1});
    Entry(V::kPause, 0, V::kS, -1, {Idx(nat + 1), Idx(nat + 2), -1, -1});
    Entry(V::kN, 0, V::kA, -1, {99, -1, -1, -1});  // n's only entry is refused
    constexpr int32_t none = MIRTUSel::kNoWindowPhone;
    struct Case {
        MIRTUSel::StaticWindow w;
        int32_t phone;
        bool found;
        std::vector<int32_t> indices;
        std::string console;
    };
    const Case cases[] = {
        {{V::kT, V::kA, V::kN}, V::kT, true, {Idx(tan), Idx(tan + 1)}, ""},
        {{V::kT, V::kA, V::kT}, V::kT, true, {Idx(nat + 2)}, ""},      // no pair: the single entry
        {{V::kT, V::kA, none}, V::kT, true, {Idx(nat + 2)}, ""},
        {{V::kT, V::kE, none}, V::kT, true, {Idx(nat)}, ""},           // t's entry is refused: silence row
        {{V::kT, V::kN, none}, V::kT, true, {Idx(nat + 2)}, "*** SearchStaticTable: unit t n  not found\n"},
        {{V::kS, V::kN, none}, V::kS, true, {Idx(nat)}, "*** SearchStaticTable: unit s n  not found\n"},
        {{V::kT, V::kS, none}, V::kT, true, {Idx(nat + 1), Idx(nat + 2)}, ""},
        {{V::kN, V::kA, none}, V::kN, true, {Idx(nat)}, "*** SearchStaticTable: unit n a  not found\n"},
        {{V::kT, none, none}, V::kT, false, {}, ""},          // nothing to key on, nothing to fall back on
        {{V::kN, V::kN, none}, kTs, true, {Idx(nat)}, "*** SearchStaticTable: unit ts n  not found\n"},
    };
    for (const Case& c : cases) {
        int32_t corpus = -1;
        MIRTCorp::StaticUnit unit{};
        bool found = false;
        Call([&] {
            UseVars();
            found = MIRTUSel::SearchStaticTable(ctx, c.w, corpus, c.phone, true, unit);
        });
        EXPECT_EQ(found, c.found) << c.w.a;
        EXPECT_EQ(std::vector<int32_t>(unit.indices, unit.indices + unit.count), c.indices) << c.w.a;
        EXPECT_EQ(corpus, c.found ? 0 : -1);
        EXPECT_EQ(console.Take(), c.console) << c.w.a;
    }
}

TEST_F(USelStatic, CheckAspPlosNamesTheAspiratedAllophone) {
    voice->ids.slots[81] = kAspProp;
    SetUSelProps({{V::kT, kAspProp, 1}, {kTs, kAspProp, 1}, {V::kS, kAspProp, 2}});
    auto word = [](int32_t bBef, int32_t accCode) {
        FL::Features f;
        f.bBef = bBef;
        f.accCode = accCode;
        FL::FeatWord w = 0;
        FL::PackFeatWord(f, w);
        return w;
    };
    FL::Features accented;
    FL::UnpackFeatWord(word(1, 7), accented);
    ASSERT_GT(accented.accCl, 0);
    struct Case {
        int32_t phone;
        FL::FeatWord context;
        int32_t result;
        std::string console;
    };
    const Case cases[] = {
        {V::kT, word(1, 7), kTh, ""},
        {V::kT, word(0, 7), -1, ""},   // no boundary before it
        {V::kT, word(1, 0), -1, ""},   // unaccented
        {V::kS, word(1, 7), -1, ""},   // not a plosive of the property
        {V::kN, word(1, 7), -1, ""},
        {kTs, word(1, 7), -1, "*** CheckAspPlos : cannot create _h allophone of ts\n"},
    };
    for (const Case& c : cases) {
        int32_t result = 0;
        Call([&] {
            UseVars();
            result = MIRTUSel::CheckAspPlos(ctx, c.phone, c.context);
        });
        EXPECT_EQ(result < 1 ? -1 : result, c.result) << c.phone;
        EXPECT_EQ(console.Take(), c.console);
    }
}

// The static units of the phrase t a n on a fresh instance, with a table that lacks n; out := the
// console output.
std::vector<Unit> StaticUnitsOfOneInstance(std::string& out) {
    platform::ConsoleCapture console;
    InstanceContext* ctx = m2_defs::NewInstance();
    std::vector<Unit> units;
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
        MIRTCorp::Init(c);
        MIRTUSel::Init(c);
    });
    {
        V voice(ctx);
        testsupport::USelChannel channel(ctx, &voice.voice);
        testsupport::RecordedCorpus recorded(V::kNoPhone);
        const int32_t tan = recorded.Record({V::kT, V::kA, V::kN, V::kS});
        const int32_t nat = recorded.Record({V::kN, V::kA, V::kT, V::kS});
        testsupport::RecordedCorpusRec rec(ctx, recorded, true, 0, "", voice.tables.symTab2);
        if (!rec.ok) std::abort();
        auto* d = const_cast<KD::CorpusDescr*>(rec.descr);
        d->selectionMode = 2;
        auto index = std::make_unique<KD::CorpusIndex>();
        std::vector<KD::IndexEntry> e(4);
        e[0] = {nullptr, V::kT, -1, {IndexOf(recorded, nat + 2), -1, -1, -1}};
        e[1] = {nullptr, V::kA, V::kA, {IndexOf(recorded, tan), IndexOf(recorded, tan + 1), -1, -1}};
        e[2] = {nullptr, V::kN, -1, {IndexOf(recorded, nat + 1), -1, -1, -1}};
        e[3] = {nullptr, V::kE, -1, {IndexOf(recorded, nat), -1, -1, -1}};
        index->rows[V::kT][0] = {&e[0], &e[0]};
        index->rows[V::kT][1] = {&e[1], &e[1]};
        index->rows[V::kA][0] = {&e[2], &e[2]};
        index->rows[V::kPause][0] = {&e[3], &e[3]};
        d->staticUnits = index.get();
        voice.knowledge.corpora[0] = d;
        voice.voice.corpora[0] = rec.corpus;
        MIRTData::Item* item = nullptr;
        m2_defs::RunExport(ctx, "Run", [&](InstanceContext* c) {
            item = testsupport::PhoneItem(c, Phones(c, {V::kT, V::kA, V::kN}));
            MIRTData::ForwardItems(c, &channel.channel, item, &MIRTUSel::USelStep, 11);
        });
        for (const MIRTData::Item* i : channel.out) {
            if (i->kind != MIRTData::ItemKind::SIGSYN) continue;
            for (const MIRTData::SigSynthEle* s = i->data.sigSynth; s != nullptr; s = s->next) {
                if (s->kind == SigSynthKind::SYNUSEL) units.push_back({s->word[1], s->word[4], s->word[2], s->word[3]});
            }
        }
        voice.knowledge.corpora[0] = const_cast<KD::CorpusDescr*>(MIRTCorp::GetCorpusDef(voice.corpus));
        voice.voice.corpora[0] = voice.corpus;
    }
    m2_defs::DisposeInstance(ctx);
    out = console.Take();
    return units;
}

// The window walks the half-phones: t's left half takes row t's single entry, its right half the
// pair entry (a, a), whose second element serves a's left half; a's right half finds nothing under
// its keys and takes the first single entry of its row, which n's left half, keyed by n, takes too
// and leaves open; n is not in the table: the silence row's entry serves n and the open half.
TEST_F(USelStatic, StaticUnitsArePlacedTheSameInEveryRunAndThread) {
    std::string out;
    const std::vector<Unit> units = StaticUnitsOfOneInstance(out);
    EXPECT_NE(out.find("*** SearchStaticTable: unit a a  not found\n"), std::string::npos) << out;
    EXPECT_NE(out.find("*** SearchStaticTable: unit n n  not found\n"), std::string::npos) << out;
    std::vector<std::array<int32_t, 2>> placed;
    for (const Unit& u : units) placed.push_back({u[0], u[1]});
    EXPECT_EQ(placed, (std::vector<std::array<int32_t, 2>>{{0, 1}, {0, 2}, {1, 1}, {6, 2}, {5, 1}, {5, 2}}));
    std::string again;
    EXPECT_EQ(units, StaticUnitsOfOneInstance(again));
    EXPECT_EQ(again, out);
    std::vector<std::vector<Unit>> results(8);
    std::vector<std::string> outs(8);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < results.size(); ++k) {
        threads.emplace_back([&results, &outs, k] { results[k] = StaticUnitsOfOneInstance(outs[k]); });
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& o : outs) EXPECT_EQ(o, out);
    for (const auto& r : results) EXPECT_EQ(r, units);
}

}  // namespace
}  // namespace mirt
