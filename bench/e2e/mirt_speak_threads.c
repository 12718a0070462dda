/* mirt_speak_threads: speaks text files in threads of one process, one thread
 * per file, each thread with its own API instance and engine, into
 * <prefix><n>.wav (n counts the files from 0):
 *
 *   mirt_speak_threads [-s] <lingware folder/> <prefix> <text file>...
 *
 * With -s every engine starts on one shared lingware instance; otherwise each
 * engine loads the lingware itself. Prints the wall-clock seconds from the
 * start of the first thread to the end of the last.
 *
 *   mirt_speak_threads -l <lingware folder/> <runs> <text>
 *
 * First-sample latency: per run, the milliseconds from opening a new channel
 * (its cold start included) and feeding the text to the first sample the host
 * receives; the first run is also the engine's first channel.
 *
 * For the end-to-end benchmark (bench/end_to_end.sh): scaling over threads,
 * output identical to mirt-speak, and latency. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "mirt.h"

#define MAX_THREADS 64
#define CHUNK_BYTES 4000

static const char* gPath;
static const char* gPrefix;
static char* gTexts[MAX_THREADS];
static MIRT_TTS_Api gShared;
static char gSharedVoice[MIRT_TEXT_SIZE];

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* The next chunk: up to a sentence end followed by a blank or a line end, at most CHUNK_BYTES
 * (as mirt-speak feeds it). */
static size_t NextChunk(const char* text) {
    size_t i;
    for (i = 0; text[i] != '\0' && i < CHUNK_BYTES; ++i) {
        if (text[i] == '\n') return i + 1;
        if ((text[i] == '.' || text[i] == '!' || text[i] == '?') && (text[i + 1] == ' ' || text[i + 1] == '\n')) {
            return i + 2;
        }
    }
    while (i > 1 && ((unsigned char)text[i] & 0xC0) == 0x80) --i;
    return i;
}

static char* ReadText(const char* name) {
    FILE* f = fopen(name, "rb");
    long size;
    char* text = NULL;
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (text = malloc((size_t)size + 1)) != NULL) {
        if (fread(text, 1, (size_t)size, f) == (size_t)size) {
            text[size] = '\0';
        } else {
            free(text);
            text = NULL;
        }
    }
    fclose(f);
    return text;
}

/* FALSE, with the step and its status on stderr, when status is an error. */
static int Ok(MIRT_Status status, const char* step) {
    if (status >= 0) return 1;
    fprintf(stderr, "mirt_speak_threads: %s: status %d\n", step, (int)status);
    return 0;
}

/* Starts an engine on its own lingware or on the shared instance; voice := the first voice. */
static int StartEngine(MIRT_TTS_Api* api, char* voice) {
    if (!Ok(MIRT_TTS_InitAPI(api), "InitAPI")) return 0;
    if (gShared != NULL) {
        /* An engine on a shared lingware instance lists no voices: the instance does (asked
         * once, before the threads start, since the instance is one handle of one thread). */
        strcpy(voice, gSharedVoice);
        return Ok(MIRT_TTS_StartupEngineWithLingware(*api, gShared), "StartupEngineWithLingware");
    }
    return Ok(MIRT_TTS_StartupEngine(*api, gPath, NULL), "StartupEngine") &&
           Ok(MIRT_TTS_GetVoiceName(*api, 0, voice), "GetVoiceName");
}

static void StopEngine(MIRT_TTS_Api* api) {
    if (*api == NULL) return;
    MIRT_TTS_ShutdownEngine(*api);
    MIRT_TTS_TerminateAPI(api);
}

static int Feed(MIRT_TTS_Api api, MIRT_Channel chan, const char* text) {
    char chunk[CHUNK_BYTES + 1];
    size_t done = 0;
    const size_t total = strlen(text);
    while (done < total) {
        const size_t n = NextChunk(text + done);
        memcpy(chunk, text + done, n);
        chunk[n] = '\0';
        if (!Ok(MIRT_TTS_SynthStr(api, chan, chunk, MIRT_TTS_STRING_UTF8), "SynthStr")) return 0;
        done += n;
    }
    return Ok(MIRT_TTS_SynthFinish(api, chan), "SynthFinish");
}

