/* Files the C hosts write next to the voice lingware. */
#ifndef MIRT_C_HOST_FILES_H
#define MIRT_C_HOST_FILES_H

/* dir followed by leaf, in one of 8 buffers used in turn; a path that does
 * not fit is counted as a failure. */
const char* JoinPath(const char* dir, const char* leaf);
/* Writes text repeat times into a new file; TRUE when written. */
int WriteText(const char* path, const char* text, int repeat);

#endif
