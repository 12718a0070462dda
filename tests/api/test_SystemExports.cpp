// The low-level console, text-file, file-name and law exports, and the
// process's interrupt handler.
#include <atomic>
#include <csignal>
#include <fstream>
#include <string>

#include "api/MIRTApiCommon.h"
#include "api/mirt.h"
#include "api/mirtapi.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDConv.h"
#include "runtime/SDInOut.h"
#include "tests/api/ApiFixture.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

// Checks the low-level exports on two handles: the system handle from the base fixture and an
// engine handle built here without lingware. Handles that are null, of another kind, owned by
// another system or already closed are expected to be refused with an error code. Text files go
// through open, read and close, where a separate done flag reports success or the end of the file.
// The interrupt test uses file-level counters, since the installed handler belongs to the whole
// process and receives nothing but the signal number.
class SystemExports : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        InstanceContext* ctx = nullptr;
        // Builds a bare engine instance with three modules initialised, which is enough for the
        // mapping and law calls. A return value of 0 means it was made.
        ASSERT_EQ(MIRTApiCommon::NewHandleInstance(MIRTHandles::HandleKind::Engine, [](InstanceContext* c) {
            mirtapi::Init(c);
            MIRTOS::Init(c);
            SDInOut::Init(c);
        }, ctx), 0);
        engine = static_cast<MIRT_Engine>(const_cast<void*>(MIRTHandles::HandleOf(ctx)));
    }
    void TearDown() override {
        InstanceContext* ctx = InstanceOf(engine, MIRTHandles::HandleKind::Engine);
        // The claim is taken on the instance before it is ended and is handed to the call that
        // ends it.
        m2_defs::CallClaim claim(ctx);
        MIRTApiCommon::EndHandleInstance(claim, ctx, "test", [](InstanceContext*) { return true; });
        // The base tear-down runs last, in the reverse order of SetUp.
        ApiTest::TearDown();
    }
    std::string Write(const std::string& leaf, const std::string& bytes) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before its path is returned. Binary mode keeps "\r\n" as written.
        std::ofstream(tmp.File(leaf), std::ios::binary) << bytes;
        return tmp.File(leaf);
    }

    MIRT_Engine engine = nullptr;
    testsupport::TempDir tmp;
};

