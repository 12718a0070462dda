/*
 * Scores candidate elements for unit selection and links them into the cheapest path.
 * MakeContextRec gathers what is constant for one half-phone, and Target then adds up weighted
 * feature differences between the target record and a candidate. ConnectCandidates makes a
 * JointRec for the step, asks ConcatCost for the price of joining a predecessor to a candidate,
 * and mixes that with the target cost already stored in the candidate. BestPathEnd picks the end
 * node, from which the back links give the path. Target costs must be filled in before candidates
 * are connected, and the parameter record in the module variables must be set before a cost is
 * computed.
 */
#include "acoustic/MIRTUSelCost.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTCorpChains.h"
#include "acoustic/MIRTUSelVars.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlQueries.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUSel {

namespace KD = MIRTKnowlDef;
namespace FL = MIRTFastLib;
using MIRTUSelAux::FeatEle;

namespace {

// Bounds both views of the parameter record: word indices 0 to 57 for W, and byte offsets 0 to 231
// for ParamByte.
constexpr int32_t kParamWords = 58;
constexpr int32_t kToneSide = KD::kCostTableSide;

int64_t Abs(int64_t x) { return x < 0 ? -x : x; }

// Products and sums of the target cost saturate at the 64-bit limits, so weights of any
// size never overflow; the 32-bit cost saturates again where it is stored.
int64_t Mul(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    // An overflowing product has two nonzero operands, so their signs alone tell which limit the
    // true result lies beyond.
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}
int64_t Mul(int64_t a, int64_t b, int64_t c) { return Mul(Mul(a, b), c); }
int64_t Add(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    // A sum can overflow only when both operands have the same sign, so the sign of a is enough to
    // choose the limit.
    return a < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// The tone tables: A and B in the first 16 rows of the matrix, C and D in the last 16;
// A and C in its first 16 columns.
int64_t Tone(const KD::USelParams& p, int32_t table, int32_t a, int32_t b) {
    // A tone outside the table adds no cost, which also keeps the index inside the matrix.
    if (a < 0 || a >= kToneSide || b < 0 || b >= kToneSide) return 0;
    // The table number splits into a row half and a column half: kToneC is 2, which gives
    // costTable[1][a][0][b], and kToneB is 1, which gives costTable[0][a][1][b].
    return p.costTable[table / 2][a][table % 2][b];
}
enum ToneTable : int32_t { kToneA = 0, kToneB = 1, kToneC = 2, kToneD = 3 };

bool IsNucleus(InstanceContext* ctx, const detail::Vars& v, int32_t phone) {
    // Without the voice's property table or symbol ids no phone counts as a nucleus, so the
    // nucleus factors of the tone costs drop out.
    return v.knowledge != nullptr && v.knowledge->phonProp != nullptr && v.implIds != nullptr &&
           MIRTKnowl::TestPhoneProp59(ctx, v.knowledge->phonProp, v.implIds, phone);
}

const KD::PropTable* USelProps(const detail::Vars& v) {
    return v.knowledge != nullptr ? v.knowledge->uselProp : nullptr;
}

bool UselProp(InstanceContext* ctx, const detail::Vars& v, int32_t phone, int32_t slot) {
    const KD::PropTable* t = USelProps(v);
    if (t == nullptr || v.implIds == nullptr) return false;
    switch (slot) {
        case 78: return MIRTKnowl::TestPhoneProp78(ctx, t, v.implIds, phone);
        case 80: return MIRTKnowl::TestPhoneProp80(ctx, t, v.implIds, phone);
        case 82: return MIRTKnowl::TestPhoneProp82(ctx, t, v.implIds, phone);
        // Slot 79 ends here, and so does every number not listed above; the test accepts a phone
        // with either of the two properties.
        default: return MIRTKnowl::TestPhoneProp78or79(ctx, t, v.implIds, phone);
    }
}

void WriteTerm(InstanceContext* ctx, std::string_view name, int64_t sum) {
    MIRTOS::WriteStr(ctx, "cost after ");
    MIRTOS::WriteStr(ctx, name);
    MIRTOS::WriteStr(ctx, ": ");
    // The printed value is clamped to 32 bits while the sum itself goes on in 64, so a trace can
    // show the limit several times in a row.
    MIRTOS::WriteInt(ctx, SaturateCost(sum), 0);
    MIRTOS::WriteLn(ctx);
}

// Writes an element's features in the form of a target record.
void WriteEleFeat(InstanceContext* ctx, const FL::Ele& e) {
    // Fields that are not copied stay 0, not kNotSet, because a corpus element has no targets of
    // its own in this form.
    FeatEle f{};
    f.context = e.context;
    f.phone = e.phone;
    f.phL = e.phL;
    f.phR = e.phR;
    MIRTUSelAux::WriteFeat(ctx, f);
}

// The one target-cost computation; with trace, each term's running sum is written.
int64_t Target(InstanceContext* ctx, Half half, const FeatEle& feat, const ContextRec& rec, const CandEle& c,
               bool trace) {
    const detail::Vars& v = detail::ModVars(ctx);
    const KD::USelParams& p = *v.params;
    const bool left = half == Half::left;
    FL::Features t;
    FL::Features u;
    FL::UnpackFeatWord(feat.context, t);
    FL::UnpackFeatWord(c.ele.context, u);
    const FL::Ele& e = c.ele;
    if (trace) {
        MIRTOS::WriteStrLn(ctx, "target features:");
        MIRTUSelAux::WriteFeat(ctx, feat);
        WriteEleFeat(ctx, e);
    }
    int64_t sum = 0;
    // Traced and untraced costs share this one path, so a new term passed through here shows up in
    // both.
    auto add = [&](std::string_view name, int64_t value) {
        sum = Add(sum, value);
        if (trace) WriteTerm(ctx, name, sum);
    };
    // Word 47 switches the whole tone block; at 0 or below the four tone terms are neither
    // computed nor traced.
    if (W(p, 47) > 0) {
        const int64_t nuc = rec.nucleus;
        // Near is the neighbour on the side of the half being scored: phL for a left half, phR for
        // a right half.
        const int64_t near = left ? rec.nucleusL : rec.nucleusR;
        const int64_t opp = left ? rec.nucleusR : rec.nucleusL;
        const bool nucLeft = rec.nucleus == 1 && left;
        // b1 describes the target and b2 the element: each is true when its preNuc is 0. For the
        // left half of a nucleus both are forced to false, so that case ends in the last branch
        // whatever preNuc says.
        const bool b1 = !(nucLeft || t.preNuc != 0);
        const bool b2 = !(nucLeft || u.preNuc != 0);
        int64_t cur = 0;
        int64_t sib = 0;
        int64_t nearT = 0;
        int64_t oppT = 0;
        if (b1 && b2) {
            cur = Tone(p, kToneD, t.tone, u.tone);
            sib = Tone(p, kToneA, t.tone, u.tone);
            nearT = Tone(p, kToneA, t.toneR, u.toneR);
            oppT = Tone(p, kToneD, t.toneL, u.toneL);
        } else if (b1) {
            cur = Tone(p, kToneC, t.tone, u.tone);
            sib = Tone(p, kToneB, t.tone, u.toneL);
            nearT = Tone(p, kToneB, t.toneR, u.toneR);
            oppT = Tone(p, kToneC, t.toneL, u.toneL);
        } else if (b2) {
            cur = Tone(p, kToneB, t.tone, u.tone);
            sib = Tone(p, kToneC, t.tone, u.toneR);
            nearT = Tone(p, kToneC, t.toneL, u.tone);
            oppT = Tone(p, kToneB, t.toneR, u.toneR);
        } else {
            cur = Tone(p, kToneA, t.tone, u.tone);
            sib = Tone(p, kToneD, t.tone, u.tone);
            nearT = Tone(p, kToneD, t.toneL, u.toneL);
            oppT = Tone(p, kToneA, t.toneR, u.toneR);
        }
        // A nucleus raises the weight by the factor 1 + W(49). With W(48) = 10, W(49) = 2 and a
        // table cost of 3, a nucleus pays 90 and another phone 30.
        add("curTonePartCost", Mul(Add(Mul(W(p, 49), nuc), 1), W(p, 48), cur));
        add("siblingTonePartCost", Mul(Add(Mul(W(p, 51), nuc), 1), W(p, 50), sib));
        // The neighbour counts only if the phone itself is a nucleus. With W(52) = 1, W(53) = 2
        // and W(54) = 3 the factor is 1 for a non-nucleus, 3 for a nucleus, and 6 for a nucleus
        // whose near neighbour is one too.
        add("nearTonePartCost", Mul(Add(Mul(Add(Mul(W(p, 54), near), W(p, 53)), nuc), 1), W(p, 52), nearT));
        add("oppTonePartCost", Mul(Add(Mul(Add(Mul(W(p, 57), opp), W(p, 56)), nuc), 1), W(p, 55), oppT));
    }
    if (rec.son == 1) {
        const int64_t dCode = Abs(t.accCode - u.accCode);
        // The square is halved in integers, so a code difference of 1 costs nothing, 2 gives 2 and
        // 3 gives 4 times the weight.
        add("accCodeDiff", Mul(dCode * dCode / 2, W(p, 14)));
        const int64_t dCl = Abs(t.accCl - u.accCl);
        add("accClassDiff", Mul(W(p, 15), dCl, dCl));
        add("preNucCost", t.preNuc != u.preNuc ? W(p, 16) : 0);
        add("firstPhrCost", t.fstPhr != u.fstPhr ? W(p, 18) : 0);
        add("afterMainCost", t.aftMain != u.aftMain ? W(p, 19) : 0);
        if (v.secondPass) {
            // The ratio is a percentage: a target of 150 samples against a length of 99 gives 150,
            // which is 50 away from 100. The added 1 keeps the divisor from being zero.
            const int64_t rDur = int64_t{feat.duration} * 100 / (int64_t{e.length} + 1);
            add("targDurCost", Mul(W(p, 30), Abs(rDur - 100)));
            const int64_t rF0 = int64_t{feat.f0Mid} * 100 / (int64_t{e.f0Mid} + 1);
            add("targF0Cost", Mul(W(p, 31), Abs(rF0 - 100)));
            add("targVoicedCost", (feat.voiced != 0) != (e.pf0Mid > 0) ? W(p, 33) : 0);
        }
    }
    // A fixed F0 is compared in both passes and for phones that are not sonorants; in the second
    // pass a sonorant pays this on top of targF0Cost.
    if (feat.f0Mid >= 1 && feat.f0Given != 0) {
        const int64_t rF0 = int64_t{feat.f0Mid} * 100 / (int64_t{e.f0Mid} + 1);
        add("targF0Cost2", Mul(W(p, 32), Abs(rF0 - 100)));
    }
    add("nextBIndCost", Mul(W(p, 17), Abs(t.nextBInd - u.nextBInd)));
    add("phrTypeCost", t.phrType != u.phrType ? W(p, 22) : 0);
    const int64_t mBef = BoundaryMismatch(ctx, t.bBef, u.bBef);
    const int64_t mAft = BoundaryMismatch(ctx, t.bAft, u.bAft);
    // The boundary on the half's own side is the immediate one: a left half weighs the mismatch
    // before the phone with word 23 and the one after it with word 24.
    add("immedBndCost", Mul(W(p, 23), left ? mBef : mAft));
    add("opposBndCost", Mul(W(p, 24), left ? mAft : mBef));
    add("nextBoundCost", t.nextBnd != u.nextBnd ? W(p, 25) : 0);
    // Applies only where nextBInd is 0. Phrase type 2 is charged when the element ends above the
    // F0 in word 2, type 4 in a first phrase when it ends below the one in word 3.
    const bool term = t.nextBInd == 0 && ((t.phrType == 2 && e.f0End > W(p, 2)) ||
                                          (t.phrType == 4 && t.fstPhr != 0 && e.f0End < W(p, 3)));
    add("termF0Cost", term ? W(p, 26) : 0);
    add("durRangeCost", e.length < rec.minLen || e.length > rec.maxLen ? W(p, 27) : 0);
    // Each half of the element must hold half the overlap. The charge grows with oppLev, so an
    // element whose other side matches exactly pays nothing for being short.
    add("lowDurCost", e.length / 2 < rec.halfOlaLen ? Mul(W(p, 28), c.oppLev) : 0);
    add("highF0Cost", t.fstPhr == 0 && e.pf0Mid > W(p, 4) ? W(p, 29) : 0);
    // Quality -2 costs a thousand times as much as -1, which makes it a last resort; other values
    // are free.
    add("lowQualCost", e.qual == -2 ? Mul(W(p, 34), 1000) : e.qual == -1 ? W(p, 34) : 0);
    add("glottCost", e.glott != 0 && !rec.glottAllowed ? Mul(W(p, 35), rec.naso) : 0);
    add("closestLevelCost", Mul(W(p, 36), c.cloLev));
    // The other side's context counts three times for a sonorant: with W(37) = 5 and oppLev 2 it
    // costs 30, against 10 for other phones.
    add("oppositeLevelCost", Mul(int64_t{rec.son} * 2 + 1, W(p, 37), c.oppLev));
    return sum;
}

// One length value of an entry; def when the index is outside the eleven values.
int32_t LengthValue(const KD::LengthEntry& e, int32_t index, int32_t def) {
    return index >= 0 && index < KD::kLengthValues ? e.v[index] : def;
}

}  // namespace

int32_t W(const KD::USelParams& p, int32_t k) {
    if (k < 0 || k >= kParamWords) return 0;
    int32_t value = 0;
    // Copying the bytes reads word k without depending on the record's field types; k = 38 takes
    // bytes 152 to 155.
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&p) + 4 * k, sizeof value);
    return value;
}

