/* A host written in C that calls every export of the low-level family at
 * least once, from a table of calls with the status each must give, on the
 * lingware in the directory given (which has no voices: channel calls go to a
 * channel that is not live). The export list given second must name no
 * low-level export the table lacks. */
#include "api/mirt.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "c_host_check.h"

int failures = 0;

/* --- what the calls work on ------------------------------------------------- */

static char dir[512];
static char inputFile[600];
static MIRT_System sys;
static MIRT_Engine engine;
static MIRT_Lingware lingware;
static MIRT_Lingware config;
static MIRT_Channel channel; /* stays NULL: no voice, no channel */
static MIRT_Channel newChannel;
static MIRT_TextFile textFile;
static char text[MIRT_TEXT_SIZE];
static char text2[MIRT_TEXT_SIZE];
static char fullName[MIRT_TEXT_SIZE];
static int32_t n1, n2, n3, n4, n5;
static int32_t negative = -1;
static char eol, delim;
static char cmdLine[MIRT_TEXT_SIZE], lineRead[MIRT_TEXT_SIZE], language[MIRT_TEXT_SIZE];
static char voiceValue[MIRT_TEXT_SIZE] = "x";
static int32_t speedValue = -1;
static int16_t samples[4] = {0, 1000, -1000, 32767};
static uint8_t bytes[8];
static MIRT_SamplesProc samplesProc;
static MIRT_PosMarkerProc markerProc;
static MIRT_VisemeProc visemeProc;
static void* userData;
static volatile int interrupts = 0;

static void OnInterrupt(int signal) {
    if (signal == 2) ++interrupts;
}
static MIRT_Status Decoder(MIRT_Engine e, MIRT_Channel c, const char* file, const char* ending, void* data) {
    (void)e, (void)c, (void)file, (void)ending, (void)data;
    return MIRT_OK;
}
/* Raises the interrupt signal; the handler installed only records it. */
static MIRT_Status RaiseInterrupt(void) {
    return raise(SIGINT) == 0 ? MIRT_OK : MIRT_ERR_INTERNAL;
}

