// F0 templates: a level per syllable from the phrase templates, an 11-point
// contour per syllable from the syllable templates with their duration scales
// and random deviations, F0 in pauses from the neighbours, and the scaling of
// the set's base F0 to the voice's.
#include <algorithm>

#include "acoustic/MIRTTmplProsoEle.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTTmplProso {

namespace KD = MIRTKnowlDef;

namespace {

// Masks have a bit for each value 0..30. Bit 31 is the accept-all flag below, so it can't stand
// for a value.
constexpr int32_t kMaxMaskBit = 30;
constexpr uint32_t kAcceptAll = 0x80000000u;

// A value outside 0..30 is tested at the nearer end, which also keeps the shift in range: 35 tests
// bit 30, so that bit means 30 and above, and a negative value tests bit 0.
bool MaskAccepts(uint32_t mask, int32_t value) {
    if ((mask & kAcceptAll) != 0) return true;
    return ((mask >> std::clamp(value, 0, kMaxMaskBit)) & 1u) != 0;
}

void TraceValue(InstanceContext* ctx, std::string_view label, int32_t value) {
    MIRTOS::WriteStr(ctx, label);
    MIRTOS::WriteInt(ctx, value, 0);
}

// Calls f(first, last) for each syllable of elements with a template set
// (an element that begins none stands alone).
template <class F>
void EachSyllable(InstanceContext* ctx, TPEle* head, F f) {
    // The set of the first element decides for the whole syllable. The walk goes on after s.last,
    // so no element is scaled twice; f must be ready for a null nucleus.
    for (TPEle* e = head; e != nullptr; e = e->next) {
        if (!IsPhone(ctx, e) || SetOf(ctx, e->set) == nullptr) continue;
        Syllable s;
        if (!FindUnit(ctx, e, false, s)) s = {e, nullptr, e};
        f(s);
        e = s.last;
    }
}

// Calls f(element) for the elements first..last that are not empty.
template <class F>
void EachElement(TPEle* first, TPEle* last, F f) {
    // The end is tested after the call, so last is included and first == last gives one round.
    // last must be first or come after it in the list, otherwise the walk runs off the end.
    for (TPEle* x = first;; x = x->next) {
        if (!IsEmpty(x)) f(x);
        if (x == last) break;
    }
}

// An unset value stays unset instead of being scaled as -1. The product is taken in 64 bits and
// the result truncated: 75 at 110 percent gives 82.
int32_t Scaled(int32_t value, int32_t percent) {
    return value == kUnset ? kUnset : static_cast<int32_t>(static_cast<int64_t>(value) * percent / 100);
}

// Table order is priority, since the first record that fits wins. Without a fit the last record is
// used; an empty table gives -1, which the caller must check before indexing.
int32_t ChoosePhrTemplate(InstanceContext* ctx, const KD::ProsoTmplSet* set, int32_t bwInd, int32_t fwInd,
                          int32_t hasPrev, int32_t hasNext, int32_t phrType) {
    const int32_t count = set->recs2 != nullptr ? set->count2 : 0;
    bwInd = std::clamp(bwInd, 0, kMaxMaskBit);
    fwInd = std::clamp(fwInd, 0, kMaxMaskBit);
    for (int32_t i = 0; i < count; ++i) {
        const KD::TmplRecB& r = set->recs2[i];
        if (MaskAccepts(r.s0, fwInd) && MaskAccepts(r.s1, bwInd) && r.f0 == hasPrev && r.f1 == hasNext &&
            MaskAccepts(r.s2, phrType)) {
            return i;
        }
    }
    MIRTOS::TraceMsg(ctx, "no matching phrase template found; using last template\n");
    return count - 1;
}

// TRUE when every element of e's word has accent class 0.
bool IsWordUnaccented(const TPEle* e) {
    // Elements with bndType 2 or 3 end the word, while those with bndType 1 lie inside it and are
    // walked over.
    auto wordEnd = [](const TPEle* x) { return x->bndType >= 2; };
    for (const TPEle* x = e; x != nullptr && !wordEnd(x); x = x->prev) {
        if (x->accCl != 0) return false;
    }
    for (const TPEle* x = e->next; x != nullptr && !wordEnd(x); x = x->next) {
        if (x->accCl != 0) return false;
    }
    return true;
}

// The value that the sentT field of the syllable templates is compared with. When nextBnd is 3 it
// comes from phrType (5 gives 3, an unlisted type 4); elsewhere it is 4 for a word without accent
// and 0 for an accented one.
int32_t SentenceType(const TPEle* first) {
    if (first->nextBnd == 3) {
        switch (first->phrType) {
            case 1: return 1;
            case 2: return 2;
            case 4:
            case 5: return 3;
            default: return 4;
        }
    }
    return IsWordUnaccented(first) ? 4 : 0;
}

// accCl and sentT must be equal, while 2 in a record's onset or coda fits both cases. As with the
// phrase templates, the first fit wins, the last record is the fallback and -1 means an empty
// table.
int32_t ChooseSyllTemplate(InstanceContext* ctx, const KD::ProsoTmplSet* set, int32_t accCl, int32_t sentT,
                           int32_t onset, int32_t coda, int32_t toneL, int32_t tone, int32_t toneR) {
    const int32_t count = set->recs1 != nullptr ? set->count1 : 0;
    for (int32_t i = 0; i < count; ++i) {
        const KD::TmplRecA& r = set->recs1[i];
        if (r.accCl == accCl && r.sentT == sentT && (r.onset == onset || r.onset == 2) &&
            (r.coda == coda || r.coda == 2) && MaskAccepts(r.leftToneMask, toneL) && MaskAccepts(r.toneMask, tone) &&
            MaskAccepts(r.rightToneMask, toneR)) {
            return i;
        }
    }
    MIRTOS::TraceMsg(ctx, "no matching syll template found; using last template\n");
    return count - 1;
}

}  // namespace

