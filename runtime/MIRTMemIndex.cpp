/*
 * Answers first-fit searches of the dynamic kind's free list from an index instead of a walk. Free
 * cells are grouped by size, and each indexed cell carries a key that grows along the list, so the
 * smallest key among fitting cells marks the first fit. A group keeps its keys in a stack and a
 * heap, while a tree over the groups holds their smallest ranks. Insertions and removals must
 * update the cell's slot, its group and the tree together, because Find trusts all three.
 */
#include "runtime/MIRTMemIndex.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace mirt::MIRTMem {

// Touches no cell, because FreeMemKind calls this after the blocks have gone back to the heap.
// Keys can restart at 0 since no entry survives.
void FreeIndex::Clear() {
    for (Group& g : groups_) g = Group{};
    active_ = false;
    cells_ = 0;
    prefix_ = 0;
    prefixLast_ = nullptr;
    node_.fill(kNoRank);
    suffix_.fill(kNoRank);
    headKey_ = 0;
}

int32_t FreeIndex::ClassOf(int64_t size) {
    if (size <= kExactMax) return static_cast<int32_t>((size - kSmallestCell) / 8);
    const int32_t octave = static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(size))) - 1;
    // The shift leaves the leading bit and the three bits after it, a value from 8 to 15, and the
    // mask drops the leading bit. For 1536, octave is 10 and 1536 >> 7 is 12.
    const auto sub = static_cast<int32_t>((size >> (octave - 3)) & (kBucketsPerOctave - 1));
    return kExactClasses + (octave - kExactOctave) * kBucketsPerOctave + sub;
}

// Two candidates suffice: stack keys fall towards the back, which Extract keeps live, and the
// heap's smallest key is at its front.
FreeIndex::Entry FreeIndex::Group::Top() const {
    Entry top{kNoKey, nullptr};
    if (!stack.empty()) top = stack.back();
    if (!heap.empty() && heap.front().key < top.key) top = heap.front();
    return top;
}

// Treats pos as a hole and moves it up, then down, until e fits. Extract needs both directions, as
// the entry it moves in may be smaller than the new parent or larger than a new child.
void FreeIndex::Place(std::vector<Entry>& heap, uint32_t pos, Entry e) {
    while (pos > 0) {
        const uint32_t parent = (pos - 1) / kArity;
        if (heap[parent].key < e.key) break;
        heap[pos] = heap[parent];
        heap[pos].cell->slot = pos;
        pos = parent;
    }
    const auto n = static_cast<uint32_t>(heap.size());
    for (;;) {
        const uint32_t first = kArity * pos + 1;
        if (first >= n) break;
        const uint32_t end = std::min(first + kArity, n);
        uint32_t child = first;
        for (uint32_t i = first + 1; i < end; ++i) {
            if (heap[i].key < heap[child].key) child = i;
        }
        if (heap[child].key > e.key) break;
        heap[pos] = heap[child];
        heap[pos].cell->slot = pos;
        pos = child;
    }
    heap[pos] = e;
    e.cell->slot = pos;
}

// Closes the gaps in place without reordering, so keys still fall towards the back. Each
// survivor's slot must follow its entry.
void FreeIndex::Compact(Group& g) {
    uint32_t n = 0;
    for (const Entry& e : g.stack) {
        if (e.cell == nullptr) continue;
        g.stack[n] = e;
        e.cell->slot = n | kInStack;
        ++n;
    }
    g.stack.resize(n);
    g.dead = 0;
}

// A suffix entry is the minimum of a node and its later siblings: four siblings 5, 2, 7, 3 would
// have suffixes 2, 2, 3, 3. The first sibling's suffix is therefore the parent's value.
void FreeIndex::SetNode(int32_t level, uint32_t i, Rank value) {
    for (;;) {
        const uint32_t base = kLevelStart[level];
        node_[base + i] = value;
        // Renew the suffix entries of i and the siblings before it (those after it stay).
        const uint32_t first = i / kFanOut * kFanOut;
        Rank after = i + 1 < first + kFanOut ? suffix_[base + i + 1] : kNoRank;
        for (uint32_t j = i + 1; j-- > first;) {
            after = std::min(after, node_[base + j]);
            suffix_[base + j] = after;
        }
        if (++level == kLevels) return;
        i /= kFanOut;
        if (node_[kLevelStart[level] + i] == after) return;  // the parent keeps its smallest
        value = after;
    }
}

