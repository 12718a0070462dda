// Phonetic alignment: the X-SAMPA transcription that phoneme markup gives a stretch
// of phones becomes elements of IPA segments, which are aligned with the stretch's
// feature records by dynamic programming in a band around the diagonal, so that
// templates of IPA symbols reach the phones through the segments.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "acoustic/MIRTTmplProsoEle.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "lingware/MIRTKnowlPrint.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTPhonConv.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTTmplProso {

namespace KD = MIRTKnowlDef;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTKnowl::PhoneFeat;
using MIRTUSelAux::FeatEle;

namespace {

constexpr int32_t kBand = 4;                 // cells on each side of a row's diagonal cell
// With a kBand of 4 this is 9 band cells and 2 guards, 11 cells in a row.
constexpr int32_t kColumns = 2 * kBand + 3;  // the band and a guard cell on each side
constexpr int32_t kConnectLimit = 50;        // largest distance at which a leftover segment joins a phone
// A segment shorter than this ends with a 0; one that fills all six places has no end mark.
constexpr int32_t kSegmentSyms = 6;
constexpr int32_t kIPAPauseClass = 2;        // IPA class of pauses and separators
// Hint scores are used directly as distances, so a listed sequence counts as very near and one
// merely contained as a little farther.
constexpr int32_t kHintScoreEqual = 1;
constexpr int32_t kHintScoreContained = 5;

// Back-pointers of the alignment.
enum Pointer : int32_t { kPhoneOnly = 1, kMatch = 2, kSegmentOnly = 3 };

int32_t SegmentLength(const int16_t* s) {
    int32_t n = 0;
    while (n < kSegmentSyms && s[n] != 0) ++n;
    return n;
}

// TRUE when the first n symbols of a and b agree and both end there.
bool SameSymbols(const int16_t* a, int32_t na, const int16_t* b, int32_t nb) {
    return na == nb && std::equal(a, a + na, b);
}

// TRUE when needle occurs in hay as a contiguous run.
bool ContainsSequence(const int16_t* hay, int32_t nHay, const int16_t* needle, int32_t nNeedle) {
    // An empty needle is refused because std::search would find it in any sequence.
    if (nNeedle <= 0 || nNeedle > nHay) return false;
    return std::search(hay, hay + nHay, needle, needle + nNeedle) != hay + nHay;
}

// Ends at the first 0 or at count, whichever comes first; a sequence without symbols has length 0.
int32_t SeqLength(const KD::SymSeq& s) {
    int32_t n = 0;
    while (s.syms != nullptr && n < s.count && s.syms[n] != 0) ++n;
    return n;
}

// The hint entry of the voice's similarity knowledge for exactly the sequence, or nullptr.
const KD::HintEntry* HintOf(InstanceContext* ctx, const int16_t* seq, int32_t n) {
    const KD::PhonSimFunc* sim = Knowledge(ctx)->phonSimFunc;
    if (sim == nullptr || sim->hints == nullptr || n <= 0) return nullptr;
    // The hash only chooses the chain. Different sequences can share one, so the entries are still
    // compared symbol by symbol.
    const int32_t chain = MIRTKnowl::HashU16Str(ctx, seq, n, KD::kHintLists);
    for (const KD::HintEntry* e = sim->hints->lists[chain]; e != nullptr; e = e->next) {
        if (SameSymbols(e->seq.syms, SeqLength(e->seq), seq, n)) return e;
    }
    return nullptr;
}

// 1 when the hint of a lists b, 5 when one of its sequences contains b, else 0.
int32_t HintScore(InstanceContext* ctx, const int16_t* a, int32_t na, const int16_t* b, int32_t nb) {
    const KD::HintEntry* h = HintOf(ctx, a, na);
    if (h == nullptr) return 0;
    int32_t score = 0;
    for (const KD::HintAlt* alt = h->alts; alt != nullptr; alt = alt->next) {
        const int32_t n = SeqLength(alt->seq);
        if (SameSymbols(alt->seq.syms, n, b, nb)) return kHintScoreEqual;
        // The search goes on after a contained match, because a later alternative may be equal to
        // b and then gives the better score 1. A result of 0 means that no hint applies, not that
        // the distance is 0.
        if (score == 0 && ContainsSequence(alt->seq.syms, n, b, nb)) score = kHintScoreContained;
    }
    return score;
}

// The features at both ends of a segment. The right ones count only when parts is 2, and 0 parts
// is treated as a segment that could not be read.
struct Segment {
    PhoneFeat left{};
    PhoneFeat right{};
    int32_t parts = 0;
};

Segment ReadSegment(InstanceContext* ctx, const int16_t* s, int32_t n) {
    Segment seg;
    int32_t pos = 0;
    const KD::VoiceKnowledge* k = Knowledge(ctx);
    MIRTKnowl::ReadIPASegment(ctx, k->ipaProp, k->tables->implIds, s, n, pos, seg.left, seg.right, seg.parts);
    return seg;
}

// The feature distance of two segments of one or two parts, in the units of the alignment.
int32_t IPASegmentDistance(InstanceContext* ctx, const Segment& a, const Segment& b) {
    const KD::PhonSimFunc* sim = Knowledge(ctx)->phonSimFunc;
    if (sim == nullptr || a.parts == 0 || b.parts == 0) return kFarDistance;
    // The left parts are compared in all cases. A second part can only bring the distance down:
    // two right parts are compared with each other, and the right part of a two-part segment also
    // with the single part of the other one.
    int32_t d = MIRTKnowl::PhoneFeatureDistance(ctx, sim, a.left, b.left);
    if (a.parts == 2 && b.parts == 2) {
        d = std::min(d, MIRTKnowl::PhoneFeatureDistance(ctx, sim, a.right, b.right));
    } else if (a.parts == 2) {
        d = std::min(d, MIRTKnowl::PhoneFeatureDistance(ctx, sim, a.right, b.left));
    } else if (b.parts == 2) {
        d = std::min(d, MIRTKnowl::PhoneFeatureDistance(ctx, sim, b.right, a.left));
    }
    // The integer division brings the feature distance to the scale of the grid: 12400 becomes 12
    // and 900 becomes 0. The result is capped at kFarDistance.
    return std::min(d / 1000, kFarDistance);
}

// The distance through the output map of the voice's own alphabet: the nearest of its entries for the phone.
int32_t OwnMapDistance(InstanceContext* ctx, int32_t phone, const int16_t* s, int32_t n) {
    const KD::VoiceKnowledge* k = Knowledge(ctx);
    KD::PAOutMap* map = nullptr;
    MIRTKnowl::FindPAOutMap(ctx, k->paOutMaps, View(k->language, KD::kLanguageLen), "", map);
    if (map == nullptr || map->rec == nullptr) return kFarDistance;
    const Segment seg = ReadSegment(ctx, s, n);
    if (seg.parts == 0) return kFarDistance;
    int32_t best = kFarDistance;
    // Several entries can carry the same phone, so the loop keeps the smallest distance and stops
    // early once it is 0.
    for (const KD::PAOutEntry* e = map->rec->outEntries; e != nullptr && best > 0; e = e->next) {
        if (e->value != phone) continue;
        const int32_t ne = SeqLength(e->seq);
        // A hint may be filed under either of the two sequences, so both directions are tried. A
        // hint that is found replaces the feature distance and does not compete with it.
        int32_t d = HintScore(ctx, e->seq.syms, ne, s, n);
        if (d == 0) d = HintScore(ctx, s, n, e->seq.syms, ne);
        if (d == 0) d = IPASegmentDistance(ctx, ReadSegment(ctx, e->seq.syms, ne), seg);
        best = std::min(best, d);
    }
    return best;
}

// The distance through the phone's own IPA symbols.
int32_t NameDistance(InstanceContext* ctx, int32_t phone, const int16_t* s, int32_t n) {
    // The phone is narrowed to 16 bits below; without this test 65537 would be taken for phone 1.
    if (phone <= 0 || phone > 0xFFFF) return kFarDistance;
    int16_t own[MIRTPhonConv::kPhoneIPAIds] = {};
    MIRTPhonConv::MapPhoneByName(ctx, Knowledge(ctx), View(Knowledge(ctx)->language, KD::kLanguageLen),
                                 static_cast<uint16_t>(phone), own);
    const int32_t no = SegmentLength(own);
    if (no == 0) return kFarDistance;
    // Equal symbols need no feature comparison.
    if (SameSymbols(own, no, s, n)) return 0;
    return IPASegmentDistance(ctx, ReadSegment(ctx, own, no), ReadSegment(ctx, s, n));
}

// --- the alignment grid -----------------------------------------------------------------

// Rows -1..n (records, with an empty entry at each end) and columns -1..m (segments);
// a row holds only the cells of its band around column k(i) = i x m / n.
class Grid {
public:
    // Each of the three arrays holds n + 2 rows of kColumns cells, so the memory grows with the
    // phones alone: 10 phones take 12 x 11 = 132 cells per array. Grid does not free them; that is
    // left to the release of the working memory.
    Grid(InstanceContext* ctx, int32_t n, int32_t m) : n_(n), m_(m) {
        const auto cells = static_cast<std::size_t>(n + 2) * kColumns;
        for (int32_t*& a : arrays_) {
            MIRTMem::Select(ctx, MIRTMem::MemKind::working);
            MIRTMem::Allocate(ctx, a, cells * sizeof(int32_t));
            std::fill_n(a, cells, 0);
        }
    }
    // The product is taken in 64 bits, and n must be above 0. With n = 4 and m = 10, row 2 has its
    // centre at column 5, row 4 at column 10, and row -1 at -2, because the division truncates
    // -2.5 towards zero.
    int32_t K(int32_t i) const { return static_cast<int32_t>(static_cast<int64_t>(i) * m_ / n_); }
    bool InBand(int32_t i, int32_t j) const {
        return i >= -1 && i <= n_ && j >= -1 && j <= m_ && std::abs(j - K(i)) <= kBand;
    }
    int32_t& Local(int32_t i, int32_t j) { return arrays_[0][Index(i, j)]; }
    int32_t& Summed(int32_t i, int32_t j) { return arrays_[1][Index(i, j)]; }
    int32_t& Pointer(int32_t i, int32_t j) { return arrays_[2][Index(i, j)]; }
    // The accumulated distance; 100000 outside the band, 0 before the first cell.
    int64_t D(int32_t i, int32_t j) {
        // The corner (-2, -2) is the start of the path, from which cell (-1, -1) is reached at no
        // cost. The 64-bit result lets the caller add a penalty without overflow.
        if (i == -2 && j == -2) return 0;
        return InBand(i, j) ? Summed(i, j) : kFarDistance;
    }
    // Reporting kMatch outside the band makes the backward walk lower both indices there, so it
    // still comes to an end.
    int32_t PointerAt(int32_t i, int32_t j) { return InBand(i, j) ? Pointer(i, j) : kMatch; }
    int32_t FirstColumn(int32_t i) const { return std::max(-1, K(i) - kBand); }
    // K(n) is m, so the band of the last row includes the final cell (n, m), where the backward
    // phase starts.
    int32_t LastColumn(int32_t i) const { return std::min(m_, K(i) + kBand); }

private:
    std::size_t Index(int32_t i, int32_t j) const {
        // Row -1 is stored first. Within a row the cells K(i) - 4 to K(i) + 4 land at 1 to 9,
        // which leaves 0 and 10 as guards, so Index may be used only for cells in the band.
        return static_cast<std::size_t>(i + 1) * kColumns + static_cast<std::size_t>(j - K(i) + kBand + 1);
    }
    int32_t n_;
    int32_t m_;
    int32_t* arrays_[3] = {};
};

// The sums are formed in 64 bits but stored in 32-bit cells, so they are clamped instead of
// wrapping around.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void WriteSegment(InstanceContext* ctx, const TPEle* e) {
    if (e == nullptr) {
        MIRTOS::WriteStr(ctx, "-");
        return;
    }
    WriteSymbols(ctx, e);
}

