// MIRTUserKnowl: the alternative tree and the network compiler. The compiler
// runs one traversal three times: pass 0 numbers every record and counts the
// entries, pass 1 allocates the arrays, pass 2 numbers again in the same
// order and writes each entry where pass 0 counted it. Term and production
// numbers are kept in the model from pass 0, so an entry may refer to a
// record that pass 2 has not reached yet.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "resources/MIRTUserKnowl.h"
#include "resources/MIRTUserKnowlNet.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUserKnowl {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTMem::MemKind;
using ModStrings::CompareResult;

constexpr uint32_t Bit(int32_t b) { return 1u << b; }
// The compiled term and output-node records hold next, lower, higher, the start of the attribute
// values and the next node as 16-bit numbers, so 65535 is the largest index they can carry.
constexpr int64_t kMaxIndex = 65535;

// A mask bit alone is not enough: a term without slots or without a string text counts as unkeyed,
// which lets LowerKey read the text without testing it again.
bool Keyed(const NetTerm* t) {
    return (t->attrMask & Bit(KD::kAttrString)) != 0 && t->slots != nullptr &&
           t->slots->text[KD::kAttrString] != nullptr;
}
// The flag bit, not the pointer, decides whether a higher link exists. CutHigher clears only the
// bit and leaves the old pointer in place, so code that follows the link has to test the flag
// first.
bool HasHigher(const NetTerm* t) { return (t->termFlags & Bit(KD::kTermHigherValid)) != 0; }
NetTerm* Higher(const NetTerm* t) { return HasHigher(t) ? t->higher : nullptr; }
void CutHigher(NetTerm* t) { t->termFlags &= ~Bit(KD::kTermHigherValid); }
void LinkHigher(NetTerm* t, NetTerm* to) {
    t->termFlags |= Bit(KD::kTermHigherValid);
    t->higher = to;
}

// The key of a keyed term, lower-cased into buf.
void LowerKey(InstanceContext* ctx, const NetTerm* t, char (&buf)[kRuleNameLen + 1]) {
    const char* s = t->slots->text[KD::kAttrString];
    // Cutting at kRuleNameLen bytes leaves room for the closing zero in the buffer of kRuleNameLen
    // + 1. Keys that differ only behind the cut therefore compare as equal.
    const std::size_t n = std::min(std::strlen(s), static_cast<std::size_t>(kRuleNameLen));
    std::memcpy(buf, s, n);
    buf[n] = '\0';
    MIRTOS::ToLowerUTF8(ctx, buf, sizeof buf);
}

// The terms of a chain in order, their higher links cut.
std::vector<NetTerm*> Unchain(NetTerm* chain) {
    std::vector<NetTerm*> v;
    for (NetTerm* t = chain; t != nullptr;) {
        // The successor has to be fetched before the cut, because Higher returns nullptr once the
        // flag is cleared.
        NetTerm* on = Higher(t);
        CutHigher(t);
        v.push_back(t);
        t = on;
    }
    return v;
}

// Links each term to the one behind it and leaves the last term's own higher link as it is. After
// Unchain that link is cut, so the chain ends there; BuildAltTree relies on the same behaviour to
// keep the subtree that already hangs on the last term. An empty vector gives nullptr.
NetTerm* Rechain(const std::vector<NetTerm*>& v) {
    for (std::size_t i = 1; i < v.size(); ++i) LinkHigher(v[i - 1], v[i]);
    return v.empty() ? nullptr : v[0];
}

// Inserts the terms of v[from..to) into a tree held as positions of v:
// the middle one first, then each half. run[i] orders the terms as their
// keys do (equal keys share a run), so no key is compared again.
struct PositionTree {
    // Held by reference, so the vector must outlive the tree. The vectors lower and higher hold
    // child positions, with -1 for no child.
    const std::vector<int64_t>& run;
    std::vector<int64_t> lower;
    std::vector<int64_t> higher;
    int64_t root = -1;