/* --- the table ---------------------------------------------------------------- */
/* X(tag, export, expected status, arguments): the calls in the order they run. */
#define CALLS(X)                                                                                                      \
    X(init_null, MIRT_Initialize, MIRT_OK, ("", NULL))                                                                \
    X(init, MIRT_Initialize, MIRT_OK, (dir, &sys))                                                                    \
    X(sysinfo, MIRT_GetSystemInfo, MIRT_OK, (sys, text, &n1, &n2, &n3, text2, &n4))                                   \
    X(find, MIRT_FindLingwareFile, MIRT_OK, (sys, "mirt.pil", dir, fullName, &n1))                                    \
    X(lwinfo, MIRT_GetLingwareInfo, MIRT_OK, (sys, fullName, text, &n1, &n2, &n3, text2, &n4, &n5))                   \
    X(lwvoice, MIRT_GetLingwareVoiceInfo, MIRT_OK, (sys, fullName, 0, text, text2, &n1, &n2, &n3, &n4))               \
    X(status_sys, MIRT_GetSystemStatusMessage, MIRT_OK, (sys, text))                                                  \
    X(nrwarn_sys, MIRT_GetNrSystemWarnings, MIRT_OK, (sys, &n1))                                                      \
    X(warn_sys, MIRT_GetSystemWarning, MIRT_OK, (sys, 0, &n1, text))                                                  \
    X(load_nohandle, MIRT_LoadLingware, MIRT_ERR_SYSTEM_HANDLE, (NULL, dir, "", &lingware))                           \
    X(load, MIRT_LoadLingware, MIRT_OK, (sys, dir, "", &lingware))                                                    \
    X(loadconf, MIRT_LoadConfiguration, MIRT_OK, (sys, "det", &config))                                               \
    X(nrvoices, MIRT_GetNrOfVoices, MIRT_OK, (sys, &n1))                                                              \
    X(voice, MIRT_GetVoiceInfo, MIRT_ERR_VOICE_NUMBER, (sys, 0, text, text2, &n1, &n2, &n3, &n4))                     \
    X(nralpha, MIRT_GetNrOfPhonAlphabets, MIRT_ERR_VOICE_NUMBER, (sys, 0, &n1))                                       \
    X(alpha, MIRT_GetPhonAlphabetInfo, MIRT_ERR_VOICE_NUMBER, (sys, 0, 0, text))                                      \
    X(nrlang, MIRT_GetNrOfDetectableLanguages, MIRT_OK, (sys, &n1))                                                   \
    X(lang, MIRT_GetDetectableLanguageInfo, MIRT_OK, (sys, 0, text))                                                  \
    X(lang_bad, MIRT_GetDetectableLanguageInfo, MIRT_ERR_INTERNAL, (sys, 1, text))                                    \
    X(modcount, MIRT_GetLingwareModuleCount, MIRT_OK, (sys, lingware, &n1))                                           \
    X(modname, MIRT_GetLingwareModuleName, MIRT_OK, (sys, lingware, 0, text, &n1))                                    \
    X(versid, MIRT_GetLingwareVersId, MIRT_OK, (sys, lingware, 1, text))                                              \
    X(sysmap, MIRT_SetSystemFileNameMapping, MIRT_OK, (sys, "a.txt", "b.txt"))                                        \
    X(sysunmap, MIRT_DeleteSystemFileNameMapping, MIRT_OK, (sys, "a.txt", "other.txt"))                               \
    X(eol, MIRT_EOL, MIRT_OK, (sys, &eol))                                                                            \
    X(delim, MIRT_PathDelimiter, MIRT_OK, (sys, &delim))                                                              \
    X(writemsg, MIRT_WriteMsg, MIRT_OK, (sys, "host message %s %d\n", "one", NULL, NULL, 2, 0, 0))                    \
    X(cmdline, MIRT_ReadCmdLine, MIRT_OK, (sys, "prompt> ", cmdLine, MIRT_TEXT_SIZE))                                 \
    X(cmdline_size, MIRT_ReadCmdLine, MIRT_ERR_ARGUMENT, (sys, "", text, 0))                                          \
    X(open, MIRT_OpenText, MIRT_OK, (sys, inputFile, &textFile, &n1))                                                 \
    X(readline, MIRT_ReadLine, MIRT_OK, (sys, textFile, lineRead, MIRT_TEXT_SIZE, &n1))                               \
    X(close, MIRT_CloseText, MIRT_OK, (sys, &textFile))                                                               \
    X(close_again, MIRT_CloseText, MIRT_ERR_ARGUMENT, (sys, &textFile))                                               \
    X(interrupt, MIRT_InstallUserInterrupt, MIRT_OK, (NULL, &OnInterrupt))                                            \
    X(raise, RaiseInterrupt, MIRT_OK, ())                                                                             \
    X(new_engine, MIRT_NewEngine, MIRT_OK, (sys, NULL, &engine))                                                      \
    X(interrupt_off, MIRT_InstallUserInterrupt, MIRT_OK, (NULL, NULL))                                                \
    X(status_eng, MIRT_GetEngineStatusMessage, MIRT_OK, (engine, text))                                               \
    X(nrwarn_eng, MIRT_GetNrEngineWarnings, MIRT_OK, (engine, &n1))                                                   \
    X(warn_eng, MIRT_GetEngineWarning, MIRT_OK, (engine, 0, &n1, text))                                               \
    X(engmap, MIRT_SetEngineFileNameMapping, MIRT_OK, (engine, "a.txt", "b.txt"))                                     \
    X(engunmap, MIRT_DeleteEngineFileNameMapping, MIRT_OK, (engine, "a.txt", "b.txt"))                                \
    X(ulaw, MIRT_LinToULaw, MIRT_OK, (engine, samples, 4))                                                            \
    X(abort, MIRT_Abort, MIRT_OK, (engine, channel))                                                                  \
    X(reset, MIRT_ResetAbort, MIRT_OK, (engine, channel))                                                             \
    X(alaw, MIRT_LinToALaw, MIRT_OK, (engine, samples, 4))                                                            \
    X(alaw_negative, MIRT_LinToALaw, MIRT_ERR_ARGUMENT, (engine, samples, -1))                                        \
    X(ulaw_noengine, MIRT_LinToULaw, MIRT_ERR_ENGINE_HANDLE, (NULL, samples, 4))                                      \
    X(detect, MIRT_DetectLanguage, MIRT_OK, (engine, "Haus", MIRT_STRING_BYTES, &n1))                                 \
    X(detected, MIRT_GetDetectedLanguage, MIRT_OK, (engine, 0, language, &n2))                                        \
    X(detected_bad, MIRT_GetDetectedLanguage, MIRT_ERR_INTERNAL, (engine, n1, text2, &n3))                            \
    X(detect_enc, MIRT_DetectLanguage, MIRT_ERR_ARGUMENT, (engine, "Haus", 2, &n3))                                   \
    X(newchan, MIRT_NewChannel, MIRT_ERR_CHANNEL_NOT_MADE, (engine, "", &newChannel, &n1))                            \
    X(setenc, MIRT_SetAudioEncoding, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_AUDIO_ULAW))                     \
    X(getenc, MIRT_GetAudioEncoding, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, &n1))                                 \
    X(setfile, MIRT_SetOutputFile, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, "out.wav"))                             \
    X(getfile, MIRT_GetOutputFile, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, text))                                  \
    X(setcb, MIRT_SetOutputCallbacks, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, NULL, NULL, NULL, NULL))             \
    X(getcb, MIRT_GetOutputCallbacks, MIRT_ERR_CHANNEL_HANDLE,                                                        \
      (engine, channel, &samplesProc, &markerProc, &visemeProc, &userData))                                           \
    X(settype, MIRT_SetOutputType, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_OUTPUT_ITEMS))                     \
    X(gettype, MIRT_GetOutputType, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, &n1))                                   \
    X(decoder, MIRT_AddExternalAudioDecoder, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, ".ogg", &Decoder, NULL))      \
    X(getbytes, MIRT_GetDecoderBytes, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, bytes, &n1))                         \
    X(getbytes_neg, MIRT_GetDecoderBytes, MIRT_ERR_ARGUMENT, (engine, channel, bytes, &negative))                     \
    X(putsamples, MIRT_PutDecoderSamples, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, samples, 4))                     \
    X(putsamples_neg, MIRT_PutDecoderSamples, MIRT_ERR_ARGUMENT, (engine, channel, samples, -4))                      \
    X(synthstr, MIRT_SynthStr, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, "text", MIRT_STRING_BYTES))                 \
    X(synthstring, MIRT_SynthString, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, "text", MIRT_STRING_BYTES))           \
    X(finish, MIRT_SynthFinish, MIRT_ERR_CHANNEL_HANDLE, (engine, channel))                                           \
    X(textfile, MIRT_SynthTextFile, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, inputFile))                            \
    X(itemfile, MIRT_SynthItemFile, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, "items.isu"))                          \
    X(modint, MIRT_PutSynthModifInt, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_MODIF_SPEED, 1000))              \
    X(modint_id, MIRT_PutSynthModifInt, MIRT_ERR_ARGUMENT, (engine, channel, MIRT_MODIF_VOICE, 100))                  \
    X(modstr, MIRT_PutSynthModifStr, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_MODIF_VOICE, "anna"))            \
    X(getmodint, MIRT_GetSynthModifInt, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_MODIF_SPEED, &speedValue))    \
    X(getmodstr, MIRT_GetSynthModifStr, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_MODIF_VOICE, voiceValue))     \
    X(marker, MIRT_PutPosMarker, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, "-17", MIRT_STRING_BYTES))                \
    X(marker_enc, MIRT_PutPosMarker, MIRT_ERR_ARGUMENT, (engine, channel, "-17", MIRT_STRING_UTF16))                  \
    X(abortstate, MIRT_GetAbortionState, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, &n1))                             \
    X(closechan, MIRT_CloseChannel, MIRT_ERR_CHANNEL_HANDLE, (engine, &channel))                                      \
    X(closeeng, MIRT_CloseEngine, MIRT_OK, (sys, &engine))                                                            \
    X(closeeng_again, MIRT_CloseEngine, MIRT_ERR_ARGUMENT, (sys, &engine))                                            \
    X(abort_noengine, MIRT_Abort, MIRT_ERR_ENGINE_HANDLE, (engine, channel))                                          \
    X(unloadconf, MIRT_UnloadConfiguration, MIRT_OK, (sys, &config))                                                  \
    X(unload, MIRT_UnloadLingware, MIRT_OK, (sys, &lingware))                                                         \
    X(unload_again, MIRT_UnloadLingware, MIRT_ERR_ARGUMENT, (sys, &lingware))                                         \
    X(terminate, MIRT_Terminate, MIRT_OK, (&sys))                                                                     \
    X(terminate_null, MIRT_Terminate, MIRT_OK, (NULL))

