/*
 * Turns the chosen path of half-phone units into the element list that drives signal generation.
 * The three entry points work on the same pathList in a fixed order: SetSynthF0 sets target F0 and
 * duration for each half, SetF0Factors rescales that F0 in place and turns most of it into factors
 * relative to the unit, and DoSynthesis reads the results and appends elements to the signal list.
 * The list, the voice, its knowledge and the parameters come from the stage's per-instance
 * variables. Halves without a unit get no sound but still pass their commands on.
 */
#include "acoustic/MIRTUSelSynth.h"

#include <algorithm>
#include <cmath>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTFastLib.h"
#include "acoustic/MIRTUSelCost.h"
#include "acoustic/MIRTUSelVars.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlQueries.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUSel {

namespace KD = MIRTKnowlDef;
namespace FL = MIRTFastLib;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTUSelAux::FeatEle;
using MIRTUSelAux::kNotSet;

namespace {

// One less than the buffer size, because n halves have n + 1 boundary values and SmoothChunk keeps
// them all in arrays of kMaxSmooth.
constexpr int32_t kSmoothChunk = MIRTMath::kMaxSmooth - 1;
constexpr int32_t kSmoothPenalty = 2;
// Applies to one half before speed scaling: at speed 100 and a voice factor of 1 the phone comes
// to 600, and each of its two silence elements gets 300.
constexpr int32_t kLastSilence = 300;  // ms of a phrase-final pause

int32_t TraceLevel(InstanceContext* ctx) { return MIRTData::Switches(ctx).traceLevel; }

int32_t Sat(int64_t v) { return SaturateCost(v); }

// A half without a unit stays in the path with a negative element number, so loops over the path
// must test this before using unit data.
bool HasUnit(const PathEle* p) { return p != nullptr && p->element >= 0; }

// Gives nullptr for a missing voice or a slot outside the table; the slot itself may also be
// empty.
MIRTCorp::CorpusRec* CorpusOf(const detail::Vars& v, int32_t corpus) {
    if (v.voice == nullptr || corpus < 0 || corpus >= MIRTCorp::kMaxCorpora) return nullptr;
    return static_cast<MIRTCorp::CorpusRec*>(v.voice->corpora[corpus]);
}

// The old values are the unit's own, brought by the caller to the scale of the new ones (F0
// doubled, length halved), so that both can be compared directly.
void WriteTransfer(InstanceContext* ctx, const PathEle& p, int32_t oldBeg, int32_t oldEnd, int32_t oldDur) {
    MIRTOS::WriteInt(ctx, FL::MakeEleId({p.corpus, p.element}), 0);
    MIRTOS::WriteStr(ctx, " f0Beg: old: ");
    MIRTOS::WriteInt(ctx, oldBeg, 0);
    MIRTOS::WriteStr(ctx, " new: ");
    MIRTOS::WriteInt(ctx, p.synF0Start, 0);
    MIRTOS::WriteStr(ctx, "   f0End: old: ");
    MIRTOS::WriteInt(ctx, oldEnd, 0);
    MIRTOS::WriteStr(ctx, " new: ");
    MIRTOS::WriteInt(ctx, p.synF0End, 0);
    MIRTOS::WriteStr(ctx, "   dur: old:");
    MIRTOS::WriteInt(ctx, oldDur, 0);
    MIRTOS::WriteStr(ctx, " new:");
    MIRTOS::WriteInt(ctx, p.synDuration, 0);
    MIRTOS::WriteLn(ctx);
}

// Smooths the F0 contour of n halves (n <= kSmoothChunk) through the boundary values between them.
void SmoothChunk(InstanceContext* ctx, PathEle** halves, int32_t n, bool movingAverage) {
    // The three buffers live in working memory and are given back together by the Release at the
    // end; nothing may keep a pointer to them.
    MIRTData::WorkingMark mark(ctx);
    int32_t* b = nullptr;
    int32_t* s = nullptr;
    int32_t* out = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::working);
    MIRTMem::Allocate(ctx, b, sizeof(int32_t) * MIRTMath::kMaxSmooth);
    MIRTMem::Select(ctx, MIRTMem::MemKind::working);
    MIRTMem::Allocate(ctx, s, sizeof(int32_t) * MIRTMath::kMaxSmooth);
    MIRTMem::Select(ctx, MIRTMem::MemKind::working);
    MIRTMem::Allocate(ctx, out, sizeof(int32_t) * MIRTMath::kMaxSmooth);
    for (int32_t k = 0; k < n; ++k) {
        // The first half has no predecessor, so its own start is averaged with itself and stays as
        // it is. Elsewhere a jump is split evenly: an end of 200 followed by a start of 220 gives
        // the boundary 210.
        const int32_t prevEnd = k > 0 ? halves[k - 1]->synF0End : halves[0]->synF0Start;
        b[k] = Sat((int64_t{halves[k]->synF0Start} + prevEnd) / 2);
        // The rise within the half, taken from the values before averaging, lets the least-squares
        // smoothing take account of the slope as well as the boundaries.
        s[k] = halves[k]->synF0End - halves[k]->synF0Start;
    }
    b[n] = halves[n - 1]->synF0End;
    if (movingAverage) {
        MIRTMath::SmoothInts(ctx, b, n + 1, out);
    } else {
        MIRTMath::SmoothLeastSquares(ctx, b, s, kSmoothPenalty, n + 1, out);
        // The loop below reads b, so the result has to be brought back from out.
        std::copy(out, out + n + 1, b);
    }
    for (int32_t k = 0; k < n; ++k) {
        if (TraceLevel(ctx) > 1) {
            MIRTOS::WriteStr(ctx, "   old f0End: ");
            MIRTOS::WriteInt(ctx, halves[k]->synF0End, 0);
            MIRTOS::WriteLn(ctx);
        }
        // Neighbouring halves share one boundary value, which leaves the contour without jumps
        // inside the chunk.
        halves[k]->synF0Start = b[k];
        halves[k]->synF0End = b[k + 1];
    }
    mark.Release(MIRTData::Switches(ctx).peak[kPeakUSel]);
}

