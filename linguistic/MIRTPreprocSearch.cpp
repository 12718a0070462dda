#include "linguistic/MIRTPreprocSearch.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/MIRTData.h"
#include "linguistic/MIRTPreproc.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPreproc {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTData::ContextEntry;
using MIRTData::NetworkNode;

const KD::PreprocTerm& TermOf(const PathElement& e) { return e.network->terms[e.node]; }

PathElement& Top(PreprocChannel& pc) { return pc.current->elements[pc.current->length]; }

// FALSE, with the numbered trace, when the path cannot take another element.
[[gnu::noinline]] bool PathFull(InstanceContext* ctx, int32_t which) {
    MIRTOS::TraceMsg(ctx, "*** max path len reached (%i)\n", {}, {}, {}, which);
    return false;
}

inline bool HasRoom(InstanceContext* ctx, const Path& path, int32_t which) {
    if (path.length < 1) return false;
    return path.length < kMaxPathLen || PathFull(ctx, which);
}

// Pushes a fresh element (no token, no comparison, no production, examine).
PathElement& Push(Path& path, const KD::PreprocKnowledge* network, uint16_t node, int32_t depth, int32_t lexSet) {
    PathElement& e = path.elements[++path.length];
    e = PathElement{network, -1, -1, static_cast<int16_t>(depth), static_cast<int16_t>(lexSet), node, 0, 0, 0,
                    kExamine};
    return e;
}

int32_t Outside(int32_t lexSet) { return -std::abs(lexSet); }

// The first node of the voice's network list that holds network; nullptr when none.
const NetworkNode* FirstNodeOf(const MIRTData::VoiceInstance* voice, const KD::PreprocKnowledge* network) {
    const NetworkNode* n = voice->networks;
    while (n != nullptr && n->network != network) n = n->next;
    return n;
}

// The first entry of the context that enables a production of network.
const ContextEntry* FirstEntryOf(const MIRTData::ContextNode* context, const KD::PreprocKnowledge* network) {
    const ContextEntry* e = context->entries;
    while (e != nullptr && e->network != network) e = e->next;
    return e;
}

// The entry of the first network after node (in the voice's order, each network once) that the context enables.
const ContextEntry* EntryOfNetworkAfter(const MIRTData::VoiceInstance* voice, const MIRTData::ContextNode* context,
                                        const NetworkNode* node) {
    for (const NetworkNode* n = node != nullptr ? node->next : voice->networks; n != nullptr; n = n->next) {
        if (FirstNodeOf(voice, n->network) != n) continue;
        if (const ContextEntry* e = FirstEntryOf(context, n->network)) return e;
    }
    return nullptr;
}

// The enable entries in the order they are searched: the user networks' before the voice's own
// (the voice's network list order), each network's in the context's order. Without a voice, the
// context's order alone.
const ContextEntry* FirstEnableEntry(const PreprocChannel& pc) {
    if (pc.context == nullptr) return nullptr;
    if (pc.voice == nullptr) return pc.context->entries;
    return EntryOfNetworkAfter(pc.voice, pc.context, nullptr);
}

const ContextEntry* NextEnableEntry(const PreprocChannel& pc, const ContextEntry* entry) {
    if (entry == nullptr || pc.context == nullptr) return nullptr;
    if (pc.voice == nullptr) return entry->next;
    for (const ContextEntry* e = entry->next; e != nullptr; e = e->next) {
        if (e->network == entry->network) return e;
    }
    const NetworkNode* node = FirstNodeOf(pc.voice, entry->network);
    return node != nullptr ? EntryOfNetworkAfter(pc.voice, pc.context, node) : nullptr;
}

void KeepIfCheaper(InstanceContext* ctx, PreprocChannel& pc) {
    const Path& cur = *pc.current;
    const int32_t cost = PathCost(ctx, cur);
    Path& best = *pc.best;
    if (best.length != 0 && cost >= best.cost) return;
    best.cost = cost;
    best.length = cur.length;
    std::copy(cur.elements + 1, cur.elements + 1 + cur.length, best.elements + 1);
}

