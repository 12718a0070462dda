/* A host written in C that links libmirt.so and makes and ends the handles
 * of both families, with the getters' answers to NULL and stale handles, and
 * starts an engine of each family on the lingware in the directory given.
 * With a second directory holding a voice it opens generic, file and device
 * channels of both families, synthesises an item file of corpus units into
 * samples, a marker, phone boundaries and visemes, aborts a long item file
 * and a long text from a second thread, and speaks corpus units through a
 * split server channel's item file and a client channel into a WAV file. */
#include "api/mirt.h"

#include <stdio.h>
#include <string.h>

#include "c_host_channels.h"
#include "c_host_check.h"

int failures = 0;

static void SystemHandles(void) {
    MIRT_System system = NULL;
    char msg[MIRT_TEXT_SIZE];
    int32_t n = -1;
    int32_t code = -1;
    CHECK(MIRT_Initialize(NULL, &system) == MIRT_OK);
    CHECK(system != NULL);
    CHECK(MIRT_GetSystemStatusMessage(system, msg) == MIRT_OK);
    CHECK(strcmp(msg, "OK") == 0);
    CHECK(MIRT_GetNrSystemWarnings(system, &n) == MIRT_OK && n == 0);
    strcpy(msg, "x");
    CHECK(MIRT_GetSystemWarning(system, 0, &code, msg) == MIRT_OK && code == 0 && msg[0] == '\0');
    CHECK(MIRT_GetSystemStatusMessage(system, NULL) == MIRT_ERR_ARGUMENT);

    MIRT_System stale = system;
    CHECK(MIRT_Terminate(&system) == MIRT_OK);
    CHECK(system == NULL);
    /* An ended handle is refused, never read. */
    CHECK(MIRT_GetSystemStatusMessage(stale, msg) == MIRT_ERR_SYSTEM_HANDLE);
    CHECK(strcmp(msg, "invalid system handle") == 0);
    CHECK(MIRT_Terminate(&stale) == MIRT_ERR_SYSTEM_HANDLE);
    CHECK(MIRT_Terminate(&system) == MIRT_OK);
    CHECK(MIRT_Terminate(NULL) == MIRT_OK);
    CHECK(MIRT_Initialize("", NULL) == MIRT_OK);

    CHECK(MIRT_GetSystemStatusMessage(NULL, msg) == MIRT_ERR_SYSTEM_HANDLE);
    CHECK(MIRT_GetEngineStatusMessage(NULL, msg) == MIRT_ERR_ENGINE_HANDLE);
    CHECK(strcmp(msg, "invalid engine handle") == 0);
    CHECK(MIRT_GetNrEngineWarnings(NULL, &n) == MIRT_ERR_ENGINE_HANDLE);
    CHECK(MIRT_GetEngineWarning(NULL, 0, &code, msg) == MIRT_ERR_ENGINE_HANDLE);
}

static void ApiHandles(void) {
    MIRT_TTS_Api api = NULL;
    char msg[MIRT_TEXT_SIZE];
    CHECK(MIRT_TTS_InitAPI(&api) == MIRT_OK);
    CHECK(api != NULL);
    CHECK(MIRT_TTS_GetStatusMessage(api, msg) == MIRT_OK);
    CHECK(strcmp(msg, "OK") == 0);
    CHECK(MIRT_TTS_GetStatusMessage(api, NULL) == MIRT_OK);
    CHECK(MIRT_TTS_TerminateAPI(&api) == MIRT_OK);
    CHECK(api == NULL);
    CHECK(MIRT_TTS_TerminateAPI(&api) == MIRT_OK);
    CHECK(MIRT_TTS_TerminateAPI(NULL) == MIRT_OK);
    CHECK(MIRT_TTS_InitAPI(NULL) == MIRT_OK);
}

