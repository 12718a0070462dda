#include "runtime/MIRTMem.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "runtime/MIRTErr.h"
#include "runtime/MIRTMemIndex.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTMem {

namespace {

constexpr int32_t kNameMax = 20;
// Larger requests cannot be described by a 32-bit block size.
constexpr std::size_t kMaxRequest = static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) - 64;

// One block of a kind, taken from the process heap.
// serial tells a block apart from a later one that the process heap put at
// the same address, so a stale mark is never taken for a live one.
struct MemBlock {
    MemBlock* next;
    unsigned char* data;
    int32_t size;
    uint32_t serial;
};
static_assert(sizeof(MemBlock) == 24);

struct KindDescr {
    char name[kNameMax + 1];
    int32_t fixedSize;  // 0: default size, any number of blocks
    int32_t fillMode;   // 1: the first block is zero-filled
    MemBlock* first;
    MemBlock* last;
    int64_t bytesInUse;
    int64_t peak;
    bool random;
    // stack-like kinds
    MemBlock* current;
    int64_t offset;
    // the random kind: head and tail of the free list
    Cell* startSentinel;
    Cell* endSentinel;
    // The zero-filled first block and the offset from which its bytes were never handed out.
    MemBlock* zeroBlock;
    int64_t zeroFrom;
};

struct Vars {
    KindDescr kinds[kKindCount];
    bool initialised[kKindCount];
    int32_t userCount;
    bool overflow;
    HeapSource source;
    bool lastFresh;       // the last allocation lay in never used bytes of a zero-filled block
    uint32_t lastSerial;  // of the newest block header
    FreeIndex freeIndex;  // of the random kind's free list
};

constexpr const char* kKindNames[kKindCount] = {"illegal", "permanent", "working", "dynamic"};
constexpr int32_t kDefaultSizes[kKindCount] = {0, kPermanentBlockSize, kWorkingBlockSize, kDynamicBlockSize};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTMem); }
Shared& S(InstanceContext* ctx) { return m2_defs::SharedBlock<Shared>(ctx, ModuleId::MIRTMem); }

int64_t RoundUp8(int64_t n) { return (n + 7) & ~static_cast<int64_t>(7); }

int32_t Clamp32(int64_t n) {
    return static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
}

Cell* CellAt(void* base, int64_t offset) {
    return reinterpret_cast<Cell*>(static_cast<unsigned char*>(base) + offset);
}

void ResetDescr(KindDescr& d, int32_t k) {
    d.fixedSize = 0;
    d.fillMode = k == static_cast<int32_t>(MemKind::permanent) ? 1 : 0;
    d.first = d.last = d.current = nullptr;
    d.bytesInUse = d.peak = 0;
    d.offset = 0;
    d.startSentinel = d.endSentinel = nullptr;
    d.zeroBlock = nullptr;
    d.zeroFrom = 0;
}

void InitMem(InstanceContext* ctx) {
    Vars& v = V(ctx);
    v.userCount = 0;
    v.overflow = false;
    v.source = &MIRTOS::HeapAllocate;
    for (int32_t k = 0; k < kKindCount; ++k) {
        KindDescr& d = v.kinds[k];
        std::strncpy(d.name, kKindNames[k], kNameMax);
        d.name[kNameMax] = '\0';
        d.random = k == static_cast<int32_t>(MemKind::dynamic);
        ResetDescr(d, k);
        v.initialised[k] = false;
    }
    S(ctx).selector = 0;
}

// Frees every kind, so that memory still held goes back to the process heap.
void Terminate(InstanceContext* ctx) {
    for (int32_t k = 0; k < kKindCount; ++k) FreeMemKind(ctx, static_cast<MemKind>(k));
}

// The index of a kind given as an argument; halts for a value outside 0..3.
int32_t KindIndex(InstanceContext* ctx, MemKind kind) {
    const int32_t k = static_cast<int32_t>(kind);
    if (k < 0 || k >= kKindCount) {
        MIRTOS::Halt(ctx, MIRTErr::kInternal, "illegal memory kind %d", {}, {}, {}, k);
        return 0;
    }
    return k;
}