// The search is over: a best path or none.
void Finish(PreprocChannel& pc) { pc.searchState = pc.best->length > 0 ? kSearchFound : kSearchNoReading; }

// The first token an element at level may read: the one after the last consumed
// below it. The search asks this at every term that tests a token, and the
// elements below the top change only by pushes and pops, so the answer for each
// level is kept until a pop makes the element below it the top again. Lives for
// one run of the search loop.
class TokenBase {
public:
    explicit TokenBase(const Path& path) : path_(path) {}
    int32_t At(int32_t level) {
        if (valid_ < 1) {
            base_[1] = 0;
            valid_ = 1;
        }
        for (; valid_ < level; ++valid_) {
            const int16_t below = path_.elements[valid_].token;
            base_[valid_ + 1] = below != -1 ? below + 1 : base_[valid_];
        }
        return base_[level];
    }
    // The path was popped to length.
    void Popped(int32_t length) { valid_ = std::min(valid_, length); }

private:
    const Path& path_;
    int32_t valid_ = 0;  // base_[1..valid_] hold for the elements now below those levels
    int32_t base_[kMaxPathLen + 2];
};

inline bool TakeNextToken(PreprocChannel& pc, TokenBase& base) {
    Path& path = *pc.current;
    if (path.length < 1) return false;
    const int32_t index = base.At(path.length);
    PathElement& e = Top(pc);
    if (index < pc.tokenCount) {
        e.token = static_cast<int16_t>(index);
        return true;
    }
    e.token = -1;
    return false;
}

inline bool MoveToAlternative(InstanceContext* ctx, PreprocChannel& pc) {
    Path& path = *pc.current;
    if (path.length < 1) return false;
    PathElement& e = Top(pc);
    // A continuation's term had its alternatives tried at the token its match began with.
    if (e.continuation != 0 || !HasRoom(ctx, path, 2)) return false;
    const KD::PreprocTerm& t = TermOf(e);
    uint16_t alternative = 0;
    if (e.comparison == 1) {
        if (!HasFlag(t, KD::kTermLowerValid)) return false;
        alternative = t.lower;
    } else {
        if (!HasFlag(t, KD::kTermHigherValid)) return false;
        alternative = t.higher;
    }
    e.node = alternative;
    e.token = -1;
    e.comparison = -1;
    e.productionName = 0;
    e.productionCost = 0;
    e.localState = kExamine;
    if (e.lexSet > 0) e.lexSet = static_cast<int16_t>(1 - e.lexSet);
    return true;
}

inline bool PushSuccessorOf(InstanceContext* ctx, PreprocChannel& pc) {
    Path& path = *pc.current;
    if (!HasRoom(ctx, path, 1)) return false;
    const PathElement& e = Top(pc);
    const KD::PreprocTerm& t = TermOf(e);
    if (!HasFlag(t, KD::kTermNextValid)) return false;
    Push(path, e.network, t.next, e.depth, Outside(e.lexSet));
    return true;
}

}  // namespace

void SearchStep(InstanceContext* ctx, PreprocChannel& pc, bool flush) {
    switch (pc.searchState) {
        case kSearchRunning:
            PreprocSearch(ctx, pc, flush);
            break;
        case kSearchWaiting:
            pc.searchState = kSearchRunning;
            break;
        default:
            ResetPaths(pc);
            pc.steps = 0;
            pc.searchState = StartNextEntry(ctx, pc, true) ? kSearchRunning : kSearchNoReading;
            break;
    }
}

