/* A stress host written in C: 4 owner threads drive engines of both families
 * (the high-level ones started again and again on one shared lingware
 * instance), each feeding words and markers into an untouched channel and a
 * touched one, while 4 chaos threads abort, reset, query and read the status
 * of live, stale and garbage handles, and the touched channels' callbacks
 * abort their own channel and try calls that must be refused. Every marker of
 * an untouched channel must arrive once and in order, and every call on it
 * must succeed. Arguments: the voice lingware directory and the number of
 * rounds per owner (a few in the test suite, many by hand). */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/mirt.h"
#include "c_host_check.h"
#include "c_host_util.h"

int failures = 0;

#define VOICE "anna"
#define OWNERS 4
#define CHAOS 4
#define WORDS 16
#define STALE 32

static const char* dir;
static atomic_int stop;
static pthread_mutex_t failureLock = PTHREAD_MUTEX_INITIALIZER;

/* CHECK from several threads. */
#define SAFE_CHECK(cond)                        \
    do {                                        \
        if (!(cond)) {                          \
            pthread_mutex_lock(&failureLock);   \
            CHECK(cond);                        \
            pthread_mutex_unlock(&failureLock); \
        }                                       \
    } while (0)

/* What an owner shows the chaos threads: its handles and its touched channel. */
typedef struct {
    _Atomic(MIRT_Engine) engine;
    _Atomic(MIRT_TTS_Api) api;
    _Atomic(MIRT_Channel) touched;
} Published;

static Published published[OWNERS];

/* Channel handles that were closed, for the chaos threads. */
static _Atomic(MIRT_Channel) stale[STALE];
static atomic_int staleNext;

static void AddStale(MIRT_Channel channel) { atomic_store(&stale[atomic_fetch_add(&staleNext, 1) % STALE], channel); }

/* What the marker callback of a channel checks. */
typedef struct {
    int touched;
    int next;      /* the marker expected next (untouched channels) */
    int wrong;     /* markers lost, doubled or out of order */
    MIRT_Engine engine;
    MIRT_TTS_Api api;
    MIRT_System system;
    MIRT_Channel channel;
    unsigned seed;
} Heard;

static void Heard1(Heard* h, int marker) {
    if (!h->touched) {
        if (marker != h->next) ++h->wrong;
        h->next = marker + 1;
        return;
    }
    /* A touched channel aborts itself now and then and tries calls that a
     * callback may not make; the refusals must say so. */
    switch (rand_r(&h->seed) % 6) {
        case 0:
            if (h->api != NULL) {
                MIRT_TTS_Abort(h->api, h->channel);
            } else {
                MIRT_Abort(h->engine, h->channel);
            }
            break;
        case 1:
            if (h->api != NULL) {
                MIRT_Channel ch = h->channel;
                SAFE_CHECK(MIRT_TTS_CloseChannel(h->api, &ch) == MIRT_ERR_INTERNAL && ch == h->channel);
            } else {
                int32_t count = 0;
                MIRT_Channel ch = h->channel;
                SAFE_CHECK(MIRT_GetNrOfVoices(h->system, &count) == MIRT_ERR_INTERNAL);
                SAFE_CHECK(MIRT_CloseChannel(h->engine, &ch) == MIRT_ERR_INTERNAL && ch == h->channel);
            }
            break;
        default:
            break;
    }
}

static void OnLowMarker(MIRT_Engine engine, MIRT_Channel channel, const char* marker, int32_t zero, void* user) {
    (void)engine;
    (void)channel;
    (void)zero;
    Heard1((Heard*)user, atoi(marker));
}

static void OnTtsMarker(MIRT_TTS_Api api, MIRT_Channel channel, int32_t marker, void* user) {
    (void)api;
    (void)channel;
    Heard1((Heard*)user, (int)marker);
}

/* --- owners ---------------------------------------------------------------- */

typedef struct {
    int index;
    int rounds;
    MIRT_TTS_Api lingware; /* shared by the high-level owners */
} Owner;

