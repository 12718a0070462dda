// IPA phone features, their distance and the choice of PA symbols by
// distance, hint table and threshold (declared in MIRTKnowlPAMaps.h).
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlPAMaps.h"
#include "lingware/MIRTKnowlSeq.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTKnowl {
namespace {

namespace KD = MIRTKnowlDef;
using detail::SeqEqual;
using detail::SeqLen;

constexpr int32_t kKindCons = 0;   // two graded features, 12 set elements
constexpr int32_t kKindVowel = 1;  // two graded features, 5 set elements
constexpr int32_t kKindOther = 2;  // one feature
// A modifier changes the phone before it and cannot begin one, so IsPhoneKind leaves this kind
// out.
constexpr int32_t kKindModifier = 3;
constexpr int32_t kConsSetElements = 12;
constexpr int32_t kVowelSetElements = 5;
// SlotProp's answer for a missing slot table or a symbol below 1. GetIPAPhoneFeatures takes it as
// "no modifier in this slot".
constexpr int32_t kNoCode = -1;
constexpr int32_t kHintHashFactor = 137;

int32_t TraceLevel(InstanceContext* ctx) {
    return m2_defs::SharedBlock<Shared>(ctx, ModuleId::MIRTKnowl).traceLevel;
}

// The integer property of sym named by an implementation slot, -1 when none.
int32_t SlotProp(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp, const KD::ImplIds* implIds,
                 int32_t sym, int32_t slot) {
    // Returning -1 here keeps a 0 symbol or a missing slot table out of the property lookup. As a
    // kind, -1 is no phone kind, so ReadPhone fails on it. The slot number itself is not
    // range-checked.
    if (implIds == nullptr || sym < 1) return -1;
    return MIRTSymTab::IntPropVal(ctx, ipaProp, sym, implIds->slots[slot]);
}

// Clamps instead of wrapping: 40000 becomes 32767, not a negative number that would pass for
// another feature value.
int16_t Narrow(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

// Distances are summed in 64 bits and brought down to 32 bits here, for results and trace output,
// so a huge distance stays large and cannot turn negative.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void SetElement(PhoneFeat& f, int32_t k) { f.set |= 1u << k; }
void ClearElement(PhoneFeat& f, int32_t k) { f.set &= ~(1u << k); }

// One step of v towards target.
int16_t StepTowards(int16_t v, int16_t target) {
    if (v < target) return static_cast<int16_t>(v + 1);
    if (v > target) return static_cast<int16_t>(v - 1);
    return v;
}

// The same code can touch different elements for vowels and consonants: code 1 sets element 4 here
// and element 3 in ApplyConsModifier. The guards keep an a that starts in 0 to 6 and a b that
// starts in 0 to 4 inside those ranges, which are the index ranges of tabD and tabE in
// FeatureDistance. Codes without a case change nothing.
void ApplyVowelModifier(PhoneFeat& f, int32_t code) {
    switch (code) {
        case 0:
        case 29: SetElement(f, 0); break;
        case 1: SetElement(f, 4); break;
        case 6: ClearElement(f, 1); break;
        case 7: SetElement(f, 1); break;
        case 16: if (f.b > 0) --f.b; break;
        case 17: if (f.b < 4) ++f.b; break;
        case 18: f.b = StepTowards(f.b, 2); break;
        // Mid-centralised: b one step towards the centre (2), then a one step
        // towards the middle (3), on whichever side of 3 a lies.
        case 19:
            // For example a = 0, b = 4 becomes a = 1, b = 3, while a = 3, b = 2 stays as it is.
            f.b = StepTowards(f.b, 2);
            f.a = StepTowards(f.a, 3);
            break;
        case 20: if (f.a < 6) ++f.a; break;
        case 21: if (f.a > 0) --f.a; break;
        case 22: SetElement(f, 2); break;
        case 23: SetElement(f, 3); break;
        case 30: ClearElement(f, 0); break;
        default: break;
    }
}

void ApplyConsModifier(PhoneFeat& f, int32_t code) {
    switch (code) {
        case 1: SetElement(f, 3); break;
        case 2: SetElement(f, 0); break;
        case 3: ClearElement(f, 0); break;
        case 6: SetElement(f, 1); break;
        case 7: ClearElement(f, 1); break;
        case 8:
        case 9:
        case 10:
        // For codes 8 to 11 the code is also the element number, so renumbering either one breaks
        // the match.
        case 11: SetElement(f, code); break;
        // Codes 12 and 17 move b off the value 4 and leave other values alone. Once one of them
        // has acted, the other has no effect, so the order of modifiers matters.
        case 12: if (f.b == 4) f.b = 3; break;
        case 17: if (f.b == 4) f.b = 5; break;
        case 22: SetElement(f, 2); break;
        case 24:
        case 29: SetElement(f, 4); break;
        case 25: SetElement(f, 5); break;
        case 26: SetElement(f, 6); break;
        case 27:
        case 28: SetElement(f, 7); break;
        case 30: ClearElement(f, 4); break;
        case 31: f.a = 3; break;
        default: break;
    }
}

bool IsPhoneKind(int32_t kind) { return kind == kKindCons || kind == kKindVowel || kind == kKindOther; }

// ReadIPAPhone; sameClassNext := the symbol that ended the phone is a second kind-1 part.
bool ReadPhone(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp, const KD::ImplIds* implIds,
               const int16_t* ipa, int32_t n, int32_t& pos, PhoneFeat& feat, bool& sameClassNext) {
    // On failure pos stays where it was, but feat may already be overwritten. On success pos has
    // moved by at least one symbol, which lets callers loop on it.
    sameClassNext = false;
    if (pos < 0 || pos >= n) return false;
    GetIPAPhoneFeatures(ctx, ipaProp, implIds, ipa[pos], feat);
    if (!IsPhoneKind(feat.kind)) return false;
    // The tie joins two phones; it never modifies the first.
    const int32_t tie = implIds != nullptr ? implIds->slots[kSlotIPATie] : 0;
    // Modifiers are taken greedily. The symbol that stops the loop is not consumed, and
    // sameClassNext describes that symbol because ApplyIPAModifierSym resets the flag on each
    // call. When a tie or the end of the sequence stops the loop, the flag is false. A tie slot of
    // 0 or less switches the tie test off.
    int32_t p = pos + 1;
    while (p < n && (tie <= 0 || ipa[p] != tie)) {
        bool applied = false;
        ApplyIPAModifierSym(ctx, implIds, ipaProp, ipa[p], feat, applied, sameClassNext);
        if (!applied) break;
        ++p;
    }
    pos = p;
    return true;
}

// --- distance -----------------------------------------------------------------------

// |tab[i] - tab[j]|; an index outside the table counts as the largest difference
// the table holds (its largest value less its smallest).
int64_t TableTerm(const int16_t* tab, int32_t size, int32_t i, int32_t j) {
    // With tab = {0, 3, 10}, indexes 1 and 2 give 7, and index 3 with anything gives 10. Two equal
    // indexes outside the table also cost the full 10, so a feature of -1 does not match another
    // -1.
    if (i >= 0 && i < size && j >= 0 && j < size) return std::abs(int64_t{tab[i]} - int64_t{tab[j]});
    const auto [lo, hi] = std::minmax_element(tab, tab + size);
    return int64_t{*hi} - int64_t{*lo};
}

// The terms of a distance, for the trace.
struct Terms {
    // Room for the longest case, a consonant pair: one kind term, two graded terms and twelve set
    // elements. Add does not check the bound, so a new kind of term needs a larger array.
    int64_t values[1 + 2 + kConsSetElements];
    int32_t count = 0;
    int64_t sum = 0;
    void Add(int64_t v) {
        values[count++] = v;
        sum += v;
    }
};

int64_t FeatureDistance(InstanceContext* ctx, const KD::PhonSimFunc* f, const PhoneFeat& x, const PhoneFeat& y) {
    // Without a similarity function nothing can be compared. The strict comparisons in
    // BestPAForPhone and BestPAForSegment then let no entry win, and the symbol stays 0.
    if (f == nullptr) return kNoDistance;
    Terms t;
    // The kind term is added for every pair and is 0 for two phones of the same kind. Phones of
    // different kinds get this term alone, since their a, b and set values are not comparable.
    t.Add(f->tabF[0] * TableTerm(f->tabA, 3, x.kind, y.kind));
    if (x.kind == y.kind) {
        // XOR leaves a 1 for each set element that exactly one phone has. Two consonants with
        // equal a and b that differ in element 0, with w0 = 2 and tabG[0] = 5, give the terms 0,
        // 0, 0 and 10, so the distance is 10.
        const uint32_t differ = x.set ^ y.set;
        if (x.kind == kKindCons) {
            t.Add(f->tabF[2] * TableTerm(f->tabC, 13, x.a, y.a));
            t.Add(f->tabF[1] * TableTerm(f->tabB, 17, x.b, y.b));
            for (int32_t k = 0; k < kConsSetElements; ++k) {
                if ((differ >> k) & 1u) t.Add(int64_t{f->w0} * f->tabG[k]);
            }
        } else if (x.kind == kKindVowel) {
            t.Add(f->tabF[3] * TableTerm(f->tabD, 7, x.a, y.a));
            t.Add(f->tabF[4] * TableTerm(f->tabE, 5, x.b, y.b));
            for (int32_t k = 0; k < kVowelSetElements; ++k) {
                if ((differ >> k) & 1u) t.Add(int64_t{f->w0} * f->tabH[k]);
            }
        } else if (x.kind == kKindOther && x.a != y.a) {
            // For this kind a is a code and not a graded value, so any difference costs the same
            // flat w0.
            t.Add(f->w0);
        }
    }
    // Runs in the middle of a line that the callers build with TraceEntry, TraceLabel and
    // TraceEnd, so it writes no line end.
    if (TraceLevel(ctx) >= 3) {
        MIRTOS::WriteInt(ctx, Saturate(t.sum), 0);
        MIRTOS::WriteStr(ctx, " (");
        for (int32_t k = 0; k < t.count; ++k) {
            if (k > 0) MIRTOS::WriteStr(ctx, " + ");
            MIRTOS::WriteInt(ctx, Saturate(t.values[k]), 0);
        }
        MIRTOS::WriteStr(ctx, ")");
    }
    return t.sum;
}

// Writes "-> ", the entry's IPA text and label when tracing.
void TraceEntry(InstanceContext* ctx, bool trace, const KD::SymTable* ipaSyms, const KD::PAOutEntry& e,
                std::string_view label) {
    if (!trace) return;
    MIRTOS::WriteStr(ctx, "-> ");
    WriteIPASeq(ctx, ipaSyms, e.seq.syms, e.seq.count);
    MIRTOS::WriteStr(ctx, label);
}

void TraceLabel(InstanceContext* ctx, bool trace, std::string_view label) {
    if (trace) MIRTOS::WriteStr(ctx, label);
}

void TraceEnd(InstanceContext* ctx, bool trace) {
    if (trace) MIRTOS::WriteLn(ctx);
}

const KD::PAOutEntry* Entries(const KD::PAOutMap* outMap) {
    // A missing map or record reads as an empty entry list, so the loops over it need no test of
    // their own.
    return outMap != nullptr && outMap->rec != nullptr ? outMap->rec->outEntries : nullptr;
}

// The first entry of the map whose IPA sequence is exactly seq.
const KD::PAOutEntry* EntryOfSeq(const KD::PAOutMap* outMap, const int16_t* seq, int32_t n) {
    // A linear search in list order: of two entries with the same sequence, the earlier one wins.
    for (const KD::PAOutEntry* e = Entries(outMap); e != nullptr; e = e->next) {
        if (SeqEqual(e->seq.syms, e->seq.count, seq, n)) return e;
    }
    return nullptr;
}

// The hint chain of a sequence: h := (h * 137 + symbol) mod 29, symbols unsigned.
int32_t HintChain(const int16_t* seq, int32_t n) {
    // For the symbols 1, 2: h = 1, then (137 + 2) mod 29 = 23. The cast to unsigned 16 bits
    // matters for negative symbols, which would otherwise be sign-extended and land in another
    // chain. The hint table must be filled with this same hash, or lookups miss.
    uint32_t h = 0;
    for (int32_t i = 0; i < n; ++i) {
        h = (h * kHintHashFactor + static_cast<uint16_t>(seq[i])) % static_cast<uint32_t>(KD::kHintLists);
    }
    return static_cast<int32_t>(h);
}

// The PA symbols of one hint sequence, segment by segment; FALSE when a segment has no entry.
bool MapHint(InstanceContext* ctx, const KD::ImplIds* implIds, const MIRTSymTabDef::PropTable* ipaProp,
             const KD::PAOutMap* outMap, const KD::SymSeq& hint, int16_t* pa, int32_t paCap, int32_t& paCount) {
    const int32_t n = SeqLen(hint.syms, hint.count);
    paCount = 0;
    int32_t pos = 0;
    while (pos < n) {
        const int32_t start = pos;
        PhoneFeat left{};
        PhoneFeat right{};
        int32_t parts = 0;
        ReadIPASegment(ctx, ipaProp, implIds, hint.syms, n, pos, left, right, parts);
        // With parts 0 the position has not moved, so going on would loop forever.
        if (parts == 0) return false;
        // The segment is looked up by its exact symbols, tie and modifiers included; the features
        // just read serve only to find where it ends.
        const KD::PAOutEntry* e = EntryOfSeq(outMap, hint.syms + start, pos - start);
        if (e == nullptr) return false;
        // Tested before the write, so a capacity of 0, as the caller sets for a null buffer, never
        // touches pa. Symbols already written stay there on failure, and the caller clears them.
        if (paCount >= paCap) {
            MIRTOS::WriteStrLn(ctx, "*** MapIPASeqByHint: PA sequence too long");
            return false;
        }
        pa[paCount++] = e->value;
    }
    // An empty hint sequence counts as a failure, so the caller goes on to the next alternative.
    return paCount > 0;
}

}  // namespace

void WriteIPASeq(InstanceContext* ctx, const KD::SymTable* table, const int16_t* ipa, int32_t count) {
    const int32_t n = SeqLen(ipa, count);
    for (int32_t i = 0; i < n; ++i) MIRTSymTab::WriteSym(ctx, table, ipa[i]);
}

int32_t IPASymClass(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp, const KD::ImplIds* implIds,
                    int32_t sym) {
    return SlotProp(ctx, ipaProp, implIds, sym, kSlotIPAKind);
}

void ApplyIPAModifier(InstanceContext* /*ctx*/, PhoneFeat& feat, int32_t code) {
    // Phones of the third kind have no modifiable features and are left unchanged.
    if (feat.kind == kKindVowel) {
        ApplyVowelModifier(feat, code);
    } else if (feat.kind == kKindCons) {
        ApplyConsModifier(feat, code);
    }
}

void ApplyIPAModifierSym(InstanceContext* ctx, const KD::ImplIds* implIds, const MIRTSymTabDef::PropTable* ipaProp,
                         int32_t sym, PhoneFeat& feat, bool& applied, bool& sameClass) {
    applied = false;
    sameClass = false;
    if (sym <= 0) return;
    const int32_t kind = IPASymClass(ctx, ipaProp, implIds, sym);
    if (kind == kKindModifier) {
        ApplyIPAModifier(ctx, feat, SlotProp(ctx, ipaProp, implIds, sym, kSlotIPAModCode));
        // Set even when the code has no effect on this phone, so that ReadPhone still consumes the
        // modifier symbol and reads on.
        applied = true;
    } else if (kind == kKindVowel && feat.kind == kKindVowel) {
        // A vowel right after a vowel is reported but not applied. ReadIPASegment uses this to
        // join the two into one segment without a tie.
        sameClass = true;
    }
}

void GetIPAPhoneFeatures(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp, const KD::ImplIds* implIds,
                         int32_t sym, PhoneFeat& feat) {
    // Clears what an earlier phone left in feat, since the branches below fill a and b only for
    // the three phone kinds.
    feat = PhoneFeat{};
    feat.kind = IPASymClass(ctx, ipaProp, implIds, sym);
    auto prop = [&](int32_t slot) { return SlotProp(ctx, ipaProp, implIds, sym, slot); };
    if (feat.kind == kKindCons) {
        feat.a = Narrow(prop(kSlotIPAFeat0A));
        feat.b = Narrow(prop(kSlotIPAFeat0B));
    } else if (feat.kind == kKindVowel) {
        feat.a = Narrow(prop(kSlotIPAFeat1A));
        feat.b = Narrow(prop(kSlotIPAFeat1B));
    } else if (feat.kind == kKindOther) {
        feat.a = Narrow(prop(kSlotIPAModCode));
    }
    if (feat.kind == kKindCons || feat.kind == kKindVowel) {
        // Modifiers built into the symbol itself, applied in slot order before any that follow it
        // in the text. The order counts: for a consonant with b = 4, codes 12 then 17 end at 3,
        // but 17 then 12 end at 5.
        for (int32_t slot : {kSlotIPAMod1, kSlotIPAMod2, kSlotIPAMod3}) {
            const int32_t code = prop(slot);
            if (code != kNoCode) ApplyIPAModifier(ctx, feat, code);
        }
    }
}

bool ReadIPAPhone(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp, const KD::ImplIds* implIds,
                  const int16_t* ipa, int32_t count, int32_t& pos, PhoneFeat& feat) {
    bool sameClassNext = false;
    return ReadPhone(ctx, ipaProp, implIds, ipa, SeqLen(ipa, count), pos, feat, sameClassNext);
}

void MatchIPASegment(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp, const KD::ImplIds* implIds,
                     const int16_t* ipa, int32_t count, int32_t pos, int32_t& used, PhoneFeat& feat) {
    // Works on a copy of the position and reports the length of one phone with its modifiers, or 0
    // when none starts at pos. A tie or second vowel is not included.
    int32_t p = pos;
    used = ReadIPAPhone(ctx, ipaProp, implIds, ipa, count, p, feat) ? p - pos : 0;
}

void ReadIPASegment(InstanceContext* ctx, const MIRTSymTabDef::PropTable* ipaProp, const KD::ImplIds* implIds,
                    const int16_t* ipa, int32_t count, int32_t& pos, PhoneFeat& left, PhoneFeat& right,
                    int32_t& parts) {
    // Takes one or two phones. Consonant, tie, phone gives parts 2 and moves pos by three; two
    // consonants without a tie give parts 1 and move it by one. Vowel, vowel gives parts 2, and a
    // third vowel begins the next segment. When no phone starts at pos, parts is 0 and pos is
    // unchanged.
    const int32_t n = SeqLen(ipa, count);
    parts = 0;
    right = PhoneFeat{};
    int32_t p = pos;
    bool sameClassNext = false;
    if (!ReadPhone(ctx, ipaProp, implIds, ipa, n, p, left, sameClassNext)) return;
    parts = 1;
    const int32_t tie = implIds != nullptr ? implIds->slots[kSlotIPATie] : 0;
    int32_t q = p;
    // The tie joins only when the left part is a consonant. After a vowel it ends the segment and
    // pos is left on it.
    if (left.kind == kKindCons && p < n && tie > 0 && ipa[p] == tie) {
        q = p + 1;
    } else if (!sameClassNext) {
        pos = p;
        return;
    }
    bool ignored = false;
    // A tie without a phone after it is left to the caller.
    if (ReadPhone(ctx, ipaProp, implIds, ipa, n, q, right, ignored)) {
        parts = 2;
        p = q;
    } else {
        // The failed read may have written features into right, so it is reset to agree with parts
        // = 1.
        right = PhoneFeat{};
    }
    pos = p;
}

int32_t PhoneFeatureDistance(InstanceContext* ctx, const KD::PhonSimFunc* simFunc, const PhoneFeat& a,
                             const PhoneFeat& b) {
    return Saturate(FeatureDistance(ctx, simFunc, a, b));
}

int32_t BestPAForPhone(InstanceContext* ctx, const KD::SymTable* ipaSyms, const KD::PhonSimFunc* simFunc,
                       const KD::PAOutMap* outMap, const PhoneFeat& feat, int16_t& paSym) {
    const bool trace = TraceLevel(ctx) >= 3;
    int64_t best = kNoDistance;
    paSym = 0;
    // Stops at distance 0, as nothing can beat it. The strict comparison below keeps the earlier
    // of two equal entries, so the order of the map decides ties.
    for (const KD::PAOutEntry* e = Entries(outMap); e != nullptr && best > 0; e = e->next) {
        if (e->item1 == nullptr) continue;
        TraceEntry(ctx, trace, ipaSyms, *e, " dist1 = ");
        int64_t d = FeatureDistance(ctx, simFunc, feat, *e->item1);
        if (e->item2 != nullptr) {
            TraceLabel(ctx, trace, "; dist2 = ");
            // A two-part entry is weighted at four thirds of the mean of its distances: 3 and 3
            // give 4. A single-part entry at distance 3 therefore beats it.
            d = 2 * (d + FeatureDistance(ctx, simFunc, feat, *e->item2)) / 3;
        }
        TraceEnd(ctx, trace);
        if (d < best) {
            best = d;
            paSym = e->value;
        }
    }
    return Saturate(best);
}

int32_t BestPAForSegment(InstanceContext* ctx, const KD::SymTable* ipaSyms, const KD::PhonSimFunc* simFunc,
                         const KD::PAOutMap* outMap, const PhoneFeat& left, const PhoneFeat& right, PAPair& pair) {
    const bool trace = TraceLevel(ctx) >= 3;
    int64_t bestPair = kNoDistance;
    int64_t bestLeft = kNoDistance;
    int64_t bestRight = kNoDistance;
    int16_t pairSym = 0;
    int16_t leftSym = 0;
    int16_t rightSym = 0;
    // Collects three minima in one pass: the best two-part entry for the whole segment, and the
    // best one-part entries for left and for right. There is no early stop, because one perfect
    // match does not settle the other two.
    for (const KD::PAOutEntry* e = Entries(outMap); e != nullptr; e = e->next) {
        if (e->item1 == nullptr) continue;
        if (e->item2 != nullptr) {
            TraceEntry(ctx, trace, ipaSyms, *e, " dist1 = ");
            const int64_t dl = FeatureDistance(ctx, simFunc, left, *e->item1);
            TraceLabel(ctx, trace, "; dist2 = ");
            const int64_t d = (dl + FeatureDistance(ctx, simFunc, right, *e->item2)) / 2;
            TraceEnd(ctx, trace);
            if (d < bestPair) {
                bestPair = d;
                pairSym = e->value;
            }
            continue;
        }
        TraceEntry(ctx, trace, ipaSyms, *e, " distL = ");
        const int64_t dl = FeatureDistance(ctx, simFunc, left, *e->item1);
        TraceLabel(ctx, trace, "; distR = ");
        const int64_t dr = FeatureDistance(ctx, simFunc, right, *e->item1);
        TraceEnd(ctx, trace);
        if (dl < bestLeft) {
            bestLeft = dl;
            leftSym = e->value;
        }
        if (dr < bestRight) {
            bestRight = dr;
            rightSym = e->value;
        }
    }
    const int64_t split = (bestLeft + bestRight) / 2;
    // Both choices are compared as means, and a tie goes to the single symbol. Left 4 and right 6
    // give a split of 5: a two-part entry at 5 wins, one at 6 loses to the two symbols. If the map
    // has no usable entry, this branch yields symbol 0.
    if (split >= bestPair) {
        pair = PAPair{{pairSym, 0}, 1};
        return Saturate(bestPair);
    }
    pair = PAPair{{leftSym, rightSym}, 2};
    return Saturate(split);
}

void MapIPASeqByHint(InstanceContext* ctx, const KD::ImplIds* implIds, const KD::PhonSimFunc* simFunc,
                     const MIRTSymTabDef::PropTable* ipaProp, const KD::PAOutMap* outMap, const int16_t* ipa,
                     int32_t count, int16_t* pa, int32_t paCap, int32_t& paCount, bool& found) {
    found = false;
    paCount = 0;
    // A null buffer is handled as one without room, so every alternative fails in MapHint and
    // found stays false.
    if (pa == nullptr) paCap = 0;
    if (paCap > 0) pa[0] = 0;
    const int32_t n = SeqLen(ipa, count);
    if (simFunc == nullptr || simFunc->hints == nullptr || n == 0) return;
    const KD::HintEntry* node = simFunc->hints->lists[HintChain(ipa, n)];
    while (node != nullptr && !SeqEqual(node->seq.syms, node->seq.count, ipa, n)) node = node->next;
    if (node == nullptr) return;
    // Alternatives are tried in list order, and the first one whose segments all have an entry in
    // the map is taken. Distances play no part here.
    for (const KD::HintAlt* alt = node->alts; alt != nullptr; alt = alt->next) {
        int32_t k = 0;
        if (MapHint(ctx, implIds, ipaProp, outMap, alt->seq, pa, paCap, k)) {
            // The terminating 0 is written only if there is room. A result that fills the buffer
            // exactly has none, so callers must go by paCount.
            if (k < paCap) pa[k] = 0;
            paCount = k;
            found = true;
            return;
        }
    }
    // Removes what a failed alternative may have left in the buffer, so it reads as empty again.
    if (paCap > 0) pa[0] = 0;
}

bool ExceedsSimThreshold(InstanceContext* /*ctx*/, const KD::PhonSimFunc* simFunc, const int16_t* ipa,
                         int32_t count, int32_t dist, int32_t parts, int32_t mode) {
    // In mode 1 a two-part segment must match exactly: any distance above 0 is too much. This is
    // decided before simFunc is looked at, so it also holds without one.
    if (mode == 1 && parts == 2) return dist > 0;
    if (simFunc == nullptr || dist < simFunc->threshold) return false;
    for (const KD::SimException* x = simFunc->exceptions; x != nullptr; x = x->next) {
        if (SeqEqual(x->seq.syms, x->seq.count, ipa, count)) return dist >= x->value;
    }
    return false;
}

}  // namespace mirt::MIRTKnowl
