// An engine started on a real export of the resource manager gives back
// everything it took: dynamic memory and the user counts of the lingware.
#include "engine/MIRTApplic.h"
#include "engine/MIRTData.h"
#include "tests/resources/ExportFixture.h"

namespace mirt {
namespace {

using testsupport::VoiceSpec;

class EngineOnExport : public testsupport::ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        MIRTApplic::Init(ctx);
    }
};

TEST_F(EngineOnExport, StartAndShutdownOfThreeVoicesLeaveMemoryAndUserCountsAsTheyWere) {
    ASSERT_EQ(Start(), 0);
    AddVoiceFile("voice.pil", {VoiceSpec{.name = "anna"}, VoiceSpec{.name = "tom"}, VoiceSpec{.name = "eve"}});
    const std::vector<testsupport::RecordView> before = Records();
    int64_t memory = -1;  // after the first round: the memory manager sets its cells up on first use
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Export(), 0);
        ASSERT_EQ(exportRec->voiceCount, 3);
        const int64_t exported = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
        MIRTSysConf::SysConf conf{};
        MIRTSysConf::DefaultSysConf(ctx, conf);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Start",
                                     [&](InstanceContext* c) { MIRTApplic::StartupEngine(c, exportRec, conf); }),
                  0);
        int32_t voices = 0;
        for (auto* v = MIRTApplic::Engine(ctx).voices; v != nullptr; v = v->next) ++voices;
        EXPECT_EQ(voices, 3);
        MIRTResources::ResourceExport* back = nullptr;
        ASSERT_EQ(m2_defs::RunExport(ctx, "Stop", [&](InstanceContext* c) { MIRTApplic::ShutdownEngine(c, back); }),
                  0);
        EXPECT_EQ(back, exportRec);
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), exported);
        exportRec = nullptr;
        EXPECT_EQ(Return(back), 0);
        EXPECT_EQ(Records(), before);
        if (round > 0) {
            EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic), memory);
        }
        memory = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic);
    }
}

}  // namespace
}  // namespace mirt
