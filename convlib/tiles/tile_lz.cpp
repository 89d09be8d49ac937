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
// the distance kept is the nearest one whose match is at least L long. The match lengths are
// carried from p + 1 to p: len_d(p) = src[p] == src[p - d] ? min(len_d(p + 1) + 1, 15) : 0.
#include "tiles/tile_lz.h"

#include <string.h>

#include "machine.h"
#include "pellix.h"
#include "tiles/twiddle.h"

#if defined(PELLIX_HAS_SSE2) && !defined(PELLIX_TILES_PORTABLE)
#define PELLIX_TILE_LZ_SSE2 1
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kLiteralBits = 9;
constexpr int32_t kRunBits = 17;
constexpr int32_t kCopyBits = 9;
constexpr unsigned kMaxRun = 16;

// The choice made at each position, stored as the token's first byte: 0 for a literal (the
// encoder never writes a run of one byte, so 0 is free), count - 1 (0x01 to 0x0F) for a run,
// distance * 16 + length for a copy (0x12 and above).
constexpr uint8_t kChoiceLiteral = 0;

// The match lengths of the 15 distances at p are compared as bytes in two words: in `near` byte
// j holds the length for distance 8 - j, in `far` byte j the length for distance 16 - j (byte 0,
// distance 16, is out of reach and always 0). Lengths never exceed 15, so nothing carries from
// one byte into the next below.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The 16 bytes before p are read as one window, byte k lying 16 - k back. Before p = 16 the
// window comes from a copy of the input's start behind 16 bytes of padding, and the bytes of
// kValidFrom + p mask out the distances that reach before the input.
constexpr uint8_t kValidFrom[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The high bit of every byte of len that is at least k (1 to 16).
inline uint64_t at_least(uint64_t len, unsigned k) {
  return (len + (0x80u - k) * kOnes) & kHighBits;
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

#ifdef PELLIX_TILE_LZ_SSE2

// Match lengths, one per byte lane: lane k for distance 16 - k.
struct Matches {
  __m128i len;
};

inline Matches no_matches() { return Matches{_mm_setzero_si128()}; }

// The lengths one position further back: + 1, at most 15, where the window byte equals cur
// (and `valid` allows it), 0 elsewhere. Lane 0 is capped at 0.
inline void extend(Matches *m, const uint8_t *window, uint8_t cur, const uint8_t *valid) {
  __m128i equal = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(window)),
                                 _mm_set1_epi8(static_cast<char>(cur)));
  if (valid) {
    equal = _mm_and_si128(equal, _mm_loadu_si128(reinterpret_cast<const __m128i *>(valid)));
  }
  const __m128i cap = _mm_set_epi8(15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 0);
  m->len = _mm_and_si128(_mm_min_epu8(_mm_add_epi8(m->len, _mm_set1_epi8(1)), cap), equal);
}

inline bool has_pair(const Matches &m) {
  return _mm_movemask_epi8(_mm_cmpgt_epi8(m.len, _mm_set1_epi8(1))) != 0;
}

inline void split(const Matches &m, uint64_t *near_len, uint64_t *far_len) {
  uint8_t lanes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), m.len);
  *far_len = load64(lanes);
  *near_len = load64(lanes + 8);
}

#else

// Match lengths, one per nibble of one word: the high nibble of byte j for distance 8 - j, its
// low nibble for distance 16 - j; nibble 0 (distance 16) stays 0.
struct Matches {
  uint64_t len;
};

constexpr uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kNibbleOnes = 0x1111111111111111ull;
constexpr uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0Full;

inline Matches no_matches() { return Matches{0}; }

// The high bit of every byte of x that is zero.
inline uint64_t zero_bytes(uint64_t x) { return ~(((x & kLowSeven) + kLowSeven) | x) & kHighBits; }

inline void extend(Matches *m, const uint8_t *window, uint8_t cur, const uint8_t *valid) {
  const uint64_t spread = cur * kOnes;
  uint64_t far_equal = zero_bytes(load64(window) ^ spread) & ~uint64_t{0xFF};
  uint64_t near_equal = zero_bytes(load64(window + 8) ^ spread);
  if (valid) {
    far_equal &= load64(valid);
    near_equal &= load64(valid + 8);
  }
  const uint64_t equal = near_equal | far_equal >> 4;  // bit 3 of each nibble
  uint64_t full = m->len & m->len >> 1;
  full &= full >> 2;  // bit 0 of each nibble: the nibble is 15
  m->len = (m->len + (kNibbleOnes ^ (full & kNibbleOnes))) & ((equal >> 3) * 0x0F);
}