    void Insert(int64_t p) {
        if (root < 0) {
            root = p;
            return;
        }
        for (int64_t t = root;;) {
            // Equal runs go to the higher side, the same choice InsertAlternative makes for equal
            // keys, so both ways of building give the same tree.
            std::vector<int64_t>& side = run[t] > run[p] ? lower : higher;
            if (side[t] < 0) {
                side[t] = p;
                return;
            }
            t = side[t];
        }
    }
    // The range is half-open. For positions 0 to 5 the insertion order is 2, 1, 0, 4, 3, which
    // with distinct keys gives root 2 with 1 below it and 4 above it. The recursion depth grows
    // with the logarithm of the range, but terms with equal keys still line up along higher links.
    void InsertBalanced(int64_t from, int64_t to) {
        if (from >= to) return;
        const int64_t mid = from + (to - from) / 2;
        Insert(mid);
        InsertBalanced(from, mid);
        InsertBalanced(mid + 1, to);
    }
};

}  // namespace

// --- alternatives -----------------------------------------------------------

CompareResult CompareAltKeys(InstanceContext* ctx, const NetTerm* a, const NetTerm* b) {
    // Gives the order the sort and the tree share: an unkeyed term is less than a keyed one, two
    // unkeyed terms are equal, and two keyed terms compare by their lower-cased keys, so "Abc" and
    // "abc" are equal.
    const bool ka = Keyed(a);
    const bool kb = Keyed(b);
    if (!ka || !kb) {
        if (ka) return CompareResult::Greater;
        if (kb) return CompareResult::Less;
        return CompareResult::Equal;
    }
    char x[kRuleNameLen + 1];
    char y[kRuleNameLen + 1];
    LowerKey(ctx, a, x);
    LowerKey(ctx, b, y);
    CompareResult r = CompareResult::Equal;
    MIRTOS::Compare(ctx, x, sizeof x, y, sizeof y, r);
    return r;
}

// A stable sort on keys lower-cased once per term; unkeyed terms first.
void SortAlternatives(InstanceContext* ctx, NetTerm*& chain) {
    struct Entry {
        NetTerm* term;
        bool keyed;
        std::string key;
    };
    std::vector<Entry> entries;
    for (NetTerm* t : Unchain(chain)) {
        Entry e{t, Keyed(t), {}};
        if (e.keyed) {
            char buf[kRuleNameLen + 1];
            LowerKey(ctx, t, buf);
            e.key = View(buf, sizeof buf);
        }
        entries.push_back(std::move(e));
    }
    // Stability matters for alternatives with equal keys and for the unkeyed ones: they keep the
    // order they had in the chain.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // When just one of the two is keyed, a goes first exactly if b is the keyed one, which
        // puts the unkeyed terms in front.
        if (a.keyed != b.keyed) return b.keyed;
        return a.key < b.key;  // bytes as unsigned values, a prefix first
    });
    std::vector<NetTerm*> sorted;
    sorted.reserve(entries.size());
    for (const Entry& e : entries) sorted.push_back(e.term);
    chain = Rechain(sorted);
}

// Walks down from the root and hangs term on the first free link: lower when the node's key is
// greater, higher otherwise. Equal keys thus lie on the higher side of one another. The term
// should arrive with its own links cut, since whatever still hangs on it comes along into the
// tree.
void InsertAlternative(InstanceContext* ctx, NetTerm*& root, NetTerm* term) {
    if (root == nullptr) {
        root = term;
        return;
    }
    NetTerm* t = root;
    for (;;) {
        if (CompareAltKeys(ctx, t, term) == CompareResult::Greater) {
            if ((t->termFlags & Bit(KD::kTermLowerValid)) == 0) {
                t->termFlags |= Bit(KD::kTermLowerValid);
                t->lower = term;
                return;
            }
            t = t->lower;
        } else {
            if (!HasHigher(t)) {
                LinkHigher(t, term);
                return;
            }
            t = t->higher;
        }
    }
}

