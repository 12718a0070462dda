/*
 * Checks that a scoped working-memory area gives back its bytes when it goes out of scope, and
 * that its destructor stays quiet when the memory has been freed under it.
 */
#include <gtest/gtest.h>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTBinFilesVars.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

namespace BF = MIRTBinFiles;
using MIRTMem::MemKind;

TEST(WorkingArea, ReleasesItsMarkAndNeverRaisesForAStaleOne) {
    platform::ConsoleCapture console;
    InstanceContext* ctx = m2_defs::NewInstance();
    BF::Init(ctx);

    const int32_t status = m2_defs::RunExport(ctx, "Test", [&](InstanceContext*) {
        const int64_t before = MIRTMem::BytesInUse(ctx, MemKind::working);
        {
            BF::WorkingArea area(ctx, 200);
            EXPECT_NE(area.data(), nullptr);
        }
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MemKind::working), before);
        // The peak is not lowered by the release, so it still shows the 200 bytes.
        EXPECT_GE(BF::ModVars(ctx).peak, 200);

        // The working kind goes away while the area is alive: its destructor leaves the kind alone.
        {
            BF::WorkingArea area(ctx, 200);
            MIRTMem::FreeMemKind(ctx, MemKind::working);
        }
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MemKind::working), 0);
    });
    // An error raised by the second destructor would show up in the status or on the console.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.Take(), "");
    m2_defs::DisposeInstance(ctx);
}

}  // namespace
}  // namespace mirt