inline bool has_pair(const Matches &m) { return (m.len & (0x0Eu * kNibbleOnes)) != 0; }

inline void split(const Matches &m, uint64_t *near_len, uint64_t *far_len) {
  *near_len = m.len >> 4 & kLowNibbles;
  *far_len = m.len & kLowNibbles;
}

#endif

}  // namespace

uint64_t tile_lz_encode(const uint8_t *src, uint64_t n64, uint8_t *dst) {
  if (n64 == 0 || n64 > PELLIX_LZ_MAX_INPUT) return 0;
  const unsigned n = static_cast<unsigned>(n64);

  int32_t cost[PELLIX_LZ_MAX_INPUT + 1];
  uint8_t choice[PELLIX_LZ_MAX_INPUT];
  // Position of the leftmost cost seen so far with each value of the low 8 bits. The costs at
  // p + 1 to p + 16 lie within 15 literals (135 bits) of each other, so within that window the
  // low bits tell them apart, and the first length that reaches a cost is found at once.
  uint16_t leftmost[256];
  uint8_t start[32] = {};  // the first 16 input bytes behind 16 bytes of padding
  memcpy(start + 16, src, n < 16 ? n : 16);

  cost[n] = 0;
  leftmost[0] = static_cast<uint16_t>(n);
  Matches matches = no_matches();
  unsigned longest = 1;  // longest match at p + 1, or 1 when no match of 2 bytes was there
  unsigned run = 0;
  uint8_t next = static_cast<uint8_t>(src[n - 1] ^ 1);  // src[p + 1]; nothing after the end
  for (unsigned p = n; p-- > 0;) {
    const uint8_t cur = src[p];
    const int32_t *c = cost + p;

    if (p >= 16) {
      extend(&matches, src + p - 16, cur, nullptr);
    } else {
      extend(&matches, start + p, cur, kValidFrom + p);
    }
    run = cur == next ? run + (run < kMaxRun) : 1;
    next = cur;

    // The literal first, then the cheapest run, then the cheapest copy, each replacing the best
    // so far only when strictly cheaper. A run of one byte costs more than the literal and a
    // copy of one byte the same, so neither can win.
    int32_t best = c[1] + kLiteralBits;
    uint8_t pick = kChoiceLiteral;
    if (run >= 2 && c[run] + kRunBits < best) {
      best = c[run] + kRunBits;
      pick = static_cast<uint8_t>(leftmost[c[run] & 0xFF] - p - 1);
    }
    if (has_pair(matches)) {
      uint64_t near_len, far_len;
      split(matches, &near_len, &far_len);
      // The longest match is at most one more than at p + 1.
      longest = longest < 15 ? longest + 1 : 15;
      while (!(at_least(near_len, longest) | at_least(far_len, longest))) --longest;
      if (c[longest] + kCopyBits < best) {
        best = c[longest] + kCopyBits;
        const unsigned length = leftmost[c[longest] & 0xFF] - p;
        const uint64_t near_ok = at_least(near_len, length);
        const unsigned distance =
            near_ok ? 8 - highest_byte(near_ok) : 16 - highest_byte(at_least(far_len, length));
        pick = static_cast<uint8_t>(distance * 16 + length);
      }
    } else {
      longest = 1;
    }
    cost[p] = best;
    choice[p] = pick;
    leftmost[best & 0xFF] = static_cast<uint16_t>(p);
  }

  // Emit the recorded choices from the start, eight tokens to a flag byte.
  uint8_t *out = dst;
  unsigned p = 0;
  while (p < n) {
    uint8_t *flag_byte = out++;
    unsigned flags = 0;
    for (unsigned j = 0; j < 8 && p < n; ++j) {
      const uint8_t t = choice[p];
      if (t == kChoiceLiteral) {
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
  while (pos < kTileBytes) {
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