/* Feeds words with a marker after each; the calls on an untouched channel must all succeed. */
static void Feed(MIRT_Engine engine, MIRT_TTS_Api api, MIRT_Channel channel, int touched) {
    int i;
    char number[16];
    for (i = 0; i < WORDS; ++i) {
        MIRT_Status a, b;
        snprintf(number, sizeof number, "%d", i);
        if (api != NULL) {
            a = MIRT_TTS_SynthesizeStr(api, channel, "word ");
            b = MIRT_TTS_PutPosMarker(api, channel, i);
        } else {
            a = MIRT_SynthStr(engine, channel, "word ", 0);
            b = MIRT_PutPosMarker(engine, channel, number, 0);
        }
        if (!touched) SAFE_CHECK(a == MIRT_OK && b == MIRT_OK);
        if (touched && i % 5 == 4) {
            if (api != NULL) {
                MIRT_TTS_ResetAbort(api, channel);
            } else {
                MIRT_ResetAbort(engine, channel);
            }
        }
    }
    {
        const MIRT_Status finished = api != NULL ? MIRT_TTS_SynthFinish(api, channel) : MIRT_SynthFinish(engine, channel);
        if (!touched) SAFE_CHECK(finished == MIRT_OK);
    }
}

static void Round(const Owner* o, MIRT_System system, MIRT_Engine engine, MIRT_TTS_Api api) {
    Heard heard[2];
    MIRT_Channel channel[2] = {NULL, NULL};
    int32_t rate = 0;
    int k;
    for (k = 0; k < 2; ++k) {
        memset(&heard[k], 0, sizeof heard[k]);
        heard[k].touched = k;
        heard[k].engine = engine;
        heard[k].api = api;
        heard[k].system = system;
        heard[k].seed = (unsigned)(o->index * 7919 + k);
        if (api != NULL) {
            SAFE_CHECK(MIRT_TTS_NewGenChannel(api, VOICE, NULL, &OnTtsMarker, &heard[k], 0, &channel[k], &rate) ==
                       MIRT_OK);
        } else {
            SAFE_CHECK(MIRT_NewChannel(engine, VOICE, &channel[k], NULL) == MIRT_OK);
            SAFE_CHECK(MIRT_SetOutputCallbacks(engine, channel[k], &OnNoSamples, &OnLowMarker, NULL, &heard[k]) ==
                       MIRT_OK);
        }
        heard[k].channel = channel[k];
    }
    atomic_store(&published[o->index].touched, channel[1]);
    Feed(engine, api, channel[0], 0);
    Feed(engine, api, channel[1], 1);
    atomic_store(&published[o->index].touched, NULL);
    SAFE_CHECK(heard[0].wrong == 0 && heard[0].next == WORDS);
    for (k = 0; k < 2; ++k) {
        MIRT_Channel closed = channel[k];
        if (api != NULL) {
            SAFE_CHECK(MIRT_TTS_CloseChannel(api, &channel[k]) == MIRT_OK);
        } else {
            SAFE_CHECK(MIRT_CloseChannel(engine, &channel[k]) == MIRT_OK);
        }
        AddStale(closed);
    }
}

static void* LowLevelOwner(void* arg) {
    const Owner* o = (const Owner*)arg;
    MIRT_System system = NULL;
    MIRT_Lingware lingware = NULL;
    MIRT_Engine engine = NULL;
    int r;
    SAFE_CHECK(MIRT_Initialize(dir, &system) == MIRT_OK);
    SAFE_CHECK(MIRT_LoadLingware(system, dir, "", &lingware) == MIRT_OK);
    SAFE_CHECK(MIRT_NewEngine(system, NULL, &engine) == MIRT_OK);
    atomic_store(&published[o->index].engine, engine);
    for (r = 0; r < o->rounds; ++r) Round(o, system, engine, NULL);
    atomic_store(&published[o->index].engine, NULL);
    SAFE_CHECK(MIRT_Terminate(&system) == MIRT_OK);
    return NULL;
}