void FreeIndex::Lower(int32_t group, int64_t key) {
    const Rank r = RankOf(key, group);
    auto i = static_cast<uint32_t>(group);
    for (int32_t level = 0; level < kLevels; ++level) {
        const uint32_t base = kLevelStart[level];
        // An ancestor is never larger than its descendants, so nothing above can change either.
        if (node_[base + i] <= r) return;
        node_[base + i] = r;
        // The suffix entries of i and the siblings before it take r where it is smaller.
        for (uint32_t j = base + i / kFanOut * kFanOut; j <= base + i; ++j) suffix_[j] = std::min(suffix_[j], r);
        i /= kFanOut;
    }
}

void FreeIndex::Refresh(int32_t group) {
    const auto g = static_cast<uint32_t>(group);
    const int64_t key = groups_[g].Top().key;
    SetNode(0, g, key == kNoKey ? kNoRank : RankOf(key, group));
}

void FreeIndex::Insert(Cell* c, int64_t key) {
    const int32_t group = ClassOf(c->size);
    Group& g = groups_[static_cast<std::size_t>(group)];
    // Keys -3, -7 on the stack accept -9 on top, but -5 would break the falling order and goes to
    // the heap.
    if (g.stack.empty() || key < g.stack.back().key) {
        c->slot = static_cast<uint32_t>(g.stack.size()) | kInStack;
        g.stack.push_back(Entry{key, c});
    } else {
        g.heap.push_back(Entry{key, c});
        Place(g.heap, static_cast<uint32_t>(g.heap.size() - 1), Entry{key, c});
    }
    Lower(group, key);
}

// The new key is below all earlier ones, so it can go on the stack and overwrite the tree path
// without comparisons.
void FreeIndex::AddNewest(Cell* c) {
    const int64_t key = --headKey_;
    const int32_t group = ClassOf(c->size);
    Group& g = groups_[static_cast<std::size_t>(group)];
    c->slot = static_cast<uint32_t>(g.stack.size()) | kInStack;
    g.stack.push_back(Entry{key, c});
    const Rank r = RankOf(key, group);
    auto i = static_cast<uint32_t>(group);
    for (int32_t level = 0; level < kLevels; ++level) {
        const uint32_t base = kLevelStart[level];
        node_[base + i] = r;
        for (uint32_t j = base + i / kFanOut * kFanOut; j <= base + i; ++j) suffix_[j] = r;
        i /= kFanOut;
    }
}

int64_t FreeIndex::Extract(int32_t group, const Cell* c) {
    Group& g = groups_[static_cast<std::size_t>(group)];
    const Rank top = node_[static_cast<std::size_t>(group)];
    int64_t key = 0;
    if ((c->slot & kInStack) != 0) {
        const uint32_t pos = c->slot & ~kInStack;
        key = g.stack[pos].key;
        if (pos + 1 == g.stack.size()) {
            g.stack.pop_back();
            while (!g.stack.empty() && g.stack.back().cell == nullptr) {
                g.stack.pop_back();
                --g.dead;
            }
        } else {
            // An entry inside the stack is only marked dead, which keeps the other slots valid.
            // With 100 entries, the 59th dead one triggers compaction.
            g.stack[pos].cell = nullptr;
            if (++g.dead > g.stack.size() / 2 + 8) Compact(g);
        }
    } else {
        const uint32_t pos = c->slot;
        key = g.heap[pos].key;
        const Entry last = g.heap.back();
        g.heap.pop_back();
        if (pos < g.heap.size()) Place(g.heap, pos, last);
    }
    // Only losing the group's smallest key can change the tree.
    if (RankOf(key, group) == top) Refresh(group);
    return key;
}

