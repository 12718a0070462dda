// An index beside the free list of the dynamic kind that finds the cell a
// request takes (the first cell in list order whose size is the need exactly
// or at least the need plus kMinSplitRemainder) without walking the list.
//
// The list changes in two ways only: a cell is inserted at its head, or a cell
// takes the place of another (a split remainder, a cell merged with its right
// neighbour, a left neighbour that grows in place). So every indexed cell has
// a key that a head insertion makes smaller than all others and that passes on
// with the place: the list runs in increasing key order, and the answer is the
// cell with the smallest key among those that fit.
//
// Cells up to kExactMax bytes are grouped by exact size, larger ones in eight
// buckets per power of two. An 8-ary tree over the groups keeps, for every
// node, the smallest key below it and the smallest over it and its later
// siblings, so the smallest key of all groups from any one on is the least of
// one such entry per level. A request larger than kExactMax also looks at
// every cell of the one or two buckets that hold its sizes.
//
// Within a group, most new entries have the smallest key of all (a freed cell,
// or the remainder of a cell just taken), and most removals take the smallest.
// So a group keeps a stack whose keys fall towards its top, which takes every
// entry smaller than its top, and a 4-ary heap for the others. An entry that
// leaves the stack below its top is marked dead, and the stack is compacted
// when the dead outnumber the living. A free cell's slot word holds its
// position in the stack or the heap, with kInStack set for the stack.
//
// The first cells of the list (up to kPrefixMax, the head part) stay outside the
// index and are walked first: most freed cells are taken again within a few
// steps, and such a cell costs no index work at all. When a head insertion
// makes the head part too long, its last cell joins the index with the newest
// key, which keeps keys in list order.
//
// While the list is short, a walk is cheaper than keeping the index: the index
// is built from the list when it grows past kBuildAbove cells and given up when
// it falls to kDropAtOrBelow (apart far enough that few lists cross often).
//
// Private to MIRTMem; the index belongs to one instance and holds no memory of
// the cells, only their addresses.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "runtime/MIRTMem.h"

namespace mirt::MIRTMem {

class FreeIndex {
public:
    FreeIndex() { Clear(); }

    // Forgets every cell and the keys given so far.
    void Clear();
    // c, with its size set, was linked in at the head of the free list.
    void AddAtHead(Cell* c) {
        ++cells_;
        c->slot = kUnindexed;
        if (!active_) return;
        if (prefix_ == 0) prefixLast_ = c;
        if (prefix_ < kPrefixMax) {
            ++prefix_;
            return;
        }
        // The last cell of the head part follows every other cell of it: it joins the index
        // with a key below every indexed one, and the cell before it ends the head part.
        Cell* last = prefixLast_;
        prefixLast_ = last->prev;
        AddNewest(last);
    }
    // c, indexed with size bytes, is about to leave the free list.
    void Remove(Cell* c, int64_t size) {
        --cells_;
        if (!active_) return;
        if (c->slot != kUnindexed) {
            Extract(ClassOf(size), c);
        } else if (--prefix_ != 0 && c == prefixLast_) {
            prefixLast_ = c->prev;
        }
    }
    // c, with its size set, takes the list place of old, indexed with oldSize bytes (c may be old).
    void Replace(Cell* old, int64_t oldSize, Cell* c) {
        if (old->slot == kUnindexed || !active_) {
            c->slot = kUnindexed;
            if (old == prefixLast_) prefixLast_ = c;
            return;
        }
        Move(old, oldSize, c);
    }
    // The first cell in the list after head (its start sentinel) of size need or at
    // least need + kMinSplitRemainder; nullptr when none.
    Cell* FirstFit(const Cell* head, int64_t need) {
        if (active_ ? cells_ <= kDropAtOrBelow : cells_ > kBuildAbove) Adapt(head);
        Cell* c = head->next;
        const int64_t split = need + kMinSplitRemainder;
        if (!active_) {
            while (c->size != 0 && c->size != need && c->size < split) c = c->next;
            return c->size != 0 ? c : nullptr;
        }
        for (std::size_t n = prefix_; n != 0; --n, c = c->next) {
            if (c->size == need || c->size >= split) return c;
        }
        return Find(need);
    }

private:
    static constexpr int64_t kSmallestCell = kSentinelSize;  // no free cell is smaller
    static constexpr int64_t kExactMax = 2048;
    static constexpr int32_t kExactOctave = 11;  // kExactMax is 2^11
    static constexpr int32_t kExactClasses = static_cast<int32_t>((kExactMax - kSmallestCell) / 8 + 1);
    static constexpr int32_t kBucketsPerOctave = 8;
    // Cell sizes stay below 2^32.
    static constexpr int32_t kClasses = kExactClasses + (32 - kExactOctave) * kBucketsPerOctave;
    static constexpr uint32_t kFanOut = 8;  // children of a tree node
    static constexpr int32_t kLevels = 3;   // of 512, 64 and 8 nodes; the root is not kept
    static constexpr int64_t kLeaves = 512;
    static constexpr uint32_t kLevelStart[kLevels + 1] = {0, 512, 576, 584};
    static_assert(kClasses <= kLeaves);
    static constexpr int64_t kNoKey = std::numeric_limits<int64_t>::max();
    static constexpr uint32_t kArity = 4;  // children of a heap entry
    static constexpr uint32_t kInStack = 0x80000000u;

