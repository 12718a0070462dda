/* What the C hosts share: the files they write next to the voice lingware,
 * and a samples procedure that drops the samples. */
#ifndef MIRT_C_HOST_UTIL_H
#define MIRT_C_HOST_UTIL_H

#include "api/mirt.h"

/* dir followed by leaf, in one of 8 buffers used in turn; a path that does
 * not fit is counted as a failure. */
const char* JoinPath(const char* dir, const char* leaf);
/* Writes text repeat times into a new file; TRUE when written. */
int WriteText(const char* path, const char* text, int repeat);
/* A samples procedure for generic channels whose samples are not looked at. */
void OnNoSamples(MIRT_Engine engine, MIRT_Channel channel, const int16_t* samples, int32_t n, void* user);

#endif
