// Duration templates: the phrase is cut greedily, left to right, into the
// largest units the template set's recorded phones hold (syllable stretches,
// half syllables, diphones, half phones), found through the set's hash tables.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "acoustic/MIRTTmplProsoEle.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTPhonConv.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTTmplProso {

namespace KD = MIRTKnowlDef;

namespace {

// HashSymbol returns values from 0 to kHashSize - 1, so a unit's hash can index the tables of a
// set directly.
constexpr int32_t kHashSize = KD::kTmplHashSize;
// MatchSyllables stops growing a stretch at this length. Its limit of 99999 on the score gives the
// same bound, since 9 * 10000 passes and 10 * 10000 does not.
constexpr int32_t kMaxStretch = 9;  // syllables of one stretch
// A stretch of n syllables scores n * 10000, so a longer match beats every shorter one, and
// dividing the score by this constant gives n back.
constexpr int32_t kStretchScore = 10000;
constexpr int32_t kSeparator = -1;  // between syllables of the template phones
// The grades for one neighbouring phone. They are 1000 apart except for the two at 5000, and a far
// neighbour counts only a tenth, at most 500. For a half phone, a better grade on the near side
// therefore outweighs anything the far side can add.
constexpr int32_t kBoundMatch = 5000;
constexpr int32_t kExactMatch = 5000;
constexpr int32_t kWrongBound = 1000;
constexpr int32_t kNextBest = 4000;
constexpr int32_t kSecondBest = 3000;
constexpr int32_t kOtherPhone = 2000;
// Keeps the rate of a matched unit above the 0 that Found starts with, so it can be selected even
// when its neighbours earn nothing.
constexpr int32_t kUnitBase = 10;
constexpr int32_t kTemplateSyms = 6;

// ImplIds slots of the class properties.
constexpr int32_t kSlotNextBest = 83;
constexpr int32_t kSlotNextBestRight = 84;
constexpr int32_t kSlotNextBestLeft = 85;
constexpr int32_t kSlotClass = 86;
constexpr int32_t kSlotClassRight = 87;
constexpr int32_t kSlotClassLeft = 88;
constexpr int32_t kSlotClasses = 89;

enum class Kind { stretch, leftHalfSyllable, rightHalfSyllable, diphone, leftHalfPhone, rightHalfPhone };

// The template phones of a set: entries of a negated duration, a link and the symbols.
struct Tmpl {
    const KD::ProsoTmplSet* set;
    const int16_t* seq;
    // TmplOf leaves this 0 when the set has no phone array, and At and IsEntry then reject every
    // position without touching seq.
    int32_t count;

