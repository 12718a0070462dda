/*
 * Drives unit selection in its special forms: two passes, units given explicitly by the caller,
 * and static selection from prepared tables. SelectPath is the common core; it runs preselection
 * and optimisation, sets the synthesis F0 and, if asked, lets DoSecondPass use the result as the
 * target of another run. DoExplicitUnits turns the caller's entries into a node list that
 * constrains SelectPath, and calls it repeatedly when alternatives are wanted. DoStaticSelection
 * works on a finished path and replaces its units by table entries. The second pass switches
 * parameters and the secondPass flag in the module variables and puts them back at its end.
 */
#include "acoustic/MIRTUSelModes.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "acoustic/MIRTUSelCost.h"
#include "acoustic/MIRTUSelSynth.h"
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
using MIRTUSelAux::kNotSet;

namespace {

constexpr MIRTMem::MemKind kWork = MIRTMem::MemKind::working;
constexpr int32_t kMaxTarget = kNotSet - 1;  // the largest duration or F0 target that is set

int32_t TraceLevel(InstanceContext* ctx) { return MIRTData::Switches(ctx).traceLevel; }

bool HasUnit(const PathEle* p) { return p != nullptr && p->element >= 0; }

// Gives kToSelect for a half without a unit, so the result can go straight into a node's
// elementId.
int32_t UnitId(const PathEle* p) { return HasUnit(p) ? FL::MakeEleId({p->corpus, p->element}) : kToSelect; }

int32_t CountFeats(const FeatEle* f) {
    int32_t n = 0;
    for (; f != nullptr; f = f->next) ++n;
    return n;
}

int32_t CountPath(const PathEle* p) {
    int32_t n = 0;
    for (; p != nullptr; p = p->next) ++n;
    return n;
}

// Clamping to 65534 keeps a large value from wrapping or from turning into kNotSet, which would
// make a real target look absent.
uint16_t Target(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, kMaxTarget)); }

// --- the featList's targets, kept across a second pass ---

struct Proso {
    // f0Given is kept with the values because the second pass clears it for a while.
    uint16_t duration, f0Beg, f0Mid, f0End;
    uint8_t f0Given, voiced;
};

// Values are stored by position, so the featList must keep its records and their order until
// RestoreProso runs.
std::vector<Proso> SaveProso(const FeatEle* f) {
    std::vector<Proso> saved;
    for (; f != nullptr; f = f->next) saved.push_back({f->duration, f->f0Beg, f->f0Mid, f->f0End, f->f0Given, f->voiced});
    return saved;
}

void RestoreProso(FeatEle* f, const std::vector<Proso>& saved) {
    for (std::size_t k = 0; f != nullptr && k < saved.size(); f = f->next, ++k) {
        const Proso& s = saved[k];
        f->duration = s.duration;
        f->f0Beg = s.f0Beg;
        f->f0Mid = s.f0Mid;
        f->f0End = s.f0End;
        f->f0Given = s.f0Given;
        f->voiced = s.voiced;
    }
}

// Traces a pathList and featList that do not pair up (two halves per record).
void CheckPairing(InstanceContext* ctx, const PathEle* pathList, const FeatEle* featList, std::string_view proc) {
    // Mismatches are only reported; the transfers that call this stop at the shorter list by
    // themselves.
    const int32_t halves = CountPath(pathList);
    const int32_t feats = CountFeats(featList);
    auto write = [ctx, proc](std::string_view problem) {
        std::string line = "*** ";
        line.append(proc).append(" : ").append(problem).append("\n");
        MIRTOS::WriteMsg(ctx, line);
    };
    // Halves are paired by integer division: five halves count as two records, and the odd one is
    // reported here.
    if (halves % 2 != 0) write("odd number of elements in pathList");
    if (feats > halves / 2) {
        write("too many elements in featList, should be half of pathList length");
    } else if (feats < halves / 2) {
        write("not enough elements in featList, should be half of pathList length");
    }
}

// --- explicit units ---