void PreprocSearch(InstanceContext* ctx, PreprocChannel& pc, bool flush) {
    Path& path = *pc.current;
    // No token is buffered or spent while the search runs.
    const int64_t stepLimit = kStepsPerToken * (std::max(pc.tokenCount - pc.spentTokens, 0) + 1);
    TokenBase base(path);
    // Counts one step; FALSE, the search finished with the best path so far, past the limit.
    auto countStep = [&] {
        if (++pc.steps <= stepLimit) return true;
        MIRTOS::WriteMsg(ctx, "*** preproc search step limit reached; best path so far kept\n");
        // The tokens still buffered after this search had their share: what they cost
        // stays bounded however often they are searched again.
        pc.spentTokens = pc.tokenCount;
        path.length = 0;
        Finish(pc);
        return false;
    };
    for (;;) {
        pc.searchState = kSearchRunning;
        if (path.length == 0 && !StartNextEntry(ctx, pc, false)) {
            Finish(pc);
            return;
        }
        if (!countStep()) return;
        PathElement& e = Top(pc);
        const KD::PreprocTerm* t = &TermOf(e);
        // A step that leaves the same element on top goes straight on to that element's
        // next state (a step counted as at the head of the loop): a token test and the
        // walk through a term's alternatives run without the dispatch.
        switch (e.localState) {
            case kExamine:
            examine:
                if (HasFlag(*t, KD::kTermEnd)) {
                    if (e.depth <= 1) {
                        KeepIfCheaper(ctx, pc);
                        e.localState = kAdvance;
                    } else {
                        e.localState = kReturn;
                    }
                } else if (HasAttr(*t, KD::kAttrProduction)) {
                    e.localState = kCall;
                } else if (!HasAttr(*t, KD::kAttrOutput) && TestsToken(*t)) {
                    e.localState = kNeedToken;
                    if (!countStep()) return;
                    goto needToken;
                } else {
                    e.localState = kAdvance;
                }
                break;
            case kNeedToken:
            needToken:
                if (TakeNextToken(pc, base)) {
                    e.localState = kTest;
                    if (!countStep()) return;
                    goto test;
                } else if (flush) {
                    e.localState = kAlternative;
                } else {
                    e.localState = kWaitToken;
                    pc.searchState = kSearchWaiting;
                    return;
                }
                break;
            case kWaitToken:
                e.localState = TakeNextToken(pc, base) ? kTest : kPop;
                break;
            case kTest:
            test: {
                int32_t comparison = 0;
                const int32_t r = MatchSimpleToken(ctx, pc, comparison);
                e.comparison = static_cast<int16_t>(comparison);
                e.localState = r == kMatch || r == kLexComplete ? kAdvance : kAlternative;
                if (r == kLexPrefix || r == kLexComplete) PushContinuation(ctx, pc);
                if (r == kNoMatch) {
                    if (!countStep()) return;
                    goto alternative;
                }
                break;
            }
            case kCall:
                e.localState = kAlternative;
                PushCall(ctx, pc);
                break;
            case kReturn:
                e.localState = kAlternative;
                PushReturn(ctx, pc);
                break;
            case kAdvance:
                e.localState = kAlternative;
                PushSuccessorOf(ctx, pc);
                break;
            case kAlternative:
            alternative:
                e.localState = kPop;
                if (MoveToAlternative(ctx, pc)) {
                    if (!countStep()) return;
                    t = &TermOf(e);
                    goto examine;
                }
                break;
            default:
                --path.length;
                base.Popped(path.length);
                break;
        }
    }
}

bool StartNextEntry(InstanceContext*, PreprocChannel& pc, bool first) {
    pc.cursor = first ? FirstEnableEntry(pc) : NextEnableEntry(pc, pc.cursor);
    const ContextEntry* entry = pc.cursor;
    if (entry == nullptr || entry->network == nullptr || entry->refIndex == 0 ||
        entry->refIndex >= entry->network->counts[KD::kPreprocProductions]) {
        return false;
    }
    const KD::PreprocProduction& ref = entry->network->productions[entry->refIndex];
    if (ref.startTerm == 0) return false;
    PathElement& e = Push(*pc.current, entry->network, ref.startTerm, 1, 0);
    e.productionName = ref.nameIndex;
    e.productionCost = ref.cost;
    return true;
}

bool PushSuccessor(InstanceContext* ctx, PreprocChannel& pc) { return PushSuccessorOf(ctx, pc); }