static void* HighLevelOwner(void* arg) {
    const Owner* o = (const Owner*)arg;
    MIRT_TTS_Api api = NULL;
    int r;
    SAFE_CHECK(MIRT_TTS_InitAPI(&api) == MIRT_OK);
    atomic_store(&published[o->index].api, api);
    for (r = 0; r < o->rounds; ++r) {
        /* Every round starts the engine again on the shared lingware instance. */
        SAFE_CHECK(MIRT_TTS_StartupEngineWithLingware(api, o->lingware) == MIRT_OK);
        Round(o, NULL, NULL, api);
        SAFE_CHECK(MIRT_TTS_ShutdownEngine(api) == MIRT_OK);
    }
    atomic_store(&published[o->index].api, NULL);
    SAFE_CHECK(MIRT_TTS_TerminateAPI(&api) == MIRT_OK);
    return NULL;
}

/* --- chaos ----------------------------------------------------------------- */

static void* Chaos(void* arg) {
    unsigned seed = (unsigned)(size_t)arg;
    char msg[MIRT_TEXT_SIZE];
    int32_t state = 0, n = 0, code = 0;
    while (!atomic_load(&stop)) {
        const Published* p = &published[rand_r(&seed) % OWNERS];
        MIRT_Engine engine = atomic_load(&p->engine);
        MIRT_TTS_Api api = atomic_load(&p->api);
        MIRT_Channel channel = NULL;
        switch (rand_r(&seed) % 3) {
            case 0: channel = atomic_load(&p->touched); break;
            case 1: channel = atomic_load(&stale[rand_r(&seed) % STALE]); break;
            default: channel = (MIRT_Channel)(size_t)(rand_r(&seed) | 1); break;
        }
        if (rand_r(&seed) % 16 == 0) engine = (MIRT_Engine)(size_t)(rand_r(&seed) | 1);
        switch (rand_r(&seed) % 4) {
            case 0:
                if (engine != NULL) MIRT_Abort(engine, channel);
                if (api != NULL) MIRT_TTS_Abort(api, channel);
                break;
            case 1:
                if (engine != NULL) MIRT_ResetAbort(engine, channel);
                if (api != NULL) MIRT_TTS_ResetAbort(api, channel);
                break;
            case 2:
                if (engine != NULL) MIRT_GetAbortionState(engine, channel, (rand_r(&seed) & 1) ? &state : NULL);
                break;
            default:
                if (engine != NULL) {
                    MIRT_GetEngineStatusMessage(engine, msg);
                    MIRT_GetNrEngineWarnings(engine, &n);
                    MIRT_GetEngineWarning(engine, 0, &code, msg);
                }
                if (api != NULL) MIRT_TTS_GetStatusMessage(api, msg);
                break;
        }
    }
    return NULL;
}

int main(int argc, char** argv) {
    pthread_t owners[OWNERS], chaos[CHAOS];
    Owner o[OWNERS];
    MIRT_TTS_Api lingware = NULL;
    int i, rounds;
    if (argc != 3 || (rounds = atoi(argv[2])) < 1) {
        fprintf(stderr, "usage: c_host_stress VOICE_DIR/ ROUNDS\n");
        return 2;
    }
    dir = argv[1];
    atomic_init(&stop, 0);
    atomic_init(&staleNext, 0);
    CHECK(MIRT_TTS_LoadLingware(dir, "", &lingware) == MIRT_OK);
    for (i = 0; i < CHAOS; ++i) CHECK(pthread_create(&chaos[i], NULL, &Chaos, (void*)(size_t)(i + 1)) == 0);
    for (i = 0; i < OWNERS; ++i) {
        o[i].index = i;
        o[i].rounds = rounds;
        o[i].lingware = lingware;
        CHECK(pthread_create(&owners[i], NULL, i % 2 == 0 ? &LowLevelOwner : &HighLevelOwner, &o[i]) == 0);
    }
    for (i = 0; i < OWNERS; ++i) CHECK(pthread_join(owners[i], NULL) == 0);
    atomic_store(&stop, 1);
    for (i = 0; i < CHAOS; ++i) CHECK(pthread_join(chaos[i], NULL) == 0);
    CHECK(MIRT_TTS_UnloadLingware(&lingware) == MIRT_OK);
    if (failures != 0) return 1;
    puts("C stress host ok");
    return 0;
}
