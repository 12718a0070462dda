// Making a configured channel for the exports: whatever step fails, no channel
// is left open to count against the engine's channel limit.
#include "api/MIRTApiChannels.h"
#include "engine/MIRTApplic.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "tests/api/ChannelApiFixture.h"

namespace mirt::channelapi {
namespace {

using MakeChannel = ChannelApiTest;

TEST_F(MakeChannel, AChannelMadeUnderAFailingStatusIsClosedAgain) {
    int32_t before = 0, after = 0;
    ASSERT_EQ(MIRT_TTS_GetNrFreeChannels(api, &before), MIRT_OK);
    ChannelRecord* out = nullptr;
    const int32_t status = m2_defs::RunExport(ApiCtx(), "Make", [&](InstanceContext* c) {
        // An error recorded before the channel is made: the engine still makes it.
        MIRTOS::RaiseError(c, MIRTErr::kArgument, "earlier error");
        MIRTApplic::ChannelProps p;
        p.mask = MIRTApplic::kPropEncoding;
        MIRTApiChannels::MakeChannel(c, p, false, out, nullptr);
    });
    EXPECT_EQ(status, MIRT_ERR_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(MIRT_TTS_GetNrFreeChannels(api, &after), MIRT_OK);
    EXPECT_EQ(after, before);
    cap.Take();
}

}  // namespace
}  // namespace mirt::channelapi