int32_t RandomPercent(int32_t range, float r) {
    const float v = static_cast<float>(range) * (1.0f - 2.0f * r) + 100.0f;
    return v < 0.0f ? 0 : static_cast<int32_t>(v);
}

// Replaces the F0 values of the elements it reaches, so it has to run before ApplyF0SyllTemplate,
// which adds its contour to the level set here.
void ApplyF0PhrTemplate(InstanceContext* ctx, TPEle* head) {
    const bool trace = TraceLevel(ctx) > 0;
    if (trace) MIRTOS::WriteStrLn(ctx, "ApplyF0PhrTemplate: ");
    EachSyllable(ctx, head, [&](const Syllable& s) {
        const KD::ProsoTmplSet* set = SetOf(ctx, s.first->set);
        const TPEle* f = s.first;
        const int32_t i = ChoosePhrTemplate(ctx, set, f->bwInd, f->fwInd, f->hasPrevPhr, f->hasNextPhr, f->phrType);
        if (i < 0) return;
        const KD::TmplRecB& r = set->recs2[i];
        if (trace) {
            TraceValue(ctx, "bwInd:", f->bwInd);
            TraceValue(ctx, " fwInd:", f->fwInd);
            TraceValue(ctx, " hasPrevPhr:", f->hasPrevPhr);
            TraceValue(ctx, " hasNextPhr:", f->hasNextPhr);
            TraceValue(ctx, " --> phr tmpl:", i);
            TraceValue(ctx, " f0:", r.h0);
            TraceValue(ctx, " dursc:", r.h1);
            MIRTOS::WriteLn(ctx);
        }
        EachElement(s.first, s.last, [&](TPEle* x) {
            // Halved like the contour values in InterpolateSyllF0, so that level and contour add
            // up on one scale. The level is set even when the element has no duration.
            x->f0[0] = x->f0[1] = x->f0[2] = r.h0 / 2;
            if (x->duration == kUnset) return;
            const int32_t old = x->duration;
            x->duration = Scaled(old, r.h1);
            if (trace) {
                TraceValue(ctx, " dur:", old);
                TraceValue(ctx, " --> new dur:", x->duration);
                MIRTOS::WriteLn(ctx);
            }
        });
    });
}