bool TryAlternative(InstanceContext* ctx, PreprocChannel& pc) { return MoveToAlternative(ctx, pc); }

bool PushCall(InstanceContext* ctx, PreprocChannel& pc) {
    Path& path = *pc.current;
    if (!HasRoom(ctx, path, 3)) return false;
    PathElement& e = Top(pc);
    const KD::PreprocKnowledge& k = *e.network;
    const KD::PreprocTerm& t = TermOf(e);
    const int32_t r = AttrValue(k, t, KD::kAttrProduction);
    if (r < 0 || r >= k.counts[KD::kPreprocProductions]) return false;
    const KD::PreprocKnowledge* network = &k;
    uint16_t start = k.productions[r].startTerm;
    if (HasAttr(t, KD::kAttrExternal) &&
        !FindExportedProduction(ctx, pc.voice, PoolString(k, AttrValue(k, t, KD::kAttrExternal)), network, start)) {
        return false;
    }
    e.productionName = k.productions[r].nameIndex;
    e.productionCost = k.productions[r].cost;
    Push(path, network, start, e.depth + 1, Outside(e.lexSet));
    return true;
}

bool PushReturn(InstanceContext* ctx, PreprocChannel& pc) {
    Path& path = *pc.current;
    if (!HasRoom(ctx, path, 4)) return false;
    const PathElement& e = Top(pc);
    int32_t caller = 1;
    for (int32_t i = path.length - 1; i >= 1; --i) {
        const PathElement& c = path.elements[i];
        if (c.depth == e.depth - 1 && HasAttr(TermOf(c), KD::kAttrProduction)) {
            caller = i;
            break;
        }
    }
    const PathElement& c = path.elements[caller];
    const KD::PreprocTerm& t = TermOf(c);
    if (!HasFlag(t, KD::kTermNextValid)) return false;
    Push(path, c.network, t.next, c.depth, Outside(c.lexSet));
    return true;
}

bool PushContinuation(InstanceContext* ctx, PreprocChannel& pc) {
    Path& path = *pc.current;
    if (!HasRoom(ctx, path, 5)) return false;
    const PathElement& e = Top(pc);
    PathElement& c = Push(path, e.network, e.node, e.depth, e.lexSet);
    c.comparison = path.elements[path.length - 1].comparison;
    c.continuation = 1;
    return true;
}

bool NextTokenIndex(InstanceContext*, PreprocChannel& pc) {
    TokenBase base(*pc.current);
    return TakeNextToken(pc, base);
}

int32_t PathCost(InstanceContext* ctx, const Path& path) {
    int64_t cost = kEmptyPathCost + (path.length > 0 ? path.elements[1].productionCost : 0);
    for (int32_t i = 1; i <= path.length; ++i) {
        const PathElement& e = path.elements[i];
        const KD::PreprocKnowledge& k = *e.network;
        const KD::PreprocTerm& t = TermOf(e);
        if (!HasAttr(t, KD::kAttrCost)) {
            if (TestsToken(t)) cost -= 10;
        } else if (!HasAttr(t, KD::kAttrLex) || HasFlag(t, 4)) {
            cost += AttrValue(k, t, KD::kAttrCost) - 10;
        } else {
            // A lexicon match over several tokens costs once, at its first token.
            cost += e.continuation == 0 ? AttrValue(k, t, KD::kAttrCost) - 10 : -10;
        }
    }
    const auto result = static_cast<int32_t>(std::clamp<int64_t>(cost, INT32_MIN, INT32_MAX));
    if (MIRTData::Switches(ctx).traceLevel > 0) {
        std::string line = "pp cost: ";
        line += std::to_string(result);
        for (int32_t i = 1; i <= path.length; ++i) {
            const PathElement& e = path.elements[i];
            if (e.productionName == 0) continue;
            line += ' ';
            line += PoolString(*e.network, e.productionName);
        }
        MIRTOS::WriteStrLn(ctx, line);
    }
    return result;
}

}  // namespace mirt::MIRTPreproc
