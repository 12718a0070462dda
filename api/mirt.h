/* Public interface of the MIRT text-to-speech library. */
#ifndef MIRT_API_MIRT_H
#define MIRT_API_MIRT_H

#include <stdint.h>

#ifdef __cplusplus
#define MIRT_EXTERN extern "C"
#else
#define MIRT_EXTERN
#endif

/* Marks a function exported from libmirt.so. */
#define MIRT_EXPORT MIRT_EXTERN __attribute__((visibility("default")))

/* Status of every exported function: 0 success, negative errors, positive warnings. */
typedef int32_t MIRT_Status;

#endif
