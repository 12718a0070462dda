// An instance with the modules the post-processing filters use, a sink that
// collects what they write, and a test signal.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "acoustic/MIRTPostprocFilters.h"
#include "engine/MIRTData.h"
#include "runtime/MIRTMath.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace mirt {

using Samples = std::vector<int16_t>;

class PostprocTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init",
                                     [](InstanceContext* c) {
                                         MIRTData::Init(c);
                                         MIRTMath::Init(c);
                                     }),
                  0);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    // A sink appending to out and recording the size of every piece.
    MIRTPostproc::SampleSink Sink() {
        return {[](InstanceContext*, void* closure, const int16_t* s, int32_t n) {
                    auto* self = static_cast<PostprocTest*>(closure);
                    self->out.insert(self->out.end(), s, s + n);
                    self->pieces.push_back(n);
                },
                this};
    }

    void SetTraceLevel(int16_t level) { MIRTData::Switches(ctx).traceLevel = level; }

    // n samples of a deterministic signal covering the whole 16-bit range.
    static Samples Noise(int32_t n, uint32_t seed = 12345) {
        Samples s(static_cast<std::size_t>(n));
        for (int16_t& x : s) {
            seed = seed * 1103515245u + 12345u;
            x = static_cast<int16_t>(seed >> 16);
        }
        return s;
    }

    InstanceContext* ctx = nullptr;
    Samples out;
    std::vector<int32_t> pieces;
    platform::ConsoleCapture console;
};

}  // namespace mirt
