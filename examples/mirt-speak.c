/* mirt-speak: speaks text with the MIRT library.
 *
 *   mirt-speak [-v voice] [-o out.wav] [-f file | text...]
 *
 * Without -o the speech goes to the audio device. The text comes from the
 * file given with -f ("-": standard input), else from the arguments. Text
 * files are read through the library's text-file functions, which recognise
 * UTF-16 and UTF-32 by their byte-order marks (UTF-8 besides; standard input
 * is read as UTF-8). The lingware (its
 * "mirtconfig.txt" and the voices) is looked up in ../share/mirt/ beside the
 * program's own folder, as installed, and in ../voice/, as built. Long texts
 * are fed a sentence at a time with a progress line on stderr.
 *
 * The library prints its errors and warnings on standard output; this program
 * sends that output to stderr, so each message appears once, there. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mirt.h"

/* Texts longer than this show their progress. */
#define PROGRESS_BYTES 2000
/* A chunk fed at once ends at a sentence end or a line end, or after this many bytes. */
#define CHUNK_BYTES 4000
/* The longest line read from a text file; a longer one is cut. */
#define LINE_BYTES (1 << 20)

static const char usage[] = "usage: mirt-speak [-v voice] [-o out.wav] [-f file | text...]\n";

/* Reports a failed call; returns 1 when status is an error. The library has
 * already printed its message (on stderr, see above). */
static int Failed(MIRT_Status status, const char* what) {
    if (status >= 0) return 0;
    fprintf(stderr, "mirt-speak: %s failed (%d)\n", what, (int)status);
    return 1;
}

/* Appends n bytes to the growing text; 0 when memory runs out. */
static int Append(char** text, size_t* size, size_t* cap, const char* bytes, size_t n) {
    if (*cap - *size <= n) {
        size_t more = *cap + n + 65536;
        char* grown = realloc(*text, more);
        if (grown == NULL) return 0;
        *text = grown;
        *cap = more;
    }
    memcpy(*text + *size, bytes, n);
    *size += n;
    (*text)[*size] = '\0';
    return 1;
}

/* Why a file cannot be opened for reading. */
static const char* OpenReason(const char* name) {
    struct stat st;
    FILE* f;
    if (stat(name, &st) != 0) return strerror(errno);
    if (S_ISDIR(st.st_mode)) return strerror(EISDIR);
    f = fopen(name, "rb");
    if (f == NULL) return strerror(errno);
    fclose(f);
    return "not readable as a text file";
}

/* The whole text file (standard input for "-") as UTF-8, its lines ended by
 * line ends; NULL after printing why it cannot be read. */
static char* ReadTextFile(const char* file) {
    const char* name = strcmp(file, "-") == 0 ? "/dev/stdin" : file;
    MIRT_System sys = NULL;
    MIRT_TextFile in = NULL;
    char* line = malloc(LINE_BYTES);
    char* text = NULL;
    size_t size = 0;
    size_t cap = 0;
    int32_t done = 0;
    int cut = 0;
    int ok = line != NULL && Append(&text, &size, &cap, "", 0);
    if (ok && (MIRT_Initialize(NULL, &sys) < 0 || MIRT_OpenText(sys, name, &in, &done) < 0 || !done)) {
        fprintf(stderr, "mirt-speak: cannot read %s: %s\n", file, OpenReason(name));
        ok = 0;
    }
    while (ok) {
        if (MIRT_ReadLine(sys, in, line, LINE_BYTES, &done) < 0) {
            fprintf(stderr, "mirt-speak: cannot read %s: read error\n", file);
            ok = 0;
        } else if (!done) {
            break;
        } else {
            const size_t n = strlen(line);
            if (n == LINE_BYTES - 1) cut = 1;
            ok = Append(&text, &size, &cap, line, n) && Append(&text, &size, &cap, "\n", 1);
            if (!ok) fprintf(stderr, "mirt-speak: cannot read %s: out of memory\n", file);
        }
    }
    if (ok && cut) fprintf(stderr, "mirt-speak: %s: lines longer than %d bytes are cut\n", file, LINE_BYTES - 1);
    if (in != NULL) MIRT_CloseText(sys, &in);
    if (sys != NULL) MIRT_Terminate(&sys);
    free(line);
    if (!ok) {
        free(text);
        return NULL;
    }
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

/* Whether the name ends in the ending, in any case. */
static int EndsWith(const char* name, const char* ending) {
    const size_t n = strlen(name);
    const size_t e = strlen(ending);
    return n >= e && strcasecmp(name + n - e, ending) == 0;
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
        if (Failed(MIRT_TTS_SynthStr(api, chan, chunk, MIRT_TTS_STRING_UTF8), "speaking")) {
            if (progress) fprintf(stderr, "\n");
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
    return Failed(MIRT_TTS_SynthFinish(api, chan), "finishing");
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
            case 'h': fputs(usage, stdout); return 0;
            default: fputs(usage, stderr); return 2;
        }
    }
    if ((file == NULL) == (optind >= argc)) {
        fputs(usage, stderr);
        return 2;
    }
    /* From here on stdout carries only the library's messages. */
    fflush(stdout);
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
    if (file != NULL) {
        text = ReadTextFile(file);
        if (text == NULL) return 1;
    } else {
        text = JoinArgs(argc - optind, argv + optind);
        if (text == NULL) {
            fprintf(stderr, "mirt-speak: out of memory\n");
            return 1;
        }
    }
    if (out != NULL && !EndsWith(out, ".wav") && !EndsWith(out, ".au")) {
        fprintf(stderr, "mirt-speak: %s gets headerless 16-bit little-endian samples (only .wav and .au names get a header)\n",
                out);
    }

    LingwarePath(path, sizeof path);
    if (Failed(MIRT_TTS_InitAPI(&api), "starting the library")) goto end;
    if (Failed(MIRT_TTS_StartupEngine(api, path, NULL), "starting the engine")) goto end;
    started = 1;
    if (voice == NULL) {
        firstVoice[0] = '\0';
        if (Failed(MIRT_TTS_GetVoiceName(api, 0, firstVoice), "finding a voice")) goto end;
        voice = firstVoice;
    } else if (!HasVoice(api, voice)) {
        goto end;
    }
    if (out != NULL) {
        if (Failed(MIRT_TTS_NewFileChannel(api, voice, out, MIRT_AUDIO_LIN, &chan), "opening the output file")) {
            goto end;
        }
    } else {
        /* The channel opens the audio device when its voice is set. */
        if (Failed(MIRT_TTS_NewChannel(api, &chan), "making the channel")) goto end;
        if (Failed(MIRT_TTS_SetVoice(api, chan, voice), "opening the audio device")) goto end;
    }
    /* A voice names its template-prosody context after itself: selected, its
     * templates give the durations and the melody (a voice without one warns and has none). */
    if (Failed(MIRT_TTS_SetProsodyContext(api, chan, voice), "choosing the prosody")) goto end;
    if (Speak(api, chan, text) == 0) rc = 0;

end:
    if (chan != NULL && Failed(MIRT_TTS_CloseChannel(api, &chan), "closing the output")) rc = 1;
    if (started) MIRT_TTS_ShutdownEngine(api);
    if (api != NULL) MIRT_TTS_TerminateAPI(&api);
    free(text);
    return rc;
}
