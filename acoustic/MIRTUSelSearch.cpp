/*
 * Finds the cheapest chain of recorded units for a phrase, two halves per phone record. SearchPath
 * walks the feature list; for each half it takes the one given unit or lets PreselectWith collect
 * candidates from the corpora in up to four runs, each with a looser match of the neighbouring
 * phone. Offer prices the elements and keeps a short list sorted by cost, and CompleteNeighbours
 * then adds the recorded neighbours across the phone border. ConnectCandidates links each list to
 * the one before it, and TakePath reads the best chain backwards into the pathList. Candidate
 * records, corpus caches and counters sit in the instance's SearchState, so StartSearchItem has to
 * run before an item's first search.
 */
#include "acoustic/MIRTUSelSearch.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "acoustic/MIRTCorpChains.h"
#include "acoustic/MIRTUSelVars.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlQueries.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUSel {

namespace KD = MIRTKnowlDef;
namespace FL = MIRTFastLib;
using MIRTUSelAux::FeatEle;

namespace {

constexpr MIRTMem::MemKind kWork = MIRTMem::MemKind::working;
constexpr MIRTMem::MemKind kDyn = MIRTMem::MemKind::dynamic;
// The runs differ in the near context they accept: 0 the target phone itself, 1 its substitute, 2
// the phones of its substitution class, 3 any phone. The run number is stored as the candidate's
// cloLev and also selects the corpus's runLimit.
constexpr int32_t kRuns = 4;
constexpr int32_t kMaxSubst = 1000;
constexpr int32_t kMaxPhone = 32767;

// A candidate list with its tail and length.
struct CandList {
    CandEle* head = nullptr;
    CandEle* tail = nullptr;
    int32_t count = 0;
};

// Above 0 the optimal path is written, above 1 also the counts after each run and the halves being
// connected, above 2 also the single candidates with their costs.
int32_t TraceLevel(InstanceContext* ctx) { return MIRTData::Switches(ctx).traceLevel; }

SearchState& State(InstanceContext* ctx) { return detail::ModVars(ctx).search; }

// At least 1, so a list that Offer finds full has a tail to compare with.
int32_t MaxCands(InstanceContext* ctx) { return std::max(1, W(*detail::ModVars(ctx).params, 1)); }
// Not clamped: with 0 or less, run 0 is the only run made. When it is larger than MaxCands the
// count can never reach it, and each later run that has phones to look for is made.
int32_t MinCands(InstanceContext* ctx) { return W(*detail::ModVars(ctx).params, 0); }

// --- candidate nodes ---

CandEle* NewCand(InstanceContext* ctx) {
    // Takes a record from the free list before it allocates one, so candCount and nodeCount count
    // allocations and not uses.
    SearchState& s = State(ctx);
    CandEle* c = s.freeList;
    if (c != nullptr) {
        s.freeList = c->next;
        --s.freeCount;
    } else {
        c = MIRTMem::NewRecord<CandEle>(ctx, kWork);
        ++s.candCount;
    }
    // Saved before the record is reset as a whole, because the path node is reused along with its
    // candidate. It is null for a new record and for one whose node Recycle detached, and then a
    // new node is made.
    PathNode* node = c->node;
    *c = CandEle{};
    if (node == nullptr) {
        node = MIRTMem::NewRecord<PathNode>(ctx, kWork);
        ++s.nodeCount;
    }
    *node = PathNode{};
    c->node = node;
    // Stays -1 until the candidate is priced; AddNeighbour leaves it so for FinishAdded.
    c->target = -1;
    return c;
}

// Back to the free list; a node that some path may reach keeps its path node out of reuse.
void Recycle(InstanceContext* ctx, CandEle* c) {
    SearchState& s = State(ctx);
    // Later path nodes may point back to this one, and TakePath still reads its unit and back link
    // after the candidate is gone. Detaching it makes the next NewCand on this record allocate a
    // fresh node instead of overwriting it.
    if (c->useCount > 0) c->node = nullptr;
    c->next = s.freeList;
    c->prev = nullptr;
    s.freeList = c;
    ++s.freeCount;
}

void RecycleList(InstanceContext* ctx, CandEle*& head) {
    while (head != nullptr) {
        // Read first, since Recycle overwrites the link with that of the free list.
        CandEle* next = head->next;
        Recycle(ctx, head);
        head = next;
    }
}

// c has to be a member of l: a missing neighbour is taken to mean that c is the head or the tail.
// Its links are cleared, so callers that walk the list save the next element beforehand.
void Unlink(CandList& l, CandEle* c) {
    (c->prev != nullptr ? c->prev->next : l.head) = c->next;
    (c->next != nullptr ? c->next->prev : l.tail) = c->prev;
    c->next = c->prev = nullptr;
    --l.count;
}

// A null after puts c at the head, which in an empty list makes it the tail as well.
void InsertAfter(CandList& l, CandEle* after, CandEle* c) {
    c->prev = after;
    c->next = after != nullptr ? after->next : l.head;
    (c->next != nullptr ? c->next->prev : l.tail) = c;
    (after != nullptr ? after->next : l.head) = c;
    ++l.count;
}

// Only the forward links are walked; the prev links must already be right, because Offer and
// Unlink rely on them.
CandList ListOf(CandEle* head) {
    CandList l;
    l.head = head;
    for (CandEle* c = head; c != nullptr; c = c->next) {
        l.tail = c;
        ++l.count;
    }
    return l;
}

bool Holds(const CandList& l, int32_t corpus, int32_t number) {
    for (const CandEle* c = l.head; c != nullptr; c = c->next) {
        if (c->ele.corpus == corpus && c->ele.number == number) return true;
    }
    return false;
}

bool IsExcluded(const UnitNode* excluded, const FL::Ele& e) {
    for (const UnitNode* n = excluded; n != nullptr; n = n->next) {
        int32_t corpus = 0;
        // Starts at -1, so an id that yields no element number excludes nothing.
        int32_t number = -1;
        FL::SplitEleId(n->elementId, corpus, number);
        if (number >= 0 && corpus == e.corpus && number == e.number) return true;
    }
    return false;
}

// --- phone properties of the unit-selection property table ---

int32_t PropVal(InstanceContext* ctx, int32_t phone, int32_t slot) {
    const detail::Vars& v = detail::ModVars(ctx);
    // Without the property tables the result is -1. The callers test for values of at least 1, so
    // they then behave as if the phone had no substitute and no class.
    if (v.knowledge == nullptr || v.knowledge->uselProp == nullptr || v.implIds == nullptr) return -1;
    return MIRTSymTab::IntPropVal(ctx, v.knowledge->uselProp, phone, v.implIds->slots[slot]);
}

bool HasClass(InstanceContext* ctx, int32_t phone, int32_t cls) {
    const detail::Vars& v = detail::ModVars(ctx);
    if (v.knowledge == nullptr || v.knowledge->uselProp == nullptr || v.implIds == nullptr) return false;
    return MIRTSymTab::HasIntPropValue(ctx, v.knowledge->uselProp, phone, v.implIds->slots[89], cls);
}

// The substitute of a context phone on the left or the right side.
int32_t Substitute(InstanceContext* ctx, int32_t phone, bool leftSide) {
    // Slot 83 holds for both sides and wins when it is at least 1; otherwise slot 84 serves the
    // left side and slot 85 the right. SubstClass follows the same scheme with slots 86 to 88.
    const int32_t s = PropVal(ctx, phone, 83);
    return s >= 1 ? s : PropVal(ctx, phone, leftSide ? 84 : 85);
}

// The substitution class of a context phone on the left or the right side.
int32_t SubstClass(InstanceContext* ctx, int32_t phone, bool leftSide) {
    const int32_t c = PropVal(ctx, phone, 86);
    return c >= 1 ? c : PropVal(ctx, phone, leftSide ? 87 : 88);
}

int32_t LastPhone(InstanceContext* ctx) {
    const detail::Vars& v = detail::ModVars(ctx);
    // With 0 as last phone, the loops from 1 to the last phone in PreselectWith and Collect do
    // nothing.
    if (v.tables == nullptr || v.tables->symTab2 == nullptr) return 0;
    return std::min(kMaxPhone, MIRTSymTab::NrSyms(ctx, v.tables->symTab2) - 1);
}

int16_t OppLev(InstanceContext* ctx, Half half, const FeatEle& feat, const FL::Ele& e) {
    // Rates the context on the far side of the half, which preselection does not filter by: 0 the
    // same phone, 1 its substitute, 2 a member of its class, 3 none of these. For a left half the
    // far side is the right one, hence the negated side in the lookups. If the target's right
    // phone is 12 with substitute 15, an element before 12 gets 0 and one before 15 gets 1.
    const bool left = half == Half::left;
    const int32_t target = left ? feat.phR : feat.phL;
    const int32_t own = left ? e.phR : e.phL;
    if (own == target) return 0;
    const int32_t sub = Substitute(ctx, target, !left);
    if (sub > 0 && sub == own) return 1;
    const int32_t cls = SubstClass(ctx, target, !left);
    if (cls > 0 && HasClass(ctx, own, cls)) return 2;
    return 3;
}

// --- offering candidates ---

void FillCand(CandEle* c, const FL::Ele& e, const FL::EleShort& es, int32_t index, int32_t cloLev) {
    // Leaves oppLev and target alone; the caller sets what it needs of them after this.
    c->ele = e;
    c->index = index;
    c->cloLev = static_cast<int16_t>(cloLev);
    c->node->unit = es;
}

// Prices the element and puts it into the list when it is cheap enough; equal costs keep arrival order.
void Offer(InstanceContext* ctx, CandList& list, Half half, const FeatEle& feat, const ContextRec& rec,
           const FL::Ele& e, const FL::EleShort& es, int32_t index, int32_t cloLev) {
    // The element is priced in a local record first, so one that is too expensive costs neither a
    // candidate nor a path node.
    CandEle probe{};
    probe.ele = e;
    probe.index = index;
    probe.cloLev = static_cast<int16_t>(cloLev);
    probe.oppLev = OppLev(ctx, half, feat, e);
    probe.target = TargetCost(ctx, half, feat, rec, probe);
    if (list.count >= MaxCands(ctx)) {
        // The list is in ascending order of cost, so the tail is the worst. In a full list a
        // newcomer must be strictly cheaper than it. With room for 3 and costs 10, 20, 30, a new
        // 30 is turned away, while a new 20 drops the 30 and goes behind the old 20.
        if (list.tail == nullptr || probe.target >= list.tail->target) return;
        CandEle* worst = list.tail;
        Unlink(list, worst);
        Recycle(ctx, worst);
    }
    CandEle* c = NewCand(ctx);
    FillCand(c, e, es, index, cloLev);
    c->oppLev = probe.oppLev;
    c->target = probe.target;
    CandEle* after = list.tail;
    while (after != nullptr && after->target > c->target) after = after->prev;
    InsertAfter(list, after, c);
}

// --- corpus access ---

const KD::CorpusDescr* Descr(InstanceContext* ctx, int32_t slot) {
    const detail::Vars& v = detail::ModVars(ctx);
    if (v.knowledge == nullptr || slot < 0 || slot >= MIRTCorp::kMaxCorpora) return nullptr;
    return v.knowledge->corpora[slot];
}

MIRTCorp::CorpusRec* CorpusOf(InstanceContext* ctx, int32_t slot) {
    const detail::Vars& v = detail::ModVars(ctx);
    if (v.voice == nullptr || slot < 0 || slot >= MIRTCorp::kMaxCorpora) return nullptr;
    return static_cast<MIRTCorp::CorpusRec*>(v.voice->corpora[slot]);
}

// The elements are read from the description's table (else from the corpus file).
bool FromMemory(InstanceContext* ctx, const KD::CorpusDescr& d) {
    // The second pass uses the description's table even for a corpus otherwise read from its file,
    // if there is one. An index then means a place in the table and not a record number of the
    // file, so indices must not be carried from one pass to the other.
    const KD::SymUnits& e = d.elements;
    if (e.elementsInMemory != 0) return true;
    return detail::ModVars(ctx).secondPass && e.eleCount > 0 && e.eles != nullptr;
}

// Reads element number of a file-held corpus (record number holds it); FALSE when it cannot.
bool ReadFileEle(InstanceContext* ctx, int32_t slot, int32_t number, FL::Ele& e, FL::EleShort& es) {
    MIRTCorp::CorpusRec* corpus = CorpusOf(ctx, slot);
    if (corpus == nullptr || number < 0 || number >= MIRTCorp::FileEleCount(corpus)) return false;
    FL::ReadCorpusEle(ctx, corpus, slot, number, e, es);
    // The record read must carry the number asked for; otherwise the caller treats the element as
    // missing.
    return e.number == number;
}

// The near neighbour of the second pass: consecutive, and both carry the element flag.
bool NearNeighbourFlagged(Half half, const FL::Ele& e) {
    // The near side is the left one for a left half and the right one for a right half.
    if (half == Half::left) return e.leftConsec != 0 && e.eleFlag != 0 && e.leftFlag != 0;
    return e.rightConsec != 0 && e.eleFlag != 0 && e.rightFlag != 0;
}

// What one run collects: its arguments and the count it has taken from the current corpus.
struct RunScope {
    InstanceContext* ctx;
    CandList& list;
    Half half;
    int32_t run;
    const FeatEle& feat;
    const ContextRec& rec;
    const UnitNode* excluded;
    int32_t limit;  // below 1: none
    int32_t taken;
    // FALSE once the corpus's limit is reached.
    bool Take(const FL::Ele& e, const FL::EleShort& es, int32_t index) {
        // Excluded elements are passed over before the limit is looked at, so they do not use it
        // up; unflagged ones in the second pass are not counted either. An element that is counted
        // stays counted even when Offer finds it too expensive.
        if (IsExcluded(excluded, e)) return true;
        if (limit >= 1 && taken >= limit) return false;
        if (detail::ModVars(ctx).secondPass && !NearNeighbourFlagged(half, e)) return true;
        ++taken;
        Offer(ctx, list, half, feat, rec, e, es, index, run);
        return true;
    }
};

// The chain of pair (P, context) of the in-memory table: left halves directly, right halves as the
// recording's predecessors of the next phone's elements.
bool CollectMemory(RunScope& r, const KD::CorpusDescr& d, int32_t slot, int32_t context) {
    const KD::SymUnits& el = d.elements;
    const int32_t p = r.feat.phone;
    const bool left = r.half == Half::left;
    int32_t entry = -1;
    // The key is the pair in spoken order: (P, context) for a left half, whose elements carry the
    // left context, but (context, P) for a right half, which leads to elements of the following
    // phone whose left neighbour is P.
    MIRTCorp::LookupContextPair(el.memPairHeads, el.memPairs, el.memPairCount, left ? p : context, left ? context : p,
                                entry);
    // A pair that does not occur is no reason to stop; true lets Collect go on with the next
    // context.
    if (entry < 0) return true;
    bool more = true;
    const bool whole = MIRTCorp::WalkEleChain(el, el.memPairs[entry].c3, [&](int32_t k) {
        int32_t index = k;
        if (left) {
            if (el.eles[k].d3 != p || el.eles[k].d4 != context) return true;
        } else {
            // The chain gives the following phone's element, and the candidate is the one before
            // it. If entry 41 has number 97, entry 40 is taken only when its number is 96, its
            // phone is P and its right context is the one wanted. The sum is made in 64 bits so
            // that the largest number cannot overflow.
            index = k - 1;
            if (index < 0 || int64_t{el.eles[index].d0} + 1 != el.eles[k].d0 || el.eles[index].d3 != p ||
                el.eles[index].d5 != context) {
                return true;
            }
        }
        FL::Ele e;
        FL::EleShort es;
        FL::UnpackDefEle(d, slot, index, e, es);
        more = r.Take(e, es, index);
        return more;
    });
    if (!whole) MIRTOS::WriteMsg(r.ctx, "*** corpus element chain longer than the element table\n");
    return more;
}

// The run of pair (P, context) (left) or (context, P) (right) of a corpus file.
bool CollectFile(RunScope& r, int32_t slot, int32_t context) {
    MIRTCorp::CorpusRec* corpus = CorpusOf(r.ctx, slot);
    MIRTCorp::EleCache* cache = State(r.ctx).caches[slot];
    // The caches are made by StartSearchItem; a slot without one yields no elements here.
    if (corpus == nullptr || cache == nullptr) return true;
    const int32_t p = r.feat.phone;
    const bool left = r.half == Half::left;
    const bool many = cache->bufferCount > 1;
    MIRTCorp::StartEleRange(r.ctx, corpus, left ? p : context, left ? context : p,
                            left ? MIRTCorp::Side::left : MIRTCorp::Side::right, 0, many, many && !left);
    for (;;) {
        const FL::FileEleRecord* buffer = nullptr;
        int32_t offset = 0;
        int32_t count = 0;
        int32_t first = 0;
        MIRTCorp::NextEleChunk(r.ctx, corpus, cache, buffer, offset, count, first);
        if (count <= 0 || buffer == nullptr) return true;
        // The span begins at the start of the buffer and not at the chunk, so the records before
        // offset are visible to the unpacking too. Element i of the chunk is therefore record
        // offset + i, while its index in the corpus is first + i.
        const std::span<const FL::FileEleRecord> records(buffer, static_cast<std::size_t>(offset + count));
        for (int32_t i = 0; i < count; ++i) {
            FL::Ele e;
            FL::EleShort es;
            FL::UnpackCorpusEle(slot, records, offset + i, e, es);
            // Records of another phone or context in the chunk are skipped here, before they can
            // count towards the limit.
            if (e.phone != p || (left ? e.phL : e.phR) != context) continue;
            if (!r.Take(e, es, first + i)) return false;
        }
    }
}

void WriteElementsFor(InstanceContext* ctx, Half half, int32_t phone, int32_t context) {
    MIRTOS::WriteStr(ctx, "  elements for ");
    MIRTOS::WriteStr(ctx, half == Half::left ? "left half" : "right half");
    MIRTOS::WriteStr(ctx, " phone '");
    WritePhone(ctx, phone);
    MIRTOS::WriteStr(ctx, "' context '");
    WritePhone(ctx, context);
    MIRTOS::WriteStrLn(ctx, "'");
}

void Collect(InstanceContext* ctx, CandList& list, Half half, int32_t run, int32_t near, const FeatEle& feat,
             const ContextRec& rec, const UnitNode* excluded) {
    // Run 3 ignores near and goes through the phones from 1 to the last one; the other runs look
    // at near alone.
    const int32_t first = run == 3 ? 1 : near;
    const int32_t last = run == 3 ? LastPhone(ctx) : near;
    for (int32_t slot = 0; slot < MIRTCorp::kMaxCorpora; ++slot) {
        const KD::CorpusDescr* d = Descr(ctx, slot);
        if (d == nullptr) continue;
        // The count starts at 0 for each corpus and runs on over the contexts of run 3. Reaching
        // the limit ends this corpus only, and the next slot starts afresh. As run 2 calls Collect
        // once per substitute phone, each of these gets the full limit again.
        RunScope r{ctx, list, half, run, feat, rec, excluded, d->elements.runLimit[std::clamp(run, 0, kRuns - 1)], 0};
        const bool memory = FromMemory(ctx, *d);
        for (int32_t context = first; context <= last; ++context) {
            if (TraceLevel(ctx) > 2) WriteElementsFor(ctx, half, feat.phone, context);
            const bool more = memory ? CollectMemory(r, *d, slot, context) : CollectFile(r, slot, context);
            if (!more) break;
        }
    }
}

void WriteRunCount(InstanceContext* ctx, int32_t run, int32_t count) {
    if (TraceLevel(ctx) <= 1) return;
    MIRTOS::WriteStr(ctx, "  nr of elements after run ");
    MIRTOS::WriteInt(ctx, run, 0);
    MIRTOS::WriteStr(ctx, ": ");
    MIRTOS::WriteInt(ctx, count, 0);
    MIRTOS::WriteLn(ctx);
}

// Preselection of one half with its context record made by the caller.
void PreselectWith(InstanceContext* ctx, Half half, const FeatEle& feat, const ContextRec& rec,
                   const UnitNode* excluded, CandList& list) {
    const bool left = half == Half::left;
    if (TraceLevel(ctx) > 2) {
        MIRTOS::WriteStr(ctx, "preselection for ");
        MIRTOS::WriteStr(ctx, left ? "left half of " : "right half of ");
        WritePhone(ctx, feat.phone);
        MIRTOS::WriteLn(ctx);
    }
    const int32_t near = left ? feat.phL : feat.phR;
    // Each later run is made only while the list is still shorter than this. With a minimum of 10,
    // run 0 giving 4 and run 1 raising the list to 8, run 2 follows; if that brings it to 12, run
    // 3 is left out.
    const int32_t minCount = MinCands(ctx);
    Collect(ctx, list, half, 0, near, feat, rec, excluded);
    WriteRunCount(ctx, 0, list.count);
    int32_t sub = 0;
    if (list.count < minCount) {
        sub = Substitute(ctx, near, left);
        if (sub > 0) {
            Collect(ctx, list, half, 1, sub, feat, rec, excluded);
            WriteRunCount(ctx, 1, list.count);
        }
    }
    if (list.count < minCount) {
        const int32_t cls = SubstClass(ctx, near, left);
        if (cls > 0) {
            int32_t substs[kMaxSubst];
            int32_t n = 0;
            for (int32_t phone = 1, last = LastPhone(ctx); phone <= last; ++phone) {
                if (!HasClass(ctx, phone, cls)) continue;
                if (n < kMaxSubst) {
                    substs[n++] = phone;
                } else {
                    // Phones beyond the array are left out of run 2, with one message for each of
                    // them.
                    MIRTOS::WriteStrLn(ctx, "*** phone substitution array too small");
                }
            }
            for (int32_t k = 0; k < n; ++k) {
                // The target phone and its substitute were already searched in runs 0 and 1, and a
                // second search would offer the same elements twice.
                if (substs[k] != near && substs[k] != sub) Collect(ctx, list, half, 2, substs[k], feat, rec, excluded);
            }
            WriteRunCount(ctx, 2, list.count);
        }
    }
    if (list.count < minCount) {
        Collect(ctx, list, half, 3, 0, feat, rec, excluded);
        WriteRunCount(ctx, 3, list.count);
    }
}

// --- corpus neighbours ---

// A neighbour (corpus, number) to join list: from the in-memory table at once (index of it),
// else as a placeholder to be read.
void AddNeighbour(InstanceContext* ctx, CandList& list, int32_t corpus, int32_t number, int32_t index) {
    const KD::CorpusDescr* d = Descr(ctx, corpus);
    // Placeholders carry corpus and number too, so a neighbour reached from two candidates is
    // added once.
    if (d == nullptr || number < 0 || Holds(list, corpus, number)) return;
    CandEle* c = NewCand(ctx);
    if (FromMemory(ctx, *d)) {
        FL::Ele e;
        FL::EleShort es;
        FL::UnpackDefEle(*d, corpus, index, e, es);
        FillCand(c, e, es, index, 0);
    } else {
        c->index = -1;
        c->ele.corpus = corpus;
        c->ele.number = number;
    }
    // Appended without regard to cost or to MaxCands. The new ones thus form the end of the list,
    // where FinishAdded finds them, but the list is no longer sorted and must not go through Offer
    // again.
    InsertAfter(list, list.tail, c);
}

// Reads the placeholders among the candidates from first on, drops those that cannot be read or are
// not of the phone, and prices the others.
void FinishAdded(InstanceContext* ctx, CandList& list, CandEle* first, Half half, const FeatEle& feat,
                 const ContextRec& rec, bool& missing) {
    for (CandEle* c = first; c != nullptr;) {
        // Saved because Unlink clears the links of c.
        CandEle* next = c->next;
        if (c->index == -1) {
            FL::Ele e;
            FL::EleShort es;
            if (ReadFileEle(ctx, c->ele.corpus, c->ele.number, e, es)) {
                FillCand(c, e, es, e.number, 0);
            } else {
                missing = true;
            }
        }
        // An index still at -1 means the read failed. The phone has to be compared as well, since
        // a given unit enters with cloLev 0 whatever its context is, and its recorded neighbour
        // may be of another phone.
        if (c->index == -1 || c->ele.phone != feat.phone) {
            Unlink(list, c);
            Recycle(ctx, c);
        } else {
            c->oppLev = OppLev(ctx, half, feat, c->ele);
            c->target = TargetCost(ctx, half, feat, rec, *c);
        }
        c = next;
    }
}

// Completes the previous right half with the predecessors of the current left candidates and the
// current left half with the successors of the previous right candidates.
void CompleteNeighbours(InstanceContext* ctx, CandList& prevR, const FeatEle& prevFeat, const ContextRec& prevRec,
                        bool prevReceives, CandList& left, const FeatEle& feat, const ContextRec& rec,
                        bool leftReceives) {
    // The old tails mark where the added candidates begin; a null tail means the list was empty
    // and its head is the first new one.
    CandEle* const prevTail = prevR.tail;
    CandEle* const leftTail = left.tail;
    if (prevReceives) {
        for (CandEle* c = left.head; c != nullptr; c = c->next) {
            // Only elements whose near context is the target phone itself qualify. A left
            // candidate with number 97 that follows its predecessor in the recording brings 96
            // into the previous right half, so both sides of the recorded transition can be chosen
            // together.
            if (c->cloLev == 0 && c->ele.leftConsec != 0) AddNeighbour(ctx, prevR, c->ele.corpus, c->ele.number - 1, c->index - 1);
        }
    }
    if (leftReceives) {
        for (CandEle* q = prevR.head; q != nullptr; q = q->next) {
            // Placeholders just added to this list have index -1 and are skipped. Predecessors
            // taken from the table are visited, but their successor is the left candidate that
            // brought them in, which AddNeighbour finds already present.
            if (q->index >= 0 && q->cloLev == 0 && q->ele.rightConsec != 0) {
                AddNeighbour(ctx, left, q->ele.corpus, q->ele.number + 1, q->index + 1);
            }
        }
    }
    bool missing = false;
    FinishAdded(ctx, prevR, prevTail != nullptr ? prevTail->next : prevR.head, Half::right, prevFeat, prevRec, missing);
    FinishAdded(ctx, left, leftTail != nullptr ? leftTail->next : left.head, Half::left, feat, rec, missing);
    if (missing) MIRTOS::WriteMsg(ctx, "*** units missing after filling in units from transitions\n");
}

// --- explicit units ---

// The list of the one element of an element id (empty when it is not in the corpora).
void GivenCandidate(InstanceContext* ctx, int32_t id, Half half, const FeatEle& feat, const ContextRec& rec,
                    CandList& list) {
    int32_t corpus = 0;
    int32_t number = -1;
    FL::SplitEleId(id, corpus, number);
    const KD::CorpusDescr* d = Descr(ctx, corpus);
    if (d == nullptr || number < 0) return;
    FL::Ele e;
    FL::EleShort es;
    int32_t index = -1;
    if (FromMemory(ctx, *d)) {
        // The table is not indexed by element number, so the place is searched; in a file-held
        // corpus the number is itself the index.
        MIRTCorp::SearchEleNr(ctx, d->elements.eleCount, d->elements.eles, number, index);
        if (index < 0) return;
        FL::UnpackDefEle(*d, corpus, index, e, es);
    } else {
        if (!ReadFileEle(ctx, corpus, number, e, es)) return;
        index = number;
    }
    CandEle* c = NewCand(ctx);
    // cloLev is 0 without a comparison of contexts, so a given unit also lends its neighbours to
    // the adjoining half in CompleteNeighbours.
    FillCand(c, e, es, index, 0);
    c->target = TargetCost(ctx, half, feat, rec, *c);
    InsertAfter(list, nullptr, c);
}

// --- the pathList ---

PathEle* AppendPathEle(InstanceContext* ctx, PathEle*& head, PathEle*& tail, FeatEle* feat, Half half,
                       CandEle* candidates) {
    auto* p = MIRTMem::NewRecord<PathEle>(ctx, kDyn);
    p->feat = feat;
    p->candidates = candidates;
    // -1 means no unit chosen; it stays so for halves without candidates, and TraceOptimalPath
    // skips them.
    p->corpus = -1;
    p->element = -1;
    p->phone = feat->phone;
    p->side = static_cast<uint8_t>(half);
    // The commands of a phone go with its left half only, so they appear once in the path although
    // the phone has two elements.
    if (half == Half::left) {
        MIRTData::CommandRec* t = nullptr;
        MIRTData::CopyCommandList(ctx, feat->commands, kDyn, p->commands, t);
    }
    p->prev = tail;
    (tail != nullptr ? tail->next : head) = p;
    tail = p;
    ++State(ctx).pathCount;
    return p;
}

void WriteContextRec(InstanceContext* ctx, const ContextRec& r) {
    const std::pair<std::string_view, int32_t> fields[] = {
        {"  context: nucleus ", r.nucleus}, {" son ", r.son},         {" naso ", r.naso},
        {" halfOlaLen ", r.halfOlaLen},     {" minLen ", r.minLen},   {" maxLen ", r.maxLen},
        {" glottAllowed ", r.glottAllowed ? 1 : 0}};
    for (const auto& [name, value] : fields) {
        MIRTOS::WriteStr(ctx, name);
        MIRTOS::WriteInt(ctx, value, 0);
    }
    MIRTOS::WriteLn(ctx);
}

void TraceConnection(InstanceContext* ctx, Half half, const FeatEle& feat, const ContextRec& rec,
                     const CandEle* list) {
    if (TraceLevel(ctx) <= 1) return;
    MIRTOS::WriteStr(ctx, half == Half::left ? "left unit '" : "right unit '");
    WritePhone(ctx, feat.phone);
    MIRTOS::WriteStrLn(ctx, "'");
    if (TraceLevel(ctx) <= 2) return;
    for (const CandEle* c = list; c != nullptr; c = c->next) {
        MIRTOS::WriteStr(ctx, "  candidate ");
        MIRTOS::WriteInt(ctx, FL::MakeEleId({c->ele.corpus, c->ele.number}), 0);
        MIRTOS::WriteStr(ctx, " cloLev ");
        MIRTOS::WriteInt(ctx, c->cloLev, 0);
        MIRTOS::WriteStr(ctx, " oppLev ");
        MIRTOS::WriteInt(ctx, c->oppLev, 0);
        MIRTOS::WriteLn(ctx);
        WriteContextRec(ctx, rec);
        TraceTargetCost(ctx, half, feat, rec, *c);
    }
}

// Writes the chosen units into the halves that had candidates, from the path's end backwards.
void TakePath(InstanceContext* ctx, PathEle* tail, const PathNode* node) {
    bool shorter = false;
    for (PathEle* p = tail; p != nullptr; p = p->prev) {
        // Halves without candidates were never connected and have no path node, so the node must
        // not advance here; otherwise the units before the gap would land in the wrong halves. The
        // pointer serves only as a mark, as its list may already have been recycled.
        if (p->candidates == nullptr) continue;
        if (node == nullptr) {
            shorter = true;
            break;
        }
        SetPathUnit(*p, node->unit);
        node = node->back;
    }
    if (shorter) MIRTOS::WriteMsg(ctx, "*** no optimal path found in unit selection\n");
}

void TraceOptimalPath(InstanceContext* ctx, const PathEle* path) {
    if (TraceLevel(ctx) <= 0) return;
    MIRTOS::WriteStrLn(ctx, "optimal path: ");
    for (const PathEle* p = path; p != nullptr; p = p->next) {
        if (p->element < 0) continue;
        MIRTOS::WriteInt(ctx, FL::MakeEleId({p->corpus, p->element}), 0);
        MIRTOS::WriteStr(ctx, " ");
        MIRTUSelAux::WriteFeat(ctx, *p->feat);
    }
}

bool IsSonorant(InstanceContext* ctx, const FeatEle& f) {
    const detail::Vars& v = detail::ModVars(ctx);
    return v.knowledge != nullptr && v.knowledge->uselProp != nullptr && v.implIds != nullptr &&
           MIRTKnowl::TestPhoneProp78(ctx, v.knowledge->uselProp, v.implIds, f.phone);
}

void WriteNoCandidates(InstanceContext* ctx, const FeatEle& f, bool left) {
    const std::string phone = PhoneName(ctx, f.phone);
    const std::string context = PhoneName(ctx, left ? f.phL : f.phR);
    MIRTOS::WriteMsg(ctx,
                     left ? "*** no corpus elements found for left half of phone '%s' with left target context '%s'\n"
                          : "*** no corpus elements found for right half of phone '%s' with right target context '%s'\n",
                     phone, context);
}

}  // namespace