// The element id of entry value raw: an index into corpus 0's in-memory table (else a record of
// its file); values of 2^31 and above are to be selected.
int32_t EntryId(InstanceContext* ctx, uint32_t raw) {
    if (raw > static_cast<uint32_t>(INT32_MAX)) return kToSelect;
    const int32_t index = static_cast<int32_t>(raw);
    const detail::Vars& v = detail::ModVars(ctx);
    const KD::CorpusDescr* d = v.knowledge != nullptr ? v.knowledge->corpora[0] : nullptr;
    if (d == nullptr) return kUnknownUnit;
    // With the element table in memory the entry is an index that GetEleNr must turn into an
    // element number; without it the index is itself the number and is only checked against the
    // element count.
    if (d->elements.eles != nullptr && d->elements.eleCount > 0) {
        int32_t number = -1;
        MIRTCorp::GetEleNr(ctx, d, index, number);
        return number >= 0 ? FL::MakeEleId({0, number}) : kUnknownUnit;
    }
    return index < IndexedEleCount(ctx, 0) ? FL::MakeEleId({0, index}) : kUnknownUnit;
}

UnitNode* NewNode(InstanceContext* ctx, int32_t id) {
    auto* n = MIRTMem::NewRecord<UnitNode>(ctx, kWork);
    n->elementId = id;
    return n;
}

// The nodes of the entries (working memory), with the first and last scope-marked ones (-1: none).
std::vector<UnitNode*> MakeNodes(InstanceContext* ctx, const MIRTData::UnitEntry* units, int32_t& first,
                                 int32_t& last) {
    std::vector<UnitNode*> nodes;
    first = last = -1;
    for (const MIRTData::UnitEntry* e = units; e != nullptr; e = e->next) {
        // One node is made per entry, also for entries that resolve to no known unit, so that node
        // k stays the half k % 2 of record k / 2.
        UnitNode* n = NewNode(ctx, EntryId(ctx, e->elementId));
        if (!nodes.empty()) {
            n->prev = nodes.back();
            nodes.back()->next = n;
        }
        // The marks are stored as node indices. A single marked entry makes first and last equal.
        if (e->scopeMark != 0) {
            if (first < 0) first = static_cast<int32_t>(nodes.size());
            last = static_cast<int32_t>(nodes.size());
        }
        nodes.push_back(n);
    }
    return nodes;
}

// Appends the path list to (head, tail).
void AppendPath(PathEle*& head, PathEle*& tail, PathEle* list) {
    // An empty list must leave tail alone, or the next append would lose the place to link to.
    if (list == nullptr) return;
    (tail != nullptr ? tail->next : head) = list;
    list->prev = tail;
    // The appended list may hold many halves, so the tail is moved to its real end for the next
    // call.
    for (tail = list; tail->next != nullptr;) tail = tail->next;
}

// The mean F0 (Hz) of the path's halves from node index from to to.
int64_t MeanF0(const PathEle* path, int32_t from, int32_t to) {
    int64_t sum = 0;
    int64_t n = 0;
    int32_t k = 0;
    for (const PathEle* p = path; p != nullptr; p = p->next, ++k) {
        if (k < from || k > to) continue;
        sum += int64_t{p->synF0Start} + p->synF0End;
        ++n;
    }
    // Each half contributes two values, hence 2 * n: halves of 100 to 120 and 120 to 140 Hz sum to
    // 480 and give 120. A range that touches no half gives 0.
    return n > 0 ? sum / (2 * n) : 0;
}

// The node range [from, to] of scope part k; FALSE when it is empty.
bool PartRange(const int32_t (&b)[kScopeBorders], int32_t part, int32_t& from, int32_t& to) {
    // Borders that were not found are -1 and carry over into the range, so a part whose stretch
    // does not exist is rejected by the final test.
    from = to = -1;
    switch (part) {
        case 1:
            from = b[kSonStart];
            // The part ends just before the nucleus; without a nucleus it is empty, not the whole
            // sonorant stretch.
            to = b[kNucleus] >= 0 ? b[kNucleus] - 1 : -1;
            break;
        case 2:
            from = b[kNucleus];
            to = b[kSonEnd];
            break;
        case 3:
            from = b[kSonStart];
            to = b[kSonEnd];
            break;
        case 4:
            from = b[kScopeStart];
            to = b[kOnsetEnd];
            break;
        case 5:
            from = b[kCodaStart];
            to = b[kCodaEnd];
            break;
        case 6:
            // Covers the scope from onset to coda, and starts or ends at the sonorant stretch
            // where there is no onset or coda.
            from = b[kOnsetEnd] >= 0 ? b[kScopeStart] : b[kSonStart];
            to = b[kCodaEnd] >= 0 ? b[kCodaEnd] : b[kSonEnd];
            break;
        case 7:
            from = b[kLeftContext];
            to = b[kRightContext];
            break;
        default: break;
    }
    return from >= 0 && to >= from;
}