// Every insertion into the tree passes along the unkeyed alternatives, which
// come first in a sorted chain; so they are chained directly, and the keyed
// ones are arranged by their positions in the chain (a sorted chain orders
// them as their keys do) and hung behind the last unkeyed one. This gives the
// tree that inserting the middle term and then each half from the root gives.
void BuildAltTree(InstanceContext* ctx, NetTerm*& root, NetTerm*& chain) {
    std::vector<NetTerm*> v = Unchain(chain);
    chain = nullptr;
    const auto n = static_cast<int64_t>(v.size());
    // Equal neighbours share a run number and a greater key starts the next one. A chain of one
    // unkeyed term and the keys "a", "A", "b" gets the runs 0, 1, 1, 2.
    std::vector<int64_t> run(v.size(), 0);
    bool sorted = true;
    std::string previous;
    for (int64_t i = 0; i < n && sorted; ++i) {
        std::string key;
        if (Keyed(v[i])) {
            char buf[kRuleNameLen + 1];
            LowerKey(ctx, v[i], buf);
            key = View(buf, sizeof buf);
        }
        if (i > 0) {
            const bool keyedBefore = Keyed(v[i - 1]);
            const bool keyed = Keyed(v[i]);
            // A change from unkeyed to keyed counts as ascending and the reverse as descending.
            // Two unkeyed terms both have an empty key here and compare as equal.
            const int c = keyedBefore != keyed ? (keyed ? -1 : 1) : previous.compare(key);
            sorted = c <= 0;
            run[i] = run[i - 1] + (c < 0 ? 1 : 0);
        }
        previous = std::move(key);
    }
    // The run numbers are complete only if the whole chain was found sorted, and they say nothing
    // about terms already in a tree. In either case the keys have to be compared again from the
    // root.
    if (root != nullptr || !sorted) {
        // Not the case of a fresh sorted chain: every term from the root.
        std::function<void(int64_t, int64_t)> half = [&](int64_t from, int64_t to) {
            if (from >= to) return;
            const int64_t mid = from + (to - from) / 2;
            InsertAlternative(ctx, root, v[mid]);
            half(from, mid);
            half(mid + 1, to);
        };
        // The bound from + 1 < n leaves at least one term of a non-empty chain for the halving
        // step, even when all of them are unkeyed.
        int64_t from = 0;
        while (from + 1 < n && !Keyed(v[from])) InsertAlternative(ctx, root, v[from++]);
        half(from, n);
        return;
    }
    int64_t from = 0;
    while (from + 1 < n && !Keyed(v[from])) ++from;
    PositionTree tree{run, std::vector<int64_t>(v.size(), -1), std::vector<int64_t>(v.size(), -1)};
    tree.InsertBalanced(from, n);
    // Turns child positions into links of the terms. Positions before from are not in the tree;
    // they are chained below.
    for (int64_t i = from; i < n; ++i) {
        if (tree.lower[i] >= 0) {
            v[i]->termFlags |= Bit(KD::kTermLowerValid);
            v[i]->lower = v[tree.lower[i]];
        }
        if (tree.higher[i] >= 0) LinkHigher(v[i], v[tree.higher[i]]);
    }
    std::vector<NetTerm*> unkeyed(v.begin(), v.begin() + from);
    // The root of the keyed tree becomes the last element, and Rechain does not touch that
    // element's higher link, so the subtree set in the loop above survives. For an empty chain
    // nothing is pushed and root becomes nullptr.
    if (tree.root >= 0) unkeyed.push_back(v[tree.root]);
    root = Rechain(unkeyed);
}

// --- compiler ---------------------------------------------------------------

namespace {

struct Compiler {
    InstanceContext* ctx;
    int32_t pass;
    // Stays nullptr during pass 0, so code that writes through it has to be guarded by Writing().
    KD::PreprocKnowledge* k;
    // The next free index of each array while a traversal runs; after pass 0, the sizes to
    // allocate, entry 0 included.
    int64_t counts[KD::kPreprocArrays];
    // The largest start index of a term's attribute values. Only this start is stored in 16 bits,
    // so the array itself may grow beyond 65535 entries.
    int64_t maxAttrIndex;
    bool unresolved;

    // Reserves n entries and returns the first. Passes 0 and 2 must make the same calls in the
    // same order, or pass 2 would write to other places than were counted; so calls to it must not
    // depend on the pass.
    int32_t Take(KD::PreprocArray a, int64_t n) {
        const int64_t at = counts[a];
        counts[a] += n;
        return static_cast<int32_t>(at);
    }
    bool Writing() const { return pass == 2; }

    // Stores a zero-terminated copy and returns its index. "abc" stored at index 1 takes entries 1
    // to 4, and the next text starts at 5. A null text is stored as an empty one and gets an index
    // of its own, not 0.
    int32_t StoreChars(const char* s) {
        const std::size_t n = s != nullptr ? std::min(std::strlen(s), static_cast<std::size_t>(kRuleNameLen + 1)) : 0;
        const int32_t at = Take(KD::kPreprocChars, static_cast<int64_t>(n) + 1);
        if (Writing()) {
            if (n > 0) std::memcpy(k->chars + at, s, n);
            k->chars[at + static_cast<int64_t>(n)] = 0;
        }
        return at;
    }