/* Lists the system's voices; the minimal lingware detects languages and has none. */
static void ListVoices(MIRT_System system) {
    char platform[MIRT_TEXT_SIZE], sub[MIRT_TEXT_SIZE], name[MIRT_TEXT_SIZE], language[MIRT_TEXT_SIZE];
    int32_t major = 0, minor = 0, revision = 0, id = 0;
    int32_t count = -1, gender = 0, age = 0, rate = 0, available = 0, i;
    CHECK(MIRT_GetSystemInfo(system, platform, &major, &minor, &revision, sub, &id) == MIRT_OK);
    CHECK(strcmp(platform, "Linux") == 0 && id == 41003);
    CHECK(MIRT_GetNrOfVoices(system, &count) == MIRT_OK && count == 0);
    for (i = 0; i < count; ++i) {
        CHECK(MIRT_GetVoiceInfo(system, i, name, language, &gender, &age, &rate, &available) == MIRT_OK);
        printf("voice %d: %s (%s)\n", (int)i, name, language);
    }
    CHECK(MIRT_GetVoiceInfo(system, count, name, language, &gender, &age, &rate, &available) ==
          MIRT_ERR_VOICE_NUMBER);
    CHECK(name[0] == '\0' && gender == 2 && age == 4 && rate == 0 && available == 1);
    CHECK(MIRT_GetNrOfDetectableLanguages(system, &count) == MIRT_OK && count == 1);
    CHECK(MIRT_GetDetectableLanguageInfo(system, 0, language) == MIRT_OK && strcmp(language, "deu") == 0);
}

static void LowLevelEngine(const char* dir) {
    MIRT_System system = NULL;
    MIRT_Lingware lingware = NULL;
    MIRT_Engine engine = NULL;
    char msg[MIRT_TEXT_SIZE];
    CHECK(MIRT_Initialize(dir, &system) == MIRT_OK);
    CHECK(MIRT_NewEngine(system, NULL, &engine) == MIRT_ERR_NO_VOICES && engine == NULL);
    CHECK(MIRT_GetSystemStatusMessage(system, msg) == MIRT_OK);
    CHECK(strcmp(msg, "no lingware available; engine not started") == 0);
    CHECK(MIRT_LoadLingware(system, dir, "", &lingware) == MIRT_OK && lingware != NULL);
    CHECK(MIRT_NewEngine(system, NULL, &engine) == MIRT_OK && engine != NULL);
    ListVoices(system);
    CHECK(MIRT_CloseEngine(system, NULL) == MIRT_ERR_ARGUMENT);
    CHECK(MIRT_CloseEngine(system, &engine) == MIRT_OK && engine == NULL);
    CHECK(MIRT_UnloadLingware(system, &lingware) == MIRT_OK && lingware == NULL);
    /* An engine left open is closed by the termination. */
    CHECK(MIRT_LoadLingware(system, dir, NULL, &lingware) == MIRT_OK);
    CHECK(MIRT_NewEngine(system, "", &engine) == MIRT_OK);
    CHECK(MIRT_Terminate(&system) == MIRT_OK && system == NULL);
}

static void HighLevelEngine(const char* dir) {
    MIRT_TTS_Api api = NULL;
    MIRT_TTS_Api lingware = NULL;
    int32_t count = -1;
    char voice[MIRT_TEXT_SIZE] = "x";
    CHECK(MIRT_TTS_InitAPI(&api) == MIRT_OK);
    CHECK(MIRT_TTS_StartupEngine(api, dir, "") == MIRT_OK);
    CHECK(MIRT_TTS_StartupEngine(api, dir, "") == MIRT_ERR_ENGINE_STATE);
    CHECK(MIRT_TTS_GetNrVoices(api, &count) == MIRT_OK && count == 0);
    CHECK(MIRT_TTS_GetVoiceName(api, count, voice) == MIRT_OK && voice[0] == '\0');
    CHECK(MIRT_TTS_ShutdownEngine(api) == MIRT_OK);
    CHECK(MIRT_TTS_LoadLingware(dir, NULL, &lingware) == MIRT_OK && lingware != NULL);
    CHECK(MIRT_TTS_StartupEngineWithLingware(api, lingware) == MIRT_OK);
    CHECK(MIRT_TTS_UnloadLingware(&lingware) == MIRT_ERR_ENGINE_STATE);
    CHECK(MIRT_TTS_ShutdownEngine(api) == MIRT_OK);
    CHECK(MIRT_TTS_UnloadLingware(&lingware) == MIRT_OK && lingware == NULL);
    CHECK(MIRT_TTS_TerminateAPI(&api) == MIRT_OK && api == NULL);
}

int main(int argc, char** argv) {
    SystemHandles();
    ApiHandles();
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: c_host LINGWARE_DIR/ [VOICE_DIR/]\n");
        return 2;
    }
    LowLevelEngine(argv[1]);
    HighLevelEngine(argv[1]);
    if (argc == 3) ChannelScenario(argv[2]);
    if (failures != 0) return 1;
    puts("C host ok");
    return 0;
}