// The scope's parts with their alternatives; the scope record's counts become the alternatives made.
void MakeAlternatives(InstanceContext* ctx, FeatEle* featList, std::vector<UnitNode*>& nodes,
                      const int32_t (&borders)[kScopeBorders], MIRTData::ScopeRecord& scope, PathEle*& pathList) {
    const detail::Vars& v = detail::ModVars(ctx);
    const bool twoPass = v.secondParams != nullptr;
    const auto count = static_cast<int32_t>(nodes.size());
    std::vector<int32_t> given(nodes.size());
    // The nodes' ids are overwritten for every alternative, so the caller's choices are kept
    // apart.
    for (int32_t k = 0; k < count; ++k) given[k] = nodes[k]->elementId;
    std::vector<int32_t> reference;  // the units of the last path found, one per node
    PathEle* tail = nullptr;
    struct Sorted {
        int64_t mean;
        PathEle* path;
    };
    std::vector<Sorted> byF0;  // the paths of part 7, highest mean F0 first
    for (int32_t part = 0; part < scope.count; ++part) {
        // The request is capped, because every alternative costs a complete selection run.
        const int32_t wanted = std::min(scope.alternatives[part], kMaxAlternatives);
        int32_t from = -1;
        int32_t to = -1;
        int32_t made = 0;
        // Part 0 has no range: from and to stay -1, no node is freed, and the path follows the
        // units as given.
        if (part == 0 || PartRange(borders, part, from, to)) {
            for (int32_t alt = 0; alt < wanted; ++alt) {
                for (int32_t k = 0; k < count; ++k) {
                    UnitNode* n = nodes[k];
                    // Exclusions pile up within one part, so its alternatives differ from each
                    // other, and are dropped when the next part starts.
                    if (alt == 0 && part > 0) n->excluded = nullptr;
                    if (k >= from && k <= to) {
                        // A freed node must not take again what the alternatives before took.
                        if (!reference.empty() && reference[k] >= 0) {
                            // The reference is the path found last, even if that belonged to the
                            // part before, so the first alternative of a part already has to
                            // differ from it inside the range.
                            UnitNode* x = NewNode(ctx, reference[k]);
                            x->next = n->excluded;
                            n->excluded = x;
                        }
                        n->elementId = kToSelect;
                    } else {
                        // Outside the range the surroundings are held still: a unit given by the
                        // caller stays, and a node left open takes what the last path chose.
                        // Before there is a path it remains open.
                        n->elementId = (given[k] != kToSelect || reference.empty()) ? given[k] : reference[k];
                    }
                }
                PathEle* path = nullptr;
                SelectPath(ctx, featList, nodes.front(), twoPass, path);
                // A failed run ends the part; further runs would only have more exclusions. The
                // paths made so far are kept.
                if (path == nullptr) break;
                ++made;
                reference.clear();
                for (const PathEle* p = path; p != nullptr; p = p->next) reference.push_back(UnitId(p));
                // A path shorter than the node list leaves its last nodes without a reference, so
                // they are neither excluded nor pinned.
                reference.resize(nodes.size(), kToSelect);
                if (part == 7) {
                    const int64_t mean = MeanF0(path, borders[kSonStart], borders[kSonEnd]);
                    // Inserts before the first path with a lower mean, so equal means keep the
                    // order in which they were made: a new 150 goes after an existing 150 and
                    // before a 140.
                    auto at = std::find_if(byF0.begin(), byF0.end(), [mean](const Sorted& s) { return s.mean < mean; });
                    byF0.insert(at, {mean, path});
                } else {
                    AppendPath(pathList, tail, path);
                }
            }
        }
        scope.alternatives[part] = made;
    }
    // These paths come last in pathList, after those of the other parts, because their order is
    // known only when all of them have been made.
    for (const Sorted& s : byF0) AppendPath(pathList, tail, s.path);
}

// --- static selection ---

bool UselPropIs(InstanceContext* ctx, int32_t phone, int32_t slot, int32_t value) {
    // Without the voice's tables the answer is false for every phone, so callers need no check of
    // their own.
    const detail::Vars& v = detail::ModVars(ctx);
    return v.knowledge != nullptr && v.knowledge->uselProp != nullptr && v.implIds != nullptr &&
           MIRTSymTab::HasIntPropValue(ctx, v.knowledge->uselProp, phone, v.implIds->slots[slot], value);
}

std::string WindowName(InstanceContext* ctx, int32_t phone) {
    return phone == kNoWindowPhone ? std::string() : PhoneName(ctx, phone);
}

