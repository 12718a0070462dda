// The call protocol over the export frame: first error wins, out-argument
// reports, message lengths of both families' getters, warnings, fatal errors.
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "api/MIRTApiCommon.h"
#include "engine/MIRTApplicUtil.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "tests/api/ApiFixture.h"

namespace mirt {
namespace {

namespace Api = MIRTApiCommon;

// A stand-in export with two out-arguments that runs an "engine step" only
// when the checks pass, the way every export is written.
int32_t TwoOutArgs(InstanceContext* ctx, int32_t* a, char* b, bool& engineRan) {
    // The lambda is the body of the call and returns nothing: its outcome travels through the
    // error recorded in the context, which Call turns into the returned status.
    return Api::Call(ctx, "MIRT_Probe", [&](InstanceContext* c) {
        Api::CheckOutArg(c, a, "outFirst");
        Api::CheckOutArg(c, b, "outSecond");
        // Neither check leaves the body by itself, so the code is read once after both. With two
        // null pointers both checks run, and the first error is the one kept.
        if (MIRTApplic::GetErrorCode(c) != 0) return;
        engineRan = true;
        MIRTApplic::PostApiError(c, -102, "MIRT engine not started");
    });
}

using CallProtocol = ApiTest;

TEST_F(CallProtocol, TwoMissingOutArgumentsReportTheFirstOnceAndRunNothing) {
    bool engineRan = false;
    EXPECT_EQ(TwoOutArgs(SystemCtx(), nullptr, nullptr, engineRan), MIRT_ERR_ARGUMENT);
    EXPECT_FALSE(engineRan);
    EXPECT_EQ(SystemMessage(), "invalid return argument 'outFirst' (forgotten '&' ?)");
    // Comparing the whole output, not a part of it, proves that the second missing argument
    // printed nothing.
    EXPECT_EQ(cap.Take(),
              "***** ERROR -901 in function MIRT_Probe: invalid return argument 'outFirst' (forgotten '&' ?)\n");

    // With both given the engine step runs and its error is the status.
    int32_t a = 0;
    char b[4];
    // The -901 of the call before does not stick: this call starts with a clean record, so its
    // checks pass and the -102 posted by the body is returned.
    EXPECT_EQ(TwoOutArgs(SystemCtx(), &a, b, engineRan), MIRT_ERR_ENGINE_STATE);
    EXPECT_TRUE(engineRan);
    EXPECT_EQ(SystemMessage(), "MIRT engine not started");
}

TEST_F(CallProtocol, NullHandlesAreAnsweredWithoutTouchingAnyRecord) {
    // Plants a known error in the system's record, so that any write by the getters below would
    // show as a changed message.
    Api::Call(SystemCtx(), "MIRT_Probe", [](InstanceContext* c) { MIRTApplic::PostApiError(c, -901, "earlier"); });
    char msg[MIRT_TEXT_SIZE] = "x";
    int32_t n = 7;
    EXPECT_EQ(MIRT_GetSystemStatusMessage(nullptr, msg), MIRT_ERR_SYSTEM_HANDLE);
    EXPECT_STREQ(msg, "invalid system handle");
    EXPECT_EQ(MIRT_GetNrSystemWarnings(nullptr, &n), MIRT_ERR_SYSTEM_HANDLE);
    EXPECT_EQ(MIRT_GetEngineStatusMessage(nullptr, msg), MIRT_ERR_ENGINE_HANDLE);
    EXPECT_STREQ(msg, "invalid engine handle");
    // With both handle and buffer null the handle is judged first, hence the handle error and not
    // -901.
    EXPECT_EQ(MIRT_GetEngineStatusMessage(nullptr, nullptr), MIRT_ERR_ENGINE_HANDLE);
    EXPECT_EQ(SystemMessage(), "earlier");
    // A NULL buffer with a live handle is -901 and records nothing either.
    EXPECT_EQ(MIRT_GetSystemStatusMessage(system, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(SystemMessage(), "earlier");
}

TEST_F(CallProtocol, LongMessagesAreCutToEachFamilysLength) {
    // 250 characters exceed the limits of both families, so each getter has to cut.
    const std::string text(250, 'm');
    for (InstanceContext* ctx : {SystemCtx(), ApiCtx()}) {
        EXPECT_EQ(Api::Call(ctx, "MIRT_Probe", [&](InstanceContext* c) { MIRTApplic::PostApiError(c, -9999, text); }),
                  -9999);
    }
    char msg[MIRT_TEXT_SIZE];
    // The filler makes sure that a terminator found later was written by the getter and not left
    // over in the buffer.
    std::memset(msg, 'z', sizeof msg);
    EXPECT_EQ(MIRT_GetSystemStatusMessage(system, msg), MIRT_OK);
    EXPECT_EQ(std::strlen(msg), 199u);
    std::memset(msg, 'z', sizeof msg);
    EXPECT_EQ(MIRT_TTS_GetStatusMessage(api, msg), MIRT_OK);
    EXPECT_EQ(std::strlen(msg), 198u);
    // A length of 198 already puts a terminator at index 198; index 199 must be zero as well, not
    // filler.
    EXPECT_EQ(msg[199], '\0');
}

TEST_F(CallProtocol, ElevenWarningsKeepNineAndTooManyWarnings) {
    EXPECT_EQ(Api::Call(SystemCtx(), "MIRT_Probe",
                        [](InstanceContext* c) {
                            // Warnings 0 to 8 keep their own text, number 9 gives way to the
                            // too-many marker and number 10 is dropped, which makes ten entries.
                            // Warnings alone leave the status at MIRT_OK.
                            for (int32_t i = 0; i < 11; ++i) MIRTOS::Warning(c, 101, "warning %d", {}, {}, {}, i);
                        }),
              MIRT_OK);
    int32_t n = 0;
    EXPECT_EQ(MIRT_GetNrSystemWarnings(system, &n), MIRT_OK);
    EXPECT_EQ(n, 10);
    int32_t code = 0;
    char msg[MIRT_TEXT_SIZE];
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(MIRT_GetSystemWarning(system, i, &code, msg), MIRT_OK);
        EXPECT_EQ(code, 101);
        EXPECT_EQ(std::string(msg), "warning " + std::to_string(i));
    }
    EXPECT_EQ(MIRT_GetSystemWarning(system, 9, &code, msg), MIRT_OK);
    EXPECT_EQ(code, MIRT_WARN_TOO_MANY_WARNINGS);
    EXPECT_STREQ(msg, "too many warnings");
    // An index past the last entry is no error: the call succeeds with code 0 and an empty text.
    EXPECT_EQ(MIRT_GetSystemWarning(system, 10, &code, msg), MIRT_OK);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(msg, "");
    // One output missing: the other is cleared, nothing copied.
    code = 5;
    EXPECT_EQ(MIRT_GetSystemWarning(system, 0, &code, nullptr), MIRT_OK);
    EXPECT_EQ(code, 0);
    // Unlike the status message getter, which answers -901 for a null buffer, this one accepts a
    // null pointer and leaves the record at OK.
    EXPECT_EQ(MIRT_GetNrSystemWarnings(system, nullptr), MIRT_OK);
    EXPECT_EQ(SystemMessage(), "OK");
}

// A heap source that yields null for every request, so that an allocation needing new memory must
// fail.
void FailingHeap(InstanceContext*, void*& p, std::size_t) { p = nullptr; }

TEST_F(CallProtocol, MemoryExhaustionUnwindsToTheExportWithMinus109) {
    InstanceContext* ctx = SystemCtx();
    // Remembered before the call, to show afterwards that the unwinding gave back the copy made in
    // the body.
    void* const top = m2_defs::GetCopyStackTop(ctx);
    bool reached = false;
    const int32_t status = Api::Call(ctx, "MIRT_Probe", [&](InstanceContext* c) {
        MIRTMem::Init(c);
        MIRTMem::SetHeapSource(c, &FailingHeap);
        int32_t len = 0;
        m2_defs::CopyOpenArray(c, "value", len);  // a copy the frame must release
        void* p = nullptr;
        MIRTMem::Select(c, MIRTMem::MemKind::dynamic);
        MIRTMem::Allocate(c, p, 2 * MIRTMem::kDynamicBlockSize);  // more than the blocks the system holds
        // Runs only if Allocate returns; the failure must leave the body at that point, so the
        // flag stays false.
        reached = true;
    });
    EXPECT_EQ(status, MIRT_ERR_MEMORY);
    EXPECT_FALSE(reached);
    EXPECT_EQ(cap.Take().rfind("##### FATAL EXCEPTION -109 in function MIRT_Probe: ", 0), 0u);
    // The body was left before its end, so the frame itself has to restore the copy stack. A top
    // that differs here means the copied "value" leaked.
    EXPECT_EQ(m2_defs::GetCopyStackTop(ctx), top);
    EXPECT_EQ(m2_defs::GetJmpBuf(ctx), nullptr);
    // Takes the failing source out again before the instance is used further.
    MIRTMem::SetHeapSource(ctx, nullptr);
    // The instance stays usable.
    EXPECT_EQ(Api::Call(ctx, "MIRT_Probe", [](InstanceContext*) {}), MIRT_OK);
    EXPECT_EQ(SystemMessage(), "OK");
}

TEST_F(CallProtocol, ANestedCallKeepsTheOuterRecordAndUnwindsOnlyItself) {
    InstanceContext* ctx = SystemCtx();
    int32_t inner = 0;
    bool outerGoesOn = false;
    const int32_t status = Api::Call(ctx, "MIRT_Outer", [&](InstanceContext* c) {
        MIRTOS::Warning(c, 101, "outer warning");
        // As an export called from a host callback: a fatal error ends the inner call only.
        inner = Api::Call(c, "MIRT_Inner", [](InstanceContext* d) { MIRTOS::Halt(d, -9999, "inner fault"); });
        outerGoesOn = true;
    });
    EXPECT_EQ(inner, -9999);
    EXPECT_TRUE(outerGoesOn);
    // The outer body posts no error of its own. Both calls share one record, so the inner fault
    // also becomes the outer status.
    EXPECT_EQ(status, -9999);
    EXPECT_EQ(SystemMessage(), "inner fault");
    int32_t n = 0;
    EXPECT_EQ(MIRT_GetNrSystemWarnings(system, &n), MIRT_OK);
    // The warning given before the nested call is still counted, so entering the inner call did
    // not clear the record.
    EXPECT_EQ(n, 1);
    const std::string out = cap.Take();
    // The report names MIRT_Outer although the fault arose in MIRT_Inner: the nested call keeps
    // the outer function's name.
    EXPECT_NE(out.find("##### FATAL EXCEPTION -9999 in function MIRT_Outer: inner fault\n"), std::string::npos) << out;
    EXPECT_EQ(m2_defs::GetJmpBuf(ctx), nullptr);
}

TEST_F(CallProtocol, NoExceptionLeavesTheFrame) {
    struct Case {
        void (*body)(InstanceContext*);
        int32_t status;
    };
    // An allocation failure maps to the memory status; anything else thrown, even a plain int,
    // maps to the internal one.
    const Case cases[] = {
        {[](InstanceContext*) { throw std::bad_alloc(); }, MIRT_ERR_MEMORY},
        {[](InstanceContext*) { throw std::runtime_error("x"); }, MIRT_ERR_INTERNAL},
        {[](InstanceContext*) { throw 3; }, MIRT_ERR_INTERNAL},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Api::Call(SystemCtx(), "MIRT_Probe", k.body), k.status);
        // A jump buffer left set would point into a frame that has already returned, so it must be
        // null after each throw.
        EXPECT_EQ(m2_defs::GetJmpBuf(SystemCtx()), nullptr);
    }
}

// The Report procedures that return a value give -901. The Check procedures post the error but
// return a usable substitute: 0 for either encoding, 2 for gender, 4 for age. The bodies test
// these return values, the loop tests the status and message.
TEST(Reporting, EveryProcedurePostsItsMessage) {
    struct Case {
        void (*report)(InstanceContext*);
        const char* message;
    };
    const Case cases[] = {
        {[](InstanceContext* c) { Api::ReportInvalidValue(c, 7, "string encoding", "MIRT_X"); },
         "invalid string encoding 7 in function 'MIRT_X'"},
        {[](InstanceContext* c) { Api::ReportInvalidModifier(c, 12, "MIRT_X"); },
         "invalid modifier id 12 in function 'MIRT_X'"},
        {[](InstanceContext* c) { EXPECT_EQ(Api::ReportInvalidLingware(c), -901); }, "invalid lingware handle"},
        {[](InstanceContext* c) { EXPECT_EQ(Api::ReportInvalidEngine(c), -901); }, "invalid engine handle"},
        {[](InstanceContext* c) { EXPECT_EQ(Api::ReportOutputMismatch(c, "MIRT_X"), -901); },
         "mismatch between output type and output file name in function 'MIRT_X'"},
        {[](InstanceContext* c) { EXPECT_EQ(Api::CheckAudioEncoding(c, 3, "MIRT_X"), 0); },
         "invalid audio encoding 3 in function 'MIRT_X'"},
        {[](InstanceContext* c) { EXPECT_EQ(Api::CheckVoiceGender(c, -1, "MIRT_X"), 2); },
         "invalid voice gender -1 in function 'MIRT_X'"},
        {[](InstanceContext* c) { EXPECT_EQ(Api::CheckVoiceAge(c, 5, "MIRT_X"), 4); },
         "invalid voice age 5 in function 'MIRT_X'"},
        {[](InstanceContext* c) { EXPECT_EQ(Api::CheckEncoding(c, 3, "MIRT_X"), 0); },
         "invalid encoding 3 in function 'MIRT_X'"},
    };
    platform::ConsoleCapture cap;
    InstanceContext* ctx = m2_defs::NewInstance();
    // This test has no fixture, so it creates the instance, initializes it inside an export frame
    // before the first Call, and disposes of it at the end.
    ASSERT_EQ(m2_defs::RunExport(ctx, {}, [](InstanceContext* c) { MIRTOS::Init(c); }), 0);
    for (const Case& k : cases) {
        EXPECT_EQ(Api::Call(ctx, "MIRT_X", k.report), -901) << k.message;
        char msg[MIRT_TEXT_SIZE];
        Api::GetStatusText(ctx, msg, sizeof msg);
        EXPECT_STREQ(msg, k.message);
    }
    // Legal values pass unreported.
    EXPECT_EQ(Api::Call(ctx, "MIRT_X",
                        [](InstanceContext* c) {
                            // These values sit right beside the rejected ones: 2 against 3 for
                            // both encodings, 0 against -1 for gender, 4 against 5 for age.
                            EXPECT_EQ(Api::CheckAudioEncoding(c, 2, "MIRT_X"), 2);
                            EXPECT_EQ(Api::CheckVoiceGender(c, 0, "MIRT_X"), 0);
                            EXPECT_EQ(Api::CheckVoiceAge(c, 4, "MIRT_X"), 4);
                            EXPECT_EQ(Api::CheckEncoding(c, 2, "MIRT_X"), 2);
                        }),
              0);
    m2_defs::DisposeInstance(ctx);
}

TEST(Texts, CopyCStringAlwaysTerminatesInsideTheBuffer) {
    char buf[8];
    std::memset(buf, 'z', sizeof buf);
    // Ten characters into eight bytes: seven are copied and the last byte holds the terminator.
    Api::CopyCString(buf, "0123456789", sizeof buf);
    EXPECT_STREQ(buf, "0123456");
    std::memset(buf, 'z', sizeof buf);
    Api::CopyCString(buf, "ab", sizeof buf);
    EXPECT_STREQ(buf, "ab");
    // After the short text "ab" the last byte is zero too, although it held filler before the
    // copy.
    EXPECT_EQ(buf[7], '\0');
    // A null source counts as an empty text.
    Api::CopyCString(buf, nullptr, sizeof buf);
    EXPECT_STREQ(buf, "");
}

TEST(Closure, WordsHoldFlagProcedureAndUserData) {
    int userData = 0;
    void (*proc)() = [] {};
    const Api::ClosureWords w = Api::HostClosure(proc, &userData);
    EXPECT_TRUE(Api::HasHostProc(w));
    EXPECT_EQ(Api::HostProc<void (*)()>(w), proc);
    EXPECT_EQ(Api::HostUserData(w), &userData);
    // The words are joined by OR, so a stray bit in any of these three unused ones makes the
    // result nonzero.
    EXPECT_EQ(w.word[2] | w.word[4] | w.word[5], 0u);
    // The procedure alone decides: user data without one still counts as no host procedure.
    EXPECT_FALSE(Api::HasHostProc(Api::HostClosure(nullptr, &userData)));
}

}  // namespace
}  // namespace mirt
