/*
 * Fills two configuration records with opposite byte patterns, applies the defaults to both and
 * checks that they end up identical and hold the expected values.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "lingware/MIRTSysConf.h"
#include "runtime/m2_defs.h"

namespace mirt {
namespace {

using MIRTSysConf::SysConf;

TEST(SysConf, DefaultsFillEveryFieldAlike) {
    InstanceContext* ctx = m2_defs::NewInstance();
    MIRTSysConf::Init(ctx);
    SysConf a;
    SysConf b;
    std::memset(&a, 0xA5, sizeof a);  // earlier contents leave no trace
    std::memset(&b, 0x5A, sizeof b);
    MIRTSysConf::DefaultSysConf(ctx, a);
    MIRTSysConf::DefaultSysConf(ctx, b);
    // The comparison covers padding and the bytes behind the end of each string as well, so
    // DefaultSysConf has to write the whole record. The two patterns differ in every bit, so one
    // untouched byte is enough to fail.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

    EXPECT_EQ(a.version, 41003);
    EXPECT_STREQ(a.buildName, "mirtbuild");
    EXPECT_STREQ(a.buildExt, ".txt");
    for (const char* text : {a.pathA, a.pathB, a.defaultLwPath, a.logFileName}) EXPECT_STREQ(text, "");
    EXPECT_EQ(a.traceLevel, 0);  // no stage prints traces, no log file is opened
    EXPECT_FALSE(a.flagA);
    EXPECT_TRUE(a.flagB && a.fixedPointMath && a.flagC && a.flagD && a.flagE);
    EXPECT_EQ(a.numA, 100);
    EXPECT_EQ(a.numB, 100);
    EXPECT_EQ(a.numC, 0);
    EXPECT_EQ(a.numD, 0);
    EXPECT_EQ(a.parseEdgeLimit, 5000);
    m2_defs::DisposeInstance(ctx);
}

}  // namespace
}  // namespace mirt
