/* A host written in C that misuses the library as real hosts do: calls from
 * callbacks that must be refused, calls from other threads while an engine
 * runs, engines started on one shared lingware instance from two threads,
 * channel handles of another engine and stale ones. Every case checks that
 * the refused call changed nothing and that the engine goes on working. Runs
 * on the voice lingware in the directory given; the repeated cases run
 * ROUNDS times (a few hundred in the test suite, 2000 by default). */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "api/mirt.h"
#include "c_host_check.h"
#include "c_host_util.h"

int failures = 0;

#define VOICE "anna"
#define PATH_SIZE 1024

static char dir[PATH_SIZE];

static const char* Path(const char* leaf) { return JoinPath(dir, leaf); }

/* Waits (at most 10 s) until the flag is set. */
static void AwaitFlag(atomic_int* flag) {
    const struct timespec t = {0, 100000};
    int i;
    for (i = 0; i < 100000 && !atomic_load(flag); ++i) nanosleep(&t, NULL);
}

/* --- a refused shutdown inside a callback keeps the lingware instance in use -- */

typedef struct {
    MIRT_TTS_Api api;
    MIRT_TTS_Api lingware;
    int markers;
    MIRT_Status shutdown;
    MIRT_Status unload;
} InsideShutdown;

static void OnMarkerShutdown(MIRT_TTS_Api api, MIRT_Channel channel, int32_t marker, void* user) {
    InsideShutdown* s = (InsideShutdown*)user;
    (void)channel;
    (void)marker;
    if (s->markers++ != 0) return;
    s->shutdown = MIRT_TTS_ShutdownEngine(api);
    s->unload = MIRT_TTS_UnloadLingware(&s->lingware);
}

static void RefusedShutdownInsideCallback(void) {
    InsideShutdown s;
    MIRT_Channel channel = NULL;
    int32_t rate = 0;
    memset(&s, 0, sizeof s);
    CHECK(MIRT_TTS_LoadLingware(dir, "", &s.lingware) == MIRT_OK);
    CHECK(MIRT_TTS_InitAPI(&s.api) == MIRT_OK);
    CHECK(MIRT_TTS_StartupEngineWithLingware(s.api, s.lingware) == MIRT_OK);
    CHECK(MIRT_TTS_NewGenChannel(s.api, VOICE, NULL, &OnMarkerShutdown, &s, 0, &channel, &rate) == MIRT_OK);
    CHECK(MIRT_TTS_SynthesizeStr(s.api, channel, "word ") == MIRT_OK);
    CHECK(MIRT_TTS_PutPosMarker(s.api, channel, 1) == MIRT_OK);
    MIRT_TTS_SynthFinish(s.api, channel);
    CHECK(s.markers == 1);
    CHECK(s.shutdown == MIRT_ERR_INTERNAL);
    /* The engine still uses the lingware instance: it cannot be unloaded. */
    CHECK(s.unload == MIRT_ERR_ENGINE_STATE);
    CHECK(s.lingware != NULL);
    CHECK(MIRT_TTS_UnloadLingware(&s.lingware) == MIRT_ERR_ENGINE_STATE && s.lingware != NULL);
    /* The engine goes on. */
    CHECK(MIRT_TTS_SynthesizeStr(s.api, channel, "more ") == MIRT_OK);
    CHECK(MIRT_TTS_CloseChannel(s.api, &channel) == MIRT_OK);
    CHECK(MIRT_TTS_ShutdownEngine(s.api) == MIRT_OK);
    CHECK(MIRT_TTS_UnloadLingware(&s.lingware) == MIRT_OK);
    CHECK(MIRT_TTS_TerminateAPI(&s.api) == MIRT_OK);
}

/* --- engines of two API handles on one lingware instance at once ------------ */

/* Start-ups and shutdowns per thread (the second argument; many by hand). */
static int sharedRounds = 2000;

