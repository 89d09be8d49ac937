// Inlining and branch hints for the audio routines, whose speed depends on them with GCC and
// Clang; MSVC gets the inlining hints, other compilers plain code. pellix_scale also relies on
// PELLIX_NOINLINE to keep its work apart from its switch of the rounding mode.
#ifndef PELLIX_AUDIO_HINTS_H
#define PELLIX_AUDIO_HINTS_H

#if defined(__GNUC__) || defined(__clang__)
#define PELLIX_ALWAYS_INLINE __attribute__((always_inline)) inline
#define PELLIX_NOINLINE __attribute__((noinline))
#define PELLIX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#elif defined(_MSC_VER)
#define PELLIX_ALWAYS_INLINE __forceinline
#define PELLIX_NOINLINE __declspec(noinline)
#define PELLIX_UNLIKELY(x) (x)
#else
#define PELLIX_ALWAYS_INLINE inline
#define PELLIX_NOINLINE
#define PELLIX_UNLIKELY(x) (x)
#endif

#endif
