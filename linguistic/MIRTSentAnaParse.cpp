// The bottom-up chart parser of the sentence analysis: an agenda of new and
// improved edges, each completed with the grammar's rules whose last daughter
// is its category, empty constituents on either side, feature unification,
// at most one (cheapest) edge per category, start and features at each end
// position, the follow-pair beam and the edge limit with its memory cut.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlQueries.h"
#include "lingware/MIRTSymTab.h"
#include "lingware/MIRTSysConf.h"
#include "linguistic/MIRTSentAnaChart.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTSentAna {

namespace KD = MIRTKnowlDef;
using MIRTKnowl::CatSeq;
using MIRTMem::MemKind;

namespace {

// Same-span descendants looked at before an improvement is refused as a possible cycle.
constexpr int32_t kMaxCycleCheck = 10000;
// Poll counts this value down past zero, so PollWait runs once in 1002 calls: 1001 calls take the
// counter from 1000 to -1 and the next one waits.
constexpr int32_t kTriesBetweenPolls = 1000;

// Costs are summed in 64 bits and clamped here, so a very large sum stays at the int32 limit and
// does not wrap round to a low cost that would win every comparison.
int32_t SaturatedCost(int64_t c) { return static_cast<int32_t>(std::clamp<int64_t>(c, INT32_MIN, INT32_MAX)); }

// The counts must agree exactly, but the loop is held within the array, so a count beyond
// kCatSeqCap cannot read past it. Values behind the count are ignored.
bool EqualSeq(const CatSeq& a, const CatSeq& b) {
    if (a.count != b.count) return false;
    const int32_t n = std::clamp<int32_t>(a.count, 0, MIRTKnowl::kCatSeqCap);
    for (int32_t k = 0; k < n; ++k) {
        if (a.values[k] != b.values[k]) return false;
    }
    return true;
}

std::string CatName(const Parser& p, int32_t cat) {
    char text[100] = {};
    if (p.tables != nullptr) MIRTSymTab::SymString(p.ctx, p.tables->symTab3, cat, text, sizeof text);
    return std::string(text, strnlen(text, sizeof text));
}

void TraceEdge(const Parser& p, const char* what, const Edge* e) {
    MIRTOS::WriteStr(p.ctx, what);
    MIRTOS::WriteStr(p.ctx, " " + CatName(p, e->cat) + " from pos " + std::to_string(e->start) + " to pos " +
                                std::to_string(e->end));
    MIRTOS::WriteLn(p.ctx);
}

// The slot is position + 1, so the empty constituents at -1 land in slot 0. A record is made on
// first use, and furthest moves with it because CutBefore scans no further than that.
ParseChartPosition* EnsurePos(Parser& p, int32_t position) {
    ParseChartPosition*& rec = p.pos[position + 1];
    if (rec == nullptr) {
        rec = MIRTMem::NewRecord<ParseChartPosition>(p.ctx, MemKind::working);
        p.furthest = std::max(p.furthest, position);
    }
    return rec;
}

// Edges deleted by the beam or a cut are reused before more working memory is taken. The reset is
// needed because a recycled edge still carries its old daughters, flags and links.
Edge* NewEdge(Parser& p) {
    Edge* e = p.freeEdges;
    if (e != nullptr) {
        p.freeEdges = e->next;
    } else {
        e = MIRTMem::NewRecord<Edge>(p.ctx, MemKind::working);
    }
    *e = Edge{};
    return e;
}

// The next link is overwritten here, so the caller must first unlink the edge from its bucket.
// Nothing that is still followed may point to it, since NewEdge can hand it out again at once.
void FreeEdge(Parser& p, Edge* e) {
    e->next = p.freeEdges;
    p.freeEdges = e;
}

// First in, first out. An edge that is already queued must not be passed again: clearing its
// nextAgenda would cut off everything behind it, which is why callers test onAgenda for existing
// edges.
void ToAgenda(Parser& p, Edge* e) {
    e->onAgenda = 1;
    e->nextAgenda = nullptr;
    if (p.agendaHead == nullptr) {
        p.agendaHead = e;
    } else {
        p.agendaTail->nextAgenda = e;
    }
    p.agendaTail = e;
}

void Poll(Parser& p) {
    if (p.tries < 0) {
        MIRTOS::PollWait(p.ctx);
        p.tries = kTriesBetweenPolls;
    } else {
        --p.tries;
    }
}

// TRUE when edge is reachable from daughter through daughters of the same span
// (or when the search is too long to tell).
bool WouldDescend(const Edge* edge, const Edge* daughter) {
    const Edge* stack[64];
    int32_t depth = 0;
    int32_t looked = 0;
    if (daughter != nullptr) stack[depth++] = daughter;
    while (depth > 0) {
        const Edge* d = stack[--depth];
        // A search that grows too long counts as a hit. Refusing an improvement only keeps a
        // dearer tree, whereas a missed cycle would make the walks over daughters run without end.
        if (d == edge || ++looked > kMaxCycleCheck) return true;
        // A daughter lies within the span of its parent, so one with a narrower span cannot have
        // the edge below it. Empty daughters of a non-empty edge drop out here too, as they start
        // at -1.
        if (d->terminal != 0 || d->start != edge->start || d->end != edge->end) continue;
        for (const Edge* sub : {d->left, d->right}) {
            if (sub == nullptr) continue;
            if (depth == 64) return true;
            stack[depth++] = sub;
        }
    }
    return false;
}

// An edge with the same category, start and features at this end is improved in place instead of
// being doubled. Once the limit is reached the call returns before looking, so improvements stop
// as well as new edges.
void InsertEdge(Parser& p, int32_t cat, int32_t start, int32_t end, Edge* left, Edge* right,
                const KD::GrammarRule* rule, const CatSeq& feat) {
    if (p.terminalEdges + p.nonTerminalEdges >= p.limit) return;
    // A rule of value 5 over daughters costing 120 and 80 gives 205. An equal edge at 250 is
    // lowered to 205; one at 205 or less turns the new derivation away. An empty constituent
    // without daughters costs the rule's value alone.
    const int32_t cost = SaturatedCost(static_cast<int64_t>(rule->value) + (left != nullptr ? left->cost : 0) +
                                       (right != nullptr ? right->cost : 0));
    ParseChartPosition* at = EnsurePos(p, end);
    Edge*& bucket = at->buckets[KD::ChainOf(cat, kEdgeBuckets)];
    for (Edge* e = bucket; e != nullptr; e = e->next) {
        // Terminal edges are passed over because they stand for a reading, not for a rule. One may
        // therefore share category, span and features with a rule edge.
        if (e->terminal != 0 || e->cat != cat || e->start != start || !EqualSeq(e->feat, feat)) continue;
        if (e->cost <= cost) return;
        // An improvement through the edge itself would make it its own descendant.
        if (WouldDescend(e, left) || WouldDescend(e, right)) return;
        e->cost = cost;
        e->left = left;
        e->right = right;
        ++p.reparsings;
        if (p.traceLevel > 2) TraceEdge(p, "noted reparsing of edge", e);
        // Parents built on this edge still hold a sum with its old cost. Treating it again repeats
        // those completions, and the parents are then improved in turn. An edge still waiting will
        // be treated with the new cost anyway.
        if (e->onAgenda == 0) ToAgenda(p, e);
        return;
    }
    Edge* e = NewEdge(p);
    e->start = static_cast<int16_t>(start);
    e->end = static_cast<int16_t>(end);
    e->cat = static_cast<int16_t>(cat);
    e->feat = feat;
    e->transparent = rule->flag != 0 ? 1 : 0;
    // Empty constituents count as used from the start, so MarkUsed stops at them; their daughters
    // are empty and used as well.
    e->used = end == -1 ? 1 : 0;
    e->left = left;
    e->right = right;
    e->cost = cost;
    e->next = bucket;
    bucket = e;
    ++p.nonTerminalEdges;
    ToAgenda(p, e);
    if (p.traceLevel > 2) {
        TraceEdge(p, "inserted edge", e);
        if (left != nullptr) TraceEdge(p, "  subedge1", left);
        if (right != nullptr) TraceEdge(p, "  subedge2", right);
    }
}

CatSeq RuleSeq(const KD::FeatVec* fv) { return MIRTKnowl::CatSeqOf(fv); }

// Completes rule over the daughters (left may be the only one).
void TryRule(Parser& p, const KD::GrammarRule* r, Edge* left, Edge* right, int32_t start, int32_t end) {
    CatSeq out{};
    bool ok = false;
    if (right == nullptr) {
        MIRTKnowl::UnifyCat(p.ctx, p.tables, RuleSeq(r->rhs1Feat), left->feat, RuleSeq(r->lhsFeat), out, ok);
    } else {
        MIRTKnowl::UnifyCat2(p.ctx, p.tables, RuleSeq(r->rhs1Feat), left->feat, RuleSeq(r->rhs2Feat), right->feat,
                             RuleSeq(r->lhsFeat), out, ok);
    }
    if (ok) InsertEdge(p, r->lhs, start, end, left, right, r, out);
}

// Every edge of the category at the position, in chain order, while f returns.
template <class F>
void ForEdges(const Parser& p, int32_t position, int32_t cat, F&& f) {
    const ParseChartPosition* at = PosAt(p, position);
    if (at == nullptr) return;
    // While empty constituents are combined with each other, f can add edges to this same bucket.
    // They go in at its head, so the running loop does not meet them; they get their own turn from
    // the agenda.
    for (Edge* e = at->buckets[KD::ChainOf(cat, kEdgeBuckets)]; e != nullptr; e = e->next) {
        if (e->cat == cat) f(e);
    }
}

// The edge ends at pos and is tried as last daughter, then as first daughter before an empty one.
// With a rule A of B and C, a C from 3 to 5 meets a B from 1 to 3 and gives an A from 1 to 5.
// Non-empty right neighbours end further on and find this edge when their own position is treated.
void TreatEdge(Parser& p, Edge* e, int32_t pos) {
    if (p.traceLevel > 2) TraceEdge(p, "  treating agenda edge", e);
    for (const KD::GrammarRule* r = p.grammar->byRight[KD::ChainOf(e->cat, KD::kGramChains)]; r != nullptr;
         r = r->next) {
        Poll(p);
        if (r->rhs2 == 0) {
            if (r->rhs1 != e->cat) continue;
            if (p.traceLevel > 2) TraceEdge(p, "    trying to directly complete ", e);
            TryRule(p, r, e, nullptr, e->start, pos);
            continue;
        }
        // A chain can hold rules for several categories, so the category is compared again.
        if (r->rhs2 != e->cat) continue;
        if (p.traceLevel > 2) TraceEdge(p, "    looking for left edge to complete ", e);
        if (e->start > 0) {
            ForEdges(p, e->start, r->rhs1, [&](Edge* l) { TryRule(p, r, l, e, l->start, pos); });
        }
        // An empty left daughter adds no width, so the new edge keeps the start of e. If e is
        // empty too, the result is another empty constituent.
        ForEdges(p, -1, r->rhs1, [&](Edge* l) { TryRule(p, r, l, e, e->start, pos); });
    }
    for (const KD::GrammarRule* r = p.grammar->byLeft[KD::ChainOf(e->cat, KD::kGramChains)]; r != nullptr;
         r = r->next2) {
        if (r->rhs2 == 0 || r->rhs1 != e->cat) continue;
        if (p.traceLevel > 2) TraceEdge(p, "    looking for empty right edge ", e);
        ForEdges(p, -1, r->rhs2, [&](Edge* right) {
            Poll(p);
            TryRule(p, r, e, right, e->start, pos);
        });
    }
}

void TreatAgenda(Parser& p, int32_t pos) {
    if (p.traceLevel > 2) MIRTOS::WriteStrIntStrLn(p.ctx, "treating agenda in position ", pos, "");
    p.tries = 0;
    int32_t steps = 0;
    while (p.agendaHead != nullptr) {
        Edge* e = p.agendaHead;
        p.agendaHead = e->nextAgenda;
        if (p.agendaHead == nullptr) p.agendaTail = nullptr;
        // The flag is cleared before the treatment, so that a cheaper derivation found meanwhile
        // can queue the edge again.
        e->onAgenda = 0;
        e->nextAgenda = nullptr;
        // The edge just taken and those behind it stay untreated but remain in their buckets,
        // where they can still serve as daughters or as the best edge.
        if (++steps > kMaxAgendaSteps) {
            MIRTOS::TraceMsg(p.ctx, "*** sentence parsing: too many agenda steps at position %d; rest dropped\n", {}, {},
                             {}, pos);
            for (Edge* rest = p.agendaHead; rest != nullptr; rest = rest->nextAgenda) rest->onAgenda = 0;
            p.agendaHead = nullptr;
            p.agendaTail = nullptr;
            return;
        }
        TreatEdge(p, e, pos);
    }
}

// Extends the cheapest path by one constituent; the costs at earlier positions must be final. Two
// constituents of 100 and 150 make 1100 + 1000 + 150 = 2250, so a single one of 900 over the same
// span wins with 1900. On a tie the edge met first stays.
void BestEdgeAt(Parser& p, int32_t pos) {
    p.best[pos] = nullptr;
    p.bestCost[pos] = 0;
    if (pos <= p.origin) return;
    const ParseChartPosition* at = PosAt(p, pos);
    if (at == nullptr) return;
    for (Edge* const& head : at->buckets) {
        for (Edge* e = head; e != nullptr; e = e->next) {
            if (e->transparent != 0 || e->start < p.origin || e->start >= pos) continue;
            const int64_t c = p.bestCost[e->start] + kConstituentCost + e->cost;
            if (p.best[pos] == nullptr || c < p.bestCost[pos]) {
                p.best[pos] = e;
                p.bestCost[pos] = c;
            }
        }
    }
}

void MarkUsed(Edge* e) {
    // Daughters are marked iteratively along the left spine, recursively to the right.
    for (; e != nullptr && e->used == 0; e = e->left) {
        // A used edge stands for a subtree that is marked throughout, so the walk can stop at the
        // first one it meets.
        e->used = 1;
        if (e->terminal != 0) return;
        MarkUsed(e->right);
    }
}

bool FollowPair(const KD::CatSetMap* sets, int32_t a, int32_t b) {
    for (const KD::CatSetMapEntry* m = sets->chains[KD::ChainOf(a, KD::kCatSetChains)]; m != nullptr; m = m->next) {
        if (m->sym != a || m->set == nullptr) continue;
        for (const KD::CatSetEntry* s = m->set->chains[KD::ChainOf(b, KD::kCatSetChains)]; s != nullptr; s = s->next) {
            if (s->sym == b) return true;
        }
    }
    return false;
}

// Keeps the best edge, the edges whose category may stand before a reading that starts here, and
// everything below them. With no reading starting here, the best edge and its daughters are all
// that remain. The agenda must be empty by now, as deleted edges are recycled.
void Beam(Parser& p, int32_t pos, const std::vector<int16_t>& nextCats) {
    ParseChartPosition* at = PosAt(p, pos);
    if (at == nullptr) return;
    // Later paths and the artificial tree follow best[pos], so this edge has to survive even if no
    // follow pair allows it.
    MarkUsed(p.best[pos]);
    for (Edge* const& head : at->buckets) {
        for (Edge* e = head; e != nullptr; e = e->next) {
            for (int16_t c : nextCats) {
                if (FollowPair(p.grammar->catSets, e->cat, c)) {
                    MarkUsed(e);
                    break;
                }
            }
        }
    }
    for (Edge*& head : at->buckets) {
        // Walking over the link instead of the edge lets the first edge of a bucket be removed
        // like any other.
        for (Edge** link = &head; *link != nullptr;) {
            Edge* e = *link;
            if (e->used != 0) {
                link = &e->next;
                continue;
            }
            *link = e->next;
            ++p.pruned;
            FreeEdge(p, e);
        }
    }
}

// The position must have a record. The order matters: the best edge can be chosen once all
// completions are done, and the beam needs that choice. The last position has no following word to
// test against.
void ParsePosition(Parser& p, int32_t pos, const std::vector<int16_t>& nextCats, bool last) {
    ParseChartPosition* at = PosAt(p, pos);
    for (Edge* const& head : at->buckets) {
        for (Edge* e = head; e != nullptr; e = e->next) {
            if (e->onAgenda == 0) ToAgenda(p, e);
        }
    }
    TreatAgenda(p, pos);
    BestEdgeAt(p, pos);
    if (pos > 0 && !last && p.grammar->catSets != nullptr) Beam(p, pos, nextCats);
}

void InsertTerminalEdge(Parser& p, const MIRTData::ReadingNode* r, int32_t start, int32_t end) {
    if (start < 0) {
        MIRTOS::TraceMsg(p.ctx, "tried to insert terminal sentence edge starting at position %d\n", {}, {}, {}, start);
        return;
    }
    Edge* e = NewEdge(p);
    int32_t cat = 0;
    MIRTKnowl::GetTerminalCats(p.ctx, p.tables, r->category, cat, e->feat);
    e->start = static_cast<int16_t>(start);
    e->end = static_cast<int16_t>(end);
    e->cat = static_cast<int16_t>(cat);
    e->terminal = 1;
    e->reading = r;
    e->cost = r->cost;
    // Filed under its end and not queued yet: ParsePosition puts it on the agenda when the loop
    // arrives there, after all edges to its left are complete.
    Edge*& bucket = EnsurePos(p, end)->buckets[KD::ChainOf(e->cat, kEdgeBuckets)];
    e->next = bucket;
    bucket = e;
    ++p.terminalEdges;
    if (p.traceLevel > 2) TraceEdge(p, "inserted terminal edge", e);
}

// Deletes every edge that starts before cut (empty constituents stay).
void CutBefore(Parser& p, int32_t cut) {
    // Starting at 0 leaves the record of the empty constituents alone. Edges that cross the cut go
    // too, while readings that start at the cut are already entered and stay for the next part.
    for (int32_t pos = 0; pos <= p.furthest; ++pos) {
        ParseChartPosition* at = PosAt(p, pos);
        if (at == nullptr) continue;
        for (Edge*& head : at->buckets) {
            for (Edge** link = &head; *link != nullptr;) {
                Edge* e = *link;
                if (e->start >= cut) {
                    link = &e->next;
                    continue;
                }
                *link = e->next;
                (e->terminal != 0 ? p.terminalEdges : p.nonTerminalEdges)--;
                FreeEdge(p, e);
            }
        }
    }
    for (int32_t pos = 0; pos < kChartPositions; ++pos) {
        p.best[pos] = nullptr;
        p.bestCost[pos] = 0;
    }
    // EmitSentence has already sent the commands of this position, and the next part starts its
    // search here, so they would leave twice. The list itself still belongs to the sentence chart.
    if (ParseChartPosition* at = PosAt(p, cut)) at->commands = nullptr;
    p.origin = cut;
}

}  // namespace