typedef struct {
    MIRT_TTS_Api lingware;
    int failed;
} SharedStarts;

static void* StartAndShutDown(void* arg) {
    SharedStarts* s = (SharedStarts*)arg;
    MIRT_TTS_Api api = NULL;
    int i;
    if (MIRT_TTS_InitAPI(&api) != MIRT_OK) ++s->failed;
    for (i = 0; i < sharedRounds; ++i) {
        if (MIRT_TTS_StartupEngineWithLingware(api, s->lingware) != MIRT_OK) ++s->failed;
        if (MIRT_TTS_ShutdownEngine(api) != MIRT_OK) ++s->failed;
    }
    if (MIRT_TTS_TerminateAPI(&api) != MIRT_OK) ++s->failed;
    return NULL;
}

static void SharedLingwareFromTwoThreads(void) {
    MIRT_TTS_Api lingware = NULL;
    SharedStarts s[2];
    pthread_t threads[2];
    int i;
    CHECK(MIRT_TTS_LoadLingware(dir, "", &lingware) == MIRT_OK);
    for (i = 0; i < 2; ++i) {
        s[i].lingware = lingware;
        s[i].failed = 0;
        CHECK(pthread_create(&threads[i], NULL, &StartAndShutDown, &s[i]) == 0);
    }
    for (i = 0; i < 2; ++i) {
        CHECK(pthread_join(threads[i], NULL) == 0);
        CHECK(s[i].failed == 0);
    }
    CHECK(MIRT_TTS_UnloadLingware(&lingware) == MIRT_OK);
}

/* --- low-level engines on the voice ------------------------------------------ */

static MIRT_Engine StartLowLevel(MIRT_System* system) {
    MIRT_Lingware lingware = NULL;
    MIRT_Engine engine = NULL;
    CHECK(MIRT_Initialize(dir, system) == MIRT_OK);
    CHECK(MIRT_LoadLingware(*system, dir, "", &lingware) == MIRT_OK);
    CHECK(MIRT_NewEngine(*system, NULL, &engine) == MIRT_OK);
    return engine;
}

/* A generic channel of the engine whose samples go to proc. */
static MIRT_Channel NewGeneric(MIRT_Engine engine, MIRT_SamplesProc proc, void* user) {
    MIRT_Channel channel = NULL;
    CHECK(MIRT_NewChannel(engine, VOICE, &channel, NULL) == MIRT_OK);
    CHECK(MIRT_SetOutputCallbacks(engine, channel, proc, NULL, NULL, user) == MIRT_OK);
    return channel;
}

/* --- failing abort-state queries of a watchdog while the owner feeds text ------ */

/* Feeds while the watchdog asks (5 per shared start-up round), then feeds
 * after it that must all succeed. */
#define LATER_FEEDS 1000

typedef struct {
    MIRT_Engine engine;
    MIRT_Channel channel;
    atomic_int stop;
    int wrong;
} Watchdog;

static void* WatchAbortState(void* arg) {
    Watchdog* w = (Watchdog*)arg;
    int32_t state = 0;
    while (!atomic_load(&w->stop)) {
        if (MIRT_GetAbortionState(w->engine, (MIRT_Channel)&state, &state) != MIRT_ERR_CHANNEL_HANDLE) ++w->wrong;
        if (MIRT_GetAbortionState(w->engine, w->channel, NULL) != MIRT_ERR_ARGUMENT) ++w->wrong;
        if (MIRT_GetAbortionState(w->engine, NULL, &state) != MIRT_ERR_CHANNEL_HANDLE) ++w->wrong;
    }
    return NULL;
}

