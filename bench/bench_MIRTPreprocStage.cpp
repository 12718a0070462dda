// Simple tokens through the preprocessing stage of a started engine, handed
// to the stage one at a time as the simple tokeniser hands them: with a voice
// whose user network holds a word list of 10^4 entries and number rules,
// beside the same stage for a voice without networks, which passes every item
// at once. Both report tokens per second. A third measure is the latency from
// the first token of a text to the first item the stage hands on. A fourth
// runs texts of growing length through a rule that every token could continue
// in two ways and that never completes: its time per token must not grow with
// the text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/PreprocBenchText.h"
#include "engine/MIRTApplic.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "linguistic/MIRTPreproc.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/PreprocEngine.h"
#include "tests/support/PreprocRig.h"

namespace {

using namespace mirt;
using namespace mirt::bench;
using MIRTData::Item;
using MIRTData::ItemKind;

int64_t itemsOut = 0;

void Sink(InstanceContext* ctx, ChannelRecord*, Item* item) {
    while (item != nullptr) {
        Item* rest = item->next;
        ++itemsOut;
        MIRTData::DisposeItem(ctx, item);
        item = rest;
    }
}

// An engine whose voice "anna" reads the word list and number rules; voice "plain" has no networks.
class Engine {
public:
    explicit Engine(const std::string& rules = Rules()) {
        m2_defs::RunExport(ctx_, "Init", [](InstanceContext* c) {
            MIRTApplic::Init(c);
            MIRTPreproc::Init(c);
        });
        MIRTMem::StartupMemory(ctx_, memoryToken_);
        rig_ = std::make_unique<testsupport::PreprocRig>(ctx_);
        testsupport::PreprocVoiceSpec spec;
        spec.userNetworks.push_back(rig_->Compile(rules));
        engine_ = std::make_unique<testsupport::PreprocEngine>(ctx_, spec, &Sink);
    }
    ~Engine() {
        engine_.reset();
        rig_.reset();
        m2_defs::DisposeInstance(ctx_);
    }
    void Voice(const char* name) { MIRTData::SetVoice(ctx_, engine_->Channel(), name, false); }
    void Push(const Token& t) { engine_->ToStage3(engine_->NewToken(t.type, t.text, t.value)); }
    void Finish() { engine_->ToStage3(engine_->NewItemOf(ItemKind::FINISH)); }

private:
    platform::ConsoleCapture quiet_;
    InstanceContext* ctx_ = m2_defs::NewInstance();
    int32_t memoryToken_ = 0;
    std::unique_ptr<testsupport::PreprocRig> rig_;
    std::unique_ptr<testsupport::PreprocEngine> engine_;
};

void RunStage(benchmark::State& state, const char* voice) {
    Engine engine;
    engine.Voice(voice);
    const std::vector<Token> text = Text();
    itemsOut = 0;
    for (auto _ : state) {
        for (const Token& t : text) engine.Push(t);
        engine.Finish();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["out"] = static_cast<double>(itemsOut) / static_cast<double>(state.iterations());
}

void BM_PreprocStageWordList(benchmark::State& state) { RunStage(state, "anna"); }
BENCHMARK(BM_PreprocStageWordList);

void BM_PreprocStageTransparent(benchmark::State& state) { RunStage(state, "plain"); }
BENCHMARK(BM_PreprocStageTransparent);

// From the first token of the text to the first item out; the rest is flushed untimed.
void BM_PreprocStageFirstItem(benchmark::State& state) {
    Engine engine;
    engine.Voice("anna");
    const std::vector<Token> text = Text();
    for (auto _ : state) {
        itemsOut = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < text.size() && itemsOut == 0; ++i) engine.Push(text[i]);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        engine.Finish();
    }
}
BENCHMARK(BM_PreprocStageFirstItem)->UseManualTime();

// Words and blanks through a rule that reads any of them in two ways and waits for a
// comma that never comes; the argument is the number of words.
void BM_PreprocStageUnfinishedRule(benchmark::State& state) {
    Engine engine("NETWORK net PRODUCTIONS Slow = { L | L | W | W } C<\",\"> Out<\"x\"> .\n"
                  "CONTEXTS CONTEXT DEFAULT = ENABLE net Slow .\n");
    std::vector<Token> text;
    for (int64_t i = 0; i < state.range(0); ++i) {
        text.push_back({SimpleTokenType::STLETTER, "word", 0});
        text.push_back({SimpleTokenType::STSPACE, " ", 0});
    }
    for (auto _ : state) {
        for (const Token& t : text) engine.Push(t);
        engine.Finish();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PreprocStageUnfinishedRule)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
