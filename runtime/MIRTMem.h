// The memory manager of an instance. Memory comes in four kinds: "permanent"
// and "working" are stack-like (handed out by moving an offset through large
// blocks, given back only by resetting to a mark), "dynamic" is random
// (first-fit cells with boundary tags, freed one by one). Kind 0 means that no
// kind is selected.
//
// Selector protocol: the caller writes the kind into the selector (Select)
// immediately before each Allocate or Deallocate; both reset it to 0, so a
// forgotten selection is caught by the next call. Every failure halts, so
// Allocate never returns nullptr.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::MIRTMem {

enum class MemKind : int32_t { illegal = 0, permanent = 1, working = 2, dynamic = 3 };

inline constexpr int32_t kKindCount = 4;

// Default block sizes of the kinds.
inline constexpr int32_t kPermanentBlockSize = 500000;
inline constexpr int32_t kWorkingBlockSize = 100000;
inline constexpr int32_t kDynamicBlockSize = 100000;

// Stack-like kinds hand out multiples of this, at least this much.
inline constexpr int32_t kStackAlign = 8;

// Cell layout of the dynamic kind (scaled for 8-byte pointers): a header of
// size word and left adjacency link, followed in a free cell by the next and
// previous links of the free list. A sentinel is a whole free-cell record.
inline constexpr int32_t kCellHeaderSize = 16;
inline constexpr int32_t kSentinelSize = 32;
// A cell of the dynamic kind. size counts the header: above 0 free, below 0
// in use (negated), 0 a sentinel. slot is the free cell's place in the index
// that finds cells by size (meaningless in cells in use). left is the cell that
// physically precedes it (nullptr for a start sentinel); next and prev exist
// only in free cells and sentinels. The caller's memory starts kCellHeaderSize
// bytes in.
struct Cell {
    int32_t size;
    uint32_t slot;
    Cell* left;
    Cell* next;
    Cell* prev;
};
static_assert(offsetof(Cell, next) == kCellHeaderSize && sizeof(Cell) == kSentinelSize);

// Smallest payload of a cell: room for the free-list links once it is freed.
inline constexpr int32_t kMinCellSize = kSentinelSize - kCellHeaderSize;
// A free cell is split only when at least this much would remain behind.
inline constexpr int32_t kMinSplitRemainder = kSentinelSize + kCellHeaderSize;

// The fixed token of StartupMemory / ShutdownMemory.
inline constexpr int32_t kMemoryToken = 0x4D454D31;

// A mark of a stack-like kind.
struct MemState {
    int64_t bytesInUse = 0;
    void* block = nullptr;
    int64_t offset = 0;
    uint32_t blockSerial = 0;  // tells the block from a later one at the same address
};

// The second block of the module: word 1 is the kind selector.
struct Shared {
    int32_t reserved = 0;
    int32_t selector = 0;
};

// Source of process-heap memory for blocks and block headers.
using HeapSource = void (*)(InstanceContext* ctx, void*& p, std::size_t size);

// Registers "MIRTMem", initialises MIRTOS and MIRTErr and sets up the four kinds.
void Init(InstanceContext* ctx);

// Writes kind into the selector for the next Allocate or Deallocate.
inline void Select(InstanceContext* ctx, MemKind kind) {
    m2_defs::SharedBlock<Shared>(ctx, ModuleId::MIRTMem).selector = static_cast<int32_t>(kind);
}

// p := at least size bytes of the selected kind; resets the selector.
void Allocate(InstanceContext* ctx, void*& p, std::size_t size);
// Allocate, with the size bytes at p set to zero: bytes of a zero-filled block that were never
// handed out before are zero already and are not filled again.
void AllocateZeroed(InstanceContext* ctx, void*& p, std::size_t size);
// Returns the cell at p to the selected kind (must be "dynamic"); p := nullptr; resets the selector.
void Deallocate(InstanceContext* ctx, void*& p, std::size_t size);

// Allocate for a typed pointer.
template <class T>
void Allocate(InstanceContext* ctx, T*& p, std::size_t size) {
    void* q = nullptr;
    Allocate(ctx, q, size);
    p = static_cast<T*>(q);
}

// Deallocate for a typed pointer.
template <class T>
void Deallocate(InstanceContext* ctx, T*& p, std::size_t size) {
    void* q = const_cast<void*>(static_cast<const void*>(p));
    Deallocate(ctx, q, size);
    p = static_cast<T*>(q);
}

// A value-initialised record of type T in kind.
template <class T>
T* NewRecord(InstanceContext* ctx, MemKind kind) {
    T* p = nullptr;
    Select(ctx, kind);
    Allocate(ctx, p, sizeof(T));
    *p = T{};
    return p;
}

// Returns a record made by NewRecord to kind (which must be "dynamic"); p := nullptr.
template <class T>
void FreeRecord(InstanceContext* ctx, MemKind kind, T*& p) {
    Select(ctx, kind);
    Deallocate(ctx, p, sizeof(T));
}

// state := a mark of the stack-like kind (the kind gets its first block if needed).
void GetMemState(InstanceContext* ctx, MemKind kind, MemState& state);
// Releases everything allocated in kind since state; peak := max(peak, bytes in use before).
// Halts when the mark's block is no longer one of the kind's blocks (the kind was freed
// or the block given back since the mark was taken).
void ResetMemState(InstanceContext* ctx, MemKind kind, const MemState& state, int32_t& peak);
// ResetMemState for destructors: never halts; a mark that no longer belongs to an
// initialised stack-like kind changes nothing and gives FALSE.
bool ReleaseMark(InstanceContext* ctx, MemKind kind, const MemState& state, int32_t& peak) noexcept;
// ResetMemState without a peak counter.
void ResetMemStateNoPeak(InstanceContext* ctx, MemKind kind, const MemState& state);
// The space one allocation of size bytes takes in a stack-like kind.
int32_t AlignedCellSize(InstanceContext* ctx, int32_t size);

// Counts one more user of the manager; token := the fixed token.
void StartupMemory(InstanceContext* ctx, int32_t& token);
// Counts one user less (the last frees every kind); a wrong token frees nothing. token := 0.
void ShutdownMemory(InstanceContext* ctx, int32_t& token);
// Returns every block of the kind to the process heap and resets its descriptor.
void FreeMemKind(InstanceContext* ctx, MemKind kind);
// Frees the blocks after the current one of a stack-like kind without a fixed size.
void FreeUnusedBlocks(InstanceContext* ctx, MemKind kind);
// TRUE when permanent memory is not initialised or holds nothing.
bool IsPermanentMemEmpty(InstanceContext* ctx);

// Frees the empty kind and fixes it to one block of exactly size bytes.
void FixMemKindSize(InstanceContext* ctx, MemKind kind, int32_t size);
// Takes the single block of the fixed-size permanent kind away: addr and size receive it.
void LiberateFixedPartition(InstanceContext* ctx, void*& addr, int32_t& size);
// Makes the area addr..addr+size the single, full block of a stack-like kind.
void CreateFixedPartition(InstanceContext* ctx, MemKind kind, void* addr, int32_t size);

// Bytes in use of the kind (0 for a kind not initialised).
int64_t BytesInUse(InstanceContext* ctx, MemKind kind);
// The highest bytes in use of the kind since it was last freed.
int64_t PeakBytesInUse(InstanceContext* ctx, MemKind kind);
// Replaces the process-heap source of new blocks (nullptr restores MIRTOS.HeapAllocate);
// tests use it to make the heap fail.
void SetHeapSource(InstanceContext* ctx, HeapSource source);

}  // namespace mirt::MIRTMem