static void WatchdogQueriesLeaveTheOwnerAlone(void) {
    MIRT_System system = NULL;
    Watchdog w;
    pthread_t watchdog;
    int i, failed = 0;
    char msg[MIRT_TEXT_SIZE];
    w.engine = StartLowLevel(&system);
    atomic_init(&w.stop, 0);
    w.wrong = 0;
    w.channel = NewGeneric(w.engine, &OnNoSamples, NULL);
    CHECK(pthread_create(&watchdog, NULL, &WatchAbortState, &w) == 0);
    for (i = 0; i < 5 * sharedRounds; ++i) {
        if (MIRT_SynthStr(w.engine, w.channel, "word ", 0) != MIRT_OK) ++failed;
    }
    atomic_store(&w.stop, 1);
    CHECK(pthread_join(watchdog, NULL) == 0);
    for (i = 0; i < LATER_FEEDS; ++i) {
        if (MIRT_SynthStr(w.engine, w.channel, "word ", 0) != MIRT_OK) ++failed;
    }
    CHECK(failed == 0);
    CHECK(w.wrong == 0);
    CHECK(MIRT_SynthString(w.engine, w.channel, "end.", 0) == MIRT_OK);
    CHECK(MIRT_GetEngineStatusMessage(w.engine, msg) == MIRT_OK && strcmp(msg, "OK") == 0);
    CHECK(MIRT_CloseChannel(w.engine, &w.channel) == MIRT_OK);
    CHECK(MIRT_Terminate(&system) == MIRT_OK);
}

/* --- channels given with another engine's handle ------------------------------ */

static void ChannelsOfAnotherEngine(void) {
    MIRT_System system = NULL;
    MIRT_Engine first = StartLowLevel(&system);
    MIRT_Engine second = NULL;
    MIRT_Channel mine = NULL, theirs = NULL;
    MIRT_TTS_Api api[2] = {NULL, NULL};
    MIRT_Channel tts[2] = {NULL, NULL};
    int32_t state = -1, rate = 0, i;
    CHECK(MIRT_NewEngine(system, NULL, &second) == MIRT_OK);
    mine = NewGeneric(first, &OnNoSamples, NULL);
    theirs = NewGeneric(second, &OnNoSamples, NULL);
    /* Through the other engine a channel is not live: nothing is closed, fed or aborted. */
    CHECK(MIRT_CloseChannel(second, &mine) == MIRT_ERR_CHANNEL_HANDLE && mine != NULL);
    CHECK(MIRT_SynthStr(second, mine, "word ", 0) == MIRT_ERR_CHANNEL_HANDLE);
    CHECK(MIRT_SetAudioEncoding(second, mine, 1) == MIRT_ERR_CHANNEL_HANDLE);
    MIRT_Abort(second, mine);
    CHECK(MIRT_GetAbortionState(second, mine, &state) == MIRT_ERR_CHANNEL_HANDLE);
    CHECK(MIRT_GetAbortionState(first, mine, &state) == MIRT_OK && state == 0);
    CHECK(MIRT_SynthString(first, mine, "word.", 0) == MIRT_OK);
    CHECK(MIRT_CloseChannel(first, &theirs) == MIRT_ERR_CHANNEL_HANDLE && theirs != NULL);
    CHECK(MIRT_CloseChannel(first, &mine) == MIRT_OK && mine == NULL);
    CHECK(MIRT_CloseChannel(second, &theirs) == MIRT_OK && theirs == NULL);
    CHECK(MIRT_Terminate(&system) == MIRT_OK);

    for (i = 0; i < 2; ++i) {
        CHECK(MIRT_TTS_InitAPI(&api[i]) == MIRT_OK);
        CHECK(MIRT_TTS_StartupEngine(api[i], dir, "") == MIRT_OK);
        CHECK(MIRT_TTS_NewGenChannel(api[i], VOICE, NULL, NULL, NULL, 0, &tts[i], &rate) == MIRT_OK);
    }
    CHECK(MIRT_TTS_CloseChannel(api[1], &tts[0]) == MIRT_ERR_CHANNEL_HANDLE && tts[0] != NULL);
    CHECK(MIRT_TTS_SynthesizeStr(api[1], tts[0], "word ") == MIRT_ERR_CHANNEL_HANDLE);
    CHECK(MIRT_TTS_PutPosMarker(api[1], tts[0], 3) == MIRT_ERR_CHANNEL_HANDLE);
    for (i = 0; i < 2; ++i) {
        CHECK(MIRT_TTS_SynthesizeString(api[i], tts[i], "word.") == MIRT_OK);
        CHECK(MIRT_TTS_CloseChannel(api[i], &tts[i]) == MIRT_OK);
        CHECK(MIRT_TTS_ShutdownEngine(api[i]) == MIRT_OK);
        CHECK(MIRT_TTS_TerminateAPI(&api[i]) == MIRT_OK);
    }
}

