#include <gtest/gtest.h>

#include "runtime/m2_defs.h"

namespace mirt {
namespace {
TEST(Instance, MakesAndDisposes) {
    InstanceContext* ctx = m2_defs::NewInstance();
    ASSERT_NE(ctx, nullptr);
    m2_defs::DisposeInstance(ctx);
}
}  // namespace
}  // namespace mirt
