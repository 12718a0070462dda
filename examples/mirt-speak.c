/* mirt-speak: speaks text with the MIRT library.
 *
 *   mirt-speak [-v voice] [-o out.wav] [-f file | text...]
 *
 * Without -o the speech goes to the audio device. The text comes from the
 * file given with -f, else from the arguments. The lingware (its
 * "mirtconfig.txt" and the voices) is looked up in ../share/mirt/ beside the
 * program's own folder, as installed, and in ../voice/, as built. Long texts
 * are fed a sentence at a time with a progress line on stderr. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "mirt.h"

/* Texts longer than this show their progress. */
#define PROGRESS_BYTES 2000
/* A chunk fed at once ends at a sentence end or a line end, or after this many bytes. */
#define CHUNK_BYTES 4000

static void Usage(void) {
    fprintf(stderr, "usage: mirt-speak [-v voice] [-o out.wav] [-f file | text...]\n");
}

/* Reports a failed call with the API's message; returns 1 when status is an error. */
static int Failed(MIRT_TTS_Api api, MIRT_Status status, const char* what) {
    char msg[MIRT_TEXT_SIZE];
    if (status >= 0) return 0;
    msg[0] = '\0';
    MIRT_TTS_GetStatusMessage(api, msg);
    fprintf(stderr, "mirt-speak: %s failed (%d): %s\n", what, (int)status, msg);
    return 1;
}

/* The whole file as a NUL-terminated string (NULL when it cannot be read). */
static char* ReadFile(const char* name) {
    FILE* f = fopen(name, "rb");
    char* text = NULL;
    size_t size = 0;
    size_t cap = 0;
    size_t n;
    if (f == NULL) return NULL;
    do {
        if (cap - size < 4096) {
            char* more = realloc(text, cap + 65536);
            if (more == NULL) {
                free(text);
                fclose(f);
                return NULL;
            }
            text = more;
            cap += 65536;
        }
        n = fread(text + size, 1, cap - size - 1, f);
        size += n;
    } while (n > 0);
    if (ferror(f)) {
        free(text);
        text = NULL;
    } else {
        text[size] = '\0';
    }
    fclose(f);
    return text;
}

/* The arguments joined by blanks. */
static char* JoinArgs(int argc, char** argv) {
    size_t size = 1;
    char* text;
    int i;
    for (i = 0; i < argc; ++i) size += strlen(argv[i]) + 1;
    text = malloc(size);
    if (text == NULL) return NULL;
    text[0] = '\0';
    for (i = 0; i < argc; ++i) {
        if (i > 0) strcat(text, " ");
        strcat(text, argv[i]);
    }
    return text;
}

/* The lingware path list: the installed and the built lingware folders beside the program. */
static void LingwarePath(char* path, size_t size) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    char* slash;
    if (n <= 0) {
        snprintf(path, size, "../share/mirt/\n../voice/");
        return;
    }
    exe[n] = '\0';
    slash = strrchr(exe, '/');
    if (slash != NULL) *slash = '\0';
    snprintf(path, size, "%s/../share/mirt/\n%s/../voice/", exe, exe);
}

/* The length of the next chunk of text: up to and including a sentence end that a blank
 * follows, or a line end, at most CHUNK_BYTES and never inside a UTF-8 sequence. The
 * engine reads the chunks as one stream, so a chunk may end inside a word. */
static size_t NextChunk(const char* text) {
    size_t i;
    for (i = 0; text[i] != '\0' && i < CHUNK_BYTES; ++i) {
        const char c = text[i];
        if (c == '\n') return i + 1;
        if ((c == '.' || c == '!' || c == '?') && (text[i + 1] == ' ' || text[i + 1] == '\n')) return i + 2;
    }
    while (i > 1 && ((unsigned char)text[i] & 0xC0) == 0x80) --i;
    return i;
}