/* --- ending an engine from another thread while its call runs ----------------- */

/* An item file of many corpus units: far more samples than a pipe holds. */
static const char kLongUnit[] =
    "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('a:',80),SYNUSEL(900,0,-1,-1,-1,0,0,100,0,0,0,0,0,0),SYNFIN))\n";
#define LONG_UNITS 200


/* The owner's call writes its sound file into a pipe that the other thread
 * reads only after it has tried to end the engine: the call runs, outside
 * any callback, until then. */
typedef struct {
    MIRT_System system;
    MIRT_Engine engine;
    const char* pipe;
} Owner;

static void* EndWhileWriting(void* arg) {
    Owner* o = (Owner*)arg;
    char msg[MIRT_TEXT_SIZE];
    char bytes[4096];
    MIRT_Engine engine = o->engine;
    MIRT_System system = o->system;
    /* Opening the pipe for reading returns once the owner's call has opened it. */
    FILE* pipe = fopen(o->pipe, "rb");
    CHECK(pipe != NULL);
    CHECK(MIRT_CloseEngine(system, &engine) == MIRT_ERR_INTERNAL && engine == o->engine);
    CHECK(MIRT_GetSystemStatusMessage(system, msg) == MIRT_OK);
    CHECK(strcmp(msg, "MIRT_CloseEngine: engine in use by another thread") == 0);
    CHECK(MIRT_Terminate(&system) == MIRT_ERR_INTERNAL && system == o->system);
    CHECK(MIRT_GetSystemStatusMessage(system, msg) == MIRT_OK);
    CHECK(strcmp(msg, "MIRT_Terminate: engine in use by another thread") == 0);
    if (pipe != NULL) {
        while (fread(bytes, 1, sizeof bytes, pipe) > 0) {
        }
        fclose(pipe);
    }
    return NULL;
}

static void EndFromAnotherThreadWhileWriting(void) {
    Owner o;
    pthread_t other;
    MIRT_Channel channel = NULL;
    memset(&o, 0, sizeof o);
    CHECK(WriteText(Path("threads_long.isu"), kLongUnit, LONG_UNITS));
    o.pipe = Path("threads_pipe.wav");
    remove(o.pipe);
    CHECK(mkfifo(o.pipe, 0600) == 0);
    o.engine = StartLowLevel(&o.system);
    CHECK(MIRT_NewChannel(o.engine, VOICE, &channel, NULL) == MIRT_OK);
    CHECK(MIRT_SetOutputFile(o.engine, channel, o.pipe) == MIRT_OK);
    CHECK(pthread_create(&other, NULL, &EndWhileWriting, &o) == 0);
    CHECK(MIRT_SynthItemFile(o.engine, channel, Path("threads_long.isu")) == MIRT_OK);
    /* The engine was left alone: it ends on its own thread. */
    MIRT_CloseChannel(o.engine, &channel);
    CHECK(pthread_join(other, NULL) == 0);
    CHECK(MIRT_CloseEngine(o.system, &o.engine) == MIRT_OK);
    CHECK(MIRT_Terminate(&o.system) == MIRT_OK);
    remove(o.pipe);
}

/* --- ending handles with channels still open (checked by the leak sanitizer) --- */