// The template's points lie at 0, 10, .. 100 percent of the syllable. The elements share the
// stretch t0..t1 in proportion to their durations, and each reads the contour at its begin, middle
// and end.
void InterpolateSyllF0(InstanceContext* ctx, const KD::TmplRecA& tmpl, TPEle* first, TPEle* last, int32_t t0,
                       int32_t t1) {
    int32_t times[KD::kF0Points];
    int32_t values[KD::kF0Points];
    for (int32_t k = 0; k < KD::kF0Points; ++k) {
        times[k] = 10 * k;
        values[k] = tmpl.f0Points[k];
    }
    int64_t total = 0;
    int32_t elements = 0;
    EachElement(first, last, [&](TPEle* x) {
        total += x->duration;
        ++elements;
    });
    // The positions divide by total. Without a positive duration the F0 values stay as they were.
    if (total <= 0) return;
    const int64_t span = t1 - t0;
    int64_t c = 0;
    int32_t index = 0;
    auto at = [&](int64_t pos) {
        index = 0;
        return MIRTMath::InterpolValI(ctx, times, values, KD::kF0Points, index, static_cast<int32_t>(pos)) / 2;
    };
    EachElement(first, last, [&](TPEle* x) {
        const int64_t d = x->duration;
        // Two elements of 60 and 40 ms over 0..40 percent read at 0, 12, 24 and at 24, 32, 40, so
        // neighbours meet at the same point. A lone element takes the exact middle, as halving an
        // odd duration would shift it: 5 ms over 40..60 would give 48 instead of 50.
        const int64_t positions[3] = {t0 + span * c / total,
                                      elements == 1 ? (t0 + t1) / 2 : t0 + (c + d / 2) * span / total,
                                      t0 + (c + d) * span / total};
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t v = at(positions[k]);
            // The contour is an offset on a level that is already set: level 100 and contour 12
            // give 112. Without a level the contour value stands alone.
            x->f0[k] = x->f0[k] == kUnset ? v : x->f0[k] + v;
        }
        c += d;
    });
}

void ApplyF0SyllTemplate(InstanceContext* ctx, TPEle* head) {
    const bool trace = TraceLevel(ctx) > 0;
    if (trace) MIRTOS::WriteStrLn(ctx, "ApplyF0SyllTemplate:");
    EachSyllable(ctx, head, [&](const Syllable& s) {
        const KD::ProsoTmplSet* set = SetOf(ctx, s.first->set);
        TPEle* first = s.first;
        // A syllable without nucleus is treated as if its first element were one: it has no onset,
        // and the elements after the first form the coda.
        TPEle* nucleus = s.nucleus != nullptr ? s.nucleus : first;
        const int32_t onset = nucleus != first ? 1 : 0;
        const int32_t coda = nucleus != s.last ? 1 : 0;
        const int32_t sentT = SentenceType(first);
        const int32_t i =
            ChooseSyllTemplate(ctx, set, first->accCl, sentT, onset, coda, first->toneL, first->tone, first->toneR);
        if (trace) {
            TraceValue(ctx, "accCl:", first->accCl);
            TraceValue(ctx, " sentT:", sentT);
            TraceValue(ctx, " onset:", onset);
            TraceValue(ctx, " coda:", coda);
            TraceValue(ctx, " leftTone:", first->toneL);
            TraceValue(ctx, " tone:", first->tone);
            TraceValue(ctx, " rightTone:", first->toneR);
            TraceValue(ctx, " --> syll tmpl:", i);
            MIRTOS::WriteLn(ctx);
        }
        if (i < 0) return;
        const KD::TmplRecA& r = set->recs1[i];
        // Onset, nucleus and coda have fixed shares of the contour, 0..40, 40..60 and 60..100
        // percent, however long they are. The contour is laid before the durations change below,
        // so it uses the unscaled ones.
        if (onset != 0) InterpolateSyllF0(ctx, r, first, nucleus->prev, 0, 40);
        InterpolateSyllF0(ctx, r, nucleus, nucleus, 40, 60);
        if (coda != 0) InterpolateSyllF0(ctx, r, nucleus->next, s.last, 60, 100);
        // Both numbers are drawn even when the template has no deviation, duration first. Drawing
        // them conditionally or in another order would change the values of later syllables on
        // this channel.
        int32_t& seed = Channel(ctx)->randomSeed;
        const float r1 = MIRTOS::Random(ctx, seed);
        const float r2 = MIRTOS::Random(ctx, seed);
        const int32_t fd = RandomPercent(r.rndd, r1);
        const int32_t ff = RandomPercent(r.rndf, r2);
        if (trace) {
            TraceValue(ctx, " rndd(", r.rndd);
            TraceValue(ctx, "):", fd);
            TraceValue(ctx, " rndf(", r.rndf);
            TraceValue(ctx, "):", ff);
            MIRTOS::WriteLn(ctx);
        }
        EachElement(first, s.last, [&](TPEle* x) {
            // One deviation holds for the whole syllable, so its elements keep their proportions.
            // Each step truncates: 80 ms with dursc 110 gives 88, and with a deviation of 105
            // percent then 92.
            x->duration = Scaled(x->duration, r.dursc);
            if (r.rndd != 0) x->duration = Scaled(x->duration, fd);
            if (r.rndf != 0) {
                for (int32_t& f0 : x->f0) f0 = Scaled(f0, ff);
            }
            if (trace) {
                TraceValue(ctx, " dursc:", r.dursc);
                if (r.rndd != 0) TraceValue(ctx, " rndd:", x->duration);
                if (r.rndf != 0) TraceValue(ctx, " rndf:", x->f0[1]);
                MIRTOS::WriteLn(ctx);
            }
        });
    });
}