uint8_t ParamByte(const KD::USelParams& p, int32_t n) {
    // n is a byte offset, not a word number: byte 38 lies inside word 9 and has nothing to do with
    // W(p, 38).
    if (n < 0 || n >= 4 * kParamWords) return 0;
    return reinterpret_cast<const uint8_t*>(&p)[n];
}

int32_t SaturateCost(int64_t cost) {
    // A plain narrowing could wrap a huge cost to a negative number, which would then win the path
    // search.
    return static_cast<int32_t>(std::clamp<int64_t>(cost, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string PhoneName(InstanceContext* ctx, int32_t phone) {
    const detail::Vars& v = detail::ModVars(ctx);
    char text[64] = {};
    if (v.tables != nullptr) MIRTSymTab::SymString(ctx, v.tables->symTab2, phone, text, sizeof text);
    return std::string(text, strnlen(text, sizeof text));
}

void WritePhone(InstanceContext* ctx, int32_t phone) { MIRTOS::WriteStr(ctx, PhoneName(ctx, phone)); }

void GetMinMaxLen(InstanceContext* ctx, int32_t phone, const FL::Features& target, int32_t& minLen,
                  int32_t& maxLen) {
    const detail::Vars& v = detail::ModVars(ctx);
    // Accented phones and phones with nextBInd 0 use the entries filed under flag 1, and below
    // they get a lower limit only.
    const int32_t flag = target.accCl > 0 || target.nextBInd == 0 ? 1 : 0;
    minLen = 0;
    maxLen = kNoMaxLen;
    const KD::LengthEntry* entry = nullptr;
    // Corpora are tried in slot order and the first one with an entry for this phone and flag
    // decides.
    for (int32_t s = 0; s < KD::kVoiceCorpora && entry == nullptr && v.knowledge != nullptr; ++s) {
        entry = MIRTCorp::FindLengthEntry(v.knowledge->corpLenDecTabs[s], phone, flag);
    }
    if (entry != nullptr && v.params != nullptr) {
        const int32_t w5 = W(*v.params, 5);
        if (flag == 1) {
            minLen = LengthValue(*entry, w5, 0);
        } else if (w5 > 1) {
            // Word 5 moves both limits inwards through the eleven values: 2 takes values 0 and 10,
            // 3 takes values 1 and 9. At 1 or below the range stays open.
            minLen = LengthValue(*entry, w5 - 2, 0);
            maxLen = LengthValue(*entry, 12 - w5, kNoMaxLen);
        }
    }
    if (MIRTData::Switches(ctx).traceLevel > 1) {
        MIRTOS::WriteStr(ctx, "min/max len for phone '");
        WritePhone(ctx, phone);
        MIRTOS::WriteStr(ctx, "'/acc class ");
        MIRTOS::WriteInt(ctx, flag, 0);
        MIRTOS::WriteStr(ctx, " ");
        MIRTOS::WriteInt(ctx, minLen, 0);
        MIRTOS::WriteStr(ctx, " ");
        MIRTOS::WriteInt(ctx, maxLen, 0);
        MIRTOS::WriteLn(ctx);
    }
}

void MakeContextRec(InstanceContext* ctx, const FeatEle& feat, ContextRec& rec) {
    const detail::Vars& v = detail::ModVars(ctx);
    FL::Features t;
    FL::UnpackFeatWord(feat.context, t);
    rec = ContextRec{};
    rec.nucleus = IsNucleus(ctx, v, feat.phone) ? 1 : 0;
    rec.nucleusL = IsNucleus(ctx, v, feat.phL) ? 1 : 0;
    rec.nucleusR = IsNucleus(ctx, v, feat.phR) ? 1 : 0;
    rec.son = UselProp(ctx, v, feat.phone, 78) ? 1 : 0;
    rec.naso = UselProp(ctx, v, feat.phone, 79) ? 1 : 0;
    const int64_t w8 = v.params != nullptr ? W(*v.params, 8) : 0;
    // Word 8 counts in milliseconds here: 8 at a sample rate of 16000 gives 128 samples.
    rec.halfOlaLen = SaturateCost(w8 * v.sampleRate / 1000);
    GetMinMaxLen(ctx, feat.phone, t, rec.minLen, rec.maxLen);
    rec.glottAllowed = MIRTCorp::IsWordBoundEle(t);
}

int32_t TargetCost(InstanceContext* ctx, Half half, const FeatEle& feat, const ContextRec& rec, const CandEle& c) {
    return SaturateCost(Target(ctx, half, feat, rec, c, false));
}

int32_t TraceTargetCost(InstanceContext* ctx, Half half, const FeatEle& feat, const ContextRec& rec,
                        const CandEle& c) {
    return SaturateCost(Target(ctx, half, feat, rec, c, true));
}

void MakeJointRec(InstanceContext* ctx, bool inside, bool hasPred, const FeatEle* cur, const FeatEle* prev,
                  JointRec& joint) {
    const detail::Vars& v = detail::ModVars(ctx);
    const KD::USelParams& p = *v.params;
    joint = JointRec{};
    joint.halfOla = SaturateCost(int64_t{W(p, 8)} * v.sampleRate / 1000);
    joint.prevSon = prev != nullptr && UselProp(ctx, v, prev->phone, 78);
    joint.curSon = cur != nullptr && UselProp(ctx, v, cur->phone, 78);
    joint.bBef = !inside && cur != nullptr ? FL::GetBBef(cur->context) : 0;
    // With no predecessors there is nothing to join, so base stays 0; the sonorant flags and the
    // overlap are already filled in.
    if (!hasPred) return;
    const bool prev82 = inside && prev != nullptr && UselProp(ctx, v, prev->phone, 82);
    const bool prev80 = prev != nullptr && UselProp(ctx, v, prev->phone, 80);
    const int64_t w38 = W(p, 38);
    // Inside a phone with property 82 the basic join cost is multiplied by 101: W(38) = 5 becomes
    // 505, which all but rules out cutting such a phone in the middle.
    joint.base = w38 + w38 * 100 * (prev82 ? 1 : 0) + int64_t{W(p, 39)} * joint.prevSon +
                 int64_t{W(p, 40)} * joint.curSon + int64_t{W(p, 41)} * (prev80 && joint.curSon) +
                 int64_t{W(p, 42)} * (!inside ? 1 : 0);
}

int32_t ConcatCost(InstanceContext* ctx, bool inside, const CandEle& a, const CandEle& b, const JointRec& joint) {
    const KD::USelParams& p = *detail::ModVars(ctx).params;
    // An element that could not be identified is reported and charged the base alone, as its
    // acoustic values mean nothing.
    if (a.ele.number < 0 || b.ele.number < 0) {
        MIRTOS::WriteStr(ctx, a.ele.number < 0 ? "ConcatCost: unknown left element index "
                                               : "ConcatCost: unknown right element index ");
        MIRTOS::WriteInt(ctx, a.ele.number < 0 ? a.index : b.index, 0);
        MIRTOS::WriteLn(ctx);
        return SaturateCost(joint.base);
    }
    const FL::Ele& x = a.ele;
    const FL::Ele& y = b.ele;
    // Neighbours in the same recording join for free, without even the base cost; this is what
    // favours long stretches of natural speech. Inside a phone the same holds when both halves
    // come from one element.
    if (!inside && x.corpus == y.corpus && int64_t{y.number} == int64_t{x.number} + 1) return 0;
    if (inside && x.corpus == y.corpus && x.number == y.number) return 0;
    // |f - g| / (f + g) weighted; a join where one side is unvoiced costs the full weight.
    auto ratio = [](int64_t weight, int64_t f, int64_t g) {
        // With weight 22, values of 120 and 100 cost 22 * 20 / 220 = 2. If one value is 0 the
        // quotient is 1 and the full weight falls due; if both are 0 the division is avoided.
        return f + g == 0 ? weight : weight * Abs(f - g) / (f + g);
    };
    int64_t cost = 0;
    // A join inside a phone lies at its middle, so the mid values are compared; between phones the
    // end of the left element meets the start of the right one.
    const int64_t pf = inside ? x.pf0Mid : x.pf0End;
    const int64_t pg = inside ? y.pf0Mid : y.pf0Beg;
    if (pf != 0 && pg != 0) {
        // If either side has no pitch, a cost arises only between sonorants, and across phones
        // only without a boundary and with pitch in the middle of at least one element.
        cost = ratio(W(p, 43), pf, pg);
    } else if (joint.prevSon && joint.curSon &&
               (inside || (joint.bBef == 0 && (x.pf0Mid != 0 || y.pf0Mid != 0)))) {
        cost = ratio(W(p, 43), pf, pg);
    }
    const int64_t f = inside ? x.f0Mid : x.f0End;
    const int64_t g = inside ? y.f0Mid : y.f0Beg;
    if (f != 0 && g != 0) cost += ratio(W(p, 44), f, g);
    const int64_t ra = inside ? x.rmsMid : x.rmsEnd;
    const int64_t rb = inside ? y.rmsMid : y.rmsBeg;
    cost += int64_t{W(p, 45)} * Abs(ra - rb) * 4 / 100;
    const int32_t h = joint.halfOla;
    // The overlap must fit into half of both elements; between phones it also needs room in the
    // left one's rLen and the right one's lLen, because the cross-fade reaches past the join.
    const bool longEnough =
        h <= x.length / 2 && h <= y.length / 2 && (inside || (h <= x.rLen / 2 && h <= y.lLen / 2));
    if (!longEnough) cost += W(p, 46);
    return SaturateCost(joint.base + cost);
}

void ConnectCandidates(InstanceContext* ctx, bool inside, CandEle* preds, CandEle* cands, const FeatEle* cur,
                       const FeatEle* prev) {
    const KD::USelParams& p = *detail::ModVars(ctx).params;
    JointRec joint;
    MakeJointRec(ctx, inside, preds != nullptr, cur, prev, joint);
    const int64_t w6 = W(p, 6);
    for (CandEle* c = cands; c != nullptr; c = c->next) {
        CandEle* best = nullptr;
        int64_t bestTotal = 0;
        int32_t bestConcat = 0;
        for (CandEle* q = preds; q != nullptr; q = q->next) {
            // The join cost only adds to the total as long as weights are not negative, so a
            // predecessor already dearer than the best total cannot win. The loop goes on because
            // the list is sorted by target cost, not by acc.
            if (best != nullptr && q->acc > bestTotal) continue;
            const int32_t k = ConcatCost(ctx, inside, *q, *c, joint);
            const int64_t total = w6 * k / 100 + q->acc;
            if (best == nullptr || total < bestTotal) {
                best = q;
                // Counts each time a predecessor takes the lead, even if a later one in the list
                // displaces it. On equal totals the earlier one stays.
                ++q->useCount;
                bestTotal = total;
                bestConcat = k;
            }
        }
        // Word 6 is the percentage given to joins, the rest goes to the target cost. With 40, a
        // join of 50, a predecessor at 200 and a target cost of 30, acc is 20 + 200 + 18 = 238.
        c->acc = SaturateCost(bestTotal + (100 - w6) * c->target / 100);
        c->back = best;
        c->concat = bestConcat;
        // The link is repeated between the path nodes because these outlive the candidates, which
        // are recycled.
        if (c->node != nullptr) c->node->back = best != nullptr ? best->node : nullptr;
    }
}

PathNode* BestPathEnd(InstanceContext* ctx, const CandEle* list) {
    const CandEle* best = nullptr;
    for (const CandEle* c = list; c != nullptr; c = c->next) {
        if (best == nullptr || c->acc < best->acc) best = c;
    }
    if (MIRTData::Switches(ctx).traceLevel > 0) {
        if (best != nullptr) {
            MIRTOS::WriteStr(ctx, "optimal path cost: ");
            MIRTOS::WriteInt(ctx, best->acc, 0);
            MIRTOS::WriteLn(ctx);
        } else {
            MIRTOS::WriteStrLn(ctx, "no optimal path found");
        }
    }
    return best != nullptr ? best->node : nullptr;
}

}  // namespace mirt::MIRTUSel