static void EndWithOpenChannels(void) {
    MIRT_TTS_Api api = NULL;
    MIRT_System system = NULL;
    MIRT_Engine engine = NULL;
    MIRT_Channel channel = NULL;
    int32_t rate = 0;
    CHECK(MIRT_TTS_InitAPI(&api) == MIRT_OK);
    CHECK(MIRT_TTS_StartupEngine(api, dir, "") == MIRT_OK);
    CHECK(MIRT_TTS_NewGenChannel(api, VOICE, NULL, NULL, NULL, 0, &channel, &rate) == MIRT_OK);
    CHECK(MIRT_TTS_NewFileChannel(api, VOICE, Path("threads_open.wav"), 0, &channel) == MIRT_OK);
    CHECK(MIRT_TTS_SynthesizeStr(api, channel, "word ") == MIRT_OK);
    CHECK(MIRT_TTS_TerminateAPI(&api) == MIRT_OK && api == NULL);

    engine = StartLowLevel(&system);
    channel = NewGeneric(engine, &OnNoSamples, NULL);
    CHECK(MIRT_SynthStr(engine, channel, "word ", 0) == MIRT_OK);
    CHECK(MIRT_Terminate(&system) == MIRT_OK && system == NULL);
}

/* --- another thread's calls while a callback runs --------------------------- */

typedef struct {
    MIRT_System system;
    MIRT_Engine engine;
    atomic_int inCallback;
    atomic_int done;
    MIRT_Status inside;
} CallbackRace;

static void OnSamplesWaiting(MIRT_Engine engine, MIRT_Channel channel, const int16_t* samples, int32_t n,
                             void* user) {
    CallbackRace* r = (CallbackRace*)user;
    int32_t count = 0;
    (void)engine;
    (void)channel;
    (void)samples;
    (void)n;
    if (r->inside != 0) return;
    /* On the callback's own thread the system's exports are refused. */
    r->inside = MIRT_GetNrOfVoices(r->system, &count);
    atomic_store(&r->inCallback, 1);
    AwaitFlag(&r->done);
}

static void* CallDuringCallback(void* arg) {
    CallbackRace* r = (CallbackRace*)arg;
    int32_t count = 0;
    char msg[MIRT_TEXT_SIZE];
    AwaitFlag(&r->inCallback);
    /* Another thread's calls on the system are its own business. */
    CHECK(MIRT_GetNrOfVoices(r->system, &count) == MIRT_OK && count == 1);
    CHECK(MIRT_GetSystemStatusMessage(r->system, msg) == MIRT_OK && strcmp(msg, "OK") == 0);
    /* The engine is in use by the callback's call. */
    CHECK(MIRT_SetEngineFileNameMapping(r->engine, "a", "b") == MIRT_ERR_INTERNAL);
    atomic_store(&r->done, 1);
    return NULL;
}

static void OtherThreadDuringCallback(void) {
    CallbackRace r;
    pthread_t other;
    MIRT_Channel channel = NULL;
    char msg[MIRT_TEXT_SIZE];
    memset(&r, 0, sizeof r);
    atomic_init(&r.inCallback, 0);
    atomic_init(&r.done, 0);
    r.engine = StartLowLevel(&r.system);
    channel = NewGeneric(r.engine, &OnSamplesWaiting, &r);
    CHECK(WriteText(Path("threads_long.isu"), kLongUnit, 2));
    CHECK(pthread_create(&other, NULL, &CallDuringCallback, &r) == 0);
    CHECK(MIRT_SynthItemFile(r.engine, channel, Path("threads_long.isu")) == MIRT_OK);
    CHECK(pthread_join(other, NULL) == 0);
    CHECK(r.inside == MIRT_ERR_INTERNAL);
    CHECK(MIRT_GetEngineStatusMessage(r.engine, msg) == MIRT_OK && strcmp(msg, "OK") == 0);
    CHECK(MIRT_CloseChannel(r.engine, &channel) == MIRT_OK);
    CHECK(MIRT_Terminate(&r.system) == MIRT_OK);
}