void WritePhone(InstanceContext* ctx, const FeatEle* r) {
    if (r == nullptr) {
        MIRTOS::WriteStr(ctx, "-");
        return;
    }
    MIRTSymTab::WriteSym(ctx, Knowledge(ctx)->tables->symTab2, r->phone);
}

// One of the two matrices, rows headed by the phones and columns by the segments.
template <class Value>
void TraceMatrix(InstanceContext* ctx, std::string_view title, Grid& g, FeatEle* const* records,
                 const std::vector<TPEle*>& segs, int32_t n, int32_t m, Value value) {
    MIRTOS::WriteStrLn(ctx, title);
    MIRTOS::WriteStr(ctx, "   ");
    for (int32_t j = -1; j <= m; ++j) {
        MIRTOS::WriteStr(ctx, " ");
        WriteSegment(ctx, j >= 0 && j < m ? segs[static_cast<std::size_t>(j)] : nullptr);
    }
    MIRTOS::WriteLn(ctx);
    for (int32_t i = -1; i <= n; ++i) {
        MIRTOS::WriteStr(ctx, "  ");
        WritePhone(ctx, i >= 0 && i < n ? records[i] : nullptr);
        MIRTOS::WriteStr(ctx, ":");
        for (int32_t j = -1; j <= m; ++j) {
            // Only cells in the band have storage, so value must not be called for the others,
            // which are shown as dots.
            if (g.InBand(i, j)) {
                MIRTOS::WriteStr(ctx, " ");
                MIRTOS::WriteInt(ctx, value(i, j), 0);
            } else {
                MIRTOS::WriteStr(ctx, " .");
            }
        }
        MIRTOS::WriteLn(ctx);
    }
}