// The static unit of the row in the corpora, in slot order (pair list, then one-phone list).
bool FindInCorpora(InstanceContext* ctx, const StaticWindow& w, int32_t row, int32_t& corpus,
                   MIRTCorp::StaticUnit& unit) {
    const detail::Vars& v = detail::ModVars(ctx);
    for (int32_t slot = 0; slot < MIRTCorp::kMaxCorpora; ++slot) {
        const KD::CorpusDescr* d = v.knowledge->corpora[slot];
        if (d == nullptr || d->staticUnits == nullptr) continue;
        const int32_t n = IndexedEleCount(ctx, slot);
        // Within a corpus the entry for two following phones wins over the one for a single
        // following phone. A corpus in an earlier slot wins over both, even if a later one has the
        // longer match.
        if ((w.b != kNoWindowPhone && MIRTCorp::FindStaticUnit(d->staticUnits, n, row, 1, w.a, w.b, false, unit)) ||
            (w.a != kNoWindowPhone && MIRTCorp::FindStaticUnit(d->staticUnits, n, row, 0, w.a, -1, false, unit))) {
            corpus = slot;
            return true;
        }
    }
    return false;
}

// The first usable one-phone entry of the row in any corpus.
bool FirstInCorpora(InstanceContext* ctx, int32_t row, int32_t& corpus, MIRTCorp::StaticUnit& unit) {
    const detail::Vars& v = detail::ModVars(ctx);
    for (int32_t slot = 0; slot < MIRTCorp::kMaxCorpora; ++slot) {
        const KD::CorpusDescr* d = v.knowledge->corpora[slot];
        if (d == nullptr || d->staticUnits == nullptr) continue;
        if (MIRTCorp::FindStaticUnit(d->staticUnits, IndexedEleCount(ctx, slot), row, 0, 0, 0, true, unit)) {
            corpus = slot;
            // The entry was made for another context, so only its first element is used;
            // DoStaticSelection sees a unit of one and leaves the rest to the next step.
            unit.count = 1;
            return true;
        }
    }
    return false;
}

void TraceStaticUnit(InstanceContext* ctx, const StaticWindow& w, int32_t phone, int32_t corpus,
                     const MIRTCorp::StaticUnit& unit) {
    MIRTOS::WriteStr(ctx, "static unit: ");
    MIRTOS::WriteStr(ctx, PhoneName(ctx, phone) + " " + WindowName(ctx, w.a) + " " + WindowName(ctx, w.b));
    for (int32_t k = 0; k < unit.count; ++k) {
        int32_t number = unit.indices[k];
        const KD::CorpusDescr* d = detail::ModVars(ctx).knowledge->corpora[corpus];
        // The table holds indices; they are turned into element numbers so that the trace shows
        // the same ids as the rest of selection.
        if (d->elements.eles != nullptr) MIRTCorp::GetEleNr(ctx, d, unit.indices[k], number);
        MIRTOS::WriteStr(ctx, " ");
        MIRTOS::WriteInt(ctx, FL::MakeEleId({corpus, number}), 0);
    }
    MIRTOS::WriteLn(ctx);
}

// The unit of the half-phone := element index of corpus (unchanged when it cannot be read).
void PlaceUnit(InstanceContext* ctx, PathEle* p, int32_t corpus, int32_t index) {
    // Callers pass neighbours of the current half unchecked, so a missing one at the end of the
    // path is simply ignored.
    if (p == nullptr) return;
    FL::Ele e;
    FL::EleShort es;
    if (ReadIndexedEle(ctx, corpus, index, e, es)) SetPathUnit(*p, es);
}

}  // namespace

// --- two passes ---

void SelectPath(InstanceContext* ctx, FeatEle* featList, const UnitNode* nodes, bool twoPass, PathEle*& pathList) {
    DoPreselectionAndOptimization(ctx, featList, nodes, pathList);
    // Must come before the second pass, which reads the F0 of the path as its new target.
    SetSynthF0(ctx, pathList);
    if (twoPass && pathList != nullptr) DoSecondPass(ctx, featList, nodes, pathList);
}

