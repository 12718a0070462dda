/*
 * Tests the memory manager's stack-like kinds (permanent and working) and its dynamic cell heap. A
 * fixture gives each test a new instance whose process-heap requests go through a logging source,
 * so block sizes, reuse and failures can be checked from the log. Tests that expect a halt wrap
 * the call in an export frame and compare the status and message. The dynamic kind is checked at
 * three levels: computed cell sizes and neighbour links, a walk over every block's boundary tags,
 * and a simple model that predicts the address of each allocation. Since the log is reached
 * through a global pointer, that pointer must be set before the first allocation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

using MIRTMem::Cell;
using MIRTMem::MemKind;
using MIRTMem::kCellHeaderSize;
using MIRTMem::kSentinelSize;

// Records every process-heap request of the memory manager and can be told to fail.
struct HeapLog {
    // Each manager block adds two entries, its data and then its header, so tests find data at
    // even offsets from a remembered length. Refused requests are not recorded, and entries stay
    // when a block is given back.
    std::vector<std::pair<void*, std::size_t>> blocks;
    int32_t okBeforeFailing = -1;  // requests that still succeed before all later ones fail; -1: none fails
};
// The heap source is a plain function pointer without room for state, so it finds the current
// fixture's log through this global.
HeapLog* g_heap = nullptr;

// With okBeforeFailing at 1, the data request passes and lowers the count to 0, then the header
// request gets null. At 0 the count stays put, so failure lasts until a test sets another value.
void LoggingSource(InstanceContext* ctx, void*& p, std::size_t size) {
    if (g_heap->okBeforeFailing == 0) {
        p = nullptr;
        return;
    }
    if (g_heap->okBeforeFailing > 0) --g_heap->okBeforeFailing;
    MIRTOS::HeapAllocate(ctx, p, size);
    g_heap->blocks.emplace_back(p, size);
}

// For sizes that are not negative: 8 gives 15 / 8 * 8 = 8, 9 gives 16 / 8 * 8 = 16, and 0 stays 0.
int64_t RoundUp8(int64_t n) { return (n + 7) / 8 * 8; }

// The cell size a dynamic request of payload bytes takes.
int64_t CellFor(int64_t payload) {
    // Small payloads are raised to the minimum before rounding; the header is added afterwards and
    // is not itself rounded.
    return RoundUp8(std::max<int64_t>(payload, MIRTMem::kMinCellSize)) + kCellHeaderSize;
}

// Valid only for a payload of the dynamic kind, where the cell header lies directly in front of
// the bytes handed out.
Cell* CellOf(void* p) { return reinterpret_cast<Cell*>(static_cast<unsigned char*>(p) - kCellHeaderSize); }
// The sign of size carries the state: negative for a cell in use, positive for a free one, 0 for a
// sentinel. On a sentinel this returns the same cell, so a walk has to stop at size 0.
Cell* RightOf(Cell* c) {
    return reinterpret_cast<Cell*>(reinterpret_cast<unsigned char*>(c) + (c->size < 0 ? -c->size : c->size));
}

class Mem : public ::testing::Test {
public:
    // The log pointer is set before any test allocates, because LoggingSource dereferences it
    // without a check.
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTMem::Init(ctx);
        g_heap = &heap;
        MIRTMem::SetHeapSource(ctx, &LoggingSource);
    }
    void TearDown() override {
        m2_defs::DisposeInstance(ctx);  // memory still held goes back to the heap here
        g_heap = nullptr;
    }

    // Selects the kind right before the request, because Allocate resets the selector to 0 and the
    // next call would otherwise halt. After a refused request the halt leaves through Run, so such
    // calls belong inside it.
    void* Alloc(MemKind kind, std::size_t size) {
        void* p = nullptr;
        MIRTMem::Select(ctx, kind);
        MIRTMem::Allocate(ctx, p, size);
        return p;
    }
    // Works for the dynamic kind only, as Deallocate halts for the stack-like ones. The caller's
    // pointer becomes nil, so a test that still needs the address keeps a copy.
    void Free(void*& p) {
        MIRTMem::Select(ctx, MemKind::dynamic);
        MIRTMem::Deallocate(ctx, p, 0);
    }
    int32_t Selector() { return m2_defs::SharedBlock<MIRTMem::Shared>(ctx, ModuleId::MIRTMem).selector; }

    // Runs body in an export frame; returns the status and the recorded message.
    template <class F>
    std::pair<int32_t, std::string> Run(F&& body) {
        // The message is turned into a string only for a nonzero status, so after success the
        // pointer is never read. The other error fields are fetched but not returned.
        int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext*) { body(); });
        int32_t kind = 0, code = 0, extra = 0;
        const char* func = nullptr;
        const char* msg = nullptr;
        m2_defs::GetErrorInfo(ctx, kind, code, func, msg, extra);
        return {status, status != 0 ? std::string(msg) : std::string()};
    }

    platform::ConsoleCapture console;
    HeapLog heap;
    InstanceContext* ctx = nullptr;
};

// The selector is written straight into the shared block to reach values that are no MemKind. It
// must be 0 after a halt as well as after a success, so one bad selection cannot leak into the
// next call.
TEST_F(Mem, SelectorIsCheckedAndResetByEveryCall) {
    for (int32_t sel : {0, -1, 4, 99}) {
        m2_defs::SharedBlock<MIRTMem::Shared>(ctx, ModuleId::MIRTMem).selector = sel;
        auto [status, msg] = Run([&] {
            void* p = nullptr;
            MIRTMem::Allocate(ctx, p, 16);
        });
        EXPECT_EQ(status, -9999) << sel;
        EXPECT_EQ(msg, "attempt to allocate memory of illegal type") << sel;
        EXPECT_EQ(Selector(), 0);
    }

    void* p = Alloc(MemKind::dynamic, 40);
    EXPECT_EQ(Selector(), 0);
    Free(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Selector(), 0);

    // Freeing nil does nothing, whatever is selected.
    for (int32_t sel : {0, 2, 7}) {
        // 0 is no legal kind, yet the call returns status 0: nil is accepted before the selector
        // matters.
        m2_defs::SharedBlock<MIRTMem::Shared>(ctx, ModuleId::MIRTMem).selector = sel;
        void* none = nullptr;
        EXPECT_EQ(Run([&] { MIRTMem::Deallocate(ctx, none, 0); }).first, 0);
    }

    void* q = Alloc(MemKind::dynamic, 40);
    // No Select comes before this call, so the selector is still the 0 that Alloc left. The cell
    // is not freed and stays with the instance until teardown.
    auto [status, msg] = Run([&] { MIRTMem::Deallocate(ctx, q, 0); });
    EXPECT_EQ(status, -9999);
    EXPECT_EQ(msg, "attempt to deallocate memory of illegal type");

    void* w = Alloc(MemKind::working, 40);
    // The working kind is legal for Allocate but not for Deallocate: stack-like memory goes back
    // through marks or by freeing the whole kind.
    std::tie(status, msg) = Run([&] {
        MIRTMem::Select(ctx, MemKind::working);
        MIRTMem::Deallocate(ctx, w, 0);
    });
    EXPECT_EQ(status, -9999);
    EXPECT_EQ(msg, "illegal attempt to dispose of memory of non-random kind");
}

TEST_F(Mem, StackKindsRoundToEightBytes) {
    struct Case {
        std::size_t size;
        int64_t taken;
    };
    for (MemKind kind : {MemKind::permanent, MemKind::working}) {
        // A request of 0 bytes still takes 8, so two empty requests get different addresses.
        for (const Case& c : {Case{0, 8}, Case{1, 8}, Case{8, 8}, Case{9, 16}, Case{100, 104}}) {
            MIRTMem::MemState before;
            MIRTMem::GetMemState(ctx, kind, before);
            auto* p = static_cast<unsigned char*>(Alloc(kind, c.size));
            // This one-byte probe lands directly behind p, which makes the address difference the
            // size p took. It takes 8 bytes itself, hence the + 8 in the count below. All requests
            // of one kind add up to 184 bytes, so the first block holds them.
            auto* next = static_cast<unsigned char*>(Alloc(kind, 1));
            EXPECT_EQ(next - p, c.taken) << c.size;
            EXPECT_EQ(MIRTMem::BytesInUse(ctx, kind) - before.bytesInUse, c.taken + 8) << c.size;
            EXPECT_EQ(MIRTMem::AlignedCellSize(ctx, static_cast<int32_t>(c.size)), c.taken);
        }
    }
    // Only the first permanent block is zero-filled.
    auto* zero = static_cast<unsigned char*>(Alloc(MemKind::permanent, 64));
    EXPECT_TRUE(std::all_of(zero, zero + 64, [](unsigned char b) { return b == 0; }));
}

// Indices 0, 2, 4 and 6 are the data requests of four successive blocks. A request above the
// default size gets a block of just its rounded size: 100001 becomes 100008.
TEST_F(Mem, StackBlocksAreDefaultSizedOrExactlyTheRequest) {
    Alloc(MemKind::working, 16);
    ASSERT_EQ(heap.blocks.size(), 2u);  // data and header of the first block
    EXPECT_EQ(heap.blocks[0].second, 100000u);
    Alloc(MemKind::working, 100001);
    EXPECT_EQ(heap.blocks[2].second, 100008u);
    // The first block still has 99984 bytes left, but allocation goes on from the second one,
    // which the previous request filled, and does not turn back.
    Alloc(MemKind::working, 99000);  // neither block has room: a default block follows
    EXPECT_EQ(heap.blocks[4].second, 100000u);
    Alloc(MemKind::permanent, 16);
    EXPECT_EQ(heap.blocks[6].second, 500000u);
}

TEST_F(Mem, MarksReleaseAndRecordThePeak) {
    struct Case {
        MemKind kind;
        int64_t blockSize;
    };
    for (const Case& c : {Case{MemKind::working, MIRTMem::kWorkingBlockSize},
                          Case{MemKind::permanent, MIRTMem::kPermanentBlockSize}}) {
        // Four fifths of a block means two chunks never share one: with 100000 bytes the chunk is
        // 80000 and only 20000 remain. It is also a multiple of 8, so rounding does not disturb
        // the sums below.
        const auto chunk = static_cast<std::size_t>(c.blockSize * 4 / 5);  // one per block
        const std::size_t firstRequest = heap.blocks.size();
        MIRTMem::MemState outer, inner;
        MIRTMem::GetMemState(ctx, c.kind, outer);
        Alloc(c.kind, chunk);
        // Taken with one chunk in use, so releasing to it gives back the second and third chunks
        // and keeps the first.
        MIRTMem::GetMemState(ctx, c.kind, inner);
        Alloc(c.kind, chunk);  // a second block
        Alloc(c.kind, chunk);  // a third block
        const int64_t high = MIRTMem::BytesInUse(ctx, c.kind);
        EXPECT_EQ(high, 3 * static_cast<int64_t>(chunk));

        // Starts at a value that cannot be right, to show that the reset overwrites it.
        int32_t peak = 5;
        MIRTMem::ResetMemState(ctx, c.kind, inner, peak);
        EXPECT_EQ(peak, high);
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, c.kind), static_cast<int64_t>(chunk));
        // The outer mark is released after the inner one, in stack order; this empties the kind
        // but keeps its blocks.
        MIRTMem::ResetMemState(ctx, c.kind, outer, peak);
        EXPECT_EQ(peak, high);  // a lower use does not lower the peak
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, c.kind), 0);

        // Blocks kept after the reset are reused without new heap requests.
        const std::size_t requests = heap.blocks.size();
        auto* a = Alloc(c.kind, chunk);
        Alloc(c.kind, chunk);
        Alloc(c.kind, chunk);
        EXPECT_EQ(heap.blocks.size(), requests);
        // Reuse starts again at the first block, so the first chunk gets the address that the log
        // holds for it.
        EXPECT_EQ(a, heap.blocks[firstRequest].first);

        // Freeing the unused blocks makes later growth ask the heap again.
        MIRTMem::ResetMemStateNoPeak(ctx, c.kind, outer);
        MIRTMem::FreeUnusedBlocks(ctx, c.kind);
        Alloc(c.kind, chunk);
        Alloc(c.kind, chunk);
        // One block survived the freeing and takes the first chunk. The second chunk needs a new
        // block, which is two requests: data and header.
        EXPECT_EQ(heap.blocks.size(), requests + 2);
    }

    MIRTMem::MemState outer;
    MIRTMem::GetMemState(ctx, MemKind::working, outer);
    // Marks exist for the stack-like kinds only; both taking one and resetting to one halt for the
    // dynamic kind.
    for (auto op : {0, 1}) {
        auto [status, msg] = Run([&] {
            MIRTMem::MemState s;
            int32_t pk = 0;
            if (op == 0) MIRTMem::GetMemState(ctx, MemKind::dynamic, s);
            if (op == 1) MIRTMem::ResetMemState(ctx, MemKind::dynamic, outer, pk);
        });
        EXPECT_EQ(status, -9999) << op;
    }
}

TEST_F(Mem, ZeroedAllocationsAreZeroAlsoWhereMemoryIsReused) {
    // The first permanent block is zero-filled; the working kind and later blocks are not.
    for (MemKind kind : {MemKind::permanent, MemKind::working}) {
        auto zeroed = [&](std::size_t n) {
            void* p = nullptr;
            MIRTMem::Select(ctx, kind);
            MIRTMem::AllocateZeroed(ctx, p, n);
            const auto* b = static_cast<const unsigned char*>(p);
            return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
        };
        MIRTMem::MemState mark;
        MIRTMem::GetMemState(ctx, kind, mark);
        // Dirties 1000 bytes and releases them, so the next requests get memory that is known not
        // to be zero.
        std::memset(Alloc(kind, 1000), 0xA5, 1000);
        MIRTMem::ResetMemStateNoPeak(ctx, kind, mark);
        EXPECT_TRUE(zeroed(600));   // over bytes handed out before
        // Starts at offset 600: the first 400 bytes still hold 0xA5 and the other 600 lie past the
        // dirtied stretch.
        EXPECT_TRUE(zeroed(1000));  // partly over them, partly new
        std::memset(Alloc(kind, 64), 0xA5, 64);
        EXPECT_TRUE(zeroed(64));
        // Beyond the first block.
        const auto big = static_cast<std::size_t>(MIRTMem::kPermanentBlockSize);
        std::memset(Alloc(kind, big), 0xA5, big);
        MIRTMem::GetMemState(ctx, kind, mark);
        std::memset(Alloc(kind, 4000), 0xA5, 4000);
        MIRTMem::ResetMemStateNoPeak(ctx, kind, mark);
        EXPECT_TRUE(zeroed(4000)) << static_cast<int>(kind);
    }
    // A permanent kind freed and used again starts with a fresh zero-filled block.
    MIRTMem::FreeMemKind(ctx, MemKind::permanent);
    void* p = nullptr;
    MIRTMem::Select(ctx, MemKind::permanent);
    MIRTMem::AllocateZeroed(ctx, p, 32);
    EXPECT_EQ(std::count(static_cast<char*>(p), static_cast<char*>(p) + 32, 0), 32);
}

TEST_F(Mem, StaleMarksAreRefused) {
    struct Case {
        const char* name;
        MemKind kind;
        // Produces a mark whose block the kind no longer holds. It is a plain function pointer, so
        // the lambdas capture nothing and receive the fixture as an argument.
        MIRTMem::MemState (*make)(Mem* t);
    };
    const Case cases[] = {
        {"kind freed", MemKind::working,
         [](Mem* t) {
             MIRTMem::MemState m;
             MIRTMem::GetMemState(t->ctx, MemKind::working, m);
             t->Alloc(MemKind::working, 64);
             MIRTMem::FreeMemKind(t->ctx, MemKind::working);
             return m;
         }},
        {"memory shut down", MemKind::working,
         [](Mem* t) {
             int32_t token = 0;
             MIRTMem::StartupMemory(t->ctx, token);
             MIRTMem::MemState m;
             MIRTMem::GetMemState(t->ctx, MemKind::working, m);
             // This is the only user, so the shutdown frees all memory, including the block the
             // mark was taken in.
             MIRTMem::ShutdownMemory(t->ctx, token);
             return m;
         }},
        {"unused block freed", MemKind::working,
         [](Mem* t) {
             MIRTMem::MemState outer, inner;
             MIRTMem::GetMemState(t->ctx, MemKind::working, outer);
             t->Alloc(MemKind::working, MIRTMem::kWorkingBlockSize * 4 / 5);
             t->Alloc(MemKind::working, MIRTMem::kWorkingBlockSize * 4 / 5);
             MIRTMem::GetMemState(t->ctx, MemKind::working, inner);  // in the second block
             // Releasing to the outer mark leaves the second block unused, and freeing unused
             // blocks then removes the one that inner points into.
             MIRTMem::ResetMemStateNoPeak(t->ctx, MemKind::working, outer);
             MIRTMem::FreeUnusedBlocks(t->ctx, MemKind::working);
             return inner;
         }},
        {"partition taken away", MemKind::permanent,
         [](Mem* t) {
             // Needs an empty permanent kind; the FreeMemKind at the end of each round of the loop
             // below sees to that.
             MIRTMem::FixMemKindSize(t->ctx, MemKind::permanent, 1000);
             MIRTMem::MemState m;
             MIRTMem::GetMemState(t->ctx, MemKind::permanent, m);
             void* addr = nullptr;
             int32_t size = 0;
             MIRTMem::LiberateFixedPartition(t->ctx, addr, size);
             // A liberated partition belongs to the caller, so the test has to give it back to the
             // heap itself.
             MIRTOS::HeapDeallocate(t->ctx, addr, static_cast<std::size_t>(size));
             return m;
         }},
        {"never taken", MemKind::working, [](Mem*) { return MIRTMem::MemState{}; }},
    };
    for (const Case& c : cases) {
        const MIRTMem::MemState stale = c.make(this);
        // Gives the kind a live block again, so the stale mark is refused while there is memory it
        // could be mistaken for.
        Alloc(c.kind, 16);
        const int64_t used = MIRTMem::BytesInUse(ctx, c.kind);
        int32_t peak = 0;
        auto [status, msg] = Run([&] { MIRTMem::ResetMemState(ctx, c.kind, stale, peak); });
        EXPECT_EQ(status, -9999) << c.name;
        EXPECT_EQ(msg, std::string("attempt to reset ") + (c.kind == MemKind::working ? "working" : "permanent") +
                           " memory to a mark whose block it no longer holds")
            << c.name;
        // The non-halting release leaves the kind as it is, too.
        EXPECT_FALSE(MIRTMem::ReleaseMark(ctx, c.kind, stale, peak)) << c.name;
        // Neither the halting nor the non-halting call may write the peak when it refuses a mark.
        EXPECT_EQ(peak, 0) << c.name;
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, c.kind), used) << c.name;
        // The kind must still be usable after the refusals, so it is made to hand out and hold
        // 4096 more bytes.
        std::memset(Alloc(c.kind, 4096), 0xAB, 4096);
        MIRTMem::FreeMemKind(ctx, c.kind);
    }

    // A live mark is released like ResetMemState releases it.
    MIRTMem::MemState mark;
    MIRTMem::GetMemState(ctx, MemKind::working, mark);
    Alloc(MemKind::working, 64);
    int32_t peak = 0;
    EXPECT_TRUE(MIRTMem::ReleaseMark(ctx, MemKind::working, mark, peak));
    // The peak is 64 although the last case used over 4096 bytes of this kind: freeing a kind also
    // starts its peak afresh.
    EXPECT_EQ(peak, 64);
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MemKind::working), mark.bytesInUse);
    // Unlike GetMemState and ResetMemState, which halt for the dynamic kind, ReleaseMark just
    // answers false.
    EXPECT_FALSE(MIRTMem::ReleaseMark(ctx, MemKind::dynamic, mark, peak));
}

// A dynamic cell of the given total size, free, between cells in use.
void* MakeFreeCell(Mem* t, int64_t cellSize, void*& guard) {
    // The size must be one that CellFor can produce, or rounding would give another cell; the
    // check two lines down catches that.
    void* p = t->Alloc(MemKind::dynamic, static_cast<std::size_t>(cellSize - kCellHeaderSize));
    // The guard keeps the hole from merging with the free rest of the block on its right.
    guard = t->Alloc(MemKind::dynamic, 1000);  // too large for any earlier hole
    EXPECT_EQ(-CellOf(p)->size, cellSize);
    // Free sets its argument to nil, so a copy is freed and p still names the hole.
    void* q = p;
    t->Free(q);
    return p;
}

TEST_F(Mem, FirstFitTakesExactCellsSplitsLargeOnesAndSkipsTheRest) {
    const int64_t need = CellFor(100);
    ASSERT_EQ(need, RoundUp8(100) + kCellHeaderSize);
    struct Case {
        int64_t freeSize;
        const char* outcome;
    };
    // Sizes only grow from case to case, so a hole left over from a skipped case is too small for
    // the next hole's cell and cannot be picked for it. Remainders from 8 up to just below
    // kMinSplitRemainder make the search pass the cell by, although the request would fit.
    std::vector<Case> cases{{need, "whole"}};
    for (int64_t s = need + 8; s < need + MIRTMem::kMinSplitRemainder; s += 8) cases.push_back({s, "skipped"});
    cases.push_back({need + MIRTMem::kMinSplitRemainder, "split"});
    cases.push_back({need + 200, "split"});

    for (const Case& c : cases) {
        void* guard = nullptr;
        void* hole = MakeFreeCell(this, c.freeSize, guard);
        void* p = Alloc(MemKind::dynamic, 100);
        // Another address means the hole was passed over; the same address with the full size
        // means it was taken whole; anything smaller means it was split.
        const std::string outcome = p != hole ? "skipped" : -CellOf(p)->size == c.freeSize ? "whole" : "split";
        EXPECT_EQ(outcome, c.outcome) << c.freeSize;
        if (outcome == "split") {
            EXPECT_EQ(-CellOf(p)->size, need);
            Cell* rest = RightOf(CellOf(p));
            // The positive size shows that the rest is free. The request gets the front part, and
            // the left links on both sides of the cut have to be renewed.
            EXPECT_EQ(rest->size, c.freeSize - need);
            EXPECT_EQ(rest->left, CellOf(p));
            EXPECT_EQ(RightOf(rest)->left, rest);
        }
    }
}

TEST_F(Mem, FreeingNeighboursInAnyOrderMergesThemIntoOneCell) {
    const std::vector<std::vector<int>> orders{{1, 0, 2}, {0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 2, 0}, {2, 0, 1}};
    // Covers all six orders, so each way of merging occurs: with the left neighbour, the right
    // one, both or neither. The cells before and after stay in use and bound the merge.
    for (const auto& order : orders) {
        void* before = Alloc(MemKind::dynamic, 24);
        void* cells[3] = {Alloc(MemKind::dynamic, 40), Alloc(MemKind::dynamic, 64), Alloc(MemKind::dynamic, 16)};
        void* after = Alloc(MemKind::dynamic, 24);
        // Headers count too, as each merged cell's header becomes plain space inside the one free
        // cell.
        const int64_t total = CellFor(40) + CellFor(64) + CellFor(16);
        const int64_t used = MIRTMem::BytesInUse(ctx, MemKind::dynamic);
        for (int i : order) Free(cells[i]);
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MemKind::dynamic), used - total);
        Cell* merged = RightOf(CellOf(before));
        EXPECT_EQ(merged->size, total) << order[0] << order[1] << order[2];
        EXPECT_EQ(RightOf(merged), CellOf(after));
        EXPECT_EQ(CellOf(after)->left, merged);
        EXPECT_EQ(merged->next->prev, merged);
        EXPECT_EQ(merged->prev->next, merged);
        // The merged cell is taken whole by a request of its size.
        EXPECT_EQ(Alloc(MemKind::dynamic, static_cast<std::size_t>(total - kCellHeaderSize)),
                  reinterpret_cast<unsigned char*>(merged) + kCellHeaderSize);
    }
}

TEST_F(Mem, LargeDynamicRequestGetsItsOwnBlock) {
    struct Case {
        std::size_t payload;
        int64_t block;  // 0: the request fits the default block
    };
    // The largest cell a default block can hold: the block less the sentinel at each end.
    const int64_t limit = MIRTMem::kDynamicBlockSize - 2 * kSentinelSize;
    // With the first block filled, the next request has to go to the heap whatever its size.
    Alloc(MemKind::dynamic, static_cast<std::size_t>(limit - kCellHeaderSize));  // takes the first block whole
    // A cell above the limit gets a block of one and a half times its size, rounded up to 8, plus
    // the two sentinels. The limit itself still gets a default block. What remains of the larger
    // blocks is only about half a cell, too little for the requests after them.
    for (const Case& c : {Case{100000, RoundUp8(CellFor(100000) * 3 / 2) + 2 * kSentinelSize},
                          Case{static_cast<std::size_t>(limit - kCellHeaderSize + 8),
                               RoundUp8(CellFor(limit - kCellHeaderSize + 8) * 3 / 2) + 2 * kSentinelSize},
                          Case{static_cast<std::size_t>(limit - kCellHeaderSize), 0}}) {
        const std::size_t requests = heap.blocks.size();
        const int64_t used = MIRTMem::BytesInUse(ctx, MemKind::dynamic);
        void* p = Alloc(MemKind::dynamic, c.payload);
        ASSERT_EQ(heap.blocks.size(), requests + 2) << c.payload;
        const int64_t expected = c.block != 0 ? c.block : MIRTMem::kDynamicBlockSize;
        EXPECT_EQ(static_cast<int64_t>(heap.blocks[requests].second), expected) << c.payload;
        // A fresh block's free cell is split only when a whole free cell would remain.
        const int64_t cell = -CellOf(p)->size;
        const int64_t freeCell = expected - 2 * kSentinelSize;
        // The threshold in a new block is kSentinelSize, not the kMinSplitRemainder of the
        // ordinary search. A smaller rest goes to the request, so the cell can be larger than
        // CellFor says.
        EXPECT_EQ(cell, freeCell - CellFor(c.payload) >= kSentinelSize ? CellFor(c.payload) : freeCell);
        // Both sentinels of a new block count as bytes in use, even though nobody was handed them.
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MemKind::dynamic), used + cell + 2 * kSentinelSize);
        std::memset(p, 0xAB, c.payload);
    }
}

TEST_F(Mem, HeapFailureSetsTheOverflowSwitchForGood) {
    // The block's data fails, or its data is obtained and its header fails (the data goes back).
    for (int32_t okBeforeFailing : {0, 1}) {
        // The overflow switch lasts as long as the instance, so each round needs a new one.
        m2_defs::DisposeInstance(ctx);
        ctx = m2_defs::NewInstance();
        MIRTMem::Init(ctx);
        MIRTMem::SetHeapSource(ctx, &LoggingSource);
        heap.okBeforeFailing = okBeforeFailing;
        // Exhaustion gives status -109, while misuse of the interface gives -9999.
        auto [status, msg] = Run([&] { Alloc(MemKind::working, 16); });
        EXPECT_EQ(status, -109);
        EXPECT_EQ(msg, "failed to allocate new working memory block of size 100000\n");
        // The heap would serve requests again, yet both other kinds still fail: the switch blocks
        // the whole instance, not just the kind that ran out.
        heap.okBeforeFailing = -1;
        for (MemKind kind : {MemKind::dynamic, MemKind::permanent}) {
            std::tie(status, msg) = Run([&] { Alloc(kind, 16); });
            EXPECT_EQ(status, -109);
            EXPECT_EQ(msg, "failed to allocate new memory cell after previous memory overflow\n");
        }
        // Deallocate changes nothing once the switch is set.
        int dummy = 0;
        void* p = &dummy;
        MIRTMem::Select(ctx, MemKind::dynamic);
        // The address never came from the manager, so acting on it would do harm. The pointer
        // stays set and the selector keeps the value 3 of the dynamic kind instead of being reset.
        EXPECT_EQ(Run([&] { MIRTMem::Deallocate(ctx, p, 0); }).first, 0);
        EXPECT_EQ(p, &dummy);
        EXPECT_EQ(Selector(), 3);
    }
}

TEST_F(Mem, OversizedRequestIsAnExhaustion) {
    // 2^40 bytes do not fit a 32-bit size, so the message reports the largest one, 2147483647.
    auto [status, msg] = Run([&] { Alloc(MemKind::dynamic, std::size_t{1} << 40); });
    EXPECT_EQ(status, -109);
    EXPECT_EQ(msg, "failed to allocate new dynamic memory block of size 2147483647\n");
}

TEST_F(Mem, FixedPartitionHoldsOneBlockAndCanBeTakenAway) {
    Alloc(MemKind::permanent, 8);
    auto [status, msg] = Run([&] { MIRTMem::FixMemKindSize(ctx, MemKind::permanent, 1000); });
    EXPECT_EQ(status, -9999);
    EXPECT_EQ(msg, "attempt to fix size of nonempty permanent memory; partition must be empty");
    MIRTMem::FreeMemKind(ctx, MemKind::permanent);
    EXPECT_TRUE(MIRTMem::IsPermanentMemEmpty(ctx));

    MIRTMem::FixMemKindSize(ctx, MemKind::permanent, 1000);
    auto* p = static_cast<unsigned char*>(Alloc(MemKind::permanent, 600));
    // Only 400 of the 1000 bytes are left. An ordinary permanent kind would add a block here; a
    // fixed one halts.
    std::tie(status, msg) = Run([&] { Alloc(MemKind::permanent, 600); });
    EXPECT_EQ(status, -109);
    EXPECT_EQ(msg, "attempt to enlarge fixed-size permanent memory");
    EXPECT_FALSE(MIRTMem::IsPermanentMemEmpty(ctx));

    void* addr = nullptr;
    int32_t size = 0;
    // Ownership of the block passes to the test, which hands the same block back with
    // CreateFixedPartition below.
    MIRTMem::LiberateFixedPartition(ctx, addr, size);
    EXPECT_EQ(addr, p);
    EXPECT_EQ(size, 1000);
    EXPECT_TRUE(MIRTMem::IsPermanentMemEmpty(ctx));

    // The block goes back to the permanent kind as a full partition.
    MIRTMem::CreateFixedPartition(ctx, MemKind::permanent, addr, size);
    // The whole block counts as used, so even a request of 8 bytes halts.
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MemKind::permanent), 1000);
    std::tie(status, msg) = Run([&] { Alloc(MemKind::permanent, 8); });
    EXPECT_EQ(msg, "attempt to enlarge fixed-size permanent memory");
    std::tie(status, msg) = Run([&] { MIRTMem::CreateFixedPartition(ctx, MemKind::permanent, addr, size); });
    EXPECT_EQ(status, -109);
    EXPECT_EQ(msg, "failed to create fixed memory partition from image data (partition already initialized)\n");
}

TEST_F(Mem, PartitionMisuseHalts) {
    struct Case {
        const char* name;
        void (*op)(InstanceContext*);
        int32_t code;
        const char* msg;
    };
    const Case cases[] = {
        {"liberate unused", [](InstanceContext* c) { void* a; int32_t s; MIRTMem::LiberateFixedPartition(c, a, s); },
         -9999, "failed to liberate fixed memory partition (not initialized)\n"},
        {"liberate unfixed",
         [](InstanceContext* c) {
             void* p = nullptr;
             MIRTMem::Select(c, MemKind::permanent);
             MIRTMem::Allocate(c, p, 8);
             void* a;
             int32_t s;
             MIRTMem::LiberateFixedPartition(c, a, s);
         },
         -9999, "failed to liberate fixed memory partition (unsuitable memory structure)\n"},
        {"create random", [](InstanceContext* c) { MIRTMem::CreateFixedPartition(c, MemKind::dynamic, nullptr, 64); },
         -9999, "fixed memory partition can only be created for stack-like memory\n"},
        {"create without heap",
         [](InstanceContext* c) {
             // The partition's data is the caller's image, so the header is the only heap request
             // and a count of 0 makes exactly that one fail.
             g_heap->okBeforeFailing = 0;
             static unsigned char image[64];
             MIRTMem::CreateFixedPartition(c, MemKind::permanent, image, 64);
         },
         -109, "failed to create descriptor for fixed permanent memory\n"},
    };
    for (const Case& c : cases) {
        auto [status, msg] = Run([&] { c.op(ctx); });
        EXPECT_EQ(status, c.code) << c.name;
        EXPECT_EQ(msg, c.msg) << c.name;
        // Restores the heap for the next case, and the line after it clears whatever permanent
        // memory the case left, because several cases expect that kind unused.
        heap.okBeforeFailing = -1;
        MIRTMem::FreeMemKind(ctx, MemKind::permanent);
    }
}

TEST_F(Mem, ShutdownNeedsTheTokenAndTheLastUser) {
    int32_t t1 = 0, t2 = 0;
    MIRTMem::StartupMemory(ctx, t1);
    MIRTMem::StartupMemory(ctx, t2);
    EXPECT_GT(t1, 0);
    // Both users get the same token, so it identifies the running memory and not the user.
    EXPECT_EQ(t1, t2);
    Alloc(MemKind::permanent, 64);

    int32_t wrong = t1 + 1;
    MIRTOS::SetTraceSwitch(ctx, true);
    // Drops earlier output so that the comparison sees the refusal alone.
    console.Take();
    MIRTMem::ShutdownMemory(ctx, wrong);
    // The caller's token is cleared even when it is refused. The refused call does not count as a
    // user leaving, otherwise the shutdown with t1 would already free the memory.
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(console.Take(), "illegal attempt to shut down memory\n");
    MIRTMem::ShutdownMemory(ctx, t1);
    EXPECT_EQ(t1, 0);
    EXPECT_FALSE(MIRTMem::IsPermanentMemEmpty(ctx));
    MIRTMem::ShutdownMemory(ctx, t2);
    EXPECT_TRUE(MIRTMem::IsPermanentMemEmpty(ctx));
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MemKind::dynamic), 0);
}

// Walks every block of the dynamic kind and checks the boundary tags, the free
// list and the contents of every live cell against the shadow model.
void CheckDynamicHeap(InstanceContext* ctx, const HeapLog& heap, const std::map<unsigned char*, int64_t>& live,
                      const std::map<unsigned char*, unsigned char>& fill) {
    std::set<Cell*> freeInBlocks;
    std::set<unsigned char*> liveSeen;
    Cell* head = nullptr;
    int64_t used = 0;
    // Every logged block must be a dynamic one that is still held, because the walk reads its
    // memory directly.
    for (const auto& [data, size] : heap.blocks) {
        if (size == 24) continue;  // a block header
        auto* start = reinterpret_cast<Cell*>(data);
        ASSERT_EQ(start->size, 0);
        ASSERT_EQ(start->left, nullptr);
        // The start sentinel of the first block doubles as the head of the free list that is
        // followed further down.
        if (head == nullptr) head = start;
        used += 2 * kSentinelSize;
        Cell* prev = start;
        Cell* c = reinterpret_cast<Cell*>(static_cast<unsigned char*>(data) + kSentinelSize);
        bool prevFree = false;
        while (c->size != 0) {
            ASSERT_EQ(c->left, prev);
            const bool isFree = c->size > 0;
            // Freeing merges neighbours at once, so two free cells side by side mean a missed
            // merge.
            ASSERT_FALSE(isFree && prevFree) << "two neighbouring free cells";
            if (isFree) {
                freeInBlocks.insert(c);
            } else {
                auto* payload = reinterpret_cast<unsigned char*>(c) + kCellHeaderSize;
                auto it = live.find(payload);
                ASSERT_NE(it, live.end()) << "a cell in use that nobody holds";
                // A cell may exceed its request, through rounding, the minimum size or a rest too
                // small to split off.
                ASSERT_GE(-c->size, it->second + kCellHeaderSize);
                const unsigned char f = fill.at(payload);
                for (int64_t i = 0; i < it->second; ++i) ASSERT_EQ(payload[i], f);
                liveSeen.insert(payload);
                used += -c->size;
            }
            prevFree = isFree;
            prev = c;
            c = RightOf(c);
        }
        ASSERT_EQ(c->left, prev);
        // The end sentinel must close the block exactly, with the size taken down to a multiple of
        // 8; a block of 100004 bytes would end at 100000.
        ASSERT_EQ(reinterpret_cast<unsigned char*>(c) + kSentinelSize,
                  static_cast<unsigned char*>(data) + (size & ~std::size_t{7}));
    }
    // Every cell in use was found in live, so equal counts mean that no live cell is missing from
    // the blocks.
    ASSERT_EQ(liveSeen.size(), live.size());
    ASSERT_EQ(used, MIRTMem::BytesInUse(ctx, MemKind::dynamic));
    std::set<Cell*> inList;
    // The list ends at a sentinel, whose size is 0. At least one block has to exist, or head would
    // be null.
    for (Cell* c = head->next; c->size != 0; c = c->next) {
        ASSERT_EQ(c->next->prev, c);
        // A cell met twice fails here, which also ends the walk if the list runs in a circle.
        ASSERT_TRUE(inList.insert(c).second);
    }
    ASSERT_EQ(inList, freeInBlocks);
}

TEST_F(Mem, RandomAllocationsKeepCellsAndTagsIntact) {
    std::mt19937 rng(12345);
    std::map<unsigned char*, int64_t> live;
    std::map<unsigned char*, unsigned char> fill;
    std::vector<unsigned char*> order;
    for (int step = 0; step < 4000; ++step) {
        // With 55 allocations to 45 frees in a hundred steps the heap slowly grows, while holes
        // keep opening up between live cells.
        const bool allocate = order.empty() || rng() % 100 < 55;
        if (allocate) {
            // About one request in fifty is between 60000 and 149999 bytes and often needs a new
            // block; the others are 0 to 299 bytes.
            const int64_t size = rng() % 50 == 0 ? 60000 + rng() % 90000 : rng() % 300;
            auto* p = static_cast<unsigned char*>(Alloc(MemKind::dynamic, static_cast<std::size_t>(size)));
            const auto f = static_cast<unsigned char>(rng());
            std::memset(p, f, static_cast<std::size_t>(size));
            // The insertion fails if an address is handed out while a live cell still has it.
            ASSERT_TRUE(live.emplace(p, size).second);
            fill[p] = f;
            order.push_back(p);
        } else {
            const std::size_t i = rng() % order.size();
            // Read before the slot is overwritten with the last entry, which removes it without
            // shifting the others.
            void* p = order[i];
            live.erase(order[i]);
            fill.erase(order[i]);
            order[i] = order.back();
            order.pop_back();
            Free(p);
        }
        if (step % 97 == 0) {
            // An ASSERT inside the helper leaves only the helper, so this wrapper is what stops
            // the test.
            ASSERT_NO_FATAL_FAILURE(CheckDynamicHeap(ctx, heap, live, fill)) << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(CheckDynamicHeap(ctx, heap, live, fill));
}

TEST_F(Mem, FreeingACellTwiceHalts) {
    void* p = Alloc(MemKind::dynamic, 32);
    // Free sets p to nil, and freeing nil does nothing, so the second attempt needs the old
    // address. Its header still lies inside a held block and no longer has the negative size of a
    // cell in use.
    void* copy = p;
    Free(p);
    auto [status, msg] = Run([&] { Free(copy); });
    EXPECT_EQ(status, -9999);
    EXPECT_EQ(msg, "attempt to dispose of dynamic memory cell that is not in use");
}

// The dynamic kind as its rules describe it, with nothing but a list that is
// walked first-fit: every cell and sentinel by address, and the free list in
// its order. New blocks take their addresses from the heap log.
class PlainDynamicModel {
public:
    explicit PlainDynamicModel(const HeapLog& heap) : heap_(heap) {}

    // The address a request of size bytes must get; requests is the heap log's length before it.
    uintptr_t Allocate(int64_t size, std::size_t requests) {
        const int64_t need = CellFor(size);
        for (auto it = list_.begin(); it != list_.end(); ++it) {
            const int64_t s = cells_.at(*it).size;
            // The first exact or splittable cell wins. A cell that is larger by less than
            // kMinSplitRemainder is passed over.
            if (s == need) return Take(it, need, false);
            if (s >= need + MIRTMem::kMinSplitRemainder) return Take(it, need, true);
        }
        const int64_t limit = MIRTMem::kDynamicBlockSize - 2 * kSentinelSize;
        const int64_t blockSize =
            need > limit ? RoundUp8(need * 3 / 2) + 2 * kSentinelSize : MIRTMem::kDynamicBlockSize;
        // The block's data is the first of the two heap requests (data, then header).
        if (heap_.blocks.size() != requests + 2 || static_cast<int64_t>(heap_.blocks[requests].second) != blockSize) {
            ADD_FAILURE() << "expected a new block of " << blockSize << " bytes";
            return 0;
        }
        const auto base = reinterpret_cast<uintptr_t>(heap_.blocks[requests].first);
        // Sentinels are stored as cells that are not free, so every real cell has a neighbour on
        // both sides and no merge crosses a block's end.
        cells_[base] = {0, false};
        cells_[base + kSentinelSize] = {blockSize - 2 * kSentinelSize, true};
        cells_[base + static_cast<uintptr_t>(blockSize - kSentinelSize)] = {0, false};
        // A new block's cell goes to the front, so later searches try it before the older holes.
        list_.push_front(base + kSentinelSize);
        where_[base + kSentinelSize] = list_.begin();
        used += 2 * kSentinelSize;
        return Take(list_.begin(), need, blockSize - 2 * kSentinelSize - need >= kSentinelSize);
    }

    void Free(uintptr_t p) {
        const uintptr_t c = p - kCellHeaderSize;
        auto at = cells_.find(c);
        const int64_t size = at->second.size;
        used -= size;
        // The map is ordered by address, so the entry before this one is the left neighbour and
        // the one at c + size is the right.
        auto left = std::prev(at);
        auto right = cells_.find(c + static_cast<uintptr_t>(size));
        const bool leftFree = left->second.free;
        const bool rightFree = right->second.free;
        // The left cell grows where it is and keeps its place in the free list.
        if (leftFree && !rightFree) {
            left->second.size += size;
            cells_.erase(at);
        } else if (leftFree) {
            left->second.size += size + right->second.size;
            list_.erase(where_.at(right->first));
            where_.erase(right->first);
            cells_.erase(at);
            cells_.erase(right);
        } else if (rightFree) {
            at->second = {size + right->second.size, true};
            auto place = where_.at(right->first);
            *place = c;
            where_[c] = place;
            where_.erase(right->first);
            cells_.erase(right);
        } else {
            // Only a cell without a free neighbour goes to the front of the list.
            at->second.free = true;
            list_.push_front(c);
            where_[c] = list_.begin();
        }
    }

    // Counts headers and sentinels as BytesInUse does. The sentinels' share is added with each
    // block and never taken off, since freeing cells gives no block back.
    int64_t used = 0;
    int64_t peak = 0;

private:
    struct ModelCell {
        // Positive for used and free cells alike; the flag carries the state that the real header
        // puts into the sign.
        int64_t size;  // 0 for a sentinel
        bool free;
    };

    uintptr_t Take(std::list<uintptr_t>::iterator it, int64_t need, bool split) {
        const uintptr_t c = *it;
        // This reference stays valid while the rest is inserted, because a map does not move its
        // elements.
        ModelCell& cell = cells_.at(c);
        if (split) {
            const uintptr_t rest = c + static_cast<uintptr_t>(need);
            // The rest is computed before the cell's size is cut to need. It then takes over the
            // cell's list entry, so the search order does not change.
            cells_[rest] = {cell.size - need, true};
            *it = rest;
            where_[rest] = it;
            cell.size = need;
        } else {
            list_.erase(it);
        }
        where_.erase(c);
        cell.free = false;
        // Adds the cell's actual size, which exceeds need when a new block's small rest was not
        // split off.
        used += cell.size;
        peak = std::max(peak, used);
        return c + kCellHeaderSize;
    }

    const HeapLog& heap_;
    std::map<uintptr_t, ModelCell> cells_;
    std::list<uintptr_t> list_;
    // Holds the list position of each free cell, so a merge reaches its neighbour's entry without
    // a search. List iterators survive insertions and removals of other entries.
    std::map<uintptr_t, std::list<uintptr_t>::iterator> where_;
};

TEST_F(Mem, DynamicCellsAreThoseOfAPlainFirstFitSearch) {
    // Frees go at random, oldest first or newest first, switching every few hundred
    // steps; now and then everything is freed, so the free list gets short again
    // (down to one cell per block when the sizes stay small).
    enum class Order { random, oldest, newest };
    struct Mix {
        uint32_t seed;
        bool blockSizes;  // often sizes that need new blocks or blocks of their own, else rarely
    };
    for (const Mix& mix : {Mix{1, true}, Mix{2, true}, Mix{3, false}, Mix{4, false}}) {
        m2_defs::DisposeInstance(ctx);
        ctx = m2_defs::NewInstance();
        MIRTMem::Init(ctx);
        MIRTMem::SetHeapSource(ctx, &LoggingSource);
        // The logged blocks went back to the heap with the old instance, so the new model starts
        // with an empty log.
        heap.blocks.clear();
        PlainDynamicModel model(heap);
        std::mt19937 rng(mix.seed);
        std::deque<void*> live;  // in allocation order
        Order order = Order::random;
        for (int step = 0; step < 25000; ++step) {
            if (step % 400 == 0) order = static_cast<Order>(rng() % 3);
            // The last 500 of every 2500 steps only free, unless nothing is live. At 52
            // allocations in a hundred, the 2000 steps before add about 80 cells net, so the drain
            // normally reaches empty.
            const bool drain = step % 2500 >= 2000;
            if (live.empty() || (!drain && rng() % 100 < 52)) {
                // In the mixes without block sizes r is 0 and gives 0 to 256 bytes, except about
                // once in a thousand requests, when 95 picks the range from 20000 to 99899.
                const uint32_t r = mix.blockSizes ? rng() % 100 : rng() % 1000 == 0 ? 95 : 0;
                const int64_t size = r < 70   ? rng() % 257          // item-sized records
                                     : r < 85 ? 257 + rng() % 2800   // up to the groups of single sizes and past them
                                     : r < 93 ? 3000 + rng() % 17000
                                     : r < 97 ? 20000 + rng() % 79900  // often a new block of the default size
                                              : 99900 + rng() % 200000;  // a block of its own
                // Taken before the allocation, so that it is the index of the data request if a
                // new block is needed.
                const std::size_t requests = heap.blocks.size();
                void* p = Alloc(MemKind::dynamic, static_cast<std::size_t>(size));
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p), model.Allocate(size, requests)) << mix.seed << " " << step;
                live.push_back(p);
            } else {
                const std::size_t i = order == Order::oldest   ? 0
                                      : order == Order::newest ? live.size() - 1
                                                               : rng() % live.size();
                void* p = live[i];
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
                // The model needs the address first, because Free sets p to nil.
                model.Free(reinterpret_cast<uintptr_t>(p));
                Free(p);
            }
            // Comparing after every step ties a difference to the one call that caused it.
            ASSERT_EQ(MIRTMem::BytesInUse(ctx, MemKind::dynamic), model.used) << mix.seed << " " << step;
            ASSERT_EQ(MIRTMem::PeakBytesInUse(ctx, MemKind::dynamic), model.peak) << mix.seed << " " << step;
        }
    }
}

}  // namespace
}  // namespace mirt