    // The list ends with a 0 entry, so n symbols take n + 1 entries and an empty list takes one.
    int32_t StoreSymList(const LexCategory* list) {
        int64_t n = 0;
        for (const LexCategory* c = list; c != nullptr; c = c->next) ++n;
        const int32_t at = Take(KD::kPreprocSymLists, n + 1);
        if (Writing()) {
            int64_t i = at;
            for (const LexCategory* c = list; c != nullptr; c = c->next) k->symLists[i++] = c->symbol;
            k->symLists[i] = 0;
        }
        return at;
    }

    int32_t CompileOutNode(const OutNode* node) {
        if (node == nullptr) return 0;
        // Numbers go to the nodes of the list in order; then, from the last
        // node back, each node's string or children and its entry.
        const int32_t first = static_cast<int32_t>(counts[KD::kPreprocOutNodes]);
        int64_t n = 0;
        for (const OutNode* o = node; o != nullptr; o = o->next) ++n;
        // The whole sibling list is reserved before any child is compiled, because children take
        // numbers from the same array. This keeps siblings consecutive, and CompileNodeBody
        // depends on that when it writes next as number + 1.
        Take(KD::kPreprocOutNodes, n);
        CompileListTail(node, first, n);
        return first;
    }

    // Compiles the strings and children of the n nodes from node (numbered
    // from number on), the last node first.
    void CompileListTail(const OutNode* node, int32_t number, int64_t n) {
        // The list is walked once into a bounded run of stacks to go backwards.
        constexpr int64_t kRun = 64;
        const OutNode* run[kRun];
        if (n > kRun) {
            const OutNode* rest = node;
            for (int64_t i = 0; i < kRun; ++i) rest = rest->next;
            // The rest of the list goes first to keep the order from last to first. With 130
            // nodes, 128 and 129 are compiled first, then 127 down to 64, then 63 down to 0, and
            // each call level holds only 64 pointers.
            CompileListTail(rest, number + static_cast<int32_t>(kRun), n - kRun);
            n = kRun;
        }
        const OutNode* o = node;
        for (int64_t i = 0; i < n; ++i, o = o->next) run[i] = o;
        for (int64_t i = n - 1; i >= 0; --i) CompileNodeBody(run[i], number + static_cast<int32_t>(i));
    }

    void CompileNodeBody(const OutNode* o, int32_t number) {
        int32_t value = 0;
        // The meaning of value depends on the kind: a character index for kind 0, the node's own
        // number for the kinds listed next, and otherwise the number of the first child, 0 if
        // there is none.
        switch (o->kind) {
            case 0:
                value = StoreChars(o->text);
                break;
            case 1: case 5: case 9: case 22: case 23:
                value = o->value;
                break;
            default:
                value = CompileOutNode(o->child);
                break;
        }
        if (Writing()) {
            KD::PreprocOutNode& e = k->outNodes[number];
            e.next = static_cast<uint16_t>(o->next != nullptr ? number + 1 : 0);
            e.kind = o->kind;
            e.value = value;
        }
    }

    // Stores values only for the attributes present, packed in ascending bit order, and returns
    // the index of the first. With bits 0, 3 and 5 set, three entries are taken and the value of
    // bit 5 is the third; a reader has to count the set bits below the one it wants. Without slots
    // or bits the result is 0 and nothing is taken.
    int32_t CompileAttrs(const NetTerm* t) {
        const uint32_t mask = t->attrMask & ((1u << KD::kAttrBits) - 1u);
        if (t->slots == nullptr || mask == 0) return 0;
        const AttrSlots& s = *t->slots;
        int32_t values[KD::kAttrBits] = {};
        for (int32_t b = 0; b < KD::kAttrBits; ++b) {
            if ((mask & Bit(b)) == 0) continue;
            switch (b) {
                case KD::kAttrOutput:
                    values[b] = CompileOutNode(s.output);
                    break;
                case KD::kAttrProduction:
                    // Traverse numbers productions after the terms, so during pass 0 this may not
                    // be the final number. That does no harm, as values are written only in pass
                    // 2.
                    values[b] = s.production != nullptr ? s.production->index : 0;
                    break;
                case KD::kAttrLex:
                    values[b] = StoreSymList(s.lex);
                    break;
                case KD::kAttrString: case KD::kAttrHead: case KD::kAttrMid: case KD::kAttrTail:
                case KD::kAttrExternal:
                    values[b] = StoreChars(s.text[b]);
                    break;
                default:
                    values[b] = s.number[b];
                    break;
            }
        }
        const int32_t at = Take(KD::kPreprocAttrValues, std::popcount(mask));
        maxAttrIndex = std::max<int64_t>(maxAttrIndex, at);
        if (Writing()) {
            int64_t i = at;
            for (int32_t b = 0; b < KD::kAttrBits; ++b) {
                if ((mask & Bit(b)) != 0) k->attrValues[i++] = values[b];
            }
        }
        return at;
    }

