// AICA ADPCM: one 4-bit code per sample, two to a byte, low nibble first. Bit 3 of a code steps
// the predictor down, bits 0 to 2 give the magnitude m. A player rebuilds each sample as
//   p += or -= ((2m + 1) * s) >> 3, clamped to 16 bits;  s = (s * factor[m]) >> 8, in 127..24576.
// The encoder tries the magnitudes around an estimate, in the direction of the input, and keeps
// the one whose rebuilt sample lands nearest the input, so it tracks what the player hears.
#include <stdint.h>
#include <string.h>

#include "pellix.h"

namespace {

constexpr int32_t kStepFactor[8] = {230, 230, 230, 230, 307, 409, 512, 614};  // in 1/256
constexpr int32_t kMinStep = 127;
constexpr int32_t kMaxStep = 24576;

inline int32_t clamp16(int32_t v) {
  v = v < -32768 ? -32768 : v;
  return v > 32767 ? 32767 : v;
}

}  // namespace

void pellix_aica_encode(const int32_t *samples, uint64_t count, uint8_t *out) {
  memset(out, 0, (count + 1) / 2);
  int32_t p = 0;
  int32_t s = kMinStep;
  for (uint64_t i = 0; i < count; ++i) {
    // In 64 bits, so that inputs outside the 16-bit range still step in their true direction
    // and are measured by their true distance; within that range this is 32-bit arithmetic.
    const int64_t v = samples[i];
    const int64_t d = v - p;
    const bool down = d < 0;
    const uint64_t a = static_cast<uint64_t>(down ? -d : d);
    // floor(4a / s). Only its value up to 7 matters, and any a of 43008 or more gives 7 or
    // more at every step, so capping a keeps the division in 32 bits.
    const uint32_t a_capped = a < 65535 ? static_cast<uint32_t>(a) : 65535u;
    const uint32_t h = (8 * a_capped / static_cast<uint32_t>(s)) >> 1;
    const int32_t hi = h < 7 ? static_cast<int32_t>(h) + 1 : 7;
    const int32_t lo = h < 7 ? (h > 0 ? static_cast<int32_t>(h) - 1 : 0) : 6;

    int32_t best_k = lo;
    int32_t best_r = 0;
    int64_t best_error = 0;
    for (int32_t k = lo; k <= hi; ++k) {
      const int32_t delta = ((2 * k + 1) * s) >> 3;
      const int32_t r = clamp16(down ? p - delta : p + delta);
      const int64_t e = r - v;
      const int64_t error = e < 0 ? -e : e;
      // Strictly smaller only: on equal errors the smaller magnitude stays.
      if (k == lo || error < best_error) {
        best_k = k;
        best_r = r;
        best_error = error;
      }
    }

    out[i / 2] |= static_cast<uint8_t>((best_k | (down ? 8 : 0)) << (4 * (i & 1)));
    s = (s * kStepFactor[best_k]) >> 8;
    s = s < kMinStep ? kMinStep : (s > kMaxStep ? kMaxStep : s);
    p = best_r;
  }
}
