/* Channels of both families on the voice lingware. Without the linguistic
 * stages only item files make samples, and only the low-level family reads
 * them; the high-level channels take text and in-band markers, and a second
 * thread aborts each family mid-input. The audio device is ALSA's default
 * device, redirected by the host's own ALSA configuration into a raw file, so
 * the host can read what was played. */
#define _POSIX_C_SOURCE 200809L

#include "c_host_channels.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "api/mirt.h"
#include "c_host_check.h"
#include "c_host_util.h"

#define VOICE "anna"
#define VOICE_RATE 16000
#define MAX_SAMPLES 8192
#define MAX_EVENTS 16
#define PATH_SIZE 1024
/* Units in the long item file that is aborted. */
#define LONG_UNITS 400
/* Words, each followed by a marker, in the text that is aborted. */
#define LONG_WORDS 200

/* Two phones, each of one corpus unit, and a marker when the first phone starts. */
static const char kUnits[] =
    "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('a:',80),CMD(MARKER('m1')),"
    "SYNUSEL(900,0,-1,-1,-1,0,0,100,0,0,0,0,0,0),SYNFIN))\n"
    "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('xyz',60),"
    "SYNUSEL(42,0,-1,-1,-1,0,0,100,0,0,0,0,0,0),SYNFIN))\n";
static const char kLongUnit[] =
    "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('a:',80),SYNUSEL(900,0,-1,-1,-1,0,0,100,0,0,0,0,0,0),SYNFIN))\n";

/* What the callbacks of a channel heard. */
typedef struct {
    int32_t samples;
    int16_t copy[MAX_SAMPLES];
    int32_t markers;
    char marker[MIRT_TEXT_SIZE];
    int32_t boundaries;
    int32_t viseme[MAX_EVENTS];
    int32_t length[MAX_EVENTS];
    int32_t nextViseme[MAX_EVENTS];
    int32_t nextLength[MAX_EVENTS];
    int32_t rate;
    char order[MAX_EVENTS + 1]; /* 'P' boundary, 'M' marker, 'S' first samples after an event */
} Heard;

static void Note(Heard* h, char event) {
    size_t n = strlen(h->order);
    if (n < MAX_EVENTS && (event != 'S' || n == 0 || h->order[n - 1] != 'S')) h->order[n] = event;
}

static void OnSamples(MIRT_Engine engine, MIRT_Channel channel, const int16_t* samples, int32_t n, void* user) {
    Heard* h = (Heard*)user;
    (void)engine;
    (void)channel;
    if (h->samples + n <= MAX_SAMPLES) memcpy(h->copy + h->samples, samples, (size_t)n * sizeof *samples);
    h->samples += n;
    Note(h, 'S');
}

static void OnMarker(MIRT_Engine engine, MIRT_Channel channel, const char* marker, int32_t zero, void* user) {
    Heard* h = (Heard*)user;
    (void)engine;
    (void)channel;
    CHECK(zero == 0);
    ++h->markers;
    snprintf(h->marker, sizeof h->marker, "%s", marker);
    Note(h, 'M');
}

static void Boundary(Heard* h, int32_t viseme, int32_t length, int32_t nextViseme, int32_t nextLength,
                     int32_t rate) {
    if (h->boundaries < MAX_EVENTS) {
        h->viseme[h->boundaries] = viseme;
        h->length[h->boundaries] = length;
        h->nextViseme[h->boundaries] = nextViseme;
        h->nextLength[h->boundaries] = nextLength;
    }
    ++h->boundaries;
    h->rate = rate;
    Note(h, 'P');
}

static void OnViseme(MIRT_Engine engine, MIRT_Channel channel, int32_t viseme, int32_t length, int32_t nextViseme,
                     int32_t nextLength, int32_t rate, void* user) {
    (void)engine;
    (void)channel;
    Boundary((Heard*)user, viseme, length, nextViseme, nextLength, rate);
}

static char dir[PATH_SIZE];

static const char* Path(const char* leaf) { return JoinPath(dir, leaf); }


