// Inlining and branch hints for the audio routines, whose speed depends on them with GCC and
// Clang; other compilers get plain code.
#ifndef PELLIX_AUDIO_HINTS_H
#define PELLIX_AUDIO_HINTS_H

#if defined(__GNUC__) || defined(__clang__)
#define PELLIX_ALWAYS_INLINE __attribute__((always_inline)) inline
#define PELLIX_NOINLINE __attribute__((noinline))
#define PELLIX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define PELLIX_ALWAYS_INLINE inline
#define PELLIX_NOINLINE
#define PELLIX_UNLIKELY(x) (x)
#endif

#endif
