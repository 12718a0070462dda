/*
 * Exercises the error record of an instance: how errors, fatal errors and warnings are stored,
 * printed and turned into status codes. Some tests run a lambda through RunExport, which opens an
 * error context, gives Halt a frame to unwind to and returns the recorded code; others call the
 * routines directly. Record, context depth and frame belong to the instance, so they carry over
 * from one call to the next within a test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <new>
#include <stdexcept>
#include <string>

#include "runtime/MIRTOS.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/ErrorText.h"

namespace mirt {
namespace {

class ErrorRecord : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTOS::Init(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    std::string Message() { return testsupport::ErrorMessage(ctx); }

    InstanceContext* ctx = nullptr;
    // Take returns what was printed since the previous Take, so each check sees just its own
    // lines.
    platform::ConsoleCapture cap;
};

TEST_F(ErrorRecord, FirstErrorOfTheCallWinsAndIsPrintedOnce) {
    int32_t status = m2_defs::RunExport(ctx, "F", [](InstanceContext* c) {
        // The string arguments come before the integer: the two {} fill unused string places so
        // that 7 reaches %d.
        MIRTOS::RaiseError(c, -123, "%s number %d", "text", {}, {}, 7);
        MIRTOS::RaiseError(c, -124, "second");
        MIRTOS::RaiseError(c, 0, "ignored");
    });
    EXPECT_EQ(status, -123);
    EXPECT_EQ(Message(), "text number 7");
    EXPECT_EQ(cap.Take(), "***** ERROR -123 in function F: text number 7\n");

    // The next outermost context clears the record.
    status = m2_defs::RunExport(ctx, "G", [](InstanceContext*) {});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Message(), "OK");
}

TEST_F(ErrorRecord, FatalOverwritesErrorAndUnwinds) {
    bool reached = false;
    int32_t status = m2_defs::RunExport(ctx, "F", [&](InstanceContext* c) {
        MIRTOS::RaiseError(c, -123, "plain");
        // A fatal error replaces the recorded -123, unlike a second plain error, and control
        // leaves the lambda here.
        MIRTOS::Halt(c, -109, "out of %s", "memory");
        reached = true;
    });
    EXPECT_FALSE(reached);
    EXPECT_EQ(status, -109);
    bool fatal = false;
    int32_t code = 0, extra = 0;
    char fn[100], msg[1000];
    MIRTOS::GetErrorInfo(ctx, fatal, code, fn, sizeof fn, msg, sizeof msg, extra);
    EXPECT_TRUE(fatal);
    EXPECT_EQ(code, -109);
    EXPECT_EQ(extra, -1);
    EXPECT_STREQ(fn, "F");
    EXPECT_STREQ(msg, "out of memory");
    // The export's context end after the unwind prints no mismatch line.
    EXPECT_EQ(cap.Take(), "***** ERROR -123 in function F: plain\n##### FATAL EXCEPTION -109 in function F: out of memory\n");
    // The unwind must also close the context. A depth left at 1 would make the next export a
    // nested one, and the old record would stay.
    EXPECT_EQ(m2_defs::Runtime(ctx).contextDepth, 0);
}

TEST_F(ErrorRecord, HaltWithCodeZeroReturns) {
    bool reached = false;
    int32_t status = m2_defs::RunExport(ctx, "F", [&](InstanceContext* c) {
        MIRTOS::Halt(c, 0, "nothing");
        reached = true;
    });
    EXPECT_TRUE(reached);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cap.Take(), "");
}

TEST_F(ErrorRecord, InnerContextKeepsTheExportName) {
    m2_defs::RunExport(ctx, "MIRT_TTS_SynthString", [](InstanceContext* c) {
        int32_t id = 0;
        // The id received here has to go back to EndErrorContext. Messages show the outermost
        // name, so this inner one does not appear.
        MIRTOS::BeginErrorContext(c, "MIRTApplic.StartupEngine", id);
        MIRTOS::RaiseError(c, -102, "not started");
        MIRTOS::EndErrorContext(c, id);
    });
    EXPECT_EQ(cap.Take(), "***** ERROR -102 in function MIRT_TTS_SynthString: not started\n");
}

TEST_F(ErrorRecord, NoFunctionNameLeavesThePartOut) {
    MIRTOS::RaiseError(ctx, -5, "bare");
    MIRTOS::Warning(ctx, 101, "cut");
    EXPECT_EQ(cap.Take(), "***** ERROR -5: bare\n----- WARNING 101: cut\n");
}

TEST_F(ErrorRecord, ElevenWarningsKeepTenWithTooManyLast) {
    m2_defs::RunExport(ctx, "W", [](InstanceContext* c) {
        // Gives codes 901 to 911. The first nine keep their own entries at index 0 to 8; the tenth
        // place goes to the 9999 notice, so 910 and 911 are both lost.
        for (int32_t i = 1; i <= 11; ++i) MIRTOS::Warning(c, 900 + i, "warning %d", {}, {}, {}, i);
        MIRTOS::Warning(c, 0, "ignored");
    });
    EXPECT_EQ(MIRTOS::GetWarningCount(ctx), 10);
    int32_t code = 0;
    char msg[1000];
    MIRTOS::GetWarning(ctx, 8, code, msg, sizeof msg);
    EXPECT_EQ(code, 909);
    EXPECT_STREQ(msg, "warning 9");
    MIRTOS::GetWarning(ctx, 9, code, msg, sizeof msg);
    EXPECT_EQ(code, 9999);
    EXPECT_STREQ(msg, "too many warnings");
    // The indexes just outside 0 to 9 give code 0 and an empty text, overwriting what the previous
    // call left in code and msg.
    for (int32_t index : {-1, 10}) {
        MIRTOS::GetWarning(ctx, index, code, msg, sizeof msg);
        EXPECT_EQ(code, 0);
        EXPECT_STREQ(msg, "");
    }
    const std::string out = cap.Take();
    EXPECT_NE(out.find("----- WARNING 9999 in function W: too many warnings\n"), std::string::npos);
    EXPECT_EQ(out.find("warning 11"), std::string::npos);
    EXPECT_EQ(out.find("warning 10"), std::string::npos);
}

TEST_F(ErrorRecord, LongMessagesAreCut) {
    const std::string longText(1200, 'x');
    m2_defs::RaiseError(ctx, -1, longText);
    EXPECT_EQ(std::string(m2_defs::Runtime(ctx).error.message), std::string(999, 'x'));
    m2_defs::SetErrorInfo(ctx, 0, -2, std::string(150, 'f'), "m", 0);
    EXPECT_EQ(std::string(m2_defs::Runtime(ctx).error.funcName), std::string(99, 'f'));
    // The ModPAL copy keeps at most len - 1 characters.
    bool fatal = true;
    int32_t code = 0, extra = 1;
    char fn[5], msg[2];
    ModPAL::GetErrorInfo(ctx, fatal, code, fn, sizeof fn, msg, sizeof msg, extra);
    EXPECT_FALSE(fatal);
    EXPECT_EQ(code, -2);
    EXPECT_STREQ(fn, "ffff");
    EXPECT_STREQ(msg, "m");
}

TEST_F(ErrorRecord, UnmatchedContextEndIsReportedAndRepaired) {
    int32_t id = 0;
    m2_defs::BeginErrorContext(ctx, "F", id, false);
    m2_defs::EndErrorContext(ctx, id);
    EXPECT_EQ(cap.Take(), "");
    // No context is open, so the depth has to stay at 0 and not go negative.
    m2_defs::EndErrorContext(ctx, 1);  // more ends than beginnings
    EXPECT_EQ(cap.Take(), "***** ERROR: non-matching Begin/EndErrorContext\n");
    EXPECT_EQ(m2_defs::Runtime(ctx).contextDepth, 0);

    int32_t outer = 0, inner = 0;
    m2_defs::BeginErrorContext(ctx, "F", outer, false);
    m2_defs::BeginErrorContext(ctx, "G", inner, false);
    // The depth goes from 2 to 0, not to 1: ending the outer context closes the inner one too.
    m2_defs::EndErrorContext(ctx, outer);  // skips the inner end
    EXPECT_EQ(cap.Take(), "***** ERROR: non-matching Begin/EndErrorContext\n");
    EXPECT_EQ(m2_defs::Runtime(ctx).contextDepth, 0);
}

TEST_F(ErrorRecord, NestedExportKeepsOuterRecordAndFrame) {
    int32_t inner = 0;
    int32_t outer = m2_defs::RunExport(ctx, "Outer", [&](InstanceContext* c) {
        void* frame = m2_defs::GetJmpBuf(c);
        inner = m2_defs::RunExport(c, "Inner", [](InstanceContext* c2) { MIRTOS::RaiseError(c2, -111, "inner"); });
        // A nested export must leave the outer frame in place when it returns, or a later Halt in
        // the outer lambda could not unwind to it.
        EXPECT_EQ(m2_defs::GetJmpBuf(c), frame);
        // Dropped, as the shared record already holds -111; that is also why outer returns -111.
        MIRTOS::RaiseError(c, -112, "outer");
    });
    EXPECT_EQ(inner, -111);
    EXPECT_EQ(outer, -111);
    EXPECT_EQ(cap.Take(), "***** ERROR -111 in function Outer: inner\n");
    EXPECT_EQ(m2_defs::GetJmpBuf(ctx), nullptr);
}

TEST_F(ErrorRecord, ForeignExceptionsBecomeStatusCodes) {
    // Memory exhaustion gets its own code, -109; the runtime_error in the next line falls to
    // -9999. Both are printed as fatal.
    EXPECT_EQ(m2_defs::RunExport(ctx, "A", [](InstanceContext*) { throw std::bad_alloc(); }), -109);
    EXPECT_EQ(m2_defs::RunExport(ctx, "B", [](InstanceContext*) { throw std::runtime_error("x"); }), -9999);
    const std::string out = cap.Take();
    EXPECT_NE(out.find("##### FATAL EXCEPTION -109 in function A: "), std::string::npos);
    EXPECT_NE(out.find("##### FATAL EXCEPTION -9999 in function B: "), std::string::npos);
    EXPECT_EQ(m2_defs::Runtime(ctx).contextDepth, 0);
}

TEST(ErrorRecordDeathTest, FatalWithoutFrameEndsTheProcess) {
    // Runs the dying statement in a freshly started copy of the test program instead of a bare
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Halt is called outside RunExport here, so there is no frame to unwind to and the process
    // ends after both lines.
    EXPECT_DEATH(
        {
            dup2(2, 1);  // the console is standard output; the death test reads standard error
            InstanceContext* ctx = m2_defs::NewInstance();
            m2_defs::Halt(ctx, -1, "no frame");
        },
        "##### FATAL EXCEPTION -1: no frame\n##### longjmp with illegal environment\n");
}

}  // namespace
}  // namespace mirt
