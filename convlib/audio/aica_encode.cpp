// AICA ADPCM: one 4-bit code per sample, two to a byte, low nibble first. Bit 3 of a code steps
// the predictor down, bits 0 to 2 give the magnitude m. A player rebuilds each sample as
//   p += or -= ((2m + 1) * s) >> 3, clamped to 16 bits;  s = (s * factor[m]) >> 8, in 127..24576.
// The encoder tries the magnitudes around an estimate, in the direction of the input, and keeps
// the one whose rebuilt sample lands nearest the input, so it tracks what the player hears.
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "pellix.h"

namespace {

constexpr int32_t kStepFactor[8] = {230, 230, 230, 230, 307, 409, 512, 614};  // in 1/256
constexpr int32_t kMinStep = 127;
constexpr int32_t kMaxStep = 24576;

inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

struct Encoder {
  int32_t p = 0;         // the reconstruction a player holds
  int32_t s = kMinStep;  // its step
};

// Chooses the code for one sample and carries the state on as a player would.
//
// Everything is measured from p in the direction of the input: a is the distance to the
// input, and a candidate's move is its delta, cut short where the clamp to 16 bits stops it
// (at `room`). A candidate's error is then |move - a|, the same as |clamped r - v|.
// kIn16: the caller knows that v lies within the 16-bit range, so that a fits 16 bits and
// never exceeds room.
template <bool kIn16>
inline unsigned encode_one(Encoder &e, int32_t v) {
  const int32_t p = e.p;
  const int32_t s = e.s;
  // In 64 bits unless the input is known to fit 16 bits, so that one far outside still steps
  // in its true direction. `down` is all ones when the input lies below p (a zero difference
  // steps up), else zero.
  using Wide = typename std::conditional<kIn16, int32_t, int64_t>::type;
  const Wide d = static_cast<Wide>(v) - p;
  const Wide down = d < 0 ? -1 : 0;
  const Wide a_full = (d ^ down) - down;
  const int32_t room = down ? p + 32768 : 32767 - p;

  // The estimate floor(4a / s) (floor(8a / s) halved is the same). Only values up to 7
  // matter, and any a of 43008 or more gives 7 or more at every step, so a capped at 65535
  // will do.
  const int32_t a_est = kIn16 || a_full < 65535 ? static_cast<int32_t>(a_full) : 65535;
  const uint32_t h = 4 * static_cast<uint32_t>(a_est) / static_cast<uint32_t>(s);
  // Candidates from h - 1 to h + 1 within 0..7: lo, lo + 1, and lo + 2 unless h is 7 or more.
  // (For h = 0 the third, magnitude 2, can never be nearest, so trying it changes nothing.)
  const int32_t top = h < 7 ? static_cast<int32_t>(h) : 7;
  const int32_t lo = top - (top != 0);
  const bool has_third = h < 7;

  const int32_t base = (2 * lo + 1) * s;  // delta(lo) * 8; each next magnitude adds 2s
  int32_t m0 = base >> 3;
  int32_t m1 = (base + 2 * s) >> 3;
  int32_t m2 = (base + 4 * s) >> 3;
  int32_t a = a_est;
  if (m2 > room || (!kIn16 && a_full > room)) {
    // Near the 16-bit bounds: a move is cut short at room. Beyond room, an input is farther
    // from every candidate by the same amount, so a held at room keeps every comparison.
    m0 = min32(m0, room);
    m1 = min32(m1, room);
    m2 = min32(m2, room);
    a = min32(a, room);
  }
  // The moves never shrink as k grows, so the errors fall and then rise: a larger candidate is
  // strictly nearer exactly when the input lies beyond the midpoint of the two moves, which
  // also fails for two equal moves. On equal errors the smaller magnitude stays, and once a
  // candidate is no nearer, the next cannot be either (the midpoints never shrink).
  const bool take1 = 2 * a > m0 + m1;
  const bool take2 = has_third && 2 * a > m1 + m2;
  const int32_t k = lo + take1 + take2;
  const int32_t move = take2 ? m2 : (take1 ? m1 : m0);

  e.p = p + ((move ^ static_cast<int32_t>(down)) - static_cast<int32_t>(down));
  const int32_t next = (s * kStepFactor[k]) >> 8;
  e.s = next < kMinStep ? kMinStep : (next > kMaxStep ? kMaxStep : next);
  return static_cast<unsigned>(k | static_cast<int32_t>(down & 8));
}

template <bool kIn16>
void encode_pairs(Encoder &e, const int32_t *samples, uint64_t pairs, uint8_t *out) {
  for (uint64_t j = 0; j < pairs; ++j) {
    const unsigned first = encode_one<kIn16>(e, samples[2 * j]);
    const unsigned second = encode_one<kIn16>(e, samples[2 * j + 1]);
    out[j] |= static_cast<uint8_t>(first | second << 4);
  }
}

}  // namespace

void pellix_aica_encode(const int32_t *samples, uint64_t count, uint8_t *out) {
  memset(out, 0, (count + 1) / 2);
  Encoder e;
  // In chunks, each encoded by the narrower path when all its samples lie in the 16-bit range.
  constexpr uint64_t kChunk = 256;
  uint64_t i = 0;
  while (count - i >= 2) {
    const uint64_t n = count - i < kChunk ? (count - i) & ~uint64_t{1} : kChunk;
    // A sample plus 32768, as unsigned, stays below 65536 exactly when the sample fits.
    uint32_t biased = 0;
    for (uint64_t j = 0; j < n; ++j) biased |= static_cast<uint32_t>(samples[i + j]) + 32768u;
    if (biased < 65536) {
      encode_pairs<true>(e, samples + i, n / 2, out + i / 2);
    } else {
      encode_pairs<false>(e, samples + i, n / 2, out + i / 2);
    }
    i += n;
  }
  if (i < count) out[i / 2] |= static_cast<uint8_t>(encode_one<false>(e, samples[i]));
}
