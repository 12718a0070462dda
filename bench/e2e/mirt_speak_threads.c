/* mirt_speak_threads: speaks one text file in N threads of one process, each
 * thread with its own API instance and engine, into <prefix><n>.wav:
 *
 *   mirt_speak_threads <lingware folder/> <threads> <text file> <prefix>
 *
 * For the end-to-end benchmark (bench/end_to_end.sh): scaling over threads and
 * byte-identical output of every thread. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mirt.h"

#define MAX_THREADS 64
#define CHUNK_BYTES 4000

static const char* gPath;
static const char* gText;
static const char* gPrefix;

/* The next chunk: up to a sentence end followed by a blank or a line end, at most CHUNK_BYTES. */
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

static void* Speak(void* arg) {
    const int index = (int)(size_t)arg;
    char out[4096];
    char voice[MIRT_TEXT_SIZE];
    char chunk[CHUNK_BYTES + 1];
    MIRT_TTS_Api api = NULL;
    MIRT_Channel chan = NULL;
    size_t done = 0;
    const size_t total = strlen(gText);
    int ok = MIRT_TTS_InitAPI(&api) >= 0 && MIRT_TTS_StartupEngine(api, gPath, NULL) >= 0 &&
             MIRT_TTS_GetVoiceName(api, 0, voice) >= 0;
    snprintf(out, sizeof out, "%s%d.wav", gPrefix, index);
    ok = ok && MIRT_TTS_NewFileChannel(api, voice, out, MIRT_AUDIO_LIN, &chan) >= 0 &&
         MIRT_TTS_SetProsodyContext(api, chan, voice) >= 0;
    while (ok && done < total) {
        const size_t n = NextChunk(gText + done);
        memcpy(chunk, gText + done, n);
        chunk[n] = '\0';
        ok = MIRT_TTS_SynthStr(api, chan, chunk, MIRT_TTS_STRING_UTF8) >= 0;
        done += n;
    }
    ok = ok && MIRT_TTS_SynthFinish(api, chan) >= 0;
    if (chan != NULL) MIRT_TTS_CloseChannel(api, &chan);
    if (api != NULL) {
        MIRT_TTS_ShutdownEngine(api);
        MIRT_TTS_TerminateAPI(&api);
    }
    if (!ok) fprintf(stderr, "mirt_speak_threads: thread %d failed\n", index);
    return ok ? NULL : (void*)1;
}

int main(int argc, char** argv) {
    pthread_t threads[MAX_THREADS];
    FILE* f;
    long size;
    char* text;
    int n, i, failed = 0;
    if (argc != 5 || (n = atoi(argv[2])) < 1 || n > MAX_THREADS) {
        fprintf(stderr, "usage: mirt_speak_threads <lingware folder/> <threads> <text file> <prefix>\n");
        return 2;
    }
    f = fopen(argv[3], "rb");
    if (f == NULL || fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fprintf(stderr, "mirt_speak_threads: cannot read %s\n", argv[3]);
        return 1;
    }
    text = malloc((size_t)size + 1);
    if (text == NULL || fread(text, 1, (size_t)size, f) != (size_t)size) return 1;
    text[size] = '\0';
    fclose(f);
    gPath = argv[1];
    gText = text;
    gPrefix = argv[4];
    for (i = 0; i < n; ++i) pthread_create(&threads[i], NULL, Speak, (void*)(size_t)i);
    for (i = 0; i < n; ++i) {
        void* result = NULL;
        pthread_join(threads[i], &result);
        if (result != NULL) failed = 1;
    }
    free(text);
    return failed;
}