// The stack-like kind of a mark operation.
KindDescr& StackKind(InstanceContext* ctx, MemKind kind, int32_t& k) {
    k = KindIndex(ctx, kind);
    KindDescr& d = V(ctx).kinds[k];
    if (k == 0 || d.random) MIRTOS::Halt(ctx, MIRTErr::kInternal, "illegal attempt to mark %s memory", d.name);
    return d;
}

// Appends a block of size bytes to the kind's list.
MemBlock* AddBlock(InstanceContext* ctx, int32_t k, int64_t size, bool zeroFill) {
    Vars& v = V(ctx);
    KindDescr& d = v.kinds[k];
    if (d.fixedSize > 0 && v.initialised[k] && d.first != nullptr) {
        MIRTOS::Halt(ctx, MIRTErr::kMemory, "attempt to enlarge fixed-size %s memory", d.name);
    }
    void* data = nullptr;
    void* header = nullptr;
    // A block size must fit its 32-bit field; a larger one fails like an exhausted heap.
    // A zero-filled block from the process heap is asked for zeroed: the heap hands out fresh pages
    // as they are, so a large block costs no fill and only the pages used become resident.
    const bool zeroedByHeap = zeroFill && v.source == &MIRTOS::HeapAllocate;
    if (size <= std::numeric_limits<int32_t>::max()) {
        (zeroedByHeap ? &MIRTOS::HeapAllocateZeroed : v.source)(ctx, data, static_cast<std::size_t>(size));
    }
    if (data != nullptr) v.source(ctx, header, sizeof(MemBlock));
    if (data == nullptr || header == nullptr) {
        if (data != nullptr) MIRTOS::HeapDeallocate(ctx, data, static_cast<std::size_t>(size));
        if (header != nullptr) MIRTOS::HeapDeallocate(ctx, header, sizeof(MemBlock));
        v.overflow = true;
        MIRTOS::Halt(ctx, MIRTErr::kMemory, "failed to allocate new %s memory block of size %d\n", d.name, {}, {},
                     Clamp32(size));
    }
    if (zeroFill && !zeroedByHeap) std::memset(data, 0, static_cast<std::size_t>(size));
    auto* b = new (header) MemBlock{nullptr, static_cast<unsigned char*>(data), static_cast<int32_t>(size),
                                    ++v.lastSerial};
    if (d.last != nullptr) {
        d.last->next = b;
    } else {
        d.first = b;
    }
    d.last = b;
    return b;
}

// Returns the blocks from b to the end of its list to the process heap (data of size 0 is not owned).
void FreeBlocks(InstanceContext* ctx, MemBlock* b) {
    while (b != nullptr) {
        MemBlock* next = b->next;
        if (b->size != 0) {
            void* data = b->data;
            MIRTOS::HeapDeallocate(ctx, data, static_cast<std::size_t>(b->size));
        }
        void* header = b;
        MIRTOS::HeapDeallocate(ctx, header, sizeof(MemBlock));
        b = next;
    }
}

// Inserts c at the head of the free list, right after the start sentinel.
void PushFront(KindDescr& d, FreeIndex& index, Cell* c) {
    Cell* head = d.startSentinel;
    c->prev = head;
    c->next = head->next;
    head->next->prev = c;
    head->next = c;
    index.AddAtHead(c);
}

// c takes the place of old (indexed with oldSize bytes) in the free list.
void TakePlace(FreeIndex& index, Cell* c, Cell* old, int64_t oldSize) {
    index.Replace(old, oldSize, c);
    c->next = old->next;
    c->prev = old->prev;
    c->prev->next = c;
    c->next->prev = c;
}