#define DEFINE_CALL(tag, export, expected, args) \
    static MIRT_Status call_##tag(void) { return export args; }
CALLS(DEFINE_CALL)

struct Call {
    const char* exportName;
    MIRT_Status (*call)(void);
    MIRT_Status expected;
};
#define TABLE_ROW(tag, export, expected, args) {#export, &call_##tag, expected},
static const struct Call calls[] = {CALLS(TABLE_ROW)};
static const size_t nrCalls = sizeof calls / sizeof calls[0];

/* TRUE when the table calls the export. */
static int Called(const char* name) {
    size_t i;
    for (i = 0; i < nrCalls; ++i) {
        if (strcmp(calls[i].exportName, name) == 0) return 1;
    }
    return 0;
}

/* Every low-level export of the list has a row. */
static void CheckCoverage(const char* listFile) {
    char line[256];
    int listed = 0;
    FILE* f = fopen(listFile, "r");
    CHECK(f != NULL);
    if (f == NULL) return;
    while (fgets(line, sizeof line, f) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        if (strncmp(line, "MIRT_", 5) != 0 || strncmp(line, "MIRT_TTS_", 9) == 0) continue;
        ++listed;
        if (!Called(line)) {
            fprintf(stderr, "export %s is not called by the table\n", line);
            ++failures;
        }
    }
    fclose(f);
    CHECK(listed > 0);
}

