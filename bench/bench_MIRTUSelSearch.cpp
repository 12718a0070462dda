// Unit selection: milliseconds of selection (preselection and path search) per
// second of selected speech, against the candidate limit W[1] and the corpus size
// (1k, 10k and 100k elements of a 40-phone table), with the element records held
// in memory or in the corpus file. Beside it, the path search over fixed
// candidate lists by the pruned Viterbi step and by a naive lattice that prices
// every pair of candidates; both must find the same path.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acoustic/MIRTUSel.h"
#include "acoustic/MIRTUSelCost.h"
#include "acoustic/MIRTUSelSearch.h"
#include "acoustic/MIRTUSelSynth.h"
#include "acoustic/MIRTUSelVars.h"
#include "engine/MIRTData.h"
#include "runtime/MIRTMem.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FixtureUSel.h"
#include "tests/support/FixtureUSelSearch.h"
#include "tests/support/RecordedCorpus.h"
#include "tools/lingwrite/SymTabBuilder.h"
#include "tests/support/TempDir.h"

namespace {

using namespace mirt;
namespace KD = MIRTKnowlDef;
using MIRTUSel::CandEle;
using MIRTUSel::Half;
using MIRTUSelAux::FeatEle;

constexpr int32_t kPhoneCount = 40;  // symbols 1 .. 40; 3 .. 40 except 8 are recorded
constexpr int32_t kPhrasePhones = 40;
constexpr int32_t kRecordingPhones = 60;

// A linear congruential step modulo 2^32. The upper 16 bits are returned because the low bits of
// such a generator repeat after short periods. With fixed seeds each run gets the same numbers.
uint32_t Next(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
}

uint16_t RandomPhone(uint32_t& seed) {
    for (;;) {
        // The remainder is 0 to 37, so p is 3 to 40; a draw of 5 gives 8, the phone without
        // recordings, and is drawn again.
        const auto p = static_cast<uint16_t>(3 + Next(seed) % (kPhoneCount - 2));
        if (p != testsupport::USelVoice::kA3) return p;
    }
}

// The fixture voice over a recorded corpus of random recordings, and the featList of a phrase.
struct World {
    World(int32_t elements, bool inMemory, int32_t maxCands) {
        MIRTUSel::Init(ctx);
        voice = std::make_unique<testsupport::USelVoice>(ctx);
        std::vector<std::string> names = {"_", "#", "a", "e", "t", "n", "s", "a3"};
        // A name's place in the list is its symbol number, counted from 1, so the eight fixed
        // names are followed by p9 to p40.
        for (int32_t k = static_cast<int32_t>(names.size()) + 1; k <= kPhoneCount; ++k) names.push_back("p" + std::to_string(k));
        voice->tables.symTab2 = lingwrite::BuildSymTable(ctx, names);
        channel = std::make_unique<testsupport::USelChannel>(ctx, &voice->voice);
        // One seed serves the corpus and then the phrase, so worlds of the same size get the same
        // recordings and phrase whatever the candidate limit or storage.
        uint32_t seed = 11;
        recorded.withSignal = false;
        // Whole recordings of 60 phones are added until the size is reached, so the corpus can end
        // up somewhat larger than asked.
        while (static_cast<int32_t>(recorded.elements.size()) < elements) {
            std::vector<int16_t> phones;
            for (int32_t i = 0; i < kRecordingPhones; ++i) phones.push_back(static_cast<int16_t>(RandomPhone(seed)));
            recorded.Record(phones);
        }
        corpus = std::make_unique<testsupport::RecordedCorpusRec>(ctx, recorded, inMemory, 0, dir.Entry(),
                                                                   voice->tables.symTab2);
        if (!corpus->ok) std::abort();
        // The recorded corpus takes the place of the fixture's own in slot 0, in the knowledge as
        // well as in the voice; the destructor puts the voice's entry back.
        voice->knowledge.corpora[0] = const_cast<KD::CorpusDescr*>(corpus->descr);
        voice->voice.corpora[0] = corpus->corpus;
        voice->knowledge.durFact = 1.0f;
        voice->knowledge.f0Fact[0] = 1.0f;
        for (const auto& [k, v] : std::vector<std::pair<int32_t, int32_t>>{
                 {0, 1}, {1, maxCands}, {6, 50}, {8, 5}, {17, 10}, {36, 100}, {37, 50}, {38, 100}, {42, 50}}) {
            testsupport::SetParamWord(params, k, v);
        }
        testsupport::UseSearchVars(ctx, *voice, *channel, params);
        MIRTData::PhoneEle* head = nullptr;
        MIRTData::PhoneEle* tail = nullptr;
        for (int32_t i = 0; i < kPhrasePhones; ++i) {
            MIRTData::NewPhoneEle(ctx, MIRTMem::MemKind::dynamic, head, tail, true, RandomPhone(seed));
        }
        int32_t phones = 0;
        int32_t records = 0;
        MIRTUSelAux::PhonoListToFeat(ctx, head, feats, phones, records);
        MIRTData::DisposePhoneList(ctx, head);
        // The speech the phrase's path gives at its units' own durations.
        MIRTUSel::PathEle* path = Select();
        MIRTUSel::SetSynthF0(ctx, path);
        int64_t samples = 0;
        // The durations are in samples and are read after SetSynthF0 has run over the path; their
        // sum divided by the synthesis rate gives seconds.
        for (const MIRTUSel::PathEle* p = path; p != nullptr; p = p->next) samples += p->synDuration;
        speechSeconds = static_cast<double>(samples) / testsupport::USelVoice::kSynthesisRate;
        MIRTUSel::DisposePathList(ctx, path);
    }
    ~World() {
        MIRTUSelAux::DisposeFeatList(ctx, feats);
        // The voice must stop pointing at the recorded corpus before that is destroyed. The three
        // resets are explicit because members are destroyed after this body, when ctx would
        // already be disposed of.
        voice->voice.corpora[0] = voice->corpus;
        corpus.reset();
        channel.reset();
        voice.reset();
        m2_defs::DisposeInstance(ctx);
    }
    // One selection of the phrase, as the stage makes it for an item.
    MIRTUSel::PathEle* Select() {
        // The mark ends with this call while the path is still used afterwards; the caller frees
        // it with DisposePathList.
        MIRTData::WorkingMark mark(ctx);
        MIRTUSel::StartSearchItem(ctx);
        MIRTUSel::PathEle* path = nullptr;
        MIRTUSel::SearchPath(ctx, feats, nullptr, path);
        return path;
    }