static void* Speak(void* arg) {
    const int index = (int)(size_t)arg;
    char out[4096];
    char voice[MIRT_TEXT_SIZE];
    MIRT_TTS_Api api = NULL;
    MIRT_Channel chan = NULL;
    int ok = StartEngine(&api, voice);
    snprintf(out, sizeof out, "%s%d.wav", gPrefix, index);
    ok = ok && Ok(MIRT_TTS_NewFileChannel(api, voice, out, MIRT_AUDIO_LIN, &chan), "NewFileChannel") &&
         Ok(MIRT_TTS_SetProsodyContext(api, chan, voice), "SetProsodyContext") && Feed(api, chan, gTexts[index]);
    if (chan != NULL) MIRT_TTS_CloseChannel(api, &chan);
    StopEngine(&api);
    if (!ok) fprintf(stderr, "mirt_speak_threads: thread %d failed\n", index);
    return ok ? NULL : (void*)1;
}

static double gFirstSample;

static void FirstSample(MIRT_TTS_Api api, MIRT_Channel channel, const int16_t* samples, int32_t count,
                        void* userData) {
    (void)api;
    (void)channel;
    (void)samples;
    (void)userData;
    if (count > 0 && gFirstSample == 0.0) gFirstSample = Now();
}

static int Latency(int runs, const char* text) {
    char voice[MIRT_TEXT_SIZE];
    MIRT_TTS_Api api = NULL;
    int i, ok = StartEngine(&api, voice);
    printf("first-sample latency ms:");
    for (i = 0; ok && i < runs; ++i) {
        MIRT_Channel chan = NULL;
        int32_t rate = 0;
        double start;
        gFirstSample = 0.0;
        start = Now();
        ok = MIRT_TTS_NewGenChannel(api, voice, FirstSample, NULL, NULL, MIRT_AUDIO_LIN, &chan, &rate) >= 0 &&
             MIRT_TTS_SetProsodyContext(api, chan, voice) >= 0 && Feed(api, chan, text) && gFirstSample > 0.0;
        if (ok) printf(" %.3f", (gFirstSample - start) * 1000.0);
        if (chan != NULL) MIRT_TTS_CloseChannel(api, &chan);
    }
    printf("\n");
    StopEngine(&api);
    if (!ok) fprintf(stderr, "mirt_speak_threads: latency run failed\n");
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    pthread_t threads[MAX_THREADS];
    int n, i, arg = 1, shared = 0, failed = 0;
    double start;
    if (argc == 5 && strcmp(argv[1], "-l") == 0) {
        gPath = argv[2];
        return Latency(atoi(argv[3]), argv[4]);
    }
    if (argc > 1 && strcmp(argv[1], "-s") == 0) {
        shared = 1;
        ++arg;
    }
    n = argc - arg - 2;
    if (n < 1 || n > MAX_THREADS) {
        fprintf(stderr, "usage: mirt_speak_threads [-s] <lingware folder/> <prefix> <text file>...\n"
                        "       mirt_speak_threads -l <lingware folder/> <runs> <text>\n");
        return 2;
    }
    gPath = argv[arg];
    gPrefix = argv[arg + 1];
    for (i = 0; i < n; ++i) {
        gTexts[i] = ReadText(argv[arg + 2 + i]);
        if (gTexts[i] == NULL) {
            fprintf(stderr, "mirt_speak_threads: cannot read %s\n", argv[arg + 2 + i]);
            return 1;
        }
    }
    if (shared && (!Ok(MIRT_TTS_LoadLingware(gPath, NULL, &gShared), "LoadLingware") ||
                   !Ok(MIRT_TTS_GetVoiceName(gShared, 0, gSharedVoice), "GetVoiceName"))) {
        fprintf(stderr, "mirt_speak_threads: lingware not loaded from %s\n", gPath);
        return 1;
    }
    start = Now();
    for (i = 0; i < n; ++i) pthread_create(&threads[i], NULL, Speak, (void*)(size_t)i);
    for (i = 0; i < n; ++i) {
        void* result = NULL;
        pthread_join(threads[i], &result);
        if (result != NULL) failed = 1;
    }
    printf("wall %.3f\n", Now() - start);
    if (gShared != NULL) MIRT_TTS_UnloadLingware(&gShared);
    for (i = 0; i < n; ++i) free(gTexts[i]);
    return failed;
}