void Unlink(FreeIndex& index, Cell* c, int64_t size) {
    index.Remove(c, size);
    c->prev->next = c->next;
    c->next->prev = c->prev;
}

// Lays sentinels and one free cell into a block of the random kind and links the cell into the free list.
Cell* InstallBlock(KindDescr& d, FreeIndex& index, MemBlock* b) {
    const int64_t usable = b->size & ~static_cast<int64_t>(7);
    Cell* start = CellAt(b->data, 0);
    Cell* cell = CellAt(b->data, kSentinelSize);
    Cell* end = CellAt(b->data, usable - kSentinelSize);
    *start = Cell{0, 0, nullptr, nullptr, nullptr};
    *end = Cell{0, 0, cell, nullptr, nullptr};
    cell->size = static_cast<int32_t>(usable - 2 * kSentinelSize);
    cell->left = start;
    if (d.startSentinel == nullptr) {
        d.startSentinel = start;
        d.endSentinel = end;
        start->next = end;
        end->prev = start;
    }
    PushFront(d, index, cell);
    d.bytesInUse += 2 * kSentinelSize;
    return cell;
}

// Blocks of the random kind must hold two sentinels and a smallest free cell.
int64_t RandomBlockSize(int64_t size) { return std::max<int64_t>(size, 3 * kSentinelSize); }

void InitKind(InstanceContext* ctx, int32_t k) {
    Vars& v = V(ctx);
    KindDescr& d = v.kinds[k];
    int64_t size = d.fixedSize > 0 ? d.fixedSize : kDefaultSizes[k];
    if (d.random) size = RandomBlockSize(size);
    MemBlock* b = AddBlock(ctx, k, size, d.fillMode == 1);
    if (d.random) {
        InstallBlock(d, v.freeIndex, b);
    } else {
        d.current = b;
        d.offset = 0;
        if (d.fillMode == 1) {
            d.zeroBlock = b;
            d.zeroFrom = 0;
        }
    }
    v.initialised[k] = true;
}

// TRUE when the mark's block is one of the kind's blocks (found by address
// alone, since a stale mark's block may have gone back to the process heap).
bool OwnsBlock(const KindDescr& d, const MemState& state) {
    for (const MemBlock* b = d.first; b != nullptr; b = b->next) {
        if (b == state.block) return b->serial == state.blockSerial;
    }
    return false;
}

// Moves the stack-like kind back to the mark after raising peak to the bytes in use.
void ResetTo(KindDescr& d, const MemState& state, int32_t& peak) {
    peak = std::max(peak, Clamp32(d.bytesInUse));
    d.current = static_cast<MemBlock*>(state.block);
    d.offset = state.offset;
    d.bytesInUse = state.bytesInUse;
}

void* AllocateStack(InstanceContext* ctx, int32_t k, int64_t n) {
    KindDescr& d = V(ctx).kinds[k];
    MemBlock* b = d.current;
    int64_t offset = d.offset;
    while (b != nullptr && offset + n > b->size) {
        b = b->next;
        offset = 0;
    }
    if (b == nullptr) {
        b = AddBlock(ctx, k, std::max<int64_t>(kDefaultSizes[k], n), false);
        offset = 0;
    }
    Vars& v = V(ctx);
    v.lastFresh = b == d.zeroBlock && offset >= d.zeroFrom;
    if (b == d.zeroBlock) d.zeroFrom = std::max(d.zeroFrom, offset + n);
    d.current = b;
    d.offset = offset + n;
    d.bytesInUse += n;
    return b->data + offset;
}

// The cell keeps need bytes; the rest becomes a free cell behind it that takes its place in the free list.
void Split(FreeIndex& index, Cell* c, int64_t need) {
    Cell* rest = CellAt(c, need);
    rest->size = static_cast<int32_t>(c->size - need);
    rest->left = c;
    CellAt(rest, rest->size)->left = rest;
    TakePlace(index, rest, c, c->size);
    c->size = static_cast<int32_t>(need);
}