void DoSecondPass(InstanceContext* ctx, FeatEle* featList, const UnitNode* nodes, PathEle*& pathList) {
    detail::Vars& v = detail::ModVars(ctx);
    // Kept to be put back at the end, since both the second record and ChooseParams can change
    // which one is in use.
    const KD::USelParams* first = v.params;
    // The extension procedure fills the same record in both passes: the first pass's is kept.
    const bool hookInUse = first != nullptr && first == v.hookParams;
    KD::USelParams hookFirst{};
    if (hookInUse) hookFirst = *v.hookParams;
    // Switches on the duration, F0 and voicing terms of the target cost, which make sense only
    // once a first path has supplied those targets.
    v.secondPass = true;
    if (v.secondParams != nullptr) v.params = v.secondParams;
    detail::ChooseParams(ctx);
    // The transfer below overwrites the caller's targets with those of the first path; they are
    // saved here and put back at the end, so a further selection on the same featList starts from
    // the same values.
    const std::vector<Proso> targets = SaveProso(featList);
    // The first path must be read before it is disposed of, as it is the only source of these
    // targets.
    prosoPathToFeat(ctx, pathList, featList);
    DisposePathList(ctx, pathList);
    DoPreselectionAndOptimization(ctx, featList, nodes, pathList);
    // Read after ChooseParams, so the flags are those of the second pass. Byte 38 concerns
    // durations and byte 39 F0.
    const bool ownDur = v.params != nullptr && ParamByte(*v.params, 38) != 0;
    const bool ownF0 = v.params != nullptr && ParamByte(*v.params, 39) != 0;
    if (pathList != nullptr && (ownDur || ownF0)) {
        // The new units' own durations or F0: the first pass's values are hidden from the transfer.
        const std::vector<Proso> firstPass = SaveProso(featList);
        for (FeatEle* f = featList; f != nullptr; f = f->next) {
            if (ownDur) f->duration = kNotSet;
            if (ownF0) {
                f->f0Beg = f->f0Mid = f->f0End = kNotSet;
                f->f0Given = 0;
            }
        }
        SetSynthF0(ctx, pathList);
        // Brings the first pass's values back, so that prosoFeatToPath has valid ones for
        // whichever of duration and F0 is not taken from the new units.
        RestoreProso(featList, firstPass);
    }
    // Has to run while v.params still points to the second pass's record, because it checks the
    // same two flags to know what to leave alone.
    if (pathList != nullptr) prosoFeatToPath(ctx, pathList, featList);
    RestoreProso(featList, targets);
    // When the hook's record was in use, first points at it, so its contents must be restored for
    // the pointer below to mean the first pass's parameters again.
    if (hookInUse) *v.hookParams = hookFirst;
    v.params = first;
    v.secondPass = false;
    // The auxiliary module keeps its own pointer to the record and must not be left with the
    // second pass's.
    MIRTUSelAux::SetUSelParams(ctx, first);
}

void prosoPathToFeat(InstanceContext* ctx, PathEle* pathList, FeatEle* featList) {
    CheckPairing(ctx, pathList, featList, "prosoPathToFeat");
    const PathEle* l = pathList;
    // Takes two halves per record and stops at the shorter list, so a trailing single half is not
    // read.
    for (FeatEle* f = featList; f != nullptr && l != nullptr && l->next != nullptr; f = f->next, l = l->next->next) {
        const PathEle* r = l->next;
        // An F0 fixed from outside stays the target in the second pass; duration and voicing are
        // still taken from the path.
        if (f->f0Given == 0) {
            // The path holds Hz and the record units of 2 Hz, so 230 becomes 115. The middle of
            // the phone is the end of its left half.
            f->f0Beg = Target(l->synF0Start / 2);
            f->f0Mid = Target(l->synF0End / 2);
            f->f0End = Target(r->synF0End / 2);
        }
        // In samples, as the element lengths the second pass compares it with.
        f->duration = Target(int64_t{l->synDuration} + r->synDuration);
        // A phone counts as voiced only if both halves have a unit and both are voiced at their
        // end.
        f->voiced = HasUnit(l) && HasUnit(r) && l->voicedAtEnd != 0 && r->voicedAtEnd != 0 ? 1 : 0;
    }
}

void prosoFeatToPath(InstanceContext* ctx, PathEle* pathList, FeatEle* featList) {
    const detail::Vars& v = detail::ModVars(ctx);
    CheckPairing(ctx, pathList, featList, "prosoFeatToPath");
    const bool keepDur = v.params != nullptr && ParamByte(*v.params, 38) != 0;
    const bool keepF0 = v.params != nullptr && ParamByte(*v.params, 39) != 0;
    PathEle* l = pathList;
    for (const FeatEle* f = featList; f != nullptr && l != nullptr && l->next != nullptr;
         f = f->next, l = l->next->next) {
        PathEle* r = l->next;
        if (!keepF0) {
            l->synF0Start = 2 * int32_t{f->f0Beg};
            // Both halves get the same value at the middle of the phone, so F0 has no step there.
            // An odd value in Hz comes back one lower: 231 was stored as 115 and returns as 230.
            l->synF0End = r->synF0Start = 2 * int32_t{f->f0Mid};
            r->synF0End = 2 * int32_t{f->f0End};
        }
        if (!keepDur) {
            l->synDuration = f->duration / 2;
            // The right half takes the remainder, so the sum is exact: 1621 samples become 810 and
            // 811.
            r->synDuration = f->duration - f->duration / 2;
        }
    }
}