    // Members are built in this order and destroyed in reverse: the capture is in place before the
    // instance exists, and dir outlasts the corpus whose file it holds.
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::USelVoice> voice;
    std::unique_ptr<testsupport::USelChannel> channel;
    testsupport::RecordedCorpus recorded{testsupport::USelVoice::kNoPhone};
    std::unique_ptr<testsupport::RecordedCorpusRec> corpus;
    KD::USelParams params{};
    FeatEle* feats = nullptr;
    double speechSeconds = 0;
};

void SetSpeechCounter(benchmark::State& state, double speechSeconds) {
    // Milliseconds of selection per second of speech.
    state.counters["ms_per_s"] = benchmark::Counter(
        speechSeconds / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Selection(benchmark::State& state) {
    World w(static_cast<int32_t>(state.range(0)), state.range(2) != 0, static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        MIRTUSel::PathEle* path = w.Select();
        benchmark::DoNotOptimize(path);
        MIRTUSel::DisposePathList(w.ctx, path);
    }
    SetSpeechCounter(state, w.speechSeconds);
}
BENCHMARK(BM_Selection)
    ->ArgNames({"elements", "W1", "memory"})
    ->ArgsProduct({{1000, 10000, 100000}, {10, 50, 200}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// The candidate lists of every half of the phrase, kept in working memory.
struct Lattice {
    explicit Lattice(World& world) : w(world) {
        MIRTMem::GetMemState(w.ctx, MIRTMem::MemKind::working, mark);
        MIRTUSel::StartSearchItem(w.ctx);
        for (FeatEle* f = w.feats; f != nullptr; f = f->next) {
            CandEle* halves[2] = {nullptr, nullptr};
            MIRTUSel::Preselect(w.ctx, Half::left, *f, nullptr, halves[0]);
            MIRTUSel::Preselect(w.ctx, Half::right, *f, nullptr, halves[1]);
            // A phone is dropped with both halves, so the lists keep alternating left and right.
            if (halves[0] == nullptr || halves[1] == nullptr) continue;  // a phone the corpus lacks
            for (int32_t h = 0; h < 2; ++h) {
                lists.push_back(halves[h]);
                feats.push_back(f);
                inside.push_back(h == 1);
            }
        }
    }
    ~Lattice() {
        int32_t peak = 0;
        MIRTMem::ResetMemState(w.ctx, MIRTMem::MemKind::working, mark, peak);
    }
    // The element numbers of the best path, found by step.
    template <class Step>
    std::vector<int32_t> Path(Step step) {
        for (std::size_t i = 0; i < lists.size(); ++i) {
            // A right half joins the left half of its own phone, so prev is the same feature
            // record; a left half joins the last phone that was kept.
            const FeatEle* prev = i == 0 ? nullptr : inside[i] ? feats[i] : feats[i - 1];
            // The step writes acc and back into the candidates and reads acc of the list before,
            // so lists go first to last. A later run overwrites the results of an earlier one.
            step(inside[i], i == 0 ? nullptr : lists[i - 1], lists[i], feats[i], prev);
        }
        std::vector<int32_t> path;
        const CandEle* best = nullptr;
        for (const CandEle* c = lists.back(); c != nullptr; c = c->next) {
            if (best == nullptr || c->acc < best->acc) best = c;
        }
        // The back links lead from the last half to the first, so the numbers come out in reverse;
        // that does no harm when two paths are compared.
        for (; best != nullptr; best = best->back) path.push_back(best->ele.number);
        return path;
    }
    World& w;
    MIRTMem::MemState mark{};
    std::vector<CandEle*> lists;
    std::vector<FeatEle*> feats;
    std::vector<bool> inside;
};

// Every pair of candidates priced, no predecessor skipped.
void NaiveConnect(InstanceContext* ctx, bool inside, CandEle* preds, CandEle* cands, const FeatEle* cur,
                  const FeatEle* prev) {
    const int64_t w6 = MIRTUSel::W(*MIRTUSel::detail::ModVars(ctx).params, 6);
    MIRTUSel::JointRec joint;
    MIRTUSel::MakeJointRec(ctx, inside, preds != nullptr, cur, prev, joint);
    for (CandEle* c = cands; c != nullptr; c = c->next) {
        CandEle* best = nullptr;
        int64_t bestTotal = 0;
        for (CandEle* q = preds; q != nullptr; q = q->next) {
            // w6 is a percentage shared between joining and target cost. With w6 = 50, a join of
            // 80 and a predecessor at 200 give 240; a target cost of 60 then adds 30, making 270.
            const int64_t total = w6 * MIRTUSel::ConcatCost(ctx, inside, *q, *c, joint) / 100 + q->acc;
            // On equal totals the earlier predecessor stays, so the order of the list can decide
            // the path.
            if (best == nullptr || total < bestTotal) {
                best = q;
                bestTotal = total;
            }
        }
        // In the first list there are no predecessors: bestTotal is 0, acc is the weighted target
        // cost alone, and the null back ends the walk in Path.
        c->acc = MIRTUSel::SaturateCost(bestTotal + (100 - w6) * c->target / 100);
        c->back = best;
    }
}

void BM_PathSearch(benchmark::State& state) {
    World w(10000, true, static_cast<int32_t>(state.range(0)));
    // Preselection happens here, outside the timed loop. Declared after w, the lattice is
    // destroyed first, while the instance whose memory it resets still exists.
    Lattice lattice(w);
    auto pruned = [&](bool inside, CandEle* preds, CandEle* cands, const FeatEle* cur, const FeatEle* prev) {
        MIRTUSel::ConnectCandidates(w.ctx, inside, preds, cands, cur, prev);
    };
    auto naive = [&](bool inside, CandEle* preds, CandEle* cands, const FeatEle* cur, const FeatEle* prev) {
        NaiveConnect(w.ctx, inside, preds, cands, cur, prev);
    };
    // Both steps run once on the same lists before timing; differing paths end the program instead
    // of giving a rate for unequal work.
    if (lattice.Path(pruned) != lattice.Path(naive)) std::abort();
    const bool useNaive = state.range(1) != 0;
    for (auto _ : state) {
        std::vector<int32_t> path = useNaive ? lattice.Path(naive) : lattice.Path(pruned);
        benchmark::DoNotOptimize(path);
    }
    SetSpeechCounter(state, w.speechSeconds);
}
BENCHMARK(BM_PathSearch)
    ->ArgNames({"W1", "naive"})
    ->ArgsProduct({{10, 50, 200}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