void ParseSentence(InstanceContext* ctx, SentenceChart* chart, const KD::VoiceKnowledge* voice, int32_t n,
                   MIRTData::Item*& head, MIRTData::Item*& tail) {
    MIRTData::WorkingMark mark(ctx);
    Parser p{};
    p.ctx = ctx;
    p.chart = chart;
    p.voice = voice;
    p.tables = voice->tables;
    p.grammar = voice->wordGrammar;
    p.traceLevel = MIRTData::Switches(ctx).traceLevel;
    p.limit = voice->parseEdgeLimit;
    if (p.limit < 0) {
        MIRTSysConf::SysConf conf{};
        MIRTSysConf::DefaultSysConf(ctx, conf);
        p.limit = conf.parseEdgeLimit;
    }
    // With a limit of 5000 the margin is 500, and the cut comes from 4501 edges on, before
    // InsertEdge starts to refuse.
    p.threshold = p.limit / 10;
    p.outHead = &head;
    p.outTail = &tail;
    n = std::clamp(n, 0, kChartPositions - 1);
    if (p.traceLevel > 1) MIRTOS::WriteStrIntStrLn(ctx, "cur max pos: ", n, "");
    MIRTMem::Select(ctx, MemKind::working);
    MIRTMem::Allocate(ctx, p.pos, sizeof(ParseChartPosition*) * (kChartPositions + 1));
    MIRTMem::Select(ctx, MemKind::working);
    MIRTMem::Allocate(ctx, p.best, sizeof(Edge*) * kChartPositions);
    MIRTMem::Select(ctx, MemKind::working);
    MIRTMem::Allocate(ctx, p.bestCost, sizeof(int64_t) * kChartPositions);
    std::fill_n(p.pos, kChartPositions + 1, nullptr);
    std::fill_n(p.best, kChartPositions, nullptr);
    std::fill_n(p.bestCost, kChartPositions, 0);
    EnsurePos(p, -1);
    // These rules are entered without daughters, as empty constituents. Their combinations are
    // worked out before the first word, so that each later position finds them complete.
    for (const KD::GrammarRule* r = p.grammar->unaryRules; r != nullptr; r = r->next) {
        InsertEdge(p, r->lhs, -1, -1, nullptr, nullptr, r, MIRTKnowl::CatSeqOf(r->lhsFeat));
    }
    TreatAgenda(p, -1);
    std::vector<int16_t> nextCats;
    for (int32_t pos = 0; pos <= n; ++pos) {
        MIRTOS::PollWait(ctx);
        // The distance of two puts the cut at least one position past the origin, so every cut
        // makes progress, and a best edge must end there to carry the tree.
        if (pos - p.origin >= 2 && p.best[pos - 1] != nullptr &&
            static_cast<int64_t>(p.terminalEdges) + p.nonTerminalEdges + p.threshold > p.limit) {
            MIRTOS::TraceMsg(ctx, "*** parsing memory limit (%d edges) exceeded; forced treatment\n", {}, {}, {},
                             p.limit);
            // The tree is copied out of the edges, so it has to be emitted before the cut deletes
            // them.
            EmitSentence(p, pos - 1);
            CutBefore(p, pos - 1);
        }
        const ChartPosition* rec = chart->pos[pos];
        if (rec != nullptr) EnsurePos(p, pos)->commands = rec->commands;
        nextCats.clear();
        // Readings that start at n lie beyond this sentence and are not entered.
        if (rec != nullptr && pos < n) {
            for (const ReadingCell* c = rec->cells; c != nullptr; c = c->next) {
                for (const MIRTData::ReadingNode* r = c->readings; r != nullptr; r = r->next) {
                    InsertTerminalEdge(p, r, pos, c->end);
                    int32_t cat = 0;
                    CatSeq seq{};
                    MIRTKnowl::GetTerminalCats(ctx, p.tables, r->category, cat, seq);
                    const auto c16 = static_cast<int16_t>(cat);
                    // Each category is noted once for the beam, which would otherwise repeat the
                    // same follow-pair tests.
                    if (std::find(nextCats.begin(), nextCats.end(), c16) == nextCats.end()) nextCats.push_back(c16);
                }
            }
        }
        if (p.traceLevel > 1) MIRTOS::WriteStrIntStrLn(ctx, "sentence parsing at position ", pos, "");
        if (pos > 0 && PosAt(p, pos) != nullptr) ParsePosition(p, pos, nextCats, pos == n);
    }
    EmitSentence(p, n);
    if (p.traceLevel > 1) {
        MIRTOS::WriteStrLn(ctx, "edges: " + std::to_string(p.terminalEdges) + " terminal, " +
                                    std::to_string(p.nonTerminalEdges) + " non-terminal, " +
                                    std::to_string(p.reparsings) + " reparsed, " + std::to_string(p.pruned) +
                                    " pruned");
    }
    mark.Release(MIRTData::Switches(ctx).peak[kPeakSentAna]);
}

}  // namespace mirt::MIRTSentAna
