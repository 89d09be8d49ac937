// What the library assumes of the machine and the compiler, checked where it is compiled, and the
// few helpers and constants that rest on those assumptions. Every source that relies on one of
// them includes this header, so the check stands in each such file.
#ifndef PELLIX_MACHINE_H
#define PELLIX_MACHINE_H

#include <float.h>
#include <stdint.h>
#include <string.h>

// Results are defined to the bit: every double operation rounds to a double, never to a wider
// format held in registers (as the x87 unit does, FLT_EVAL_METHOD 2).
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "pellix needs double arithmetic evaluated in double precision (FLT_EVAL_METHOD == 0)"
#endif

// Words are loaded from and stored to byte buffers as they lie in memory, and their bytes are
// then taken as little-endian: byte 0 of the buffer is the word's lowest byte. (MSVC defines no
// __BYTE_ORDER__; all its targets are little-endian.)
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "pellix reads byte buffers as little-endian words"
#endif

// SSE2: GCC and Clang announce it with __SSE2__; MSVC with _M_X64 (every x86-64 processor has
// it) or, on 32-bit x86, with /arch:SSE2 (_M_IX86_FP of 2).
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define PELLIX_HAS_SSE2 1
#endif

// 2^63: the first double beyond the range of int64_t.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Eight bytes at p, unaligned, as one little-endian word (see the check above).
inline uint64_t load64(const uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

inline void store64(uint8_t *p, uint64_t v) { memcpy(p, &v, sizeof v); }

#endif
