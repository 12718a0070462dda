// The echo design and the sparse recursive filter.
#include <algorithm>
#include <cmath>

#include "acoustic/MIRTPostprocFilters.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPostproc {

namespace {

// The decay used when the given one is out of range (reported and designed alike).
constexpr int32_t kDefaultDecay = 50;
// Stands in for an echo portion outside 0 to 100.
constexpr int32_t kDefaultPortion = 50;
// Largest magnitude of a real coefficient (in units of 1.0), so that its Q15 form fits 32 bits.
constexpr float kMaxRealCoef = 32767.0f;

// count limited to 0 .. kMaxTaps, with a message above.
int32_t LimitTapCount(InstanceContext* ctx, std::string_view procName, int32_t count) {
    if (count > kMaxTaps) {
        MIRTOS::WriteMsg(ctx, "***** %s: %d coefficients given; limited to %d\n", procName, {}, {}, count, kMaxTaps);
        return kMaxTaps;
    }
    // A negative count becomes 0 without a message, and CopyTaps then supplies the unit tap.
    return std::max(count, 0);
}

// Copies the taps with legal delays; n := their number, maxDelay := the largest delay.
// Without any, the single unit tap at delay 0.
void CopyTaps(InstanceContext* ctx, int32_t count, const TapArray& coef, const TapArray& delay, int32_t& n,
              TapArray& outCoef, TapArray& outDelay, int32_t& maxDelay) {
    n = 0;
    maxDelay = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t d = delay[static_cast<std::size_t>(k)];
        // SparseFilter looks back at most kHistory - 1 samples, so a longer delay cannot be
        // served.
        if (d < 0 || d >= kHistory) {
            MIRTOS::WriteMsg(ctx, "***** InitSparseFiltering: illegal coefficient index %d; coefficient ignored\n", {},
                             {}, {}, d);
            continue;
        }
        // Writing at n rather than k closes the gaps that ignored taps leave, so the n valid taps
        // are contiguous.
        outCoef[static_cast<std::size_t>(n)] = coef[static_cast<std::size_t>(k)];
        outDelay[static_cast<std::size_t>(n)] = d;
        maxDelay = std::max(maxDelay, d);
        ++n;
    }
    if (n == 0) {
        n = 1;
        outCoef[0] = kUnitCoef;
        outDelay[0] = 0;
    }
}

}  // namespace

// Designs an echo as two taps forward and two back, at delays 0 and D. Since SparseFilter
// subtracts the feedback taps, the result is y[t] = x[t] - d x[t-D] + (1-p) d y[t-D]. Values out
// of range are replaced with a message, so the taps handed out can be used as they are.
void GetRecEchoFilter(InstanceContext* ctx, int32_t delayMs, int32_t decay, int32_t portion, int32_t sampleRate,
                      int32_t& nFF, int32_t& nFB, TapArray& ffCoef, TapArray& fbCoef, TapArray& ffDelay,
                      TapArray& fbDelay) {
    if (portion < 0 || portion > 100) {
        MIRTOS::WriteMsg(ctx, "***** GetRecEchoFilter: illegal echo portion value; changed to %d\n", {}, {}, {},
                         kDefaultPortion);
        portion = kDefaultPortion;
    }
    if (decay < 0 || decay > 100) {
        MIRTOS::WriteMsg(ctx, "***** GetRecEchoFilter: illegal echo decay value; changed to %d\n", {}, {}, {},
                         kDefaultDecay);
        decay = kDefaultDecay;
    }
    if (delayMs < 0) {
        MIRTOS::WriteMsg(ctx, "***** GetRecEchoFilter: illegal delay value; changed to %d\n", {}, {}, {}, 1);
        delayMs = 1;
    }
    // Milliseconds to samples, rounded to nearest, in 64 bits so that the product cannot overflow.
    // 10 ms at 22050 Hz is 220.5 samples and becomes 221. A negative rate counts as 0 and ends up
    // at the one-sample minimum below.
    int64_t D = (static_cast<int64_t>(delayMs) * std::max(sampleRate, 0) + 500) / 1000;
    // The longest delay the history can hold; the message gives it converted back to milliseconds.
    if (D > kHistory - 1) {
        D = kHistory - 1;
        const int32_t ms = sampleRate > 0 ? static_cast<int32_t>(D * 1000 / sampleRate) : 0;
        MIRTOS::WriteMsg(ctx, "***** GetRecEchoFilter: echo delay too large; changed to %d\n", {}, {}, {}, ms);
    }
    if (D < 1) {
        // Feeding back the output at delay 0 would read a sample not yet made.
        MIRTOS::WriteMsg(ctx, "***** GetRecEchoFilter: echo delay below one sample; changed to %d sample\n", {}, {},
                         {}, 1);
        D = 1;
    }
    const float d = static_cast<float>(decay) / 100.0f;
    const float p = static_cast<float>(portion) / 100.0f;
    ffCoef.fill(0);
    fbCoef.fill(0);
    ffDelay.fill(0);
    fbDelay.fill(0);
    nFF = nFB = 2;
    ffCoef[0] = fbCoef[0] = kUnitCoef;
    // Q15 values. Decay 50 and portion 50 give -16384 here and -8192 for the feedback. A single
    // pulse of height 1 then returns as -0.5 + 0.25 = -0.25 after D samples, and as -0.0625 after
    // 2D.
    ffCoef[1] = -MIRTMath::Round(ctx, d * 32768.0f);
    fbCoef[1] = -MIRTMath::Round(ctx, (1.0f - p) * d * 32768.0f);
    ffDelay[1] = fbDelay[1] = static_cast<int32_t>(D);
}

