// The post-processing filters run on their own over a whole signal, flushed: what a
// chain of the stage should make of the same samples.
#pragma once

#include <cstdint>
#include <vector>

#include "acoustic/MIRTPostprocFilters.h"

namespace mirt {

// A sink appending to out.
inline MIRTPostproc::SampleSink Into(std::vector<int16_t>& out) {
    return {[](InstanceContext*, void* c, const int16_t* s, int32_t n) {
                auto* v = static_cast<std::vector<int16_t>*>(c);
                v->insert(v->end(), s, s + n);
            },
            &out};
}

// What the bare resampler makes of the whole input, flushed.
inline std::vector<int16_t> BareResampled(InstanceContext* ctx, int32_t up, int32_t down, int32_t length,
                                          const std::vector<int16_t>& in) {
    namespace PP = MIRTPostproc;
    std::vector<int16_t> out;
    const PP::SampleSink sink = Into(out);
    PP::ResamplerRecord* r = nullptr;
    PP::InitResampling(ctx, up, down, length, -1.0f, r);
    PP::Resample(ctx, r, static_cast<int32_t>(in.size()), in.data(), sink);
    PP::FlushResampler(ctx, r, sink);
    PP::DisposeResampler(ctx, r);
    return out;
}

// What a bare echo filter at sampleRate makes of the whole input, flushed.
inline std::vector<int16_t> BareEcho(InstanceContext* ctx, int32_t delay, int32_t decay, int32_t portion,
                                     int32_t sampleRate, const std::vector<int16_t>& in) {
    namespace PP = MIRTPostproc;
    std::vector<int16_t> out;
    const PP::SampleSink sink = Into(out);
    int32_t nFF = 0, nFB = 0;
    PP::TapArray ffC{}, fbC{}, ffD{}, fbD{};
    PP::GetRecEchoFilter(ctx, delay, decay, portion, sampleRate, nFF, nFB, ffC, fbC, ffD, fbD);
    PP::SparseFilterRecord* f = nullptr;
    PP::InitSparseFiltering(ctx, nFF, nFB, ffC, fbC, ffD, fbD, f);
    PP::SparseFilter(ctx, f, static_cast<int32_t>(in.size()), in.data(), sink);
    PP::FlushSparseFilter(ctx, f, sink);
    PP::DisposeSparseFilter(ctx, f);
    return out;
}

}  // namespace mirt