    // 0 stands for no term, since real numbers start at 1. The cast loses nothing in pass 2,
    // because OverLimit has bounded the term numbers before.
    static uint16_t Number(const NetTerm* t) { return static_cast<uint16_t>(t != nullptr ? t->index : 0); }

    void CompileTerm(NetTerm* t) {
        const int32_t attrIndex = CompileAttrs(t);
        t->index = Take(KD::kPreprocTerms, 1);
        if (Writing()) {
            KD::PreprocTerm& e = k->terms[t->index];
            e.attrMask = t->attrMask;
            e.termFlags = t->termFlags;
            e.next = Number(t->next);
            e.lower = Number(t->lower);
            // Written from the pointer even where the link was cut, so a reader must test the
            // higher-valid bit in termFlags before using this number.
            e.higher = Number(t->higher);
            e.attrIndex = static_cast<uint16_t>(attrIndex);
        }
    }

    void CompileProduction(InstanceContext* c, NetProduction* p) {
        const int32_t name = StoreChars(p->name);
        p->index = Take(KD::kPreprocProductions, 1);
        // Name and number are taken before this return, so both traversals count alike; the check
        // for a missing start follows only in pass 2 and is thus made once per production.
        if (!Writing()) return;
        if (p->start == nullptr) {
            // The traversal goes on after the report; CompilePreprocNetwork looks at this flag at
            // the end and discards the result.
            unresolved = true;
            ReportPreprocLinkError(c, "production/substitution", p->name != nullptr ? p->name : "", "not found");
            return;
        }
        KD::PreprocProduction& e = k->productions[p->index];
        e.cost = p->cost;
        e.nameIndex = name;
        e.startTerm = Number(p->start);
        e.endTerm = Number(p->end);
    }

    void CompileContextEntry(int32_t contextName, const NetContextEntry* entry) {
        const int32_t network = entry != nullptr ? StoreChars(entry->network) : 0;
        const int32_t production = entry != nullptr ? StoreChars(entry->production) : 0;
        const int32_t at = Take(KD::kPreprocContexts, 1);
        if (Writing()) k->contexts[at] = KD::PreprocContextEntry{contextName, network, production};
    }

    void CompileContext(const NetContext* c) {
        const int32_t name = StoreChars(c->name);
        // A context without entries still gets one record, with network and production 0, so that
        // its name appears in the table. A context with three entries gets three records sharing
        // one name index.
        if (c->entries == nullptr) {
            CompileContextEntry(name, nullptr);
            return;
        }
        for (const NetContextEntry* e = c->entries; e != nullptr; e = e->next) CompileContextEntry(name, e);
    }

    void Traverse(PreprocNetwork* net) {
        // Counting starts at 1 in each pass, which keeps index 0 free to mean none in every array.
        std::fill(std::begin(counts), std::end(counts), 1);
        maxAttrIndex = 0;
        const int32_t name = StoreChars(net->name);
        if (Writing()) k->nameIndex = name;
        for (NetTerm* t = net->terms; t != nullptr; t = t->listNext) CompileTerm(t);
        for (NetProduction* p = net->productions; p != nullptr; p = p->next) CompileProduction(ctx, p);
        for (const NetContext* c = net->contexts; c != nullptr; c = c->next) CompileContext(c);
    }

