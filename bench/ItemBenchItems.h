// The items of the item-file benchmarks: per batch, half signal-synthesis
// items (a start, eight unit elements and an end) and half 160-sample blocks.
#pragma once

#include <vector>

#include "engine/MIRTData.h"
#include "engine/MIRTItemIO.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt::bench {

using namespace mirt::MIRTData;
namespace IO = mirt::MIRTItemIO;

constexpr int32_t kBatch = 200;      // items per iteration, half of each kind
constexpr int32_t kIterations = 1500;
constexpr int32_t kUnits = 8;
constexpr int16_t kSamples = 160;

// Owns the instance and the items through raw pointers, so it must not be copied: two destructors
// would dispose of the same items.
struct Fixture {
    InstanceContext* ctx = nullptr;
    IO::ItemChannel channel{};
    std::vector<Item*> items;

    Fixture() {
        ctx = m2_defs::NewInstance();
        m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { IO::Init(c); });
        channel.inputStage = 11;
        // Each turn adds one list and then one block, so 100 turns give 200 items with lists at
        // the even positions.
        for (int32_t i = 0; i < kBatch / 2; ++i) {
            Item* syn = nullptr;
            NewItem(ctx, MemKind::dynamic, syn);
            syn->kind = ItemKind::SIGSYN;
            SigSynthEle* tail = nullptr;
            AddSynStartEle(ctx, syn->data.sigSynth, tail, 16000, false);
            for (int32_t u = 0; u < kUnits; ++u) {
                // Turn 2, unit 3 gives 10000000 + 194 + 6 = 10000200, with neighbours 10000199 and
                // 10000201. The step of 97 keeps the numbers of different lists apart, as one list
                // spans only 14.
                const int32_t id = 10000000 + 97 * i + 2 * u;
                const int32_t more[10] = {60 + u, 100 + i % 50, 110 + u, 100, 15, 15, 12, 15, 3, 1};
                AddSynUSelEle(ctx, syn->data.sigSynth, tail, id, 1 + u % 2, id - 1, id + 1, more);
            }
            AddSynFinEle(ctx, syn->data.sigSynth, tail);
            items.push_back(syn);
            Item* data = nullptr;
            NewItem(ctx, MemKind::dynamic, data);
            data->kind = ItemKind::DATA;
            void* p = nullptr;
            MIRTMem::Select(ctx, MemKind::dynamic);
            MIRTMem::Allocate(ctx, p, sizeof(SampledData));
            // The memory comes from MIRTMem, so the record is built in place and must go back
            // through DisposeItem, not delete. Select has to come first, as Allocate is not told
            // the memory kind.
            data->data.samples = new (p) SampledData{};
            data->data.samples->count = kSamples;
            for (int32_t s = 0; s < kSamples; ++s) {
                // The remainder keeps values within -30000 to 29999, which fits int16_t. In the
                // first block, sample 100 is 73300 % 60000 - 30000 = -16700.
                data->data.samples->samples[s] = static_cast<int16_t>((s * 733 + i * 101) % 60000 - 30000);
            }
            items.push_back(data);
        }
    }
    ~Fixture() {
        // The items go before the instance, because DisposeItem still needs its context.
        for (Item*& item : items) DisposeItem(ctx, item);
        m2_defs::DisposeInstance(ctx);
    }

    // The numbers the items hold, in the order the text shows them.
    std::vector<int32_t> Numbers() const {
        std::vector<int32_t> n;
        for (const Item* item : items) {
            if (item->kind == ItemKind::DATA) {
                n.push_back(item->data.samples->count);
                for (int32_t s = 0; s < item->data.samples->count; ++s) n.push_back(item->data.samples->samples[s]);
                continue;
            }
            for (const SigSynthEle* e = item->data.sigSynth; e != nullptr; e = e->next) {
                if (e->kind == SigSynthKind::SYNUSEL) {
                    // The text shows word 4 before words 2 and 3, so this order must follow the
                    // text and not the array.
                    for (int32_t w : {1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}) n.push_back(e->word[w]);
                } else if (e->kind == SigSynthKind::SYNSTART) {
                    // A start adds one number and an end none. A list thus gives 1 + 8 * 14 = 113
                    // numbers and a block 1 + 160 = 161.
                    n.push_back(e->word[1]);
                }
            }
        }
        return n;
    }
};

}  // namespace mirt::bench