    // Outside the array this gives 0, the value that also ends a chain of links.
    int32_t At(int32_t p) const { return p >= 0 && p < count ? seq[p] : 0; }
    // An entry starts with -2 or less, because -1 is taken by the separator and symbols are above
    // 0.
    bool IsEntry(int32_t p) const { return p >= 0 && p < count && seq[p] <= -2; }
    // The position after the entry's symbols.
    int32_t EntryEnd(int32_t p) const {
        // The duration and the link are skipped unread, since the link is a position and not a
        // symbol. An entry at 10 with two symbols has them at 12 and 13 and ends at 14.
        int32_t q = p + 2;
        while (q < count && seq[q] > 0) ++q;
        return q;
    }
    // The entry at p, passing over syllable separators; -1 when there is none.
    int32_t PhoneAt(int32_t p) const {
        while (p >= 0 && p < count && seq[p] == kSeparator) ++p;
        // After the separators may come the end of the array or a value that starts no entry; both
        // give -1.
        return IsEntry(p) ? p : -1;
    }
    // The entry right after the entry at p within its syllable, -1 when none.
    int32_t NextInSyllable(int32_t p) const {
        // Unlike PhoneAt this does not pass over separators, so the last entry of a syllable has
        // no successor here.
        const int32_t q = EntryEnd(p);
        return IsEntry(q) ? q : -1;
    }
    // The entry right before the entry at p within its syllable, -1 when none.
    int32_t PrevInSyllable(int32_t p) const {
        // A separator directly before p means that p opens its syllable.
        if (p < 1 || seq[p - 1] == kSeparator) return -1;
        int32_t q = p - 1;
        while (q >= 0 && seq[q] >= 0) --q;
        return q >= 0 && q + 1 < p && seq[q] <= -2 ? q : -1;
    }
    // The i-th symbol of the entry at p (0 past its symbols).
    int32_t Symbol(int32_t p, int32_t i) const {
        const int32_t q = p + 2 + i;
        if (i >= kTemplateSyms) return 0;
        // Every slot up to the wanted one must hold a symbol, or the read would run into the next
        // entry. For an entry at 10 with a single symbol, i = 1 finds no symbol at 13 and gives 0.
        for (int32_t k = p + 2; k <= q; ++k) {
            if (k >= count || seq[k] <= 0) return 0;
        }
        return seq[q];
    }
};

Tmpl TmplOf(const KD::ProsoTmplSet* set) {
    const int32_t count = set->seq3 != nullptr ? std::max(set->count3, 0) : 0;
    return {set, set->seq3, count};
}

// The symbols are hashed in one run with no mark between elements, so the same symbols divided
// differently share a bucket and MatchEntry has to tell them apart. The walk ends only at last,
// which must therefore be reachable from first.
int32_t HashUnit(const TPEle* first, const TPEle* last) {
    int32_t h = 0;
    for (const TPEle* x = first;; x = x->next) {
        if (!IsBoundary(x)) {
            for (int32_t k = 0; k < kSymbols && x->symbols[k] != 0; ++k) h = HashSymbol(h, x->symbols[k]);
        }
        if (x == last) break;
    }
    return h;
}

// Both symbol lists must end at the same slot: two symbols against three fail at the third, where
// 0 meets a symbol. Lists that fill all kSymbols slots need no closing 0.
bool SymbolsEqual(const TPEle* e, const Tmpl& t, int32_t p) {
    for (int32_t k = 0; k < kSymbols; ++k) {
        const int32_t a = e->symbols[k];
        const int32_t b = t.Symbol(p, k);
        if (a != b) return false;
        if (a == 0) return true;
    }
    return true;
}

// The elements of first..last that are neither boundaries nor empty must equal the
// template entries from p on; the position of the last entry, -1 when they do not.
int32_t MatchEntry(const TPEle* first, const TPEle* last, const Tmpl& t, int32_t p) {
    // Stays -1 when the range holds only boundaries and empty elements, so such a range counts as
    // no match.
    int32_t lastEntry = -1;
    for (const TPEle* x = first;; x = x->next) {
        if (!IsBoundary(x) && !IsEmpty(x)) {
            // PhoneAt passes over separators, so a unit may run across template syllables. Where
            // the syllables divide is not compared here.
            const int32_t q = t.PhoneAt(p);
            if (q < 0 || !SymbolsEqual(x, t, q)) return -1;
            lastEntry = q;
            p = t.EntryEnd(q);
        }
        if (x == last) break;
    }
    return lastEntry;
}

// Counts outwards from p in both directions, so p must be the position of an entry, not of a
// separator.
int32_t TemplateSyllableLength(const Tmpl& t, int32_t p) {
    int32_t n = 1;
    for (int32_t q = t.PrevInSyllable(p); q >= 0; q = t.PrevInSyllable(q)) ++n;
    for (int32_t q = t.NextInSyllable(p); q >= 0; q = t.NextInSyllable(q)) ++n;
    return n;
}

void WriteUnitKind(InstanceContext* ctx, Kind kind, int32_t syllables) {
    switch (kind) {
        case Kind::stretch:
            if (syllables == 1) {
                MIRTOS::WriteStr(ctx, "syllable:");
            } else {
                MIRTOS::WriteInt(ctx, syllables, 0);
                MIRTOS::WriteStr(ctx, "-syllables:");
            }
            break;
        case Kind::leftHalfSyllable: MIRTOS::WriteStr(ctx, "left half syllable:"); break;
        case Kind::rightHalfSyllable: MIRTOS::WriteStr(ctx, "right half syllable:"); break;
        case Kind::diphone: MIRTOS::WriteStr(ctx, "diphone"); break;
        case Kind::leftHalfPhone: MIRTOS::WriteStr(ctx, "left half phone:"); break;
        case Kind::rightHalfPhone: MIRTOS::WriteStr(ctx, "right half phone:"); break;
    }
}

void WriteUnit(InstanceContext* ctx, const TPEle* first, const TPEle* last) {
    for (const TPEle* x = first;; x = x->next) {
        MIRTOS::WriteStr(ctx, " ");
        WriteSymbols(ctx, x);
        if (x == last) break;
    }
}

void WriteTemplateSymbols(InstanceContext* ctx, const Tmpl& t, int32_t p) {
    const KD::LingTables* tables = Knowledge(ctx)->tables;
    // The same choice of table as in WriteSymbols, with i0 in the role of the element's alphabet.
    // Without a table the bare symbol numbers are written.
    const KD::SymTable* table = t.set->i0 == 1 ? tables->symTab5 : tables->symTab2;
    for (int32_t k = 0; k < kTemplateSyms && t.Symbol(p, k) != 0; ++k) {
        if (table != nullptr) {
            MIRTSymTab::WriteSym(ctx, table, static_cast<uint16_t>(t.Symbol(p, k)));
        } else {
            MIRTOS::WriteInt(ctx, t.Symbol(p, k), 0);
        }
    }
}

void WriteTemplatePhones(InstanceContext* ctx, const Tmpl& t, int32_t from, int32_t to) {
    for (int32_t q = t.PhoneAt(from); q >= 0 && q <= to; q = t.PhoneAt(t.EntryEnd(q))) {
        MIRTOS::WriteStr(ctx, " ");
        WriteTemplateSymbols(ctx, t, q);
    }
}

void TraceTrying(InstanceContext* ctx, Kind kind, int32_t syllables, const TPEle* first, const TPEle* last) {
    if (TraceLevel(ctx) <= 1) return;
    MIRTOS::WriteStr(ctx, "trying ");
    WriteUnitKind(ctx, kind, syllables);
    MIRTOS::WriteStr(ctx, " p:");
    WriteUnit(ctx, first, last);
    MIRTOS::WriteLn(ctx);
}

void TraceMatched(InstanceContext* ctx, std::string_view what, Kind kind, int32_t syllables, int32_t rate,
                  const Tmpl& t, int32_t from, int32_t to) {
    if (TraceLevel(ctx) <= 1) return;
    MIRTOS::WriteStr(ctx, what);
    WriteUnitKind(ctx, kind, syllables);
    MIRTOS::WriteStr(ctx, ", rate:");
    MIRTOS::WriteInt(ctx, rate, 0);
    MIRTOS::WriteStr(ctx, ", entry:");
    MIRTOS::WriteInt(ctx, from, 0);
    MIRTOS::WriteStr(ctx, ", p:");
    WriteTemplatePhones(ctx, t, from, to);
    MIRTOS::WriteStr(ctx, ", syll:");
    MIRTOS::WriteInt(ctx, TemplateSyllableLength(t, t.PhoneAt(from)), 0);
    MIRTOS::WriteLn(ctx);
}

// The first symbol of the voice's own alphabet for the symbols (IPA ones mapped out of IPA).
int32_t OwnSymbol(InstanceContext* ctx, const int16_t* symbols, bool ipa) {
    if (!ipa) return symbols[0];
    // The extra slot keeps the list closed by a 0 even when all six symbols are used.
    int16_t ids[kTemplateSyms + 1] = {};
    for (int32_t k = 0; k < kTemplateSyms && symbols[k] != 0; ++k) ids[k] = symbols[k];
    // Zeroed beforehand, so a mapping that writes nothing yields 0, which ComparePhone does not
    // look up.
    uint16_t own[2] = {};
    MIRTPhonConv::MapPhoneIdsToPAStr(ctx, Knowledge(ctx), ids, own, 2);
    return own[0];
}

// How well an element in the phrase agrees with a template phone (p -1: none there).
int32_t ComparePhone(InstanceContext* ctx, const Tmpl& t, int32_t p, const TPEle* act, bool following,
                     bool nearest) {
    const bool trace = TraceLevel(ctx) > 1;
    // The outcomes below all leave through this lambda, which traces both phones with the reason
    // for the grade and hands the value back.
    auto result = [&](int32_t value, std::string_view text) {
        if (trace) {
            MIRTOS::WriteStr(ctx, " ref:'");
            if (p >= 0) WriteTemplateSymbols(ctx, t, p);
            MIRTOS::WriteStr(ctx, "' act:'");
            if (act != nullptr) WriteSymbols(ctx, act);
            MIRTOS::WriteStr(ctx, "'");
            MIRTOS::WriteStr(ctx, nearest ? "  nearest:" : "  opposite:");
            MIRTOS::WriteStrLn(ctx, text);
        }
        return value;
    };
    // The phrase has no phone on this side. That is a full match if the template has none either,
    // and worth nothing if the template has one.
    if (act == nullptr || IsBoundary(act)) return p < 0 ? result(kBoundMatch, "  bound matched") : result(0, "");
    if (p >= 0 && SymbolsEqual(act, t, p)) return result(kExactMatch, "  exact phone matched");
    // A phone on one side only, or a pause in the phrase, earns less than an unrelated phone
    // would.
    if (IsEmpty(act) || p < 0 || t.Symbol(p, 0) == 0 || IsPause(ctx, act)) {
        return result(kWrongBound, "  wrong syll bound matched");
    }
    const KD::PropTable* table = t.set->props2;
    // The property table is asked with symbols of the voice's own alphabet, so both phones are
    // brought to it first; the phrase and the template need not use the same one.
    const int32_t a = OwnSymbol(ctx, act->symbols, act->alphabet == 1);
    int16_t tmplSyms[kTemplateSyms + 1] = {};
    for (int32_t k = 0; k < kTemplateSyms; ++k) tmplSyms[k] = static_cast<int16_t>(t.Symbol(p, k));
    const int32_t b = OwnSymbol(ctx, tmplSyms, t.set->i0 == 1);
    if (table != nullptr && a > 0) {
        // The property that does not depend on the side is asked first. Only when it gives nothing
        // does the one for this side count: right for a following phone, left for a preceding one.
        int32_t next = MIRTSymTab::IntPropVal(ctx, table, a, Slot(ctx, kSlotNextBest));
        if (next < 1) {
            next = MIRTSymTab::IntPropVal(ctx, table, a, Slot(ctx, following ? kSlotNextBestRight : kSlotNextBestLeft));
        }
        if (next >= 1 && next == b) return result(kNextBest, " next best matched");
        // The class is found in the same two steps. The phrase phone contributes one class value,
        // and it is enough that the template phone has that value among its own.
        int32_t cls = MIRTSymTab::IntPropVal(ctx, table, a, Slot(ctx, kSlotClass));
        if (cls < 1) cls = MIRTSymTab::IntPropVal(ctx, table, a, Slot(ctx, following ? kSlotClassRight : kSlotClassLeft));
        if (cls > 0 && b > 0 && MIRTSymTab::HasIntPropValue(ctx, table, b, Slot(ctx, kSlotClasses), cls)) {
            return result(kSecondBest, "  second best matched");
        }
    }
    return result(kOtherPhone, "  other phone");
}

// Rates a candidate from its neighbours in the phrase and in the template, and its syllable length.
int32_t RatePhones(InstanceContext* ctx, Kind kind, TPEle* first, TPEle* last, const Tmpl& t, int32_t firstEntry,
                   int32_t lastEntry) {
    if (TraceLevel(ctx) > 1) {
        MIRTOS::WriteStr(ctx, "RatePhones:");
        WriteUnit(ctx, first, last);
        MIRTOS::WriteLn(ctx);
    }
    // Only empty elements are passed over. A boundary comes back as the neighbour, and
    // ComparePhone then sees no phone there, just as the template side stops at the edge of its
    // syllable.
    const TPEle* before = PrevNonEmpty(first);
    const TPEle* after = NextNonEmpty(last);
    const int32_t tmplBefore = t.PrevInSyllable(firstEntry);
    const int32_t tmplAfter = t.NextInSyllable(lastEntry);
    // The neighbour on the side of the recorded half counts in full, the other a tenth: an exact
    // match is worth 5000 or 500.
    auto prev = [&](bool full) {
        const int32_t v = ComparePhone(ctx, t, tmplBefore, before, false, full);
        return full ? v : v / 10;
    };
    auto next = [&](bool full) {
        const int32_t v = ComparePhone(ctx, t, tmplAfter, after, true, full);
        return full ? v : v / 10;
    };
    int32_t rate = kUnitBase;
    // A half syllable is compared only on the side where it is cut. A left half phone with the
    // exact phone before it and an unrelated one after it gets 10 + 5000 + 200 = 5210 before the
    // length bonus.
    switch (kind) {
        case Kind::leftHalfSyllable: rate += next(false); break;
        case Kind::rightHalfSyllable: rate += prev(false); break;
        case Kind::diphone: rate += prev(false) + next(false); break;
        case Kind::leftHalfPhone: rate += prev(true) + next(false); break;
        case Kind::rightHalfPhone: rate += prev(false) + next(true); break;
        case Kind::stretch: break;
    }
    const int32_t tmplLen = TemplateSyllableLength(t, firstEntry);
    // Equal syllable lengths earn 10, and each phone of difference takes one off: lengths 3 and 5
    // give 8. Grades differ by at least 100 even when divided, so the bonus only decides between
    // candidates whose neighbours rate the same.
    const int32_t bonus = 10 - std::abs(first->syllLen - tmplLen);
    if (bonus > 0) {
        rate += bonus;
        if (TraceLevel(ctx) > 1) {
            MIRTOS::WriteStr(ctx, "  syll len match (+");
            MIRTOS::WriteInt(ctx, bonus, 0);
            MIRTOS::WriteStr(ctx, ") syllLen:");
            MIRTOS::WriteInt(ctx, first->syllLen, 0);
            MIRTOS::WriteStr(ctx, " entryLen: ");
            MIRTOS::WriteInt(ctx, tmplLen, 0);
            MIRTOS::WriteLn(ctx);
        }
    }
    return rate;
}

// The winner of a search: template positions of its first and last entry.
struct Found {
    // A candidate must exceed this to replace the one held, so among equals the first in the chain
    // stays.
    int32_t rate = 0;
    int32_t from = -1;
    int32_t to = -1;
    bool Ok() const { return from >= 0; }
};

// Calls f(position) for the candidates of a half-syllable or stretch table bucket.
template <class F>
void EachPairCandidate(const KD::ProsoTmplSet* set, const int16_t* table, int32_t h, F f) {
    // Without a pair list the count is 0 and no candidate is offered.
    const int32_t pairs = set->pairs != nullptr ? std::max(set->count4, 0) : 0;
    int32_t index = table[h];
    // Index 0 ends a chain, so pairs[0] is never a candidate. Counting the steps ends a chain that
    // leads back into itself.
    for (int32_t steps = 0; index > 0 && index < pairs && steps < pairs; ++steps) {
        // The position is read as an unsigned 16-bit value: a stored -25536 means 40000.
        f(static_cast<int32_t>(static_cast<uint16_t>(set->pairs[index].position)));
        index = set->pairs[index].next;
    }
}

// Calls f(position) for the entries of the phone table's chain for h.
template <class F>
void EachPhoneCandidate(const Tmpl& t, int32_t h, F f) {
    int32_t p = t.set->tab4[h];
    // This chain runs through the template phones themselves: tab4 gives the first entry, and the
    // second value of each entry gives the next. It ends at 0, at a position that holds no entry,
    // or after as many steps as there are values.
    for (int32_t steps = 0; p > 0 && p < t.count && t.seq[p] <= -2 && steps < t.count; ++steps) {
        f(p);
        // The mask undoes the sign extension of the 16-bit link, so positions above 32767 stay
        // positive.
        p = t.At(p + 1) & 0xFFFF;
    }
}

// The best rated candidate of a unit among those that f enumerates.
template <class Each>
Found BestCandidate(InstanceContext* ctx, Kind kind, TPEle* first, TPEle* last, const Tmpl& t, Each each) {
    TraceTrying(ctx, kind, 1, first, last);
    Found best;
    each([&](int32_t p) {
        // Unequal symbol runs can share a bucket, so a candidate is compared symbol by symbol
        // before it is rated.
        const int32_t to = MatchEntry(first, last, t, p);
        if (to < 0) return;
        // The candidate position may be that of a separator, while the rating needs the entry
        // behind it.
        const int32_t from = t.PhoneAt(p);
        const int32_t rate = RatePhones(ctx, kind, first, last, t, from, to);
        TraceMatched(ctx, "matched ", kind, 1, rate, t, from, to);
        if (rate > best.rate) best = {rate, from, to};
    });
    if (best.Ok()) TraceMatched(ctx, "selected ", kind, 1, best.rate, t, best.from, best.to);
    return best;
}

// Gives the elements from first on the durations of the entries from..to; the unit
// begins with a right half when rightHalfFirst and ends with a left half unless
// endsWhole. Returns the element where the search goes on.
TPEle* AssignDurations(InstanceContext* ctx, TPEle* first, bool rightHalfFirst, const Tmpl& t, int32_t from,
                       int32_t to, bool endsWhole) {
    const bool trace = TraceLevel(ctx) > 0;
    auto line = [&](std::string_view a, const TPEle* e, std::string_view b, int32_t d) {
        if (!trace) return;
        MIRTOS::WriteStr(ctx, a);
        WriteSymbols(ctx, e);
        MIRTOS::WriteStr(ctx, b);
        MIRTOS::WriteInt(ctx, d, 0);
        MIRTOS::WriteLn(ctx);
    };
    TPEle* x = first;
    bool isFirst = true;
    for (int32_t q = t.PhoneAt(from); q >= 0 && x != nullptr; q = t.PhoneAt(t.EntryEnd(q))) {
        while (x != nullptr && (IsBoundary(x) || IsEmpty(x))) x = x->next;
        if (x == nullptr) break;
        const int32_t d = t.seq[q] <= -2 ? -static_cast<int32_t>(t.seq[q]) : -1;
        const bool isLast = q >= to;
        if (isFirst && rightHalfFirst) {
            // Adds to the left half that an earlier unit gave this phone. A left half from an
            // entry of 80 gives 40 and a right half from an entry of 100 adds 50, so the phone
            // gets 90. If nothing was set, the right half stands alone.
            x->duration = x->duration == kUnset ? d / 2 : x->duration + d / 2;
            line("   right half phone : ?/", x, " with duration ", d);
        } else if (isLast && !endsWhole) {
            // The value is assigned, not added, so a duration brought along from the record does
            // not enter the sum. The element itself is returned, because the next unit has to
            // begin with the right half of this same phone.
            x->duration = d / 2;
            line("   left half phone : ", x, "/? with duration ", d);
            return x;
        } else {
            x->duration = d;
            line("   full phone : ", x, " with duration ", d);
        }
        isFirst = false;
        x = x->next;
        if (isLast) break;
    }
    return x;
}

// The end of the stretch of syllables that follows last, or nullptr when it cannot grow.
TPEle* ExtendStretch(InstanceContext* ctx, TPEle* start, TPEle* last) {
    TPEle* x = last->next;
    while (x != nullptr && (IsBoundary(x) || IsEmpty(x))) x = x->next;
    // A stretch ends at a pause and at a change of language or template set, since all its phones
    // are looked up in the one set of its start.
    if (x == nullptr || !IsPhone(ctx, x) || x->language != start->language || x->set != start->set) return nullptr;
    Syllable s;
    return FindUnit(ctx, x, false, s) ? s.last : nullptr;
}

// Whole syllables from e: the longest stretch the templates hold wins.
bool MatchSyllables(InstanceContext* ctx, TPEle*& e, const Tmpl& t) {
    Syllable s;
    if (!FindUnit(ctx, e, false, s)) return false;
    Found best;
    TPEle* last = s.last;
    for (int32_t n = 1; last != nullptr && kStretchScore * n <= 99999; ++n) {
        TraceTrying(ctx, Kind::stretch, n, e, last);
        // The hash covers the whole stretch, so every length needs a lookup of its own.
        EachPairCandidate(t.set, t.set->tab2, HashUnit(e, last), [&](int32_t p) {
            const int32_t to = MatchEntry(e, last, t, p);
            // The template syllable must end where the phrase's does. Without this test a
            // two-phone syllable could take the first two phones of a longer one.
            if (to < 0 || t.NextInSyllable(to) >= 0) return;
            const int32_t score = kStretchScore * n;
            TraceMatched(ctx, "matched ", Kind::stretch, n, score, t, t.PhoneAt(p), to);
            if (score > best.rate) best = {score, t.PhoneAt(p), to};
        });
        if (n >= kMaxStretch) break;
        // A length without a match does not end the search, as a longer stretch may still be in
        // the table.
        last = ExtendStretch(ctx, e, last);
    }
    if (!best.Ok()) return false;
    TraceMatched(ctx, "selected ", Kind::stretch, best.rate / kStretchScore, best.rate, t, best.from, best.to);
    // The phones of a stretch get whole durations, so e moves past it and the caller can stay in
    // state 1.
    e = AssignDurations(ctx, e, false, t, best.from, best.to, true);
    return true;
}

void NoEntry(InstanceContext* ctx, const TPEle* e) {
    if (TraceLevel(ctx) <= 0) return;
    MIRTOS::WriteStr(ctx, "   no entry found for ");
    WriteSymbols(ctx, e);
    MIRTOS::WriteLn(ctx);
}

// The next phone of a diphone with e, or nullptr.
TPEle* DiphonePartner(InstanceContext* ctx, TPEle* e) {
    // Boundaries are passed over, so a diphone may join two syllables, but a pause stops it. Both
    // phones must use the same set because the pair is looked up in the set of e.
    TPEle* x = e->next;
    while (x != nullptr && (IsBoundary(x) || IsEmpty(x))) x = x->next;
    return x != nullptr && IsPhone(ctx, x) && x->set == e->set ? x : nullptr;
}

}  // namespace

