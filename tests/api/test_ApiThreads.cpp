// API instances in threads of their own, on the same lingware files at once.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "api/mirt.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

// Everything one instance answered, as text.
std::vector<std::string> Session(const std::string& dir, std::latch& start) {
    platform::ConsoleCapture cap;
    std::vector<std::string> answers;
    // Each answer is taken after its call has run.
    auto note = [&](MIRT_Status status, auto describe) { answers.push_back(std::to_string(status) + " " + describe()); };
    // These buffers and numbers are shared by all the calls below, so an answer can also carry
    // text that an earlier call left. Both sessions make the same calls in the same order, so such
    // leftovers match too.
    char text[MIRT_TEXT_SIZE], sub[MIRT_TEXT_SIZE], voices[MIRT_TEXT_SIZE];
    int32_t a = 0, b = 0, c = 0, d = 0;
    auto none = [] { return std::string(); };
    auto texts = [&] { return std::string(text) + "|" + sub + "|" + voices; };
    auto numbers = [&] { return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                                std::to_string(d); };
    MIRT_TTS_Api api = nullptr;
    note(MIRT_TTS_InitAPI(&api), none);
    // Waits until both threads have an API instance, so the engine startups and file reads that
    // follow can overlap. The latch counts two, so a lone session would block here.
    start.arrive_and_wait();
    note(MIRT_TTS_StartupEngine(api, dir.c_str(), ""), none);
    // The engine info call fills no voices buffer, yet texts() reads all three, so this one must
    // be a valid string first.
    voices[0] = '\0';
    note(MIRT_TTS_GetEngineInfo(api, text, &a, &b, &c, sub, &d), [&] { return texts() + numbers(); });
    note(MIRT_TTS_GetNrVoices(api, &a), numbers);
    note(MIRT_TTS_GetVoiceName(api, 0, text), texts);
    note(MIRT_TTS_FindLingwareFile(api, "", dir.c_str(), text, &a), [&] { return texts() + numbers(); });
    // The file name is appended directly, so dir must end in a separator.
    note(MIRT_TTS_GetLingwareInfo(api, (dir + "mirt.pil").c_str(), text, &a, &b, &c, sub, &d, voices),
         [&] { return texts() + numbers(); });
    note(MIRT_TTS_GetLingwareVersId(api, 21, text), texts);
    note(MIRT_TTS_GetStatusMessage(api, text), texts);
    note(MIRT_TTS_ShutdownEngine(api), none);
    note(MIRT_TTS_TerminateAPI(&api), none);

    MIRT_System system = nullptr;
    MIRT_Lingware lw = nullptr;
    MIRT_Engine engine = nullptr;
    // The same thread now goes through the other handle family on the same directory, after its
    // API instance has ended.
    note(MIRT_Initialize(dir.c_str(), &system), none);
    note(MIRT_LoadConfiguration(system, lingwrite::kMinimalConfig, &lw), none);
    note(MIRT_NewEngine(system, "", &engine), none);
    note(MIRT_GetNrOfDetectableLanguages(system, &a), numbers);
    note(MIRT_GetDetectableLanguageInfo(system, 0, text), texts);
    note(MIRT_CloseEngine(system, &engine), none);
    note(MIRT_Terminate(&system), none);
    return answers;
}

TEST(ApiThreads, TwoInstancesOnTheSameFilesAnswerAlike) {
    testsupport::TempDir tmp;
    ASSERT_TRUE(lingwrite::WriteMinimalLingware(tmp.Entry()));
    std::latch start(2);
    std::vector<std::string> first, second;
    std::thread t1([&] { first = Session(tmp.Entry(), start); });
    std::thread t2([&] { second = Session(tmp.Entry(), start); });
    t1.join();
    t2.join();
    // Each thread fills its own vector, and both are joined before this comparison reads them.
    EXPECT_EQ(first, second);
    // Guards the fixed indexes below: 1 is the engine startup, 2 the engine info.
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(first[1], "0 ");
    EXPECT_EQ(first[2].rfind("0 Linux|", 0), 0u) << first[2];
    // The last three answers are language info, engine close and terminate, so size minus 3 picks
    // the language info.
    EXPECT_EQ(first[first.size() - 3].rfind(std::string("0 ") + lingwrite::kMinimalLanguage + "|", 0), 0u);
}

}  // namespace
}  // namespace mirt