// --- explicit units ---

bool SetScopes(InstanceContext* ctx, const FeatEle* featList, int32_t nodeCount, int32_t start, int32_t end,
               int32_t (&b)[kScopeBorders]) {
    const detail::Vars& v = detail::ModVars(ctx);
    std::fill(std::begin(b), std::end(b), -1);
    std::vector<const FeatEle*> recs;
    for (const FeatEle* f = featList; f != nullptr; f = f->next) recs.push_back(f);
    const auto n = static_cast<int32_t>(recs.size());
    // start and end are node indices, two per phone record, so they are halved before being
    // compared with the number of records.
    if (start < 0 || end < start || end >= nodeCount || end / 2 >= n) {
        MIRTOS::WriteStrLn(ctx, "SetScopes: begScopeFeat or endScopeFeat not set.");
        return false;
    }
    std::vector<FL::Features> feats(recs.size());
    for (int32_t r = 0; r < n; ++r) FL::UnpackFeatWord(recs[r]->context, feats[r]);
    const int32_t rs = start / 2;
    const int32_t re = end / 2;
    // The scope must begin with a left half and end with a right half, at a boundary or at the
    // edge of the list. Nodes 6 to 11, for example, cover records 3 to 5 completely.
    const bool atStart = start % 2 == 0 && (rs == 0 || feats[rs].bBef > 0);
    const bool atEnd = end % 2 == 1 && (re == n - 1 || feats[re].bAft > 0);
    if (!atStart || !atEnd) {
        MIRTOS::WriteStrLn(ctx, "scope in scunits must coincide with syl bnd");
        return false;
    }
    if (rs == 0 || re == n - 1) {
        // Only a warning; the scope is used all the same.
        MIRTOS::WriteStrLn(ctx, "warning: scope in scunits contains first or last phoneme (pause) of prompt.");
    }
    auto son = [&](int32_t r) {
        return v.knowledge != nullptr && v.knowledge->uselProp != nullptr && v.implIds != nullptr &&
               MIRTKnowl::TestPhoneProp78(ctx, v.knowledge->uselProp, v.implIds, recs[r]->phone);
    };
    auto nucleus = [&](int32_t r) {
        return v.knowledge != nullptr && v.knowledge->phonProp != nullptr && v.implIds != nullptr &&
               MIRTKnowl::TestPhoneProp59(ctx, v.knowledge->phonProp, v.implIds, recs[r]->phone);
    };
    b[kScopeStart] = start;
    int32_t firstSon = rs;
    while (firstSon <= re && !son(firstSon)) ++firstSon;
    if (firstSon > re) {
        // No sonorant: the onset reaches the scope end, which is also the coda end.
        b[kOnsetEnd] = end;
        b[kCodaEnd] = end;
    } else {
        // Without a consonant before the first sonorant there is no onset, and the border stays
        // -1.
        if (firstSon > rs) b[kOnsetEnd] = 2 * firstSon - 1;
        int32_t lastSon = firstSon;
        while (lastSon + 1 <= re && son(lastSon + 1)) ++lastSon;
        // Suppose records 3 to 5 are a non-sonorant, a sonorant nucleus and a non-sonorant. Then
        // the scope starts at 6, the onset ends at 7, the sonorant stretch is 8 to 9 with the
        // nucleus at 8, and the coda is 10 to 11.
        b[kSonStart] = 2 * firstSon;
        b[kSonEnd] = 2 * lastSon + 1;
        // Searching from the back makes the last nucleus of the stretch count; without one the
        // border stays -1 and parts 1 and 2 are empty.
        for (int32_t r = lastSon; r >= firstSon && b[kNucleus] < 0; --r) {
            if (nucleus(r)) b[kNucleus] = 2 * r;
        }
        if (lastSon < re) {
            b[kCodaStart] = 2 * (lastSon + 1);
            b[kCodaEnd] = end;
        }
    }
    // The context takes in at least four records on either side where the list has them, and then
    // widens to the next boundary or the end of the list.
    int32_t left = std::max(0, rs - 4);
    while (left > 0 && feats[left].bBef == 0) --left;
    int32_t right = std::min(n - 1, re + 4);
    while (right < n - 1 && feats[right].bAft == 0) ++right;
    b[kLeftContext] = 2 * left;
    b[kRightContext] = 2 * right + 1;
    // The joins into and out of the stretches belong to them.
    for (ScopeBorder k : {kScopeStart, kOnsetEnd, kSonStart, kLeftContext}) {
        // In the example above with 14 nodes, the onset becomes 5 to 6, the sonorant stretch 7 to
        // 10 and the coda 11 to 12, so the stretches still do not overlap. Node 0 and borders that
        // are not set do not move.
        if (b[k] > 0) --b[k];
    }
    for (ScopeBorder k : {kSonEnd, kCodaStart, kCodaEnd, kRightContext}) {
        if (b[k] >= 0 && b[k] + 1 < nodeCount) ++b[k];
    }
    return true;
}

