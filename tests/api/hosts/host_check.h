/* The check of the C hosts: a failed condition is reported with its place and
 * counted in failures, and the host goes on. */
#ifndef MIRT_TESTS_API_HOSTS_HOST_CHECK_H
#define MIRT_TESTS_API_HOSTS_HOST_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                              \
    do {                                                                         \
        if (!(cond)) {                                                           \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond);   \
            ++failures;                                                          \
        }                                                                        \
    } while (0)

#endif