    // Allocates one array with the size counted in pass 0 and records that count in k, from which
    // DisposePreprocKnowledge computes the same byte size again. k must therefore exist first, and
    // T must match the entry size listed for the array. Zeroing also makes entry 0 an empty
    // record.
    template <class T>
    T* Array(MemKind kind, KD::PreprocArray a) {
        T* p = nullptr;
        const auto bytes = static_cast<std::size_t>(counts[a]) * static_cast<std::size_t>(KD::kPreprocEntrySize[a]);
        MIRTMem::Select(ctx, kind);
        MIRTMem::Allocate(ctx, p, bytes);
        std::memset(static_cast<void*>(p), 0, bytes);
        k->counts[a] = static_cast<int32_t>(counts[a]);
        return p;
    }
};

// What of pass 0 the record's 16-bit indexes cannot reach: its name and the
// largest index it would need; nullptr when everything fits.
const char* OverLimit(const Compiler& c, int64_t& largest) {
    // The counter is the next free index, so the last one used is one less: a count of 65536 means
    // largest index 65535, which still fits.
    largest = c.counts[KD::kPreprocTerms] - 1;
    if (largest > kMaxIndex) return "terms";
    largest = c.counts[KD::kPreprocOutNodes] - 1;
    if (largest > kMaxIndex) return "output nodes";
    largest = c.maxAttrIndex;
    if (largest > kMaxIndex) return "attribute values";
    // Indexes into the remaining arrays are kept as int32_t, so their counts only have to stay
    // within that range.
    for (int64_t n : c.counts) {
        largest = n;
        if (n > INT32_MAX) return "entries";
    }
    return nullptr;
}

}  // namespace

void CompilePreprocNetwork(InstanceContext* ctx, PreprocNetwork* network, MemKind memKind,
                           KD::PreprocKnowledge*& knowledge) {
    knowledge = nullptr;
    if (network == nullptr) return;
    Compiler c{ctx, 0, nullptr, {}, 0, false};
    c.Traverse(network);
    int64_t largest = 0;
    if (const char* what = OverLimit(c, largest)) {
        MIRTOS::RaiseError(ctx, -302, "preproc network '%s' too large: its %s need index %i, above 65535",
                           network->name != nullptr ? network->name : "", what, {},
                           static_cast<int32_t>(std::min<int64_t>(largest, INT32_MAX)));
        // Nothing has been allocated up to here, so there is nothing to release and knowledge
        // stays nullptr.
        return;
    }
    c.pass = 1;
    c.k = MIRTMem::NewRecord<KD::PreprocKnowledge>(ctx, memKind);
    c.k->memKind = memKind;
    c.k->chars = c.Array<uint8_t>(memKind, KD::kPreprocChars);
    c.k->symLists = c.Array<uint16_t>(memKind, KD::kPreprocSymLists);
    c.k->attrValues = c.Array<int32_t>(memKind, KD::kPreprocAttrValues);
    c.k->terms = c.Array<KD::PreprocTerm>(memKind, KD::kPreprocTerms);
    c.k->outNodes = c.Array<KD::PreprocOutNode>(memKind, KD::kPreprocOutNodes);
    c.k->productions = c.Array<KD::PreprocProduction>(memKind, KD::kPreprocProductions);
    c.k->contexts = c.Array<KD::PreprocContextEntry>(memKind, KD::kPreprocContexts);
    c.pass = 2;
    c.Traverse(network);
    knowledge = c.k;
    // With an unresolved production the record is incomplete; disposing of it sets knowledge back
    // to nullptr, which the caller sees as nothing compiled.
    if (c.unresolved) DisposePreprocKnowledge(ctx, knowledge);
}

void DisposePreprocKnowledge(InstanceContext* ctx, KD::PreprocKnowledge*& knowledge) {
    if (knowledge == nullptr) return;
    // Only dynamic memory is given back piece by piece. For other kinds just the caller's pointer
    // is cleared.
    if (knowledge->memKind == MemKind::dynamic) {
        KD::PreprocKnowledge* k = knowledge;
        auto free = [&](auto*& p, KD::PreprocArray a) {
            if (p == nullptr) return;
            MIRTMem::Select(ctx, MemKind::dynamic);
            MIRTMem::Deallocate(ctx, p,
                                static_cast<std::size_t>(k->counts[a]) *
                                    static_cast<std::size_t>(KD::kPreprocEntrySize[a]));
        };
        free(k->chars, KD::kPreprocChars);
        free(k->symLists, KD::kPreprocSymLists);
        free(k->attrValues, KD::kPreprocAttrValues);
        free(k->terms, KD::kPreprocTerms);
        free(k->outNodes, KD::kPreprocOutNodes);
        free(k->productions, KD::kPreprocProductions);
        free(k->contexts, KD::kPreprocContexts);
        // The record goes last, because the array sizes are computed from its counts.
        MIRTMem::FreeRecord(ctx, MemKind::dynamic, k);
    }
    knowledge = nullptr;
}

}  // namespace mirt::MIRTUserKnowl