/* The console line and the text file come from a file of the host's own. */
static int PrepareInput(void) {
    FILE* f;
    snprintf(inputFile, sizeof inputFile, "%sc_host_calls_input.txt", dir);
    f = fopen(inputFile, "w");
    if (f == NULL) return 0;
    fputs("first line\nsecond line\n", f);
    fclose(f);
    return freopen(inputFile, "r", stdin) != NULL;
}

static void RunTable(void) {
    size_t i;
    for (i = 0; i < nrCalls; ++i) {
        const MIRT_Status got = calls[i].call();
        if (got != calls[i].expected) {
            fprintf(stderr, "row %u (%s): status %d, expected %d\n", (unsigned)i, calls[i].exportName, (int)got,
                    (int)calls[i].expected);
            ++failures;
        }
    }
}

int main(int argc, char** argv) {
    if (argc != 3 || strlen(argv[1]) >= sizeof dir) {
        fprintf(stderr, "usage: c_host_calls LINGWARE_DIR/ EXPORT_LIST\n");
        return 2;
    }
    strcpy(dir, argv[1]);
    CHECK(PrepareInput());
    RunTable();
    CheckCoverage(argv[2]);
    /* What some calls left behind. */
    CHECK(interrupts == 1);
    CHECK(strlen(fullName) >= 8 && strcmp(fullName + strlen(fullName) - 8, "mirt.pil") == 0);
    CHECK(eol == '\n' && delim == '/');
    CHECK(strcmp(cmdLine, "first line") == 0 && strcmp(lineRead, "first line") == 0);
    CHECK(samples[1] != 1000); /* converted in place */
    CHECK(strcmp(language, "deu") == 0);
    CHECK(negative == -1);
    /* A channel that is not live reads as the defaults. */
    CHECK(speedValue == 100 && voiceValue[0] == '\0');
    CHECK(sys == NULL && engine == NULL && lingware == NULL && config == NULL && textFile == NULL);
    /* The interrupt has its default action again. */
    {
        void (*previous)(int) = signal(SIGINT, SIG_DFL);
        CHECK(previous == SIG_DFL);
    }
    if (failures != 0) return 1;
    printf("C host calls ok: %u calls\n", (unsigned)nrCalls);
    return 0;
}
