/*
 * Initialises MIRTData and MIRTMath inside one RunExport call, then decodes a period and reads the
 * instance's trace switches. The switches are absent before Init and zeroed after it, and the
 * decoding raises a peak in the block shared under MIRTData's id.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/MIRTData.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt {
namespace {

int32_t Init(InstanceContext* ctx) {
    return m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) {
        MIRTData::Init(c);
        MIRTMath::Init(c);
    });
}

// The runtime finds the trace switches that MIRTData registers, and the signal
// mathematics counts its working memory in its own peak counter there.
TEST(MIRTData, RuntimeModulesCountTheirPeakInTheRegisteredSwitches) {
    InstanceContext* ctx = m2_defs::NewInstance();
    EXPECT_EQ(FindTraceSwitches(ctx), nullptr);
    ASSERT_EQ(Init(ctx), 0);
    TraceSwitches* sw = FindTraceSwitches(ctx);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw, &m2_defs::SharedBlock<MIRTData::TraceSwitches>(ctx, ModuleId::MIRTData));
    EXPECT_EQ(sw->traceLevel, 0);
    EXPECT_EQ(sw->traceStop, 0);

    const std::vector<int16_t> data = {0, 0, 1000, 0, 0, 0, 0, 0, 0, 0};
    std::vector<int16_t> out(8, 0);
    MIRTMath::DecodePeriod(ctx, true, 3, 0, 8, data.data(), 2, 3, out.data());
    // Nothing is in use once DecodePeriod returns, yet its peak stays up: the counter keeps the
    // high mark, not the present use, so the two are checked separately.
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working), 0);
    EXPECT_GE(sw->peak[kPeakMath], 3 * MIRTMath::kMaxPeriod * 2);
    for (int32_t i = 0; i < kPeakCount; ++i) {
        if (i != kPeakMath) {
            EXPECT_EQ(sw->peak[i], 0) << i;
        }
    }
    m2_defs::DisposeInstance(ctx);
}

}  // namespace
}  // namespace mirt
