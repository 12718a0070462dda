// The information exports of both families on the minimal lingware.
#include <string>

#include "api/mirt.h"
#include "tests/api/ApiFixture.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

// These tests ask both export families about platform, lingware files, voices, detectable
// languages and modules, and compare the answers. The fixture writes a minimal lingware into a
// temporary directory and loads it into the system, so the low-level calls have something to
// describe, while the high-level ones work from file names or start their own engine on that
// directory. VoiceOut gathers the out-arguments of a voice query and checks what a query without a
// result leaves in them. Out-arguments mostly start with values that no correct answer gives, so
// one that was never written shows up.
struct VoiceOut {
    // The starting values differ from what ExpectDefaults wants in every field: "x" against "", 0
    // against 2 and 4, -1 against 0, and 0 against 1. A query that returns without filling its
    // arguments therefore fails the check.
    char name[MIRT_TEXT_SIZE] = "x";
    char language[MIRT_TEXT_SIZE] = "x";
    int32_t gender = 0, age = 0, rate = -1, available = 0;
    // What a query that found no voice leaves.
    void ExpectDefaults() const {
        EXPECT_STREQ(name, "");
        EXPECT_STREQ(language, "");
        EXPECT_EQ(gender, 2);
        EXPECT_EQ(age, 4);
        EXPECT_EQ(rate, 0);
        EXPECT_EQ(available, 1);
    }
};

class InfoExports : public ApiTest {
protected:
    // The order matters: the base class makes the system, whose context is needed to write the
    // files, and the files must exist before they are loaded. An empty file name loads the
    // directory's mirt.pil. The last Take drops what the set-up printed, so a later Take sees only
    // output of the test itself.
    void SetUp() override {
        ApiTest::SetUp();
        ASSERT_TRUE(lingwrite::WriteMinimalLingware(SystemCtx(), tmp.Entry()));
        ASSERT_EQ(MIRT_LoadLingware(system, tmp.Entry().c_str(), "", &lingware), MIRT_OK) << SystemMessage();
        cap.Take();
    }
    // Reads the status of the API instance, as SystemMessage does for the system. The two are kept
    // apart, so a failed high-level call has to be explained with this one.
    std::string ApiMessage() {
        char msg[MIRT_TEXT_SIZE];
        EXPECT_EQ(MIRT_TTS_GetStatusMessage(api, msg), MIRT_OK);
        return msg;
    }

    testsupport::TempDir tmp;
    MIRT_Lingware lingware = nullptr;
};