void StartSearchItem(InstanceContext* ctx) {
    SearchState& s = State(ctx);
    // Drops the free list and the caches of the item before without releasing them one by one.
    s = SearchState{};
    bool any = false;
    for (int32_t slot = 0; slot < MIRTCorp::kMaxCorpora; ++slot) {
        const KD::CorpusDescr* d = Descr(ctx, slot);
        // Tests the flag and not FromMemory: a corpus that the second pass reads from its table
        // still needs a cache for the first pass.
        if (d == nullptr || d->elements.elementsInMemory != 0 || CorpusOf(ctx, slot) == nullptr) continue;
        s.caches[slot] = MIRTCorp::NewEleCache(ctx, slot == 0);
        any = true;
    }
    if (any) {
        MIRTMem::Select(ctx, kWork);
        MIRTMem::Allocate(ctx, s.pairBuffer, sizeof(FL::ElePair) * kPairBuffer);
    }
}

int32_t EleNrToIndex(InstanceContext* ctx, int32_t corpusNr, int32_t eleNr) {
    const KD::CorpusDescr* d = Descr(ctx, corpusNr);
    if (d == nullptr) return -1;
    // Stricter than FromMemory: a file-held corpus is refused even when its description has a
    // table that the second pass would use.
    if (d->elements.elementsInMemory == 0) {
        MIRTOS::WriteStr(ctx, "***** MIRTUSel.EleNrToIndex does not work for external symbolic units\n");
        return -1;
    }
    int32_t index = -1;
    MIRTCorp::SearchEleNr(ctx, d->elements.eleCount, d->elements.eles, eleNr, index);
    return index;
}