void DoExplicitUnits(InstanceContext* ctx, FeatEle* featList, const MIRTData::UnitEntry* units,
                     MIRTData::ScopeRecord* scope, PathEle*& pathList) {
    const detail::Vars& v = detail::ModVars(ctx);
    const bool twoPass = v.selectionMode == 1;
    MIRTData::ScopeRecord none{};
    // With no scope record a local one takes its place, so the code below can read and write
    // counts without testing for it.
    MIRTData::ScopeRecord& rec = scope != nullptr ? *scope : none;
    rec.count = std::clamp(rec.count, 0, MIRTData::kMaxScopeParts);
    for (int32_t k = 0; k < MIRTData::kMaxScopeParts; ++k) {
        // Negative requests count as none, and entries beyond count are cleared so the caller
        // never finds stale numbers there.
        rec.alternatives[k] = k < rec.count ? std::max(0, rec.alternatives[k]) : 0;
    }
    const int32_t feats = CountFeats(featList);
    int32_t first = -1;
    int32_t last = -1;
    std::vector<UnitNode*> nodes = MakeNodes(ctx, units, first, last);
    const auto count = static_cast<int32_t>(nodes.size());
    auto noAlternatives = [&rec] { std::fill(std::begin(rec.alternatives), std::end(rec.alternatives), 0); };
    // Two entries are needed for each phone, 20 for 10 phones. With any other number the entries
    // cannot be matched to halves, so they are dropped and an ordinary selection runs instead.
    if (count != 2 * feats) {
        if (count < 2 * feats) {
            std::string line = "found ";
            line.append(std::to_string(feats)).append(" phons and only ").append(std::to_string(count)).append(" units.");
            MIRTOS::WriteStrLn(ctx, line);
        } else {
            MIRTOS::WriteStrLn(ctx, "too many units in scunits compared with number of phonemes.");
        }
        noAlternatives();
        SelectPath(ctx, featList, nullptr, twoPass, pathList);
        return;
    }
    int32_t borders[kScopeBorders];
    bool scoped = first >= 0;
    if (!scoped) MIRTOS::WriteStrLn(ctx, "no scope defined in scunits");
    // borders is filled only by this call, and everything that reads it comes after the test
    // below.
    scoped = scoped && SetScopes(ctx, featList, count, first, last, borders);
    if (!scoped || rec.count == 0) {
        noAlternatives();
        // The caller's units are still honoured here; what is missing is only the division into
        // parts, so a single path is made.
        SelectPath(ctx, featList, nodes.empty() ? nullptr : nodes.front(), twoPass, pathList);
        return;
    }
    MakeAlternatives(ctx, featList, nodes, borders, rec, pathList);
}

// --- static selection ---

int32_t CheckAspPlos(InstanceContext* ctx, int32_t phone, FL::FeatWord context) {
    const detail::Vars& v = detail::ModVars(ctx);
    if (!UselPropIs(ctx, phone, 81, 1)) return -1;
    FL::Features f;
    FL::UnpackFeatWord(context, f);
    // The variant applies only directly after a boundary and in an accented position; elsewhere
    // the plain phone is used.
    if (f.bBef == 0 || f.accCl <= 0) return -1;
    const std::string name = PhoneName(ctx, phone);
    // The variant is found by name, t giving t_h, which works only for names of a single byte;
    // others are reported and keep the plain phone.
    if (name.size() != 1) {
        MIRTOS::WriteMsg(ctx, "*** CheckAspPlos : cannot create _h allophone of %s\n", name);
        return -1;
    }
    if (v.tables == nullptr || v.tables->symTab2 == nullptr) return -1;
    return MIRTSymTab::KnownSymId(ctx, v.tables->symTab2, name + "_h");
}

