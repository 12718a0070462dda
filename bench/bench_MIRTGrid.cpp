// Grid axis upkeep against the standard containers a user would otherwise
// keep time-ordered data in.
//
// Sliding window (the post-processing pattern): append an object at the end,
// dispose of the oldest one and clear the front of the axis, with 64 objects
// alive; against a std::map keyed by a growing time stamp (insert at the end,
// erase the first). Goal: the grid keeps its positions small without costing
// more than the map per step.
//
// Chained splits (cutting a stretch into output pieces): 1024 elements, each
// inserted right after the one before, in front of 1000 elements; positions
// step by one and the tail is renumbered whenever two meet. Against
// std::list::insert, which keeps order but cannot compare two positions.
// Each benchmark reports its steps per second (items_per_second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <map>

#include "engine/MIRTData.h"
#include "engine/MIRTGrid.h"
#include "engine/MIRTGridData.h"
#include "runtime/m2_defs.h"

namespace {

using namespace mirt;
using namespace mirt::MIRTGrid;

constexpr int kWindow = 64;
constexpr int kSteps = 4096;
constexpr int kTail = 1000;
constexpr int kPieces = 1024;

struct Payload {
    GridObj* obj;
    int64_t value;
};

InstanceContext* NewGridInstance() {
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTData::Init(ctx);
    MIRTGrid::Init(ctx);
    return ctx;
}

void BM_GridSlidingWindow(benchmark::State& state) {
    InstanceContext* ctx = NewGridInstance();
    Grid* grid = nullptr;
    NewGrid(ctx, &MIRTGridData::DisposeData, grid);
    GridLayer* layer = grid->firstLayer;
    for (int i = 0; i < kWindow; ++i) {
        GridObj* obj = nullptr;
        AppendObject(ctx, grid, layer, obj);
    }
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) {
            GridObj* obj = nullptr;
            AppendObject(ctx, grid, layer, obj);
            GridObj* oldest = layer->firstObject;
            DisposeObject(ctx, grid, oldest);
            RemoveEmptyAxisEles(ctx, grid, layer->firstObject->start);
        }
        benchmark::DoNotOptimize(grid->last->position);
    }
    DisposeGrid(ctx, grid);
    m2_defs::DisposeInstance(ctx);
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_GridSlidingWindow);

void BM_MapSlidingWindow(benchmark::State& state) {
    std::map<int64_t, Payload> window;
    int64_t stamp = 0;
    for (int i = 0; i < kWindow; ++i, stamp += 100) window.emplace_hint(window.end(), stamp, Payload{nullptr, i});
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i, stamp += 100) {
            window.emplace_hint(window.end(), stamp, Payload{nullptr, i});
            window.erase(window.begin());
        }
        benchmark::DoNotOptimize(window.begin()->first);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_MapSlidingWindow);

void BM_GridChainedSplits(benchmark::State& state) {
    InstanceContext* ctx = NewGridInstance();
    for (auto _ : state) {
        state.PauseTiming();
        Grid* grid = nullptr;
        NewGrid(ctx, &MIRTGridData::DisposeData, grid);
        for (int i = 0; i < kTail; ++i) InsertAxisEleAfter(ctx, grid, grid->last);
        state.ResumeTiming();
        GridAxisEle* at = grid->first;
        for (int i = 0; i < kPieces; ++i) at = InsertAxisEleAfter(ctx, grid, at);
        benchmark::DoNotOptimize(grid->last->position);
        state.PauseTiming();
        DisposeGrid(ctx, grid);
        state.ResumeTiming();
    }
    m2_defs::DisposeInstance(ctx);
    state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_GridChainedSplits);

void BM_ListChainedSplits(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::list<Payload> axis(kTail + 1, Payload{nullptr, 0});
        state.ResumeTiming();
        auto at = axis.begin();
        for (int i = 0; i < kPieces; ++i) at = axis.insert(std::next(at), Payload{nullptr, i});
        benchmark::DoNotOptimize(axis.back().value);
        state.PauseTiming();
        axis.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}
BENCHMARK(BM_ListChainedSplits);

}  // namespace

BENCHMARK_MAIN();
