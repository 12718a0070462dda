// MIRT_VECTOR_CLONES marks a sample loop that is also compiled for AVX2, the variant picked
// once at load time where the processor has it. Elsewhere (other targets, compilers or
// object formats) it marks nothing and the loop is compiled once, as usual.
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__))
#if defined(__has_attribute)
#if __has_attribute(target_clones)
#define MIRT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#endif

#ifndef MIRT_VECTOR_CLONES
#define MIRT_VECTOR_CLONES
#endif