// A step of the path found by the backward phase.
struct Step {
    // Null where a segment stands without a phone; likewise segment is null where a phone stands
    // without a segment.
    const FeatEle* record;
    const TPEle* segment;
};

void TracePath(InstanceContext* ctx, const std::vector<Step>& steps) {
    MIRTOS::WriteStrLn(ctx, "aligning:");
    auto quoted = [ctx](bool present, auto write) {
        if (!present) {
            MIRTOS::WriteStr(ctx, "-");
            return;
        }
        MIRTOS::WriteStr(ctx, "'");
        write();
        MIRTOS::WriteStr(ctx, "'");
    };
    // The backward phase collects the steps from the end, so they are written in reverse to read
    // in speaking order.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        MIRTOS::WriteStr(ctx, "  ");
        quoted(it->record != nullptr, [&] { WritePhone(ctx, it->record); });
        MIRTOS::WriteStr(ctx, " ");
        quoted(it->segment != nullptr, [&] { WriteSegment(ctx, it->segment); });
        MIRTOS::WriteLn(ctx);
    }
}

void TraceList(InstanceContext* ctx, const TPEle* head, std::string_view title) {
    if (TraceLevel(ctx) > 1) TraceTPEleList(ctx, head, title);
}

// Inserts e in front of before (after tail when before is nullptr).
void InsertBefore(TPEle*& head, TPEle*& tail, TPEle* before, TPEle* e) {
    if (before == nullptr) {
        Append(head, tail, e);
        return;
    }
    e->next = before;
    e->prev = before->prev;
    if (before->prev != nullptr) {
        before->prev->next = e;
    } else {
        // The new element becomes the first one. The tail needs no change here, since before still
        // follows e.
        head = e;
    }
    before->prev = e;
}

