// MIRT_VECTOR_CLONES marks a sample loop that is also compiled for AVX2, the variant picked
// once at load time where the processor has it. Elsewhere (other targets, compilers or
// object formats) it marks nothing and the loop is compiled once, as usual.
#pragma once

// ThreadSanitizer instruments the clones' resolvers, which the dynamic loader runs before the
// sanitizer's runtime is set up: a thread-sanitized build compiles each loop once.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIRT_NO_VECTOR_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define MIRT_NO_VECTOR_CLONES 1
#endif

#if defined(__x86_64__) && defined(__ELF__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(MIRT_NO_VECTOR_CLONES)
#if defined(__has_attribute)
#if __has_attribute(target_clones)
#define MIRT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#endif

#ifndef MIRT_VECTOR_CLONES
#define MIRT_VECTOR_CLONES
#endif