// Makes a filter record with its own copy of the taps and a silent history. The caller's arrays
// are not changed, and filter stays null until the record is complete.
void InitSparseFiltering(InstanceContext* ctx, int32_t nFF, int32_t nFB, const TapArray& ffCoef,
                         const TapArray& fbCoef, const TapArray& ffDelay, const TapArray& fbDelay,
                         SparseFilterRecord*& filter) {
    filter = nullptr;
    SparseFilterRecord* f = MIRTMem::NewRecord<SparseFilterRecord>(ctx, MIRTMem::MemKind::dynamic);
    nFF = LimitTapCount(ctx, "InitSparseFiltering", nFF);
    nFB = LimitTapCount(ctx, "InitSparseFiltering", nFB);
    CopyTaps(ctx, nFF, ffCoef, ffDelay, f->nFF, f->ffCoef, f->ffDelay, f->maxFFDelay);
    CopyTaps(ctx, nFB, fbCoef, fbDelay, f->nFB, f->fbCoef, f->fbDelay, f->maxFBDelay);
    // Feedback tap 0 is the divisor in SparseFilter, so 0 would be a division by zero.
    if (f->fbCoef[0] == 0) {
        MIRTOS::WriteMsg(ctx, "***** InitSparseFiltering: feedback coefficient 0 is zero; changed to %d\n", {}, {}, {},
                         kUnitCoef);
        f->fbCoef[0] = kUnitCoef;
    }
    f->input.fill(0);
    f->output.fill(0);
    // CopyTaps accepts only delays below kHistory, so both starting positions lie inside the ring.
    // The history is all zero, so the first samples see silence before them.
    f->inputIndex = f->maxFFDelay;
    f->outputIndex = f->maxFBDelay;
    f->outCount = 0;
    filter = f;
}