/* The file's bytes (at most cap); -1 when it cannot be read. */
static long ReadBytes(const char* path, unsigned char* out, long cap) {
    FILE* f = fopen(path, "rb");
    long n;
    if (f == NULL) return -1;
    n = (long)fread(out, 1, (size_t)cap, f);
    fclose(f);
    return n;
}

/* TRUE when bytes hold the heard samples, 16-bit little-endian. */
static int SameSamples(const unsigned char* bytes, long n, const Heard* h) {
    int32_t i;
    if (n != 2L * h->samples) return 0;
    for (i = 0; i < h->samples; ++i) {
        const int16_t s = (int16_t)(uint16_t)(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (s != h->copy[i]) return 0;
    }
    return 1;
}

/* ALSA's default device becomes a raw file of what was played. */
static void RedirectDevice(void) {
    static char path[2 * PATH_SIZE];
    char conf[4 * PATH_SIZE];
    FILE* own = fopen("/usr/share/alsa/alsa.conf", "rb");
    CHECK(own != NULL);
    if (own != NULL) fclose(own);
    CHECK(snprintf(conf, sizeof conf,
                   "pcm.!default {\n type file\n slave.pcm \"null\"\n file \"%s\"\n format \"raw\"\n}\n",
                   Path("device.raw")) < (int)sizeof conf);
    CHECK(WriteText(Path("asound.conf"), conf, 1));
    CHECK(snprintf(path, sizeof path, "/usr/share/alsa/alsa.conf:%s", Path("asound.conf")) < (int)sizeof path);
    CHECK(setenv("ALSA_CONFIG_PATH", path, 1) == 0);
}

static MIRT_Engine StartLowLevel(MIRT_System* system) {
    MIRT_Lingware lingware = NULL;
    MIRT_Engine engine = NULL;
    int32_t count = 0;
    CHECK(MIRT_Initialize(dir, system) == MIRT_OK);
    CHECK(MIRT_LoadLingware(*system, dir, "", &lingware) == MIRT_OK);
    CHECK(MIRT_NewEngine(*system, NULL, &engine) == MIRT_OK);
    CHECK(MIRT_GetNrOfVoices(*system, &count) == MIRT_OK && count == 1);
    return engine;
}

/* A generic channel hears the two phones, the marker at the first and the samples of both. */
static void LowLevelGeneric(MIRT_Engine engine, Heard* h) {
    MIRT_Channel channel = NULL;
    int32_t rate = 0;
    CHECK(MIRT_NewChannel(engine, VOICE, &channel, &rate) == MIRT_OK && rate == VOICE_RATE);
    CHECK(MIRT_SetOutputCallbacks(engine, channel, &OnSamples, &OnMarker, &OnViseme, h) == MIRT_OK);
    CHECK(MIRT_SynthItemFile(engine, channel, Path("units.isu")) == MIRT_OK);
    CHECK(MIRT_CloseChannel(engine, &channel) == MIRT_OK && channel == NULL);

    CHECK(h->samples > 0 && h->samples <= MAX_SAMPLES);
    CHECK(h->markers == 1 && strcmp(h->marker, "m1") == 0);
    /* The first phone starts at once, the second after all of the first's samples, and
     * closing ends the second with the rest. */
    CHECK(h->boundaries == 3);
    CHECK(h->length[0] == 0 && h->length[1] > 0 && h->length[2] > 0);
    CHECK(h->length[1] + h->length[2] == h->samples);
    CHECK(h->nextLength[0] == 80 * VOICE_RATE / 1000 && h->nextLength[1] == 60 * VOICE_RATE / 1000);
    CHECK(h->nextViseme[0] == h->viseme[1] && h->nextViseme[1] == h->viseme[2]);
    CHECK(h->viseme[0] == 0 && h->viseme[1] == 2); /* from silence to the open vowel */
    CHECK(h->rate == VOICE_RATE);
    CHECK(strncmp(h->order, "PMS", 3) == 0);
}

/* A marker in band between words reaches the host; the text itself makes no output. */
static void LowLevelTextMarker(MIRT_Engine engine) {
    static Heard h;
    MIRT_Channel channel = NULL;
    memset(&h, 0, sizeof h);
    CHECK(MIRT_NewChannel(engine, VOICE, &channel, NULL) == MIRT_OK);
    CHECK(MIRT_SetOutputCallbacks(engine, channel, &OnSamples, &OnMarker, &OnViseme, &h) == MIRT_OK);
    CHECK(MIRT_SynthStr(engine, channel, "Hello ", 0) == MIRT_OK);
    CHECK(MIRT_PutPosMarker(engine, channel, "p1", 0) == MIRT_OK);
    CHECK(MIRT_SynthString(engine, channel, "there.", 0) == MIRT_OK);
    CHECK(MIRT_CloseChannel(engine, &channel) == MIRT_OK);
    CHECK(h.markers == 1 && strcmp(h.marker, "p1") == 0);
    CHECK(h.samples == 0);
}

/* A file channel and a device channel get the generic channel's samples. */
static void LowLevelFileAndDevice(MIRT_Engine engine, const Heard* generic) {
    static unsigned char bytes[2 * MAX_SAMPLES + 1024];
    MIRT_Channel channel = NULL;
    char name[MIRT_TEXT_SIZE];
    long n;
    CHECK(MIRT_NewChannel(engine, VOICE, &channel, NULL) == MIRT_OK);
    CHECK(MIRT_SetOutputFile(engine, channel, Path("low.wav")) == MIRT_OK);
    CHECK(MIRT_GetOutputFile(engine, channel, name) == MIRT_OK && strcmp(name, Path("low.wav")) == 0);
    CHECK(MIRT_SynthItemFile(engine, channel, Path("units.isu")) == MIRT_OK);
    CHECK(MIRT_CloseChannel(engine, &channel) == MIRT_OK);
    n = ReadBytes(Path("low.wav"), bytes, (long)sizeof bytes);
    CHECK(n > 44 && memcmp(bytes, "RIFF", 4) == 0 && memcmp(bytes + 8, "WAVE", 4) == 0);
    CHECK(n > 44 && SameSamples(bytes + 44, n - 44, generic));

    remove(Path("device.raw"));
    CHECK(MIRT_NewChannel(engine, VOICE, &channel, NULL) == MIRT_OK);
    CHECK(MIRT_SynthItemFile(engine, channel, Path("units.isu")) == MIRT_OK);
    CHECK(MIRT_CloseChannel(engine, &channel) == MIRT_OK);
    n = ReadBytes(Path("device.raw"), bytes, (long)sizeof bytes);
    CHECK(SameSamples(bytes, n, generic));
}

/* --- abort from a second thread ------------------------------------------ */

/* A channel of either family (api NULL: the low-level engine's) whose first
 * output (a sample block or a marker) waits in its callback until the other
 * thread has aborted the channel. */
typedef struct {
    MIRT_Engine engine;
    MIRT_TTS_Api api;
    MIRT_Channel channel;
    atomic_int outputs;
    atomic_int aborted;
    int32_t state; /* the abortion state the other thread saw (low-level family) */
    MIRT_Status status;
} Race;

static void InitRace(Race* r, MIRT_Engine engine, MIRT_TTS_Api api) {
    r->engine = engine;
    r->api = api;
    r->channel = NULL;
    atomic_init(&r->outputs, 0);
    atomic_init(&r->aborted, 0);
    r->state = 0;
    r->status = -1;
}

static void Pause(void) {
    const struct timespec t = {0, 1000000};
    nanosleep(&t, NULL);
}

static void Output(Race* r) {
    int i;
    if (atomic_fetch_add(&r->outputs, 1) != 0) return;
    /* The input goes on only after the other thread's abort (at most 10 s). */
    for (i = 0; i < 10000 && !atomic_load(&r->aborted); ++i) Pause();
}

static void OnRaceSamples(MIRT_Engine engine, MIRT_Channel channel, const int16_t* samples, int32_t n, void* user) {
    (void)engine;
    (void)channel;
    (void)samples;
    (void)n;
    Output((Race*)user);
}

static void OnRaceMarker(MIRT_TTS_Api api, MIRT_Channel channel, int32_t marker, void* user) {
    (void)api;
    (void)channel;
    (void)marker;
    Output((Race*)user);
}

static void* AbortWhenSpeaking(void* arg) {
    Race* r = (Race*)arg;
    int i;
    for (i = 0; i < 10000 && atomic_load(&r->outputs) == 0; ++i) Pause();
    if (r->api != NULL) {
        r->status = MIRT_TTS_Abort(r->api, r->channel);
    } else {
        r->status = MIRT_Abort(r->engine, r->channel);
        MIRT_GetAbortionState(r->engine, r->channel, &r->state);
    }
    atomic_store(&r->aborted, 1);
    return NULL;
}

static void AbortMidItemFile(MIRT_Engine engine) {
    Race r;
    pthread_t other;
    int32_t state = -1;
    InitRace(&r, engine, NULL);
    CHECK(WriteText(Path("long.isu"), kLongUnit, LONG_UNITS));
    CHECK(MIRT_NewChannel(engine, VOICE, &r.channel, NULL) == MIRT_OK);
    CHECK(MIRT_SetOutputCallbacks(engine, r.channel, &OnRaceSamples, NULL, NULL, &r) == MIRT_OK);
    CHECK(pthread_create(&other, NULL, &AbortWhenSpeaking, &r) == 0);
    CHECK(MIRT_SynthItemFile(engine, r.channel, Path("long.isu")) == MIRT_OK);
    CHECK(pthread_join(other, NULL) == 0);
    CHECK(r.status == MIRT_OK && r.state == 1);
    /* Nothing after the abort reached the host. */
    CHECK(atomic_load(&r.outputs) == 1);
    CHECK(MIRT_GetAbortionState(engine, r.channel, &state) == MIRT_OK && state == 1);
    /* The reset completes in the channel's next call, which speaks again. */
    CHECK(MIRT_ResetAbort(engine, r.channel) == MIRT_OK);
    CHECK(MIRT_GetAbortionState(engine, r.channel, &state) == MIRT_OK && state == 1);
    CHECK(MIRT_SynthItemFile(engine, r.channel, Path("units.isu")) == MIRT_OK);
    CHECK(MIRT_GetAbortionState(engine, r.channel, &state) == MIRT_OK && state == 0);
    CHECK(atomic_load(&r.outputs) > 1);
    CHECK(MIRT_CloseChannel(engine, &r.channel) == MIRT_OK);
}

static void LowLevel(void) {
    static Heard generic;
    MIRT_System system = NULL;
    MIRT_Engine engine = StartLowLevel(&system);
    memset(&generic, 0, sizeof generic);
    LowLevelGeneric(engine, &generic);
    LowLevelFileAndDevice(engine, &generic);
    LowLevelTextMarker(engine);
    AbortMidItemFile(engine);
    CHECK(MIRT_CloseEngine(system, &engine) == MIRT_OK);
    CHECK(MIRT_Terminate(&system) == MIRT_OK);
}

/* --- high-level family ----------------------------------------------------- */

static Heard tts;

static void OnTtsSamples(MIRT_TTS_Api api, MIRT_Channel channel, const int16_t* samples, int32_t n, void* user) {
    (void)api;
    OnSamples(NULL, channel, samples, n, user);
}

static void OnTtsMarker(MIRT_TTS_Api api, MIRT_Channel channel, int32_t marker, void* user) {
    Heard* h = (Heard*)user;
    (void)api;
    (void)channel;
    ++h->markers;
    snprintf(h->marker, sizeof h->marker, "%d", (int)marker);
    Note(h, 'M');
}

static void OnTtsViseme(MIRT_TTS_Api api, MIRT_Channel channel, int32_t viseme, int32_t length, int32_t nextViseme,
                        int32_t nextLength, int32_t rate) {
    (void)api;
    (void)channel;
    Boundary(&tts, viseme, length, nextViseme, nextLength, rate);
}

/* A second thread aborts while the first of many markers between words is handed
 * out: no later marker reaches the host; after the reset the channel speaks again. */
static void AbortMidText(MIRT_TTS_Api api) {
    Race r;
    pthread_t other;
    int32_t rate = 0, i;
    InitRace(&r, NULL, api);
    CHECK(MIRT_TTS_NewGenChannel(api, VOICE, NULL, &OnRaceMarker, &r, 0, &r.channel, &rate) == MIRT_OK);
    CHECK(pthread_create(&other, NULL, &AbortWhenSpeaking, &r) == 0);
    for (i = 0; i < LONG_WORDS; ++i) {
        CHECK(MIRT_TTS_SynthesizeStr(api, r.channel, "word ") == MIRT_OK);
        CHECK(MIRT_TTS_PutPosMarker(api, r.channel, i) == MIRT_OK);
    }
    CHECK(MIRT_TTS_SynthFinish(api, r.channel) == MIRT_OK);
    CHECK(pthread_join(other, NULL) == 0);
    CHECK(r.status == MIRT_OK);
    CHECK(atomic_load(&r.outputs) == 1);
    CHECK(MIRT_TTS_ResetAbort(api, r.channel) == MIRT_OK);
    CHECK(MIRT_TTS_SynthesizeStr(api, r.channel, "again ") == MIRT_OK);
    CHECK(MIRT_TTS_PutPosMarker(api, r.channel, 99) == MIRT_OK);
    CHECK(MIRT_TTS_SynthFinish(api, r.channel) == MIRT_OK);
    CHECK(atomic_load(&r.outputs) == 2);
    CHECK(MIRT_TTS_CloseChannel(api, &r.channel) == MIRT_OK);
}

/* The whole of a file; its size in *n (-1 when it cannot be read). */
static unsigned char* ReadAll(const char* path, long* n) {
    static unsigned char bytes[2][2 * MAX_SAMPLES + 1024];
    static int turn = 0;
    unsigned char* out = bytes[turn];
    turn = 1 - turn;
    *n = ReadBytes(path, out, (long)sizeof bytes[0]);
    return out;
}

/* A server channel passes the corpus units it is given through unit selection
 * into an item text file instead of speaking them; a client channel speaks that
 * file into a WAV file, which holds the samples of speaking the units directly. */
static void SplitChannels(MIRT_TTS_Api api) {
    MIRT_Channel server = NULL, client = NULL;
    const unsigned char* items;
    const unsigned char* direct;
    const unsigned char* split;
    long nItems, nDirect, nSplit;
    CHECK(MIRT_TTS_NewDorikServerFileChannel(api, VOICE, Path("split.isu"), &server) == MIRT_OK);
    CHECK(MIRT_TTS_SynthesizeDorikFile(api, server, Path("units.isu")) == MIRT_OK);
    CHECK(MIRT_TTS_SynthesizeString(api, server, "Hello.") == MIRT_OK);
    CHECK(MIRT_TTS_CloseChannel(api, &server) == MIRT_OK);
    items = ReadAll(Path("split.isu"), &nItems);
    CHECK(nItems > 0 && memcmp(items, "ITEM(VERS(", 10) == 0);

    CHECK(MIRT_TTS_NewDorikClientFileChannel(api, VOICE, Path("direct.wav"), MIRT_AUDIO_LIN, &client) == MIRT_OK);
    CHECK(MIRT_TTS_SynthesizeDorikFile(api, client, Path("units.isu")) == MIRT_OK);
    CHECK(MIRT_TTS_CloseChannel(api, &client) == MIRT_OK);
    CHECK(MIRT_TTS_NewDorikClientFileChannel(api, VOICE, Path("split.wav"), MIRT_AUDIO_LIN, &client) == MIRT_OK);
    CHECK(MIRT_TTS_SynthesizeDorikFile(api, client, Path("split.isu")) == MIRT_OK);
    CHECK(MIRT_TTS_CloseChannel(api, &client) == MIRT_OK);
    direct = ReadAll(Path("direct.wav"), &nDirect);
    split = ReadAll(Path("split.wav"), &nSplit);
    CHECK(nDirect > 44 && memcmp(direct, "RIFF", 4) == 0);
    CHECK(nSplit == nDirect && memcmp(split, direct, (size_t)nDirect) == 0);
}

/* Without the linguistic stages text makes no samples: the channels of each kind are
 * opened on the voice, take text and markers and close cleanly. */
static void HighLevel(void) {
    static unsigned char bytes[1024];
    MIRT_TTS_Api api = NULL;
    MIRT_Channel channel = NULL;
    char name[MIRT_TEXT_SIZE];
    void* user = NULL;
    int32_t count = 0, rate = 0, free0 = 0, free1 = 0;
    long n;
    CHECK(MIRT_TTS_InitAPI(&api) == MIRT_OK);
    CHECK(MIRT_TTS_StartupEngine(api, dir, "") == MIRT_OK);
    CHECK(MIRT_TTS_GetNrVoices(api, &count) == MIRT_OK && count == 1);
    CHECK(MIRT_TTS_GetVoiceName(api, 0, name) == MIRT_OK && strcmp(name, VOICE) == 0);

    memset(&tts, 0, sizeof tts);
    CHECK(MIRT_TTS_GetNrFreeChannels(api, &free0) == MIRT_OK && free0 > 0);
    CHECK(MIRT_TTS_NewGenChannel(api, VOICE, &OnTtsSamples, &OnTtsMarker, &tts, 0, &channel, &rate) == MIRT_OK);
    CHECK(rate == VOICE_RATE);
    CHECK(MIRT_TTS_GetNrFreeChannels(api, &free1) == MIRT_OK && free1 == free0 - 1);
    CHECK(MIRT_TTS_ChannelUserData(api, channel, &user) == MIRT_OK && user == &tts);
    CHECK(MIRT_TTS_SetVisemeBoundProc(api, channel, &OnTtsViseme) == MIRT_OK);
    CHECK(MIRT_TTS_SynthesizeStr(api, channel, "Hello ") == MIRT_OK);
    CHECK(MIRT_TTS_PutPosMarker(api, channel, 7) == MIRT_OK);
    CHECK(MIRT_TTS_SynthesizeString(api, channel, "there.") == MIRT_OK);
    CHECK(MIRT_TTS_CloseChannel(api, &channel) == MIRT_OK && channel == NULL);
    CHECK(tts.markers == 1 && strcmp(tts.marker, "7") == 0);
    CHECK(tts.samples == 0 && tts.boundaries == 0);

    CHECK(MIRT_TTS_NewFileChannel(api, VOICE, Path("tts.wav"), 0, &channel) == MIRT_OK);
    CHECK(MIRT_TTS_SynthesizeString(api, channel, "Hello.") == MIRT_OK);
    CHECK(MIRT_TTS_CloseChannel(api, &channel) == MIRT_OK);
    n = ReadBytes(Path("tts.wav"), bytes, (long)sizeof bytes);
    CHECK(n == 44 && memcmp(bytes, "RIFF", 4) == 0);

    /* The device channel opens the device, which plays nothing. */
    remove(Path("device.raw"));
    CHECK(MIRT_TTS_NewChannel(api, &channel) == MIRT_OK);
    CHECK(MIRT_TTS_SynthesizeString(api, channel, "Hello.") == MIRT_OK);
    CHECK(MIRT_TTS_CloseChannel(api, &channel) == MIRT_OK);
    CHECK(ReadBytes(Path("device.raw"), bytes, (long)sizeof bytes) == 0);
    CHECK(MIRT_TTS_GetNrFreeChannels(api, &free1) == MIRT_OK && free1 == free0);
    AbortMidText(api);
    SplitChannels(api);

    CHECK(MIRT_TTS_ShutdownEngine(api) == MIRT_OK);
    CHECK(MIRT_TTS_TerminateAPI(&api) == MIRT_OK);
}

void ChannelScenario(const char* voiceDir) {
    if (snprintf(dir, sizeof dir, "%s", voiceDir) >= (int)sizeof dir) {
        ++failures;
        return;
    }
    RedirectDevice();
    CHECK(WriteText(Path("units.isu"), kUnits, 1));
    LowLevel();
    HighLevel();
}
