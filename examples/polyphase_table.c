/*
 * Builds a polyphase table for pellix_resample.
 *
 * pellix_resample computes output i at source position pos = i / ratio. With ip the integer part
 * of pos, tap t of a row weighs source sample ip - H + 1 + t, which lies x = (t - H + 1) - frac
 * samples from the position (frac = pos - ip). The row used is p = floor(frac * phases), so row
 * p is built for frac = p / phases.
 *
 * Each coefficient is an ideal low-pass filter (a sinc) at distance x, tapered by a Blackman
 * window that reaches 0 at x = +-H so that cutting the filter to 2H taps does not ring. The
 * cut-off lies at 90% of the lower of the two Nyquist frequencies (half the source rate, half
 * the output rate): below it the sound passes, and above the output's Nyquist frequency nothing
 * remains to fold back as aliasing when the rate goes down. Each row is then divided by its
 * sum, so that every phase passes a constant signal unchanged; without that, a steady tone
 * would come out with a faint buzz at the rate at which the phases repeat.
 */
#include "polyphase_table.h"

#include <math.h>

/* Fraction of the lower Nyquist frequency at which the filter cuts off. */
static const double kCutoffMargin = 0.9;

void build_polyphase_table(double *table, int32_t phases, int32_t half_taps, double ratio) {
  const double pi = 3.14159265358979323846;
  /* Cut-off in units of the source's Nyquist frequency. */
  const double cutoff = kCutoffMargin * (ratio < 1.0 ? ratio : 1.0);
  for (int32_t p = 0; p < phases; ++p) {
    double *row = table + (int64_t)p * 2 * half_taps;
    const double frac = (double)p / phases;
    double sum = 0.0;
    for (int32_t t = 0; t < 2 * half_taps; ++t) {
      const double x = (double)(t - half_taps + 1) - frac;
      const double sinc = x == 0.0 ? 1.0 : sin(pi * cutoff * x) / (pi * cutoff * x);
      const double window =
          0.42 + 0.5 * cos(pi * x / half_taps) + 0.08 * cos(2.0 * pi * x / half_taps);
      row[t] = sinc * window;
      sum += row[t];
    }
    for (int32_t t = 0; t < 2 * half_taps; ++t) row[t] /= sum;
  }
}