// Takes real coefficients for consecutive delays, turns them into Q15 taps and leaves the rest to
// InitSparseFiltering.
void InitParamFilter(InstanceContext* ctx, int32_t nFF, int32_t nFB, const RealTapArray& ffReals,
                     const RealTapArray& fbReals, SparseFilterRecord*& filter) {
    nFF = LimitTapCount(ctx, "InitParamFilter", nFF);
    nFB = LimitTapCount(ctx, "InitParamFilter", nFB);
    TapArray coef[2]{};
    TapArray delay[2]{};
    int32_t n[2] = {0, 0};
    const int32_t count[2] = {nFF, nFB};
    const RealTapArray* reals[2] = {&ffReals, &fbReals};
    for (int dir = 0; dir < 2; ++dir) {
        for (int32_t k = 0; k < count[dir]; ++k) {
            const float v = (*reals[dir])[static_cast<std::size_t>(k)];
            // The negated comparison also rejects NaN, which a plain test for too large a value
            // would let through.
            if (!(std::fabs(v) <= kMaxRealCoef)) {
                MIRTOS::WriteMsg(ctx, "***** InitParamFilter: illegal value of coefficient %d; coefficient ignored\n",
                                 {}, {}, {}, k);
                continue;
            }
            coef[dir][static_cast<std::size_t>(n[dir])] = MIRTMath::Round(ctx, v * 32768.0f);
            // The position in the input is the delay, so an ignored coefficient does not shift
            // those after it. {1.0, NaN, 0.5} gives the taps 32768 and 16384 at delays 0 and 2.
            delay[dir][static_cast<std::size_t>(n[dir])] = k;
            ++n[dir];
        }
    }
    InitSparseFiltering(ctx, n[0], n[1], coef[0], coef[1], delay[0], delay[1], filter);
}

// For each input, adds the feedforward taps over past inputs, subtracts the feedback taps over
// past outputs and divides by feedback tap 0. Both histories stay in the record, so a signal may
// be given in pieces of any size.
void SparseFilter(InstanceContext* ctx, SparseFilterRecord* filter, int32_t n, const int16_t* samples,
                  const SampleSink& sink) {
    if (filter == nullptr) return;
    SparseFilterRecord& f = *filter;
    const int64_t divisor = f.fbCoef[0];
    for (int32_t i = 0; i < n; ++i) {
        f.input[static_cast<std::size_t>(f.inputIndex)] = samples[i];
        // Each sample is stored twice, kHistory apart, so that a look back of up to kHistory - 1
        // samples needs no wrap test. At index 0 with delay 1 the read goes to kHistory - 1, the
        // slot filled one step earlier.
        f.input[static_cast<std::size_t>(f.inputIndex + kHistory)] = samples[i];
        // Sample t - d of a history lies at index + kHistory - d of its doubled array.
        const int16_t* in = f.input.data() + f.inputIndex + kHistory;
        const int16_t* out = f.output.data() + f.outputIndex + kHistory;
        int64_t acc = 0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(f.nFF); ++k) {
            acc += int64_t{f.ffCoef[k]} * in[-f.ffDelay[k]];
        }
        // Starts at 1 because tap 0 belongs to the output now being computed and serves as the
        // divisor.
        for (std::size_t k = 1; k < static_cast<std::size_t>(f.nFB); ++k) {
            acc -= int64_t{f.fbCoef[k]} * out[-f.fbDelay[k]];
        }
        // Truncating division; by the usual unit divisor a shift, rounded toward zero.
        const int64_t q = divisor == kUnitCoef ? (acc + (acc < 0 ? kUnitCoef - 1 : 0)) >> 15 : acc / divisor;
        // The limited value is also what enters the output history, so the feedback works on the
        // samples as delivered.
        const int16_t y = SaturateShort(q);
        f.output[static_cast<std::size_t>(f.outputIndex)] = y;
        f.output[static_cast<std::size_t>(f.outputIndex + kHistory)] = y;
        PutSample(ctx, f.out, f.outCount, y, sink);
        f.inputIndex = f.inputIndex + 1 == kHistory ? 0 : f.inputIndex + 1;
        f.outputIndex = f.outputIndex + 1 == kHistory ? 0 : f.outputIndex + 1;
    }
}

// Delivers the partly filled block only. No zeros are run through the filter, so the output has as
// many samples as the input.
void FlushSparseFilter(InstanceContext* ctx, SparseFilterRecord* filter, const SampleSink& sink) {
    if (filter == nullptr) return;
    FlushPieces(ctx, filter->out, filter->outCount, sink);
}

// Sets the caller's pointer to null, so a second call does nothing.
void DisposeSparseFilter(InstanceContext* ctx, SparseFilterRecord*& filter) {
    if (filter != nullptr) MIRTMem::FreeRecord(ctx, MIRTMem::MemKind::dynamic, filter);
    filter = nullptr;
}

}  // namespace mirt::MIRTPostproc
