// Item traffic. Forwarding: items per second through a chain of 13
// pass-through steps (stages 2 to 14, each handing its item on with
// ForwardItems, the last freeing it), beside a plain loop of 13 direct calls
// per item with no stage bookkeeping; goal: forwarding costs a small constant
// per step on top of the direct calls. Allocation: an item holding a phone list
// of two elements with one command, made and disposed of through the instance's
// dynamic memory, beside the same records made with malloc and freed with free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "engine/MIRTData.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace {

using namespace mirt;
using namespace mirt::MIRTData;

constexpr int32_t kStages = 13;
constexpr int32_t kBatch = 64;

InstanceContext* NewCtx() {
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { Init(c); });
    return ctx;
}

template <int32_t S>
void PassStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    if constexpr (S == kStages + 1) {
        DisposeItem(ctx, item);
    } else {
        ForwardItems(ctx, channel, item, &PassStep<S + 1>, S + 1);
    }
}

void BM_ForwardThrough13Steps(benchmark::State& state) {
    InstanceContext* ctx = NewCtx();
    ChannelRecord channel;
    for (auto _ : state) {
        Item* head = nullptr;
        Item* tail = nullptr;
        for (int32_t i = 0; i < kBatch; ++i) {
            Item* item = nullptr;
            NewItem(ctx, MemKind::dynamic, item);
            item->data.ch = static_cast<uint8_t>(i);
            AppendItem(ctx, head, tail, item);
        }
        ForwardItems(ctx, &channel, head, &PassStep<2>, 2);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_ForwardThrough13Steps);

template <int32_t S>
__attribute__((noinline)) void DirectStep(InstanceContext* ctx, Item* item) {
    if constexpr (S == kStages + 1) {
        DisposeItem(ctx, item);
    } else {
        benchmark::DoNotOptimize(item);
        DirectStep<S + 1>(ctx, item);
    }
}

void BM_DirectCalls13Steps(benchmark::State& state) {
    InstanceContext* ctx = NewCtx();
    for (auto _ : state) {
        Item* items[kBatch];
        for (int32_t i = 0; i < kBatch; ++i) {
            NewItem(ctx, MemKind::dynamic, items[i]);
            items[i]->data.ch = static_cast<uint8_t>(i);
        }
        for (Item* item : items) DirectStep<2>(ctx, item);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_DirectCalls13Steps);

void BM_ItemWithRecordsDynamicMemory(benchmark::State& state) {
    InstanceContext* ctx = NewCtx();
    for (auto _ : state) {
        Item* items[kBatch];
        for (Item*& item : items) {
            NewItem(ctx, MemKind::dynamic, item);
            item->kind = ItemKind::PHON;
            PhoneEle* tail = nullptr;
            NewPhoneEle(ctx, MemKind::dynamic, item->data.phones, tail, true, 3);
            NewPhoneEle(ctx, MemKind::dynamic, item->data.phones, tail, true, 4);
            CommandRec* ct = nullptr;
            AppendNewCommandRec(ctx, MemKind::dynamic, tail->commands, ct);
        }
        for (Item*& item : items) DisposeItem(ctx, item);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    m2_defs::DisposeInstance(ctx);
}
BENCHMARK(BM_ItemWithRecordsDynamicMemory);

template <class T>
T* Malloced() {
    void* p = std::malloc(sizeof(T));
    std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

void BM_ItemWithRecordsMalloc(benchmark::State& state) {
    for (auto _ : state) {
        Item* items[kBatch];
        for (Item*& item : items) {
            item = Malloced<Item>();
            item->kind = ItemKind::PHON;
            PhoneEle* a = Malloced<PhoneEle>();
            PhoneEle* b = Malloced<PhoneEle>();
            a->symbol = 3;
            b->symbol = 4;
            a->next = b;
            b->commands = Malloced<CommandRec>();
            item->data.phones = a;
        }
        for (Item*& item : items) {
            for (PhoneEle* p = item->data.phones; p != nullptr;) {
                PhoneEle* next = p->next;
                std::free(p->commands);
                std::free(p);
                p = next;
            }
            std::free(item);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ItemWithRecordsMalloc);

}  // namespace

BENCHMARK_MAIN();
