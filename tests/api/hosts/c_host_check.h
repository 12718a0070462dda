/* The C host's checks: a failed one is reported with its place and counted. */
#ifndef MIRT_C_HOST_CHECK_H
#define MIRT_C_HOST_CHECK_H

#include <stdio.h>

/* The number of failed checks (defined by c_host.c). */
extern int failures;

#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                \
        }                                                              \
    } while (0)

#endif