void Preselect(InstanceContext* ctx, Half half, const FeatEle& feat, const UnitNode* excluded, CandEle*& list) {
    ContextRec rec;
    MakeContextRec(ctx, feat, rec);
    // A list handed in is extended, so it must be in ascending order of cost with valid prev
    // links; Offer searches the insertion point from the tail.
    CandList l = ListOf(list);
    PreselectWith(ctx, half, feat, rec, excluded, l);
    list = l.head;
}

void CollectElements(InstanceContext* ctx, CandEle*& head, int32_t& count, Half half, int32_t run, int32_t near,
                     const FeatEle& feat, const ContextRec& rec, const UnitNode* excluded) {
    CandList l = ListOf(head);
    Collect(ctx, l, half, run, near, feat, rec, excluded);
    head = l.head;
    // Counts the whole list, including the candidates that were in it before the call.
    count = l.count;
}

int32_t IndexedEleCount(InstanceContext* ctx, int32_t corpus) {
    const KD::CorpusDescr* d = Descr(ctx, corpus);
    if (d == nullptr) return 0;
    // Follows the same choice of source as ReadIndexedEle, which uses this count as its upper
    // bound.
    if (FromMemory(ctx, *d)) return d->elements.eles != nullptr ? std::max(0, d->elements.eleCount) : 0;
    return MIRTCorp::FileEleCount(CorpusOf(ctx, corpus));
}