int32_t HashSymbol(int32_t h, int32_t symbol) {
    // The product is formed in 64 bits so that it cannot overflow, and a negative remainder is
    // lifted into the range. Symbols 5 and 7 give 5 and then 5 * 113 + 7 = 572, each taken modulo
    // kHashSize. The formula has to agree with the one behind the set's stored tables.
    const int64_t v = (static_cast<int64_t>(h) * 113 + symbol) % kHashSize;
    return static_cast<int32_t>(v < 0 ? v + kHashSize : v);
}

void ApplyDurTemplate(InstanceContext* ctx, TPEle* head) {
    if (TraceLevel(ctx) > 0) MIRTOS::WriteStrLn(ctx, "ApplyDurTemplate:");
    // In state 1 the element still needs a whole unit or a left half; in state 2 the unit before
    // has given it a left half and only the right one is due.
    int32_t state = 1;
    TPEle* e = head;
    while (e != nullptr) {
        const KD::ProsoTmplSet* set = SetOf(ctx, e->set);
        if (!IsPhone(ctx, e) || set == nullptr) {
            state = 1;
            e = e->next;
            continue;
        }
        // The set can change from one element to the next, so the view of its phones is made anew
        // each time.
        const Tmpl t = TmplOf(set);
        Syllable s;
        // After a half unit e may stand in the middle of its syllable, so the start is also sought
        // backwards.
        FindUnit(ctx, e, true, s);
        // Takes a unit found: its durations, and where and in which state the search goes on.
        auto take = [&](const Found& f, bool rightHalfFirst, bool endsWhole) {
            // A failed search leaves e and the state alone, so the alternatives joined by || below
            // all start from the same element.
            if (!f.Ok()) return false;
            e = AssignDurations(ctx, e, rightHalfFirst, t, f.from, f.to, endsWhole);
            state = endsWhole ? 1 : 2;
            return true;
        };
        auto halfSyllable = [&](Kind kind, TPEle* last, const int16_t* table) {
            return BestCandidate(ctx, kind, e, last, t,
                                 [&](auto each) { EachPairCandidate(set, table, HashUnit(e, last), each); });
        };
        auto phones = [&](Kind kind, TPEle* last) {
            return BestCandidate(ctx, kind, e, last, t,
                                 [&](auto each) { EachPhoneCandidate(t, HashUnit(e, last), each); });
        };
        bool found = false;
        if (state == 1) {
            // The order sets the preference, from large units to small: whole syllables, then the
            // syllable up to its nucleus if e begins it, then the left half of the single phone.
            found = MatchSyllables(ctx, e, t) ||
                    (s.first == e && s.nucleus != nullptr &&
                     take(halfSyllable(Kind::leftHalfSyllable, s.nucleus, set->tab1), false, false)) ||
                    take(phones(Kind::leftHalfPhone, e), false, false);
        } else {
            // The element has its left half.
            TPEle* partner = DiphonePartner(ctx, e);
            // The right half of a syllable can only follow if e is the nucleus, the point where a
            // left half syllable ends. Next come a diphone, which leaves its second phone in state
            // 2, and the lone right half.
            found = (s.nucleus == e && take(halfSyllable(Kind::rightHalfSyllable, s.last, set->tab3), true, true)) ||
                    (partner != nullptr && take(phones(Kind::diphone, partner), true, false)) ||
                    take(phones(Kind::rightHalfPhone, e), true, true);
        }
        if (!found) {
            NoEntry(ctx, e);
            // Stepping on without an entry guarantees progress; the phone keeps the duration it
            // has.
            e = e->next;
            state = 1;
        }
    }
}

}  // namespace mirt::MIRTTmplProso
