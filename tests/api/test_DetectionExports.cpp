// Language detection of a low-level engine on the minimal lingware, whose one
// detection module ranks every text.
#include <string>

#include "api/mirt.h"
#include "tests/api/ApiFixture.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

// Checks language detection through the engine exports: MIRT_DetectLanguage ranks a text and gives
// the number of candidates, and MIRT_GetDetectedLanguage then reads one of them by index. SetUp
// writes the minimal lingware to a temporary directory, loads it and only then makes the engine,
// because an engine needs loaded lingware to start. The result stays with the engine between the
// two calls, so detection has to come before the query.
class DetectionExports : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ASSERT_TRUE(lingwrite::WriteMinimalLingware(SystemCtx(), tmp.Entry()));
        MIRT_Lingware lw = nullptr;
        ASSERT_EQ(MIRT_LoadLingware(system, tmp.Entry().c_str(), "", &lw), MIRT_OK);
        ASSERT_EQ(MIRT_NewEngine(system, "", &engine), MIRT_OK) << SystemMessage();
        cap.Take();
    }
    std::string EngineMessage() {
        char msg[MIRT_TEXT_SIZE];
        EXPECT_EQ(MIRT_GetEngineStatusMessage(engine, msg), MIRT_OK);
        return msg;
    }

    testsupport::TempDir tmp;
    MIRT_Engine engine = nullptr;
};

TEST_F(DetectionExports, BothEncodingsGiveTheOneCandidate) {
    static const char16_t utf16[] = {u'H', u'a', 0x00E4, u's', 0};
    struct Case {
        const void* text;
        int32_t encoding;
    };
    // The UTF-16 text holds a character outside ASCII, and the last case has no text at all. A
    // null text is not an error here: it still gives the one candidate at 100 percent.
    for (const Case& c : {Case{"Haus", MIRT_STRING_BYTES}, Case{utf16, MIRT_STRING_UTF16},
                          Case{nullptr, MIRT_STRING_BYTES}}) {
        int32_t count = -1;
        ASSERT_EQ(MIRT_DetectLanguage(engine, c.text, c.encoding, &count), MIRT_OK) << EngineMessage();
        EXPECT_EQ(count, 1);
        // The outputs start with values that detection cannot give, so a call that returned OK
        // without writing them would fail the test.
        char language[MIRT_TEXT_SIZE] = "x";
        int32_t percent = -1;
        EXPECT_EQ(MIRT_GetDetectedLanguage(engine, 0, language, &percent), MIRT_OK);
        EXPECT_STREQ(language, lingwrite::kMinimalLanguage);
        EXPECT_EQ(percent, 100);
    }
}

TEST_F(DetectionExports, BadEncodingsIndicesAndMissingOutputsAreRefused) {
    int32_t count = -1;
    EXPECT_EQ(MIRT_DetectLanguage(engine, "Haus", 2, &count), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid string 2 in function 'MIRT_DetectLanguage'");
    // The count started at -1, so the 0 shows that a refused call clears its output.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(MIRT_DetectLanguage(engine, "Haus", 0, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid return argument 'outNrOfCandidates' (forgotten '&' ?)");
    EXPECT_EQ(MIRT_DetectLanguage(nullptr, "Haus", 0, &count), MIRT_ERR_ENGINE_HANDLE);

    ASSERT_EQ(MIRT_DetectLanguage(engine, "Haus", 0, &count), MIRT_OK);
    char language[MIRT_TEXT_SIZE] = "x";
    int32_t percent = -1;
    // Valid indices run from 0 to count - 1. With one candidate count is 1, so this asks for the
    // first index past the end, and the language and percentage are cleared.
    EXPECT_EQ(MIRT_GetDetectedLanguage(engine, count, language, &percent), MIRT_ERR_INTERNAL);
    EXPECT_EQ(EngineMessage(), "illegal language candidate index 1");
    EXPECT_STREQ(language, "");
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(MIRT_GetDetectedLanguage(engine, -1, language, &percent), MIRT_ERR_INTERNAL);
    // With both outputs missing the message names the language, so that one is checked first.
    EXPECT_EQ(MIRT_GetDetectedLanguage(engine, 0, nullptr, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid return argument 'outLanguage' (forgotten '&' ?)");
    EXPECT_EQ(MIRT_GetDetectedLanguage(engine, 0, language, nullptr), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(EngineMessage(), "invalid return argument 'outProbability' (forgotten '&' ?)");
    cap.Take();
}

}  // namespace
}  // namespace mirt