bool ReadIndexedEle(InstanceContext* ctx, int32_t corpus, int32_t index, FL::Ele& e, FL::EleShort& es) {
    const KD::CorpusDescr* d = Descr(ctx, corpus);
    if (d == nullptr || index < 0 || index >= IndexedEleCount(ctx, corpus)) return false;
    if (FromMemory(ctx, *d)) {
        FL::UnpackDefEle(*d, corpus, index, e, es);
        return true;
    }
    return ReadFileEle(ctx, corpus, index, e, es);
}

void SetPathUnit(PathEle& p, const FL::EleShort& u) {
    p.corpus = u.corpus;
    p.element = u.number;
    p.length = u.length;
    p.f0Beg = u.f0Beg;
    p.f0Mid = u.f0Mid;
    p.f0End = u.f0End;
    p.voicedAtEnd = u.voicedAtEnd;
    p.eleFlag = u.eleFlag;
    p.leftFlag = u.leftFlag;
    p.rightFlag = u.rightFlag;
}

void SearchPath(InstanceContext* ctx, FeatEle* featList, const UnitNode* units, PathEle*& pathList) {
    // Candidates and path nodes made from here on lie in working memory and end with the search;
    // the path elements are dynamic and outlive it.
    MIRTData::WorkingMark mark(ctx);
    pathList = nullptr;
    PathEle* tail = nullptr;
    CandList prevL;  // kept until the next phone has completed its neighbours
    CandList prevR;
    const FeatEle* prevFeat = nullptr;
    ContextRec prevRec{};
    bool prevGiven = false;
    const UnitNode* u = units;
    bool failed = false;
    for (FeatEle* f = featList; f != nullptr && !failed; f = f->next) {
        if (TraceLevel(ctx) > 2) {
            MIRTOS::WriteStrLn(ctx, "  phonological target features:");
            MIRTUSelAux::WriteFeat(ctx, *f);
        }
        ContextRec rec;
        MakeContextRec(ctx, *f, rec);
        CandList halves[2];
        bool given[2] = {false, false};
        for (int32_t h = 0; h < 2 && !failed; ++h) {
            const Half half = h == 0 ? Half::left : Half::right;
            const UnitNode* node = u;
            // Nodes are used up two per record, left half first, also for phones that end up
            // without units. When the nodes run out, the remaining halves are selected freely.
            if (u != nullptr) u = u->next;
            if (node != nullptr && node->elementId != kToSelect) {
                given[h] = true;
                GivenCandidate(ctx, node->elementId, half, *f, rec, halves[h]);
            } else {
                PreselectWith(ctx, half, *f, rec, node != nullptr ? node->excluded : nullptr, halves[h]);
                // An empty half ends the search only when exclusions were given for it, as no
                // further alternative can then be made. Without exclusions it merely leaves a gap.
                failed = halves[h].count == 0 && node != nullptr && node->excluded != nullptr;
            }
        }
        CandList& left = halves[0];
        CandList& right = halves[1];
        if (failed) {
            RecycleList(ctx, left.head);
            RecycleList(ctx, right.head);
            break;
        }
        if (left.count == 0 || right.count == 0) {
            if (left.count == 0) WriteNoCandidates(ctx, *f, true);
            if (right.count == 0) WriteNoCandidates(ctx, *f, false);
            RecycleList(ctx, left.head);
            RecycleList(ctx, right.head);
            // Both halves are entered without candidates, even if one of them had some. prevL,
            // prevR and prevFeat keep their values, so the next phone with candidates is connected
            // across the gap.
            AppendPathEle(ctx, pathList, tail, f, Half::left, nullptr);
            AppendPathEle(ctx, pathList, tail, f, Half::right, nullptr);
            MIRTOS::PollWait(ctx);
            continue;
        }
        // After a gap prevFeat is not the preceding record, and neighbours in the recording would
        // not belong to adjacent phones of the phrase, so none are added.
        if (prevR.count > 0 && prevFeat == f->prev) {
            CandEle* const oldTail = prevR.tail;
            CompleteNeighbours(ctx, prevR, *prevFeat, prevRec, !prevGiven && !IsSonorant(ctx, *prevFeat), left, *f,
                               rec, !given[0] && !IsSonorant(ctx, *f));
            // Predecessors added to the previous right half still need their own paths.
            CandEle* added = oldTail != nullptr ? oldTail->next : prevR.head;
            // This has to come before prevL is recycled and before the left half is connected to
            // prevR: the new candidates need a path behind them before others can build on them.
            if (added != nullptr) ConnectCandidates(ctx, true, prevL.head, added, prevFeat, prevFeat);
        }
        RecycleList(ctx, prevL.head);
        AppendPathEle(ctx, pathList, tail, f, Half::left, left.head);
        TraceConnection(ctx, Half::left, *f, rec, left.head);
        ConnectCandidates(ctx, false, prevR.head, left.head, f, prevFeat);
        // Possible only once the left half is connected; path nodes still in use stay out of
        // circulation through Recycle.
        RecycleList(ctx, prevR.head);
        AppendPathEle(ctx, pathList, tail, f, Half::right, right.head);
        TraceConnection(ctx, Half::right, *f, rec, right.head);
        ConnectCandidates(ctx, true, left.head, right.head, f, f);
        // The lists change hands here: left and right of this phone are now released through prevL
        // and prevR, in the next round or after the loop.
        prevL = left;
        prevR = right;
        prevFeat = f;
        prevRec = rec;
        // A right half fixed by a given unit must not receive neighbours as rivals when the next
        // phone is handled.
        prevGiven = given[1];
        MIRTOS::PollWait(ctx);
    }
    if (failed) {
        DisposePathList(ctx, pathList);
    } else {
        TakePath(ctx, tail, BestPathEnd(ctx, prevR.head));
        TraceOptimalPath(ctx, pathList);
    }
    RecycleList(ctx, prevL.head);
    RecycleList(ctx, prevR.head);
    // The lists lie in working memory that is about to be released, while the path goes to the
    // caller.
    for (PathEle* p = pathList; p != nullptr; p = p->next) p->candidates = nullptr;
    // The free records lie in the same working memory; left in the list, they would be handed out
    // by NewCand in the next search after their release.
    State(ctx).freeList = nullptr;
    State(ctx).freeCount = 0;
    mark.Release(MIRTData::Switches(ctx).peak[kPeakUSel]);
}

}  // namespace mirt::MIRTUSel