// The boundary takes its set, alphabet, language and phrase type from the neighbour e. Its symbol
// is the syllable symbol of e's alphabet whatever the type, which is kept in bndType.
TPEle* NewBoundary(InstanceContext* ctx, const TPEle* e, int32_t type) {
    TPEle* b = NewTPEle(ctx);
    b->bndType = type;
    b->set = e->set;
    b->alphabet = e->alphabet;
    b->language = e->language;
    b->phrType = e->phrType;
    b->symbols[0] = static_cast<int16_t>(SyllableSym(ctx, e->alphabet));
    return b;
}

// The records from the PHONEMEXSAMPA command of record up to the next PHONEMEEND;
// end and endCommand := where that command stands (nullptr when the records end).
// FALSE when the stretch holds more records than the alignment takes.
bool FindStretch(FeatEle* record, const CommandRec* command, std::vector<FeatEle*>& records, FeatEle*& end,
                 const CommandRec*& endCommand) {
    FeatEle* r = record;
    // The search starts behind the opening command, so a PHONEMEEND among the later commands of
    // the same record ends the stretch with no records. If the command stands on the third record,
    // the stretch holds the first two and end is the third.
    const CommandRec* c = command->next;
    while (r != nullptr) {
        for (; c != nullptr; c = c->next) {
            if (c->kind == CommandKind::PHONEMEEND) {
                end = r;
                endCommand = c;
                return true;
            }
        }
        // Tested after the commands of the record, so a stretch of exactly kMaxAlignEntries
        // records still passes when its end command follows.
        if (static_cast<int32_t>(records.size()) >= kMaxAlignEntries) return false;
        records.push_back(r);
        r = r->next;
        c = r != nullptr ? r->commands : nullptr;
    }
    end = nullptr;
    endCommand = nullptr;
    return true;
}

}  // namespace