// c inherits old's key because it takes old's place in the list. oldSize is passed separately
// since Free may already have enlarged the same cell.
void FreeIndex::Move(Cell* old, int64_t oldSize, Cell* c) {
    const int32_t from = ClassOf(oldSize);
    if (from == ClassOf(c->size)) {
        // Same group, same key: only the address changes.
        Group& g = groups_[static_cast<std::size_t>(from)];
        const uint32_t slot = old->slot;
        ((slot & kInStack) != 0 ? g.stack[slot & ~kInStack] : g.heap[slot]).cell = c;
        c->slot = slot;
        return;
    }
    Insert(c, Extract(from, old));
}

FreeIndex::Rank FreeIndex::SmallestFrom(uint32_t first) const {
    // first and its later siblings, then the siblings after its parent, and so on up.
    Rank best = suffix_[first];
    for (int32_t level = 1; level < kLevels; ++level) {
        first /= kFanOut;  // the parent
        // A last sibling has no later ones, and the next index would belong to another parent.
        if (first % kFanOut == kFanOut - 1) continue;  // the last of its siblings
        best = std::min(best, suffix_[kLevelStart[level] + first + 1]);
    }
    return best;
}

// Checks every entry, because the group mixes sizes and its smallest key may belong to a cell that
// does not fit.
void FreeIndex::Scan(int32_t group, int64_t need, int64_t split, Entry& best) const {
    const Group& g = groups_[static_cast<std::size_t>(group)];
    for (const std::vector<Entry>* entries : {&g.stack, &g.heap}) {
        for (const Entry& e : *entries) {
            if (e.cell == nullptr || e.key >= best.key) continue;
            if (e.cell->size == need || e.cell->size >= split) best = e;
        }
    }
}

// Switches the index on or off. When switching off, the unindexed cells must form one run at the
// front, since every cell after it is passed to Extract, which needs a valid slot.
void FreeIndex::Adapt(const Cell* head) {
    if (active_) {
        Cell* c = head->next;
        for (; c->size != 0; c = c->next) {
            if (c->slot != kUnindexed) break;
        }
        for (; c->size != 0; c = c->next) {
            Extract(ClassOf(c->size), c);
            c->slot = kUnindexed;
        }
        active_ = false;
        prefix_ = 0;
    } else {
        scratch_.clear();
        for (Cell* c = head->next; c->size != 0; c = c->next) scratch_.push_back(c);
        // The first cells stay outside; keys grow along the list, so the last cell is added first.
        prefix_ = std::min(kPrefixMax, scratch_.size());
        if (prefix_ != 0) prefixLast_ = scratch_[prefix_ - 1];
        for (std::size_t i = scratch_.size(); i-- > prefix_;) Insert(scratch_[i], --headKey_);
        active_ = true;
    }
}

Cell* FreeIndex::Find(int64_t need) const {
    // A cell fits exactly or leaves at least 48 bytes: for need 64, sizes 72 to 104 are passed
    // over.
    const int64_t split = need + kMinSplitRemainder;
    const int32_t exact = ClassOf(need);
    const int32_t splitGroup = ClassOf(split);
    Entry best{kNoKey, nullptr};
    if (need > kExactMax) Scan(exact, need, split, best);
    // A bucket that holds split also holds smaller cells, which do not fit.
    if (split > kExactMax && splitGroup != exact) Scan(splitGroup, need, split, best);
    // Every cell in the groups from here on fits, so their smallest rank needs no size check.
    Rank r = SmallestFrom(static_cast<uint32_t>(split > kExactMax ? splitGroup + 1 : splitGroup));
    if (need <= kExactMax) r = std::min(r, node_[static_cast<std::size_t>(exact)]);
    if (r != kNoRank) {
        const Entry top = groups_[static_cast<std::size_t>(GroupOf(r))].Top();
        if (top.key < best.key) best = top;
    }
    return best.cell;
}

}  // namespace mirt::MIRTMem
