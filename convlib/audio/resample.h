// The resampler's implementations, for the tests and fuzzers: each writes exactly what
// pellix_resample writes, which takes the fastest one that the build and the processor offer.
#ifndef PELLIX_AUDIO_RESAMPLE_H
#define PELLIX_AUDIO_RESAMPLE_H

#include <stdint.h>

enum ResamplePath {
  kResamplePlain,   // one output at a time, the definition written out; in every build
  kResampleSse2,    // groups of six outputs in pairs of lanes; x86-64 builds
  kResampleAvx2,    // groups of twelve outputs in fours of lanes, and phase groups in fours of
                    // lanes where the ratio is l / m with small l and m; x86-64, when the
                    // processor has AVX2
  kResampleAvx512,  // the AVX2 path with phase groups in eights of lanes; x86-64, when the
                    // processor and the system have AVX-512
  kResampleNeon     // groups of eight outputs, phase groups and periods, in pairs of lanes;
                    // AArch64 builds
};

// Whether this build has the path and this processor runs it.
bool resample_path_available(ResamplePath path);

// pellix_resample's work on one path, which must be available.
uint64_t resample_on_path(ResamplePath path, const int32_t *source, int64_t source_count,
                          double ratio, const double *table, int32_t phases, int32_t half_taps,
                          int32_t *dest, uint64_t dest_count);

#endif