// A pause fits only a pause: the distance is 0 when both sides are one and kFarDistance when just
// one is. Otherwise the smaller of the two ways of comparing counts.
int32_t PhoneDistance(InstanceContext* ctx, int32_t phone, const int16_t* segment) {
    const int32_t n = SegmentLength(segment);
    const bool phonePause = phone == PauseSym(ctx, 0);
    const int32_t ipaPause = PauseSym(ctx, 1);
    // The test for a positive symbol keeps a voice without an IPA pause symbol from treating any
    // segment as a pause.
    const bool segmentPause = n > 0 && ipaPause > 0 && segment[0] == ipaPause;
    if (phonePause && segmentPause) return 0;
    if (phonePause || segmentPause) return kFarDistance;
    return std::min(OwnMapDistance(ctx, phone, segment, n), NameDistance(ctx, phone, segment, n));
}

// Fills the grid forwards, walks back from its last cell to attach records to segments, lets
// leftover segments join a neighbour's phone and finally copies the record values into the
// elements. The list can grow, since a phone without a segment gets an element of its own. The
// early return also protects Grid::K, which divides by n.
void AlignPhoneLists(InstanceContext* ctx, FeatEle* const* records, int32_t n, TPEle*& head, TPEle*& tail) {
    if (n <= 0) return;  // no phones: nothing to align with
    std::vector<TPEle*> segs;
    for (TPEle* e = head; e != nullptr; e = e->next) segs.push_back(e);
    const auto m = static_cast<int32_t>(segs.size());
    const KD::VoiceKnowledge* k = Knowledge(ctx);
    // The cost of leaving a phone without a segment; the next value is the cost of a segment
    // without a phone.
    const int64_t phonePenalty = k->tmplParams[0];
    const int64_t segmentPenalty = k->tmplParams[1];
    Grid g(ctx, n, m);
    // A cell needs its left, upper left and upper neighbours, so the rows are filled from the top
    // and each row from the left.
    for (int32_t i = -1; i <= n; ++i) {
        for (int32_t j = g.FirstColumn(i); j <= g.LastColumn(i); ++j) {
            // Cells in the empty first and last rows and columns have no phone or no segment and
            // cost nothing by themselves.
            const bool real = i >= 0 && i < n && j >= 0 && j < m;
            const int32_t d = real ? PhoneDistance(ctx, records[i]->phone, segs[static_cast<std::size_t>(j)]->symbols) : 0;
            g.Local(i, j) = d;
            const int64_t h = g.D(i, j - 1) + segmentPenalty;
            const int64_t gd = g.D(i - 1, j - 1) + d;
            const int64_t v = g.D(i - 1, j) + phonePenalty;
            int64_t best = h;
            int32_t pointer = kSegmentOnly;
            // A match wins a tie with a lone segment, while a lone phone must be strictly cheaper
            // than the best so far. With all three at 30 the cell becomes kMatch; with segment 20,
            // match 25 and phone 20 it becomes kSegmentOnly.
            if (gd <= best) {
                best = gd;
                pointer = kMatch;
            }
            if (v < best) {
                best = v;
                pointer = kPhoneOnly;
            }
            g.Summed(i, j) = Saturate(best);
            g.Pointer(i, j) = pointer;
        }
    }
    const int32_t level = TraceLevel(ctx);
    if (level > 1) {
        TraceMatrix(ctx, "distances:", g, records, segs, n, m, [&](int32_t i, int32_t j) { return g.Local(i, j); });
        TraceMatrix(ctx, "summed distances:", g, records, segs, n, m,
                    [&](int32_t i, int32_t j) { return g.Summed(i, j); });
    }
    // Backward phase from the last cell.
    std::vector<Step> path;
    // The element the walk dealt with last, which is the one that follows the current position in
    // the list. While it is nullptr, a new element goes to the end.
    TPEle* handled = nullptr;
    auto record = [&](int32_t i) { return i >= 0 && i < n ? records[i] : nullptr; };
    auto segment = [&](int32_t j) { return j >= 0 && j < m ? segs[static_cast<std::size_t>(j)] : nullptr; };
    // Starts at the empty end entry (n, m) and runs until both indices have passed -1. Each case
    // lowers at least one of them, so the loop ends.
    for (int32_t i = n, j = m; i > -2 || j > -2;) {
        FeatEle* r = record(i);
        TPEle* s = segment(j);
        switch (g.PointerAt(i, j)) {
            case kMatch:
                if (s != nullptr) {
                    // A segment matched against an empty edge row keeps no record here and is
                    // looked at again as a leftover below.
                    if (r != nullptr) s->feat = r;
                    handled = s;
                }
                if (r != nullptr || s != nullptr) path.push_back({r, s});
                --i;
                --j;
                break;
            case kSegmentOnly:
                if (s != nullptr) {
                    handled = s;
                    path.push_back({nullptr, s});
                }
                --j;
                break;
            default:
                if (r != nullptr) {
                    // A phone without a segment still gets an element, so that its record is
                    // represented in the list.
                    TPEle* e = NewTPEle(ctx);
                    e->feat = r;
                    e->alphabet = 1;
                    // Set and language come from the following element, or from the last one when
                    // nothing follows. With an empty list they stay as NewTPEle left them.
                    const TPEle* from = handled != nullptr ? handled : tail;
                    if (from != nullptr) {
                        e->set = from->set;
                        e->language = from->language;
                    }
                    InsertBefore(head, tail, handled, e);
                    handled = e;
                    path.push_back({r, nullptr});
                }
                --i;
                break;
        }
    }
    if (level > 0) TracePath(ctx, path);
    TraceList(ctx, head, "after backward phase");
    // Segments left over join a neighbour's record when they are near enough its phone.
    for (TPEle* e = head; e != nullptr; e = e->next) {
        if (e->feat != nullptr) continue;
        // The previous element may have been given its record in this same loop, so a run of
        // leftover segments can join one phone from left to right.
        const FeatEle* before = e->prev != nullptr ? e->prev->feat : nullptr;
        const FeatEle* after = e->next != nullptr ? e->next->feat : nullptr;
        const int32_t dp = before != nullptr ? PhoneDistance(ctx, before->phone, e->symbols) : kFarDistance;
        const int32_t dn = after != nullptr ? PhoneDistance(ctx, after->phone, e->symbols) : kFarDistance;
        // The nearer neighbour wins, and a tie goes to the following one. Distances of 40 and 40
        // join the next phone, 50 and 80 the previous one, 60 and 70 neither. A missing neighbour
        // counts as kFarDistance, so a distance within the limit implies that the neighbour
        // exists.
        if (dp < dn) {
            if (dp <= kConnectLimit) e->feat = e->prev->feat;
        } else if (dn <= kConnectLimit) {
            e->feat = e->next->feat;
        }
    }
    TraceList(ctx, head, "after connecting low distance phones");
    for (TPEle* e = head; e != nullptr; e = e->next) {
        if (e->feat == nullptr) continue;
        TakeRecordValues(e, e->feat);
        // Elements with a record stand for phones; boundaries get elements of their own in
        // InsertBoundaryElements.
        e->bndType = 0;
    }
    TraceList(ctx, head, "after transfering feature element values");
}