    struct Entry {
        int64_t key;
        Cell* cell;  // nullptr: a dead stack entry
    };
    struct alignas(64) Group {
        std::vector<Entry> stack;  // keys fall towards the back, which is never dead
        std::vector<Entry> heap;
        uint32_t dead = 0;
        // The entry with the smallest key; key kNoKey when the group is empty.
        Entry Top() const;
    };
    // A key and the group that holds it in one word that orders like the key:
    // key * kLeaves + group. Keys fall by one per insertion from 0, so the
    // product fits for 2^54 insertions, centuries at any rate this manager reaches.
    using Rank = int64_t;
    static constexpr Rank kNoRank = std::numeric_limits<int64_t>::max();
    static Rank RankOf(int64_t key, int32_t group) { return key * kLeaves + group; }
    static int32_t GroupOf(Rank r) { return static_cast<int32_t>(r & (kLeaves - 1)); }

    // The slot word of a free cell outside the index.
    static constexpr uint32_t kUnindexed = 0xFFFFFFFFu;
    // The head part of the list: most cells are taken again soon after they were freed,
    // and a cell that leaves the list before it joins the index costs no index work.
    static constexpr std::size_t kPrefixMax = 8;

    static constexpr std::size_t kBuildAbove = 32;
    static constexpr std::size_t kDropAtOrBelow = 8;

    static int32_t ClassOf(int64_t size);
    // Builds the index from the list after head, or gives it up when it is built.
    void Adapt(const Cell* head);
    // The answer of FirstFit from the index.
    Cell* Find(int64_t need) const;
    void Move(Cell* old, int64_t oldSize, Cell* c);
    void Insert(Cell* c, int64_t key);
    // Insert with a new key below every other: it tops its stack and every node on its path.
    void AddNewest(Cell* c);
    // Takes c's entry out of the group; gives its key.
    int64_t Extract(int32_t group, const Cell* c);
    // Puts e at pos of the heap, moving it towards the top or the bottom as its key asks.
    static void Place(std::vector<Entry>& heap, uint32_t pos, Entry e);
    static void Compact(Group& g);
    // Sets the group's leaf to its smallest key and renews the tree above it.
    void Refresh(int32_t group);
    // The same after the group's smallest key became key, lower than before.
    void Lower(int32_t group, int64_t key);
    // Sets node i of the level and renews the suffix entries and the levels above.
    void SetNode(int32_t level, uint32_t i, Rank value);
    // The smallest rank over the groups from first on.
    Rank SmallestFrom(uint32_t first) const;
    // best := the entry of the group with the smallest key among cells that fit, when smaller.
    void Scan(int32_t group, int64_t need, int64_t split, Entry& best) const;

    std::array<Group, kClasses> groups_;
    bool active_ = false;
    std::size_t cells_ = 0;  // in the free list
    // While the index is kept: the first prefix_ cells of the list are outside it; prefixLast_
    // is the last of them (meaningless while prefix_ is 0).
    std::size_t prefix_ = 0;
    Cell* prefixLast_ = nullptr;
    std::vector<Cell*> scratch_;  // the list while the index is built
    // Per level (from kLevelStart): node i's smallest rank below it, and the
    // smallest over node i and its later siblings.
    std::array<Rank, kLevelStart[kLevels]> node_;
    std::array<Rank, kLevelStart[kLevels]> suffix_;
    int64_t headKey_ = 0;
};

}  // namespace mirt::MIRTMem
