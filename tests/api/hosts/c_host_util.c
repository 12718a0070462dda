/* What the C hosts share. */
#include "c_host_util.h"

#include <stdio.h>

#include "c_host_check.h"

/* Builds host file paths in static buffers, writes repeated text to files and offers a do-nothing
   samples procedure, so callers have nothing to free. */
#define PATH_SIZE 1024

const char* JoinPath(const char* dir, const char* leaf) {
    static char paths[8][PATH_SIZE];
    static int next = 0;
    /* A returned path holds until the eighth later call takes its buffer again; longer use needs a
       copy. */
    char* p = paths[next++ % 8];
    if (snprintf(p, PATH_SIZE, "%s%s", dir, leaf) >= PATH_SIZE) ++failures;
    return p;
}

int WriteText(const char* path, const char* text, int repeat) {
    FILE* f = fopen(path, "wb");
    int i;
    if (f == NULL) return 0;
    for (i = 0; i < repeat; ++i) fputs(text, f);
    return fclose(f) == 0;
}

void OnNoSamples(MIRT_Engine engine, MIRT_Channel channel, const int16_t* samples, int32_t n, void* user) {
    (void)engine;
    (void)channel;
    (void)samples;
    (void)n;
    (void)user;
}
