// Dynamic memory of the memory manager against glibc malloc/free on the same
// workload: item-sized cells of 16 to 200 bytes with mixed lifetimes. A third
// of the cells live long and are spread through the heap, so the free list
// stays fragmented; the rest are replaced at random. Two size mixes: any size
// from 16 to 200 bytes (argument 0), and the few fixed record sizes that items
// and their nodes have (argument 1). Goal: dynamic memory at least as fast as
// malloc/free.
//
// The goal is not met, and the numbers are reported as measured: the free
// list is searched first-fit and a cell is taken only when it fits exactly or
// leaves a whole free cell behind, so every search walks past the many small
// holes that the long-lived cells leave, while malloc serves these sizes from
// per-size bins. Each benchmark reports its allocate-and-free steps per second
// (items_per_second); compare the two at the same argument.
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

// One step of the workload: free the cell in slot (if any), then allocate size bytes into it.
struct Op {
    uint32_t slot;
    uint32_t size;
};

struct Workload {
    std::vector<uint32_t> longLived;  // sizes of the cells that stay for the whole run
    std::vector<Op> ops;
};

Workload MakeWorkload(bool recordSizes) {
    Workload wl;
    std::mt19937 gen(7);
    std::uniform_int_distribution<uint32_t> anySize(16, 200);
    constexpr uint32_t kRecordSizes[] = {16, 24, 40, 56, 64, 96, 128, 200};
    auto size = [&](std::mt19937& g) { return recordSizes ? kRecordSizes[g() % 8] : anySize(g); };
    for (std::size_t i = 0; i < kSlots / 2; ++i) wl.longLived.push_back(size(gen));
    for (std::size_t i = 0; i < kOps; ++i) {
        // Short lives dominate: most steps reuse a small set of hot slots.
        const uint32_t slot = gen() % 4 != 0 ? static_cast<uint32_t>(gen() % (kSlots / 8))
                                             : static_cast<uint32_t>(gen() % kSlots);
        wl.ops.push_back({slot, size(gen)});
    }
    return wl;
}

const Workload& GetWorkload(int64_t mix) {
    static const Workload any = MakeWorkload(false);
    static const Workload records = MakeWorkload(true);
    return mix == 0 ? any : records;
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
            p = alloc(op.size);
            static_cast<unsigned char*>(p)[0] = 1;
        }
        benchmark::ClobberMemory();
    }
    for (void*& p : slots) {
        if (p != nullptr) release(p);
    }
    for (void*& p : longLived) release(p);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.ops.size()));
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
BENCHMARK(BM_DynamicMemory)->Arg(0)->Arg(1);

void BM_Malloc(benchmark::State& state) {
    Run(
        state, [](uint32_t size) { return std::malloc(size); },
        [](void*& p) {
            std::free(p);
            p = nullptr;
        });
}
BENCHMARK(BM_Malloc)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