void* AllocateRandom(InstanceContext* ctx, int32_t k, int64_t n) {
    Vars& v = V(ctx);
    KindDescr& d = v.kinds[k];
    const int64_t need = n + kCellHeaderSize;
    Cell* c = v.freeIndex.FirstFit(d.startSentinel, need);
    if (c != nullptr) {
        if (c->size == need) {
            Unlink(v.freeIndex, c, c->size);
        } else {
            Split(v.freeIndex, c, need);
        }
    } else {
        const int64_t deflt = kDefaultSizes[k];
        const int64_t size = need > deflt - 2 * kSentinelSize ? RoundUp8(need * 3 / 2) + 2 * kSentinelSize : deflt;
        c = InstallBlock(d, v.freeIndex, AddBlock(ctx, k, RandomBlockSize(size), false));
        if (c->size - need >= kSentinelSize) {
            Split(v.freeIndex, c, need);
        } else {
            Unlink(v.freeIndex, c, c->size);
        }
    }
    d.bytesInUse += c->size;
    c->size = -c->size;
    return reinterpret_cast<unsigned char*>(c) + kCellHeaderSize;
}

void Free(InstanceContext* ctx, KindDescr& d, FreeIndex& index, void* p) {
    Cell* c = CellAt(p, -kCellHeaderSize);
    if (c->size >= 0) {
        MIRTOS::Halt(ctx, MIRTErr::kInternal, "attempt to dispose of %s memory cell that is not in use", d.name);
    }
    const int32_t size = -c->size;
    c->size = size;
    d.bytesInUse -= size;
    Cell* left = c->left;
    Cell* right = CellAt(c, size);
    const int32_t leftSize = left->size;
    const int32_t rightSize = right->size;
    if (leftSize > 0 && rightSize <= 0) {
        left->size += size;
        index.Replace(left, leftSize, left);
        right->left = left;
    } else if (leftSize > 0) {
        Unlink(index, right, rightSize);
        left->size += size + rightSize;
        index.Replace(left, leftSize, left);
        CellAt(left, left->size)->left = left;
    } else if (rightSize > 0) {
        c->size += rightSize;
        TakePlace(index, c, right, rightSize);
        CellAt(c, c->size)->left = c;
    } else {
        PushFront(d, index, c);
    }
}

// The free-cell index could not grow, so it may no longer match the free list:
// like a failed block, this ends the use of the manager (the caller sees -109).
void LoseIndex(Vars& v) { v.overflow = true; }

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars, Shared>(ctx, ModuleId::MIRTMem)) return;
    MIRTOS::Init(ctx);
    MIRTErr::Init(ctx);
    InitMem(ctx);
    m2_defs::PrepTermination(ctx, "MIRTMem", &Terminate);
}

void Allocate(InstanceContext* ctx, void*& p, std::size_t size) {
    Vars& v = V(ctx);
    const int32_t k = S(ctx).selector;
    S(ctx).selector = 0;
    if (v.overflow) {
        MIRTOS::Halt(ctx, MIRTErr::kMemory, "failed to allocate new memory cell after previous memory overflow\n");
    }
    if (k <= 0 || k >= kKindCount) {
        MIRTOS::Halt(ctx, MIRTErr::kInternal, "attempt to allocate memory of illegal type");
        return;
    }
    KindDescr& d = v.kinds[k];
    if (size > kMaxRequest) {
        v.overflow = true;
        MIRTOS::Halt(ctx, MIRTErr::kMemory, "failed to allocate new %s memory block of size %d\n", d.name, {}, {},
                     std::numeric_limits<int32_t>::max());
    }
    const int64_t n = RoundUp8(std::max<int64_t>(static_cast<int64_t>(size), d.random ? kMinCellSize : kStackAlign));
    try {
        if (!v.initialised[k]) InitKind(ctx, k);
        p = d.random ? AllocateRandom(ctx, k, n) : AllocateStack(ctx, k, n);
    } catch (const std::bad_alloc&) {
        LoseIndex(v);
        throw;
    }
    d.peak = std::max(d.peak, d.bytesInUse);
}

