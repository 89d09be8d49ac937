// AICA ADPCM: one 4-bit code per sample, two to a byte, low nibble first. Bit 3 of a code steps
// the predictor down, bits 0 to 2 give the magnitude m. A player rebuilds each sample as
//   p += or -= ((2m + 1) * s) >> 3, clamped to 16 bits;  s = (s * factor[m]) >> 8, in 127..24576.
// The encoder tries the magnitudes around an estimate, in the direction of the input, and keeps
// the one whose rebuilt sample lands nearest the input, so it tracks what the player hears.
#include <stdint.h>

#include "audio/hints.h"
#include "pellix.h"

namespace {

constexpr int32_t kStepFactor[8] = {230, 230, 230, 230, 307, 409, 512, 614};  // in 1/256
constexpr int32_t kMinStep = 127;
constexpr int32_t kMaxStep = 24576;

inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

// Chooses the code for one sample by the full rule and carries the state on as a player would;
// for any input, near the ends of the 16-bit range too. p is the reconstruction a player holds,
// s its step. Returns the new p in bits 0 to 31, the new s in bits 32 to 47 and the code above
// them: one register, so that the caller's state can stay in registers around the call.
//
// Everything is measured from p in the direction of the input: a is the distance to the
// input, and a candidate's move is its delta, cut short where the clamp to 16 bits stops it
// (at `room`). A candidate's error is then |move - a|, the same as |clamped r - v|.
PELLIX_NOINLINE uint64_t encode_general(int32_t p, int32_t s, int32_t v) {
  // In 64 bits, so that an input far outside 16 bits still steps in its true direction. `down`
  // is all ones when the input lies below p (a zero difference steps up), else zero.
  const int64_t d = static_cast<int64_t>(v) - p;
  const int64_t down = d < 0 ? -1 : 0;
  const int64_t a_full = (d ^ down) - down;
  const int32_t room = down ? p + 32768 : 32767 - p;

  // The estimate floor(4a / s) (floor(8a / s) halved is the same). Only values up to 7
  // matter, and any a of 43008 or more gives 7 or more at every step, so a capped at 65535
  // will do.
  const int32_t a_est = a_full < 65535 ? static_cast<int32_t>(a_full) : 65535;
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
  if (m2 > room || a_full > room) {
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

  const int32_t new_p = p + ((move ^ static_cast<int32_t>(down)) - static_cast<int32_t>(down));
  const int32_t next = (s * kStepFactor[k]) >> 8;
  const int32_t new_s = next < kMinStep ? kMinStep : (next > kMaxStep ? kMaxStep : next);
  const uint32_t code = static_cast<uint32_t>(k | static_cast<int32_t>(down & 8));
  return static_cast<uint32_t>(new_p) | uint64_t{static_cast<uint32_t>(new_s)} << 32 |
         uint64_t{code} << 48;
}

// Chooses the code for one sample and carries the state on, by the shortest chain of
// operations from one sample's state to the next's.
//
// Without the clamp, the nearest magnitude (the smaller on a tie) is the number of midpoints
// between consecutive moves that the input lies beyond: the moves grow with the magnitude, so
// the errors fall and then rise. That number is always one of the candidates around the
// estimate floor(4a / s) that the full rule tries (true for every step from 127 to 24576 and
// every distance up to 65535), so the estimate and its division are not needed. The seven
// comparisons do not wait on one another, and the step that follows is picked by the same
// comparisons rather than looked up after them.
//
// The clamp plays no part when the input lies at least the move of magnitude 1, (3s) >> 3,
// inside the 16-bit range: no candidate's move then reaches past the input by more than that
// (true for the same steps and distances), so none reaches the clamp. Other inputs, including
// any outside 16 bits, take the full rule.
PELLIX_ALWAYS_INLINE unsigned encode_sample(int32_t &p, int32_t &s, int32_t v) {
  const int32_t m1 = (3 * s) >> 3;
  // v lies within m1 - 32768 .. 32767 - m1 (in unsigned arithmetic: v may be any 32-bit value).
  const uint32_t inside = static_cast<uint32_t>(v) + static_cast<uint32_t>(32768 - m1);
  if (PELLIX_UNLIKELY(inside > static_cast<uint32_t>(65535 - 2 * m1))) {
    const uint64_t step = encode_general(p, s, v);
    p = static_cast<int32_t>(static_cast<uint32_t>(step));
    s = static_cast<int32_t>((step >> 32) & 0xFFFF);
    return static_cast<unsigned>(step >> 48);
  }
  // The move of magnitude k is ((2k + 1) s) >> 3.
  const int32_t m0 = s >> 3, m2 = (5 * s) >> 3, m3 = (7 * s) >> 3, m4 = (9 * s) >> 3,
                m5 = (11 * s) >> 3, m6 = (13 * s) >> 3, m7 = (15 * s) >> 3;
  const int32_t up = v - p;
  const int32_t down_by = p - v;
  const int32_t down = -static_cast<int32_t>(up < 0);  // all ones when stepping down
  const int32_t u = 2 * (up < 0 ? down_by : up);       // twice the distance
  // All ones when the input lies beyond the midpoint of the moves of k and k + 1, else zero.
  const int32_t beyond0 = (m0 + m1 - u) >> 31, beyond1 = (m1 + m2 - u) >> 31,
                beyond2 = (m2 + m3 - u) >> 31, beyond3 = (m3 + m4 - u) >> 31,
                beyond4 = (m4 + m5 - u) >> 31, beyond5 = (m5 + m6 - u) >> 31,
                beyond6 = (m6 + m7 - u) >> 31;
  const int32_t minus_k =
      ((beyond0 + beyond1) + (beyond2 + beyond3)) + ((beyond4 + beyond5) + beyond6);
  const int32_t move = ((1 - 2 * minus_k) * s) >> 3;
  p = down ? p - move : p + move;
  // Magnitudes 0 to 3 share the least factor, and they are by far the most common (nine codes in
  // ten on music): a branch predicts them, so that the next step is ready from s alone instead of
  // waiting on the comparisons. Each of magnitudes 4 to 7 raises the factor.
  if (PELLIX_UNLIKELY(beyond3)) {
    const int32_t factor = kStepFactor[4] + (((kStepFactor[5] - kStepFactor[4]) & beyond4) +
                                             ((kStepFactor[6] - kStepFactor[5]) & beyond5) +
                                             ((kStepFactor[7] - kStepFactor[6]) & beyond6));
    const int32_t next = (s * factor) >> 8;
    s = next > kMaxStep ? kMaxStep : next;
  } else {
    const int32_t next = (s * kStepFactor[0]) >> 8;
    s = next < kMinStep ? kMinStep : next;
  }
  return static_cast<unsigned>((down & 8) - minus_k);
}

}  // namespace

void pellix_aica_encode(const int32_t *samples, uint64_t count, uint8_t *out) {
  // Every byte is written whole, so nothing needs clearing first: an odd count's last code
  // leaves the high nibble of its byte 0.
  int32_t p = 0;
  int32_t s = kMinStep;
  const int32_t *const pairs_end = samples + (count & ~uint64_t{1});
  for (; samples != pairs_end; samples += 2, ++out) {
    const unsigned first = encode_sample(p, s, samples[0]);
    const unsigned second = encode_sample(p, s, samples[1]);
    *out = static_cast<uint8_t>(first | second << 4);
  }
  if (count & 1) *out = static_cast<uint8_t>(encode_sample(p, s, samples[0]));
}