// Smooths the contour over the halves that have units, in chunks.
void Smooth(InstanceContext* ctx, PathEle* pathList, bool movingAverage) {
    if (TraceLevel(ctx) > 1) MIRTOS::WriteStrLn(ctx, "smoothing:");
    PathEle* chunk[kSmoothChunk];
    int32_t n = 0;
    // Runs one extra round with p null, which flushes the last, partly filled chunk. Halves
    // without a unit are left out, so the halves on either side of them are smoothed as
    // neighbours. Chunks are independent: no boundary value is shared across a chunk border.
    for (PathEle* p = pathList;; p = p->next) {
        if (p != nullptr && HasUnit(p)) chunk[n++] = p;
        if (n > 0 && (p == nullptr || n == kSmoothChunk)) {
            SmoothChunk(ctx, chunk, n, movingAverage);
            n = 0;
        }
        if (p == nullptr) break;
    }
}

bool IsSilenceCommand(const CommandRec* list) {
    for (const CommandRec* c = list; c != nullptr; c = c->next) {
        if (c->kind == CommandKind::SIL || c->kind == CommandKind::SYMBOLICSIL) return true;
    }
    return false;
}

// The SYNSTART, SYNFIN and command elements of the signal list.
void AddStart(InstanceContext* ctx, detail::Vars& v) {
    MIRTData::AddSynStartEle(ctx, v.sigHead, v.sigTail, v.sampleRate, false);
}
void AddFin(InstanceContext* ctx, detail::Vars& v) { MIRTData::AddSynFinEle(ctx, v.sigHead, v.sigTail); }

// The phone of a path element: a class phone (sonorant, or value 1 of the slot-79 property).
bool IsClassPhone(InstanceContext* ctx, const detail::Vars& v, int32_t phone) {
    // Without voice knowledge, its property table or the phone ids the answer is false, and the
    // phone is then treated as an ordinary one.
    return v.knowledge != nullptr && v.knowledge->uselProp != nullptr && v.implIds != nullptr &&
           MIRTKnowl::TestPhoneProp78or79(ctx, v.knowledge->uselProp, v.implIds, phone);
}
bool HasProp80(InstanceContext* ctx, const detail::Vars& v, int32_t phone) {
    return v.knowledge != nullptr && v.knowledge->uselProp != nullptr && v.implIds != nullptr &&
           MIRTKnowl::TestPhoneProp80(ctx, v.knowledge->uselProp, v.implIds, phone);
}

}  // namespace