TEST_F(InfoExports, BothFamiliesNameTheSamePlatformVersionAndId) {
    char platform[MIRT_TEXT_SIZE], sub[MIRT_TEXT_SIZE];
    int32_t major = -1, minor = -1, revision = -1, id = -1;
    ASSERT_EQ(MIRT_GetSystemInfo(system, platform, &major, &minor, &revision, sub, &id), MIRT_OK);
    EXPECT_STREQ(platform, "Linux");
    EXPECT_EQ(id, 41003);
    char ttsPlatform[MIRT_TEXT_SIZE], ttsSub[MIRT_TEXT_SIZE];
    // Takes major, minor, revision and id, in that order, to be compared with the low-level
    // answer.
    int32_t v[4] = {-1, -1, -1, -1};
    // The engine is not started: the answer needs none.
    ASSERT_EQ(MIRT_TTS_GetEngineInfo(api, ttsPlatform, &v[0], &v[1], &v[2], ttsSub, &v[3]), MIRT_OK) << ApiMessage();
    EXPECT_STREQ(ttsPlatform, "Linux");
    EXPECT_STREQ(ttsSub, sub);
    EXPECT_EQ(v[0], major);
    EXPECT_EQ(v[1], minor);
    EXPECT_EQ(v[2], revision);
    EXPECT_EQ(v[3], 41003);
    // One null among otherwise good arguments is enough for a refusal, and the message names the
    // argument that was null.
    EXPECT_EQ(MIRT_GetSystemInfo(system, platform, &major, nullptr, &revision, sub, &id), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(SystemMessage(), "invalid return argument 'outMinor' (forgotten '&' ?)");
    EXPECT_EQ(MIRT_TTS_GetEngineInfo(nullptr, ttsPlatform, &v[0], &v[1], &v[2], ttsSub, &v[3]),
              MIRT_ERR_SYSTEM_HANDLE);
    cap.Take();
}

TEST_F(InfoExports, LingwareFilesAreFoundAndTheirHeadersRead) {
    char full[MIRT_TEXT_SIZE];
    int32_t found = -1;
    // A null file name stands for mirt.pil, as the full path found below shows. The high-level
    // call after it gives the name in full and finds the same file.
    ASSERT_EQ(MIRT_FindLingwareFile(system, nullptr, tmp.Entry().c_str(), full, &found), MIRT_OK) << SystemMessage();
    EXPECT_EQ(found, 1);
    EXPECT_EQ(std::string(full), tmp.File("mirt.pil"));
    ASSERT_EQ(MIRT_TTS_FindLingwareFile(api, "mirt.pil", tmp.Entry().c_str(), full, &found), MIRT_OK);
    EXPECT_EQ(found, 1);
    // A search that finds nothing is a success: the answer is found == 0 with an emptied path.
    // Reading the header of a missing file, further down, is an error instead.
    EXPECT_EQ(MIRT_FindLingwareFile(system, "none.pil", tmp.Entry().c_str(), full, &found), MIRT_OK);
    EXPECT_EQ(found, 0);
    EXPECT_STREQ(full, "");

    const std::string file = tmp.File("mirt.pil");
    char platform[MIRT_TEXT_SIZE], sub[MIRT_TEXT_SIZE], voices[MIRT_TEXT_SIZE] = "x";
    int32_t major = 0, minor = 0, revision = 0, id = 0, count = -1;
    ASSERT_EQ(MIRT_GetLingwareInfo(system, file.c_str(), platform, &major, &minor, &revision, sub, &id, &count),
              MIRT_OK)
        << SystemMessage();
    // The minimal lingware describes no voices. The low-level family says so with a count of 0,
    // the high-level one with an empty list of names.
    EXPECT_EQ(count, 0);
    ASSERT_EQ(MIRT_TTS_GetLingwareInfo(api, file.c_str(), platform, &major, &minor, &revision, sub, &id, voices),
              MIRT_OK);
    EXPECT_STREQ(voices, "");
    EXPECT_EQ(MIRT_GetLingwareInfo(system, tmp.File("none.pil").c_str(), platform, &major, &minor, &revision, sub,
                                   &id, &count),
              MIRT_ERR_NOT_FOUND);

    // A voice the header does not describe is no error: the defaults.
    VoiceOut v;
    EXPECT_EQ(MIRT_GetLingwareVoiceInfo(system, file.c_str(), 14, v.name, v.language, &v.gender, &v.age, &v.rate,
                                        &v.available),
              MIRT_OK);
    v.ExpectDefaults();
    cap.Take();
}

TEST_F(InfoExports, AVoiceIndexAtTheCountIsRefusedWithTheDefaults) {
    int32_t count = -1;
    // Voice numbers run from 0 to count - 1, so the count itself is the smallest number that must
    // be refused, whatever voices are loaded.
    ASSERT_EQ(MIRT_GetNrOfVoices(system, &count), MIRT_OK);
    VoiceOut v;
    EXPECT_EQ(MIRT_GetVoiceInfo(system, count, v.name, v.language, &v.gender, &v.age, &v.rate, &v.available),
              MIRT_ERR_VOICE_NUMBER);
    EXPECT_EQ(SystemMessage(), "illegal voice number " + std::to_string(count));
    // The arguments are filled with the defaults even though the call failed, so a caller that
    // ignores the status does not read stale values.
    v.ExpectDefaults();
    // The out-arguments are checked from the sample rate on.
    EXPECT_EQ(MIRT_GetVoiceInfo(system, 0, nullptr, v.language, &v.gender, &v.age, nullptr, &v.available),
              MIRT_ERR_ARGUMENT);
    EXPECT_EQ(SystemMessage(), "invalid return argument 'outSampleRate' (forgotten '&' ?)");
    int32_t alphabets = -1;
    // The same bad voice number sets the alphabet count to 0 instead of leaving the -1.
    EXPECT_EQ(MIRT_GetNrOfPhonAlphabets(system, count, &alphabets), MIRT_ERR_VOICE_NUMBER);
    EXPECT_EQ(alphabets, 0);

    // The high-level family answers an index at the count with an empty name.
    ASSERT_EQ(MIRT_TTS_StartupEngine(api, tmp.Entry().c_str(), ""), MIRT_OK) << ApiMessage();
    int32_t ttsCount = -1;
    ASSERT_EQ(MIRT_TTS_GetNrVoices(api, &ttsCount), MIRT_OK);
    EXPECT_EQ(ttsCount, count);
    char voice[MIRT_TEXT_SIZE] = "x";
    EXPECT_EQ(MIRT_TTS_GetVoiceName(api, ttsCount, voice), MIRT_OK);
    EXPECT_STREQ(voice, "");
    // A negative index is answered like one past the end: with success, unlike in the low-level
    // family.
    EXPECT_EQ(MIRT_TTS_GetVoiceName(api, -1, voice), MIRT_OK);
    cap.Take();
}

TEST_F(InfoExports, DetectableLanguagesComeFromTheLoadedDetectionLingware) {
    int32_t count = -1;
    ASSERT_EQ(MIRT_GetNrOfDetectableLanguages(system, &count), MIRT_OK) << SystemMessage();
    ASSERT_EQ(count, 1);
    char language[MIRT_TEXT_SIZE] = "x";
    EXPECT_EQ(MIRT_GetDetectableLanguageInfo(system, 0, language), MIRT_OK);
    EXPECT_STREQ(language, lingwrite::kMinimalLanguage);
    // With one language only index 0 is legal. Index 1 fails with the internal code, not an
    // argument code, and the name from the previous call is wiped.
    EXPECT_EQ(MIRT_GetDetectableLanguageInfo(system, 1, language), MIRT_ERR_INTERNAL);
    EXPECT_EQ(SystemMessage(), "illegal language number 1");
    EXPECT_STREQ(language, "");
    cap.Take();
}

TEST_F(InfoExports, ModulesAndVersionIdsOfALoadedLingware) {
    int32_t modules = -1;
    EXPECT_EQ(MIRT_GetLingwareModuleCount(system, lingware, &modules), MIRT_OK) << SystemMessage();
    EXPECT_EQ(modules, 0);  // only voice lingware has modules
    char name[MIRT_TEXT_SIZE] = "x";
    int32_t found = -1;
    // There are no modules, so index 5 is past the end. This is no error: found is 0 and the name
    // is emptied.
    EXPECT_EQ(MIRT_GetLingwareModuleName(system, lingware, 5, name, &found), MIRT_OK);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(found, 0);

    // An id number and the text expected for it. Number 99, which has no text here, still succeeds
    // with an empty string, so a caller cannot tell it from an id that is empty.
    struct Case {
        int32_t which;
        const char* id;
    };
    // Id 2 of a language-detection lingware is its second name; a voice's ids are empty here.
    for (const Case& k : {Case{2, "de-DE"}, Case{21, ""}, Case{1, ""}, Case{99, ""}}) {
        char id[MIRT_TEXT_SIZE] = "x";
        EXPECT_EQ(MIRT_GetLingwareVersId(system, lingware, k.which, id), MIRT_OK) << k.which;
        EXPECT_STREQ(id, k.id) << k.which;
    }
    // Without a handle the first voice lingware is asked for: there is none.
    char id[MIRT_TEXT_SIZE];
    EXPECT_EQ(MIRT_GetLingwareVersId(system, nullptr, 21, id), MIRT_ERR_INTERNAL);
    EXPECT_EQ(SystemMessage(), "illegal lingware handle used in function call");

    // The address of a local variable is non-null but was never given out as a handle, and it is
    // refused as a bad argument. A null handle, below, takes another path and fails with the
    // internal code.
    MIRT_Lingware foreign = reinterpret_cast<MIRT_Lingware>(&modules);
    EXPECT_EQ(MIRT_GetLingwareModuleCount(system, foreign, &modules), MIRT_ERR_ARGUMENT);
    EXPECT_EQ(SystemMessage(), "invalid lingware handle");
    EXPECT_EQ(MIRT_GetLingwareModuleCount(system, nullptr, &modules), MIRT_ERR_INTERNAL);
    cap.Take();
}

}  // namespace
}  // namespace mirt
