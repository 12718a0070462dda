// The post-processing stage on 60 s of 16 kHz samples in blocks of 1024, as
// signal synthesis delivers them (each block a new item), with a marker every
// 16 blocks and a FINISH at the end:
// - as pass-through (equal rates, no settings) beside memcpy of the same
//   samples into blocks;
// - resampling 16000 to 22050 Hz beside the bare resampler loop over the same
//   blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "acoustic/MIRTPostproc.h"
#include "engine/MIRTGridData.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace {

using namespace mirt;
namespace PP = MIRTPostproc;

constexpr int32_t kRate = 16000;
// Integer division drops the last half block: 960000 / 1024 gives 937 blocks, or 959488 samples, a
// little under 60 s.
constexpr int32_t kBlocks = 60 * kRate / 1024;

// The fixed seed gives every benchmark here the same samples, so their times can be compared. The
// shift by 18 keeps the top 14 bits, so values run from 0 to 16383 and fit int16_t; the first is
// 4209.
std::vector<int16_t> Signal() {
    std::vector<int16_t> s(static_cast<std::size_t>(kBlocks) * 1024);
    uint32_t seed = 1;
    for (int16_t& x : s) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<int16_t>(seed >> 18);
    }
    return s;
}

// Samples that reached Sink in the current utterance. RunStage clears it per iteration and hands
// it to the benchmark library as the visible result of the work.
int64_t g_released = 0;

// The stage gives up each item it passes here, so items of every kind must be freed, not only the
// DATA items that are counted.
void Sink(InstanceContext* ctx, ChannelRecord*, MIRTData::Item* item) {
    if (item->kind == MIRTData::ItemKind::DATA && item->data.samples != nullptr) g_released += item->data.samples->count;
    MIRTData::DisposeItem(ctx, item);
}

// One instance with one channel. Member initialisers run before the constructor body, so ctx
// exists when Init is called.
struct Stage {
    InstanceContext* ctx = m2_defs::NewInstance();
    ChannelRecord channel;
    MIRTGrid::Grid* grid = nullptr;
    PP::PostprocRecord* rec = nullptr;

    explicit Stage(int32_t outputRate) {
        m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { PP::Init(c); });
        MIRTGrid::NewChannelGrid(ctx, &channel, &MIRTGridData::DisposeData, grid);
        MIRTGrid::GridLayer* items = nullptr;
        MIRTGrid::GridLayer* commands = nullptr;
        MIRTGrid::NewLayer(ctx, grid, true, items);
        MIRTGrid::NewLayer(ctx, grid, true, commands);
        PP::NewPostprocRecord(ctx, grid, items, commands, &Sink, 14, rec);
        rec->settings.outputRate = outputRate;
    }
    // Frees in reverse order of creation, the instance last because the other two calls still need
    // ctx.
    ~Stage() {
        PP::DisposePostprocRecord(ctx, rec);
        MIRTGrid::DisposeChannelGrid(ctx, &channel, grid);
        m2_defs::DisposeInstance(ctx);
    }

    MIRTData::Item* New(MIRTData::ItemKind kind) {
        MIRTData::Item* item = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
        item->kind = kind;
        return item;
    }

    // Sends 58 markers among the 937 blocks, after blocks 15, 31 and so on up to 927, then FINISH
    // behind the last 9 blocks. No item is touched again once the stage has it.
    void Utterance(const std::vector<int16_t>& s) {
        for (int32_t b = 0; b < kBlocks; ++b) {
            MIRTData::Item* item = New(MIRTData::ItemKind::DATA);
            item->data.samples = MIRTMem::NewRecord<MIRTData::SampledData>(ctx, MIRTMem::MemKind::dynamic);
            item->data.samples->count = 1024;
            std::memcpy(item->data.samples->samples, s.data() + static_cast<std::ptrdiff_t>(b) * 1024, 2048);
            PP::PostprocItem(ctx, &channel, rec, item);
            if (b % 16 == 15) {
                MIRTData::Item* cmd = New(MIRTData::ItemKind::CMD);
                MIRTData::NewCommandRec(ctx, MIRTMem::MemKind::dynamic, cmd->data.commands);
                PP::PostprocItem(ctx, &channel, rec, cmd);
            }
        }
        PP::PostprocItem(ctx, &channel, rec, New(MIRTData::ItemKind::FINISH));
    }
};

void SetCounters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kBlocks * 1024);
    // kIsRate divides by the measured time: 60 s per iteration at 5 ms each shows as 12000.
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 60.0,
                                                      benchmark::Counter::kIsRate);
}

void RunStage(benchmark::State& state, int32_t outputRate) {
    const std::vector<int16_t> s = Signal();
    // One stage serves all iterations and is built untimed, so the FINISH of one utterance must
    // leave it ready for the next.
    Stage stage(outputRate);
    for (auto _ : state) {
        g_released = 0;
        stage.Utterance(s);
        benchmark::DoNotOptimize(g_released);
    }
    SetCounters(state);
}

void BM_StagePassThrough(benchmark::State& state) { RunStage(state, kRate); }
BENCHMARK(BM_StagePassThrough)->Unit(benchmark::kMillisecond);

void BM_MemcpyBlocks(benchmark::State& state) {
    const std::vector<int16_t> s = Signal();
    std::vector<int16_t> block(1024);
    for (auto _ : state) {
        for (int32_t b = 0; b < kBlocks; ++b) {
            std::memcpy(block.data(), s.data() + static_cast<std::ptrdiff_t>(b) * 1024, 2048);
            // Without these two barriers the compiler could drop copies that are overwritten
            // unread.
            benchmark::DoNotOptimize(block.data());
            benchmark::ClobberMemory();
        }
    }
    SetCounters(state);
}
BENCHMARK(BM_MemcpyBlocks)->Unit(benchmark::kMillisecond);

void BM_StageResampling(benchmark::State& state) { RunStage(state, 22050); }
BENCHMARK(BM_StageResampling)->Unit(benchmark::kMillisecond);

void BM_BareResampler(benchmark::State& state) {
    const std::vector<int16_t> s = Signal();
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { PP::Init(c); });
    std::vector<int16_t> out(1024);
    // Each call overwrites the one before. The buffer holds 1024 samples, so n must not exceed
    // that.
    PP::SampleSink sink{[](InstanceContext*, void* c, const int16_t* x, int32_t n) {
                            std::memcpy(static_cast<std::vector<int16_t>*>(c)->data(), x,
                                        static_cast<std::size_t>(n) * 2);
                        },
                        &out};
    for (auto _ : state) {
        PP::ResamplerRecord* r = nullptr;
        // 22050 / 16000 reduced by 50 is 441 / 320. Each iteration starts with a new resampler, so
        // its set-up and disposal are timed too.
        PP::InitResampling(ctx, 441, 320, 30, -1.0f, r);
        for (int32_t b = 0; b < kBlocks; ++b) {
            PP::Resample(ctx, r, 1024, s.data() + static_cast<std::ptrdiff_t>(b) * 1024, sink);
        }
        // Must precede disposal, while the record can still pass output to the sink.
        PP::FlushResampler(ctx, r, sink);
        PP::DisposeResampler(ctx, r);
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_BareResampler)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