// F0 comes from the record's targets when they are given or both set, otherwise from the unit
// itself, so that an unspecified contour keeps the recorded pitch. Both sources are doubled here,
// and SetF0Factors relies on that scale. Halves without a unit or record are zeroed so that no
// stale values remain.
void SetSynthF0(InstanceContext* ctx, PathEle* pathList) {
    detail::Vars& v = detail::ModVars(ctx);
    if (TraceLevel(ctx) > 1) MIRTOS::WriteStrLn(ctx, "f0 and duration transfer:");
    for (PathEle* p = pathList; p != nullptr; p = p->next) {
        if (!HasUnit(p) || p->feat == nullptr) {
            p->synF0Start = p->synF0End = p->synDuration = 0;
            continue;
        }
        const FeatEle& f = *p->feat;
        const bool left = p->side == static_cast<uint8_t>(Half::left);
        const int32_t unitBeg = 2 * (left ? p->f0Beg : p->f0Mid);
        const int32_t unitEnd = 2 * (left ? p->f0Mid : p->f0End);
        const uint16_t beg = left ? f.f0Beg : f.f0Mid;
        const uint16_t end = left ? f.f0Mid : f.f0End;
        if (f.f0Given == 0 && (beg == kNotSet || end == kNotSet)) {
            p->synF0Start = unitBeg;
            p->synF0End = unitEnd;
        } else {
            p->synF0Start = 2 * int32_t{beg};
            p->synF0End = 2 * int32_t{end};
        }
        // The duration covers the whole phone and is counted in samples, and each half gets half
        // of it: 80 ms at 16000 Hz is 1280 samples, so synDuration is 640. Without a target the
        // unit's own length is used.
        const int64_t d = f.duration == kNotSet ? int64_t{p->length} : int64_t{f.duration} * v.sampleRate / 1000;
        p->synDuration = Sat(d / 2);
        if (TraceLevel(ctx) > 1) WriteTransfer(ctx, *p, unitBeg, unitEnd, p->length / 2);
    }
    // Smoothing has to wait until the loop is done, since it needs the values of neighbouring
    // halves.
    if (v.params != nullptr && ParamByte(*v.params, 28) != 0) Smooth(ctx, pathList, ParamByte(*v.params, 37) != 0);
}

// Must run once, after SetSynthF0: it overwrites the F0 fields in place, so a second run would
// scale them again. Afterwards a field holds either a scaled F0 value or a negative factor.
void SetF0Factors(InstanceContext* ctx, PathEle* pathList) {
    detail::Vars& v = detail::ModVars(ctx);
    const float scale = v.knowledge != nullptr ? v.knowledge->f0Fact[0] : 1.0f;
    const float offset = v.knowledge != nullptr ? v.knowledge->f0Fact[1] : 0.0f;
    const bool keepHz = v.params != nullptr && ParamByte(*v.params, 36) != 0;
    for (PathEle* p = pathList; p != nullptr; p = p->next) {
        if (!HasUnit(p)) continue;
        p->synF0Start = MIRTMath::Round(ctx, static_cast<float>(p->synF0Start) * scale + offset);
        p->synF0End = MIRTMath::Round(ctx, static_cast<float>(p->synF0End) * scale + offset);
        const bool left = p->side == static_cast<uint8_t>(Half::left);
        // With parameter byte 36 set, voiced halves keep the scaled F0 itself; the other halves
        // still go on to the factors.
        if (keepHz && MIRTCorp::IsUnitPartVoiced(ctx, CorpusOf(v, p->corpus), p->element, left ? 1 : 2)) continue;
        // Per mille of the unit's own F0; an unvoiced unit value or a zero target keeps the unit's F0.
        auto factor = [](int32_t target, int32_t unitByte) {
            // The unit byte is doubled to match the target's scale. A target of 220 against a unit
            // byte of 100 gives 220 * -1000 / 200 = -1100, that is 110 percent of the unit's F0;
            // the minus sign sets factors apart from plain F0 values.
            return target == 0 || unitByte == 0 ? 0 : Sat(int64_t{target} * -1000 / (2 * int64_t{unitByte}));
        };
        p->synF0Start = factor(p->synF0Start, left ? p->f0Beg : p->f0Mid);
        p->synF0End = factor(p->synF0End, left ? p->f0Mid : p->f0End);
    }
}