TEST_F(SystemExports, PlatformCharactersAndMissingOutArguments) {
    char eol = 0, delim = 0;
    EXPECT_EQ(MIRT_EOL(system, &eol), MIRT_OK);
    EXPECT_EQ(eol, '\n');
    EXPECT_EQ(MIRT_PathDelimiter(system, &delim), MIRT_OK);
    EXPECT_EQ(delim, '/');
    EXPECT_EQ(MIRT_EOL(nullptr, &eol), MIRT_ERR_SYSTEM_HANDLE);
    // The handle is live but of another kind, so it is refused just like a null one.
    EXPECT_EQ(MIRT_PathDelimiter(reinterpret_cast<MIRT_System>(api), &delim), MIRT_ERR_SYSTEM_HANDLE);
    EXPECT_EQ(MIRT_EOL(system, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(SystemMessage(), "invalid return argument 'outEOL' (forgotten '&' ?)");
}

TEST_F(SystemExports, TextFilesAreReadLineByLineAndEndWithDoneZero) {
    // Covers three line endings: "\r\n", which is stripped whole, a plain "\n", and a last line
    // with none.
    const std::string name = Write("t.txt", "first\r\nsecond line\nlast");
    MIRT_TextFile file = nullptr;
    int32_t done = -1;
    ASSERT_EQ(MIRT_OpenText(system, name.c_str(), &file, &done), MIRT_OK);
    ASSERT_EQ(done, 1);
    ASSERT_NE(file, nullptr);
    char line[MIRT_TEXT_SIZE];
    struct Expected {
        int32_t size;
        const char* text;
        int32_t done;
    };
    // A buffer of 7 keeps 6 bytes of "second line"; what was cut is not read again.
    for (const Expected& e : {Expected{MIRT_TEXT_SIZE, "first", 1}, Expected{7, "second", 1},
                              Expected{MIRT_TEXT_SIZE, "last", 1}, Expected{MIRT_TEXT_SIZE, "", 0}}) {
        // The status is MIRT_OK even at the end of the file, so a read loop has to test done. The
        // last line still gives 1; the read after it gives 0 and an empty text.
        EXPECT_EQ(MIRT_ReadLine(system, file, line, e.size, &done), MIRT_OK);
        EXPECT_STREQ(line, e.text);
        EXPECT_EQ(done, e.done);
    }
    EXPECT_EQ(MIRT_CloseText(system, &file), MIRT_OK);
    EXPECT_EQ(file, nullptr);
}

TEST_F(SystemExports, BadSizesAndForeignOrClosedTextFilesAreRefused) {
    const std::string name = Write("t.txt", "x\n");
    MIRT_TextFile file = nullptr;
    int32_t done = 0;
    ASSERT_EQ(MIRT_OpenText(system, name.c_str(), &file, &done), MIRT_OK);
    // Known content, so that the check after the loop shows the refused sizes wrote nothing into
    // the buffer.
    char line[4] = "abc";
    for (int32_t size : {0, -5}) {
        EXPECT_EQ(MIRT_ReadLine(system, file, line, size, &done), MIRT_ERR_ARGUMENT);
        EXPECT_EQ(SystemMessage(), "invalid buffer size " + std::to_string(size) + " in function 'MIRT_ReadLine'");
        EXPECT_EQ(MIRT_ReadCmdLine(system, "> ", line, size), MIRT_ERR_ARGUMENT);
    }
    EXPECT_STREQ(line, "abc");
    EXPECT_EQ(MIRT_ReadLine(system, file, line, 4, nullptr), MIRT_ERR_ARGUMENT);

    // A file another system opened is not this one's.
    MIRT_System other = nullptr;
    ASSERT_EQ(MIRT_Initialize("", &other), MIRT_OK);
    EXPECT_EQ(MIRT_ReadLine(other, file, line, 4, &done), MIRT_ERR_ARGUMENT);
    char msg[MIRT_TEXT_SIZE];
    MIRT_GetSystemStatusMessage(other, msg);
    EXPECT_STREQ(msg, "invalid text file handle");
    EXPECT_EQ(MIRT_CloseText(other, &file), MIRT_ERR_ARGUMENT);
    // A refused close leaves the caller's handle as it was, so the owning system can still close
    // the file below.
    EXPECT_NE(file, nullptr);
    MIRT_Terminate(&other);

    // Closing clears the variable it is given, so a copy is needed to try the old handle again.
    MIRT_TextFile closed = file;
    ASSERT_EQ(MIRT_CloseText(system, &file), MIRT_OK);
    EXPECT_EQ(MIRT_ReadLine(system, closed, line, 4, &done), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(MIRT_CloseText(system, &closed), MIRT_ERR_ARGUMENT);
    cap.Take();
}

TEST_F(SystemExports, ATextFileLeftOpenIsClosedWithItsSystem) {
    const std::string name = Write("t.txt", "x\n");
    MIRT_TextFile file = nullptr;
    int32_t done = 0;
    ASSERT_EQ(MIRT_OpenText(system, name.c_str(), &file, &done), MIRT_OK);
    // Counted with the file open, so that ending the system must bring the number down by exactly
    // one.
    const int before = testsupport::OpenDescriptorCount();
    MIRT_Terminate(&system);
    EXPECT_EQ(testsupport::OpenDescriptorCount(), before - 1);
}

TEST_F(SystemExports, AMissingTextFileGivesDoneZeroAndNoHandle) {
    // A non-null filler, here the variable's own address, proves that the call itself sets the
    // handle to null. The -1 in done serves the same purpose.
    MIRT_TextFile file = reinterpret_cast<MIRT_TextFile>(&file);
    int32_t done = -1;
    MIRT_OpenText(system, tmp.File("none.txt").c_str(), &file, &done);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(done, 0);
    cap.Take();
}

TEST_F(SystemExports, SystemMappingsRedirectTheSystemsOpens) {
    const std::string real = Write("real.txt", "mapped\n");
    ASSERT_EQ(MIRT_SetSystemFileNameMapping(system, "alias.txt", real.c_str()), MIRT_OK);
    MIRT_TextFile file = nullptr;
    int32_t done = 0;
    ASSERT_EQ(MIRT_OpenText(system, "alias.txt", &file, &done), MIRT_OK);
    ASSERT_EQ(done, 1);
    char line[MIRT_TEXT_SIZE];
    EXPECT_EQ(MIRT_ReadLine(system, file, line, MIRT_TEXT_SIZE, &done), MIRT_OK);
    EXPECT_STREQ(line, "mapped");
    MIRT_CloseText(system, &file);

    EXPECT_EQ(MIRT_DeleteSystemFileNameMapping(system, "alias.txt", real.c_str()), MIRT_OK);
    MIRT_OpenText(system, "alias.txt", &file, &done);
    // With the mapping gone the name is taken literally, and no alias.txt exists.
    EXPECT_EQ(done, 0);
    EXPECT_EQ(MIRT_SetSystemFileNameMapping(nullptr, "a", "b"), MIRT_ERR_SYSTEM_HANDLE);
    EXPECT_EQ(MIRT_SetEngineFileNameMapping(nullptr, "a", "b"), MIRT_ERR_ENGINE_HANDLE);
    EXPECT_EQ(MIRT_SetEngineFileNameMapping(engine, "a", nullptr), MIRT_OK);
    EXPECT_EQ(MIRT_DeleteEngineFileNameMapping(engine, "a", nullptr), MIRT_OK);
    cap.Take();
}

TEST_F(SystemExports, WriteMsgPrintsTheFormattedTextWithNullTextsEmpty) {
    // Three texts come first and three numbers after them, each used in order by its own kind of
    // placeholder. The format has two %s and two %d, so the third text and the final 0 go unused.
    EXPECT_EQ(MIRT_WriteMsg(system, "%s|%s|%d %d\n", "a", nullptr, nullptr, 7, -2, 0), MIRT_OK);
    EXPECT_EQ(cap.Take(), "a||7 -2\n");
}

TEST_F(SystemExports, LawConversionsWorkInPlaceOnAnEngine) {
    int16_t mu[3] = {0, 1000, -1000};
    int16_t a[3] = {0, 1000, -1000};
    ASSERT_EQ(MIRT_LinToULaw(engine, mu, 3), MIRT_OK);
    ASSERT_EQ(MIRT_LinToALaw(engine, a, 3), MIRT_OK);
    InstanceContext* ctx = InstanceOf(engine, MIRTHandles::HandleKind::Engine);
    // The conversion overwrites its input, so the original samples are kept separately for the
    // comparison.
    const int16_t in[3] = {0, 1000, -1000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mu[i], SDConv::EncodeMuLaw(ctx, in[i]));
        EXPECT_EQ(a[i], SDConv::EncodeALaw(ctx, in[i]));
    }
    // A count of 0 is valid and does nothing, while a negative count or a null buffer is refused.
    EXPECT_EQ(MIRT_LinToULaw(engine, mu, 0), MIRT_OK);
    EXPECT_EQ(MIRT_LinToULaw(engine, mu, -1), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(MIRT_LinToALaw(engine, nullptr, 2), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(MIRT_LinToULaw(nullptr, mu, 3), MIRT_ERR_ENGINE_HANDLE);
    EXPECT_EQ(MIRT_LinToALaw(reinterpret_cast<MIRT_Engine>(system), mu, 3), MIRT_ERR_ENGINE_HANDLE);
    cap.Take();
}

// Atomic and at file level, because the handler is a plain function without a user pointer.
std::atomic<int> interrupts{0};
std::atomic<int> lastSignal{0};
// Stores the number before raising the count, so whoever sees the new count also sees the signal
// that belongs to it.
void OnInterrupt(int signal) {
    lastSignal = signal;
    ++interrupts;
}

TEST_F(SystemExports, AnInterruptReachesTheHostOnceThroughTheNextCall) {
    interrupts = 0;
    // Accepted without a handle, as the handler is set for the process and not for one instance.
    EXPECT_EQ(MIRT_InstallUserInterrupt(nullptr, &OnInterrupt), MIRT_OK);
    ASSERT_EQ(std::raise(SIGINT), 0);
    // raise() returns after the signal has been handled, so a count of 0 here means the host
    // function was put off, not that it is still to race in.
    EXPECT_EQ(interrupts, 0);  // the signal itself only records it
    char ch = 0;
    // The API handle's instance is another one; it still sees the interrupt.
    MIRT_System second = nullptr;
    ASSERT_EQ(MIRT_Initialize("", &second), MIRT_OK);
    EXPECT_EQ(MIRT_EOL(system, &ch), MIRT_OK);
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(lastSignal, 2);
    // The second call finds nothing pending: one signal is delivered once, however many calls
    // follow.
    EXPECT_EQ(MIRT_EOL(system, &ch), MIRT_OK);
    EXPECT_EQ(interrupts, 1);
    // Ending an instance leaves the handler installed for the others.
    MIRT_Terminate(&second);
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_EQ(MIRT_PathDelimiter(system, &ch), MIRT_OK);
    EXPECT_EQ(interrupts, 2);
    // A null handler uninstalls it, so that later tests in the same process are not affected.
    EXPECT_EQ(MIRT_InstallUserInterrupt(nullptr, nullptr), MIRT_OK);
}

}  // namespace
}  // namespace mirt