// Reads the F0 of the phones around a pause, so the templates must have been applied before. The
// neighbours themselves need no template set.
void SetF0InPauses(InstanceContext* ctx, TPEle* head) {
    if (TraceLevel(ctx) > 1) MIRTOS::WriteStrLn(ctx, "SetF0InPauses:");
    // Steps over boundary elements, empty elements and further pauses, so pauses in a row see the
    // same two phones. Gives nullptr at the ends of the list.
    auto nearestPhone = [ctx](TPEle* x, bool forward) {
        for (x = forward ? x->next : x->prev; x != nullptr; x = forward ? x->next : x->prev) {
            if (IsPhone(ctx, x)) return x;
        }
        return x;
    };
    for (TPEle* e = head; e != nullptr; e = e->next) {
        if (!IsPause(ctx, e) || SetOf(ctx, e->set) == nullptr) continue;
        const TPEle* prev = nearestPhone(e, false);
        const TPEle* next = nearestPhone(e, true);
        // A neighbour whose F0 is not set gives none.
        const int32_t before = prev != nullptr ? prev->f0[2] : kUnset;
        const int32_t after = next != nullptr ? next->f0[0] : kUnset;
        // Leads from the end of the phone before to the begin of the phone after: 110 and 90 give
        // 110, 100, 90. With one value the pause is level, and with none it keeps what it has.
        if (before != kUnset && after != kUnset) {
            e->f0[0] = before;
            e->f0[1] = (before + after) / 2;
            e->f0[2] = after;
        } else if (before != kUnset || after != kUnset) {
            e->f0[0] = e->f0[1] = e->f0[2] = before != kUnset ? before : after;
        }
    }
}

// Multiplies the values it finds, so a second run over the same list would scale them again. With
// voice 120 and set 100, an F0 of 50 becomes 60.
void ApplyF0Scaling(InstanceContext* ctx, TPEle* head) {
    if (TraceLevel(ctx) > 1) MIRTOS::WriteStrLn(ctx, "ApplyF0Scaling: ");
    const int32_t voiceF0 = Knowledge(ctx)->baseF0;
    for (TPEle* e = head; e != nullptr; e = e->next) {
        const KD::ProsoTmplSet* set = SetOf(ctx, e->set);
        if (set == nullptr) continue;
        const int32_t setF0 = set->i1;
        // A base of 0 or below on either side means no scaling, which also keeps the division from
        // meeting 0.
        if (voiceF0 == setF0 || voiceF0 <= 0 || setF0 <= 0) continue;
        for (int32_t& f0 : e->f0) {
            if (f0 != kUnset) f0 = static_cast<int32_t>(static_cast<int64_t>(f0) * voiceF0 / setF0);
        }
    }
}

}  // namespace mirt::MIRTTmplProso