// Walks the path once, appending commands first and then the sound of each half. A left half also
// works out values for the whole phone (ratio and lastP), which the right half after it reuses, so
// the two halves of a phone must be adjacent with the left one first.
void DoSynthesis(InstanceContext* ctx, const MIRTData::ScopeRecord* scope, FeatEle* featList, PathEle* pathList) {
    detail::Vars& v = detail::ModVars(ctx);
    ChannelRecord* channel = v.channel;
    const KD::USelParams* params = v.params;
    const int32_t w8 = params != nullptr ? W(*params, 8) : 0;
    const int32_t silence = v.implIds != nullptr ? v.implIds->slots[20] : -1;
    const float durScale = v.knowledge != nullptr ? v.knowledge->durFact : 1.0f;
    // Missing knowledge counts as neutral, in line with the default factors of 1 and 0 used
    // elsewhere.
    const bool neutralVoice = v.knowledge == nullptr || (v.knowledge->durFact == 1.0f &&
                                                         v.knowledge->f0Fact[0] == 1.0f && v.knowledge->f0Fact[1] == 0.0f);
    AddStart(ctx, v);
    if (scope != nullptr && scope->count > 1) MIRTData::AddSynKind3Ele(ctx, v.sigHead, v.sigTail, *scope);
    int32_t count = 0;
    for (const PathEle* p = pathList; p != nullptr; p = p->next) ++count;
    // Without a path (its explicit units could not be met) the records still pass their commands on.
    if (pathList == nullptr) {
        for (const FeatEle* f = featList; f != nullptr; f = f->next) {
            ApplySynthModifCommands(ctx, f->commands);
            MIRTData::AddSynCommandsEle(ctx, v.sigHead, v.sigTail, f->commands);
        }
    }
    int64_t ratio = 100;
    int32_t lastP = 0;
    int32_t prevRightJoin = 0;
    bool prevLeftSil = false;
    int32_t index = 0;
    for (PathEle* p = pathList; p != nullptr; p = p->next, ++index) {
        const bool left = p->side == static_cast<uint8_t>(Half::left);
        const bool signal = MIRTData::HasSignalCommand(ctx, p->commands);
        // A signal command has to stand between two signal sections, so the running one is closed
        // before the commands are added and a new one is opened after them.
        if (signal) AddFin(ctx, v);
        ApplySynthModifCommands(ctx, p->commands);
        MIRTData::AddSynCommandsEle(ctx, v.sigHead, v.sigTail, p->commands);
        if (signal) AddStart(ctx, v);
        // The element's own commands may have changed the speed it is spoken at.
        const int32_t speed = channel != nullptr && channel->speed > 0 ? channel->speed : 100;
        // Copied before the update, so a left half is judged by the left half before it and not by
        // its own commands.
        const bool leftSilBefore = prevLeftSil;
        if (left) prevLeftSil = IsSilenceCommand(p->commands);
        // Tested only after the commands were handled, so they take effect even where no sound is
        // produced.
        if (!HasUnit(p) || (channel != nullptr && channel->ignoreSignal)) {
            MIRTOS::PollWait(ctx);
            continue;
        }
        MIRTCorp::CorpusRec* corpus = CorpusOf(v, p->corpus);
        int32_t leftId = -1;
        int32_t rightId = -1;
        // Neighbour ids are passed on only for corpora without compressed signal and only where
        // the unit's flags allow it; -1 means none.
        if (!MIRTCorp::HasComprSignal(corpus)) {
            if (p->leftFlag != 0) leftId = FL::MakeEleId({p->corpus, p->element - 1});
            if (p->rightFlag != 0) rightId = FL::MakeEleId({p->corpus, p->element + 1});
        }
        const bool cls = IsClassPhone(ctx, v, p->phone);
        if (left) {
            const PathEle* next = p->next;
            const int64_t dur = int64_t{p->synDuration} + (next != nullptr ? next->synDuration : 0);
            const int64_t len = int64_t{p->length} + (next != nullptr ? next->length : 0);
            // Percentage by which the unit is stretched. The two synDuration values add up to one
            // phone but the two lengths to two, hence 200 instead of 100: 1280 samples wanted from
            // units of length 1600 gives 1280 * 200 / 3200 = 80. A zero length is caught to avoid
            // the division.
            ratio = len == 0 ? 1 : dur * 200 / len;
        }
        int64_t d = 0;
        const bool tmpl = p->feat != nullptr && p->feat->tmplFlag != 0;
        if (p->phone == silence) {
            // The index counts halves, so two of them make the first or last phone. The start is
            // tested first: a path of just one silent phone gets w8 / 2, not the final pause.
            if (index < 2) {
                d = w8 / 2;
            } else if (index >= count - 2) {
                d = kLastSilence;
            } else if (signal || leftSilBefore) {
                d = 0;
            } else {
                int32_t level = 0;
                MIRTUSelAux::GetDefaultLevelValue(ctx, level);
                d = level / 2;
            }
        } else if (p->eleFlag == 0) {
            // Takes the target duration of the half, converted from samples to milliseconds; 640
            // samples at 16000 Hz give 40.
            d = v.sampleRate > 0 ? int64_t{p->synDuration} * 1000 / v.sampleRate : 0;
        } else {
            int64_t r = ratio;
            // Limits the stretching unless the record comes from a template: class phones stay
            // within 40 to 200 percent, others are capped at 140 with no lower limit. With a ratio
            // of 180, a half of 50 becomes 90 for a class phone and 70 for another.
            if (!tmpl) r = cls ? std::clamp<int64_t>(r, 40, 200) : std::min<int64_t>(r, 140);
            int32_t half = 0;
            MIRTCorp::GetUnitHalfLen(ctx, corpus, p->element, left ? 1 : 2, half);
            d = int64_t{half} * r / 100;
        }
        if (left) {
            // d covers one half, so the factor 200 yields the length of the whole phone at the
            // current speed: 40 gives 80 at speed 100 and 40 at speed 200. The phone element is
            // added once, by the left half, and its length is clamped to 16 bits.
            const float pps = static_cast<float>(d) * 200.0f / static_cast<float>(speed) * durScale;
            lastP = MIRTMath::Round(ctx, pps);
            MIRTData::AddSynPPSEle(ctx, v.sigHead, v.sigTail, static_cast<uint16_t>(p->phone),
                                   static_cast<uint16_t>(std::clamp(lastP, 0, 65535)));
        }
        if (p->phone == silence) {
            // Each half of the silence adds half of the phone's length, and a zero length adds no
            // element.
            if (lastP != 0) MIRTData::AddSynSilEle(ctx, v.sigHead, v.sigTail, lastP / 2);
            MIRTOS::PollWait(ctx);
            continue;
        }
        const int32_t pitch = channel != nullptr ? channel->pitch : 100;
        // The duration is replaced by -1 only if nothing asks for a change: normal speed and
        // pitch, a neutral voice, selection mode 0 and no template. A single deviation brings in
        // the computed duration, e.g. 40 at speed 200 becomes 20.
        const bool natural = speed == 100 && pitch == 100 && neutralVoice && v.selectionMode == 0 && !tmpl;
        const int32_t duration =
            natural ? -1 : MIRTMath::Round(ctx, static_cast<float>(d) * 100.0f / static_cast<float>(speed) * durScale);
        // No join reaches across a signal command, because the signal section is closed there. The
        // value is kept for the next spoken half, whose left side has to match this right side.
        const int32_t rightJoin =
            p->next != nullptr && MIRTData::HasSignalCommand(ctx, p->next->commands) ? 0 : w8;
        // Pitch scales plain F0 values and negative factors alike: at pitch 120 a factor of -1100
        // becomes -1320, and 0 stays 0. The order of the entries is what AddSynUSelEle receives
        // and must not be changed on its own.
        const int32_t more[10] = {duration,
                                  Sat(int64_t{p->synF0Start} * pitch / 100),
                                  Sat(int64_t{p->synF0End} * pitch / 100),
                                  channel != nullptr ? channel->volume : 100,
                                  prevRightJoin,
                                  prevRightJoin,
                                  rightJoin,
                                  rightJoin,
                                  cls || HasProp80(ctx, v, p->phone) ? 3 : 0,
                                  1};
        MIRTData::AddSynUSelEle(ctx, v.sigHead, v.sigTail, FL::MakeEleId({p->corpus, p->element}), left ? 1 : 2,
                                leftId, rightId, more);
        prevRightJoin = rightJoin;
        MIRTOS::PollWait(ctx);
    }
    AddFin(ctx, v);
}

}  // namespace mirt::MIRTUSel