bool SearchStaticTable(InstanceContext* ctx, const StaticWindow& w, int32_t& corpus, int32_t phone, bool fallback,
                       MIRTCorp::StaticUnit& unit) {
    const detail::Vars& v = detail::ModVars(ctx);
    unit = MIRTCorp::StaticUnit{};
    // The results are reset first, so after a failed search the caller does not see values from an
    // earlier one.
    corpus = -1;
    if (v.knowledge == nullptr) return false;
    const int32_t silence = v.implIds != nullptr ? v.implIds->slots[20] : -1;
    // All corpora are searched for the phone's own row before the row of the silence phone is
    // tried in any of them.
    bool found = FindInCorpora(ctx, w, phone, corpus, unit) || FindInCorpora(ctx, w, silence, corpus, unit);
    if (!found && fallback && w.a != kNoWindowPhone) {
        MIRTOS::WriteMsg(ctx, "*** SearchStaticTable: unit %s %s %s not found\n", PhoneName(ctx, phone),
                         WindowName(ctx, w.a), "");
        // Gives up the context and takes the first usable entry, first for the phone and then for
        // silence, so that the half gets some unit if the tables hold one.
        found = FirstInCorpora(ctx, phone, corpus, unit) || FirstInCorpora(ctx, silence, corpus, unit);
    }
    if (found && TraceLevel(ctx) > 0) TraceStaticUnit(ctx, w, phone, corpus, unit);
    return found;
}

void DoStaticSelection(InstanceContext* ctx, PathEle* pathList) {
    // x is the phone being placed, a and b are the two that follow. The window starts with only b
    // filled and is moved until x holds the first phone.
    StaticWindow w{kNoWindowPhone, kNoWindowPhone, pathList != nullptr ? pathList->phone : kNoWindowPhone};
    const PathEle* source = pathList;  // where b came from
    auto move = [&] {
        w.x = w.a;
        w.a = w.b;
        if (source != nullptr) source = source->next;
        w.b = source != nullptr ? source->phone : kNoWindowPhone;
    };
    PathEle* p = pathList;
    bool open = false;  // the last placement left p's predecessor to the next one
    while (p != nullptr) {
        if (w.x == kNoWindowPhone) {
            // Ends the loop when the window has run empty, which would otherwise be moved for ever
            // without gaining a phone.
            if (w.a == kNoWindowPhone && w.b == kNoWindowPhone) break;
            move();
            continue;
        }
        const FL::FeatWord context = p->feat != nullptr ? p->feat->context : 0;
        int32_t corpus = -1;
        MIRTCorp::StaticUnit unit{};
        bool found = false;
        const int32_t aspirated = CheckAspPlos(ctx, w.x, context);
        // Searched without fallback: a poor match for the variant is worth less than a proper one
        // for the plain phone, which is tried next.
        if (aspirated > 0) found = SearchStaticTable(ctx, {aspirated, w.a, w.b}, corpus, aspirated, false, unit);
        if (!found) found = SearchStaticTable(ctx, w, corpus, w.x, true, unit);
        bool fourth = false;
        if (found) {
            PlaceUnit(ctx, p, corpus, unit.indices[0]);
            // The previous unit had a single element, so the half before p is now given the first
            // element of this one and the two halves join without a cut.
            if (open) PlaceUnit(ctx, p->prev, corpus, unit.indices[0]);
            open = unit.count < 2;
            if (unit.count >= 2 && p->next != nullptr) {
                p = p->next;
                PlaceUnit(ctx, p, corpus, unit.indices[1]);
            }
            // The third element is placed ahead without moving p past it; unless there is a
            // fourth, the next round starts at that half and may replace it.
            if (unit.count >= 3) PlaceUnit(ctx, p->next, corpus, unit.indices[2]);
            if (unit.count >= 4 && p->next != nullptr && p->next->next != nullptr) {
                p = p->next->next;
                PlaceUnit(ctx, p, corpus, unit.indices[3]);
                fourth = true;
            }
        } else {
            // When nothing was found p keeps the unit it had, and its predecessor is not to be
            // overwritten by the next round.
            open = false;
        }
        p = p->next;
        move();
        if (fourth) move();
    }
}

}  // namespace mirt::MIRTUSel
