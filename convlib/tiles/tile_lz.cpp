// Tile LZ codec. The encoder finds the cheapest parse by dynamic programming from the end of the
// input: cost[p] is the least number of bits that encode bytes p to n - 1. Every stream byte
// costs 8 bits and every token one more for its flag bit, so a literal costs 9, a run 17 and a
// copy 9, whatever their lengths.
//
// The candidates at p are taken in a fixed order, and a later one replaces the best so far only
// when strictly cheaper: the literal, runs of 1 to R bytes (R equal bytes from p on, at most 16),
// then for each distance d = 1 to 15 copies of 1 to len_d bytes (len_d bytes from p on equal the
// bytes d back, at most 15). Rather than trying every candidate, the encoder uses the fact that
// cost never increases with p (dropping the first byte of any parse of bytes p.. leaves a parse
// of bytes p + 1.. that costs no more). So among runs the cheapest ends at p + R, and the first
// count that reaches that cost is the one the fixed order keeps; among copies the cheapest uses
// the longest match M = max len_d, the length kept is the first L that reaches cost[p + M], and
// the distance kept is the nearest one whose match is at least L long.
#include "tiles/tile_lz.h"

#include <string.h>

#include "pellix.h"
#include "tiles/twiddle.h"

namespace {

constexpr int32_t LITERAL_BITS = 9;
constexpr int32_t RUN_BITS = 17;
constexpr int32_t COPY_BITS = 9;
constexpr unsigned MAX_RUN = 16;

// The choice made at each position, stored as the token's first byte: 0 for a literal (the
// encoder never writes a run of one byte, so 0 is free), count - 1 (0x01 to 0x0F) for a run,
// distance * 16 + length for a copy (0x12 and above).
constexpr uint8_t CHOICE_LITERAL = 0;

// Match lengths for the 15 distances are kept one per byte in two words, updated eight at a
// time. In `near` byte j holds distance 8 - j; in `far` byte j holds distance 16 - j, and byte 0
// (distance 16, out of reach) is always 0. Lengths never exceed 15, so no byte carries into the
// next in the arithmetic below.
constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;
constexpr uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t NO_DISTANCE_16 = ~uint64_t{0xFF};

inline uint64_t load64(const uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// 0xFF in every byte of x that is zero, 0x00 in the others.
inline uint64_t zero_byte_mask(uint64_t x) {
  const uint64_t high = ~(((x & LOW_SEVEN) + LOW_SEVEN) | x) & HIGH_BITS;
  return (high << 1) - (high >> 7);
}

// Match lengths one position further back: len + 1, at most 15, where the bytes match, else 0.
inline uint64_t extend_matches(uint64_t len, uint64_t match) {
  len += ONES;
  len -= (len >> 4) & ONES;
  return len & match;
}

// The high bit of every byte of len (bytes 0 to 15) that is at least k (1 to 16).
inline uint64_t at_least(uint64_t len, unsigned k) {
  return (len + (0x80u - k) * ONES) & HIGH_BITS;
}

// Index of the highest byte whose high bit is set in m (m != 0, only high bits set).
inline unsigned highest_byte(uint64_t m) {
#if defined(__GNUC__)
  return static_cast<unsigned>(63 - __builtin_clzll(m)) / 8;
#else
  unsigned j = 7;
  while (!(m >> (8 * j + 7) & 1)) --j;
  return j;
#endif
}

// The bytes 1 to 16 back from p in window order (byte k is 16 - k back), for p < 16: the bytes
// before the input get a value that differs from src[p], so they never match.
inline void short_window(const uint8_t *src, unsigned p, uint64_t *near, uint64_t *far) {
  uint8_t w[16];
  const uint8_t other = static_cast<uint8_t>(src[p] ^ 1);
  for (unsigned k = 0; k < 16; ++k) {
    const unsigned back = 16 - k;
    w[k] = back <= p ? src[p - back] : other;
  }
  *far = load64(w);
  *near = load64(w + 8);
}

// First k >= 1 with c[k] == target, given c non-increasing and c[last] == target.
inline unsigned first_at(const int32_t *c, int32_t target) {
  unsigned k = 1;
  while (c[k] != target) ++k;
  return k;
}

}  // namespace

uint64_t tile_lz_encode(const uint8_t *src, uint64_t n64, uint8_t *dst) {
  if (n64 == 0 || n64 > TILE_LZ_MAX_INPUT) return 0;
  const unsigned n = static_cast<unsigned>(n64);

  int32_t cost[TILE_LZ_MAX_INPUT + 1];
  uint8_t choice[TILE_LZ_MAX_INPUT];

  cost[n] = 0;
  uint64_t near_len = 0;
  uint64_t far_len = 0;
  unsigned run = 0;
  uint8_t next = static_cast<uint8_t>(src[n - 1] ^ 1);  // src[p + 1]; nothing after the end
  for (unsigned p = n; p-- > 0;) {
    const uint8_t cur = src[p];
    const int32_t *c = cost + p;

    uint64_t near, far;
    if (p >= 16) {
      near = load64(src + p - 8);
      far = load64(src + p - 16);
    } else {
      short_window(src, p, &near, &far);
    }
    const uint64_t spread = cur * ONES;
    near_len = extend_matches(near_len, zero_byte_mask(near ^ spread));
    far_len = extend_matches(far_len, zero_byte_mask(far ^ spread) & NO_DISTANCE_16);

    run = cur == next ? run + (run < MAX_RUN) : 1;
    next = cur;

    int32_t best = c[1] + LITERAL_BITS;
    uint8_t pick = CHOICE_LITERAL;
    if (run >= 2 && c[run] + RUN_BITS < best) {
      best = c[run] + RUN_BITS;
      pick = static_cast<uint8_t>(first_at(c, c[run]) - 1);
    }
    // A copy of one byte costs what the literal does and never wins, so only matches of two
    // bytes or more matter.
    if ((near_len | far_len) & (0x0Eu * ONES)) {
      unsigned longest = 1;  // binary search for the longest match, known to be 2 to 15
      for (unsigned step = 8; step > 0; step /= 2) {
        if (at_least(near_len, longest + step) | at_least(far_len, longest + step)) {
          longest += step;
        }
      }
      if (c[longest] + COPY_BITS < best) {
        best = c[longest] + COPY_BITS;
        const unsigned length = first_at(c, c[longest]);
        const uint64_t near_ok = at_least(near_len, length);
        const unsigned distance =
            near_ok ? 8 - highest_byte(near_ok) : 16 - highest_byte(at_least(far_len, length));
        pick = static_cast<uint8_t>(distance * 16 + length);
      }
    }
    cost[p] = best;
    choice[p] = pick;
  }

  // Emit the recorded choices from the start, eight tokens to a flag byte.
  uint8_t *out = dst;
  unsigned p = 0;
  while (p < n) {
    uint8_t *flag_byte = out++;
    unsigned flags = 0;
    for (unsigned j = 0; j < 8 && p < n; ++j) {
      const uint8_t t = choice[p];
      if (t == CHOICE_LITERAL) {
        *out++ = src[p];
        p += 1;
      } else if (t < 0x10) {
        flags |= 1u << j;
        *out++ = t;
        *out++ = src[p];
        p += t + 1u;
      } else {
        flags |= 1u << j;
        *out++ = t;
        p += t & 0x0Fu;
      }
    }
    *flag_byte = static_cast<uint8_t>(flags);
  }
  return static_cast<uint64_t>(out - dst);
}

bool tile_lz_decode(const uint8_t *input, uint64_t size, uint64_t start, uint8_t *tile) {
  unsigned pos = 0;
  uint64_t i = start;
  unsigned flags = 0;
  unsigned flags_left = 0;
  while (pos < TILE_BYTES) {
    if (flags_left == 0) {
      if (i >= size) return false;
      flags = input[i++];
      flags_left = 8;
    }
    if (i >= size) return false;
    const uint8_t t = input[i++];
    if (!(flags & 1)) {
      tile[pos++] = t;
    } else if (t < 0x10) {
      if (i >= size) return false;
      memset(tile + pos, input[i++], t + 1u);
      pos += t + 1u;
    } else {
      const unsigned distance = t >> 4;
      if (pos < distance) return false;
      for (unsigned k = 0; k < (t & 0x0Fu); ++k, ++pos) tile[pos] = tile[pos - distance];
    }
    flags >>= 1;
    --flags_left;
  }
  return true;
}

uint64_t pellix_lz_opt(const uint8_t *src, uint64_t n, uint8_t *dst) {
  return tile_lz_encode(src, n, dst);
}
