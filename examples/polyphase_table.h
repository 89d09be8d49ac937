/*
 * A filter table for pellix_resample: a windowed-sinc low-pass filter, one row of coefficients
 * per phase. docs/formats.md ("Polyphase filter table") explains the layout and the choices.
 */
#ifndef POLYPHASE_TABLE_H
#define POLYPHASE_TABLE_H

#include <stdint.h>

/* Phases and half taps that the examples use: 256 rows of 32 taps (64 KB of doubles). More
 * phases place each output more finely (to 1/256 of a source sample here); more taps make the
 * filter's edge steeper. */
enum { kTablePhases = 256, kTableHalfTaps = 16 };

#ifdef __cplusplus
extern "C" {
#endif

/* Fills `table` (phases * 2 * half_taps doubles) for resampling by `ratio` (output rate / source
 * rate). Row p is the filter for an output that lies p / phases of a sample after a source
 * sample; each row sums to 1. */
void build_polyphase_table(double *table, int32_t phases, int32_t half_taps, double ratio);

#ifdef __cplusplus
}
#endif

#endif