// Needs the records attached by AlignPhoneLists, as the boundary types come from their features.
// Elements without a record are passed over.
void InsertBoundaryElements(InstanceContext* ctx, TPEle*& head, TPEle*& tail) {
    for (TPEle* e = head; e != nullptr; e = e->next) {
        if (e->feat == nullptr) continue;
        const MIRTFastLib::Features& f = e->feat->features;
        if (f.bBef > 0) {
            // A phone can have several segments in a row. Only the first of them has a neighbour
            // in front that belongs to another record, so the boundary is inserted once; an
            // existing boundary element is not doubled.
            if (e->prev == nullptr || (!IsBoundary(e->prev) && e->prev->feat != e->feat)) {
                InsertBefore(head, tail, e, NewBoundary(ctx, e, f.bBef));
            }
        } else if (f.bAft > 0) {
            if (e->next == nullptr || (!IsBoundary(e->next) && e->next->feat != e->feat)) {
                TPEle* b = NewBoundary(ctx, e, f.bAft);
                // At the end of the list e->next is nullptr, and InsertBefore then appends the
                // boundary and moves the tail.
                InsertBefore(head, tail, e->next, b);
                // Continues behind the new boundary, so the loop does not visit it.
                e = b;
            }
        }
    }
}

// On success the new elements are appended to the caller's list, record and command stand at the
// closing PHONEMEEND, or are nullptr when the records ended first, and set may have changed. On
// false these arguments and the list are as they were.
bool MapAndAlignPhones(InstanceContext* ctx, FeatEle*& record, const CommandRec*& command, TPEle*& head,
                       TPEle*& tail, int32_t& set) {
    const KD::ProsoTmplSet* inForce = SetOf(ctx, set);
    const KD::VoiceKnowledge* k = Knowledge(ctx);
    if (inForce == nullptr || record == nullptr || command == nullptr) return false;
    std::vector<FeatEle*> records;
    FeatEle* end = nullptr;
    const CommandRec* endCommand = nullptr;
    bool fits = FindStretch(record, command, records, end, endCommand);
    // No phones before the PHONEMEEND: nothing to align.
    if (fits && records.empty()) return false;
    // One entry more than the alignment takes tells a transcription that is too long.
    constexpr int32_t kCap = kMaxAlignEntries + 2;
    int16_t* ipa = nullptr;
    int16_t* languages = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::working);
    MIRTMem::Allocate(ctx, ipa, kCap * sizeof(int16_t));
    MIRTMem::Select(ctx, MIRTMem::MemKind::working);
    MIRTMem::Allocate(ctx, languages, kCap * sizeof(int16_t));
    bool ok = false;
    // A stretch with too many records skips the conversion and shares the message below with a
    // transcription that is too long. A failed conversion returns without a message of its own.
    if (fits) {
        MIRTPhonConv::XSampaToPhones(ctx, k, View(command->str, MIRTData::kCmdStrLen), ipa, kCap, languages, kCap,
                                     ok);
        if (!ok) return false;
        int32_t count = 0;
        while (count < kCap && ipa[count] != 0) ++count;
        // The buffers hold one symbol more than allowed plus the closing 0, so a transcription
        // that is one too long is still counted in full and refused.
        fits = count <= kMaxAlignEntries;
    }
    if (!fits) {
        MIRTOS::WriteMsg(ctx, "*** MapAndAlignPhones: more than %d phones or IPA symbols; transcription not aligned\n",
                         {}, {}, {}, kMaxAlignEntries);
        return false;
    }
    // The closing 0 is known to lie within the buffer at this point, because fits has confirmed
    // the count.
    int32_t count = 0;
    while (ipa[count] != 0) ++count;
    // The transcription's segments, each with the set of its language.
    int32_t language = inForce->s1;
    // The segments are built in a list of their own, so the alignment and the boundary pass work
    // on this stretch alone and not on elements the caller already has.
    TPEle* segHead = nullptr;
    TPEle* segTail = nullptr;
    for (int32_t p = 0; p < count;) {
        int32_t used = 0;
        PhoneFeat feat{};
        MIRTKnowl::MatchIPASegment(ctx, k->ipaProp, k->tables->implIds, ipa, count, p, used, feat);
        // A symbol that starts no segment is skipped by itself, so p moves on in each round.
        if (used <= 0) {
            ++p;
            continue;
        }
        // Pauses and separators give no element. They are skipped before the language test, so
        // their language cannot switch the set.
        if (feat.kind == kIPAPauseClass) {
            p += used;
            continue;
        }
        // A change of language looks for the context with the same s0 and name in the new
        // language. If there is none, set becomes 0; SetOf then gives nullptr, so further changes
        // within this transcription leave it at 0.
        if (languages[p] != language) {
            const KD::ProsoTmplSet* current = SetOf(ctx, set);
            if (current != nullptr) {
                int32_t index = 0;
                if (!MIRTData::FindTmplProsoContext(ctx, Voice(ctx), current->s0, languages[p],
                                                    View(current->name, KD::kTmplNameLen), index)) {
                    index = 0;
                }
                // Called before the assignment, while set still holds the old index.
                TraceContextChange(ctx, set, index);
                set = index;
            }
            language = languages[p];
        }
        TPEle* e = NewTPEle(ctx);
        e->alphabet = 1;
        // A segment of more than six symbols is cut to fit, but p still passes all of it: with 8
        // used, 6 are copied and p moves on by 8.
        std::copy_n(ipa + p, std::min(used, kSegmentSyms), e->symbols);
        e->language = static_cast<int16_t>(language);
        e->set = static_cast<int16_t>(set);
        Append(segHead, segTail, e);
        p += used;
    }
    TraceList(ctx, segHead, "after mapping to XSAMPA");
    AlignPhoneLists(ctx, records.data(), static_cast<int32_t>(records.size()), segHead, segTail);
    TraceList(ctx, segHead, "before inserting boundary elements");
    InsertBoundaryElements(ctx, segHead, segTail);
    TraceList(ctx, segHead, "after inserting boundary elements");
    if (segHead != nullptr) AppendChain(head, tail, segHead, segTail);
    // The caller goes on from the closing command, so the aligned records are not handled again.
    record = end;
    command = endCommand;
    return true;
}

}  // namespace mirt::MIRTTmplProso
