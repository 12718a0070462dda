#include "runtime/MIRTMemIndex.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace mirt::MIRTMem {

void FreeIndex::Clear() {
    for (Group& g : groups_) g = Group{};
    node_.fill(Smallest{kNoKey, 0});
    suffix_.fill(Smallest{kNoKey, 0});
    headKey_ = 0;
}

int32_t FreeIndex::ClassOf(int64_t size) {
    if (size <= kExactMax) return static_cast<int32_t>((size - kSmallestCell) / 8);
    const int32_t octave = static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(size))) - 1;
    const auto sub = static_cast<int32_t>((size >> (octave - 3)) & (kBucketsPerOctave - 1));
    return kExactClasses + (octave - kExactOctave) * kBucketsPerOctave + sub;
}

FreeIndex::Entry FreeIndex::Group::Top() const {
    Entry top{kNoKey, nullptr};
    if (!stack.empty()) top = stack.back();
    if (!heap.empty() && heap.front().key < top.key) top = heap.front();
    return top;
}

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

namespace {

// Equal entries; a key that moves to another group is briefly in both, so the group counts too.
template <class S>
bool Same(const S& a, const S& b) {
    return a.key == b.key && (a.group == b.group || a.key == std::numeric_limits<int64_t>::max());
}

}  // namespace

void FreeIndex::SetNode(int32_t level, uint32_t i, Smallest value) {
    for (; level < kLevels; ++level) {
        const uint32_t base = kLevelStart[level];
        node_[base + i] = value;
        // Renew the suffix entries from i back to the first sibling; one that
        // stays the same leaves the ones before it, and the parent, as they are.
        const uint32_t first = i / kFanOut * kFanOut;
        Smallest after = i + 1 < first + kFanOut ? suffix_[base + i + 1] : Smallest{kNoKey, 0};
        for (uint32_t j = i + 1; j-- > first;) {
            const Smallest& n = node_[base + j];
            const Smallest m = n.key < after.key ? n : after;
            if (Same(suffix_[base + j], m)) return;
            suffix_[base + j] = m;
            after = m;
        }
        value = after;
        i /= kFanOut;
    }
}

void FreeIndex::Lower(int32_t group, int64_t key) {
    auto i = static_cast<uint32_t>(group);
    for (int32_t level = 0; level < kLevels; ++level) {
        const uint32_t base = kLevelStart[level];
        if (node_[base + i].key <= key) return;
        node_[base + i] = Smallest{key, group};
        // The suffix entries fall from i back to the first sibling: those above key take it.
        const uint32_t first = i / kFanOut * kFanOut;
        for (uint32_t j = i + 1; j-- > first && suffix_[base + j].key > key;) suffix_[base + j] = Smallest{key, group};
        i /= kFanOut;
    }
}

void FreeIndex::Refresh(int32_t group) {
    const auto g = static_cast<uint32_t>(group);
    SetNode(0, g, Smallest{groups_[g].Top().key, group});
}

void FreeIndex::Insert(Cell* c, int64_t key) {
    const int32_t group = ClassOf(c->size);
    Group& g = groups_[static_cast<std::size_t>(group)];
    if (g.stack.empty() || key < g.stack.back().key) {
        c->slot = static_cast<uint32_t>(g.stack.size()) | kInStack;
        g.stack.push_back(Entry{key, c});
    } else {
        g.heap.push_back(Entry{key, c});
        Place(g.heap, static_cast<uint32_t>(g.heap.size() - 1), Entry{key, c});
    }
    Lower(group, key);
}

int64_t FreeIndex::Extract(int32_t group, const Cell* c) {
    Group& g = groups_[static_cast<std::size_t>(group)];
    const int64_t top = node_[static_cast<std::size_t>(group)].key;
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
    if (key == top) Refresh(group);
    return key;
}

void FreeIndex::Remove(Cell* c, int64_t size) { Extract(ClassOf(size), c); }

void FreeIndex::Replace(Cell* old, int64_t oldSize, Cell* c) {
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

FreeIndex::Smallest FreeIndex::SmallestFrom(uint32_t first) const {
    // first and its later siblings, then the siblings after its parent, and so on up.
    Smallest best = suffix_[first];
    for (int32_t level = 1; level < kLevels; ++level) {
        first /= kFanOut;  // the parent
        if (first % kFanOut == kFanOut - 1) continue;  // the last of its siblings
        const Smallest& s = suffix_[kLevelStart[level] + first + 1];
        if (s.key < best.key) best = s;
    }
    return best;
}

void FreeIndex::Scan(int32_t group, int64_t need, int64_t split, Entry& best) const {
    const Group& g = groups_[static_cast<std::size_t>(group)];
    for (const std::vector<Entry>* entries : {&g.stack, &g.heap}) {
        for (const Entry& e : *entries) {
            if (e.cell == nullptr || e.key >= best.key) continue;
            if (e.cell->size == need || e.cell->size >= split) best = e;
        }
    }
}

Cell* FreeIndex::FirstFit(int64_t need) const {
    const int64_t split = need + kMinSplitRemainder;
    const int32_t exact = ClassOf(need);
    const int32_t splitGroup = ClassOf(split);
    Entry best{kNoKey, nullptr};
    if (need > kExactMax) Scan(exact, need, split, best);
    // A bucket that holds split also holds smaller cells, which do not fit.
    if (split > kExactMax && splitGroup != exact) Scan(splitGroup, need, split, best);
    Smallest s = SmallestFrom(static_cast<uint32_t>(split > kExactMax ? splitGroup + 1 : splitGroup));
    if (need <= kExactMax && node_[static_cast<std::size_t>(exact)].key < s.key) {
        s = node_[static_cast<std::size_t>(exact)];
    }
    if (s.key < best.key) best = groups_[static_cast<std::size_t>(s.group)].Top();
    return best.cell;
}

}  // namespace mirt::MIRTMem