void AllocateZeroed(InstanceContext* ctx, void*& p, std::size_t size) {
    Vars& v = V(ctx);
    v.lastFresh = false;
    Allocate(ctx, p, size);
    if (!v.lastFresh) std::memset(p, 0, size);
}

void Deallocate(InstanceContext* ctx, void*& p, std::size_t /*size*/) {
    Vars& v = V(ctx);
    if (v.overflow) return;
    const int32_t k = S(ctx).selector;
    S(ctx).selector = 0;
    if (p == nullptr) return;
    if (k <= 0 || k >= kKindCount) {
        MIRTOS::Halt(ctx, MIRTErr::kInternal, "attempt to deallocate memory of illegal type");
        return;
    }
    KindDescr& d = v.kinds[k];
    try {
        if (!v.initialised[k]) InitKind(ctx, k);
        if (!d.random) MIRTOS::Halt(ctx, MIRTErr::kInternal, "illegal attempt to dispose of memory of non-random kind");
        Free(ctx, d, v.freeIndex, p);
    } catch (const std::bad_alloc&) {
        LoseIndex(v);
        throw;
    }
    p = nullptr;
}

void GetMemState(InstanceContext* ctx, MemKind kind, MemState& state) {
    int32_t k = 0;
    KindDescr& d = StackKind(ctx, kind, k);
    if (!V(ctx).initialised[k]) InitKind(ctx, k);
    state = MemState{d.bytesInUse, d.current, d.offset, d.current->serial};
}

void ResetMemState(InstanceContext* ctx, MemKind kind, const MemState& state, int32_t& peak) {
    int32_t k = 0;
    KindDescr& d = StackKind(ctx, kind, k);
    if (!V(ctx).initialised[k]) InitKind(ctx, k);
    if (!OwnsBlock(d, state)) {
        MIRTOS::Halt(ctx, MIRTErr::kInternal, "attempt to reset %s memory to a mark whose block it no longer holds",
                     d.name);
    }
    ResetTo(d, state, peak);
}

bool ReleaseMark(InstanceContext* ctx, MemKind kind, const MemState& state, int32_t& peak) noexcept {
    const auto k = static_cast<int32_t>(kind);
    if (k <= 0 || k >= kKindCount || !V(ctx).initialised[k]) return false;
    KindDescr& d = V(ctx).kinds[k];
    if (d.random || !OwnsBlock(d, state)) return false;
    ResetTo(d, state, peak);
    return true;
}

void ResetMemStateNoPeak(InstanceContext* ctx, MemKind kind, const MemState& state) {
    int32_t peak = 0;
    ResetMemState(ctx, kind, state, peak);
}

int32_t AlignedCellSize(InstanceContext* /*ctx*/, int32_t size) {
    return Clamp32(RoundUp8(std::max<int64_t>(size, kStackAlign)));
}

void StartupMemory(InstanceContext* ctx, int32_t& token) {
    ++V(ctx).userCount;
    token = kMemoryToken;
}

void ShutdownMemory(InstanceContext* ctx, int32_t& token) {
    Vars& v = V(ctx);
    if (token != kMemoryToken) {
        MIRTOS::TraceMsg(ctx, "illegal attempt to shut down memory\n");
    } else {
        // The count never goes below 0, so a surplus shutdown cannot keep later ones from freeing.
        v.userCount = std::max(v.userCount - 1, 0);
        if (v.userCount == 0) Terminate(ctx);
    }
    token = 0;
}

void FreeMemKind(InstanceContext* ctx, MemKind kind) {
    const int32_t k = KindIndex(ctx, kind);
    Vars& v = V(ctx);
    KindDescr& d = v.kinds[k];
    FreeBlocks(ctx, d.first);
    ResetDescr(d, k);
    if (d.random) v.freeIndex.Clear();
    v.initialised[k] = false;
}