/* --- stale handles after their objects are gone ---------------------------- */

static void StaleHandles(void) {
    MIRT_System system = NULL;
    MIRT_Engine engine = StartLowLevel(&system);
    MIRT_Engine staleEngine = NULL;
    MIRT_Channel staleChannel = NULL, channel = NULL, fresh = NULL;
    MIRT_TTS_Api staleApi = NULL, api = NULL;
    char msg[MIRT_TEXT_SIZE];
    int32_t state = -1, i;
    /* A watchdog's stale channel never names the channel made after it. */
    for (i = 0; i < 8; ++i) {
        channel = NewGeneric(engine, &OnNoSamples, NULL);
        staleChannel = channel;
        CHECK(MIRT_CloseChannel(engine, &channel) == MIRT_OK);
        fresh = NewGeneric(engine, &OnNoSamples, NULL);
        CHECK(fresh != staleChannel);
        MIRT_Abort(engine, staleChannel);
        CHECK(MIRT_GetAbortionState(engine, staleChannel, &state) == MIRT_ERR_CHANNEL_HANDLE);
        CHECK(MIRT_GetAbortionState(engine, fresh, &state) == MIRT_OK && state == 0);
        CHECK(MIRT_SynthStr(engine, staleChannel, "word ", 0) == MIRT_ERR_CHANNEL_HANDLE);
        CHECK(MIRT_CloseChannel(engine, &fresh) == MIRT_OK);
    }
    /* Engines and API handles: a stale one is the kind's invalid handle. */
    CHECK(MIRT_NewEngine(system, NULL, &staleEngine) == MIRT_OK);
    engine = staleEngine;
    CHECK(MIRT_CloseEngine(system, &engine) == MIRT_OK);
    CHECK(MIRT_NewEngine(system, NULL, &engine) == MIRT_OK && engine != staleEngine);
    CHECK(MIRT_GetEngineStatusMessage(staleEngine, msg) == MIRT_ERR_ENGINE_HANDLE);
    CHECK(MIRT_Abort(staleEngine, NULL) == MIRT_ERR_ENGINE_HANDLE);
    CHECK(MIRT_CloseEngine(system, &staleEngine) == MIRT_ERR_ARGUMENT && staleEngine != NULL);
    CHECK(MIRT_Terminate(&system) == MIRT_OK);
    CHECK(MIRT_TTS_InitAPI(&staleApi) == MIRT_OK);
    api = staleApi;
    CHECK(MIRT_TTS_TerminateAPI(&api) == MIRT_OK);
    CHECK(MIRT_TTS_InitAPI(&api) == MIRT_OK && api != staleApi);
    CHECK(MIRT_TTS_Abort(staleApi, NULL) == MIRT_ERR_SYSTEM_HANDLE);
    CHECK(MIRT_TTS_TerminateAPI(&staleApi) == MIRT_ERR_SYSTEM_HANDLE);
    CHECK(MIRT_TTS_TerminateAPI(&api) == MIRT_OK);
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || snprintf(dir, sizeof dir, "%s", argv[1]) >= (int)sizeof dir ||
        (argc == 3 && (sharedRounds = atoi(argv[2])) < 1)) {
        fprintf(stderr, "usage: c_host_threads VOICE_DIR/ [ROUNDS]\n");
        return 2;
    }
    RefusedShutdownInsideCallback();
    SharedLingwareFromTwoThreads();
    WatchdogQueriesLeaveTheOwnerAlone();
    ChannelsOfAnotherEngine();
    EndFromAnotherThreadWhileWriting();
    EndWithOpenChannels();
    OtherThreadDuringCallback();
    StaleHandles();
    if (failures != 0) return 1;
    puts("C threads host ok");
    return 0;
}
