// A fresh instance with MIRTData initialised, for the engine tests.
#pragma once

#include <gtest/gtest.h>

#include "engine/MIRTData.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTData::Init(c); }), 0);
        // The first allocation sets the dynamic kind up; later counts start from there.
        MIRTData::Item* warm = nullptr;
        MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, warm);
        MIRTData::DisposeItem(ctx, warm);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    int64_t DynamicInUse() { return MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::dynamic); }
    int64_t WorkingInUse() { return MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working); }

    InstanceContext* ctx = nullptr;
};

}  // namespace mirt
