// A 200-phone list through a 100-state nondeterministic transducer. The
// machine has four rings of 25 states; each phone has four outputs, each
// leading into one ring, and a ring goes on only with phones of its own class
// (the end symbol is the class of the fourth), so every position makes four
// elements of which one lives: the output of a phone depends on the phone after
// it. MIRTTrans explores this over its lattice in working memory; the
// comparison is the run a user would hand-code for the same machine: a dense
// table of (state, symbol, next symbol) compiled from the same transducer,
// stepped without lookup or allocation. Both report phones per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowl.h"
#include "linguistic/MIRTTrans.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "tools/voicebuild/english/EnglishTransducer.h"

namespace {

using namespace mirt;
namespace KD = MIRTKnowlDef;
namespace fx = lingwrite::fx;
using MIRTData::PhoneEle;
using MIRTMem::MemKind;

constexpr int32_t kPhones = 200;
constexpr int32_t kRings = 4;
constexpr int32_t kRingStates = 25;
constexpr int16_t kPhoneSymbols[] = {fx::kF, fx::kI, fx::kL, fx::kDarkL, fx::kShortI, fx::kT};
constexpr int32_t kSymbols = fx::kPause + 1;

int32_t ClassOf(int32_t sym) { return sym == fx::kEnd ? 3 : (sym - fx::kF) / 2; }
int16_t State(int32_t ring, int32_t index) { return static_cast<int16_t>(ring * kRingStates + index % kRingStates + 1); }
int16_t Output(int32_t ring, int16_t phone) { return static_cast<int16_t>(ring == 0 ? phone : 1000 * ring + phone); }

std::vector<lingwrite::FstArc> RingArcs() {
    std::vector<lingwrite::FstArc> arcs;
    arcs.push_back({1, fx::kStart, fx::kStart, State(0, 1)});
    for (int32_t ring = 0; ring < kRings; ++ring) {
        for (int32_t i = 0; i < kRingStates; ++i) {
            if (ring == 3) arcs.push_back({State(ring, i), fx::kEnd, fx::kEnd, 1});
            for (int16_t phone : kPhoneSymbols) {
                if (ClassOf(phone) != ring) continue;
                for (int32_t to = 0; to < kRings; ++to) arcs.push_back({State(ring, i), phone, Output(to, phone), State(to, i + 1)});
            }
        }
    }
    return arcs;
}

// One step of the hand-coded run: the next state and the output.
struct Cell {
    int16_t next = 0;
    int16_t output = 0;
};

struct Fixture {
    InstanceContext* ctx = m2_defs::NewInstance();
    KD::LingTables* tables = nullptr;
    KD::FstRecord* fst = nullptr;
    PhoneEle* list = nullptr;
    std::vector<int16_t> symbols;
    // Index ((state * kSymbols) + symbol) * kSymbols + next symbol.
    std::vector<Cell> table;
    std::vector<int16_t> expected;

    Fixture() {
        MIRTTrans::Init(ctx);
        tables = lingwrite::BuildFixtureTables(ctx);
        fst = lingwrite::BuildTransducer(ctx, RingArcs(), 0);
        uint32_t seed = 7;
        PhoneEle* tail = nullptr;
        for (int32_t i = 0; i < kPhones; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The start leads into the first ring: the list begins with a phone of its class.
            const int16_t phone = i == 0 ? fx::kF : kPhoneSymbols[(seed >> 16) % std::size(kPhoneSymbols)];
            symbols.push_back(phone);
            MIRTData::NewPhoneEle(ctx, MemKind::permanent, list, tail, true, static_cast<uint16_t>(phone));
        }
        Compile();
        expected = Transduced();
        if (expected != RunTable() || static_cast<int32_t>(expected.size()) != kPhones) std::abort();
    }
    ~Fixture() { m2_defs::DisposeInstance(ctx); }

    // For each state, symbol and next symbol: the pair whose target goes on with the next symbol.
    void Compile() {
        const int32_t states = kRings * kRingStates + 1;
        table.assign(static_cast<std::size_t>(states * kSymbols * kSymbols), Cell{});
        auto goesOn = [&](int32_t state, int32_t sym) {
            for (const KD::FstPair* q = fst->pairLists[sym]; q != nullptr; q = q->next) {
                if (q->input == sym && MIRTKnowl::FstNextState(ctx, fst, state, q) > 0) return true;
            }
            return false;
        };
        for (int32_t s = 1; s < states; ++s) {
            for (int32_t y = 1; y < kSymbols; ++y) {
                for (const KD::FstPair* p = fst->pairLists[y]; p != nullptr; p = p->next) {
                    const int32_t next = p->input == y ? MIRTKnowl::FstNextState(ctx, fst, s, p) : 0;
                    if (next <= 0) continue;
                    for (int32_t z = 1; z < kSymbols; ++z) {
                        if (goesOn(next, z)) {
                            table[static_cast<std::size_t>((s * kSymbols + y) * kSymbols + z)] =
                                Cell{static_cast<int16_t>(next), p->output};
                        }
                    }
                }
            }
        }
    }

    std::vector<int16_t> RunTable() const {
        std::vector<int16_t> out;
        out.reserve(kPhones);
        int32_t state = table[static_cast<std::size_t>((1 * kSymbols + fx::kStart) * kSymbols + symbols[0])].next;
        for (std::size_t i = 0; i < symbols.size() && state > 0; ++i) {
            const int32_t z = i + 1 < symbols.size() ? symbols[i + 1] : fx::kEnd;
            const Cell c = table[static_cast<std::size_t>((state * kSymbols + symbols[i]) * kSymbols + z)];
            out.push_back(c.output);
            state = c.next;
        }
        return out;
    }

    std::vector<int16_t> Transduced() {
        MIRTMem::MemState mark{};
        MIRTMem::GetMemState(ctx, MemKind::working, mark);
        PhoneEle* head = nullptr;
        PhoneEle* tail = nullptr;
        MIRTTrans::Transduce(ctx, tables, fst, list, false, head, tail);
        std::vector<int16_t> out;
        for (const PhoneEle* e = head; e != nullptr; e = e->next) out.push_back(static_cast<int16_t>(e->symbol));
        int32_t peak = 0;
        MIRTMem::ResetMemState(ctx, MemKind::working, mark, peak);
        return out;
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_LatticeTransducer(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        MIRTMem::MemState mark{};
        MIRTMem::GetMemState(f.ctx, MemKind::working, mark);
        PhoneEle* head = nullptr;
        PhoneEle* tail = nullptr;
        MIRTTrans::Transduce(f.ctx, f.tables, f.fst, f.list, false, head, tail);
        benchmark::DoNotOptimize(head);
        int32_t peak = 0;
        MIRTMem::ResetMemState(f.ctx, MemKind::working, mark, peak);
    }
    state.SetItemsProcessed(state.iterations() * kPhones);
}
BENCHMARK(BM_LatticeTransducer);

void BM_HandCodedTable(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        std::vector<int16_t> out = f.RunTable();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPhones);
}
BENCHMARK(BM_HandCodedTable);

}  // namespace

BENCHMARK_MAIN();