void FreeUnusedBlocks(InstanceContext* ctx, MemKind kind) {
    const int32_t k = KindIndex(ctx, kind);
    KindDescr& d = V(ctx).kinds[k];
    if (d.random || d.fixedSize > 0 || d.current == nullptr) return;
    FreeBlocks(ctx, d.current->next);
    d.current->next = nullptr;
    d.last = d.current;
}

bool IsPermanentMemEmpty(InstanceContext* ctx) {
    const int32_t k = static_cast<int32_t>(MemKind::permanent);
    return !V(ctx).initialised[k] || V(ctx).kinds[k].bytesInUse == 0;
}

void FixMemKindSize(InstanceContext* ctx, MemKind kind, int32_t size) {
    const int32_t k = KindIndex(ctx, kind);
    KindDescr& d = V(ctx).kinds[k];
    if (d.bytesInUse != 0) {
        MIRTOS::Halt(ctx, MIRTErr::kInternal, "attempt to fix size of nonempty %s memory; partition must be empty",
                     d.name);
    }
    FreeMemKind(ctx, kind);
    d.fixedSize = size;
}

void LiberateFixedPartition(InstanceContext* ctx, void*& addr, int32_t& size) {
    addr = nullptr;
    size = 0;
    const int32_t k = static_cast<int32_t>(MemKind::permanent);
    Vars& v = V(ctx);
    KindDescr& d = v.kinds[k];
    if (!v.initialised[k]) {
        MIRTOS::Halt(ctx, MIRTErr::kInternal, "failed to liberate fixed memory partition (not initialized)\n");
    }
    if (d.random || d.fixedSize <= 0 || d.first == nullptr || d.first->next != nullptr) {
        MIRTOS::Halt(ctx, MIRTErr::kInternal,
                     "failed to liberate fixed memory partition (unsuitable memory structure)\n");
    }
    addr = d.first->data;
    size = Clamp32(d.first->size);
    d.first->data = nullptr;
    d.first->size = 0;
    FreeMemKind(ctx, MemKind::permanent);
}

void CreateFixedPartition(InstanceContext* ctx, MemKind kind, void* addr, int32_t size) {
    const int32_t k = KindIndex(ctx, kind);
    Vars& v = V(ctx);
    KindDescr& d = v.kinds[k];
    if (v.initialised[k] && d.first != nullptr) {
        MIRTOS::Halt(ctx, MIRTErr::kMemory,
                     "failed to create fixed memory partition from image data (partition already initialized)\n");
    }
    if (k == 0 || d.random) {
        MIRTOS::Halt(ctx, MIRTErr::kInternal, "fixed memory partition can only be created for stack-like memory\n");
    }
    void* header = nullptr;
    v.source(ctx, header, sizeof(MemBlock));
    if (header == nullptr) {
        MIRTOS::Halt(ctx, MIRTErr::kMemory, "failed to create descriptor for fixed permanent memory\n");
    }
    auto* b = new (header) MemBlock{nullptr, static_cast<unsigned char*>(addr), size, ++v.lastSerial};
    d.fixedSize = size;
    d.first = d.last = d.current = b;
    d.offset = size;
    d.bytesInUse = size;
    d.peak = size;
    v.initialised[k] = true;
}

int64_t BytesInUse(InstanceContext* ctx, MemKind kind) {
    const int32_t k = KindIndex(ctx, kind);
    return V(ctx).initialised[k] ? V(ctx).kinds[k].bytesInUse : 0;
}

int64_t PeakBytesInUse(InstanceContext* ctx, MemKind kind) { return V(ctx).kinds[KindIndex(ctx, kind)].peak; }

void SetHeapSource(InstanceContext* ctx, HeapSource source) {
    V(ctx).source = source != nullptr ? source : &MIRTOS::HeapAllocate;
}

}  // namespace mirt::MIRTMem