/* Whether the engine has a voice of that name; lists the voices on stderr when not. */
static int HasVoice(MIRT_TTS_Api api, const char* name) {
    char found[MIRT_TEXT_SIZE];
    int32_t count = 0;
    int32_t i;
    MIRT_TTS_GetNrVoices(api, &count);
    for (i = 0; i < count; ++i) {
        found[0] = '\0';
        if (MIRT_TTS_GetVoiceName(api, i, found) == MIRT_OK && strcmp(found, name) == 0) return 1;
    }
    fprintf(stderr, "mirt-speak: no voice '%s'; the voices are:", name);
    for (i = 0; i < count; ++i) {
        found[0] = '\0';
        MIRT_TTS_GetVoiceName(api, i, found);
        fprintf(stderr, " %s", found);
    }
    fprintf(stderr, "\n");
    return 0;
}

/* Feeds text chunk by chunk (UTF-8), then the end of input. */
static int Speak(MIRT_TTS_Api api, MIRT_Channel chan, const char* text) {
    const size_t total = strlen(text);
    const int progress = total > PROGRESS_BYTES;
    char* chunk = malloc(CHUNK_BYTES + 1);
    size_t done = 0;
    if (chunk == NULL) return 1;
    while (done < total) {
        const size_t n = NextChunk(text + done);
        memcpy(chunk, text + done, n);
        chunk[n] = '\0';
        if (Failed(api, MIRT_TTS_SynthStr(api, chan, chunk, MIRT_TTS_STRING_UTF8), "speaking")) {
            free(chunk);
            return 1;
        }
        done += n;
        if (progress) {
            fprintf(stderr, "\rmirt-speak: %3d%% (%zu of %zu bytes)", (int)(done * 100 / total), done, total);
        }
    }
    if (progress) fprintf(stderr, "\n");
    free(chunk);
    return Failed(api, MIRT_TTS_SynthFinish(api, chan), "finishing");
}

int main(int argc, char** argv) {
    const char* voice = NULL;
    const char* out = NULL;
    const char* file = NULL;
    char* text;
    char path[2 * PATH_MAX + 64];
    char firstVoice[MIRT_TEXT_SIZE];
    MIRT_TTS_Api api = NULL;
    MIRT_Channel chan = NULL;
    int opt;
    int started = 0;
    int rc = 1;

    while ((opt = getopt(argc, argv, "v:o:f:h")) != -1) {
        switch (opt) {
            case 'v': voice = optarg; break;
            case 'o': out = optarg; break;
            case 'f': file = optarg; break;
            default: Usage(); return 2;
        }
    }
    if ((file == NULL) == (optind >= argc)) {
        Usage();
        return 2;
    }
    text = file != NULL ? ReadFile(file) : JoinArgs(argc - optind, argv + optind);
    if (text == NULL) {
        fprintf(stderr, "mirt-speak: cannot read %s\n", file != NULL ? file : "the text");
        return 1;
    }

    LingwarePath(path, sizeof path);
    if (Failed(api, MIRT_TTS_InitAPI(&api), "starting the library")) goto end;
    if (Failed(api, MIRT_TTS_StartupEngine(api, path, NULL), "starting the engine")) goto end;
    started = 1;
    if (voice == NULL) {
        firstVoice[0] = '\0';
        if (Failed(api, MIRT_TTS_GetVoiceName(api, 0, firstVoice), "finding a voice")) goto end;
        voice = firstVoice;
    } else if (!HasVoice(api, voice)) {
        goto end;
    }
    if (out != NULL) {
        if (Failed(api, MIRT_TTS_NewFileChannel(api, voice, out, MIRT_AUDIO_LIN, &chan), "opening the output file")) {
            goto end;
        }
    } else {
        if (Failed(api, MIRT_TTS_NewChannel(api, &chan), "opening the audio device")) goto end;
        if (Failed(api, MIRT_TTS_SetVoice(api, chan, voice), "choosing the voice")) goto end;
    }
    /* A voice names its template-prosody context after itself: selected, its
     * templates give the durations and the melody (a voice without one warns and has none). */
    if (Failed(api, MIRT_TTS_SetProsodyContext(api, chan, voice), "choosing the prosody")) goto end;
    if (Speak(api, chan, text) == 0) rc = 0;

end:
    if (chan != NULL && Failed(api, MIRT_TTS_CloseChannel(api, &chan), "closing the output")) rc = 1;
    if (started) MIRT_TTS_ShutdownEngine(api);
    if (api != NULL) MIRT_TTS_TerminateAPI(&api);
    free(text);
    return rc;
}
