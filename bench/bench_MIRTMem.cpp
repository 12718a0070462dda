// Dynamic memory of the memory manager against glibc malloc/free on the same
// workloads of item-sized cells (16 to 200 bytes). The argument picks the mix:
//   0  any size, mixed lifetimes: a third of the cells live long and are
//      spread through the heap, so the free list stays fragmented; the rest
//      are replaced at random, most often in a small set of hot slots;
//   1  the same with the few fixed record sizes that items and their nodes have;
//   2  batches of 64 cells of any size, freed in allocation order;
//   3  the same batches freed in reverse order.
// In mixes 2 and 3 freed cells merge at once, so the free list stays a few
// cells long: a plain first-fit walk was already fast there, and they show
// what keeping the free-cell index costs. Each benchmark reports its
// allocate-and-free steps per second (items_per_second); compare the two at
// the same argument. Goal: dynamic memory no slower than a quarter of
// malloc/free.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace {

using namespace mirt;

constexpr std::size_t kSlots = 8192;
constexpr std::size_t kOps = 1 << 16;
constexpr std::size_t kBatch = 64;

// One step of a workload: free the cell in slot (if any), then allocate size bytes into it (none for size 0).
struct Op {
    uint32_t slot;
    uint32_t size;
};

struct Workload {
    std::vector<uint32_t> longLived;  // sizes of the cells that stay for the whole run
    std::vector<Op> ops;
    std::size_t allocations = 0;
};

uint32_t AnySize(std::mt19937& g) { return std::uniform_int_distribution<uint32_t>(16, 200)(g); }

Workload MixedLifetimes(bool recordSizes) {
    Workload wl;
    std::mt19937 gen(7);
    constexpr uint32_t kRecordSizes[] = {16, 24, 40, 56, 64, 96, 128, 200};
    auto size = [&](std::mt19937& g) { return recordSizes ? kRecordSizes[g() % 8] : AnySize(g); };
    for (std::size_t i = 0; i < kSlots / 2; ++i) wl.longLived.push_back(size(gen));
    for (std::size_t i = 0; i < kOps; ++i) {
        // Short lives dominate: most steps reuse a small set of hot slots.
        const uint32_t slot = gen() % 4 != 0 ? static_cast<uint32_t>(gen() % (kSlots / 8))
                                             : static_cast<uint32_t>(gen() % kSlots);
        wl.ops.push_back({slot, size(gen)});
    }
    wl.allocations = kOps;
    return wl;
}

Workload Batches(bool reverse) {
    Workload wl;
    std::mt19937 gen(7);
    for (std::size_t done = 0; done < kOps; done += kBatch) {
        for (uint32_t i = 0; i < kBatch; ++i) wl.ops.push_back({i, AnySize(gen)});
        for (uint32_t i = 0; i < kBatch; ++i) wl.ops.push_back({reverse ? static_cast<uint32_t>(kBatch - 1 - i) : i, 0});
    }
    wl.allocations = kOps;
    return wl;
}

const Workload& GetWorkload(int64_t mix) {
    static const Workload workloads[] = {MixedLifetimes(false), MixedLifetimes(true), Batches(false), Batches(true)};
    return workloads[mix];
}

// Runs the workload with alloc and release; long-lived cells are interleaved with short ones first.
template <class Alloc, class Release>
void Run(benchmark::State& state, Alloc alloc, Release release) {
    const Workload& w = GetWorkload(state.range(0));
    std::vector<void*> slots(kSlots, nullptr);
    std::vector<void*> longLived;
    for (std::size_t i = 0; i < w.longLived.size(); ++i) {
        longLived.push_back(alloc(w.longLived[i]));
        slots[i % kSlots] = alloc(w.longLived[(i * 7) % w.longLived.size()]);
    }
    for (auto _ : state) {
        for (const Op& op : w.ops) {
            void*& p = slots[op.slot];
            if (p != nullptr) release(p);
            if (op.size == 0) continue;
            p = alloc(op.size);
            static_cast<unsigned char*>(p)[0] = 1;
        }
        benchmark::ClobberMemory();
    }
    for (void*& p : slots) {
        if (p != nullptr) release(p);
    }
    for (void*& p : longLived) release(p);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.allocations));
}

void BM_DynamicMemory(benchmark::State& state) {
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTMem::Init(ctx);
    Run(
        state,
        [ctx](uint32_t size) {
            void* p = nullptr;
            MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
            MIRTMem::Allocate(ctx, p, size);
            return p;
        },
        [ctx](void*& p) {
            MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
            MIRTMem::Deallocate(ctx, p, 0);
        });
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_DynamicMemory)->DenseRange(0, 3);

void BM_Malloc(benchmark::State& state) {
    Run(
        state, [](uint32_t size) { return std::malloc(size); },
        [](void*& p) {
            std::free(p);
            p = nullptr;
        });
}
BENCHMARK(BM_Malloc)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
